// The FTP server inside the process, on the main run loop: the service's
// start and stop, the account, the sharing address, connections leaving the
// list, a stop during an upload, and thumbnails of uploaded images. Clients
// are raw sockets whose replies are read once the loop has been pumped.
#include "server/FtpAccount.h"
#include "server/FtpConnection.h"
#include "server/FtpLoginChecker.h"
#include "server/FtpServer.h"
#include "server/FtpServerService.h"
#include "server/NetworkHelper.h"

#include "util/AppPreference.h"
#include "util/CommonUtils.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/MainLoopAsio.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/security/SecretDigest.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserFile.h"

#include "FtpTestSupport.h"
#include "tests/support/common/FolderWatch.h"
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::MainLoop;

namespace {

constexpr double kLimit = 300; // seconds; only stops a hang
// An upload whose copy onto another disk would hold the loop for seconds.
constexpr int kLargeUploadMegabytes = 1024;

// A client socket driven from the test's thread: writes go to the kernel at
// once, replies are collected without blocking while the loop is pumped.
class RawClient {
public:
    explicit RawClient(uint16_t port, const std::string &sourceAddress = "")
    {
        fd_ = ftptest::FtpClient::connectTo(port, sourceAddress);
    }
    // A client whose receive window is as small as the system allows, so
    // that a few replies it does not read fill its side of the connection.
    struct SmallWindow {};
    RawClient(uint16_t port, SmallWindow)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int smallest = 1; // raised to the system's minimum
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        // Each send leaves at once, not held until earlier ones are
        // acknowledged: the server sees the commands step by step.
        const int noDelay = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~RawClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    void send(const std::string &line) { ftptest::FtpClient::writeAll(fd_, line + "\r\n"); }
    const std::string &received()
    {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                // The end of the stream, or a reset: the server closed.
                closed_ = closed_ || n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
                break;
            }
            text_.append(buf, size_t(n));
        }
        return text_;
    }
    bool waitFor(const std::string &needle)
    {
        return MainLoop::runUntil([&] { return received().find(needle) != std::string::npos; }, kLimit);
    }
    // Whether a reply line of this code came: the code opens a line, so the
    // digits of a port or a size elsewhere in a reply never count.
    bool gotReply(const std::string &code)
    {
        const std::string &text = received();
        for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            if (text.compare(at, code.size(), code) == 0 && at + code.size() < text.size() &&
                (text[at + code.size()] == ' ' || text[at + code.size()] == '-'))
                return true;
            if (text.find('\n', at) == std::string::npos)
                break;
        }
        return false;
    }
    void drop()
    {
        close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    std::string text_;
    bool closed_ = false;
};

class FtpServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Digests made here only need to be right, not expensive.
        savedWorkFactor = platform::SecretDigest::workFactor();
        platform::SecretDigest::setWorkFactor(1000);
        AppPreference::sharedAppPreference()->load();
    }
    void TearDown() override
    {
        FtpServerService::sharedFtpServerService().stopServer();
        MainLoop::drain();
        platform::SecretDigest::setWorkFactor(savedWorkFactor);
    }
    std::shared_ptr<FtpServer> startServer(FtpServerConfig config)
    {
        auto server = FtpServer::create(MainLoop::ioContext(), std::move(config));
        EXPECT_FALSE(server->start());
        return server;
    }
    FtpServerConfig config()
    {
        auto c = FtpServerService::makeConfig("127.0.0.1", 0);
        c.failedLoginDelay = 0;
        return c;
    }
    // Points the config's staging folder at a new folder (named with name)
    // on another file system than its shared folder, so that uploads are
    // copied into place; empty when there is none here.
    static std::string stageOnAnotherFileSystem(FtpServerConfig &cfg, const std::string &name)
    {
        struct stat staging{}, root{};
        if (::stat(cfg.rootFolder.c_str(), &root) != 0 || ::stat("/dev/shm", &staging) != 0 ||
            ::access("/dev/shm", W_OK) != 0 || staging.st_dev == root.st_dev)
            return "";
        const std::string shm = "/dev/shm/mordax-ftp-" + name + "-" + std::to_string(::getpid());
        fs::create_directories(shm);
        cfg.stagingFolder = shm;
        return shm;
    }

    testsupport::ScopedContainer container;
    unsigned savedWorkFactor = 0;
};

// A password check that holds until the test lets it through, in place of a
// slow digest. It records who was checked, in order, and whether a check ran
// on the loop's thread (where it must never be: there it does not wait, or
// the loop would wait for itself).
class LoginGate {
public:
    static constexpr int kOpen = 1 << 30;

    bool check(const std::string &user, const std::string &password)
    {
        std::unique_lock lock(mutex_);
        started_.push_back(user);
        if (platform::dispatch::isMainThread()) {
            ranOnLoopThread_ = true;
        } else {
            // The limit only ends a test that went wrong.
            changed_.wait_for(lock, std::chrono::seconds(int(kLimit)), [&] { return permits_ > 0; });
            if (permits_ > 0 && permits_ != kOpen)
                --permits_;
        }
        return user == "ivy" && password == "right";
    }
    void setPermits(int permits)
    {
        std::lock_guard lock(mutex_);
        permits_ = permits;
        changed_.notify_all();
    }
    std::vector<std::string> started()
    {
        std::lock_guard lock(mutex_);
        return started_;
    }
    bool ranOnLoopThread()
    {
        std::lock_guard lock(mutex_);
        return ranOnLoopThread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_ = kOpen;
    std::vector<std::string> started_;
    bool ranOnLoopThread_ = false;
};

// Clients that send a wrong password, from one address.
std::vector<std::unique_ptr<RawClient>> startFlood(uint16_t port, int count)
{
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < count; ++i) {
        flood.push_back(std::make_unique<RawClient>(port));
        flood.back()->send("USER mallory");
        flood.back()->send("PASS wrong-" + std::to_string(i));
    }
    return flood;
}

} // namespace

TEST(NetworkHelper, TheSharingAddressFollowsTheInterfaceSetting)
{
    using platform::net::InterfaceAddress;
    std::vector<InterfaceAddress> list = {{"lo", "127.0.0.1", true},
                                          {"eth0", "10.0.0.5", false},
                                          {"wlan0", "192.168.1.2", false},
                                          {"wlan0", "192.168.1.9", false}};
    struct Case {
        std::vector<InterfaceAddress> list;
        std::string interfaceName, expected;
    };
    for (const auto &c : std::vector<Case>{{list, "", "10.0.0.5"},
                                           {list, "wlan0", "192.168.1.9"}, // the last one listed
                                           {list, "lo", "127.0.0.1"},
                                           {list, "en0", "error"},
                                           {{{"lo", "127.0.0.1", true}}, "", "error"},
                                           {{}, "", "error"}})
        EXPECT_EQ(NetworkHelper::addressForInterface(c.list, c.interfaceName), c.expected) << c.interfaceName;
}

TEST_F(FtpServiceTest, TheAccountRefusesEveryLoginUntilAPasswordIsSetAndKeepsOnlyADigest)
{
    EXPECT_FALSE(FtpAccount::hasPassword());
    EXPECT_FALSE(FtpAccount::verify("", ""));
    EXPECT_FALSE(FtpAccount::verify("anyone", "anything"));
    EXPECT_FALSE(FtpAccount::setAccount("", "pw"));
    EXPECT_FALSE(FtpAccount::setAccount("dave", ""));
    EXPECT_FALSE(FtpAccount::hasPassword());

    ASSERT_TRUE(FtpAccount::setAccount("dave", "Plain-Secret-42"));
    EXPECT_TRUE(FtpAccount::verify("dave", "Plain-Secret-42"));
    for (auto [user, password] : std::vector<std::pair<std::string, std::string>>{
             {"dave", "plain-secret-42"}, {"Dave", "Plain-Secret-42"}, {"dave", ""}, {"", "Plain-Secret-42"},
             {"dave", "Plain-Secret-42 "}})
        EXPECT_FALSE(FtpAccount::verify(user, password)) << user << "/" << password;

    // The password is nowhere in the clear: not in the settings file, not in
    // the keychain file, not anywhere in the container.
    EXPECT_EQ(ftptest::readFile(AppPreference::prefFilePath()).find("dave") != std::string::npos, true);
    for (auto &e : fs::recursive_directory_iterator(container.home()))
        if (e.is_regular_file()) {
            EXPECT_EQ(ftptest::readFile(e.path()).find("Plain-Secret-42"), std::string::npos) << e.path();
        }

    FtpAccount::clearAccount();
    EXPECT_FALSE(FtpAccount::verify("dave", "Plain-Secret-42"));
    EXPECT_EQ(FtpAccount::userName(), "");
}

TEST_F(FtpServiceTest, StartsOnTheSharingAddressAndStops)
{
    auto &service = FtpServerService::sharedFtpServerService();
    auto prefs = AppPreference::sharedAppPreference();
    ASSERT_TRUE(FtpAccount::setAccount("erin", "pw"));

    prefs->setValueForKey(platform::PlistValue("no-such-interface0"), kPrefFtpServerInterface);
    service.startServer();
    EXPECT_FALSE(service.online());
    EXPECT_EQ(service.localIPAddress(), std::optional<std::string>("error"));

    prefs->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
    service.setPortNumber(testsupport::freeTcpPort());
    service.startServer();
    ASSERT_TRUE(service.online());
    EXPECT_EQ(service.localIPAddress(), std::optional<std::string>("127.0.0.1"));
    EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled());

    RawClient client(service.portNumber());
    ASSERT_TRUE(client.waitFor("220 "));
    client.send("USER erin");
    client.send("PASS pw");
    client.send("PWD");
    EXPECT_TRUE(client.waitFor("257 \"/\" is the current directory.\r\n"));

    service.stopServer();
    EXPECT_FALSE(service.online());
    EXPECT_FALSE(service.localIPAddress());
    EXPECT_FALSE(service.ftpServer());
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
    // The client is dropped without a reply.
    EXPECT_TRUE(MainLoop::runUntil([&] { client.received(); return client.closed(); }, kLimit));
    EXPECT_EQ(client.received().find("200 NOOP"), std::string::npos);

    // Stopping a stopped service only puts the idle timer back.
    UIApplication::sharedApplication().setIdleTimerDisabled(true);
    service.stopServer();
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
}

TEST_F(FtpServiceTest, APortThatIsTakenIsReportedInsteadOfReadingAsOnline)
{
    auto &service = FtpServerService::sharedFtpServerService();
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
    auto holder = startServer(config());
    service.setPortNumber(holder->portNumber());
    service.startServer();
    EXPECT_FALSE(service.online());
    EXPECT_TRUE(service.lastError());
    holder->stopFtpServer();
}

TEST_F(FtpServiceTest, ClosedConnectionsLeaveTheListAtOnce)
{
    auto server = startServer(config());
    RawClient a(server->portNumber()), b(server->portNumber()), c(server->portNumber());
    ASSERT_TRUE(MainLoop::runUntil([&] { return server->connections().size() == 3; }, kLimit));
    b.drop();
    EXPECT_TRUE(MainLoop::runUntil([&] { return server->connections().size() == 2; }, kLimit));
    a.send("QUIT");
    EXPECT_TRUE(a.waitFor("221 Thank you"));
    EXPECT_TRUE(MainLoop::runUntil([&] { return server->connections().size() == 1; }, kLimit));
    server->stopFtpServer();
    EXPECT_TRUE(server->connections().empty());
}

// Logs a raw client in with the account's password "pw".
bool logIn(RawClient &client, const std::string &user)
{
    client.send("USER " + user);
    client.send("PASS pw");
    return client.waitFor("230 User " + user + " logged in.");
}

// Replies of one kind a raw client has received so far.
std::size_t countOf(RawClient &client, const std::string &reply)
{
    const std::string &text = client.received();
    std::size_t count = 0;
    for (auto at = text.find(reply); at != std::string::npos; at = text.find(reply, at + reply.size()))
        ++count;
    return count;
}

// A path of many levels costs each command a look-up or two per level: a
// MKD that makes a thousand nested folders, and every command that walks
// them again, leaves the loop free for the other clients.
TEST_F(FtpServiceTest, DeepPathsAreWalkedOnceAndHoldNoOtherClient)
{
    ASSERT_TRUE(FtpAccount::setAccount("kim", "pw"));
    auto cfg = config();
    auto server = startServer(cfg);
    RawClient deep(server->portNumber()), other(server->portNumber());
    ASSERT_TRUE(logIn(deep, "kim"));
    ASSERT_TRUE(logIn(other, "kim"));
    testsupport::InProcessMainLoopWatch watch;
    std::size_t round = 0;
    for (int depth : {10, 250, 1000}) {
        SCOPED_TRACE(depth);
        ++round;
        const std::string top = "/deep" + std::to_string(depth);
        std::string path = top;
        for (int i = 0; i < depth; ++i)
            path += "/a";
        deep.send("MKD " + path + "/");
        other.send("NOOP");
        deep.send("MKD " + path + "/b"); // every level but the last there already
        deep.send("CWD " + path);
        deep.send("SIZE b");
        deep.send("CWD /");
        ASSERT_TRUE(MainLoop::runUntil([&] { return countOf(deep, "Current directory is /\r\n") == round; }, kLimit));
        ASSERT_TRUE(MainLoop::runUntil([&] { return countOf(other, "200 NOOP command successful.") == round; }, kLimit));
        EXPECT_EQ(countOf(deep, "250 MKD command successful."), 2 * round) << deep.received().substr(0, 500);
        EXPECT_EQ(countOf(deep, "\r\n213 "), round);
        EXPECT_TRUE(fs::is_directory(cfg.rootFolder + path + "/b"));
        deep.send("DELE " + top);
        ASSERT_TRUE(MainLoop::runUntil([&] { return countOf(deep, "250 DELE " + top + " successful.") == 1; }, kLimit));
        EXPECT_FALSE(fs::exists(cfg.rootFolder + top));
    }
    EXPECT_TRUE(watch.reports().empty()) << testing::PrintToString(watch.reports());
    server->stopFtpServer();
}

// Work that grows with a folder or a file runs away from the loop, its
// reply sent when it ends and before the reply to any later command of its
// client: listings and a DELE of a folder of 200,000 files, and an upload
// copied onto another disk mounted inside the shared folder, while another
// client is answered.
TEST_F(FtpServiceTest, LargeRemovalsAndCopiesHoldNoOtherClient)
{
    ASSERT_TRUE(FtpAccount::setAccount("lee", "pw"));
    auto cfg = config();
    constexpr uint64_t kUploadBytes = uint64_t(kLargeUploadMegabytes) << 20;
    testsupport::SmallDisk disk(cfg.rootFolder + "/disk", kUploadBytes + (64 << 20));
    if (!disk.active())
        GTEST_SKIP() << disk.why();
    const std::string many = cfg.rootFolder + "/many";
    fs::create_directories(many);
    for (int i = 0; i < 200000; ++i)
        ::close(::open((many + "/file-" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    testsupport::TempDir work;
    const std::string source = work.file("large.bin");
    {
        std::ofstream out(source, std::ios::binary);
        const std::string block(1 << 20, 'L');
        for (int i = 0; i < kLargeUploadMegabytes; ++i)
            out << block;
    }
    auto server = startServer(cfg);
    RawClient deleter(server->portNumber()), other(server->portNumber());
    ASSERT_TRUE(logIn(deleter, "lee"));
    ASSERT_TRUE(logIn(other, "lee"));
    testsupport::InProcessMainLoopWatch watch;

    auto upload = ftptest::startProcess({"curl", "-s", "-S", "--user", "lee:pw", "-T", source,
                                         "ftp://127.0.0.1:" + std::to_string(server->portNumber()) + "/disk/"},
                                        work.path());
    // Each listing of the folder is read and made away from the loop too.
    const char *script = R"(
import ftplib, sys
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=300)
ftp.login("lee", "pw")
for command in ("LIST many", "NLST many", "MLSD many", "NLST many/file-1999*"):
    lines = []
    ftp.retrlines(command, lines.append)
    print(command, len(lines))
ftp.quit()
)";
    auto listings = ftptest::startProcess(
        {"/usr/bin/python3", "-c", script, std::to_string(server->portNumber())}, work.path());
    ASSERT_TRUE(MainLoop::runUntil([&] { return listings.finished(); }, kLimit)) << listings.err();
    ASSERT_EQ(listings.exitCode, std::optional<int>(0)) << listings.err();
    EXPECT_EQ(listings.out(), "LIST many 200001\nNLST many 200000\nMLSD many 200002\nNLST many/file-1999* 111\n");
    deleter.send("DELE many");
    deleter.send("NOOP");
    ASSERT_TRUE(deleter.waitFor("200 NOOP command successful."));
    const std::string &said = deleter.received();
    EXPECT_LT(said.find("250 DELE many successful."), said.find("200 NOOP command successful.")) << said;
    EXPECT_FALSE(fs::exists(many));
    ASSERT_TRUE(MainLoop::runUntil([&] { return upload.finished(); }, kLimit)) << upload.err();
    ASSERT_EQ(upload.exitCode, std::optional<int>(0)) << upload.err();
    EXPECT_EQ(fs::file_size(disk.folder() + "/large.bin"), kUploadBytes);
    other.send("NOOP");
    EXPECT_TRUE(other.waitFor("200 NOOP command successful."));
    EXPECT_TRUE(watch.reports().empty()) << testing::PrintToString(watch.reports());
    server->stopFtpServer();
}

TEST_F(FtpServiceTest, StoppingDuringAnUploadDropsItAndMovesNothing)
{
    ASSERT_TRUE(FtpAccount::setAccount("frank", "pw"));
    auto cfg = config();
    auto server = startServer(cfg);
    RawClient client(server->portNumber());
    client.send("USER frank");
    client.send("PASS pw");
    client.send("EPSV");
    ASSERT_TRUE(client.waitFor("229 Entering Extended Passive Mode (|||"));
    std::string text = client.received();
    auto at = text.find("(|||") + 4;
    int data = ftptest::FtpClient::connectTo(uint16_t(std::stoi(text.substr(at))));
    ASSERT_GE(data, 0);
    client.send("STOR half.bin");
    ASSERT_TRUE(client.waitFor("150 Opening BINARY mode data connection for 'half.bin'."));
    ftptest::FtpClient::writeAll(data, std::string(100'000, 'h'));
    auto staged = [&] {
        for (auto &e : fs::directory_iterator(cfg.stagingFolder))
            if (e.is_regular_file() && e.file_size() == 100'000)
                return true;
        return false;
    };
    ASSERT_TRUE(MainLoop::runUntil(staged, kLimit));
    server->stopFtpServer();
    close(data);
    MainLoop::drain();
    EXPECT_FALSE(fs::exists(cfg.rootFolder + "/half.bin"));
    EXPECT_TRUE(fs::is_empty(cfg.stagingFolder)) << "the part that came is discarded";
}

// Staged on another file system than the shared folder, an upload is copied
// beside its target under a staging name and renamed over it when whole: the
// target's name never holds a part of it, and no other name shows there.
TEST_F(FtpServiceTest, AnUploadStagedOnAnotherFileSystemTakesItsNameOnlyWhenWhole)
{
    ASSERT_TRUE(FtpAccount::setAccount("gina", "pw"));
    auto cfg = config();
    const std::string shm = stageOnAnotherFileSystem(cfg, "staging");
    if (shm.empty())
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as the shared folder";
    auto server = startServer(cfg);
    ftptest::writeFile(cfg.rootFolder + "/notes.txt", "the old notes\n");
    testsupport::TempDir work;
    const std::string payload(2 * 1024 * 1024, 'n');
    const std::string source = work.write("notes.txt", payload);

    testsupport::FolderWatch watch(cfg.rootFolder);
    auto upload = ftptest::startProcess({"curl", "-s", "-S", "--user", "gina:pw", "-T", source,
                                         "ftp://127.0.0.1:" + std::to_string(server->portNumber()) + "/notes.txt"},
                                        work.path());
    ASSERT_TRUE(MainLoop::runUntil([&] { return upload.finished(); }, 120)) << upload.err();
    ASSERT_EQ(upload.exitCode, std::optional<int>(0)) << upload.err();
    EXPECT_EQ(ftptest::readFile(cfg.rootFolder + "/notes.txt"), payload);
    const auto events = watch.events();
    EXPECT_TRUE(std::find(events.begin(), events.end(), "+notes.txt") != events.end()) << testing::PrintToString(events);
    for (const auto &event : events) {
        SCOPED_TRACE(event);
        EXPECT_NE(event, "-notes.txt");
        if (event != "+notes.txt") {
            EXPECT_TRUE(platform::fs::isStagingName(event.substr(1)));
        }
    }
    server->stopFtpServer();
    fs::remove_all(shm);
}

// An upload staged on another file system is copied as it was when the copy
// opened it: cut short meanwhile (by anything that truncates it), the copy
// fails, the client hears 451, not 226, and the file already under the
// target's name stays as it was, with no cut-off copy and no staging name
// left beside it.
TEST_F(FtpServiceTest, AnUploadCutShortWhileItIsCopiedAcrossFileSystemsLeavesTheTargetAsItWas)
{
    ASSERT_TRUE(FtpAccount::setAccount("ivy", "pw"));
    auto cfg = config();
    const std::string shm = stageOnAnotherFileSystem(cfg, "cut");
    if (shm.empty())
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as the shared folder";
    const std::string old = "the old notes\n";
    ftptest::writeFile(cfg.rootFolder + "/notes.txt", old);
    testsupport::TempDir work;
    constexpr std::size_t kBytes = 2 * 1024 * 1024;
    const std::string source = work.write("notes.txt", std::string(kBytes, 'n'));
    // The staging file is cut to half right after the copy opens it.
    auto cut = std::make_shared<std::atomic<bool>>(false);
    platform::fs::UserFile::setOpenedHookForTesting([shm, cut](const std::string &opened) {
        if (opened.rfind(shm + "/", 0) != 0 || cut->exchange(true))
            return;
        EXPECT_EQ(::truncate(opened.c_str(), off_t(kBytes / 2)), 0) << opened << ": " << std::strerror(errno);
    });
    struct Unhook {
        ~Unhook() { platform::fs::UserFile::setOpenedHookForTesting({}); }
    } unhook;
    auto server = startServer(cfg);
    const char *script = R"(
import ftplib, sys
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=300)
ftp.login("ivy", "pw")
try:
    with open(sys.argv[2], "rb") as f:
        print(ftp.storbinary("STOR notes.txt", f))
except ftplib.all_errors as e:
    print(e)
ftp.quit()
)";
    auto upload = ftptest::startProcess(
        {"/usr/bin/python3", "-c", script, std::to_string(server->portNumber()), source}, work.path());
    ASSERT_TRUE(MainLoop::runUntil([&] { return upload.finished(); }, kLimit)) << upload.err();
    ASSERT_EQ(upload.exitCode, std::optional<int>(0)) << upload.err();
    EXPECT_TRUE(cut->load());
    EXPECT_EQ(upload.out().substr(0, 4), "451 ") << upload.out();
    const std::string kept = ftptest::readFile(cfg.rootFolder + "/notes.txt");
    // Compared without printing: a cut-off copy is a megabyte.
    EXPECT_TRUE(kept == old) << kept.size() << " bytes under the target's name, not the old notes";
    for (auto &e : fs::directory_iterator(cfg.rootFolder))
        EXPECT_FALSE(platform::fs::isStagingName(e.path().filename().string())) << e.path();
    EXPECT_TRUE(fs::is_empty(shm));
    server->stopFtpServer();
    fs::remove_all(shm);
}

// The shared folder's disk fills during an upload, with the upload staged
// on that disk or copied onto it from another: the client hears 452 (no
// storage), not 226, and nothing of the upload is left, neither under its
// name nor as a staging file. The room that part took is free again: a
// small upload after it arrives.
TEST_F(FtpServiceTest, AnUploadThatMeetsAFullDiskIsAnswered452AndLeavesNothing)
{
    ASSERT_TRUE(FtpAccount::setAccount("hal", "pw"));
    testsupport::TempDir work;
    const std::string big = work.write("big.bin", std::string(3 << 20, 'b'));
    const std::string small = work.write("small.bin", std::string(4096, 's'));
    const char *script = R"(
import ftplib, sys
ftp = ftplib.FTP()
ftp.connect("127.0.0.1", int(sys.argv[1]), timeout=300)
ftp.login("hal", "pw")
for name in sys.argv[2:]:
    try:
        with open(name, "rb") as f:
            print(ftp.storbinary("STOR " + name.rsplit("/", 1)[-1], f))
    except ftplib.all_errors as e:
        print(e)
ftp.quit()
)";
    for (bool stagedOnTheFullDisk : {true, false}) {
        SCOPED_TRACE(stagedOnTheFullDisk ? "staged on the full disk" : "staged on another disk");
        testsupport::SmallDisk disk(work.file(stagedOnTheFullDisk ? "disk-staged" : "disk-copied"), 1 << 20);
        if (!disk.active())
            GTEST_SKIP() << disk.why();
        auto cfg = config();
        cfg.rootFolder = disk.folder() + "/shared";
        cfg.stagingFolder = stagedOnTheFullDisk ? disk.folder() + "/staging" : work.file("staging");
        fs::create_directories(cfg.rootFolder);
        fs::create_directories(cfg.stagingFolder);
        auto server = startServer(cfg);
        auto upload = ftptest::startProcess(
            {"/usr/bin/python3", "-c", script, std::to_string(server->portNumber()), big, small}, work.path());
        ASSERT_TRUE(MainLoop::runUntil([&] { return upload.finished(); }, kLimit)) << upload.err();
        ASSERT_EQ(upload.exitCode, std::optional<int>(0)) << upload.err();
        const std::string out = upload.out();
        EXPECT_EQ(out.substr(0, 4), "452 ") << out;
        EXPECT_NE(out.find("\n226 "), std::string::npos) << out;
        std::vector<std::string> left;
        for (auto &e : fs::directory_iterator(cfg.rootFolder))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"small.bin"});
        EXPECT_TRUE(fs::is_empty(cfg.stagingFolder));
        server->stopFtpServer();
    }
}

TEST_F(FtpServiceTest, UploadedImagesGetThumbnails)
{
    ASSERT_TRUE(FtpAccount::setAccount("gina", "pw"));
    auto server = startServer(config());
    testsupport::TempDir work;
    std::string jpeg = work.file("photo.jpg"), png = work.file("shot.png"), text = work.write("notes.txt", "x");
    ASSERT_EQ(ftptest::runProcess({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1200x900",
                                   "-frames:v", "1", jpeg})
                  .exitCode,
              0);
    ASSERT_EQ(ftptest::runProcess({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=300x600",
                                   "-frames:v", "1", png})
                  .exitCode,
              0);
    fs::create_directories(CommonUtils::getDocFolderPath() + "/Pictures");
    auto upload = ftptest::startProcess(
        {"curl", "-s", "-S", "--user", "gina:pw", "-T", "{" + jpeg + "," + png + "," + text + "}",
         "ftp://127.0.0.1:" + std::to_string(server->portNumber()) + "/Pictures/"},
        work.path());
    ASSERT_TRUE(MainLoop::runUntil([&] { return upload.finished(); }, 120)) << upload.err();
    ASSERT_EQ(upload.exitCode, std::optional<int>(0)) << upload.err();
    std::string cache = CommonUtils::getAppCacheFolderPath() + "/Pictures";
    auto size = [](const std::string &path) {
        auto image = UIImage::imageWithContentsOfFile(path);
        return image ? std::make_pair(image->pixelWidth(), image->pixelHeight()) : std::make_pair(0, 0);
    };
    // The thumbnails are made on their own queue after the replies; each is
    // the last file written for its image.
    auto made = [&] {
        return size(cache + "/thumb_photo.jpg") == std::make_pair(104, 104) &&
               size(cache + "/thumb_shot.png") == std::make_pair(104, 104);
    };
    ASSERT_TRUE(MainLoop::runUntil(made, 300));
    EXPECT_EQ(size(cache + "/screen_photo.jpg"), std::make_pair(480, 360));
    EXPECT_EQ(size(cache + "/thumb_photo.jpg"), std::make_pair(104, 104));
    EXPECT_EQ(size(cache + "/screen_shot.png"), std::make_pair(240, 480));
    EXPECT_EQ(size(cache + "/thumb_shot.png"), std::make_pair(104, 104));
    EXPECT_FALSE(fs::exists(cache + "/thumb_notes.txt"));
    EXPECT_EQ(ftptest::readFile(CommonUtils::getDocFolderPath() + "/Pictures/notes.txt"), "x");
    server->stopFtpServer();
}

TEST_F(FtpServiceTest, WithoutAPasswordNoLoginIsAcceptedAndARestartForgetsOldSessions)
{
    auto &service = FtpServerService::sharedFtpServerService();
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
    service.setPortNumber(testsupport::freeTcpPort());
    service.startServer();
    ASSERT_TRUE(service.online());
    {
        RawClient client(service.portNumber());
        client.send("USER anyone");
        client.send("PASS ");
        client.send("USER admin");
        client.send("PASS admin");
        client.send("PWD");
        ASSERT_TRUE(client.waitFor("530 Please login"));
        EXPECT_EQ(client.received().find("230"), std::string::npos) << client.received();
    }

    ASSERT_TRUE(FtpAccount::setAccount("hank", "pw"));
    fs::create_directories(CommonUtils::getDocFolderPath() + "/Inner");
    RawClient before(service.portNumber());
    before.send("USER hank");
    before.send("PASS pw");
    before.send("CWD Inner");
    ASSERT_TRUE(before.waitFor("250 OK. Current directory is /Inner"));

    service.stopServer();
    service.startServer();
    ASSERT_TRUE(service.online());
    EXPECT_TRUE(MainLoop::runUntil([&] { before.received(); return before.closed(); }, kLimit));
    RawClient after(service.portNumber());
    after.send("PWD");
    after.send("USER hank");
    after.send("PASS pw");
    after.send("PWD");
    ASSERT_TRUE(after.waitFor("257 \"/\" is the current directory."));
    EXPECT_NE(after.received().find("530"), std::string::npos);
}

// A server whose password checks pass through a LoginGate, with room for a
// flood of connections.
class FtpLoginFloodTest : public FtpServiceTest {
protected:
    void SetUp() override
    {
        FtpServiceTest::SetUp();
        auto cfg = config();
        cfg.maxConnections = 64;
        cfg.maxConnectionsPerAddress = 64;
        cfg.verifyLogin = [gate = gate](const std::string &user, const std::string &password) {
            return gate->check(user, password);
        };
        server = startServer(cfg);
    }
    void TearDown() override
    {
        gate->setPermits(LoginGate::kOpen); // however the test ended
        server->stopFtpServer();
        FtpServiceTest::TearDown();
    }

    std::shared_ptr<LoginGate> gate = std::make_shared<LoginGate>();
    std::shared_ptr<FtpServer> server;
};

TEST_F(FtpLoginFloodTest, ALoginFloodNeverHoldsTheOtherClients)
{
    RawClient ivy(server->portNumber());
    ivy.send("USER ivy");
    ivy.send("PASS right");
    ASSERT_TRUE(ivy.waitFor("230 User ivy logged in."));

    // Every check of the flood waits: the first holds the checker, the
    // others queue behind it.
    gate->setPermits(0);
    const int flooders = 15;
    auto flood = startFlood(server->portNumber(), flooders);
    ASSERT_TRUE(MainLoop::runUntil([&] { return !gate->started().empty(); }, kLimit));

    // Meanwhile the logged-in client is answered and the loop runs blocks.
    bool blockRan = false;
    platform::dispatch::async(platform::dispatch::main(), [&] { blockRan = true; });
    ivy.send("NOOP");
    ivy.send("PWD");
    EXPECT_TRUE(ivy.waitFor("257 \"/\" is the current directory."));
    EXPECT_TRUE(MainLoop::runUntil([&] { return blockRan; }, kLimit));
    EXPECT_NE(ivy.received().find("200 NOOP command successful."), std::string::npos);
    EXPECT_FALSE(gate->ranOnLoopThread()) << "a password was checked on the loop's thread";
    EXPECT_EQ(gate->started().size(), 1u) << "one check at a time: the others wait for the first";
    for (auto &f : flood)
        EXPECT_EQ(f->received().find("530"), std::string::npos) << "answered before its check ended";

    // Once the checks go through, every flooder is refused and the right
    // password still logs in.
    gate->setPermits(LoginGate::kOpen);
    for (auto &f : flood)
        EXPECT_TRUE(f->waitFor("530 Login incorrect.\r\n"));
    EXPECT_EQ(gate->started().size(), size_t(flooders + 1));
    RawClient again(server->portNumber());
    again.send("USER ivy");
    again.send("PASS right");
    EXPECT_TRUE(again.waitFor("230 User ivy logged in."));
    for (auto &f : flood)
        EXPECT_EQ(f->received().find("230"), std::string::npos);
}

TEST_F(FtpLoginFloodTest, ALoginFromAnotherAddressDoesNotWaitForAFloodsBacklog)
{
    gate->setPermits(0);
    const int flooders = 10;
    auto flood = startFlood(server->portNumber(), flooders);
    // The flood's checks are all in: the first is held, the others wait.
    ASSERT_TRUE(MainLoop::runUntil(
        [&] { return FtpLoginChecker::waitingChecks() == size_t(flooders - 1) && gate->started().size() == 1; },
        kLimit));

    RawClient ivy(server->portNumber(), "127.0.0.2");
    ivy.send("USER ivy");
    ivy.send("PASS right");
    ASSERT_TRUE(MainLoop::runUntil([&] { return FtpLoginChecker::waitingChecks() == size_t(flooders); }, kLimit));
    // The next check after the one held is the other address's.
    gate->setPermits(1);
    ASSERT_TRUE(MainLoop::runUntil([&] { return gate->started().size() == 2; }, kLimit));
    EXPECT_EQ(gate->started()[1], "ivy");
    gate->setPermits(LoginGate::kOpen);
    EXPECT_TRUE(ivy.waitFor("230 User ivy logged in."));
    for (auto &f : flood)
        EXPECT_TRUE(f->waitFor("530 Login incorrect.\r\n"));
}

// Floods from one address, then from two: on each, 16 silent sockets and 16
// clients that send a wrong password and connect again once refused, all
// without end. A client from another address logs in while they go on, and
// no address ever holds more than its share of the places.
TEST_F(FtpServiceTest, AFloodFromOneOrTwoAddressesNeverKeepsAnotherAddressOut)
{
    ASSERT_TRUE(FtpAccount::setAccount("ivy", "right"));
    for (const std::vector<std::string> &floodAddresses :
         {std::vector<std::string>{"127.0.0.1"}, std::vector<std::string>{"127.0.0.1", "127.0.0.3"}}) {
        SCOPED_TRACE(std::to_string(floodAddresses.size()) + " flooding address(es)");
        auto server = startServer(config());
        const std::size_t share = server->config().maxConnectionsPerAddress;
        ASSERT_LT(share, server->config().maxConnections);

        struct Flooder {
            std::string address;
            bool silent;
            std::unique_ptr<RawClient> client;
        };
        std::vector<Flooder> flood;
        std::map<std::string, int> refusals; // "421 Too many connections" seen, by address
        std::size_t mostHeld = 0;            // by one address at any step
        auto connect = [&](Flooder &f) {
            f.client = std::make_unique<RawClient>(server->portNumber(), f.address);
            if (!f.silent) {
                f.client->send("USER mallory");
                f.client->send("PASS wrong");
            }
        };
        for (const auto &address : floodAddresses)
            for (int i = 0; i < 32; ++i)
                flood.push_back({address, i < 16, nullptr});
        for (auto &f : flood)
            connect(f);
        // One step of the flood: whoever was refused or closed connects again.
        auto step = [&] {
            for (auto &f : flood) {
                const std::string &text = f.client->received();
                if (text.find("421 Too many connections") != std::string::npos)
                    ++refusals[f.address];
                if (f.client->closed() || text.find("530 ") != std::string::npos ||
                    text.find("421 ") != std::string::npos)
                    connect(f);
            }
            std::map<std::string, std::size_t> held;
            for (const auto &connection : server->connections())
                mostHeld = std::max(mostHeld, ++held[connection->peerAddress()]);
        };
        ASSERT_TRUE(MainLoop::runUntil(
            [&] {
                step();
                return std::all_of(floodAddresses.begin(), floodAddresses.end(),
                                   [&](const std::string &a) { return refusals[a] > 0; });
            },
            kLimit))
            << "the flood never reached its limit";

        RawClient ivy(server->portNumber(), "127.0.0.2");
        ivy.send("USER ivy");
        ivy.send("PASS right");
        ASSERT_TRUE(MainLoop::runUntil(
            [&] {
                step();
                return ivy.received().find("230 ") != std::string::npos || ivy.closed();
            },
            kLimit));
        EXPECT_NE(ivy.received().find("230 User ivy logged in."), std::string::npos) << ivy.received();
        ivy.send("PWD");
        EXPECT_TRUE(MainLoop::runUntil([&] { step(); return ivy.received().find("257 ") != std::string::npos; }, kLimit));
        EXPECT_LE(mostHeld, share);
        flood.clear();
        server->stopFtpServer();
        MainLoop::drain();
    }
}

// ---------------------------------------------------------------------------
// Time-outs, on a clock the test moves: no test waits the real minutes.

namespace {

class FtpTimeoutTest : public FtpServiceTest {
protected:
    void SetUp() override
    {
        FtpServiceTest::SetUp();
        platform::Delay::setNowForTesting([this] { return now; });
        ASSERT_TRUE(FtpAccount::setAccount("frank", "pw"));
    }
    void TearDown() override
    {
        FtpServiceTest::TearDown();
        platform::Delay::setNowForTesting(nullptr);
    }
    // Moves the clock and lets the server look at it.
    void advance(double seconds, FtpServer &server)
    {
        now += seconds;
        server.checkTimeouts();
        MainLoop::drain();
    }
    static void logIn(RawClient &client)
    {
        client.send("USER frank");
        client.send("PASS pw");
        ASSERT_TRUE(client.waitFor("230 User frank logged in."));
    }
    // Opens an extended passive data connection; its socket, or -1.
    static int openData(RawClient &client)
    {
        const std::size_t before = client.received().size();
        client.send("EPSV");
        if (!MainLoop::runUntil([&] { return client.received().find("(|||", before) != std::string::npos; }, kLimit))
            return -1;
        const std::string text = client.received();
        return ftptest::FtpClient::connectTo(uint16_t(std::stoi(text.substr(text.find("(|||", before) + 4))));
    }

    // Sends unknown commands and reads no reply until the replies no longer
    // fit on the client's side of the connection and wait in the server.
    // Each reply echoes its long command word, so a few hundred fill any
    // buffer; each step adds one such reply, far below the amount at which
    // the server stops reading.
    static bool stallReplies(RawClient &client, const FtpConnection &connection)
    {
        const std::string batch = std::string(4000, 'z') + "\r\n";
        for (std::size_t sent = 0; sent < (64u << 20); sent += batch.size()) {
            ftptest::FtpClient::writeAll(client.fd(), batch);
            MainLoop::drain();
            if (connection.unsentReplyBytes() > 0)
                return true;
        }
        return false;
    }

    double now = 1000;
};

} // namespace

TEST_F(FtpTimeoutTest, SilentConnectionsAreClosedAfterTheLoginLimitAndTheNextClientLogsIn)
{
    auto cfg = config();
    cfg.maxConnectionsPerAddress = cfg.maxConnections; // one address may fill them all here
    auto server = startServer(cfg);
    const std::size_t cap = server->config().maxConnections;
    std::vector<std::unique_ptr<RawClient>> silent;
    for (std::size_t i = 0; i < cap; ++i)
        silent.push_back(std::make_unique<RawClient>(server->portNumber()));
    ASSERT_TRUE(MainLoop::runUntil([&] { return server->connections().size() == cap; }, kLimit));
    {
        RawClient turnedAway(server->portNumber());
        EXPECT_TRUE(turnedAway.waitFor("421 Too many connections"));
    }

    advance(server->config().loginTimeout - 1, *server);
    EXPECT_EQ(server->connections().size(), cap) << "closed before the limit";
    advance(1, *server);
    EXPECT_TRUE(server->connections().empty());
    for (auto &client : silent) {
        EXPECT_TRUE(client->waitFor("421 Login timeout"));
        EXPECT_TRUE(MainLoop::runUntil([&] { return (client->received(), client->closed()); }, kLimit));
    }

    RawClient next(server->portNumber());
    logIn(next);
    next.send("NOOP");
    EXPECT_TRUE(next.waitFor("200 NOOP command successful."));
}

TEST_F(FtpTimeoutTest, AnIdleSessionGets421AfterTheIdleLimitAndACommandRestartsIt)
{
    auto server = startServer(config());
    RawClient client(server->portNumber());
    logIn(client);
    // Logged in, the login limit no longer applies.
    advance(server->config().idleTimeout - 1, *server);
    client.send("NOOP");
    ASSERT_TRUE(client.waitFor("200 NOOP command successful."));
    advance(server->config().idleTimeout - 1, *server);
    ASSERT_EQ(server->connections().size(), 1u) << "a command restarts the idle time";
    EXPECT_FALSE(client.gotReply("421")) << client.received();

    advance(1, *server);
    EXPECT_TRUE(client.waitFor("421 Idle timeout"));
    EXPECT_TRUE(client.gotReply("421"));
    EXPECT_TRUE(MainLoop::runUntil([&] { return (client.received(), client.closed()); }, kLimit));
    EXPECT_TRUE(server->connections().empty());
}

TEST_F(FtpTimeoutTest, AnUploadOfOneByteASecondIsNeverCut)
{
    auto cfg = config();
    auto server = startServer(cfg);
    RawClient client(server->portNumber());
    logIn(client);
    int data = openData(client);
    ASSERT_GE(data, 0);
    client.send("STOR slow.bin");
    ASSERT_TRUE(client.waitFor("150 Opening BINARY mode data connection for 'slow.bin'."));
    auto stagedSize = [&]() -> std::uintmax_t {
        for (auto &e : fs::directory_iterator(cfg.stagingFolder))
            if (e.is_regular_file())
                return e.file_size();
        return 0;
    };
    // Longer than both limits together, without a command meanwhile.
    const int seconds = int(server->config().idleTimeout + server->config().loginTimeout) + 10;
    for (int i = 1; i <= seconds; ++i) {
        ftptest::FtpClient::writeAll(data, "x");
        ASSERT_TRUE(MainLoop::runUntil([&] { return stagedSize() == std::uintmax_t(i); }, kLimit)) << i;
        advance(1, *server);
        ASSERT_EQ(server->connections().size(), 1u) << "cut after " << i << " s";
    }
    close(data);
    EXPECT_TRUE(client.waitFor("226 Transfer complete."));
    EXPECT_EQ(ftptest::readFile(cfg.rootFolder + "/slow.bin"), std::string(std::size_t(seconds), 'x'));
    // With the upload over, the session is idle again.
    advance(server->config().idleTimeout, *server);
    EXPECT_TRUE(client.waitFor("421 Idle timeout"));
}

// A client that reads its download at 2 KB for every second of the clock,
// for several times the idle limit (shortened here through the server's
// setting), gets all of it; one that reads nothing gets the idle limit.
// The system's buffers take far more than the file at once, so only what the
// client has taken tells the server that the transfer moves.
TEST_F(FtpTimeoutTest, ADownloadReadSlowlyIsNeverCutButOneNotReadAtAllIs)
{
    auto cfg = config();
    cfg.idleTimeout = 10;
    auto server = startServer(cfg);
    const std::size_t ratePerSecond = 2048;
    std::string bytes;
    for (std::size_t i = 0; i < ratePerSecond * 4 * std::size_t(cfg.idleTimeout); ++i)
        bytes += char('a' + i % 23);
    ftptest::writeFile(cfg.rootFolder + "/slow.bin", bytes);

    for (bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "reading 2 KB a second" : "reading nothing");
        RawClient client(server->portNumber());
        logIn(client);
        const std::size_t before = client.received().size();
        client.send("EPSV");
        ASSERT_TRUE(MainLoop::runUntil([&] { return client.received().find("(|||", before) != std::string::npos; },
                                       kLimit));
        const std::string text = client.received();
        // The client's window is as small as the system allows, so what it
        // has not read stays with the server's side.
        RawClient data(uint16_t(std::stoi(text.substr(text.find("(|||", before) + 4))), RawClient::SmallWindow{});
        ASSERT_GE(data.fd(), 0);
        client.send("RETR slow.bin");
        ASSERT_TRUE(client.waitFor("150 Opening BINARY mode data connection for 'slow.bin'."));
        if (!reads) {
            // What reached the client's buffers before its window closed was
            // progress; from then on nothing moves.
            int seconds = 0;
            while (!server->connections().empty() && seconds < 3 * int(cfg.idleTimeout)) {
                advance(1, *server);
                ++seconds;
            }
            EXPECT_TRUE(server->connections().empty()) << "still open after " << seconds << " s";
            EXPECT_GE(seconds, int(cfg.idleTimeout)) << "closed before the idle limit";
            EXPECT_TRUE(client.waitFor("421 Idle timeout"));
            continue;
        }
        std::string got;
        bool ended = false;
        // Reads up to total bytes as they come; true once it has them, or
        // the data connection has ended.
        auto readUpTo = [&](std::size_t total) {
            return MainLoop::runUntil(
                [&] {
                    char buf[4096];
                    while (got.size() < total) {
                        ssize_t n = recv(data.fd(), buf, std::min(sizeof buf, total - got.size()), MSG_DONTWAIT);
                        if (n == 0)
                            ended = true;
                        if (n <= 0)
                            break;
                        got.append(buf, std::size_t(n));
                    }
                    return got.size() >= total || ended;
                },
                kLimit);
        };
        int seconds = 0;
        while (got.size() < bytes.size()) {
            ASSERT_TRUE(readUpTo(std::min(bytes.size(), got.size() + ratePerSecond)));
            ASSERT_FALSE(ended) << "the data ended after " << got.size() << " bytes";
            advance(1, *server);
            ++seconds;
            ASSERT_EQ(server->connections().size(), 1u) << "cut after " << seconds << " s, " << got.size() << " bytes";
        }
        EXPECT_GT(seconds, 3 * int(cfg.idleTimeout));
        ASSERT_TRUE(readUpTo(bytes.size() + 1));
        EXPECT_TRUE(ended) << "more bytes than the file";
        EXPECT_TRUE(got == bytes) << "the download is not whole";
        EXPECT_TRUE(client.waitFor("226 Transfer complete."));
        EXPECT_FALSE(client.gotReply("421")) << client.received();
        // With the download over, the session is idle again.
        advance(cfg.idleTimeout, *server);
        EXPECT_TRUE(client.waitFor("421 Idle timeout"));
    }
}

TEST_F(FtpTimeoutTest, AClientThatNeverReadsItsRepliesIsNotReadEitherAndIsClosedInTheEnd)
{
    auto server = startServer(config());
    RawClient other(server->portNumber());
    logIn(other);
    RawClient flooder(server->portNumber());
    logIn(flooder);
    // From here on the flooder's replies are never read: its kernel buffers
    // fill, then the server's queue up to its limit; then the server stops
    // reading and the flooder's sends block.
    ASSERT_EQ(::fcntl(flooder.fd(), F_SETFL, ::fcntl(flooder.fd(), F_GETFL) | O_NONBLOCK), 0);
    const int small = 4096;
    ::setsockopt(flooder.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::setsockopt(flooder.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string lines;
    for (int i = 0; i < 4096; ++i)
        lines += "NOOP\r\n";
    const std::size_t bound = 16u << 20;
    std::size_t sent = 0;
    double blockedSeconds = 0;
    // While the sends block, the clock moves a second at a time: a server
    // that still reads takes more soon; one that waits for the replies to
    // drain closes the connection once the drain limit has passed.
    while (sent < bound && server->connections().size() == 2) {
        ssize_t n = ::send(flooder.fd(), lines.data(), lines.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            MainLoop::drain();
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        other.send("NOOP"); // keeps it active, whatever the clock shows
        advance(1, *server);
        blockedSeconds += 1;
    }
    std::cout << "flood: " << sent << " bytes sent, blocked for " << blockedSeconds << " s on the clock\n";
    EXPECT_LT(sent, bound) << "the server read every command of a client that reads no reply";
    EXPECT_EQ(server->connections().size(), 1u) << "the flooder is closed once its replies stay unread";
    EXPECT_GE(blockedSeconds, server->config().replyDrainTimeout);

    // The other client was never held up.
    other.send("SYST");
    EXPECT_TRUE(other.waitFor("215 UNIX Type: L8"));
}

namespace {

// The ways a connection ends with a last reply and is then closed once that
// reply is written: what the client sends, or which limit the clock passes.
struct LastReplyCase {
    const char *name;
    bool logIn;
    std::vector<std::string> lines;
    enum Limit { None, Login, Idle } limit;
    std::string lastReply;
    bool beyondCap = false; // the client is one connection too many
};

std::vector<LastReplyCase> lastReplyCases()
{
    return {
        {"QUIT", false, {"QUIT"}, LastReplyCase::None, "221 Thank you"},
        {"a line too long", false, {std::string(5000, 'x')}, LastReplyCase::None, "500 Command line too long."},
        {"the last refused login", false,
         {"USER mallory", "PASS wrong-1", "USER mallory", "PASS wrong-2", "USER mallory", "PASS wrong-3"},
         LastReplyCase::None, "530 Login incorrect."},
        {"the login limit", false, {}, LastReplyCase::Login, "421 Login timeout"},
        {"the idle limit", true, {}, LastReplyCase::Idle, "421 Idle timeout"},
    };
}

} // namespace

TEST_F(FtpTimeoutTest, AClientThatReadsGetsItsLastReplyAndThenTheClose)
{
    auto cases = lastReplyCases();
    cases.push_back({"one connection too many", false, {}, LastReplyCase::None, "421 Too many connections", true});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto cfg = config();
        cfg.maxConnections = 1;
        auto server = startServer(cfg);
        std::optional<RawClient> holder;
        if (c.beyondCap) {
            holder.emplace(server->portNumber());
            ASSERT_TRUE(holder->waitFor("220 "));
        }
        RawClient client(server->portNumber());
        if (!c.beyondCap) {
            ASSERT_TRUE(client.waitFor("220 "));
        }
        if (c.logIn)
            logIn(client);
        for (const auto &line : c.lines)
            client.send(line);
        if (c.limit != LastReplyCase::None)
            advance(c.limit == LastReplyCase::Login ? cfg.loginTimeout : cfg.idleTimeout, *server);
        EXPECT_TRUE(client.waitFor(c.lastReply));
        EXPECT_TRUE(MainLoop::runUntil([&] { return (client.received(), client.closed()); }, kLimit));
        EXPECT_EQ(server->closingSocketCount(), 0u);
        EXPECT_EQ(server->connections().size(), c.beyondCap ? 1u : 0u);
        server->stopFtpServer();
    }
}

// The last reply of a client that reads nothing waits behind the replies it
// has not read: the server closes the socket once the drain limit has passed
// all the same, or every such client would keep a socket for ever. Until then
// the socket counts towards the connection cap.
TEST_F(FtpTimeoutTest, AConnectionEndedWhileItsClientReadsNothingIsClosedAfterTheDrainLimit)
{
    for (const auto &c : lastReplyCases()) {
        SCOPED_TRACE(c.name);
        auto cfg = config();
        cfg.maxConnections = 1;
        auto server = startServer(cfg);
        RawClient client(server->portNumber(), RawClient::SmallWindow{});
        ASSERT_TRUE(client.waitFor("220 "));
        if (c.logIn)
            logIn(client);
        ASSERT_EQ(server->connections().size(), 1u);
        auto connection = server->connections().front();
        // From here on the client reads nothing.
        ASSERT_TRUE(stallReplies(client, *connection));
        ASSERT_LT(connection->unsentReplyBytes(), server->config().maxUnsentReplyBytes) << "the server still reads";
        for (const auto &line : c.lines)
            client.send(line);
        if (c.limit != LastReplyCase::None)
            advance(c.limit == LastReplyCase::Login ? server->config().loginTimeout : server->config().idleTimeout,
                    *server);
        ASSERT_TRUE(MainLoop::runUntil([&] { return server->connections().empty(); }, kLimit))
            << "the connection's slot is free at once";
        ASSERT_EQ(server->closingSocketCount(), 1u) << "the socket waits for its replies to be read";
        {
            // The waiting socket still counts towards the cap of one.
            RawClient late(server->portNumber());
            ASSERT_TRUE(MainLoop::runUntil(
                [&] { return late.received().find("220 ") != std::string::npos || late.received().find("421 ") != std::string::npos; },
                kLimit));
            ASSERT_NE(late.received().find("421 Too many connections"), std::string::npos) << late.received();
            EXPECT_TRUE(MainLoop::runUntil([&] { return (late.received(), late.closed()); }, kLimit));
            ASSERT_TRUE(MainLoop::runUntil([&] { return server->closingSocketCount() == 1; }, kLimit));
        }

        advance(server->config().replyDrainTimeout - 1, *server);
        EXPECT_EQ(server->closingSocketCount(), 1u) << "closed before the drain limit";
        advance(1, *server);
        EXPECT_EQ(server->closingSocketCount(), 0u) << "still open after the drain limit";
        RawClient next(server->portNumber());
        EXPECT_TRUE(next.waitFor("220 ")) << "the cap has room again";
        server->stopFtpServer();
    }
}

TEST_F(FtpServiceTest, CachedImagesFollowReplacedDeletedAndRenamedFiles)
{
    ASSERT_TRUE(FtpAccount::setAccount("gina", "pw"));
    auto server = startServer(config());
    testsupport::TempDir work;
    for (const char *colour : {"red", "blue"})
        ASSERT_EQ(ftptest::runProcess({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                       std::string("color=") + colour + ":size=640x480", "-frames:v", "1",
                                       work.file(std::string(colour) + ".jpg")})
                      .exitCode,
                  0);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server->portNumber()) + "/";
    auto store = [&](const std::string &colour) {
        auto upload = ftptest::startProcess(
            {"curl", "-s", "-S", "--user", "gina:pw", "-T", work.file(colour + ".jpg"), url + "pic.jpg"}, work.path());
        ASSERT_TRUE(MainLoop::runUntil([&] { return upload.finished(); }, kLimit)) << upload.err();
        ASSERT_EQ(upload.exitCode, std::optional<int>(0)) << upload.err();
    };
    const std::string cache = CommonUtils::getAppCacheFolderPath();
    // 'r' or 'b' by the middle pixel; 0 when the image is missing.
    auto colourOf = [&](const std::string &image) -> char {
        auto decoded = UIImage::imageWithContentsOfFile(cache + "/" + image);
        if (!decoded)
            return 0;
        auto rgba = decoded->pixelAt(decoded->pixelWidth() / 2, decoded->pixelHeight() / 2);
        return rgba[0] > 200 && rgba[2] < 80 ? 'r' : rgba[2] > 200 && rgba[0] < 80 ? 'b' : '?';
    };
    // The images change on their own queue after the replies.
    auto imagesAre = [&](const std::string &name, char colour) {
        return MainLoop::runUntil(
            [&] { return colourOf("screen_" + name) == colour && colourOf("thumb_" + name) == colour; }, 60);
    };

    store("red");
    ASSERT_TRUE(imagesAre("pic.jpg", 'r'));
    store("blue");
    EXPECT_TRUE(imagesAre("pic.jpg", 'b')) << "replaced: " << colourOf("screen_pic.jpg") << colourOf("thumb_pic.jpg");

    RawClient client(server->portNumber());
    client.send("USER gina");
    client.send("PASS pw");
    client.send("RNFR pic.jpg");
    client.send("RNTO moved.jpg");
    ASSERT_TRUE(client.waitFor("250 RNTO command successful."));
    EXPECT_TRUE(imagesAre("moved.jpg", 'b')) << "renamed";
    EXPECT_TRUE(imagesAre("pic.jpg", 0)) << "left under the old name";

    client.send("DELE moved.jpg");
    ASSERT_TRUE(client.waitFor("250 DELE moved.jpg successful."));
    EXPECT_TRUE(imagesAre("moved.jpg", 0)) << "deleted";
    server->stopFtpServer();
}
