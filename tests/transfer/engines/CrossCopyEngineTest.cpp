// The server-to-server copy engine: trees between two different servers and
// within one, every byte counted twice, the refresh notification for the
// chosen folder, a refused write and a missing source file, a copy onto
// itself refused before anything is written, and engines running side by
// side with files of the same name.
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/common/TempDir.h"
#include "tests/transfer/engines/EngineTestKit.h"
#include "transfer/FileTransferCrossCopy.h"
#include "transfer/FileTransferDownload.h"

#include <gtest/gtest.h>

using namespace enginetest;
using testsupport::PyFtpOptions;
using testsupport::TempDir;
namespace fs = platform::fs;

namespace {

// Each test builds its own peers in the shared home, runs an engine from one to the other and then
// compares the folders on disk, the recorded completions and the commands the servers received.
class CrossCopyEngineTest : public ::testing::Test {
protected:
    // Passing the same peer twice gives a copy within one server.
    static FileTransferCrossCopyPtr engineFor(const Peer &source, const Peer &target)
    {
        return FileTransferCrossCopy::initWithSourceServerIDWithTargetServerID(source.serverID, target.serverID);
    }

    // As a fixture member it is made before the peers in a test body and outlives them.
    EngineHome home;
};

TEST_F(CrossCopyEngineTest, TreeBetweenTwoServersCountsEveryByteTwice)
{
    Peer source(Kind::Proftpd, home);
    Peer target(Kind::Sftp, home);
    const auto tree = sampleTree();
    writeTree(*source.folder, "tree", tree);
    target.folder->mkdir("chosen");
    // Made before the run starts, so that it is listening when the notification is posted.
    RefreshRecorder refreshes;

    auto engine = engineFor(source, target);
    auto run = runEngine(engine, source.folderEntry("tree"), target.folderEntry("chosen"));

    // Exactly one completion is required, and the assertion stops the test before the next line
    // indexes an empty list.
    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(treeOf(target.folder->file("chosen/tree")), tree);
    // Each byte is counted once coming down from the source and once going up to the target, hence
    // the factor of two.
    EXPECT_EQ(engine->totalBytes(), 2 * bytesOf(tree));
    EXPECT_EQ(engine->transferredBytes(), 2 * bytesOf(tree));
    // Starting at -1 lets a first report of 0 pass, and if no report came at all the check after
    // the loop fails.
    int64_t last = -1;
    for (const auto &p : run->progress()) {
        // The total must be right from the first report on, and the bytes done may stand still
        // between reports but never go back.
        EXPECT_EQ(p.total, 2 * bytesOf(tree));
        EXPECT_GE(p.done, last);
        last = p.done;
    }
    EXPECT_GT(last, bytesOf(tree)); // the upload halves count on top of the downloads
    // One post with one URL: the chosen folder is named, not the folders created below it.
    EXPECT_EQ(refreshes.posts(), (std::vector<std::vector<std::string>>{{target.url("chosen")}}));
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// A break while the source folder's listing (MLSD) is read is tried again:
// the whole folder arrives on the other server.
TEST_F(CrossCopyEngineTest, AListingCutShortIsReadAgainAndTheTreeArrivesWhole)
{
    // With delays scaled to zero, a wait before the second attempt costs the test no time.
    platform::Delay::setScale(0);
    PyFtpOptions options;
    options.resets = {{"MLSD", 2000}};
    // Only one break is allowed, so the repeated listing can run to its end.
    options.resetCount = 1;
    Peer source(Kind::Pyftpd, home, options);
    Peer target(Kind::Proftpd, home);
    std::map<std::string, std::string> tree;
    // Makes file-1000.txt to file-1119.txt, 50 to 169 bytes long, so a listing that was cut short
    // shows up as missing names.
    for (int i = 0; i < 120; ++i)
        tree["file-" + std::to_string(1000 + i) + ".txt"] = randomBytes(50 + i, 70 + i);
    writeTree(*source.folder, "many", tree);
    target.folder->mkdir("chosen");

    auto run = runEngine(engineFor(source, target), source.folderEntry("many"), target.folderEntry("chosen"));
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and the
    // scale would stay at zero for later tests.
    platform::Delay::setScale(1);

    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(treeOf(target.folder->file("chosen/many")), tree);
    // Two listings are the broken one and its repeat; a count of one would mean that the first was
    // never asked for again.
    EXPECT_EQ(source.pyftpd->countCommands("MLSD"), 2);
}

// From a server whose plain LIST hides dot-files, whose MLSD lists folders
// or is refused everywhere: a tree's hidden files arrive on the other
// server; a tree holding a folder the source will not list (write-only)
// fails and names that folder instead of ending with it empty.
TEST_F(CrossCopyEngineTest, HiddenFilesArriveAndAFolderTheSourceWillNotListFailsTheRow)
{
    // The target serves both passes of the loop, while the source is made anew with its own MLSD
    // setting.
    Peer target(Kind::Pyftpd, home);
    for (bool mlsdRefused : {false, true}) {
        SCOPED_TRACE(mlsdRefused ? "MLSD refused" : "MLSD");
        Peer source(Kind::Proftpd, home, {}, dotHidingProftpd(mlsdRefused));
        const auto tree = writeTreeWithHiddenFiles(source, "tree");
        // Separate folder names for each pass and outcome keep files from an earlier run out of
        // the later comparisons.
        const std::string whole = mlsdRefused ? "whole-list" : "whole-mlsd";
        const std::string partial = mlsdRefused ? "partial-list" : "partial-mlsd";
        target.folder->mkdir(whole);
        target.folder->mkdir(partial);

        auto run = runEngine(engineFor(source, target), source.folderEntry("tree"), target.folderEntry(whole));
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
        EXPECT_EQ(treeOf(target.folder->file(whole + "/tree")), tree);

        // Added only after the first run succeeded, so this folder is the one difference between
        // the copy that works and the copy that must fail.
        addWriteOnlyFolder(source, "tree/sub/locked");
        run = runEngine(engineFor(source, target), source.folderEntry("tree"), target.folderEntry(partial));
        expectFailureNamingFolder(*run, "locked");
    }
}

// The file entry is given no size, so the engine has to find out the total by some other way than
// the entry.
TEST_F(CrossCopyEngineTest, SingleFileWithinOneServerWithoutSize)
{
    Peer peer(Kind::Pyftpd, home);
    // This makes 524293 bytes, so the total expected below is 1048586.
    const std::string contents = randomBytes(512 * 1024 + 5, 61);
    peer.folder->write("from/a file.bin", contents);
    peer.folder->mkdir("to");

    auto engine = engineFor(peer, peer);
    auto run = runEngine(engine, peer.fileEntry("from/a file.bin"), peer.folderEntry("to"));

    // at() throws when there is no completion, which fails the test instead of reading past the
    // end.
    EXPECT_FALSE(run->completions().at(0));
    EXPECT_EQ(peer.folder->read("to/a file.bin"), contents);
    // The source file must still be there: this is a copy, not a move.
    EXPECT_EQ(peer.folder->read("from/a file.bin"), contents);
    const auto progress = run->progress();
    ASSERT_FALSE(progress.empty());
    const int64_t size = static_cast<int64_t>(contents.size());
    // Even the first report must carry the doubled total, although the entry had no size.
    EXPECT_EQ(progress.front().total, 2 * size);
    EXPECT_GT(progress.back().done, size); // upload reports run from the file's size up
    // The last report has to lie above 524293 and at most at 1048586; it need not reach the full
    // total.
    EXPECT_LE(progress.back().done, 2 * size);
}

TEST_F(CrossCopyEngineTest, CopyOntoItselfIsRefusedBeforeAnythingIsWritten)
{
    Peer peer(Kind::Pyftpd, home);
    peer.folder->write("dir/a.txt", "precious\n");
    peer.folder->write("dir/inner/b.txt", "b\n");

    // An item lands in the target folder under its own name. So "dir" copied into the root would
    // land on itself, and "dir" copied into "dir/inner" would land inside the tree being read.
    const struct {
        const char *what;
        KQMetadataPtr item;
        KQMetadataPtr folder;
    } cases[] = {
        {"file into its own folder", peer.fileEntry("dir/a.txt"), peer.folderEntry("dir")},
        {"file, folder path with a trailing slash", peer.fileEntry("dir/a.txt"), [&] {
             // The slash is added to an entry made for this case alone; the same folder spelled
             // differently must still be recognised.
             auto f = peer.folderEntry("dir");
             f->path += "/";
             return f;
         }()},
        {"folder into itself", peer.folderEntry("dir"), peer.folderEntry("dir")},
        {"folder into its own subfolder", peer.folderEntry("dir"), peer.folderEntry("dir/inner")},
        {"folder into its own folder", peer.folderEntry("dir"), peer.folderEntry("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what earlier cases left in the log, so the counts below belong to this case.
        peer.pyftpd->clearCommands();
        auto run = runEngine(engineFor(peer, peer), c.item, c.folder);
        ASSERT_TRUE(run->completions().at(0));
        EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorCopyToItself);
        // No upload, no new folder and no download: the refusal has to come before the engine
        // moves any data.
        EXPECT_EQ(peer.pyftpd->countCommands("STOR"), 0);
        EXPECT_EQ(peer.pyftpd->countCommands("MKD"), 0);
        EXPECT_EQ(peer.pyftpd->countCommands("RETR"), 0);
    }
    // Compares the whole server folder, so a lost, changed or extra entry left by any of the cases
    // is caught.
    EXPECT_EQ(treeOf(peer.folder->path()), (std::map<std::string, std::string>{{"dir", "<dir>"},
                                                                              {"dir/a.txt", "precious\n"},
                                                                              {"dir/inner", "<dir>"},
                                                                              {"dir/inner/b.txt", "b\n"}}));
}

// Both paths are equal and only the servers differ, so a check that compared paths alone would
// wrongly refuse this copy.
TEST_F(CrossCopyEngineTest, TheSameNameOnAnotherServerIsNotACopyOntoItself)
{
    Peer source(Kind::Pyftpd, home);
    Peer target(Kind::Pyftpd, home);
    source.folder->write("a.txt", "from the source\n");
    target.folder->write("a.txt", "old\n");

    auto run = runEngine(engineFor(source, target), source.fileEntry("a.txt"), target.folderEntry(""));

    EXPECT_FALSE(run->completions().at(0));
    // The file already on the target is replaced by the source's contents.
    EXPECT_EQ(target.folder->read("a.txt"), "from the source\n");
}

TEST_F(CrossCopyEngineTest, ARefusedUploadEndsTheRowWithItsErrorAndLeavesNoStagedFile)
{
    Peer source(Kind::Pyftpd, home);
    PyFtpOptions options;
    // Only STOR is refused, so the download half can succeed and leave a staged file that has to
    // be cleaned up.
    options.refusals = {{"STOR", "553 Not allowed here."}};
    Peer target(Kind::Pyftpd, home, options);
    source.folder->write("a.txt", "a\n");
    RefreshRecorder refreshes;

    // The 2 is the size of "a\n" in bytes.
    auto run = runEngine(engineFor(source, target), source.fileEntry("a.txt", 2), target.folderEntry(""));

    ASSERT_TRUE(run->completions().at(0));
    EXPECT_FALSE(target.folder->exists("a.txt"));
    EXPECT_TRUE(stagingLeftovers(home).empty());
    // Posted whatever the outcome.
    EXPECT_EQ(refreshes.posts().size(), 1u);
}

TEST_F(CrossCopyEngineTest, AFolderTreeWhoseFoldersCannotBeMadeOnTheTargetFails)
{
    Peer source(Kind::Pyftpd, home);
    // The tree holds folders only, so there is no file upload whose failure could hide or stand in
    // for a refused MKD.
    writeTree(*source.folder, "hollow", {{"a", "<dir>"}, {"a/b", "<dir>"}});
    PyFtpOptions options;
    options.refusals = {{"MKD", "550 Not allowed."}};
    Peer target(Kind::Pyftpd, home, options);

    // First run: the target has no "hollow" at all, and the single completion must carry an error.
    auto run = runEngine(engineFor(source, target), source.folderEntry("hollow"), target.folderEntry(""));
    ASSERT_EQ(run->completions().size(), 1u);
    ASSERT_TRUE(run->completions()[0]) << "a tree of which no folder was made reported success";
    EXPECT_FALSE(target.folder->exists("hollow"));

    // Inside a folder that exists, a subfolder that cannot be made fails the row.
    target.folder->mkdir("hollow");
    // The top folder was made directly on disk, past the MKD refusal, so what is still lacking is
    // "a" and "a/b".
    run = runEngine(engineFor(source, target), source.folderEntry("hollow"), target.folderEntry(""));
    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_TRUE(run->completions()[0]);

    // With the whole tree there, refused folder creations are no failure.
    target.folder->mkdir("hollow/a/b");
    // MKD gets the same 550 reply whether or not the folder exists, so that reply alone cannot
    // decide the outcome.
    run = runEngine(engineFor(source, target), source.folderEntry("hollow"), target.folderEntry(""));
    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
}

TEST_F(CrossCopyEngineTest, AFileWhoseDownloadFailsIsNotUploaded)
{
    Peer source(Kind::Pyftpd, home);
    Peer target(Kind::Pyftpd, home);

    // The file was never written on the source, so its download has to fail.
    auto run = runEngine(engineFor(source, target), source.fileEntry("missing.txt"), target.folderEntry(""));

    ASSERT_TRUE(run->completions().at(0));
    // Without a downloaded file nothing may be sent, as an upload could put an empty or partial
    // file on the target.
    EXPECT_EQ(target.pyftpd->countCommands("STOR"), 0);
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// Two engines handle files of the same name at the same time; a shared staging path would let one
// overwrite the other's data.
TEST_F(CrossCopyEngineTest, EnginesSideBySideNeverShareAStagedFile)
{
    Peer first(Kind::Pyftpd, home);
    Peer second(Kind::Proftpd, home);
    // The contents differ in length as well, 716800 against 614400 bytes, so a mix-up cannot pass
    // the comparisons at the end.
    const std::string one = randomBytes(700 * 1024, 71);
    const std::string two = randomBytes(600 * 1024, 72);
    first.folder->write("same.bin", one);
    second.folder->write("same.bin", two);
    second.folder->mkdir("copy");
    TempDir local;

    auto copy = engineFor(second, second);
    // The download has no target server; its target is the local folder given when it starts.
    auto download = FileTransferDownload::initWithSourceServerIDWithTargetServerID(first.serverID, std::nullopt);
    // The staging folders must already differ before either engine starts.
    EXPECT_NE(copy->stagingFolder(), download->stagingFolder());
    auto copyRecorder = std::make_shared<TransferRecorder>();
    auto downloadRecorder = std::make_shared<TransferRecorder>();
    copy->setDelegate(copyRecorder);
    download->setDelegate(downloadRecorder);
    // Both transfers are started before the main loop is run below, so neither is waited for
    // before the other begins.
    copy->startTransferItemToFolder(second.fileEntry("same.bin"), second.folderEntry("copy"));
    download->startTransferItemToFolder(first.fileEntry("same.bin"), localEntry(local.path(), true));
    // Waits until both have completed, in whichever order, and gives up after 60 seconds.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return copyRecorder->completed() && downloadRecorder->completed(); }, 60));

    EXPECT_FALSE(copyRecorder->completions().at(0));
    EXPECT_FALSE(downloadRecorder->completions().at(0));
    // Each result is checked against its own source, so swapped or mixed staged files would fail
    // here.
    EXPECT_EQ(second.folder->read("copy/same.bin"), two);
    EXPECT_EQ(fs::readFile(local.file("same.bin")), one);
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

} // namespace
