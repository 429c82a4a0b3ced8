// One process owns a container at a time. A second start on a container in
// use (the application, or a tool that works in containers) is refused with a
// line naming the container and exit status 2, and touches nothing: the
// first process's download staged in the temporary folder arrives whole. The
// claim ends with its process, however it ends.
#include "tests/support/common/ProgramScript.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Container {
    testsupport::TempDir home;
    fs::path docs() const { return fs::path(home.path()) / "Documents"; }

    std::vector<std::string> queueTool(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv{QUEUE_TOOL_PATH, "--home", home.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    std::vector<std::string> mordax(const std::string &scriptName, const std::string &lines) const
    {
        const std::string script = home.path() + "/" + scriptName;
        std::ofstream(script) << lines;
        return testsupport::browsersScriptArgv(home.path(), script, {"--idiom", "iphone"});
    }
    // Queues a download of the server's big.bin into the documents folder;
    // answers the row's number.
    std::string queueDownload(testsupport::PyFtpServer &peer) const
    {
        std::string out;
        EXPECT_EQ(testsupport::runProgram(queueTool({"add-server", "Peer", peer.url(), peer.user(), peer.password()}), {}, &out), 0)
            << out;
        const std::string server = out.substr(0, out.find('\n'));
        EXPECT_EQ(testsupport::runProgram(queueTool({"download", server, "/big.bin", docs().string()}), {}, &out), 0) << out;
        const auto at = out.find("queued ");
        return at == std::string::npos ? std::string() : out.substr(at + 7, out.find_first_not_of("0123456789", at + 7) - at - 7);
    }
};

} // namespace

// While a transfer runs in one process, the application and a tool started on
// the same container are both refused; the transfer ends Finished with every
// byte in the documents folder.
TEST(OneProcessPerContainer, ASecondStartIsRefusedAndTheFirstProcessesDownloadArrivesWhole)
{
    // The server sends a third of the file and then waits for the test, so
    // the download is under way for as long as the second starts take.
    testsupport::PyFtpOptions options;
    options.holdRetrAtByte = 500000;
    testsupport::PyFtpServer peer(options);
    const std::string payload = testsupport::randomBytes(1500000, 76);
    peer.folder().write("big.bin", payload);
    Container container;
    fs::create_directories(container.docs() / "Anchor");
    const std::string row = container.queueDownload(peer);
    ASSERT_FALSE(row.empty());

    testsupport::ChildProcess first;
    first.start(container.queueTool({"run"}));
    ASSERT_TRUE(first.waitForOutput("start " + row, 120)) << first.output();

    const std::vector<std::vector<std::string>> seconds = {
        container.mordax("script", "tap Local\nwaitfor Anchor\nquit\n"),
        container.queueTool({"list"}),
    };
    for (const auto &argv : seconds) {
        SCOPED_TRACE(argv[0]);
        auto run = testsupport::runProgramCollecting(argv);
        EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
        EXPECT_NE(run.err.find("in use"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(container.home.path()), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Anchor"), std::string::npos) << run.out;
    }

    peer.releaseHolds();
    ASSERT_TRUE(first.waitForOutput("end " + row, 300)) << first.output();
    first.stop();
    EXPECT_NE(first.output().find("end " + row + " finished Finished"), std::string::npos) << first.output();
    EXPECT_TRUE(testsupport::readFile((container.docs() / "big.bin").string()) == payload);

    // Once the first has ended, the container is free again.
    auto run = testsupport::runProgramCollecting(container.mordax("again", "tap Local\nwaitfor big.bin\nquit\n"));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

// A process killed while it holds the container leaves it free: the kernel
// drops the claim with the process.
TEST(OneProcessPerContainer, AKilledProcessLeavesTheContainerFree)
{
    Container container;
    fs::create_directories(container.docs() / "Anchor");
    testsupport::ChildProcess holder;
    // Holds the container at a wait the kill ends long before its end.
    holder.start(container.mordax("hold", "tap Local\nwaitfor Anchor\nwaitfor never-shown 600\n"));
    ASSERT_TRUE(holder.waitForOutput("Anchor", 120)) << holder.output();
    auto refused = testsupport::runProgramCollecting(container.mordax("refused", "quit\n"));
    EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.err;

    ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
    holder.stop();
    auto run = testsupport::runProgramCollecting(container.mordax("after", "tap Local\nwaitfor Anchor\nquit\n"));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Anchor"), std::string::npos) << run.out;
}
