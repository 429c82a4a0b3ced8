// The command lines run by the command runner against real servers
// (pyftpdlib, proftpd, OpenSSH's SFTP): folder creation, deletion of files
// and folders, rename, move and permission change, each checked on the
// server's folder on disk; and a refusal reported as "Permission denied".
#include "remote/FtpCommandLines.h"
#include "remote/FtpWrapper.h"
#include "remote/RemoteError.h"
#include "tests/remote/operations/ServerPeer.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace remotetest;
using testsupport::ProftpdServer;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::ServedFolder;
using testsupport::SshServer;

namespace {

using Kind = PeerKind;

// Runs the operation's command lines the way the client does: FTP lists
// after learning the root folder path, every list and SFTP command on the
// server's base URL.
struct Peer : ServerPeer {
    using ServerPeer::ServerPeer;

    // Builds the command with the callback that fits the peer's kind and runs it. The returned
    // error is empty on success and otherwise comes from the step that failed: a bad URL, a
    // builder's refusal or the run itself. When the builder refuses, the function returns before
    // the command runner is called.
    platform::OptError run(const std::string &entryURL,
                           const std::function<std::optional<std::vector<std::string>>(
                               const std::string &root, const ftpcommands::EntryParts &, platform::OptError *)> &ftp,
                           const std::function<std::optional<std::string>(const ftpcommands::EntryParts &,
                                                                          platform::OptError *)> &sftp)
    {
        auto parts = ftpcommands::partsOfEntryURL(entryURL);
        EXPECT_TRUE(parts) << entryURL;
        if (!parts)
            return platform::Error{"test", -1, "bad URL"};
        platform::OptError error;
        // The lock is held to the end of the function, so the root folder lookup and the commands
        // that depend on it run under one hold of the session.
        auto lock = wrapper->lockSession();
        if (kind == Kind::Sftp) {
            auto line = sftp(*parts, &error);
            if (!line)
                return error;
            // The call's own result is dropped here and below; the callers judge the run by the
            // error alone.
            wrapper->curl_runCommandWithoutBodyWithCommandListWithPathError({*line}, wrapper->baseServerURL(), &error);
            return error;
        }
        // This has to come before the list is built, since the list opens with a CWD to an
        // absolute path that starts with this root.
        const std::string root = wrapper->rootFolderPath(parts->parentURL);
        auto lines = ftp(root, *parts, &error);
        if (!lines)
            return error;
        wrapper->curl_runCommandWithoutBodyWithCommandListWithPathError(*lines, wrapper->baseServerURL(), &error);
        return error;
    }
};

// Masks off the file type and keeps the permission, setuid, setgid and sticky bits, so a regular
// file's 0100600 becomes 0600. A failed stat gives 0, which means that two missing files compare
// as equal; a test that relies on equality must check existence as well.
mode_t modeOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// The parameter is just the kind of server. Each test builds its own home and peer, so nothing
// carries over from one kind to the next.
class CommandServersTest : public ::testing::TestWithParam<Kind> {};

TEST_P(CommandServersTest, EveryOperationChangesTheServersFolder)
{
    // Declared before the peer that is built from it, so it is destroyed after the peer.
    RemoteTestHome home;
    Peer peer(GetParam(), home);
    const ServedFolder &disk = *peer.folder;
    disk.write("sub/a.txt", "a");
    disk.write("sub/b.txt", "b");
    disk.write("sub/c.txt", "c");
    disk.mkdir("target");
    disk.mkdir("sub/empty");
    using namespace ftpcommands;

    // Create a folder whose name holds a space.
    EXPECT_FALSE(peer.run(peer.folderURL + "sub/new folder", ftpCreateFolder, sftpCreateFolder));
    // An empty error shows only that the client saw no failure; the look at the disk shows that
    // the server did the work.
    EXPECT_TRUE(disk.exists("sub/new folder"));

    // Delete a file.
    EXPECT_FALSE(peer.run(peer.folderURL + "sub/a.txt", ftpDeleteFile,
                          [](const EntryParts &e, platform::OptError *err) { return sftpDelete(e, false, err); }));
    EXPECT_FALSE(disk.exists("sub/a.txt"));
    // The neighbour must survive the deletion, and the rename below needs it.
    EXPECT_TRUE(disk.exists("sub/b.txt"));

    // Remove an empty folder.
    EXPECT_FALSE(peer.run(peer.folderURL + "sub/empty", ftpRemoveFolder,
                          [](const EntryParts &e, platform::OptError *err) { return sftpDelete(e, true, err); }));
    EXPECT_FALSE(disk.exists("sub/empty"));

    // Rename to a name holding a double quote.
    const std::string quoted = "b \"2\".txt";
    // The quote character matters most for SFTP, where the path stands inside quotes and the
    // builder has to escape it. FTP sends the name as it is.
    EXPECT_FALSE(peer.run(
        peer.folderURL + "sub/b.txt",
        [&](const std::string &root, const EntryParts &e, platform::OptError *err) { return ftpRename(root, e, quoted, err); },
        [&](const EntryParts &e, platform::OptError *err) { return sftpRename(e, quoted, err); }));
    EXPECT_FALSE(disk.exists("sub/b.txt"));
    EXPECT_EQ(disk.read("sub/" + quoted), "b");

    // Move into another folder.
    const std::string target = (peer.kind == Kind::Sftp ? disk.path() : std::string()) + "/target";
    // The two targets differ in form. ftpMove puts the root folder path in front of "/target",
    // while sftpMove gets no root and therefore needs the full path on disk.
    EXPECT_FALSE(peer.run(
        peer.folderURL + "sub/c.txt",
        [&](const std::string &root, const EntryParts &e, platform::OptError *err) { return ftpMove(root, e, target, err); },
        [&](const EntryParts &e, platform::OptError *err) { return sftpMove(e, target, err); }));
    EXPECT_FALSE(disk.exists("sub/c.txt"));
    // The steps build on each other: the permission change below works on the file at this new
    // place.
    EXPECT_EQ(disk.read("target/c.txt"), "c");

    // Change the permissions.
    EXPECT_FALSE(peer.run(
        peer.folderURL + "target/c.txt",
        [](const std::string &root, const EntryParts &e, platform::OptError *err) { return ftpChmod(root, e, "600", err); },
        [](const EntryParts &e, platform::OptError *err) { return sftpChmod(e, "600", err); }));
    EXPECT_EQ(modeOf(disk.file("target/c.txt")), 0600u);
}

TEST_P(CommandServersTest, RefusedModeSendsNothingAndChangesNothing)
{
    RemoteTestHome home;
    Peer peer(GetParam(), home);
    peer.folder->write("f.txt", "f");
    // The mode is read rather than assumed, because it depends on how the file was created.
    const mode_t before = modeOf(peer.folder->file("f.txt"));
    using namespace ftpcommands;
    auto err = peer.run(
        peer.folderURL + "f.txt",
        [](const std::string &root, const EntryParts &e, platform::OptError *error) {
            // If the line break got through, it would end the SITE line and turn the rest into a
            // DELE command; the check that f.txt still exists would then fail.
            return ftpChmod(root, e, "600\r\nDELE f.txt", error);
        },
        [](const EntryParts &e, platform::OptError *error) { return sftpChmod(e, "600 x", error); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, kRemoteErrorUnsafeCommand);
    EXPECT_TRUE(peer.folder->exists("f.txt"));
    EXPECT_EQ(modeOf(peer.folder->file("f.txt")), before);
    // The command log belongs to the pyftpdlib peer, so the pointer is tested first. A count of 0
    // shows that the command was never sent, which an unchanged mode alone would not prove.
    if (peer.pyftpd) {
        EXPECT_EQ(peer.pyftpd->countCommands("SITE"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CommandServersTest, ::testing::Values(Kind::PyFtp, Kind::Proftpd, Kind::Sftp),
                         [](const auto &info) { return peerKindName(info.param); });

TEST(CommandRefusalTest, RefusedCommandIsReportedAsPermissionDenied)
{
    RemoteTestHome home;
    PyFtpOptions options;
    // RNFR is the first half of a rename; with it refused, the file must keep its old name.
    options.refusals = {{"RNFR", "550 Not allowed."}};
    Peer peer(Kind::PyFtp, home, options);
    peer.folder->write("n.txt", "n");
    using namespace ftpcommands;
    // The second callback is there because run takes both; for this kind of peer it is not called.
    auto err = peer.run(
        peer.folderURL + "n.txt",
        [](const std::string &root, const EntryParts &e, platform::OptError *error) { return ftpRename(root, e, "m.txt", error); },
        [](const EntryParts &, platform::OptError *) { return std::optional<std::string>(); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->domain, "SMB");
    // 21 is libcurl's CURLE_QUOTE_ERROR, kept as the code while the text is replaced by a readable
    // one.
    EXPECT_EQ(err->code, 21);
    EXPECT_EQ(err->localizedDescription, "Permission denied");
    EXPECT_TRUE(peer.folder->exists("n.txt"));
    EXPECT_FALSE(peer.folder->exists("m.txt"));
}

// libcurl's SFTP "chmod" takes a number only: anything else fails in libcurl
// and changes nothing, which is why the client refuses it before sending.
TEST(CommandRefusalTest, SftpChmodTakesOnlyANumber)
{
    RemoteTestHome home;
    Peer peer(Kind::Sftp, home);
    peer.folder->write("f.txt", "f");
    const mode_t before = modeOf(peer.folder->file("f.txt"));
    platform::OptError error;
    // Peer::run takes this lock itself; here it is bypassed, so the test must take it.
    auto lock = peer.wrapper->lockSession();
    // The line is put together by hand because sftpChmod would refuse "u+x" before libcurl saw it.
    EXPECT_FALSE(peer.wrapper->curl_runCommandWithoutBodyWithCommandListWithPathError(
        {"chmod u+x " + ftpcommands::sftpQuoted(peer.folder->file("f.txt"))}, peer.wrapper->baseServerURL(), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 21);
    EXPECT_EQ(modeOf(peer.folder->file("f.txt")), before);
}
