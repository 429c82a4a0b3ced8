// Start-up removes what an ended process of the application left half
// written, and nothing else. Its staging names carry the container's mark;
// a file that merely has their form (from an archive, from a server) is the
// user's and survives every restart. A remote file whose opening a kill cut
// leaves its partial download in the cache, and the next start removes it.
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ServerFormScript.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> mordax(const std::string &home, const std::string &scriptName, const std::string &lines,
                                bool browsers = true)
{
    const std::string script = home + "/" + scriptName;
    std::ofstream(script) << lines;
    std::vector<std::string> argv{MORDAX_BINARY};
    if (browsers) argv.push_back("--browsers");
    argv.insert(argv.end(), {"--idiom", "iphone", "--home", home, "--ftp-port", std::to_string(testsupport::freeTcpPort()),
                             "--stream-port", std::to_string(testsupport::freeTcpPort()), "--feed-url",
                             "http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/ads2/mordax.json",
                             "--script", script});
    return argv;
}

// The items below root whose name ends in ".tmp-" and 32 hex digits: the
// application's staging form (written out here, not taken from the code).
std::vector<std::string> stagedBelow(const fs::path &root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 38 && name[0] == '.' && name.compare(name.size() - 37, 5, ".tmp-") == 0 &&
            name.find_first_not_of("0123456789abcdef", name.size() - 32) == std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

} // namespace

// A zip entry and a server's file named like staging items arrive, are kept
// by a restart, and keep their bytes.
TEST(StagingLeftovers, NamesOfTheStagingFormFromAnArchiveAndAServerSurviveARestart)
{
    testsupport::TempDir home;
    const fs::path docs = fs::path(home.path()) / "Documents";
    fs::create_directories(docs / "Anchor");

    // From an archive, extracted by the application's own code.
    const std::string zip = (docs / "pack.zip").string();
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/python3", "-c",
                                       "import sys, zipfile\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                       "    z.writestr('.notes.txt.tmp-0123456789abcdef', 'notes from a zip')\n"
                                       "    z.writestr('plain.txt', 'plain')\n",
                                       zip}),
              0);
    std::string out;
    ASSERT_EQ(testsupport::runProgram({STAGING_TOOL_PATH, "--home", home.path(), "unarchive", zip, docs.string()}, {}, &out),
              0)
        << out;
    const fs::path fromZip = docs / "pack" / ".notes.txt.tmp-0123456789abcdef";
    ASSERT_EQ(testsupport::readFile(fromZip.string()), "notes from a zip");

    // From a server, downloaded through the transfer queue.
    testsupport::PyFtpServer peer;
    peer.folder().write(".data.csv.tmp-fedcba9876543210", "a,b\n1,2\n");
    auto queue = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{QUEUE_TOOL_PATH, "--home", home.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    ASSERT_EQ(testsupport::runProgram(queue({"add-server", "Peer", peer.url(), peer.user(), peer.password()}), {}, &out), 0)
        << out;
    const std::string server = out.substr(0, out.find('\n'));
    ASSERT_EQ(testsupport::runProgram(queue({"download", server, "/.data.csv.tmp-fedcba9876543210", docs.string()}), {}, &out),
              0)
        << out;
    ASSERT_EQ(testsupport::runProgram(queue({"run"}), {}, &out), 0) << out;
    ASSERT_NE(out.find("finished Finished"), std::string::npos) << out;
    const fs::path fromServer = docs / ".data.csv.tmp-fedcba9876543210";

    for (const char *script : {"first", "second"}) {
        SCOPED_TRACE(script);
        auto run = testsupport::runProgramCollecting(mordax(home.path(), script, "tap Local\nwaitfor Anchor\nquit\n"));
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(testsupport::readFile(fromZip.string()), "notes from a zip");
        EXPECT_EQ(testsupport::readFile(fromServer.string()), "a,b\n1,2\n");
        EXPECT_EQ(testsupport::readFile((docs / "pack/plain.txt").string()), "plain");
    }
}

// A remote text being downloaded for opening when the process is killed: its
// partial copy in Library/Caches is gone after the next start; a file of the
// staging form that the application did not make stays.
TEST(StagingLeftovers, ARemoteOpeningCutByAKillLeavesNothingInTheCacheAfterTheNextStart)
{
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 64 * 1024;
    testsupport::PyFtpServer peer(options);
    peer.folder().write("big.txt", std::string(4 << 20, 'x'));
    testsupport::TempDir home;
    const fs::path caches = fs::path(home.path()) / "Library/Caches";

    testsupport::ChildProcess first;
    first.start(mordax(home.path(), "open",
                       "waitfor Photo Library\n" +
                           testsupport::addAndOpenFtpServerLines(peer.address(), peer.user(), peer.password()) +
                           "waitfor big.txt 60\ntap big.txt\nwaitfor never-shown 600\n",
                       false));
    // The download has begun once its staged copy is in the cache. The loop
    // looks again each time the program writes or a short wait passes; the
    // deadline only stops a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (stagedBelow(caches).empty() && first.running() && std::chrono::steady_clock::now() < deadline)
        first.waitForOutput("\n<never>", 0.05);
    const auto staged = stagedBelow(caches);
    ASSERT_FALSE(staged.empty()) << first.output();
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
    first.stop();
    ASSERT_TRUE(fs::exists(staged.front()));

    const fs::path lookAlike = caches / "myCache" / ".x.txt.tmp-0123456789abcdef";
    std::ofstream(lookAlike) << "not the application's";
    auto run = testsupport::runProgramCollecting(mordax(home.path(), "next", "waitfor Photo Library\nquit\n", false));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(stagedBelow(caches), std::vector<std::string>{});
    EXPECT_EQ(testsupport::readFile(lookAlike.string()), "not the application's");
}

// The sweep walks Documents on a worker: with 200,000 files there the
// program starts and lists under the main-loop watch, its launch watched as
// a block of the loop like the commands after it, and the leftover of an
// ended process below them is gone once it has quit (a quit waits for the
// walk).
TEST(StagingLeftovers, TwoHundredThousandFilesInDocumentsLeaveTheStartQuiet)
{
    testsupport::TempDir home;
    const fs::path docs = fs::path(home.path()) / "Documents";
    fs::create_directories(docs / "many");
    // A first start gives the container its staging mark.
    auto first = testsupport::runProgramCollecting(mordax(home.path(), "first", "tap Local\nwaitfor many\nquit\n"));
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const std::string mark = testsupport::readFile(home.path() + "/Library/Staging.mark").substr(0, 16);
    ASSERT_EQ(mark.size(), 16u);
    for (int i = 0; i < 200000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.txt", i);
        const int fd = ::open((docs / "many" / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    const fs::path leftover = docs / "many" / (".half.bin.tmp-" + mark + "0123456789abcdef");
    std::ofstream(leftover) << "half written";

    testsupport::MainLoopWatch watch;
    auto second = testsupport::runProgramCollecting(mordax(home.path(), "second", "tap Local\nwaitfor many\nquit\n"));
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(docs / "many" / "f199999.txt"));
}
