// remote-tool run as a real process against pyftpdlib, proftpd (FTP and
// implicit FTPS) and OpenSSH's SFTP: list, get, put, mkdir, rm, mv and chmod,
// each checked on the server's folder on disk; errors, host-key trust and the
// command line.
#include "platform/foundation/FileManager.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>

using testsupport::ProftpdOptions;
using testsupport::ProftpdServer;
using testsupport::PyFtpServer;
using testsupport::ServedFolder;
using testsupport::SshServer;
using testsupport::TempDir;
namespace fs = platform::fs;

namespace {

// Drives the tool the way a shell would: a test starts a server, prepares files straight in its
// served folder, runs one process per command, then judges the result by exit status, printed text
// and the folder itself. The parameterized tests go through Peer, which owns the server and
// supplies the arguments that come before the command. The plain tests build their own argument
// lists, because they need a wrong password, no known-hosts file or malformed input. Status 0
// means success, 1 a failed operation and 2 a command-line mistake.
const std::string kTool = REMOTE_TOOL_PATH;

// 2022-05-06 07:08:09 UTC.
constexpr int64_t kStamp = 1651820889;

// The status starts at -1, so a Run that was never filled in matches none of the statuses the
// tests expect.
struct Run {
    int status = -1;
    std::string output;
};

enum class Kind { PyFtp, Proftpd, Ftps, Sftp };

// The result becomes the last part of a parameterized test's name, where GoogleTest accepts only
// letters, digits and underscores and needs each name to be unique. A new kind needs a name within
// those limits.
std::string kindName(Kind k)
{
    switch (k) {
    case Kind::PyFtp: return "pyftpdlib";
    case Kind::Proftpd: return "proftpd";
    case Kind::Ftps: return "proftpd_ftps";
    case Kind::Sftp: return "sshd";
    }
    return "?";
}

// One test peer and the tool's command line for it.
struct Peer {
    // Sets exactly one of the three server pointers, points folder into that server and fills base
    // in the order options, URL, user, password. The members are initialised before this body
    // runs, so dir can already take the known-hosts file.
    explicit Peer(Kind k) : kind(k)
    {
        switch (kind) {
        case Kind::PyFtp:
            pyftpd = std::make_unique<PyFtpServer>();
            folder = &pyftpd->folder();
            base = {pyftpd->url(), pyftpd->user(), pyftpd->password()};
            break;
        case Kind::Proftpd:
        case Kind::Ftps:
            proftpd = std::make_unique<ProftpdServer>(ProftpdOptions{.implicitTls = kind == Kind::Ftps});
            folder = &proftpd->folder();
            base = {proftpd->url(), proftpd->user(), proftpd->password()};
            // Options go ahead of the URL. The test certificate authority is named so that the
            // tool can verify the server's certificate.
            if (kind == Kind::Ftps)
                base.insert(base.begin(), {"--ca", testsupport::TestCertificates::shared().caFile()});
            break;
        case Kind::Sftp:
            sshd = std::make_unique<SshServer>();
            folder = &sshd->folder();
            // The host key has to be on file before the first run; without it the tool refuses the
            // server, as UnknownHostKeysAreRefusedUnlessAccepted shows.
            sshd->writeKnownHosts(dir.file("known_hosts"));
            base = {"--known-hosts", dir.file("known_hosts"), sshd->url(), sshd->user(), sshd->password()};
            break;
        }
    }

    const std::string &password() const
    {
        // The last branch dereferences sshd unchecked, which holds because the constructor sets
        // one server for each kind. A fourth server type needs its own branch here.
        return pyftpd ? pyftpd->password() : proftpd ? proftpd->password() : sshd->password();
    }

    // A remote path for a path below the served folder: FTP paths are below
    // the login folder, SFTP paths are the server's absolute paths.
    std::string remote(const std::string &relative) const
    {
        // With "a.txt" this gives "/a.txt" for FTP and the folder's path plus "/a.txt" for SFTP.
        // An empty argument names the served folder itself, and a trailing slash is kept, which
        // the put into "tree/" relies on.
        return kind == Kind::Sftp ? folder->path() + "/" + relative : "/" + relative;
    }

    // Each call is a new process with a new login, so only the server's disk and the files in dir
    // carry over from one command to the next. Listing on pyftpdlib, for example, runs the tool
    // with URL, user, password, "list", "/".
    Run run(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), base.begin(), base.end());
        argv.insert(argv.end(), args.begin(), args.end());
        Run r;
        r.status = testsupport::runProgram(argv, {}, &r.output);
        return r;
    }

    Kind kind;
    TempDir dir;
    std::unique_ptr<PyFtpServer> pyftpd;
    std::unique_ptr<ProftpdServer> proftpd;
    std::unique_ptr<SshServer> sshd;
    // Not owned: it points into whichever server is set and is valid as long as this Peer keeps
    // that server.
    const ServedFolder *folder = nullptr;
    std::vector<std::string> base;
};

// A final newline adds no empty last element, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Empty fields are kept, so n tabs always give n + 1 fields: "d", tab, tab, "x" becomes "d", ""
// and "x". An empty line gives one empty field.
std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    out.push_back(line.substr(start));
    return out;
}

// The listing line of a name, split at its tabs; empty when missing.
std::vector<std::string> listed(const std::string &output, const std::string &name)
{
    for (const auto &line : lines(output)) {
        auto f = fields(line);
        // An entry has five fields: type, size, time, mode and name. The count skips messages
        // printed among the entries, and would also skip a name that itself contains a tab.
        if (f.size() == 5 && f[4] == name)
            return f;
    }
    return {};
}

// The mask drops the file-type bits, so a regular file's 0100600 is answered as 0600. A failed
// stat gives 0, which cannot pass for the mode the test expects.
mode_t modeOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Carries only the parameter type; each test builds its own Peer, so no server or file is shared
// between tests.
class RemoteToolTest : public ::testing::TestWithParam<Kind> {};

} // namespace

TEST_P(RemoteToolTest, EveryCommandChangesTheServersDisk)
{
    // The steps below share one server and build on each other: the folder from mkdir receives
    // a.txt, the renamed b.txt is the one chmod changes, and the uploads are what rm deletes.
    // Reordering them breaks later checks.
    Peer peer(GetParam());
    const ServedFolder &disk = *peer.folder;
    disk.write("a.txt", "hello");
    disk.write("b.txt", "to be renamed");
    disk.write("tree/inner/deep.txt", "deep");
    // A fixed date and mode make the listing predictable. The fs calls here give a result that is
    // false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(fs::setModificationDate(disk.file("a.txt"), platform::dateFromUnixTime(double(kStamp))));
    ::chmod(disk.file("a.txt").c_str(), 0640);

    // list
    auto list = peer.run({"list", peer.remote("")});
    ASSERT_EQ(list.status, 0) << list.output;
    auto a = listed(list.output, "a.txt");
    ASSERT_EQ(a.size(), 5u) << list.output;
    EXPECT_EQ(a[0], "-");
    EXPECT_EQ(a[1], "5");
    // MLSD carries the second; an SFTP (Unix) listing of an older file only
    // the day.
    EXPECT_EQ(a[2], std::to_string(GetParam() == Kind::Sftp ? kStamp - kStamp % 86400 : kStamp));
    auto tree = listed(list.output, "tree");
    ASSERT_EQ(tree.size(), 5u) << list.output;
    EXPECT_EQ(tree[0], "d");
    if (GetParam() == Kind::Proftpd || GetParam() == Kind::Ftps) { // only proftpd's MLSD carries the mode
        // The mode 0640 may be printed as letters or as octal digits. Searching for the letters
        // also allows a type character in front of them.
        EXPECT_TRUE(a[3].find("rw-r-----") != std::string::npos || a[3] == "640" || a[3] == "0640") << a[3];
    } else {
        EXPECT_EQ(a[3], "-");
    }

    // get, replacing a local file
    const std::string local = peer.dir.file("local/copy.txt");
    ASSERT_FALSE(fs::createDirectory(peer.dir.file("local")));
    ASSERT_FALSE(fs::writeFileAtomically(local, "old local bytes"));
    auto get = peer.run({"get", peer.remote("a.txt"), local});
    ASSERT_EQ(get.status, 0) << get.output;
    EXPECT_EQ(fs::readFile(local).value_or(""), "hello");
    EXPECT_EQ(*fs::contentsOfDirectory(peer.dir.file("local")), std::vector<std::string>{"copy.txt"})
        << "nothing else is left beside it";

    // put under another name, and into a folder keeping the name
    const std::string upload = peer.dir.file("up.bin");
    // 102407 bytes, not a multiple of 1024, so the upload ends in a partial block that must arrive
    // too.
    const std::string bytes(100 * 1024 + 7, 'q');
    ASSERT_FALSE(fs::writeFileAtomically(upload, bytes));
    auto put = peer.run({"put", upload, peer.remote("uploaded.bin")});
    ASSERT_EQ(put.status, 0) << put.output;
    EXPECT_EQ(disk.read("uploaded.bin"), bytes);
    // The trailing slash marks the target as a folder, so up.bin keeps its name and lands at
    // tree/up.bin.
    auto putInto = peer.run({"put", upload, peer.remote("tree/")});
    ASSERT_EQ(putInto.status, 0) << putInto.output;
    EXPECT_EQ(disk.read("tree/up.bin"), bytes);

    // mkdir
    auto mkdir = peer.run({"mkdir", peer.remote("made")});
    ASSERT_EQ(mkdir.status, 0) << mkdir.output;
    EXPECT_TRUE(fs::isDirectory(disk.file("made")));

    // mv into a folder, and mv to a new name in the same folder
    auto move = peer.run({"mv", peer.remote("a.txt"), peer.remote("made")});
    ASSERT_EQ(move.status, 0) << move.output;
    EXPECT_FALSE(disk.exists("a.txt"));
    EXPECT_EQ(disk.read("made/a.txt"), "hello");
    auto rename = peer.run({"mv", peer.remote("b.txt"), peer.remote("c d.txt")});
    ASSERT_EQ(rename.status, 0) << rename.output;
    EXPECT_FALSE(disk.exists("b.txt"));
    EXPECT_EQ(disk.read("c d.txt"), "to be renamed");

    // chmod
    auto chmod = peer.run({"chmod", "600", peer.remote("c d.txt")});
    ASSERT_EQ(chmod.status, 0) << chmod.output;
    EXPECT_EQ(modeOf(disk.file("c d.txt")), 0600u);

    // rm of a file, and of a folder with its contents
    auto rmFile = peer.run({"rm", peer.remote("uploaded.bin")});
    ASSERT_EQ(rmFile.status, 0) << rmFile.output;
    EXPECT_FALSE(disk.exists("uploaded.bin"));
    // By now the folder holds up.bin and inner/deep.txt, so rm has to empty a nested folder before
    // it can remove the outer one.
    auto rmTree = peer.run({"rm", peer.remote("tree")});
    ASSERT_EQ(rmTree.status, 0) << rmTree.output;
    EXPECT_FALSE(disk.exists("tree"));

    // The password never shows.
    for (const auto *r : {&list, &get, &put, &mkdir, &move, &rename, &chmod, &rmFile, &rmTree})
        EXPECT_EQ(r->output.find(peer.password()), std::string::npos);
}

TEST_P(RemoteToolTest, FailuresPrintTheErrorAndExitNonZero)
{
    Peer peer(GetParam());
    peer.folder->write("a.txt", "hello");
    peer.folder->mkdir("folder");
    const std::string local = peer.dir.file("x.txt");

    auto missing = peer.run({"get", peer.remote("missing.txt"), local});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("remote-tool: error "), std::string::npos) << missing.output;
    // A failed download must not leave even an empty file at the local path.
    EXPECT_FALSE(fs::existsAtPath(local));

    // A rename may not leave the folder; an existing name is not replaced.
    auto away = peer.run({"mv", peer.remote("a.txt"), peer.remote("nowhere/b.txt")});
    EXPECT_EQ(away.status, 1) << away.output;
    // Here the target is an existing file, not a folder, so the move counts as a rename to a taken
    // name and both entries must survive.
    auto taken = peer.run({"mv", peer.remote("folder"), peer.remote("a.txt")});
    EXPECT_EQ(taken.status, 1) << taken.output;
    EXPECT_EQ(peer.folder->read("a.txt"), "hello");
    EXPECT_TRUE(fs::isDirectory(peer.folder->file("folder")));

    // A missing folder has to be an error; an empty listing with status 0 would look like a folder
    // without entries.
    auto listFile = peer.run({"list", peer.remote("no-such-folder")});
    EXPECT_EQ(listFile.status, 1) << listFile.output;
}

// Runs both parameterized tests once per kind, eight runs in all, with names ending in for example
// "/proftpd_ftps".
INSTANTIATE_TEST_SUITE_P(Servers, RemoteToolTest, ::testing::Values(Kind::PyFtp, Kind::Proftpd, Kind::Ftps, Kind::Sftp),
                         [](const auto &info) { return kindName(info.param); });

TEST(RemoteTool, WrongPasswordIsARefusedLogin)
{
    PyFtpServer server;
    std::string output;
    int status = testsupport::runProgram({kTool, server.url(), server.user(), "not-the-password", "list", "/"}, {},
                                         &output);
    EXPECT_EQ(status, 1);
    // Status 1 covers every failed operation, so the printed code is what tells a refused login
    // from, say, a failed connection.
    EXPECT_NE(output.find("remote-tool: error SMB 67"), std::string::npos) << output;
}

TEST(RemoteTool, UnknownHostKeysAreRefusedUnlessAccepted)
{
    SshServer server;
    server.folder().write("a.txt", "hello");
    const std::vector<std::string> login = {server.url(), server.user(), server.password(), "list",
                                            server.folder().path()};
    std::vector<std::string> refused = {kTool};
    refused.insert(refused.end(), login.begin(), login.end());
    std::string output;
    EXPECT_EQ(testsupport::runProgram(refused, {}, &output), 1);
    EXPECT_NE(output.find("remote-tool: error SMB"), std::string::npos) << output;
    // No entry may appear, which shows that the refusal came before any listing was printed.
    EXPECT_EQ(output.find("a.txt"), std::string::npos);

    std::vector<std::string> accepted = {kTool, "--accept-new-host-key"};
    accepted.insert(accepted.end(), login.begin(), login.end());
    // Cleared so that the checks below cannot match text left from the refused run.
    output.clear();
    EXPECT_EQ(testsupport::runProgram(accepted, {}, &output), 0) << output;
    // Accepting a new key must still print its fingerprint, so the user can compare it with the
    // server's.
    EXPECT_NE(output.find(server.hostKeyFingerprint()), std::string::npos) << output;
    EXPECT_FALSE(listed(output, "a.txt").empty()) << output;
}

TEST(RemoteTool, CommandLineMistakesShowTheUsage)
{
    // In order: no arguments, no command, list without a path, get without a local target, an
    // unknown command, an unsupported scheme, an unknown option and an option without its value.
    // No server is started, so a line that wrongly got through would fail to connect and not give
    // status 2.
    const std::vector<std::vector<std::string>> mistakes = {
        {},
        {"ftp://127.0.0.1:1/", "u", "p"},
        {"ftp://127.0.0.1:1/", "u", "p", "list"},
        {"ftp://127.0.0.1:1/", "u", "p", "get", "/a"},
        {"ftp://127.0.0.1:1/", "u", "p", "frobnicate", "/a"},
        {"http://127.0.0.1:1/", "u", "p", "list", "/"},
        {"--bogus", "ftp://127.0.0.1:1/", "u", "p", "list", "/"},
        {"--ca"},
    };
    for (const auto &args : mistakes) {
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string output;
        EXPECT_EQ(testsupport::runProgram(argv, {}, &output), 2) << ::testing::PrintToString(args);
        EXPECT_NE(output.find("usage: remote-tool"), std::string::npos);
    }
}
