// The upload engine against proftpd (FTP and FTPS), pyftpdlib and sshd:
// local trees land on the server byte for byte without hidden files and
// without following links, remote folders are made on the way, a refused
// write and a vanished file fail the row, files handed over by other
// applications leave the Inbox only after a good upload, and the refresh
// notification names the folder of the last file.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "remote/FtpSessionLog.h"
#include "tests/support/common/TempDir.h"
#include "tests/transfer/engines/EngineTestKit.h"
#include "transfer/FileTransferUpload.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace enginetest;
using testsupport::PyFtpOptions;
using testsupport::TempDir;
namespace fs = platform::fs;

namespace {

class UploadEngineTest : public ::testing::Test {
protected:
    // No source server means that the source is local. Tests with several runs call this again for
    // each, so no state of an engine carries over.
    FileTransferUploadPtr engineFor(const Peer &peer)
    {
        return FileTransferUpload::initWithSourceServerIDWithTargetServerID(std::nullopt, peer.serverID);
    }

    EngineHome home;
    TempDir local;
};

// Adds only the peer kind as a parameter, so the tree test runs once for each kind while the other
// tests keep the plain fixture.
class UploadTreeTest : public UploadEngineTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(UploadTreeTest, LocalTreeArrivesByteForByteWithoutHiddenFilesOrLinks)
{
    Peer peer(GetParam(), home);
    const auto tree = sampleTree();
    const std::string root = local.mkdir("tree");
    writeTree(root, tree);
    // Written to disk but not added to the expected map, so its arrival on the server would show
    // as an extra key.
    local.write("tree/.hidden", "stays here\n");
    local.write("outside.txt", "never sent\n");
    // Links are never followed: one back up the tree, one to a file outside.
    ASSERT_EQ(::symlink("..", (root + "/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink(local.file("outside.txt").c_str(), (root + "/linked.txt").c_str()), 0);
    // Only "dest" exists beforehand; "dest/tree" and the folders below it are for the engine to
    // make.
    peer.folder->mkdir("dest");
    // Has to exist before the run, since it records only what is posted while it lives.
    RefreshRecorder refreshes;

    auto engine = engineFor(peer);
    auto run = runEngine(engine, localEntry(root, true), peer.folderEntry("dest"));

    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(treeOf(peer.folder->file("dest/tree")), tree);
    // The total covers just the files that are sent: the hidden file and the targets of the two
    // links must not be counted.
    EXPECT_EQ(engine->totalBytes(), bytesOf(tree));
    EXPECT_EQ(engine->transferredBytes(), bytesOf(tree));
    // Each report must carry the full total, so the size of the whole tree has to be known before
    // the first report goes out.
    for (const auto &p : run->progress()) {
        EXPECT_EQ(p.total, bytesOf(tree));
        EXPECT_LE(p.done, p.total);
    }
    // Local walks are sorted and depth first, so the last file is
    // "top file.txt", whose folder is the tree's own.
    const auto posts = refreshes.posts();
    // One post for the whole run, not one for each file or folder.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], std::vector<std::string>{peer.url("dest/tree")});
}

// The kind's name becomes the suffix of the test name, so a failure tells which server it was.
INSTANTIATE_TEST_SUITE_P(Peers, UploadTreeTest, ::testing::Values(Kind::Proftpd, Kind::Ftps, Kind::Pyftpd, Kind::Sftp),
                         [](const auto &info) { return kindName(info.param); });

TEST_F(UploadEngineTest, AnExistingRemoteFolderOfTheSameNameIsUploadedInto)
{
    Peer peer(Kind::Proftpd, home);
    // Makes the target folder exist with a file of its own, so the run shows both that an existing
    // folder is accepted and that its contents are kept.
    peer.folder->write("dest/tree/kept.txt", "already there\n");
    const std::string root = local.mkdir("tree");
    local.write("tree/new.txt", "new\n");

    auto run = runEngine(engineFor(peer), localEntry(root, true), peer.folderEntry("dest"));

    EXPECT_FALSE(run->completions().at(0));
    EXPECT_EQ(treeOf(peer.folder->file("dest/tree")),
              (std::map<std::string, std::string>{{"kept.txt", "already there\n"}, {"new.txt", "new\n"}}));
}

TEST_F(UploadEngineTest, ARefusedMiddleFileFailsTheFolderAndTheRestArrives)
{
    PyFtpOptions options;
    // Only the middle file's STOR is refused, so its neighbours show whether the engine goes on
    // after a failure.
    options.refusals = {{"STOR b-refused", "550 Not allowed."}};
    Peer peer(Kind::Pyftpd, home, options);
    const std::string root = local.mkdir("three");
    local.write("three/a.txt", "a\n");
    local.write("three/b-refused.txt", "b\n");
    local.write("three/c.txt", "c\n");
    RefreshRecorder refreshes;

    // Sorted walk: the refused file is the middle one, the last one succeeds.
    auto run = runEngine(engineFor(peer), localEntry(root, true), peer.folderEntry(""));

    ASSERT_EQ(run->completions().size(), 1u);
    // The last file succeeds, so an engine that reported just the latest outcome would end without
    // an error here.
    ASSERT_TRUE(run->completions()[0]) << "a folder whose middle file failed reported success";
    EXPECT_EQ(treeOf(peer.folder->file("three")),
              (std::map<std::string, std::string>{{"a.txt", "a\n"}, {"c.txt", "c\n"}}));
    // Posted whatever the outcome.
    EXPECT_EQ(refreshes.posts(), (std::vector<std::vector<std::string>>{{peer.url("three")}}));
}

TEST_F(UploadEngineTest, AFolderTreeWhoseFoldersCannotBeMadeFails)
{
    // The tree holds folders and no file, so no failed STOR can account for the error: it has to
    // come from making the folders.
    const std::string root = local.mkdir("hollow");
    local.mkdir("hollow/inner");
    PyFtpOptions options;
    options.refusals = {{"MKD", "550 Not allowed."}};
    {
        Peer peer(Kind::Pyftpd, home, options);
        auto run = runEngine(engineFor(peer), localEntry(root, true), peer.folderEntry(""));
        ASSERT_EQ(run->completions().size(), 1u);
        ASSERT_TRUE(run->completions()[0]) << "a tree of which no folder was made reported success";
        // The single MKD is the one for "hollow"; a second would mean that "inner" was tried
        // although its parent was never made.
        EXPECT_EQ(peer.pyftpd->countCommands("MKD"), 1) << "the tree below a folder not made was walked";
        EXPECT_FALSE(peer.folder->exists("hollow"));
    }
    {
        // The folder is there already: refusing to make it again is no failure.
        Peer peer(Kind::Pyftpd, home, options);
        // Both levels are made beforehand, because the refusal of MKD applies to "inner" as much
        // as to "hollow".
        peer.folder->mkdir("hollow/inner");
        auto run = runEngine(engineFor(peer), localEntry(root, true), peer.folderEntry(""));
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    }
    {
        // A server that cannot be reached.
        Peer peer(Kind::Pyftpd, home);
        KQMetadataPtr folder = peer.folderEntry("");
        // Ends the server but leaves its saved record, so the engine still finds the server by its
        // identifier and fails on reaching it. The folder entry is taken before this, while the
        // server is up.
        peer.pyftpd.reset();
        auto run = runEngine(engineFor(peer), localEntry(root, true), folder);
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_TRUE(run->completions()[0]) << "an upload to a server that is gone reported success";
    }
}

TEST_F(UploadEngineTest, ALocalFileThatVanishedIsAFailure)
{
    Peer peer(Kind::Pyftpd, home);
    // "gone.txt" is never written: the entry names a path with nothing behind it, as when a file
    // is deleted after it was queued.
    auto run = runEngine(engineFor(peer), localEntry(local.file("gone.txt"), false), peer.folderEntry(""));

    ASSERT_TRUE(run->completions().at(0));
    EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorMissingFile);
    // The missing file is noticed before any upload command goes out, so no empty file is left on
    // the server.
    EXPECT_EQ(peer.pyftpd->countCommands("STOR"), 0);
}

TEST_F(UploadEngineTest, AChosenLinkSendsItsTargetAndLinksInAFolderAreNamedInTheSessionLog)
{
    Peer peer(Kind::Pyftpd, home);
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(true), kPrefEnableFtpLog);
    // Emptied once, before the first run: the count of notes at the end covers all three uploads
    // of this test.
    FtpSessionLog::clear();

    // The link itself is what the user chose: its target's bytes go, under
    // the link's name.
    local.write("real.txt", "the target\n");
    ASSERT_EQ(::symlink(local.file("real.txt").c_str(), local.file("chosen.txt").c_str()), 0);
    auto run = runEngine(engineFor(peer), localEntry(local.file("chosen.txt"), false), peer.folderEntry(""));
    ASSERT_EQ(run->completions().size(), 1u);
    EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(peer.folder->read("chosen.txt"), "the target\n");

    // A chosen link whose target is gone is a missing file.
    ASSERT_EQ(::symlink(local.file("nowhere.txt").c_str(), local.file("dangling.txt").c_str()), 0);
    // The link itself exists and only its target does not, so a check that looked at the link
    // alone would let it through.
    run = runEngine(engineFor(peer), localEntry(local.file("dangling.txt"), false), peer.folderEntry(""));
    ASSERT_TRUE(run->completions().at(0));
    EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorMissingFile);

    // Inside a chosen folder links stay behind, and the log says which.
    const std::string root = local.mkdir("tree");
    local.write("tree/kept.txt", "kept\n");
    ASSERT_EQ(::symlink("..", (root + "/up").c_str()), 0);
    ASSERT_EQ(::symlink(local.file("real.txt").c_str(), (root + "/linked.txt").c_str()), 0);
    run = runEngine(engineFor(peer), localEntry(root, true), peer.folderEntry(""));
    EXPECT_FALSE(run->completions().at(0));
    EXPECT_EQ(treeOf(peer.folder->file("tree")), (std::map<std::string, std::string>{{"kept.txt", "kept\n"}}));
    const std::string log = FtpSessionLog::logtext();
    // The newlines on both sides pin the whole line: the full path has to be there, with nothing
    // after it.
    EXPECT_NE(log.find("\n-- Upload skipped the symbolic link " + root + "/linked.txt\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n-- Upload skipped the symbolic link " + root + "/up\n"), std::string::npos) << log;
    size_t notes = 0;
    // Counts the log lines that begin with "-- ". A note about the chosen link or the dangling one
    // would raise the count above 2.
    for (size_t at = log.find("\n-- "); at != std::string::npos; at = log.find("\n-- ", at + 1)) ++notes;
    EXPECT_EQ(notes, 2u) << "only the two links are named: " << log;
}

TEST_F(UploadEngineTest, InboxTestComparesWholePathComponents)
{
    const std::string docs = CommonUtils::getDocFolderPath();
    const struct {
        std::string path;
        bool inbox;
    } cases[] = {
        {docs + "/Inbox/a.pdf", true},
        {docs + "/Inbox/sub/a.pdf", true},
        {docs + "//Inbox/a.pdf", true},
        {docs + "/InboxArchive/a.pdf", false},
        {docs + "/Inbox", false},
        {docs + "/Mine/Documents/Inbox/a.pdf", false},
        {docs + "/a.pdf", false},
        {local.file("Documents/Inbox/a.pdf"), false},
    };
    // A plain prefix test would accept "InboxArchive", and a search for "Documents/Inbox" would
    // accept the nested folder and the one outside the documents folder. The Inbox itself is not a
    // file in it, and a doubled slash must not hide a match.
    for (const auto &c : cases)
        EXPECT_EQ(FileTransferUpload::isOpenInFilePath(c.path), c.inbox) << c.path;
}

TEST_F(UploadEngineTest, HandedOverFilesLeaveTheInboxOnlyAfterAGoodUpload)
{
    PyFtpOptions options;
    options.refusals = {{"STOR refused", "550 Not allowed."}};
    Peer peer(Kind::Pyftpd, home, options);
    const std::string docs = CommonUtils::getDocFolderPath();
    // These calls answer an optional error, so ASSERT_FALSE means that the step worked.
    ASSERT_FALSE(fs::createDirectory(docs + "/Inbox"));
    ASSERT_FALSE(fs::createDirectory(docs + "/InboxArchive"));
    const std::string handedOver = docs + "/Inbox/handed.txt";
    const std::string refused = docs + "/Inbox/refused.txt";
    const std::string archived = docs + "/InboxArchive/archived.txt";
    ASSERT_FALSE(fs::writeFileAtomically(handedOver, "handed\n"));
    ASSERT_FALSE(fs::writeFileAtomically(refused, "refused\n"));
    ASSERT_FALSE(fs::writeFileAtomically(archived, "archived\n"));

    // The two flags are separate because a file may stay for either of two reasons: its upload
    // failed, or it never lay in the Inbox.
    struct Case {
        std::string path;
        bool fails;
        bool staysLocally;
    };
    for (const Case &c : {Case{handedOver, false, false}, Case{refused, true, true}, Case{archived, false, true}}) {
        SCOPED_TRACE(c.path);
        auto engine = engineFor(peer);
        auto run = runEngine(engine, localEntry(c.path, false), peer.folderEntry(""));
        // True for the refused file as well: being an Inbox item does not depend on the outcome,
        // only the removal does.
        EXPECT_EQ(engine->isOpenInItem(), c.path != archived);
        EXPECT_EQ(run->completions().at(0).has_value(), c.fails);
        EXPECT_EQ(fs::existsAtPath(c.path), c.staysLocally);
    }
    EXPECT_EQ(peer.folder->read("handed.txt"), "handed\n");
    EXPECT_EQ(peer.folder->read("archived.txt"), "archived\n");
    EXPECT_FALSE(peer.folder->exists("refused.txt"));
}

TEST_F(UploadEngineTest, TotalsBeyondFourGiBAreExact)
{
    PyFtpOptions options;
    // Keeps the big file under way: at 64 KiB a second, 5 GiB would take 81,920 seconds, so the
    // test can look at the totals and cancel long before the end.
    options.throttleBytesPerSecond = 64 * 1024;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string root = local.mkdir("big");
    local.write("big/a.txt", "abc");
    // A sparse file: 5 GiB and 7 bytes without using the disk.
    const int64_t huge = (5LL << 30) + 7;
    const std::string sparse = local.write("big/b.bin", "");
    // Growing an empty file with truncate leaves a hole that reads as zeros, so the size is real
    // to the engine while hardly any disk is used.
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(huge)), 0);

    auto engine = engineFor(peer);
    // The engine is started by hand, since runEngine would wait for a completion that this test
    // never lets happen.
    auto recorder = std::make_shared<TransferRecorder>();
    engine->setDelegate(recorder);
    engine->startTransferItemToFolder(localEntry(root, true), peer.folderEntry(""));
    // a.txt (sorted first) is done once b.bin reports.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return engine->transferredBytes() == 3 && !recorder->progress().empty(); }, 30));
    engine->cancelTransfer();

    // 5,368,709,127 + 3 = 5,368,709,130. Cut to 32 bits it would read 1,073,741,834, so a narrow
    // counter anywhere on the way shows up here.
    EXPECT_EQ(engine->totalBytes(), huge + 3);
    for (const auto &p : recorder->progress()) {
        EXPECT_EQ(p.total, huge + 3);
        EXPECT_LE(p.done, huge + 3);
    }
}

TEST_F(UploadEngineTest, CancelMidFileReportsNothingMore)
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = 64 * 1024;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string root = local.mkdir("slow");
    // 1 MiB at 64 KiB a second takes about 16 seconds, so a cancel at the first progress report
    // falls inside this file and before 2.bin, which is sorted after it.
    local.write("slow/1.bin", randomBytes(1024 * 1024, 51));
    local.write("slow/2.bin", randomBytes(1024, 52));

    auto engine = engineFor(peer);
    auto recorder = std::make_shared<TransferRecorder>();
    engine->setDelegate(recorder);
    engine->startTransferItemToFolder(localEntry(root, true), peer.folderEntry(""));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !recorder->progress().empty(); }, 300));
    engine->cancelTransfer();
    // Taken right after the cancel without pumping the main loop in between, so a report still
    // queued at that moment would raise the count later and fail the test.
    const size_t reportsAtCancel = recorder->progress().size();
    // The cancel does not have to end the work at once, so the test waits until the engine is idle
    // before it judges what came after.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !engine->working(); }, 300));
    // Runs what is still queued on the main loop; a late completion or progress report would reach
    // the recorder here, ahead of the checks.
    platform::MainLoop::drain();

    // A cancelled transfer reports neither success nor failure, so whoever cancels must not wait
    // for a completion.
    EXPECT_TRUE(recorder->completions().empty());
    EXPECT_EQ(recorder->progress().size(), reportsAtCancel);
    EXPECT_FALSE(peer.folder->exists("slow/2.bin"));
    // Cancelling leaves the local source in place.
    EXPECT_TRUE(fs::existsAtPath(local.file("slow/1.bin")));
}

} // namespace
