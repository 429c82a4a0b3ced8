// Quitting while a player reads through the streaming server from a
// throttled pyftpdlib: the stop returns once the read in flight has ended,
// the player gets a truncated answer, and libcurl's global clean-up still
// runs last, with no perform left under it.
#include "AppTestKit.h"

#include "remote/CurlGlobal.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/servers/PyFtpServer.h"

#include <thread>

using apptest::AppTest;

TEST_F(AppTest, QuittingDuringAStreamedReadTruncatesTheAnswerAndCleansUpLast)
{
    auto delegate = launch();
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 64 * 1024;
    testsupport::PyFtpServer peer(options);
    const size_t size = 4 * 1024 * 1024;
    peer.folder().write("big.mp4", std::string(size, 'm'));
    auto server = remotetest::makeServer(peer.address(), SETTING_PROTOCOL_FTP, peer.user(), peer.password());
    auto stream = StreamHttpServerService::sharedHttpServerService();
    stream->setServerInfo(server);
    stream->setMetadata(remotetest::remoteEntry(peer.url() + "big.mp4", false, size));

    testsupport::ProgramResult player;
    std::thread reader([&] {
        player = testsupport::runProgramCollecting(
            {"curl", "-s", "--max-time", "600", "-o", "/dev/null", "-w", "%{size_download}", streamURL() + "big.mp4"});
    });
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return peer.countCommands("RETR") > 0; }, 300));
    UIApplication::sharedApplication().simulateTerminate();
    EXPECT_EQ(stream->openResponseCount(), 0u);
    reader.join();
    EXPECT_NE(player.exitCode, 0) << "the answer looked complete";
    EXPECT_LT(std::stoull(player.out.empty() ? "0" : player.out), size);
    EXPECT_TRUE(delegate->cleanedUpCurl());
    EXPECT_EQ(CurlGlobal::performsInFlight(), 0);
}
