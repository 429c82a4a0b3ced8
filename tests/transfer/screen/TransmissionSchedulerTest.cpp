// The scheduler's decisions with rows that really run, against pyftpdlib with
// throttled data connections so that a transfer stays running while the test
// looks: the newest waiting row of a type starts and only one per type runs,
// Delete of the running row starts the next, duplicates of a running item are
// dropped, clearing leaves running transfers going without letting them write
// over a new row that reused their id, Sync, the progress bar, the "is any
// transfer running" query and the name clash check before a copy or move.
#include "tests/transfer/screen/ScreenTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIImage.h"
#include "remote/WrapperPorxy.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/PyFtpServer.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionService.h"
#include "transfer/TransmissionTableViewCell.h"
#include "util/CacheSizeCheck.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

using namespace screentest;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::TempDir;

namespace {

// A file that takes about `seconds` through the throttled peer.
constexpr int64_t kThrottle = 64 * 1024;
std::string payload(double seconds) { return std::string(size_t(kThrottle * seconds), 'x'); }

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

PyFtpOptions throttled()
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = kThrottle;
    return options;
}

class Scheduler : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        server = saveServer(peer);
    }

    KQMetadataList files(std::initializer_list<const char *> relative)
    {
        KQMetadataList out;
        for (const char *r : relative) out.push_back(fileEntry(server, r));
        return out;
    }
    std::string runningName(int32_t type)
    {
        auto task = runningTask(type);
        return task && task->transmissionInfo() ? task->transmissionInfo()->sourceFileName.value_or("") : "";
    }
    // The stored rows of a type with a status, newest first, by name.
    std::vector<std::string> stored(int32_t type, int32_t status)
    {
        std::vector<std::string> out;
        for (auto &row : QueueDatabase().rows())
            if (row.type == type && row.status == status) out.push_back(row.sourceFileName.value_or(""));
        return out;
    }

    PyFtpServer peer{throttled()};
    ServerInfoPtr server;
    TempDir local;
};

} // namespace

TEST_F(Scheduler, NewestWaitingRowStartsAloneAndDeletingItStartsTheNext)
{
    for (const char *name : {"a.bin", "b.bin", "c.bin"}) peer.folder().write(name, payload(20));
    peer.folder().write("up.bin", "");
    const std::string upload = local.write("up.bin", payload(20));
    showScreen();

    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"a.bin", "b.bin", "c.bin"}),
                                                                       local.path());
    settleRescan();
    EXPECT_EQ(running(kTransmissionTypeDownload), 1u);
    EXPECT_EQ(runningName(kTransmissionTypeDownload), "c.bin");
    EXPECT_EQ(names(scheduler->downloadingTableData()), (std::vector<std::string>{"c.bin", "b.bin", "a.bin"}));
    EXPECT_EQ(stored(kTransmissionTypeDownload, kTransmissionStatusTransferring), std::vector<std::string>{"c.bin"});
    EXPECT_EQ(stored(kTransmissionTypeDownload, kTransmissionStatusWaiting),
              (std::vector<std::string>{"b.bin", "a.bin"}));
    EXPECT_TRUE(TransmissionViewController::isAnyTransferRunning());
    EXPECT_TRUE(CacheSizeCheck::transfersRunning()) << "the scheduler installs its query into the cache check";
    EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled());

    // Another type does not wait for the running download.
    auto localFile = std::make_shared<KQMetadata>();
    localFile->path = upload;
    localFile->name = "up.bin";
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {localFile},
                                                                             folderEntry(server, ""));
    settleRescan();
    EXPECT_EQ(running(kTransmissionTypeUpload), 1u);
    EXPECT_EQ(running(kTransmissionTypeDownload), 1u);

    // The running row is the first of its section; its Delete button stops it
    // and the next newest starts.
    auto cell = cellAt(TransmissionViewController::kSectionDownloading, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->transInfo()->sourceFileName, "c.bin");
    cell->panGesture()->simulatePan(CGPointMake(250, 40), {CGPointMake(150, 40)}, cell.get());
    ASSERT_NE(cell->deleteButton(), nullptr);
    EXPECT_TRUE(cell->deleteButton()->simulateTap());
    settleRescan();
    EXPECT_EQ(runningName(kTransmissionTypeDownload), "b.bin");
    EXPECT_EQ(stored(kTransmissionTypeDownload, kTransmissionStatusWaiting), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(names(scheduler->downloadingTableData()), (std::vector<std::string>{"b.bin", "a.bin"}));
    for (auto &row : QueueDatabase().rows()) EXPECT_NE(row.sourceFileName, "c.bin") << "the deleted row is gone";

    scheduler->removeDownloadingRow(scheduler->downloadingTableData().front());
    settleRescan();
    EXPECT_EQ(runningName(kTransmissionTypeDownload), "a.bin");
    scheduler->removeDownloadingRow(scheduler->downloadingTableData().front());
    settleRescan();
    scheduler->removeUploadingRow(scheduler->uploadingTableData().front());
    settleRescan();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(TransmissionViewController::isAnyTransferRunning());
    EXPECT_FALSE(CacheSizeCheck::transfersRunning());
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
}

TEST_F(Scheduler, ItemsOfTheRunningTransferAreDroppedOthersWaitEvenTwice)
{
    peer.folder().write("a.bin", payload(20));
    peer.folder().write("b.bin", "b");
    peer.folder().mkdir("in");
    peer.folder().mkdir("other");
    const std::string upload = local.write("up.bin", payload(20));
    auto localFile = std::make_shared<KQMetadata>();
    localFile->path = upload;
    localFile->name = "up.bin";

    auto rowsOf = [&](int32_t type) {
        size_t n = 0;
        for (auto &row : QueueDatabase().rows()) n += row.type == type;
        return n;
    };
    const std::string saveTo = local.mkdir("down");

    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"a.bin"}), saveTo);
    settleRescan();
    ASSERT_EQ(runningName(kTransmissionTypeDownload), "a.bin");
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"a.bin"}), saveTo);
    settleRescan();
    EXPECT_EQ(rowsOf(kTransmissionTypeDownload), 1u) << "the running download already carries a.bin";
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"b.bin", "b.bin"}), saveTo);
    settleRescan();
    EXPECT_EQ(stored(kTransmissionTypeDownload, kTransmissionStatusWaiting),
              (std::vector<std::string>{"b.bin", "b.bin"}))
        << "waiting rows are never compared";

    scheduler->addBackgroundCopyWithServerInfoFromTo(server, files({"a.bin"}), folderEntry(server, "in/"));
    settleRescan();
    ASSERT_EQ(running(kTransmissionTypeCopy), 1u);
    scheduler->addBackgroundCopyWithServerInfoFromTo(server, files({"a.bin"}), folderEntry(server, "in/"));
    settleRescan();
    EXPECT_EQ(rowsOf(kTransmissionTypeCopy), 1u);
    scheduler->addBackgroundCopyWithServerInfoFromTo(server, files({"a.bin"}), folderEntry(server, "other/"));
    settleRescan();
    EXPECT_EQ(rowsOf(kTransmissionTypeCopy), 2u) << "another target folder is another item";
    scheduler->addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(server, server, files({"a.bin"}),
                                                                                    folderEntry(server, "in/"));
    settleRescan();
    EXPECT_EQ(rowsOf(kTransmissionTypeCopy), 3u) << "a server-to-server copy is never dropped";

    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {localFile},
                                                                             folderEntry(server, "in/"));
    settleRescan();
    ASSERT_EQ(running(kTransmissionTypeUpload), 1u);
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {localFile},
                                                                             folderEntry(server, "in/"));
    settleRescan();
    EXPECT_EQ(rowsOf(kTransmissionTypeUpload), 1u);
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {localFile},
                                                                             folderEntry(server, "other/"));
    settleRescan();
    EXPECT_EQ(rowsOf(kTransmissionTypeUpload), 2u);
}

TEST_F(Scheduler, ClearAllLetsTheTransferFinishWithoutWritingOverANewRowWithItsId)
{
    const std::string contents = payload(1.5);
    peer.folder().write("a.bin", contents);
    showScreen();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"a.bin"}), local.path());
    settleRescan();
    auto task = runningTask(kTransmissionTypeDownload);
    ASSERT_NE(task, nullptr);
    const int32_t id = task->transmissionInfo()->rowid;

    scheduler->clearAllRows();
    EXPECT_TRUE(QueueDatabase().rows().empty());
    EXPECT_EQ(runningTask(kTransmissionTypeDownload), task) << "clearing does not cancel";
    EXPECT_EQ(names(scheduler->downloadingTableData()), std::vector<std::string>{"a.bin"}) << "still listed";

    // The store hands the freed id to the next row.
    auto other = makeRow(kTransmissionTypeDownload, kTransmissionStatusFailed, "other.txt");
    other.message = "Failed:boom";
    ASSERT_EQ(insert(other), id);

    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(local.path() + "/a.bin"), contents)
        << "the transfer went on to the end";
    auto row = QueueDatabase().row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->sourceFileName, "other.txt");
    EXPECT_EQ(row->status, kTransmissionStatusFailed);
    EXPECT_EQ(row->message, "Failed:boom");
    const auto listed = names(scheduler->downloadingTableData());
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "a.bin"), 0) << "the cleared row left with its task";
    EXPECT_TRUE(scheduler->downloadedTableData().empty());
    // The next rescan lists the new row as stored.
    hideScreen();
    showScreen();
    EXPECT_EQ(names(scheduler->downloadingTableData()), std::vector<std::string>{"other.txt"});
    EXPECT_TRUE(scheduler->downloadedTableData().empty());
}

TEST_F(Scheduler, ClearedTransfersOfTwoTypesEachLeaveOnlyTheirOwnTable)
{
    peer.folder().write("long.bin", payload(20));
    const std::string upload = local.write("up.bin", payload(0.5));
    auto localFile = std::make_shared<KQMetadata>();
    localFile->path = upload;
    localFile->name = "up.bin";
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"long.bin"}), local.path());
    settleRescan();
    // A record of its own, so that the upload does not queue behind the
    // download on the server's one file-transfer session.
    auto uploadServer = saveServer(peer);
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(uploadServer, {localFile},
                                                                             folderEntry(uploadServer, ""));
    settleRescan();
    auto download = runningTask(kTransmissionTypeDownload);
    ASSERT_NE(download, nullptr);
    ASSERT_EQ(running(kTransmissionTypeUpload), 1u);

    scheduler->clearAllRows();
    settleRescan();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return running(kTransmissionTypeUpload) == 0; }, 300));
    EXPECT_EQ(peer.folder().read("up.bin").size(), size_t(kThrottle * 0.5));
    EXPECT_EQ(runningTask(kTransmissionTypeDownload), download) << "the upload's end leaves the download alone";
    EXPECT_TRUE(TransmissionViewController::isAnyTransferRunning());
    EXPECT_EQ(names(scheduler->downloadingTableData()), std::vector<std::string>{"long.bin"});
    EXPECT_TRUE(scheduler->uploadingTableData().empty());
    EXPECT_TRUE(QueueDatabase().rows().empty()) << "neither end wrote a row back";
}

TEST_F(Scheduler, SyncRequeuesAFinishedDownloadAsWaitingAndClearUnsyncedLeavesItRunning)
{
    preferLanguage("de");
    peer.folder().write("long.bin", payload(20));
    const std::string contents = payload(1);
    peer.folder().write("f.txt", contents);
    auto finished = makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "f.txt");
    finished.serverID = server->serverID();
    finished.sourcePath = fileEntry(server, "f.txt")->path;
    finished.targetPath = local.path();
    finished.message = "Abgeschlossen";
    finished.transmissionPercent = 1;
    const int32_t id = insert(finished);
    showScreen();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"long.bin"}), local.path());
    settleRescan();
    ASSERT_EQ(runningName(kTransmissionTypeDownload), "long.bin");

    auto cell = cellAt(TransmissionViewController::kSectionDownloaded, 0);
    ASSERT_NE(cell, nullptr);
    cell->panGesture()->simulatePan(CGPointMake(250, 40), {CGPointMake(150, 40)}, cell.get());
    ASSERT_NE(cell->syncButton(), nullptr);
    EXPECT_EQ(cell->syncButton()->currentTitle(), "Synchronisieren");
    const platform::Date before = platform::dateNow();
    EXPECT_TRUE(cell->syncButton()->simulateTap());
    settleRescan();

    auto row = QueueDatabase().row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, kTransmissionStatusWaiting);
    EXPECT_EQ(row->message, "Waiting") << "set as is, not translated";
    EXPECT_TRUE(row->sync);
    EXPECT_EQ(row->percent, 0);
    ASSERT_TRUE(row->sourceTimestamp);
    EXPECT_GE(*row->sourceTimestamp, std::floor(before) - 1);
    EXPECT_EQ(names(scheduler->downloadingTableData()), (std::vector<std::string>{"long.bin", "f.txt"}));
    EXPECT_TRUE(scheduler->downloadedTableData().empty());
    EXPECT_EQ(labelTexts(cellAt(TransmissionViewController::kSectionDownloading, 1)).back(), "Waiting");

    // With the long download gone the synchronising one runs; clearing the
    // unsynced rows neither stops it nor takes its row.
    scheduler->removeDownloadingRow(scheduler->downloadingTableData().front());
    settleRescan();
    ASSERT_EQ(runningName(kTransmissionTypeDownload), "f.txt");
    scheduler->clearUnsyncedRows();
    EXPECT_EQ(runningTask(kTransmissionTypeDownload)->transmissionInfo()->rowid, id);
    ASSERT_TRUE(waitIdle());
    row = QueueDatabase().row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, kTransmissionStatusFinished);
    EXPECT_EQ(row->message.value_or("").rfind("Synchronisiert am ", 0), 0u) << row->message.value_or("<none>");
}

TEST_F(Scheduler, ASwipeOnTheConsoleUncoversSyncAndDeleteAndSyncRestartsAFailedDownload)
{
    const std::string contents = payload(0.5);
    peer.folder().write("f.txt", contents);
    auto failed = makeRow(kTransmissionTypeDownload, kTransmissionStatusFailed, "f.txt");
    failed.serverID = server->serverID();
    failed.sourcePath = fileEntry(server, "f.txt")->path;
    failed.targetPath = local.path();
    failed.message = "Failed: the connection was cut";
    const int32_t id = insert(failed);
    auto upload = makeRow(kTransmissionTypeUpload, kTransmissionStatusFailed, "up.txt");
    upload.targetServerID = server->serverID();
    insert(upload);
    showScreen();

    // An upload's row uncovers Delete alone; the failed download's Sync and
    // Delete, as a finger's swipe leaves them.
    int refused = 0;
    auto transcript = testsupport::driveConsole("swipe 1.0\n", &refused);
    EXPECT_EQ(refused, 0) << transcript;
    EXPECT_NE(transcript.find("1.0  {txt.png} up.txt"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("[Delete]"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("[Sync]"), std::string::npos) << transcript;
    transcript = testsupport::driveConsole("swipe 0.0\n", &refused);
    EXPECT_EQ(refused, 0) << transcript;
    const std::string swiped = transcript.substr(std::min(transcript.size(), transcript.find("> swipe 0.0")));
    const auto rowAt = swiped.find("0.0  {txt.png} f.txt");
    ASSERT_NE(rowAt, std::string::npos) << transcript;
    const std::string rowLine = swiped.substr(rowAt, swiped.find('\n', rowAt) - rowAt);
    EXPECT_NE(rowLine.find("Failed: the connection was cut"), std::string::npos) << transcript;
    EXPECT_NE(rowLine.find("[Sync]  [Delete]"), std::string::npos) << transcript;
    EXPECT_EQ(swiped.find("[Delete]", swiped.find("1.0  {txt.png} up.txt")), std::string::npos)
        << "the upload's strip closes when another row is swiped\n"
        << transcript;

    // Sync restarts the download, which completes.
    transcript = testsupport::driveConsole("tap Sync\nwaitfor \"[Recent Downloads]\" 120\n", &refused);
    EXPECT_EQ(refused, 0) << transcript;
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(local.file("f.txt")), contents);
    auto row = QueueDatabase().row(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, kTransmissionStatusFinished);
}

TEST_F(Scheduler, RunningRowShowsABarThatFollowsItsProgress)
{
    // Long enough to be running still whatever the set-up took.
    peer.folder().write("a.bin", payload(60));
    showScreen();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"a.bin"}), local.path());
    settleRescan();
    auto task = runningTask(kTransmissionTypeDownload);
    ASSERT_NE(task, nullptr);
    const auto info = task->transmissionInfo();

    auto barOf = [&]() -> std::shared_ptr<UIProgressView> {
        auto cell = cellAt(TransmissionViewController::kSectionDownloading, 0);
        if (!cell || !cell->cellContentView()) return nullptr;
        auto bars = cell->cellContentView()->subviewsOfType<UIProgressView>();
        return bars.empty() ? nullptr : bars.front();
    };
    auto bar = barOf();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tag(), info->rowid + 1000);
    EXPECT_DOUBLE_EQ(bar->frame().size.width, 200);
    EXPECT_DOUBLE_EQ(bar->frame().size.height, 20);
    EXPECT_EQ(labelTexts(cellAt(TransmissionViewController::kSectionDownloading, 0)).size(), 3u)
        << "name, from and to; no status text";

    // The task moves the bar as the data comes in.
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return bar->progress() >= 0.04f; }, 300));
    EXPECT_FLOAT_EQ(bar->progress(), info->transmissionPercent);

    // Hidden, the screen gets no progress; shown again, the bar stands at
    // the last stored percent. The wait lets the data move on by two 2 %
    // steps, which would have moved a bar on display.
    hideScreen();
    const float stored = float(QueueDatabase().row(info->rowid)->percent);
    const int64_t bytesAtHide = task->reportedBytes();
    const int64_t twoSteps = kThrottle * 20 / 25;
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return task->reportedBytes() >= bytesAtHide + twoSteps; }, 300));
    EXPECT_FLOAT_EQ(info->transmissionPercent, stored);
    // The moment it shows (before its rescan lands and the data moves the
    // bar on).
    navigation->pushViewControllerAnimated(scheduler, false);
    EXPECT_FLOAT_EQ(barOf()->progress(), stored);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !scheduler->isRescanPending(); }, 300));
}

TEST_F(Scheduler, AfterClearAllEachRunningRowsBarFollowsItsOwnTransfer)
{
    // Long files, so that both still run (and move) whatever the set-up
    // took on a busy machine. The upload's first megabytes go into the
    // loopback's socket buffers at once, so its percent leaps ahead of what
    // the server has read and then follows the server's pace: a short upload
    // could stand at 98 % from its first report to its end.
    peer.folder().write("down.bin", payload(200));
    const std::string upload = local.write("up.bin", payload(200));
    auto localFile = std::make_shared<KQMetadata>();
    localFile->path = upload;
    localFile->name = "up.bin";
    showScreen();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"down.bin"}), local.path());
    settleRescan();
    // A record of its own, so that the upload does not queue behind the
    // download on the server's one file-transfer session.
    auto uploadServer = saveServer(peer);
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(uploadServer, {localFile},
                                                                             folderEntry(uploadServer, ""));
    settleRescan();
    auto download = runningTask(kTransmissionTypeDownload);
    auto up = runningTask(kTransmissionTypeUpload);
    ASSERT_NE(download, nullptr);
    ASSERT_NE(up, nullptr);

    // Both go on after the queue is cleared, each still listed with a bar
    // (in the cells the clear's rescan shows when it lands).
    scheduler->clearAllRows();
    settleRescan();
    ASSERT_EQ(names(scheduler->downloadingTableData()), std::vector<std::string>{"down.bin"});
    ASSERT_EQ(names(scheduler->uploadingTableData()), std::vector<std::string>{"up.bin"});
    auto barIn = [&](int section) -> std::shared_ptr<UIProgressView> {
        auto cell = cellAt(section, 0);
        if (!cell || !cell->cellContentView()) return nullptr;
        auto bars = cell->cellContentView()->subviewsOfType<UIProgressView>();
        return bars.empty() ? nullptr : bars.front();
    };
    auto downBar = barIn(TransmissionViewController::kSectionDownloading);
    auto upBar = barIn(TransmissionViewController::kSectionUploading);
    ASSERT_NE(downBar, nullptr);
    ASSERT_NE(upBar, nullptr);

    // Each transfer crosses another 2 % step; each bar then stands at its
    // own transfer's percent.
    const float downAtClear = download->transmissionInfo()->transmissionPercent;
    const float upAtClear = up->transmissionInfo()->transmissionPercent;
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            return download->transmissionInfo()->transmissionPercent > downAtClear &&
                   up->transmissionInfo()->transmissionPercent > upAtClear;
        },
        300))
        << "download " << downAtClear << " -> " << download->transmissionInfo()->transmissionPercent << ", upload "
        << upAtClear << " -> " << up->transmissionInfo()->transmissionPercent;
    EXPECT_FLOAT_EQ(downBar->progress(), download->transmissionInfo()->transmissionPercent);
    EXPECT_FLOAT_EQ(upBar->progress(), up->transmissionInfo()->transmissionPercent);
}

// Reads of the store that wait in the test's hands: the first until it lets
// it go, every other to the end of the test, as reads would that a queue
// whose rows keep ending makes stale one after another.
class HeldReads {
public:
    HeldReads()
    {
        TransmissionViewController::setRescanReadHookForTesting([this] {
            std::unique_lock lock(mutex_);
            const int number = ++reads_;
            ++inside_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return all_ || (number == 1 && first_); });
            --inside_;
            changed_.notify_all();
        });
    }
    ~HeldReads()
    {
        std::unique_lock lock(mutex_);
        all_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return inside_ == 0; });
        TransmissionViewController::setRescanReadHookForTesting(nullptr);
    }
    int reads()
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    void letTheFirstGo()
    {
        std::lock_guard lock(mutex_);
        first_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int reads_ = 0;
    int inside_ = 0;
    bool first_ = false;
    bool all_ = false;
};

TEST_F(Scheduler, ARowThatEndsWhileTheStoreIsReadLeavesTheReadToBeTaken)
{
    for (const char *name : {"x1.bin", "x2.bin", "x3.bin"}) peer.folder().write(name, payload(200));
    const std::string upload = local.write("up.bin", payload(200));
    auto localFile = std::make_shared<KQMetadata>();
    localFile->path = upload;
    localFile->name = "up.bin";
    showScreen();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"x1.bin", "x2.bin", "x3.bin"}),
                                                                       local.path());
    settleRescan();
    auto first = runningTask(kTransmissionTypeDownload);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(runningName(kTransmissionTypeDownload), "x3.bin");

    // An upload is queued; the read of the store that would list it waits.
    HeldReads held;
    auto uploadServer = saveServer(peer);
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(uploadServer, {localFile},
                                                                             folderEntry(uploadServer, ""));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return held.reads() == 1; }, 120));
    // Meanwhile the running download ends and the next one starts.
    first->cancelTransfer();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return runningName(kTransmissionTypeDownload) == "x2.bin"; }, 120));

    // The read lands and is taken as the rows stand now: the upload is
    // listed and starts, though every later read would wait.
    held.letTheFirstGo();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return runningTask(kTransmissionTypeUpload) != nullptr; }, 120))
        << "reads made: " << held.reads();
    EXPECT_EQ(names(scheduler->uploadingTableData()), std::vector<std::string>{"up.bin"});
    // Each download once, as it is: the one running, the one waiting, the
    // one that ended failed behind them.
    EXPECT_EQ(names(scheduler->downloadingTableData()), (std::vector<std::string>{"x2.bin", "x1.bin", "x3.bin"}));
    const auto &downloads = scheduler->downloadingTableData();
    ASSERT_EQ(downloads.size(), 3u);
    EXPECT_EQ(downloads[0]->transmissionStatus, kTransmissionStatusTransferring);
    EXPECT_EQ(downloads[1]->transmissionStatus, kTransmissionStatusWaiting);
    EXPECT_EQ(downloads[2]->transmissionStatus, kTransmissionStatusFailed);
    EXPECT_EQ(running(kTransmissionTypeDownload), 1u);
}

TEST_F(Scheduler, AProgressTheStoreRefusesStopsTheTransferAndTheScreenShowsWhy)
{
    peer.folder().write("a.bin", payload(30));
    showScreen();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, files({"a.bin"}), local.path());
    settleRescan();
    auto task = runningTask(kTransmissionTypeDownload);
    ASSERT_NE(task, nullptr);
    const int32_t id = task->transmissionInfo()->rowid;
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return QueueDatabase().row(id)->percent > 0; }, 300));
    const std::string why = "Failed:The transfer queue could not be saved.";
    {
        // Another connection takes the database's write lock and keeps it:
        // the next progress the task stores waits for it and is refused.
        QueueDatabase holder;
        holder.exec("BEGIN IMMEDIATE");
        std::shared_ptr<UIAlertView> alert;
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return (alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog())) != nullptr; },
            120));
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), "The transfer queue could not be saved.");
        // The transfer has stopped; the screen lists the row failed, with why.
        EXPECT_TRUE(waitIdle(120));
        ASSERT_EQ(scheduler->downloadingTableData().size(), 1u);
        const auto shown = scheduler->downloadingTableData()[0];
        EXPECT_EQ(shown->rowid, id);
        EXPECT_EQ(shown->transmissionStatus, kTransmissionStatusFailed);
        EXPECT_EQ(shown->message.value_or(""), why);
        EXPECT_EQ(QueueDatabase().row(id)->status, kTransmissionStatusTransferring);
        EXPECT_TRUE(alert->simulateTapButtonWithTitle("OK"));
        holder.exec("ROLLBACK");
    }
    // Once the store takes writes again, the next rescan stores the row as
    // the screen showed it.
    scheduler->reloadTransmissions();
    auto stored = QueueDatabase().row(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, kTransmissionStatusFailed);
    EXPECT_EQ(stored->message.value_or(""), why);
    EXPECT_EQ(names(scheduler->downloadingTableData()), std::vector<std::string>{"a.bin"});
    EXPECT_FALSE(platform::fs::existsAtPath(local.file("a.bin")));
}

// Rows that end (finished or failed, the screen on display) are moved in the
// lists without a rescan of the queue: the lists and the table then hold
// exactly what a rescan of the store lists, in the same order.
TEST_F(Scheduler, RowsThatEndAreListedWhereARescanListsThem)
{
    for (const char *name : {"a.bin", "b.bin", "c.bin", "d.bin"}) peer.folder().write(name, "small");
    auto failedBefore = makeRow(kTransmissionTypeDownload, kTransmissionStatusFailed, "old-failed.bin");
    insert(failedBefore);
    auto finishedBefore = makeRow(kTransmissionTypeDownload, kTransmissionStatusFinished, "old-done.bin");
    insert(finishedBefore);
    showScreen();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(
        server, files({"a.bin", "gone.bin", "b.bin", "c.bin", "missing.bin", "d.bin"}), local.path());
    ASSERT_TRUE(waitIdle(120));

    auto snapshot = [&] {
        std::vector<std::vector<std::pair<int32_t, int32_t>>> sections;
        for (int section = 0; section < TransmissionViewController::kSectionCount; ++section) {
            std::vector<std::pair<int32_t, int32_t>> rows;
            for (const auto &row : *scheduler->tableDataForSection(section))
                rows.emplace_back(row->rowid, row->transmissionStatus);
            EXPECT_EQ(scheduler->tableView()->numberOfRowsInSection(section), int(rows.size())) << section;
            sections.push_back(rows);
        }
        return sections;
    };
    const auto moved = snapshot();
    EXPECT_EQ(names(scheduler->downloadedTableData()),
              (std::vector<std::string>{"d.bin", "c.bin", "b.bin", "a.bin", "old-done.bin"}));
    EXPECT_EQ(names(scheduler->downloadingTableData()),
              (std::vector<std::string>{"missing.bin", "gone.bin", "old-failed.bin"}));
    scheduler->reloadTransmissions();
    EXPECT_EQ(snapshot(), moved);
    for (const char *name : {"a.bin", "b.bin", "c.bin", "d.bin"}) EXPECT_EQ(readFile(local.file(name)), "small");
}

// The database may grow no further, as on a full disk: queueing many items
// stores none of them (never a part), an alert says why, and the entry point
// answers false (a long selection, stored on a worker, answers true at once
// and is refused there); with room again the same items are queued in one go.
TEST_F(Scheduler, QueueingOntoAFullDiskQueuesNothingAndSaysWhy)
{
    peer.folder().write("a.bin", payload(30));
    auto db = DBManager::sharedDBManager();
    struct Case {
        const char *name;
        size_t count;
        bool answersAtOnce;
    };
    for (const Case &c : {Case{"a selection stored at once", 1000, false},
                          Case{"a long selection stored on a worker", platform::kLargeModelElements, true}}) {
        SCOPED_TRACE(c.name);
        int64_t pages = 0;
        ASSERT_TRUE(db->query("PRAGMA page_count", {}, [&](const SqlRow &row) { pages = row.int64(0); }));
        ASSERT_GT(pages, 0);
        ASSERT_TRUE(db->execDDL("PRAGMA max_page_count = " + std::to_string(pages)));
        KQMetadataList many;
        for (size_t i = 0; i < c.count; ++i) many.push_back(fileEntry(server, "a.bin"));

        EXPECT_EQ(scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, many, local.path()),
                  c.answersAtOnce);
        settleRescan();
        std::shared_ptr<UIAlertView> alert;
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return (alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog())) != nullptr; },
            120));
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), "The transfer queue could not be saved. Not enough space");
        EXPECT_TRUE(alert->simulateTapButtonWithTitle("OK"));
        EXPECT_TRUE(QueueDatabase().rows().empty());
        EXPECT_EQ(running(kTransmissionTypeDownload), 0u);

        ASSERT_TRUE(db->execDDL("PRAGMA max_page_count = 1073741823"));
        EXPECT_TRUE(scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, many, local.path()));
        settleRescan();
        EXPECT_EQ(QueueDatabase().rows().size(), c.count);
        EXPECT_EQ(running(kTransmissionTypeDownload), 1u);
        EXPECT_EQ(UIDialogView::topDialog(), nullptr);
        // The running row is cancelled and the rest cleared, for the next
        // case.
        scheduler->removeDownloadingRow(scheduler->downloadingTableData().front());
        scheduler->clearAllRows();
        settleRescan();
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return running(kTransmissionTypeDownload) == 0; }, 120));
    }
}

// Called by SQLite for every change made on the application's connection:
// where the stack stands at each write of the queue.
struct StackWatch {
    uintptr_t lowest = UINTPTR_MAX;
    uintptr_t highest = 0;
    int writes = 0;
};

void onQueueWrite(void *context, int, const char *, const char *table, sqlite3_int64)
{
    if (std::string(table) != "transmission_info_2") return;
    auto *watch = static_cast<StackWatch *>(context);
    char here = 0;
    const auto at = reinterpret_cast<uintptr_t>(&here);
    watch->lowest = std::min(watch->lowest, at);
    watch->highest = std::max(watch->highest, at);
    ++watch->writes;
}

// Rows that end the moment they start (no server to run them) never start
// one another: each starts from a block of the main loop of its own, so the
// stack stands where it stood for the first row however long the queue.
TEST_F(Scheduler, RowsThatEndAtOnceStartOneAnotherFromTheLoopNeverFromInsideTheirEnds)
{
    constexpr int kRows = 1000;
    std::vector<TransmissionInfo> rows;
    std::vector<const TransmissionInfo *> batch;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(makeRow(kTransmissionTypeDownload, kTransmissionStatusWaiting, "f" + std::to_string(i) + ".txt"));
        batch.push_back(&rows.back());
    }
    ASSERT_TRUE(TransmissionService::sharedTransmissionService()->addTransmissionInfos(batch));

    StackWatch watch;
    sqlite3_update_hook(DBManager::sharedDBManager()->getDatabase(), onQueueWrite, &watch);
    showScreen();
    auto allFailed = [&] {
        const auto &listed = scheduler->downloadingTableData();
        return idle() && listed.size() == size_t(kRows) &&
               std::all_of(listed.begin(), listed.end(),
                           [](const auto &row) { return row->transmissionStatus == kTransmissionStatusFailed; });
    };
    const bool ended = platform::MainLoop::runUntil(allFailed, 600);
    sqlite3_update_hook(DBManager::sharedDBManager()->getDatabase(), nullptr, nullptr);
    ASSERT_TRUE(ended);

    // Each row was written transferring, then failed.
    EXPECT_GE(watch.writes, 2 * kRows);
    EXPECT_LT(watch.highest - watch.lowest, 256u * 1024u) << "the queue recursed through its rows";
    const auto failed = stored(kTransmissionTypeDownload, kTransmissionStatusFailed);
    EXPECT_EQ(failed.size(), size_t(kRows));
    EXPECT_TRUE(stored(kTransmissionTypeDownload, kTransmissionStatusWaiting).empty());
}

// The store refuses the write that would mark the next row transferring
// (another connection holds the database's write lock): nothing begins, the
// queue stops there, every waiting row stays waiting on the screen as in the
// store, and one alert says why. With the store free again, the next rescan
// goes on with the newest row.
TEST_F(Scheduler, AStartTheStoreRefusesStopsTheQueueOnceAndLeavesTheRowsWaiting)
{
    for (const char *name : {"a.bin", "b.bin", "c.bin"}) peer.folder().write(name, "small");
    QueueDatabase holder;
    holder.exec("BEGIN IMMEDIATE");
    for (const char *name : {"a.bin", "b.bin", "c.bin"}) {
        auto row = makeRow(kTransmissionTypeDownload, kTransmissionStatusWaiting, name);
        row.serverID = server->serverID();
        row.sourcePath = fileEntry(server, name)->path;
        row.targetPath = local.path();
        // Stored through a connection of its own while the lock is held.
        holder.exec("INSERT INTO transmission_info_2 (server_uuid, source_path, target_path, protocol_type, "
                    "transmission_type, transmission_status, transmission_percent, source_filename, file_format, "
                    "source_timestamp, sync) VALUES ('" + *row.serverID + "', '" + *row.sourcePath + "', '" +
                    *row.targetPath + "', 4, 2, 2, 0, '" + name + "', 'bin', 0, 0)");
    }
    holder.exec("COMMIT");
    holder.exec("BEGIN IMMEDIATE");

    int alerts = 0;
    std::string message;
    showScreen();
    platform::MainLoop::drain();
    while (auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog())) {
        ++alerts;
        message = alert->message();
        EXPECT_TRUE(alert->simulateTapButtonWithTitle("OK"));
        platform::MainLoop::drain();
    }
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(message, "The transfer queue could not be saved.");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(scheduler->isQueueStopped());
    EXPECT_EQ(names(scheduler->downloadingTableData()), (std::vector<std::string>{"c.bin", "b.bin", "a.bin"}));
    for (const auto &row : scheduler->downloadingTableData()) {
        EXPECT_EQ(row->transmissionStatus, kTransmissionStatusWaiting) << *row->sourceFileName;
        EXPECT_FALSE(row->message) << *row->sourceFileName;
    }
    EXPECT_EQ(labelTexts(cellAt(TransmissionViewController::kSectionDownloading, 0)).back(), "Waiting");
    holder.exec("ROLLBACK");
    EXPECT_EQ(stored(kTransmissionTypeDownload, kTransmissionStatusWaiting),
              (std::vector<std::string>{"c.bin", "b.bin", "a.bin"}));

    scheduler->reloadTransmissions();
    EXPECT_FALSE(scheduler->isQueueStopped());
    EXPECT_EQ(runningName(kTransmissionTypeDownload), "c.bin");
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return stored(kTransmissionTypeDownload, kTransmissionStatusFinished).size() == 3; }, 300));
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
}

// --- Name clash check --------------------------------------------------------

namespace {

struct Answer {
    int calls = 0;
    bool exists = false;
    platform::OptError error;
};

// Runs the name clash check and pumps the main loop until it answers.
Answer runClashCheck(TransmissionViewController &scheduler, const ServerInfoPtr &server, const KQMetadataList &from,
                     const KQMetadataPtr &folder)
{
    auto answer = std::make_shared<Answer>();
    scheduler.existSameNameFileFolderFromToCompleteHandler(server, from, folder,
                                                          [answer](bool exists, const platform::OptError &error) {
                                                              ++answer->calls;
                                                              answer->exists = exists;
                                                              answer->error = error;
                                                          });
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return answer->calls > 0; }, 600));
    return *answer;
}

} // namespace

TEST_F(Scheduler, NameClashCheckCatchesItemsIntoThemselvesAndNamesInTheTarget)
{
    peer.folder().mkdir("src");
    peer.folder().write("src/x", "x");
    peer.folder().write("src/y", "y");
    peer.folder().mkdir("dst");
    peer.folder().mkdir("dst/x");
    peer.folder().write("dst/z.txt", "z");
    peer.folder().mkdir("srcb");

    auto check = [&](KQMetadataList from, const std::string &to) {
        auto answer = std::make_shared<Answer>();
        scheduler->existSameNameFileFolderFromToCompleteHandler(
            server, from, folderEntry(server, to), [answer](bool exists, const platform::OptError &error) {
                ++answer->calls;
                answer->exists = exists;
                answer->error = error;
            });
        platform::MainLoop::runUntil([&] { return answer->calls > 0; }, 300);
        platform::MainLoop::drain(); // a second answer already queued would show
        return *answer;
    };

    // Into itself: answered at once, without a listing.
    peer.clearCommands();
    auto a = check({folderEntry(server, "src")}, "src/b");
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.exists);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->code, 1000);
    EXPECT_EQ(a.error->localizedDescription, "You can’t copy/move an item into itself.");
    EXPECT_EQ(peer.countCommands("MLSD") + peer.countCommands("LIST"), 0);

    // A folder whose path only begins with the same letters is another one.
    a = check({folderEntry(server, "src")}, "srcb");
    EXPECT_EQ(a.calls, 1);
    EXPECT_FALSE(a.exists);
    EXPECT_FALSE(a.error);

    // The target holds the folder x/, a source is named x.
    a = check({fileEntry(server, "src/y"), fileEntry(server, "src/x")}, "dst");
    EXPECT_EQ(a.calls, 1);
    EXPECT_TRUE(a.exists);
    EXPECT_FALSE(a.error);

    a = check({fileEntry(server, "src/y")}, "dst");
    EXPECT_EQ(a.calls, 1);
    EXPECT_FALSE(a.exists);

    // A target that is not a folder gets no answer at all: the check
    // returns at once, without starting any work.
    const int listingsBefore = peer.countCommands("MLSD") + peer.countCommands("LIST");
    auto answer = std::make_shared<Answer>();
    scheduler->existSameNameFileFolderFromToCompleteHandler(server, {fileEntry(server, "src/x")},
                                                           fileEntry(server, "dst/z.txt"),
                                                           [answer](bool, const platform::OptError &) { ++answer->calls; });
    platform::MainLoop::drain();
    EXPECT_EQ(answer->calls, 0);
    EXPECT_EQ(peer.countCommands("MLSD") + peer.countCommands("LIST"), listingsBefore) << "nothing is listed";
}

TEST(SchedulerListingFailure, ARefusedListingAnswersExistsWithItsError)
{
    PyFtpOptions options;
    options.noMlsd = true;
    options.listReply = 550;
    PyFtpServer refusing(options);
    remotetest::RemoteTestHome home;
    auto server = home.serverFor(refusing);
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = WrapperPorxy::rootFolderForServerInfo(server)->path + "dst";
    auto source = std::make_shared<KQMetadata>();
    source->path = WrapperPorxy::rootFolderForServerInfo(server)->path + "x";

    auto answer = std::make_shared<Answer>();
    auto scheduler = std::make_shared<TransmissionViewController>(UITableViewStyle::Plain);
    scheduler->existSameNameFileFolderFromToCompleteHandler(server, {source}, folder,
                                                           [answer](bool exists, const platform::OptError &error) {
                                                               ++answer->calls;
                                                               answer->exists = exists;
                                                               answer->error = error;
                                                           });
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return answer->calls > 0; }, 300));
    EXPECT_EQ(answer->calls, 1);
    EXPECT_TRUE(answer->exists);
    EXPECT_TRUE(answer->error);
}

// The check asks the server about the names themselves: a file the target's
// listing cannot show (a line no parser reads) and one whose name differs
// only in case on a server that matches names without regard to case are
// both there, so a move never replaces them without the warning. A name the
// server refuses is not taken for free where the folder lists no name whose
// answers show what a refusal means: the check fails with its error.
TEST(SchedulerNameClashOnOtherServers, NamesTheListingDoesNotShowAndNamesInAnotherCaseExist)
{
    PyFtpOptions options;
    options.noMlsd = true;
    options.caseInsensitive = true;
    options.listText = "Report.txt  2048  a line in a form no parser reads\r\n";
    PyFtpServer peer(options);
    peer.folder().mkdir("dst");
    peer.folder().write("dst/Report.txt", "r");
    peer.folder().write("dst/unlisted.txt", "u");
    remotetest::RemoteTestHome home;
    auto server = home.serverFor(peer);
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = WrapperPorxy::rootFolderForServerInfo(server)->path + "dst";
    auto scheduler = std::make_shared<TransmissionViewController>(UITableViewStyle::Plain);
    auto check = [&](std::vector<std::string> names) {
        KQMetadataList from;
        for (const auto &name : names) {
            auto source = std::make_shared<KQMetadata>();
            source->path = WrapperPorxy::rootFolderForServerInfo(server)->path + "src/" + name;
            source->name = name;
            from.push_back(source);
        }
        return runClashCheck(*scheduler, server, from, folder);
    };
    for (const auto &names : std::vector<std::vector<std::string>>{
             {"report.txt"}, {"unlisted.txt"}, {"free.txt", "REPORT.TXT"}, {"free.txt"}, {"free.txt", "other.txt"}}) {
        SCOPED_TRACE(names.front() + (names.size() > 1 ? ", " + names.back() : ""));
        const Answer a = check(names);
        EXPECT_EQ(a.calls, 1);
        EXPECT_TRUE(a.exists);
        EXPECT_EQ(bool(a.error), names.front() == "free.txt" && names.back() != "REPORT.TXT");
    }
    EXPECT_EQ(peer.folder().read("dst/Report.txt"), "r");
}

// A move of 300 names into a folder of a server 50 ms away: the check costs
// about what one listing of the target costs, counted in commands the
// server received, not a question per name.
TEST(SchedulerNameClashCost, ThreeHundredNamesCostAboutOneListing)
{
    PyFtpOptions options;
    options.replyDelaySeconds = 0.05;
    PyFtpServer peer(options);
    peer.folder().mkdir("dst");
    peer.folder().write("dst/kept.txt", "k");
    remotetest::RemoteTestHome home;
    auto server = home.serverFor(peer);
    const std::string root = WrapperPorxy::rootFolderForServerInfo(server)->path;
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = root + "dst";

    // One listing of the target, through a proxy as the browser lists.
    peer.clearCommands();
    platform::OptError listError;
    ASSERT_TRUE(WrapperPorxy::initWithServerInfo(server)->contentsOfDirectoryAtPathSyncError(folder, &listError));
    const size_t oneListing = peer.commands().size();
    ASSERT_GT(oneListing, 0u);

    auto scheduler = std::make_shared<TransmissionViewController>(UITableViewStyle::Plain);
    for (const std::string last : {"free-299.txt", "kept.txt"}) {
        SCOPED_TRACE(last);
        KQMetadataList from;
        for (int i = 0; i < 300; ++i) {
            auto source = std::make_shared<KQMetadata>();
            source->name = i == 299 ? last : "free-" + std::to_string(i) + ".txt";
            source->path = root + "src/" + source->name;
            from.push_back(source);
        }
        peer.clearCommands();
        const Answer answer = runClashCheck(*scheduler, server, from, folder);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.exists, last == "kept.txt");
        EXPECT_FALSE(answer.error);
        const size_t sent = peer.commands().size();
        EXPECT_LE(sent, 3 * oneListing) << "one listing: " << oneListing << " commands";
    }
}

// --- What the entry points store -------------------------------------------

TEST_F(Scheduler, EntryPointsStoreOneWaitingRowPerEntryWithTheFieldsTheTaskNeeds)
{
    auto other = saveServer(peer);
    const double kStampUnix = 1588748889.0;
    const platform::Date stamp = platform::dateFromUnixTime(kStampUnix);
    auto remote = [&](const std::string &relative, bool folder) {
        auto entry = fileEntry(server, relative);
        entry->isDir = folder;
        entry->name = "Shown " + entry->name; // lets name and path tell apart
        entry->identifier = "id-" + relative;
        entry->timestamp = stamp;
        return entry;
    };
    auto target = folderEntry(server, "in/");
    target->identifier = "folder-id";

    struct Case {
        std::string what;
        std::function<void()> queue;
        int32_t type;
        std::optional<std::string> serverID, targetServerID, sourcePath, targetPath, sourceFileName, fileFormat,
            fileIdentifier;
        bool timestamp;
    };
    auto file = remote("dir/a.TXT", false);
    auto folder = remote("dir/sub", true);
    auto localFile = std::make_shared<KQMetadata>();
    localFile->path = local.write("photo.jpeg", "j");
    localFile->name = "photo.jpeg";
    localFile->timestamp = stamp;
    const std::string s = server->serverID(), o = other->serverID();
    const Case cases[] = {
        {"download",
         [&] { scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {file}, "/local/x"); },
         kTransmissionTypeDownload, s, std::nullopt, file->path, "/local/x", file->name, "TXT", "id-dir/a.TXT", true},
        {"download of a folder to the photo library",
         [&] { scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {folder}, kTransferToCameraRoll); },
         kTransmissionTypeDownload, s, std::nullopt, folder->path, kTransferToCameraRoll, folder->name,
         kTransmissionFileFormatFolder, "id-dir/sub", true},
        {"upload",
         [&] { scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {localFile}, target); },
         kTransmissionTypeUpload, std::nullopt, s, localFile->path, target->path, "photo.jpeg", "jpeg", "folder-id",
         false},
        {"copy", [&] { scheduler->addBackgroundCopyWithServerInfoFromTo(server, {file}, target); },
         kTransmissionTypeCopy, s, s, file->path, target->path, "a.TXT", "TXT", "id-dir/a.TXT", true},
        {"server-to-server copy",
         [&] { scheduler->addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(server, other, {file}, target); },
         kTransmissionTypeCopy, s, o, file->path, target->path, file->name, "TXT", "id-dir/a.TXT", true},
        {"move", [&] { scheduler->addBackgroundMoveWithServerInfoFromTo(server, {folder}, target); },
         kTransmissionTypeMove, s, s, folder->path, target->path, "sub", kTransmissionFileFormatFolder, "id-dir/sub",
         false},
    };
         settleRescan();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QueueDatabase db;
        const int32_t before = db.maxID();
        c.queue();
        auto rows = db.rows();
        ASSERT_FALSE(rows.empty());
        const StoredRow &row = rows.front();
        ASSERT_EQ(row.id, before + 1) << "one row per entry";
        EXPECT_EQ(row.type, c.type);
        EXPECT_EQ(row.serverID, c.serverID);
        EXPECT_EQ(row.targetServerID, c.targetServerID);
        EXPECT_EQ(row.protocolType, server->protocolType());
        EXPECT_EQ(row.sourcePath, c.sourcePath);
        EXPECT_EQ(row.targetPath, c.targetPath);
        EXPECT_EQ(row.sourceFileName, c.sourceFileName);
        EXPECT_EQ(row.fileFormat, c.fileFormat);
        EXPECT_EQ(row.fileIdentifier, c.fileIdentifier);
        // The store keeps Unix seconds, 0 for a row queued without a date.
        EXPECT_DOUBLE_EQ(row.sourceTimestamp.value_or(0), c.timestamp ? kStampUnix : 0.0);
        EXPECT_FALSE(row.sync);
    }
    // Nothing queued for an empty list.
    const size_t count = QueueDatabase().rows().size();
    scheduler->addBackgroundMoveWithServerInfoFromTo(server, {}, target);
    settleRescan();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {}, "/local/x");
    settleRescan();
    EXPECT_EQ(QueueDatabase().rows().size(), count);
}

namespace {

// Transfers at full speed, for a queue that fills a disk.
class SchedulerOnAFullDisk : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        server = saveServer(peer);
    }

    // The rows of a list with a status.
    static size_t withStatus(const TransmissionInfoPtrList &rows, int32_t status)
    {
        return size_t(std::count_if(rows.begin(), rows.end(), [&](const auto &row) { return row->transmissionStatus == status; }));
    }
    size_t storedWithStatus(int32_t status)
    {
        size_t n = 0;
        for (auto &row : QueueDatabase().rows()) n += row.status == status;
        return n;
    }
    // Whether the queue has stopped with its alert up and nothing running.
    bool stoppedWithAlert() { return scheduler->isQueueStopped() && idle() && !UIDialogView::visibleDialogs().empty(); }
    // The queue of `rows` rows stopped once for a full disk: one alert
    // naming it, `failedRows` failed rows (the last ending with the cause),
    // the arrived ones finished and every other row waiting, listed and
    // stored alike; the alert is then closed. Answers how many arrived.
    size_t checkStoppedForFullDisk(size_t rows, size_t failedRows)
    {
        // Whatever else was posted has run.
        platform::MainLoop::drain();
        const auto dialogs = UIDialogView::visibleDialogs();
        EXPECT_EQ(dialogs.size(), 1u);
        auto alert = dialogs.empty() ? nullptr : std::dynamic_pointer_cast<UIAlertView>(dialogs.front());
        EXPECT_TRUE(alert);
        if (!alert) return 0;
        EXPECT_EQ(alert->message(), "Not enough space");
        const auto &listed = scheduler->downloadingTableData();
        const size_t arrived = scheduler->downloadedTableData().size();
        EXPECT_GT(arrived, 0u);
        EXPECT_EQ(withStatus(listed, kTransmissionStatusFailed), failedRows);
        EXPECT_EQ(withStatus(listed, kTransmissionStatusWaiting), rows - arrived - failedRows);
        EXPECT_FALSE(listed.empty());
        if (!listed.empty()) EXPECT_EQ(listed.back()->message.value_or(""), "Failed:Not enough space");
        EXPECT_EQ(storedWithStatus(kTransmissionStatusFailed), failedRows);
        EXPECT_EQ(storedWithStatus(kTransmissionStatusFinished), arrived);
        EXPECT_EQ(storedWithStatus(kTransmissionStatusWaiting), rows - arrived - failedRows);
        EXPECT_TRUE(alert->simulateTapButtonWithTitle("OK"));
        return arrived;
    }

    PyFtpServer peer;
    ServerInfoPtr server;
};

} // namespace

// Downloads fill the disk that holds the temporary folder (where they are
// staged) and the chosen folder; the store lies on another. The download
// whose write meets the full disk fails with the cause, the queue stops
// there with one alert naming it, and every other row waits, listed and
// stored: none is started and failed in turn. The user's next step (the
// screen shown again) lets the queue go on, and the full disk stops it
// again, once.
TEST_F(SchedulerOnAFullDisk, ADownloadThatMeetsAFullDiskStopsTheQueueOnceAndTheRestWait)
{
    constexpr size_t kRows = 300;
    peer.folder().write("f.bin", std::string(1024 * 1024, 'x'));
    testsupport::SmallDisk disk(CommonUtils::getAppTempPath(), 8 * 1024 * 1024);
    if (!disk.active()) GTEST_SKIP() << disk.why();
    const std::string target = disk.folder() + "/arrived";
    ASSERT_FALSE(platform::fs::createDirectory(target, true));
    KQMetadataList many;
    for (size_t i = 0; i < kRows; ++i) many.push_back(fileEntry(server, "f.bin"));
    showScreen();

    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, many, target);
    // The alert is posted: the queue has stopped once it shows.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return stoppedWithAlert(); }, 600));
    checkStoppedForFullDisk(kRows, 1);
    const size_t waitingThen = storedWithStatus(kTransmissionStatusWaiting);

    // With room again, the screen shown again lets the queue go on.
    hideScreen();
    ASSERT_FALSE(platform::fs::removeItem(target));
    ASSERT_FALSE(platform::fs::createDirectory(target, true));
    showScreen();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return storedWithStatus(kTransmissionStatusWaiting) < waitingThen && stoppedWithAlert(); }, 600));
    checkStoppedForFullDisk(kRows, 2);
}

// Downloads into the photo library fill the disk that holds it: the save
// that meets the full disk fails its row with the cause the user can act
// on, the queue stops there with one alert, and every other row waits
// instead of failing in turn.
TEST_F(SchedulerOnAFullDisk, CameraRollDownloadsThatMeetAFullDiskStopTheQueueOnce)
{
    constexpr size_t kRows = 40;
    // A picture of 1 MiB: a real header, then bytes the header does not
    // count.
    const auto encoded = UIImage::imageWithPixelSize(16, 16, 10, 200, 30)->pngData();
    std::string picture(encoded.begin(), encoded.end());
    picture.resize(1 << 20, 'p');
    peer.folder().write("IMG_1.png", picture);
    testsupport::SmallDisk disk(platform::ALAssetsLibrary::libraryFolder(), 8 * 1024 * 1024);
    if (!disk.active()) GTEST_SKIP() << disk.why();
    KQMetadataList many;
    for (size_t i = 0; i < kRows; ++i) many.push_back(fileEntry(server, "IMG_1.png"));
    showScreen();

    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, many, kTransferToCameraRoll);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return stoppedWithAlert(); }, 600));
    const size_t arrived = checkStoppedForFullDisk(kRows, 1);
    EXPECT_EQ(platform::ALAssetsLibrary::savedAssets().size(), arrived);
}

