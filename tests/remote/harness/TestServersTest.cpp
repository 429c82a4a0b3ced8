// The test peers themselves, checked with the curl command-line client: each
// starts on loopback, accepts the test user, refuses a wrong password, and
// shows the behaviour its options promise.
#include "tests/support/common/Network.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// Checks the test servers and the process and network helpers from outside, with the curl program,
// plain sockets and small shell commands. A server test starts a server, builds curl's arguments
// from that server's user, password and URL, and judges the exit status and the collected text.
// The login tests run over several kinds of server through a fixture that reduces each kind to a
// folder, a login and a function building the arguments. The other tests look at what a single
// server or helper promises, such as a fault mode or a refused host key.
struct CurlResult {
    // No program can exit with -1, so a result that was never filled in does not look like a
    // success.
    int exit = -1;
    std::string output;
};

// Runs curl with the common options placed before the caller's. Progress output is off but error
// messages stay, and a transfer slower than 1 byte per second for 300 seconds is ended, so a stuck
// server fails the test instead of blocking it. Some tests search for --verbose lines, which curl
// writes to standard error, so the collected output has to include that stream.
CurlResult curl(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/usr/bin/curl", "--silent", "--show-error", "--speed-limit", "1", "--speed-time", "300"});
    CurlResult r;
    r.exit = runProgram(args, {}, &r.output);
    return r;
}

std::string userpwd(const std::string &user, const std::string &password)
{
    return user + ":" + password;
}

// The label is seven characters long, so "SHA256:abc" becomes "abc".
std::string sha256Of(const SshServer &server)
{
    // curl wants the base64 digest without the "SHA256:" label.
    return server.hostKeyFingerprint().substr(7);
}

// One row per kind of server: how to start it and how curl reaches it.
struct Peer {
    const char *name;
    std::function<std::vector<std::string>(const std::string &password, const std::string &path)> args;
    std::function<const ServedFolder &()> folder;
};

} // namespace

// Starts a fresh server of the kind named by the parameter for each test. The test bodies use only
// the fields below and need not know which server class is behind them.
class PeerLoginTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        std::string kind = GetParam();
        if (kind == "proftpd") {
            auto s = std::make_shared<ProftpdServer>();
            // The field and the lambda below both hold the server, so the lambda can be called at
            // any time during the test.
            keep_ = s;
            // A plain pointer into the server object, valid only as long as keep_ holds that
            // server.
            folder_ = &s->folder();
            args_ = [s](const std::string &pw, const std::string &path) {
                return std::vector<std::string>{"--user", userpwd(s->user(), pw), s->url() + path};
            };
            user_ = s->user();
            password_ = s->password();
        } else if (kind == "ftps") {
            // With implicit TLS the connection is encrypted from its first byte. The certificate
            // comes from the test CA, which curl does not know by itself, hence the --cacert
            // argument below.
            auto s = std::make_shared<ProftpdServer>(ProftpdOptions{.implicitTls = true});
            keep_ = s;
            folder_ = &s->folder();
            args_ = [s](const std::string &pw, const std::string &path) {
                return std::vector<std::string>{"--cacert", TestCertificates::shared().caFile(), "--user",
                                                userpwd(s->user(), pw), s->url() + path};
            };
            user_ = s->user();
            password_ = s->password();
        } else if (kind == "pyftpdlib") {
            auto s = std::make_shared<PyFtpServer>();
            keep_ = s;
            folder_ = &s->folder();
            args_ = [s](const std::string &pw, const std::string &path) {
                return std::vector<std::string>{"--user", userpwd(s->user(), pw), s->url() + path};
            };
            user_ = s->user();
            password_ = s->password();
        } else {
            // This branch takes any remaining name, so a misspelt parameter would start an SSH
            // server instead of failing.
            auto s = std::make_shared<SshServer>();
            keep_ = s;
            folder_ = &s->folder();
            // In curl's SFTP URLs a path starts at the file system's root; "~/" makes it start at
            // the login's home folder. The expected host key is given as a digest, so no
            // known-hosts file is involved.
            args_ = [s](const std::string &pw, const std::string &path) {
                return std::vector<std::string>{"--hostpubsha256", sha256Of(*s), "--user", userpwd(s->user(), pw),
                                                s->url() + "~/" + path};
            };
            user_ = s->user();
            password_ = s->password();
        }
    }

    // A shared_ptr<void> remembers how to destroy the object it was made from, so this one field
    // can own any of the server classes.
    std::shared_ptr<void> keep_;
    const ServedFolder *folder_ = nullptr;
    // Takes the password and the path as arguments, so a test can send a wrong password with
    // everything else unchanged.
    std::function<std::vector<std::string>(const std::string &, const std::string &)> args_;
    std::string user_, password_;
};

TEST_P(PeerLoginTest, ServesTheFolderToTheTestUserAndRefusesAWrongPassword)
{
    folder_->write("hello.txt", "hello, peer\n");
    folder_->mkdir("sub/inner");

    // With an empty path the URL names the folder, and curl lists it instead of fetching a file.
    CurlResult listing = curl(args_(password_, ""));
    ASSERT_EQ(listing.exit, 0) << listing.output;
    EXPECT_NE(listing.output.find("hello.txt"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("sub"), std::string::npos) << listing.output;

    CurlResult file = curl(args_(password_, "hello.txt"));
    ASSERT_EQ(file.exit, 0) << file.output;
    EXPECT_EQ(file.output, "hello, peer\n");

    CurlResult refused = curl(args_(password_ + "x", ""));
    // 67 is curl's "login denied". Checking for this exact code tells a refused password from a
    // server that could not be reached.
    EXPECT_EQ(refused.exit, 67) << refused.output;
}

TEST_P(PeerLoginTest, AcceptsUploadsIntoTheFolder)
{
    // Upload through curl's -T from a file written into the folder's sibling.
    std::string local = folder_->write("source.bin", std::string(5000, 'z'));
    auto args = args_(password_, "sub/uploaded.bin");
    // Inserted at the front, which leaves the URL from args_ as the last argument.
    args.insert(args.begin(), {"--ftp-create-dirs", "-T", local});
    folder_->mkdir("sub");
    CurlResult up = curl(args);
    ASSERT_EQ(up.exit, 0) << up.output;
    EXPECT_EQ(folder_->read("sub/uploaded.bin"), std::string(5000, 'z'));
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerLoginTest, ::testing::Values("proftpd", "ftps", "pyftpdlib", "sshd"),
                         [](const auto &info) { return std::string(info.param); });

TEST(ProftpdServerTest, AnnouncesMlsdMfmtAndUtf8AndNamesTheLoginFolder)
{
    ProftpdServer server;
    // curl sends the -Q commands after the login and before the listing. With --verbose the
    // server's replies appear as lines starting with "< ", and the checks below look for their
    // text.
    CurlResult r = curl({"--verbose", "--user", userpwd(server.user(), server.password()), "-Q", "FEAT", "-Q",
                         "PWD", server.url()});
    ASSERT_EQ(r.exit, 0) << r.output;
    EXPECT_NE(r.output.find("< 211-"), std::string::npos) << r.output;
    for (const char *feature : {" MLST ", " MFMT", " UTF8"})
        EXPECT_NE(r.output.find(feature), std::string::npos) << feature << "\n" << r.output;
    EXPECT_NE(r.output.find("257 \"" + server.loginPath() + "\""), std::string::npos) << r.output;
}

TEST(NetworkTest, OnlyAListeningSocketCountsAsListening)
{
    // The port is free at this moment but not reserved; the bind below fails if another process
    // takes it in between.
    const uint16_t port = freeTcpPort();
    EXPECT_FALSE(isListening(port));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const sockaddr_in address = loopbackAddress(port);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // Bound but not listening: a connection now is refused.
    EXPECT_FALSE(isListening(port));
    ASSERT_EQ(listen(fd, 1), 0);
    EXPECT_TRUE(isListening(port));
    close(fd);
    // Closing the socket ends the listening at once, so the answer must come from a new probe and
    // not from an earlier result.
    EXPECT_FALSE(isListening(port));
}

TEST(ProftpdServerTest, TakesAConnectionTheMomentItIsConstructed)
{
    // proftpd announces its start before it listens; on a busy machine a
    // client that connected on that word alone was refused.
    for (int round = 0; round < 5; ++round) {
        // Built inside the loop, so each of the five rounds tests a new start.
        ProftpdServer server;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const sockaddr_in peer = loopbackAddress(server.port());
        // There is a single attempt without a retry: the constructor may return only when the port
        // already accepts connections.
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer), 0)
            << "round " << round << ": " << strerror(errno);
        close(fd);
    }
}

TEST(ProftpdServerTest, ChrootedServerCallsTheLoginFolderRoot)
{
    // Inside the chroot the server's root is the login folder, so PWD answers "/" and not the path
    // on disk.
    ProftpdServer server(ProftpdOptions{.chroot = true});
    CurlResult r = curl({"--verbose", "--user", userpwd(server.user(), server.password()), "-Q", "PWD", server.url()});
    ASSERT_EQ(r.exit, 0) << r.output;
    EXPECT_NE(r.output.find("257 \"/\""), std::string::npos) << r.output;
}

TEST(ProftpdServerTest, ImplicitTlsIsVerifiedAgainstTheTestCa)
{
    ProftpdServer trusted(ProftpdOptions{.implicitTls = true});
    ProftpdServer untrusted(ProftpdOptions{.implicitTls = true, .untrustedCertificate = true});
    const std::string ca = TestCertificates::shared().caFile();
    // One login serves both servers, because the bad certificate ends the connection before a user
    // name is sent.
    const std::string login = userpwd(trusted.user(), trusted.password());

    // Exit code 60 is curl's failed verification of the peer. The first two rows need a
    // certificate that covers both the loopback address and "localhost".
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {"trusted CA, by address", {"--cacert", ca, "--user", login, trusted.url()}, 0},
        {"trusted CA, by name", {"--cacert", ca, "--user", login, "ftps://localhost:" + std::to_string(trusted.port()) + "/"}, 0},
        {"system trust only", {"--user", login, trusted.url()}, 60},
        {"certificate of another CA", {"--cacert", ca, "--user", login, untrusted.url()}, 60},
    };
    for (const auto &c : cases) {
        CurlResult r = curl(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.what << ": " << r.output;
    }
}

TEST(PyFtpServerTest, LogsEveryCommandWithThePasswordMasked)
{
    PyFtpServer server;
    CurlResult r = curl({"--user", userpwd(server.user(), server.password()), "-Q", "FEAT", server.url()});
    ASSERT_EQ(r.exit, 0) << r.output;
    auto commands = server.commands();
    // Must be an ASSERT, since the next lines index the vector. The four are at least USER, PASS,
    // FEAT and LIST.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_EQ(commands[0], "USER " + server.user());
    EXPECT_EQ(commands[1], "PASS ****");
    EXPECT_EQ(server.countCommands("FEAT"), 1);
    EXPECT_EQ(server.countCommands("LIST"), 1);
    for (const auto &c : commands)
        EXPECT_EQ(c.find(server.password()), std::string::npos) << c;

    server.clearCommands();
    EXPECT_TRUE(server.commands().empty());
}

TEST(PyFtpServerTest, FaultModesChangeWhatTheServerAnswers)
{
    // Each row changes the options of a new server and gives curl's expected exit code, a text
    // that must appear and one that must not. Code 18 is a transfer that ended early, and 21 is a
    // refused -Q command.
    struct Case {
        const char *what;
        std::function<void(PyFtpOptions &)> configure;
        std::vector<std::string> extra;
        std::string path;
        int exit;
        std::string inOutput;
        std::string notInOutput;
    } cases[] = {
        {"DOS listing puts names at column 39", [](auto &o) { o.dosListing = true; }, {}, "", 0,
         "                 12 data.txt", "rw"},
        {"RETR cut after 5 bytes", [](auto &o) { o.retrCutAfter = 5; }, {}, "data.txt", 18, "01234", "56789"},
        {"OPTS UTF8 ON refused", [](auto &o) { o.refuseOptsUtf8 = true; }, {"-Q", "OPTS UTF8 ON"}, "", 21, "",
         "data.txt"},
        {"OPTS UTF8 ON accepted", [](auto &) {}, {"-Q", "OPTS UTF8 ON"}, "", 0, "data.txt", ""},
        {"MKD refused with 550", [](auto &o) { o.refusals = {{"MKD", "550 Not allowed."}}; }, {"-Q", "MKD x"}, "",
         21, "550", ""},
        {"FEAT without MLST", [](auto &o) { o.noMlsd = true; }, {"--verbose", "-Q", "FEAT"}, "", 0, "SIZE",
         "MLST"},
    };
    for (auto &c : cases) {
        PyFtpOptions options;
        c.configure(options);
        PyFtpServer server(options);
        // The content is 12 bytes long, which is the size the DOS row expects before the name. Cut
        // after 5 bytes, it leaves "01234".
        server.folder().write("data.txt", "0123456789\n\n");
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"--user", userpwd(server.user(), server.password()), server.url() + c.path});
        CurlResult r = curl(args);
        EXPECT_EQ(r.exit, c.exit) << c.what << ": " << r.output;
        EXPECT_NE(r.output.find(c.inOutput), std::string::npos) << c.what << ": " << r.output;
        // The empty string is found at position 0 of any text, so this check has to be skipped
        // when nothing is forbidden. For the same reason an empty inOutput passes without testing
        // anything.
        if (!c.notInOutput.empty()) {
            EXPECT_EQ(r.output.find(c.notInOutput), std::string::npos) << c.what << ": " << r.output;
        }
    }
}

TEST(PyFtpServerTest, FalsePasvAddressIsIgnoredOnlyWhenCurlSkipsIt)
{
    PyFtpOptions options;
    options.falsePasvAddress = "127.0.0.2";
    PyFtpServer server(options);
    server.folder().write("data.txt", "abc");
    // An EPSV reply carries no address, so EPSV is switched off to make curl use the PASV reply
    // with the false one.
    std::vector<std::string> base = {"--disable-epsv", "--user", userpwd(server.user(), server.password())};

    auto skip = base;
    skip.insert(skip.end(), {"--ftp-skip-pasv-ip", server.url() + "data.txt"});
    CurlResult ok = curl(skip);
    EXPECT_EQ(ok.exit, 0) << ok.output;
    EXPECT_EQ(ok.output, "abc");

    auto follow = base;
    follow.insert(follow.end(), {"--ftp-pasv", server.url() + "data.txt"});
    // curl may ignore the address by default, so following it has to be asked for explicitly.
    follow.insert(follow.begin(), "--no-ftp-skip-pasv-ip");
    CurlResult refused = curl(follow);
    // Only a failure is required; the exact code depends on how the connection to the false
    // address fails.
    EXPECT_NE(refused.exit, 0) << refused.output;
}

TEST(SshServerTest, RefusesAHostKeyOtherThanItsOwn)
{
    SshServer server;
    // The key of another server under this server's name.
    std::string wrong = "AAAA" + sha256Of(server).substr(4);
    // The altered digest keeps its length and its base64 characters, so it is still well formed
    // and has to be refused by comparison.
    std::swap(wrong[4], wrong[5]);
    CurlResult r = curl({"--hostpubsha256", wrong, "--user", userpwd(server.user(), server.password()),
                         server.url() + "~/"});
    EXPECT_EQ(r.exit, 60) << r.output;
    EXPECT_NE(server.knownHostsLine(), server.otherKnownHostsLine());
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // host is in brackets because known-hosts lines write it that way when a port is given.
    EXPECT_EQ(server.knownHostsLine().rfind("[127.0.0.1]:" + std::to_string(server.port()) + " ssh-ed25519 ", 0), 0u);
}

TEST(ChildProcessTest, StopEndsTheProgramAndItsChildren)
{
    ChildProcess p;
    // The shell prints "started" after launching sleep, so the child exists once the text is seen,
    // and "wait" keeps the shell itself alive.
    p.start({"/bin/sh", "-c", "sleep 300 & echo started; wait"});
    ASSERT_TRUE(p.waitForOutput("started", 120));
    EXPECT_TRUE(p.running());
    p.stop();
    EXPECT_FALSE(p.running());
}

TEST(ChildProcessTest, WaitForOutputAnswersFalseWhenTheProgramEnds)
{
    ChildProcess p;
    p.start({"/bin/sh", "-c", "echo something else"});
    EXPECT_FALSE(p.waitForOutput("never printed", 10));
    // What the program printed must still be readable after it has ended.
    EXPECT_NE(p.output().find("something else"), std::string::npos);
}

TEST(ChildProcessTest, RunProgramFeedsInputAndCollectsOutput)
{
    std::string out;
    // cat ends when its input is closed, so this call would hang if runProgram left the input
    // open.
    EXPECT_EQ(runProgram({"/bin/cat"}, "line one\nline two\n", &out), 0);
    EXPECT_EQ(out, "line one\nline two\n");
    EXPECT_EQ(runProgram({"/bin/sh", "-c", "exit 3"}), 3);
    // 127 is the shell's status for a command that was not found; here it stands for a program
    // that could not be started.
    EXPECT_EQ(runProgram({"/nonexistent/program"}), 127);
}
