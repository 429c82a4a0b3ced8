// The download engine against proftpd (FTP and FTPS), pyftpdlib and sshd:
// folder trees and single files land byte for byte, free names and sync,
// failures of one file, of a listing and of the move into place, a cut and
// a cancelled transfer, and a folder that contains itself through a link.
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "remote/NamedException.h"
#include "remote/WrapperPorxy.h"
#include "tests/support/common/FolderWatch.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/TempDir.h"
#include "tests/transfer/engines/EngineTestKit.h"
#include "transfer/FileTransferDownload.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

using namespace enginetest;
using testsupport::PyFtpOptions;
using testsupport::TempDir;
namespace fs = platform::fs;

namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with the database opened
// by home and a local folder of its own. Members go in reverse order: local is removed first, then
// home closes the database. A Peer is made in the test body, after home has opened the database
// that its server record is saved in.
class DownloadEngineTest : public ::testing::Test {
protected:
    // The engine is handed only the server's ID, so the Peer must have saved its record before the
    // engine looks it up. The absent target ID stands for the local disk. Sync is set here, before
    // the caller starts the transfer.
    FileTransferDownloadPtr engineFor(const Peer &peer, bool sync = false)
    {
        auto engine = FileTransferDownload::initWithSourceServerIDWithTargetServerID(peer.serverID, std::nullopt);
        engine->setSync(sync);
        return engine;
    }

    // Checks a series of reports in order: the total stays the same, done never falls and never
    // passes the total. An empty series passes as well, which is why the callers assert first that
    // there was progress.
    static void expectProgressWithin(const std::vector<TransferRecorder::Progress> &progress, int64_t total)
    {
        // Starting at -1 lets a first report of 0 bytes pass; equal neighbours are allowed too.
        int64_t last = -1;
        for (const auto &p : progress) {
            EXPECT_EQ(p.total, total);
            EXPECT_GE(p.done, last);
            EXPECT_LE(p.done, total);
            last = p.done;
        }
    }

    EngineHome home;
    TempDir local;
};

class DownloadTreeTest : public DownloadEngineTest, public ::testing::WithParamInterface<Kind> {};

// The maps hold folders as well as files, so the one comparison with treeOf finds a lost empty
// folder, a changed byte and a stray extra file alike. The refresh recorder is made before the
// engine starts, so a post made at any point of the run is kept.
TEST_P(DownloadTreeTest, FolderTreeArrivesByteForByteWithEmptyFoldersAndOddNames)
{
    Peer peer(GetParam(), home);
    const auto tree = sampleTree();
    writeTree(*peer.folder, "tree", tree);
    RefreshRecorder refreshes;

    auto engine = engineFor(peer);
    auto run = runEngine(engine, peer.folderEntry("tree"), localEntry(local.path(), true));

    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(treeOf(local.file("tree")), tree);
    const auto progress = run->progress();
    ASSERT_FALSE(progress.empty());
    expectProgressWithin(progress, bytesOf(tree));
    // The folder entry is given no size, so the engine has to add up the total from the files it
    // finds on the server: 372769 bytes for sampleTree.
    EXPECT_EQ(engine->totalBytes(), bytesOf(tree));
    EXPECT_EQ(engine->transferredBytes(), bytesOf(tree));
    // Downloads change no remote folder.
    EXPECT_TRUE(refreshes.posts().empty());
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

INSTANTIATE_TEST_SUITE_P(Peers, DownloadTreeTest,
                         ::testing::Values(Kind::Proftpd, Kind::Ftps, Kind::Pyftpd, Kind::Sftp),
                         [](const auto &info) { return kindName(info.param); });

// fileEntry is given no size, so the total of 1048579 bytes has to be learned during the transfer,
// and the very first report must already carry it. The reported progress and the engine's
// transferredBytes are thus separate counts, and they differ here.
TEST_F(DownloadEngineTest, SingleFileWithoutSizeReportsAgainstItsOwnTotal)
{
    Peer peer(Kind::Pyftpd, home);
    const std::string contents = randomBytes(1024 * 1024 + 3, 21);
    peer.folder->write("one file.bin", contents);

    auto engine = engineFor(peer);
    auto run = runEngine(engine, peer.fileEntry("one file.bin"), localEntry(local.path(), true));

    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]);
    EXPECT_EQ(fs::readFile(local.file("one file.bin")), contents);
    const auto progress = run->progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().total, static_cast<int64_t>(contents.size()));
    expectProgressWithin(progress, static_cast<int64_t>(contents.size()));
    // The row carried no size, so nothing was counted as transferred.
    EXPECT_EQ(engine->transferredBytes(), 0);
}

// The steps build on each other: the names left in the local folder by one download decide the
// free name of the next, and the sync at the end needs the Photos folder that the first folder
// download made. Changing their order changes the expected names.
TEST_F(DownloadEngineTest, ExistingNamesGetFreeNamesAndSyncMergesOnlyChangedFiles)
{
    Peer peer(Kind::Pyftpd, home);
    writeTree(*peer.folder, "Photos", {{"a.txt", "first\n"}, {"b.txt", "second\n"}, {"c", "<dir>"}});
    local.write("a.txt", "local a\n");
    local.write("a-2.txt", "local a-2\n");

    // A single file next to a.txt and a-2.txt lands as a-3.txt.
    auto single = runEngine(engineFor(peer), peer.fileEntry("Photos/a.txt"), localEntry(local.path(), true));
    EXPECT_FALSE(single->completions().at(0));
    EXPECT_EQ(fs::readFile(local.file("a-3.txt")), "first\n");
    EXPECT_EQ(fs::readFile(local.file("a.txt")), "local a\n");

    // A folder downloaded twice: Photos, then Photos-2.
    EXPECT_FALSE(runEngine(engineFor(peer), peer.folderEntry("Photos"), localEntry(local.path(), true))
                     ->completions()
                     .at(0));
    EXPECT_FALSE(runEngine(engineFor(peer), peer.folderEntry("Photos"), localEntry(local.path(), true))
                     ->completions()
                     .at(0));
    EXPECT_EQ(fs::readFile(local.file("Photos/b.txt")), "second\n");
    EXPECT_EQ(fs::readFile(local.file("Photos-2/b.txt")), "second\n");

    // The remote b.txt changes (with another date); sync writes into Photos,
    // fetches b.txt alone and replaces it under the same name.
    peer.folder->write("Photos/b.txt", "second, changed\n");
    // The file was written a moment ago, so its date is moved an hour ahead to differ clearly from
    // the copy already downloaded. The call returns an optional error, and an empty one means
    // success.
    ASSERT_FALSE(fs::setModificationDate(peer.folder->file("Photos/b.txt"), platform::dateNow() + 3600));
    // The earlier downloads sent RETR commands of their own. Without clearing the log, the count
    // below would include them and not show that the sync fetched a single file.
    peer.pyftpd->clearCommands();
    auto engine = engineFor(peer, true);
    auto sync = runEngine(engine, peer.folderEntry("Photos"), localEntry(local.path(), true));
    EXPECT_FALSE(sync->completions().at(0));
    EXPECT_EQ(peer.pyftpd->countCommands("RETR"), 1);
    EXPECT_EQ(fs::readFile(local.file("Photos/b.txt")), "second, changed\n");
    EXPECT_EQ(fs::readFile(local.file("Photos/a.txt")), "first\n");
    EXPECT_FALSE(fs::existsAtPath(local.file("Photos-3")));
    EXPECT_FALSE(fs::existsAtPath(local.file("Photos/b-2.txt")));
    // The skipped file's size stays in the total: progress ends below it.
    ASSERT_FALSE(sync->progress().empty());
    EXPECT_LT(sync->progress().back().done, engine->totalBytes());
    // The total is 6 bytes for a.txt plus 16 for the new b.txt, 22 in all. Only b.txt is fetched,
    // so the last report stays under 22.
    EXPECT_EQ(engine->totalBytes(), static_cast<int64_t>(std::string("first\nsecond, changed\n").size()));
}

// Two things are checked at once: the end state of the folder and each name that came or went on
// the way. A sync that removed b.txt and then wrote it anew would end with the same files and fail
// only on the recorded events.
TEST_F(DownloadEngineTest, ASyncKeepsTheReplacedFileUnderItsNameAndShowsNoOtherNameThanAStagingOne)
{
    Peer peer(Kind::Pyftpd, home);
    writeTree(*peer.folder, "Photos", {{"b.txt", "second, changed\n"}});
    ASSERT_FALSE(fs::setModificationDate(peer.folder->file("Photos/b.txt"), platform::dateNow() + 3600));
    local.write("Photos/b.txt", "second\n");
    local.write("Photos/local.txt", "only here\n");

    // The watch starts after the local files are written, so their creation is not among the
    // events, and before the engine, so no step of the sync is missed.
    testsupport::FolderWatch watch(local.file("Photos"));
    auto sync = runEngine(engineFor(peer, true), peer.folderEntry("Photos"), localEntry(local.path(), true));
    EXPECT_FALSE(sync->completions().at(0));
    EXPECT_EQ(fs::readFile(local.file("Photos/b.txt")), "second, changed\n");

    // The new copy took the name in one step: b.txt never left, and nothing
    // but a staging name (which listings skip and start-up removes) showed
    // beside it, even for a moment a killed process could have made its end.
    const auto events = watch.events();
    EXPECT_TRUE(std::find(events.begin(), events.end(), "+b.txt") != events.end()) << testing::PrintToString(events);
    // An event is a sign followed by a name, + for one that appears and - for one that goes, so
    // substr(1) yields the bare name. A staging name may do both, while b.txt may only appear.
    for (const auto &event : events) {
        SCOPED_TRACE(event);
        EXPECT_NE(event, "-b.txt");
        if (event != "+b.txt") {
            EXPECT_TRUE(fs::isStagingName(event.substr(1)));
        }
    }
    // local.txt has no counterpart on the server and must survive: a sync merges into the folder
    // and does not mirror the remote one.
    EXPECT_EQ(treeOf(local.file("Photos")),
              (std::map<std::string, std::string>{{"b.txt", "second, changed\n"}, {"local.txt", "only here\n"}}));
}

TEST_F(DownloadEngineTest, OneFailedFileFailsTheFolderWhileTheOthersArrive)
{
    PyFtpOptions options;
    // A refusal pairs the start of a command with the reply to it, so of the four files only
    // bad.txt is refused. In FTP a 550 reply is a lasting failure, unlike a broken connection.
    options.refusals = {{"RETR bad", "550 Refused."}};
    Peer peer(Kind::Pyftpd, home, options);
    writeTree(*peer.folder, "mixed", {{"a.txt", "a\n"}, {"bad.txt", "bad\n"}, {"c.txt", "c\n"}, {"d.txt", "d\n"}});

    auto run = runEngine(engineFor(peer), peer.folderEntry("mixed"), localEntry(local.path(), true));

    ASSERT_EQ(run->completions().size(), 1u);
    ASSERT_TRUE(run->completions()[0]) << "a folder with a failed file reported success";
    // c.txt and d.txt sort after the refused file, so their arrival shows that the failure did not
    // stop the files still waiting.
    EXPECT_EQ(treeOf(local.file("mixed")),
              (std::map<std::string, std::string>{{"a.txt", "a\n"}, {"c.txt", "c\n"}, {"d.txt", "d\n"}}));
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// A listing line that looks like an entry but cannot be read is never left
// out in silence: the folder download fails, naming the line, instead of
// ending "Finished" without that file.
TEST_F(DownloadEngineTest, AListingLineThatCannotBeReadFailsTheFolder)
{
    PyFtpOptions options;
    // Without MLSD the client has to fall back on LIST, whose reply is the fixed text below. Its
    // two lines differ in the month alone: Dec can be read as a date, Smarch cannot.
    options.noMlsd = true;
    options.listText = "-rw-r--r-- 1 ftp ftp 2 Dec 16  2025 a.txt\r\n"
                       "-rw-r--r-- 1 ftp ftp 2 Smarch 16  2025 b.txt\r\n";
    Peer peer(Kind::Pyftpd, home, options);
    // Both files do exist on the server, so the unreadable line is what the failure must come
    // from, and not a missing file.
    writeTree(*peer.folder, "mixed", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});

    auto run = runEngine(engineFor(peer), peer.folderEntry("mixed"), localEntry(local.path(), true));

    ASSERT_EQ(run->completions().size(), 1u);
    ASSERT_TRUE(run->completions()[0]) << "a folder with an unread entry reported success";
    // The expected piece runs from the month to the name, with the two spaces of the listing, so
    // the message has to quote the line as the server sent it.
    EXPECT_NE(run->completions()[0]->localizedDescription.find("Smarch 16  2025 b.txt"), std::string::npos)
        << run->completions()[0]->localizedDescription;
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// The mode is put back right after the run and before the first assertion, because a failing
// ASSERT leaves the test at once and would leave the folder locked for the clean-up. Mode bits
// hold back ordinary users only, so the test relies on the server not reading as root.
TEST_F(DownloadEngineTest, ASubfolderThatCannotBeListedFailsTheRowWhileTheRestArrives)
{
    Peer peer(Kind::Sftp, home);
    writeTree(*peer.folder, "tree", {{"ok.txt", "ok\n"}, {"locked/secret.txt", "secret\n"}});
    // The server's user may not read the folder: its listing fails.
    ASSERT_EQ(::chmod(peer.folder->file("tree/locked").c_str(), 0), 0);

    auto run = runEngine(engineFor(peer), peer.folderEntry("tree"), localEntry(local.path(), true));
    ::chmod(peer.folder->file("tree/locked").c_str(), 0755);

    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_TRUE(run->completions()[0]) << "a folder that could not be listed was taken for an empty one";
    EXPECT_EQ(fs::readFile(local.file("tree/ok.txt")), "ok\n");
    EXPECT_FALSE(fs::existsAtPath(local.file("tree/locked/secret.txt")));
}

TEST_F(DownloadEngineTest, AMoveIntoPlaceThatFailsIsAFailure)
{
    Peer peer(Kind::Pyftpd, home);
    peer.folder->write("a.txt", "a\n");
    // The chosen folder lies below a regular file: nothing can be put there.
    const std::string blocker = local.write("blocker", "not a folder\n");

    // localEntry only fills in a record and does not touch the disk, so it can name a folder that
    // cannot exist.
    auto run = runEngine(engineFor(peer), peer.fileEntry("a.txt"), localEntry(blocker + "/inside", true));

    ASSERT_EQ(run->completions().size(), 1u);
    ASSERT_TRUE(run->completions()[0]);
    // The code sets this failure apart from one of the transfer itself, and the blocking file must
    // come through unchanged.
    EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorMoveIntoPlace);
    EXPECT_EQ(fs::readFile(blocker), "not a folder\n");
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// The folder a file is downloaded into is being written by another road (a
// Move of it to another disk, which copies it and then removes it): the
// file is not put into it, the row fails saying so, and nothing is left
// there to be removed with the folder.
TEST_F(DownloadEngineTest, AMoveIntoAFolderAnotherRoadIsMovingFailsTheRowAsBusy)
{
    Peer peer(Kind::Pyftpd, home);
    peer.folder->write("a.txt", "a\n");
    const std::string folder = local.path() + "/moving";
    ASSERT_FALSE(fs::createDirectory(folder, false));

    // Declared outside the block because the recorder is needed after the hold has ended.
    std::shared_ptr<TransferRecorder> run;
    {
        // The hold lasts as long as this block, and runEngine returns only once the engine has
        // completed or timed out, so the folder is held for the whole run. It is let go before the
        // checks.
        testsupport::HeldWrite moving(folder);
        run = runEngine(engineFor(peer), peer.fileEntry("a.txt"), localEntry(folder, true));
    }

    ASSERT_EQ(run->completions().size(), 1u);
    ASSERT_TRUE(run->completions()[0]);
    EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorMoveIntoPlace);
    EXPECT_NE(run->completions()[0]->localizedDescription.find("another task is changing it"), std::string::npos)
        << run->completions()[0]->localizedDescription;
    EXPECT_FALSE(fs::existsAtPath(folder + "/a.txt"));
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// Only the name is spoiled; the path still points to a file that exists, so the refusal must come
// from the name. The last entry shows what is at stake: target/x/../../escape resolves to a file
// named escape beside target, outside the chosen folder.
TEST_F(DownloadEngineTest, NamesThatAreNotOnePathComponentAreRefused)
{
    Peer peer(Kind::Pyftpd, home);
    peer.folder->write("a.txt", "a\n");
    const std::string target = local.mkdir("target");

    for (const std::string name : {"..", ".", "", "x/../../escape"}) {
        SCOPED_TRACE("name: " + name);
        auto item = peer.fileEntry("a.txt");
        item->name = name;
        auto run = runEngine(engineFor(peer), item, localEntry(target, true));
        ASSERT_EQ(run->completions().size(), 1u);
        ASSERT_TRUE(run->completions()[0]);
        EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorInvalidName);
    }
    EXPECT_TRUE(treeOf(target).empty());
    // Looking at the parent as well catches a file that landed beside target, which the check of
    // target alone would miss.
    EXPECT_EQ(treeOf(local.path()), (std::map<std::string, std::string>{{"target", "<dir>"}}));
}

TEST_F(DownloadEngineTest, ATransferCutShortIsResumedAndArrivesWhole)
{
    // The scale applies to the whole process. Zero removes the waits between attempts, and it is
    // set back to 1 before the checks, so that a failing one cannot leave later tests with altered
    // delays.
    platform::Delay::setScale(0);
    PyFtpOptions options;
    options.retrCutAfter = 100 * 1024;
    // With only two cuts, a later attempt can run to the end. The file of 400 KiB is longer than
    // both cuts of 100 KiB together, and its random bytes make a piece lost or doubled at a seam
    // show up in the comparison.
    options.retrCutCount = 2;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string contents = randomBytes(400 * 1024, 31);
    peer.folder->write("cut.bin", contents);

    auto run = runEngine(engineFor(peer), peer.fileEntry("cut.bin", contents.size()), localEntry(local.path(), true));
    platform::Delay::setScale(1);

    EXPECT_FALSE(run->completions().at(0));
    EXPECT_EQ(fs::readFile(local.file("cut.bin")), contents);
}

// A break while the folder's listing is read is tried again like a break in
// a file's bytes: the folder still arrives whole.
TEST_F(DownloadEngineTest, AListingCutShortIsReadAgainAndTheFolderArrivesWhole)
{
    platform::Delay::setScale(0);
    PyFtpOptions options;
    options.noMlsd = true;
    // The listing has to be longer than 4000 bytes for the reset to fall inside it. The 300 names
    // alone, 13 characters each plus a line end of two, make 4500.
    options.resets = {{"LIST", 4000}};
    options.resetCount = 1;
    Peer peer(Kind::Pyftpd, home, options);
    std::map<std::string, std::string> tree;
    // Counting from 1000 keeps the names equally long, and each file has its own size, 100 to 399
    // bytes, and its own seed, so contents swapped between files would be noticed.
    for (int i = 0; i < 300; ++i)
        tree["file-" + std::to_string(1000 + i) + ".txt"] = randomBytes(100 + i, 40 + i);
    writeTree(*peer.folder, "many", tree);

    auto run = runEngine(engineFor(peer), peer.folderEntry("many"), localEntry(local.path(), true));
    platform::Delay::setScale(1);

    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(treeOf(local.file("many")), tree);
    // The one listing that was reset, and the one read again.
    EXPECT_EQ(peer.pyftpd->countCommands("LIST"), 2);
}

// On a server whose plain LIST hides dot-files, whose MLSD lists folders or
// is refused everywhere: a tree's hidden files arrive with the rest; a tree
// holding a folder the server will not list (write-only: MLSD refused there,
// LIST shows nothing) fails and names that folder instead of ending with it
// empty.
TEST_F(DownloadEngineTest, HiddenFilesArriveAndAFolderTheServerWillNotListFailsTheRow)
{
    // Each round makes a server of its own. The first run is the control: the same tree arrives
    // whole before the locked folder is added, so the failure of the second run can only be due to
    // that folder.
    for (bool mlsdRefused : {false, true}) {
        SCOPED_TRACE(mlsdRefused ? "MLSD refused" : "MLSD");
        Peer peer(Kind::Proftpd, home, {}, dotHidingProftpd(mlsdRefused));
        const auto tree = writeTreeWithHiddenFiles(peer, "tree");
        // Separate targets keep the second run from meeting the tree of the first and taking a
        // free name for it.
        TempDir whole, partial;

        auto run = runEngine(engineFor(peer), peer.folderEntry("tree"), localEntry(whole.path(), true));
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
        EXPECT_EQ(treeOf(whole.file("tree")), tree);

        addWriteOnlyFolder(peer, "tree/sub/locked");
        run = runEngine(engineFor(peer), peer.folderEntry("tree"), localEntry(partial.path(), true));
        expectFailureNamingFolder(*run, "locked");
    }
}

TEST_F(DownloadEngineTest, ATransferCutShortEveryTimeFailsAndLeavesNothing)
{
    platform::Delay::setScale(0);
    PyFtpOptions options;
    // If an attempt adds at most 1000 bytes, the 65536 bytes of the file would take 66 attempts,
    // so the engine has to give up long before the file is whole.
    options.retrCutAfter = 1000;
    Peer peer(Kind::Pyftpd, home, options);
    peer.folder->write("cut.bin", randomBytes(64 * 1024, 32));

    auto run = runEngine(engineFor(peer), peer.fileEntry("cut.bin"), localEntry(local.path(), true));
    platform::Delay::setScale(1);

    ASSERT_TRUE(run->completions().at(0));
    EXPECT_FALSE(fs::existsAtPath(local.file("cut.bin")));
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// runEngine cannot be used here, since it waits for a completion and a cancelled engine must not
// send one. The engine is driven by hand instead.
TEST_F(DownloadEngineTest, CancelMidFileReportsNothingMoreAndRemovesTheStagedFile)
{
    PyFtpOptions options;
    // At 64 KiB a second the 1 MiB file takes about 16 seconds, which leaves ample time to cancel
    // in the middle of it.
    options.throttleBytesPerSecond = 64 * 1024;
    Peer peer(Kind::Pyftpd, home, options);
    peer.folder->write("slow.bin", randomBytes(1024 * 1024, 41));

    auto engine = engineFor(peer);
    auto recorder = std::make_shared<TransferRecorder>();
    engine->setDelegate(recorder);
    engine->startTransferItemToFolder(peer.fileEntry("slow.bin"), localEntry(local.path(), true));
    // The first report proves that bytes are flowing. Cancelling earlier would test a transfer
    // that has not begun.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !recorder->progress().empty(); }, 300));
    const size_t reportsAtCancel = recorder->progress().size();
    engine->cancelTransfer();
    EXPECT_TRUE(engine->cancel());
    // An idle engine may still have callbacks queued on the main loop, so the loop is drained
    // afterwards. A late report or completion would then be recorded and fail the checks.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !engine->working(); }, 300));
    platform::MainLoop::drain();

    EXPECT_TRUE(recorder->completions().empty());
    EXPECT_EQ(recorder->progress().size(), reportsAtCancel);
    EXPECT_FALSE(fs::existsAtPath(local.file("slow.bin")));
    EXPECT_FALSE(fs::existsAtPath(engine->stagingFolder()));
}

// The link leads to its own folder, so loop/self/self/a.txt and so on would go on without end if
// it were followed.
TEST_F(DownloadEngineTest, AFolderThatContainsItselfThroughALinkEnds)
{
    Peer peer(Kind::Sftp, home);
    writeTree(*peer.folder, "loop", {{"a.txt", "a\n"}});
    ASSERT_EQ(::symlink(".", peer.folder->file("loop/self").c_str()), 0);

    auto run = runEngine(engineFor(peer), peer.folderEntry("loop"), localEntry(local.path(), true));

    // The listing shows the link as a folder; the walk sees that it leads
    // to the folder being walked and leaves it out.
    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(treeOf(local.file("loop")), (std::map<std::string, std::string>{{"a.txt", "a\n"}}));
}

// 70 nested folders lie beyond the depth the walk accepts. The file at the top shows that the rest
// still arrives, while the error code tells the user that the tree is not complete.
TEST_F(DownloadEngineTest, ATreeDeeperThanTheWalkGoesFailsInsteadOfArrivingInPart)
{
    Peer peer(Kind::Pyftpd, home);
    std::string deep = "deep";
    for (int level = 0; level < 70; ++level)
        deep += "/d";
    peer.folder->write(deep + "/bottom.txt", "bottom\n");
    peer.folder->write("deep/top.txt", "top\n");

    auto run = runEngine(engineFor(peer), peer.folderEntry("deep"), localEntry(local.path(), true));

    ASSERT_EQ(run->completions().size(), 1u);
    ASSERT_TRUE(run->completions()[0]);
    EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorTooDeep);
    EXPECT_EQ(fs::readFile(local.file("deep/top.txt")), "top\n");
    EXPECT_FALSE(fs::existsAtPath(local.file(deep + "/bottom.txt")));
}

// With no file to fetch there is no transfer whose end could complete the row, so the engine has
// to finish once the folders are made.
TEST_F(DownloadEngineTest, ATreeWithoutFilesMakesItsFoldersAndSucceedsWithoutProgress)
{
    Peer peer(Kind::Proftpd, home);
    writeTree(*peer.folder, "hollow", {{"a", "<dir>"}, {"a/b", "<dir>"}, {"c", "<dir>"}});

    auto run = runEngine(engineFor(peer), peer.folderEntry("hollow"), localEntry(local.path(), true));

    EXPECT_FALSE(run->completions().at(0));
    EXPECT_TRUE(run->progress().empty());
    EXPECT_EQ(treeOf(local.file("hollow")),
              (std::map<std::string, std::string>{{"a", "<dir>"}, {"a/b", "<dir>"}, {"c", "<dir>"}}));
}

// No file transfer can fail here, so the error of making the folders is the only sign of trouble
// and has to reach the completion.
TEST_F(DownloadEngineTest, ATreeWithoutFilesToAPathThatCannotBeMadeFails)
{
    Peer peer(Kind::Proftpd, home);
    writeTree(*peer.folder, "hollow", {{"a", "<dir>"}, {"a/b", "<dir>"}});
    // The chosen folder is a file: no folder can be made below it.
    local.write("plain.txt", "a file\n");

    auto run = runEngine(engineFor(peer), peer.folderEntry("hollow"), localEntry(local.file("plain.txt"), true));

    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_TRUE(run->completions()[0]) << "a tree of which no folder was made reported success";
    EXPECT_EQ(testsupport::readFile(local.file("plain.txt")), "a file\n");
}

TEST_F(DownloadEngineTest, CancelDuringTheWalkReportsNothing)
{
    Peer peer(Kind::Pyftpd, home);
    writeTree(*peer.folder, "tree", sampleTree());

    auto engine = engineFor(peer);
    auto recorder = std::make_shared<TransferRecorder>();
    engine->setDelegate(recorder);
    engine->startTransferItemToFolder(peer.folderEntry("tree"), localEntry(local.path(), true));
    // The cancel follows the start without a turn of the main loop in between, so nothing the walk
    // hands back to the main thread can have arrived yet. The RETR count of 0 confirms that no
    // file was begun.
    engine->cancelTransfer();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !engine->working(); }, 300));
    platform::MainLoop::drain();

    EXPECT_TRUE(recorder->completions().empty());
    EXPECT_TRUE(recorder->progress().empty());
    EXPECT_EQ(peer.pyftpd->countCommands("RETR"), 0);
}

TEST_F(DownloadEngineTest, ReleasingAnEngineCancelsItsWork)
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = 64 * 1024;
    Peer peer(Kind::Pyftpd, home, options);
    peer.folder->write("slow.bin", randomBytes(1024 * 1024, 42));

    auto engine = engineFor(peer);
    // Read now, because the engine can no longer be asked once it is released.
    const std::string staging = engine->stagingFolder();
    auto recorder = std::make_shared<TransferRecorder>();
    engine->setDelegate(recorder);
    engine->startTransferItemToFolder(peer.fileEntry("slow.bin"), localEntry(local.path(), true));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !recorder->progress().empty(); }, 300));
    // Kept past the engine's release, so that the test can still ask the back end when its work
    // has ended; engine->working() is out of reach by then.
    const auto backEnd = engine->sourceProxy()->wrapper();
    engine.reset();
    // Counted after the release, so the comparison below covers what arrives once the engine is
    // gone.
    const size_t reportsAtRelease = recorder->progress().size();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return backEnd->workInFlight() == 0; }, 300));
    platform::MainLoop::drain();

    EXPECT_TRUE(recorder->completions().empty());
    EXPECT_EQ(recorder->progress().size(), reportsAtRelease);
    EXPECT_FALSE(fs::existsAtPath(staging));
    EXPECT_FALSE(fs::existsAtPath(local.file("slow.bin")));
}

// No Peer is made, so no record with this ID is saved in the database that home opened. The engine
// must report that through its completion and write nothing.
TEST_F(DownloadEngineTest, AServerRecordThatIsGoneFailsTheRow)
{
    auto engine = FileTransferDownload::initWithSourceServerIDWithTargetServerID("NO-SUCH-SERVER", std::nullopt);
    auto item = std::make_shared<KQMetadata>();
    item->path = "ftp://127.0.0.1:9/a.txt";
    item->name = "a.txt";

    auto run = runEngine(engine, item, localEntry(local.path(), true));

    ASSERT_TRUE(run->completions().at(0));
    EXPECT_EQ(run->completions()[0]->localizedDescription, "Server doesn't exist");
    EXPECT_TRUE(treeOf(local.path()).empty());
}

// A plain TEST, since the base class throws before a database or server is needed. Reaching FAIL
// means that the call returned.
TEST(FileTransferBaseTest, TheBaseMakesNoEngine)
{
    try {
        FileTransfer::initWithSourceServerIDWithTargetServerID("a", "b");
        FAIL() << "no exception";
    } catch (const NamedException &e) {
        EXPECT_EQ(e.name(), "NOT IMPL");
        EXPECT_EQ(e.reason(), "Method initWithSourceServerIDWithTargetServerID is not implemented!");
    }
}

} // namespace
