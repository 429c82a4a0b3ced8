// A server that stops answering never holds an operation for good, and
// waiting for it costs no processor time: one that accepts and never greets,
// one that goes silent in the middle of a listing and one that goes silent in
// the middle of a download each end the operation with the time-out error
// (the bounds shortened for the test). While such a server holds an
// operation the main loop keeps running its blocks.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "remote/FtpWrapper.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>

using namespace remotetest;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::TempDir;

namespace {

// Shortened bounds for the tests; the shipped ones come back after.
class ShortTimeouts {
public:
    explicit ShortTimeouts(long seconds) { FtpWrapper::setTimeoutsForTesting(seconds, seconds); }
    ShortTimeouts(long connectSeconds, long stallSeconds, long requestSeconds = 0)
    {
        FtpWrapper::setTimeoutsForTesting(connectSeconds, stallSeconds, requestSeconds);
    }
    ~ShortTimeouts() { FtpWrapper::setTimeoutsForTesting(0, 0); }
};

// Processor time of the calling thread, in seconds.
double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Case {
    const char *name;
    std::function<void(PyFtpOptions &)> fault;
    // Runs the operation on the calling thread; answers its error.
    std::function<platform::OptError(FtpWrapper &, PyFtpServer &, const std::string &localFile)> operation;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

platform::OptError listRoot(FtpWrapper &wrapper, PyFtpServer &server, const std::string &)
{
    platform::OptError error;
    auto entries = wrapper.contentsOfDirectoryAtPathSyncError(remoteEntry(server.url(), true), &error);
    EXPECT_FALSE(entries);
    return error;
}

platform::OptError downloadBig(FtpWrapper &wrapper, PyFtpServer &server, const std::string &localFile)
{
    auto lock = wrapper.lockSession();
    return wrapper.downloadFileSaveTo(remoteEntry(server.url() + "big.bin"), localFile);
}

// Counts the answers of folder creation, rename and listing.
class AnswerCounter : public WrapperPorxyDelegate {
public:
    void didCreateFolderError(const std::optional<std::string> &, const platform::OptError &error) override
    {
        record(error);
    }
    void didRenameFromToError(const KQMetadataPtr &, const KQMetadataPtr &, const platform::OptError &error) override
    {
        record(error);
    }
    void didListDirectoryError(const std::optional<KQMetadataList> &, const platform::OptError &error) override
    {
        record(error);
    }
    int answers() const { return answers_; }
    bool allFailed() const { return failures_ == answers_; }

private:
    void record(const platform::OptError &error)
    {
        ++answers_;
        if (error)
            ++failures_;
    }
    std::atomic<int> answers_{0};
    std::atomic<int> failures_{0};
};

} // namespace

class SilentServerTest : public ::testing::TestWithParam<Case> {
protected:
    RemoteTestHome home;
    TempDir local;
};

// Each operation ends with the time-out error, and the thread that waited
// used a small part of the time it waited: it slept on libcurl's sockets and
// timer instead of polling them.
TEST_P(SilentServerTest, EndsWithTheTimeOutAndWaitsWithoutSpinning)
{
    const Case &c = GetParam();
    PyFtpOptions options;
    c.fault(options);
    PyFtpServer server(options);
    server.folder().write("big.bin", testsupport::randomBytes(200000, 5));
    auto info = home.serverFor(server);
    auto wrapper = FtpWrapper::initWithServerInfo(info);

    ShortTimeouts bounds(2);
    const double cpuBefore = threadCpuSeconds();
    const double wallBefore = wallSeconds();
    platform::OptError error = c.operation(*wrapper, server, local.file("big.bin"));
    const double cpu = threadCpuSeconds() - cpuBefore;
    const double wall = wallSeconds() - wallBefore;

    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, FtpWrapper::kTimedOutText);
    // At least the bound went by; the waiting thread was asleep for nearly
    // all of it (a thread polling libcurl every millisecond uses a good part
    // of a core).
    EXPECT_GE(wall, 1.5);
    EXPECT_LT(cpu, wall * 0.05) << "cpu " << cpu << " s over " << wall << " s";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SilentServerTest,
    ::testing::Values(Case{"NeverGreets", [](PyFtpOptions &o) { o.silentGreeting = true; }, listRoot},
                      Case{"SilentDuringLIST",
                           [](PyFtpOptions &o) {
                               o.noMlsd = true;
                               o.stalls = {{"LIST", 0}};
                           },
                           listRoot},
                      Case{"SilentDuringMLSD", [](PyFtpOptions &o) { o.stalls = {{"MLSD", 0}}; }, listRoot},
                      Case{"SilentDuringRETR", [](PyFtpOptions &o) { o.stalls = {{"RETR", 50000}}; },
                           downloadBig}),
    [](const auto &info) { return std::string(info.param.name); });

// A server that takes the connection and never says a word: over FTPS the
// client waits in the TLS handshake, over SFTP for the SSH banner, both in
// libcurl's connect phase, which only the bound of a whole login covers
// (set to ten minutes here). The listing gives up once nothing moved for the
// stall bound, with the time-out error.
class SilentHandshakeTest : public ::testing::TestWithParam<const char *> {};

TEST_P(SilentHandshakeTest, GivesUpOnceNothingMovedForTheStallBound)
{
    RemoteTestHome home;
    // A listener that never accepts: the kernel completes each connection
    // and nothing ever answers on it.
    const uint16_t port = testsupport::freeTcpPort();
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const sockaddr_in address = testsupport::loopbackAddress(port);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    auto info = makeServer("127.0.0.1:" + std::to_string(port), GetParam(), "walker", "secret");
    const std::string root = FtpWrapper::rootFolderWithServerInfo(info)->path;

    ShortTimeouts bounds(1, 2, 600);
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    const double wallBefore = wallSeconds();
    platform::OptError error;
    auto entries = wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(root, true), &error);
    const double wall = wallSeconds() - wallBefore;
    close(listener);

    EXPECT_FALSE(entries);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, FtpWrapper::kTimedOutText);
    // A tenth of the login's bound, thirty stall bounds.
    EXPECT_LT(wall, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SilentHandshakeTest,
                         ::testing::Values(SETTING_PROTOCOL_FTPS, SETTING_PROTOCOL_SFTP),
                         [](const auto &info) {
                             return std::string(info.param) == SETTING_PROTOCOL_FTPS ? "ftps" : "sftp";
                         });

// A slow server that does answer is served: with every reply half a
// second late, the login alone takes longer than the connect bound (which
// bounds only making the TCP connection) and a download's replies before
// its data connection take longer than one reply's bound; login, listing,
// download and upload all succeed.
TEST(SlowServerTest, AServerThatAnswersEveryCommandLateIsServed)
{
    RemoteTestHome home;
    TempDir local;
    PyFtpOptions options;
    options.replyDelaySeconds = 0.5;
    PyFtpServer server(options);
    const std::string contents = testsupport::randomBytes(100000, 6);
    server.folder().write("slow.bin", contents);
    auto info = home.serverFor(server);
    ShortTimeouts bounds(1, 3);

    auto wrapper = FtpWrapper::initWithServerInfo(info);
    platform::OptError error;
    auto entries = wrapper->contentsOfDirectoryAtPathSyncError(remoteEntry(server.url(), true), &error);
    ASSERT_TRUE(entries) << error->localizedDescription;
    EXPECT_EQ(entries->size(), 1u);

    auto lock = wrapper->lockSession();
    error = wrapper->downloadFileSaveTo(remoteEntry(server.url() + "slow.bin"), local.file("slow.bin"));
    EXPECT_FALSE(error) << error->localizedDescription;
    EXPECT_TRUE(testsupport::readFile(local.file("slow.bin")) == contents);

    const std::string source = local.write("up.bin", testsupport::randomBytes(100000, 7));
    error = wrapper->uploadFileForFTPToServerFolder(source, remoteEntry(server.url(), true));
    EXPECT_FALSE(error) << error->localizedDescription;
    EXPECT_TRUE(server.folder().read("up.bin") == testsupport::readFile(source));
}

// Folder creation, rename and listing go to a server that never greets:
// each call returns at once, and a block posted on the main queue after it
// runs while the operation still waits for the server.
TEST(SilentServerMainLoopTest, TheMainLoopRunsWhileASilentServerHoldsAnOperation)
{
    RemoteTestHome home;
    PyFtpOptions options;
    options.silentGreeting = true;
    PyFtpServer server(options);
    auto info = home.serverFor(server);

    struct Operation {
        const char *name;
        std::function<void(FtpWrapper &)> start;
    };
    const std::vector<Operation> operations = {
        {"create", [&](FtpWrapper &w) { w.createFolder(remoteEntry(server.url() + "new", true)); }},
        {"rename",
         [&](FtpWrapper &w) { w.renameFromTo(remoteEntry(server.url() + "a.txt"), remoteEntry(server.url() + "b.txt")); }},
        {"list", [&](FtpWrapper &w) { w.contentsOfDirectoryAtPath(remoteEntry(server.url(), true)); }},
    };
    std::vector<std::shared_ptr<AnswerCounter>> delegates;
    std::vector<FtpWrapperPtr> wrappers;
    for (const auto &op : operations) {
        SCOPED_TRACE(op.name);
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        auto delegate = std::make_shared<AnswerCounter>();
        wrapper->setDelegate(delegate);
        op.start(*wrapper);
        std::atomic<bool> ran{false};
        bool answeredBefore = true;
        platform::dispatch::async(platform::dispatch::main(), [&] {
            answeredBefore = delegate->answers() > 0;
            ran = true;
        });
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return ran.load(); }, 600));
        EXPECT_FALSE(answeredBefore);
        delegates.push_back(delegate);
        wrappers.push_back(wrapper);
    }
    // The server goes away: every operation ends, with an error.
    server.stop();
    for (size_t i = 0; i < operations.size(); ++i) {
        SCOPED_TRACE(operations[i].name);
        auto &delegate = delegates[i];
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return delegate->answers() > 0; }, 600));
        EXPECT_EQ(delegate->answers(), 1);
        EXPECT_TRUE(delegate->allFailed());
    }
}
