// Folder walks and links: a folder holding links to itself (and a link back
// up) is downloaded, uploaded and copied between servers without going
// round, its real files byte for byte; a walk past the entry bound fails the
// row and says why.
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/TestUser.h"
#include "tests/transfer/engines/EngineTestKit.h"
#include "transfer/FileTransferCrossCopy.h"
#include "transfer/FileTransferDownload.h"
#include "transfer/FileTransferUpload.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace enginetest;
using testsupport::TempDir;

namespace {

// This map is both the tree that gets written and the result each test expects. The links are left
// out of it, so one that was followed would add a key such as "s1/a.txt", one copied as a link
// would show as "<link>", and either breaks the comparison.
const std::map<std::string, std::string> kRealFiles = {
    {"a.txt", "a\n"}, {"sub", "<dir>"}, {"sub/b.txt", "bb\n"}};

// The real files, and links that lead back into the folder: "s1 -> .",
// "s2 -> ." and "sub/up -> ..".
void writeLoop(const std::string &folder)
{
    // Owned by the login user, as links the user made would be.
    const testsupport::TestUser &user = testsupport::TestUser::shared();
    // Two links to the same folder make a walk that follows them branch as well as loop: three
    // levels down there would already be 2 x 2 x 2 = 8 paths to a.txt through s1 and s2 alone.
    for (const char *link : {"s1", "s2", "sub/up"}) {
        // The link text is relative and resolves from the folder holding the link, so ".." in
        // "sub" leads to the loop folder itself. A failed ASSERT here returns from this helper
        // only, not from the calling test.
        ASSERT_EQ(::symlink(std::string(link) == "sub/up" ? ".." : ".", (folder + "/" + link).c_str()), 0);
        // lchown changes the link itself; chown would follow it and change the owner of the folder
        // it points to.
        ASSERT_EQ(::lchown((folder + "/" + link).c_str(), user.uid, user.gid), 0);
    }
}

class LinkLoopWalkTest : public ::testing::Test {
protected:
    EngineHome home;
    TempDir local;
};

TEST_F(LinkLoopWalkTest, ADownloadLeavesOutLinksToAFolderItIsInside)
{
    for (Kind kind : {Kind::Pyftpd, Kind::Sftp}) {
        SCOPED_TRACE(kindName(kind));
        Peer peer(kind, home);
        writeTree(*peer.folder, "loop", kRealFiles);
        writeLoop(peer.folder->file("loop"));
        // A fresh target for each kind, so that files from the previous round cannot satisfy the
        // comparison.
        TempDir into;
        auto engine = FileTransferDownload::initWithSourceServerIDWithTargetServerID(peer.serverID, std::nullopt);
        auto run = runEngine(engine, peer.folderEntry("loop"), localEntry(into.path(), true));
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
        EXPECT_EQ(treeOf(into.file("loop")), kRealFiles);
    }
}

TEST_F(LinkLoopWalkTest, AnUploadLeavesOutLinksToAFolderItIsInside)
{
    // Built once and read by both rounds; only the peer is new each time.
    const std::string root = local.mkdir("loop");
    testsupport::writeTree(root, kRealFiles);
    writeLoop(root);
    for (Kind kind : {Kind::Pyftpd, Kind::Sftp}) {
        SCOPED_TRACE(kindName(kind));
        Peer peer(kind, home);
        auto engine = FileTransferUpload::initWithSourceServerIDWithTargetServerID(std::nullopt, peer.serverID);
        auto run = runEngine(engine, localEntry(root, true), peer.folderEntry(""));
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
        EXPECT_EQ(treeOf(peer.folder->file("loop")), kRealFiles);
    }
}

TEST_F(LinkLoopWalkTest, ACopyBetweenServersLeavesOutLinksToAFolderItIsInside)
{
    // The pairs put an FTP server and an SFTP server each once on the reading side and once on the
    // writing side.
    for (auto [from, to] : {std::pair{Kind::Pyftpd, Kind::Sftp}, std::pair{Kind::Sftp, Kind::Proftpd}}) {
        SCOPED_TRACE(kindName(from) + " to " + kindName(to));
        Peer source(from, home);
        Peer target(to, home);
        writeTree(*source.folder, "loop", kRealFiles);
        writeLoop(source.folder->file("loop"));
        auto engine = FileTransferCrossCopy::initWithSourceServerIDWithTargetServerID(source.serverID, target.serverID);
        auto run = runEngine(engine, source.folderEntry("loop"), target.folderEntry(""));
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_FALSE(run->completions()[0]) << run->completions()[0]->localizedDescription;
        EXPECT_EQ(treeOf(target.folder->file("loop")), kRealFiles);
    }
}

TEST_F(LinkLoopWalkTest, AWalkPastTheEntryBoundFailsTheRowAndSaysWhy)
{
    // The destructor runs on an early return from an ASSERT too. The bound is set through a static
    // function, so without this it would carry over into later tests.
    struct BoundReset {
        ~BoundReset() { FileTransfer::setMaxWalkEntriesForTesting(0); }
    } reset;
    // Six files against a bound of 4: the walk has to stop with two entries still unread.
    FileTransfer::setMaxWalkEntriesForTesting(4);
    Peer peer(Kind::Pyftpd, home);
    std::map<std::string, std::string> many;
    for (int i = 0; i < 6; ++i)
        many["f" + std::to_string(i) + ".txt"] = "x";
    writeTree(*peer.folder, "many", many);
    auto engine = FileTransferDownload::initWithSourceServerIDWithTargetServerID(peer.serverID, std::nullopt);
    auto run = runEngine(engine, peer.folderEntry("many"), localEntry(local.path(), true));
    ASSERT_EQ(run->completions().size(), 1u);
    ASSERT_TRUE(run->completions()[0]);
    EXPECT_EQ(run->completions()[0]->code, kFileTransferErrorTooManyEntries);
    EXPECT_EQ(run->completions()[0]->localizedDescription, "The folder holds too many entries; the transfer stopped.");
    // What was walked before the bound still arrives.
    EXPECT_EQ(treeOf(local.file("many")).size(), 4u);
}

} // namespace
