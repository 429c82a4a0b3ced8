// One queue row run by its TransferTask, through the scheduler's entry points,
// against real FTP servers: the row's final status and message, the refresh
// notification of moves, progress written on 2 % steps, a hidden screen,
// Delete of a running row, one transfer per type with the background task
// handed on, and the expiry of background time.
#include "transfer/TransferTask.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "remote/WrapperPorxy.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/PyFtpServer.h"
#include "transfer/FileTransfer.h"
#include "transfer/TransferNotifications.h"
#include "transfer/TransmissionService.h"
#include "transfer/TransmissionViewController.h"
#include "util/DBManager.h"
#include "util/LocalizedUtils.h"
#include "util/ServerInfoService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace remotetest;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::TempDir;
using testsupport::modificationTime;
using testsupport::setModificationTime;

namespace {

// 2020-05-06 07:08:09 UTC.
constexpr time_t kServerStamp = 1588748889;

// The row helpers, idle() and TearDown walk this list, so a type left out of it would have its
// rows read as absent and its running tasks neither waited for nor cancelled.
constexpr int32_t kTypes[] = {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy,
                              kTransmissionTypeMove};

// The stored row of an id, read back through the store; none when deleted.
std::optional<TransmissionInfo> storedRow(int32_t rowid)
{
    // The store is asked by type and status, up to sixteen times, and the first row with the id is
    // returned. A row with a status outside 0 to 3 would therefore look deleted.
    auto store = TransmissionService::sharedTransmissionService();
    for (int32_t type : kTypes)
        for (int32_t status : {0, 1, 2, 3})
            for (auto &row : store->allTransmissionInfosWithTransmissionTypeTransmissionStatus(type, status))
                if (row.rowid == rowid)
                    return row;
    return std::nullopt;
}

// The stored rows of one type, highest id first.
std::vector<TransmissionInfo> storedRows(int32_t type)
{
    // Each status is a query of its own, so rows arrive grouped by status. The map, keyed by id
    // with std::greater, puts them back in one descending order and keeps one entry for an id met
    // twice.
    std::map<int32_t, TransmissionInfo, std::greater<>> rows;
    auto store = TransmissionService::sharedTransmissionService();
    for (int32_t status : {0, 1, 2, 3})
        for (auto &row : store->allTransmissionInfosWithTransmissionTypeTransmissionStatus(type, status))
            rows[row.rowid] = row;
    std::vector<TransmissionInfo> out;
    for (auto &[id, row] : rows)
        out.push_back(row);
    return out;
}

// Fixture for one scheduler run inside the test process. The scheduler, the database manager and
// the application object are shared instances that outlive a test, so SetUp brings them to a known
// state and TearDown empties them again. Tests queue rows, push the main loop on with waitIdle or
// waitForRescan, and then read the outcome from the store and from the peer's folder.
class TransferTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // English texts and English month names in the dates.
        setenv("LC_ALL", "en_US.UTF-8", 1);
        platform::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en"});
        UIApplication::sharedApplication().reset();
        // Opened before the screen is shown, because the screen's rescan reads the store.
        ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
        scheduler = TransmissionViewController::sharedTransmissionViewController();
        // Tests start with the screen visible, since progress reaches the row only then. Those
        // about a hidden screen call hideScreen themselves.
        showScreen();
        // The handler captures the fixture, so TearDown has to remove the observer before the
        // fixture is destroyed.
        refreshObserver = platform::NotificationCenter::defaultCenter().addObserver(
            kLazyRefreshFolderNotification,
            [this](const platform::Notification &n) { refreshes.push_back(lazyRefreshFolderPathsOfNotification(n)); });
    }

    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(refreshObserver);
        // Nothing of this test may run into the next one.
        for (int32_t type : kTypes) {
            // The first entry is looked up anew on each turn, so a cancel that changes the table
            // cannot leave a stale iterator behind. The task leaves the table before it is
            // cancelled, which makes the loop end whatever the cancel does, and the local pointer
            // keeps it alive meanwhile.
            auto *table = scheduler->taskTableForTransmissionType(type);
            while (table && !table->empty()) {
                auto task = table->begin()->second;
                table->erase(table->begin());
                if (task)
                    task->cancelTransfer();
            }
        }
        // The rows are cleared, the rescan is awaited and the posted blocks are run while the
        // database is still open; closing it first would leave them reading a closed store.
        scheduler->clearAllRows();
        waitForRescan();
        platform::MainLoop::drain();
        DBManager::sharedDBManager()->closeDB();
        UIApplication::sharedApplication().reset();
        platform::Locale::setPreferredLanguagesForTesting(std::nullopt);
    }

    // The screen's rescan reads the store off the main thread; the test
    // goes on once it has landed, so no read of this test lands in another.
    void waitForRescan()
    {
        // A failed assertion here leaves only this helper, and the calling test goes on. The 300
        // seconds merely bound a hang; the wait ends as soon as no rescan is pending.
        ASSERT_TRUE(platform::MainLoop::runUntil([this] { return !scheduler->isRescanPending(); }, 300));
    }
    void showScreen()
    {
        scheduler->viewWillAppear(false);
        scheduler->viewDidAppear(false);
        waitForRescan();
    }
    void hideScreen()
    {
        // The screen appears again before it disappears, and the rescan lands in between, so no
        // read started by the appearance is still under way once the screen is hidden.
        scheduler->viewWillAppear(false);
        scheduler->viewDidAppear(false);
        waitForRescan();
        scheduler->viewWillDisappear(false);
        scheduler->viewDidDisappear(false);
    }

    // A stored server record for a pyftpdlib peer.
    ServerInfoPtr saveServer(const PyFtpServer &peer)
    {
        auto info = home.serverFor(peer);
        EXPECT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(info));
        // The record is read back by its id, so the tests work with what the store holds and not
        // with the object just built.
        return ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(info->serverID());
    }

    KQMetadataPtr folderEntry(const ServerInfoPtr &server, const std::string &relative)
    {
        auto folder = std::make_shared<KQMetadata>();
        folder->isDir = true;
        // The root's path ends with a slash, so relative is given without a leading one: "b/"
        // gives the root followed by "b/", and an empty string gives the root itself, named "/".
        folder->path = WrapperPorxy::rootFolderForServerInfo(server)->path + relative;
        folder->name = relative.empty() ? "/" : relative;
        return folder;
    }

    // The entry of name inside a remote folder, from a real listing.
    KQMetadataPtr listedEntry(const ServerInfoPtr &server, const std::string &folder, const std::string &name)
    {
        auto proxy = WrapperPorxy::initWithServerInfo(server);
        // A function that returns a value cannot use ASSERT, so a failed listing is recorded as a
        // test failure and answered with a null pointer. Callers assert on the entry before using
        // it.
        platform::OptError error;
        auto entries = proxy->contentsOfDirectoryAtPathSyncError(folderEntry(server, folder), &error);
        EXPECT_TRUE(entries) << (error ? error->localizedDescription : "");
        return entries ? entryNamed(*entries, name) : nullptr;
    }

    size_t running(int32_t type) { return scheduler->taskTableForTransmissionType(type)->size(); }
    std::shared_ptr<TransferTask> runningTask(int32_t type)
    {
        // The returned pointer shares ownership, so a test can go on questioning the task after
        // the scheduler has dropped it from its table.
        auto *table = scheduler->taskTableForTransmissionType(type);
        return table->empty() ? nullptr : table->begin()->second;
    }
    bool idle()
    {
        for (int32_t type : kTypes)
            if (running(type))
                return false;
        // Between two rows the next one's start is posted; after a change to
        // the queue its rescan is under way.
        return !scheduler->isStartPending() && !scheduler->isRescanPending();
    }
    // Returns false when the time runs out, so callers must assert on the result before they read
    // any rows.
    bool waitIdle(double seconds = 30) { return platform::MainLoop::runUntil([this] { return idle(); }, seconds); }

    RemoteTestHome home;
    TempDir local;
    std::shared_ptr<TransmissionViewController> scheduler;
    // One element for each notification, in order of arrival, each holding the paths of the
    // folders to refresh.
    std::vector<LazyRefreshFolderPaths> refreshes;
    platform::ObserverToken refreshObserver = 0;
};

TEST_F(TransferTaskTest, DownloadEndsFinishedAndItsSyncShowsTheTime)
{
    PyFtpServer peer;
    const std::string served = peer.folder().write("report.txt", std::string(5000, 'r'));
    // Set after the write, which would otherwise leave the file with the current time and make the
    // later date checks meaningless.
    ASSERT_NO_FATAL_FAILURE(setModificationTime(served, kServerStamp));
    auto server = saveServer(peer);
    auto entry = listedEntry(server, "", "report.txt");
    ASSERT_TRUE(entry);

    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {entry}, local.path());
    ASSERT_TRUE(waitIdle());
    auto rows = storedRows(kTransmissionTypeDownload);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transmissionStatus, kTransmissionStatusFinished);
    EXPECT_EQ(rows[0].message, "Finished");
    EXPECT_EQ(platform::fs::readFile(local.file("report.txt")), std::string(5000, 'r'));
    EXPECT_EQ(modificationTime(local.file("report.txt")), kServerStamp);
    // The background task taken for the row must have been given back once the queue is empty.
    EXPECT_EQ(UIApplication::sharedApplication().activeBackgroundTaskCount(), 0u);
    // The server's copy changes before the Sync.
    peer.folder().write("report.txt", std::string(7000, 's'));
    // Writing again renews the file's time, so the stamp is put back. The old and the new copy
    // then differ in size, 5000 against 7000 bytes, and in content, but not in date.
    ASSERT_NO_FATAL_FAILURE(setModificationTime(served, kServerStamp));

    // The restart is given the scheduler's own row object, found by its id among the finished
    // downloads; rows[0] is only a copy read from the store.
    TransmissionInfoPtr finished;
    for (auto &row : scheduler->downloadedTableData())
        if (row->rowid == rows[0].rowid)
            finished = row;
    ASSERT_TRUE(finished);
    scheduler->restartDownloadedRow(finished);
    ASSERT_TRUE(waitIdle());
    auto synced = storedRow(rows[0].rowid);
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->transmissionStatus, kTransmissionStatusFinished);
    // regex_match needs the whole text to fit, as "Synchronized at May 06 07:08" does, so anything
    // before or after it fails the test. The month names match because SetUp asks for English.
    EXPECT_TRUE(std::regex_match(synced->message.value_or(""),
                                 std::regex("Synchronized at (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                            "[0-3][0-9] [0-2][0-9]:[0-5][0-9]")))
        << synced->message.value_or("<none>");
    // Replaced in place, with the server's date rather than the time of the
    // Sync.
    EXPECT_EQ(platform::fs::readFile(local.file("report.txt")), std::string(7000, 's'));
    EXPECT_FALSE(platform::fs::existsAtPath(local.file("report-2.txt")));
    EXPECT_EQ(modificationTime(local.file("report.txt")), kServerStamp);
}

TEST_F(TransferTaskTest, RefusedMoveFailsWithTheServersTextAndRefreshesNothing)
{
    PyFtpOptions options;
    // An FTP rename is RNFR followed by RNTO. Refusing the first step means that the file stays
    // where it was, so the same move can be tried again below with the same refusal.
    options.refusals = {{"RNFR", "550 Moving is not allowed here."}};
    PyFtpServer peer(options);
    peer.folder().write("a/f.txt", "data");
    peer.folder().mkdir("b");
    auto server = saveServer(peer);
    auto entry = listedEntry(server, "a/", "f.txt");
    ASSERT_TRUE(entry);

    scheduler->addBackgroundMoveWithServerInfoFromTo(server, {entry}, folderEntry(server, "b/"));
    ASSERT_TRUE(waitIdle());
    auto rows = storedRows(kTransmissionTypeMove);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transmissionStatus, kTransmissionStatusFailed);
    // Shows that the server was really asked and the row did not fail earlier. It is counted
    // before the direct move below, which sends an RNFR of its own.
    EXPECT_GE(peer.countCommands("RNFR"), 1);
    EXPECT_TRUE(refreshes.empty());
    EXPECT_TRUE(peer.folder().exists("a/f.txt"));

    // The row reads "Failed:" directly followed by what the FTP client
    // answers for the refusal.
    auto proxy = WrapperPorxy::initWithServerInfo(server);
    platform::OptError direct;
    // Kept apart from the error because an empty error would also mean success; only this flag
    // tells that the handler has been called.
    bool answered = false;
    proxy->moveFromToCompleteHandlerProgressHandler(
        entry, folderEntry(server, "b/"),
        [&](const KQMetadataPtr &, const KQMetadataPtr &, const platform::OptError &error) {
            direct = error;
            answered = true;
        },
        nullptr);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return answered; }, 300));
    ASSERT_TRUE(direct);
    EXPECT_FALSE(direct->localizedDescription.empty());
    EXPECT_EQ(rows[0].message, "Failed:" + direct->localizedDescription);
}

TEST_F(TransferTaskTest, MoveRefreshesTheSourcesFolderThenTheTarget)
{
    PyFtpServer peer;
    peer.folder().write("a/f.txt", "data");
    peer.folder().mkdir("b");
    auto server = saveServer(peer);
    auto entry = listedEntry(server, "a/", "f.txt");
    ASSERT_TRUE(entry);
    auto target = folderEntry(server, "b/");

    scheduler->addBackgroundMoveWithServerInfoFromTo(server, {entry}, target);
    ASSERT_TRUE(waitIdle());
    auto rows = storedRows(kTransmissionTypeMove);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transmissionStatus, kTransmissionStatusFinished);
    EXPECT_EQ(rows[0].message, "Finished");
    EXPECT_TRUE(peer.folder().exists("b/f.txt"));
    EXPECT_FALSE(peer.folder().exists("a/f.txt"));

    const std::string root = WrapperPorxy::rootFolderForServerInfo(server)->path; // ends with "/"
    // A single notification carries both folders. The source's folder comes without a trailing
    // slash, root + "a", while the target keeps the form it was given, root + "b/". An observer
    // comparing paths has to cope with both forms.
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0], (LazyRefreshFolderPaths{root + "a", root + "b/"}));
}

TEST_F(TransferTaskTest, RowOfADeletedServerFailsWithTheProxysText)
{
    struct Case {
        int32_t type;
        bool targetServer;
    };
    // A download goes through its engine, a move through the task's proxy.
    for (const Case &c : {Case{kTransmissionTypeDownload, false}, Case{kTransmissionTypeMove, true}}) {
        // The row is written straight into the store, which the scheduler does not notice by
        // itself; reloadTransmissions makes it look. The expected message comes from the missing
        // server record, so nothing has to answer at the address in the paths.
        TransmissionInfo info;
        info.serverID = "deleted-server";
        if (c.targetServer)
            info.targetServerID = "deleted-server";
        info.sourcePath = "ftp://127.0.0.1:1/a/f.txt";
        info.targetPath = c.targetServer ? "ftp://127.0.0.1:1/b/" : local.path();
        info.transmissionType = c.type;
        info.transmissionStatus = kTransmissionStatusWaiting;
        info.sourceFileName = "f.txt";
        info.fileFormat = "txt";
        ASSERT_TRUE(TransmissionService::sharedTransmissionService()->addTransmissionInfo(info));
        scheduler->reloadTransmissions();
        ASSERT_TRUE(waitIdle()) << c.type;
        auto rows = storedRows(c.type);
        // Each case uses a different type, so the row left by the first case does not count in the
        // second.
        ASSERT_EQ(rows.size(), 1u) << c.type;
        EXPECT_EQ(rows[0].transmissionStatus, kTransmissionStatusFailed) << c.type;
        EXPECT_EQ(rows[0].message, "Failed:Server doesn't exist") << c.type;
    }
    EXPECT_TRUE(refreshes.empty());
    EXPECT_EQ(UIApplication::sharedApplication().activeBackgroundTaskCount(), 0u);
}

TEST_F(TransferTaskTest, CopyRowWithoutATargetServerFailsInsteadOfStoppingTheApplication)
{
    // Only the server-to-server engine copies; a copy row naming just its
    // source reaches the FTP client's copy, which does not exist.
    auto server = makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "user", "password");
    // The server record does exist here, so the failure cannot come from a missing server as in
    // the test before.
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    TransmissionInfo info;
    info.serverID = server->serverID();
    info.sourcePath = "ftp://127.0.0.1:1/a/f.txt";
    info.targetPath = "ftp://127.0.0.1:1/b/";
    info.transmissionType = kTransmissionTypeCopy;
    info.transmissionStatus = kTransmissionStatusWaiting;
    info.sourceFileName = "f.txt";
    ASSERT_TRUE(TransmissionService::sharedTransmissionService()->addTransmissionInfo(info));

    scheduler->reloadTransmissions();
    ASSERT_TRUE(waitIdle());
    auto rows = storedRows(kTransmissionTypeCopy);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transmissionStatus, kTransmissionStatusFailed);
    const std::string message = rows[0].message.value_or("");
    // rfind with position 0 finds the prefix only at the very start, so 0 means that the message
    // begins with it. The wording after the prefix is left open, but there must be some.
    EXPECT_EQ(message.rfind("Failed:", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Failed:").size()) << message;
    EXPECT_TRUE(refreshes.empty());
    EXPECT_EQ(UIApplication::sharedApplication().activeBackgroundTaskCount(), 0u);
}

// A task over a stored row that never starts: its progress handling alone.
class ProgressTest : public TransferTaskTest {
protected:
    void SetUp() override
    {
        TransferTaskTest::SetUp();
        // Stored as already transferring and without a reload afterwards, so the scheduler is not
        // asked to start it and the only progress reports are those the test makes.
        TransmissionInfo info;
        info.serverID = "no-such-server";
        info.sourcePath = "ftp://127.0.0.1/f.bin";
        info.targetPath = local.path();
        info.transmissionType = kTransmissionTypeDownload;
        info.transmissionStatus = kTransmissionStatusTransferring;
        info.sourceFileName = "f.bin";
        ASSERT_TRUE(TransmissionService::sharedTransmissionService()->addTransmissionInfo(info));
        auto rows = storedRows(kTransmissionTypeDownload);
        ASSERT_EQ(rows.size(), 1u);
        // Built from the row as read back, because it carries the id the store gave it, which
        // storedPercent needs. The task and the test share this object, so the test sees what the
        // task writes into it.
        row = std::make_shared<TransmissionInfo>(rows[0]);
        task = TransferTask::initWithTransmissionInfo(row);
        ASSERT_TRUE(task);
    }

    float storedPercent() { return storedRow(row->rowid).value_or(TransmissionInfo{}).transmissionPercent; }

    TransmissionInfoPtr row;
    std::shared_ptr<TransferTask> task;
};

TEST_F(ProgressTest, RowIsWrittenOnlyWhenProgressCrossesATwoPercentStep)
{
    struct Step {
        int64_t done, total;
        float stored; // what the store holds afterwards
    };
    // The steps run in order on one task, so each expected value depends on the last one written.
    // For instance, 39 of 1000 is 3.9 %, still inside the step that began at 2 %, so the row keeps
    // 0.02; 4 of 100 enters the next step and is written as 0.04.
    const Step steps[] = {
        {0, 1000, 0.0f},     {10, 1000, 0.0f},  {19, 1000, 0.0f}, // below 2 %: nothing
        {2, 100, 0.02f},                                         // 2.0 % exactly crosses (in float)
        {3, 100, 0.02f},     {39, 1000, 0.02f},                   // inside the step: nothing
        {4, 100, 0.04f},     {100, 100, 1.0f},
    };
    for (const auto &step : steps) {
        task->progressUpdateHandleDataLength(step.done, step.total);
        EXPECT_FLOAT_EQ(storedPercent(), step.stored) << step.done << "/" << step.total;
        // The row in memory changes together with the stored one; it must not run ahead between
        // two steps.
        EXPECT_FLOAT_EQ(row->transmissionPercent, step.stored) << step.done << "/" << step.total;
    }
}

TEST_F(ProgressTest, ReportWithoutATotalChangesNothing)
{
    // A fraction of a zero total would be not a number for 0/0 and infinite for 5/0; neither may
    // reach the row or the store.
    task->progressUpdateHandleDataLength(0, 0);
    task->progressUpdateHandleDataLength(5, 0);
    EXPECT_EQ(row->transmissionPercent, 0.0f);
    EXPECT_EQ(storedPercent(), 0.0f);
}

TEST_F(ProgressTest, HiddenScreenGetsNoProgress)
{
    hideScreen();
    // Half of the file crosses the first step by far and would be written with the screen visible,
    // so the zeros below come from the hidden screen alone.
    task->progressUpdateHandleDataLength(50, 100);
    EXPECT_EQ(row->transmissionPercent, 0.0f);
    EXPECT_EQ(storedPercent(), 0.0f);
}

TEST_F(TransferTaskTest, HiddenScreenWritesNoProgressForAWholeTransfer)
{
    PyFtpServer peer;
    peer.folder().write("big.bin", std::string(600000, 'b'));
    auto server = saveServer(peer);
    auto entry = listedEntry(server, "", "big.bin");
    ASSERT_TRUE(entry);
    // Hidden before the row is queued, so not even the first progress report finds the screen
    // visible.
    hideScreen();

    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {entry}, local.path());
    ASSERT_TRUE(waitIdle());
    auto rows = storedRows(kTransmissionTypeDownload);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transmissionStatus, kTransmissionStatusFinished);
    // The percent stays at zero although the row is finished: the end of a transfer does not fill
    // it in either. The status and the file's size show that the transfer took place.
    EXPECT_EQ(rows[0].transmissionPercent, 0.0f);
    EXPECT_EQ(platform::fs::fileSize(local.file("big.bin")).value_or(0), 600000u);
}

TEST_F(TransferTaskTest, DeletingARunningRowCancelsItsEngineAndIgnoresLaterCallbacks)
{
    PyFtpOptions options;
    // 2,000,000 bytes at 100,000 a second take about 20 seconds, which leaves ample time to delete
    // the row in the middle of the file.
    options.throttleBytesPerSecond = 100000;
    PyFtpServer peer(options);
    peer.folder().write("slow.bin", std::string(2000000, 's'));
    auto server = saveServer(peer);
    auto entry = listedEntry(server, "", "slow.bin");
    ASSERT_TRUE(entry);

    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {entry}, local.path());
    waitForRescan();
    auto task = runningTask(kTransmissionTypeDownload);
    ASSERT_TRUE(task);
    // Held on to because the stored row disappears with the deletion; the checks that follow read
    // this object instead.
    const auto row = task->transmissionInfo();
    const int32_t rowid = row->rowid;
    // Wait until bytes flow, so the engine is in the middle of the file.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return row->transmissionPercent > 0; }, 300));

    scheduler->removeDownloadingRow(row);
    waitForRescan();
    EXPECT_TRUE(task->stopTask());
    ASSERT_TRUE(task->fileTransfer());
    EXPECT_TRUE(task->fileTransfer()->cancel());
    EXPECT_EQ(running(kTransmissionTypeDownload), 0u);
    EXPECT_FALSE(storedRow(rowid));
    // The object in memory ends as failed even though its row is gone from the store, so whoever
    // still holds it does not see a transfer under way.
    EXPECT_EQ(row->transmissionStatus, kTransmissionStatusFailed);
    EXPECT_EQ(row->message, "Failed");
    EXPECT_EQ(UIApplication::sharedApplication().activeBackgroundTaskCount(), 0u);

    // What the engine might still say changes nothing.
    const float percent = row->transmissionPercent;
    // Two late reports made by hand: nearly the whole file, which would cross many progress steps,
    // and an end without error, which would otherwise turn the row to finished. Neither may alter
    // the row or bring it back into the store.
    task->updateTransferProgressDataLength(1999999, 2000000);
    task->didCompleteFileTransferWithError(std::nullopt);
    // And what it still had under way when it was cancelled.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !task->fileTransfer()->working(); }, 300));
    // Runs the blocks the engine may have posted before it stopped working, so the checks below
    // come after its last word.
    platform::MainLoop::drain();
    EXPECT_EQ(row->transmissionStatus, kTransmissionStatusFailed);
    EXPECT_EQ(row->message, "Failed");
    EXPECT_EQ(row->transmissionPercent, percent);
    EXPECT_FALSE(storedRow(rowid));
    EXPECT_TRUE(storedRows(kTransmissionTypeDownload).empty());
    EXPECT_FALSE(platform::fs::existsAtPath(local.file("slow.bin")));
}

// Called by SQLite for every change made on the application's connection.
struct StartWatch {
    int32_t watchedRow = 0;                              // the row whose start is awaited
    UIBackgroundTaskIdentifier previous = UIBackgroundTaskInvalid; // the ending task's
    // Set at the first matching update and not cleared, so later writes to the same row, such as
    // its progress, cannot overwrite the answer.
    bool seen = false;
    bool previousStillHeld = false;
};

void onUpdate(void *context, int op, const char *, const char *table, sqlite3_int64 rowid)
{
    // SQLite calls this synchronously from within the statement that makes the change, and such a
    // hook must not use the connection itself. It therefore only reads the application's state and
    // notes the result.
    auto *watch = static_cast<StartWatch *>(context);
    if (op != SQLITE_UPDATE || std::string(table) != "transmission_info_2" || rowid != watch->watchedRow ||
        watch->seen)
        return;
    watch->seen = true;
    // Asked at the very moment the next row is first written. After the run the earlier background
    // task has ended in any case, and the order of the two events could no longer be told.
    watch->previousStillHeld = UIApplication::sharedApplication().isBackgroundTaskActive(watch->previous);
}

TEST_F(TransferTaskTest, OneTransferPerTypeAndTheNextStartsBeforeTheBackgroundTaskEnds)
{
    PyFtpOptions options;
    // Each download of 150,000 bytes takes about 0.4 seconds at this rate: long enough to be seen
    // running, short enough to wait for both.
    options.throttleBytesPerSecond = 400000;
    PyFtpServer peer(options);
    peer.folder().write("one.bin", std::string(150000, '1'));
    peer.folder().write("two.bin", std::string(150000, '2'));
    auto server = saveServer(peer);
    auto one = listedEntry(server, "", "one.bin");
    auto two = listedEntry(server, "", "two.bin");
    ASSERT_TRUE(one && two);
    const std::string upload = local.write("up.txt", "uploaded");
    // The source of an upload is a local file, so its entry is filled in by hand and not taken
    // from a server listing.
    auto upEntry = std::make_shared<KQMetadata>();
    upEntry->path = upload;
    upEntry->name = "up.txt";
    upEntry->fileExtension = "txt";

    UIApplication::sharedApplication().simulateEnterBackground();
    // One rescan lands for both (the later one's read supersedes the
    // first's), so both types start in the same turn of the loop and the
    // short download cannot end before it is looked at.
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {one, two}, local.path());
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {upEntry},
                                                                            folderEntry(server, ""));
    waitForRescan();
    // A download and the upload run side by side; the other download waits.
    EXPECT_EQ(running(kTransmissionTypeDownload), 1u);
    EXPECT_EQ(running(kTransmissionTypeUpload), 1u);
    auto first = runningTask(kTransmissionTypeDownload);
    ASSERT_TRUE(first);
    auto downloads = storedRows(kTransmissionTypeDownload);
    ASSERT_EQ(downloads.size(), 2u);
    // One of the two rows is running, so the other must be the waiting one. Comparing ids avoids
    // assuming which of them the scheduler takes first.
    const int32_t waitingId = downloads[0].rowid == first->transmissionInfo()->rowid ? downloads[1].rowid
                                                                                     : downloads[0].rowid;
    EXPECT_EQ(storedRow(waitingId)->transmissionStatus, kTransmissionStatusWaiting);

    StartWatch watch{waitingId, first->bgTaskID()};
    ASSERT_NE(watch.previous, UIBackgroundTaskInvalid);
    // Installed before the loop runs again, so the handover to the waiting row cannot slip past
    // unseen.
    sqlite3_update_hook(DBManager::sharedDBManager()->getDatabase(), onUpdate, &watch);
    bool atMostOne = true;
    const bool done = platform::MainLoop::runUntil(
        [&] {
            // Checked each time the loop evaluates its condition, and once false it stays false,
            // so a brief overlap seen at any check is still reported at the end.
            for (int32_t type : kTypes)
                atMostOne = atMostOne && running(type) <= 1;
            return idle();
        },
        30);
    // The hook holds a pointer to a local variable, so it is removed before any assertion that
    // could leave the test. That is why the outcome of the wait is kept in done and asserted only
    // afterwards.
    sqlite3_update_hook(DBManager::sharedDBManager()->getDatabase(), nullptr, nullptr);
    ASSERT_TRUE(done);
    EXPECT_TRUE(atMostOne);
    ASSERT_TRUE(watch.seen);
    EXPECT_TRUE(watch.previousStillHeld);
    EXPECT_FALSE(UIApplication::sharedApplication().isBackgroundTaskActive(watch.previous));
    EXPECT_EQ(UIApplication::sharedApplication().activeBackgroundTaskCount(), 0u);
    for (auto &row : storedRows(kTransmissionTypeDownload))
        EXPECT_EQ(row.message, "Finished") << row.rowid;
    EXPECT_EQ(peer.folder().read("up.txt"), "uploaded");
}

TEST_F(TransferTaskTest, ExpiredBackgroundTimeFailsTheRunningRowAndStartsTheNext)
{
    PyFtpOptions options;
    // Each file of 1,000,000 bytes needs about 10 seconds, so the first is still under way when
    // the background time expires and the second when it is looked at. TearDown cancels the one
    // left running.
    options.throttleBytesPerSecond = 100000;
    PyFtpServer peer(options);
    peer.folder().write("one.bin", std::string(1000000, '1'));
    peer.folder().write("two.bin", std::string(1000000, '2'));
    auto server = saveServer(peer);
    auto one = listedEntry(server, "", "one.bin");
    auto two = listedEntry(server, "", "two.bin");
    ASSERT_TRUE(one && two);

    UIApplication::sharedApplication().simulateEnterBackground();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {one, two}, local.path());
    waitForRescan();
    auto first = runningTask(kTransmissionTypeDownload);
    ASSERT_TRUE(first);
    const int32_t firstId = first->transmissionInfo()->rowid;
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return first->transmissionInfo()->transmissionPercent > 0; }, 300));

    UIApplication::sharedApplication().simulateBackgroundTaskExpiry();
    // Read without running the main loop in between: the failure has to be in the store by the
    // time the expiry call returns, since an application out of background time may get no further
    // turn.
    auto failed = storedRow(firstId);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->transmissionStatus, kTransmissionStatusFailed);
    EXPECT_EQ(failed->message, "Failed");
    EXPECT_TRUE(first->fileTransfer()->cancel());
    EXPECT_FALSE(UIApplication::sharedApplication().isBackgroundTaskActive(first->bgTaskID()));

    // The next row starts from a block of its own, not inside the end of the
    // one before.
    platform::MainLoop::drain();
    auto next = runningTask(kTransmissionTypeDownload);
    ASSERT_TRUE(next);
    EXPECT_NE(next->transmissionInfo()->rowid, firstId);
    // The next row has not merely been put into the table; its start has been written to the
    // store, and it holds an active background task under its own identifier.
    EXPECT_EQ(storedRow(next->transmissionInfo()->rowid)->transmissionStatus, kTransmissionStatusTransferring);
    EXPECT_TRUE(UIApplication::sharedApplication().isBackgroundTaskActive(next->bgTaskID()));
    // The interface stand-in reports iOS 7.1, where the task carries its name.
    EXPECT_EQ(UIApplication::sharedApplication().backgroundTaskName(next->bgTaskID()), "BG-FileTransfer");
}

} // namespace
