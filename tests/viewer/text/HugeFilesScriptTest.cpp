// The built program with files far larger than anything it can hold, made
// sparse with a size of 64 GB: a text tapped in the local browser, and a
// file of another type opened with "Text Editor". Each is refused with the
// viewer's message before a byte of it is read; the console goes on
// answering, the memory stays small, no main-loop block is long and SIGTERM
// still ends the program.
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/ProcessMemory.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kSparseSize = 64ull << 30;

struct Road {
    const char *what;
    const char *name;
    const char *steps; // after the row was tapped
};

const Road kRoads[] = {
    {"tapped_text", "big.txt", ""},
    {"text_editor_on_another_type", "disk.iso", "waitfor Text Editor\nalert Text Editor\n"},
};

class HugeFiles : public ::testing::TestWithParam<Road> {};

TEST_P(HugeFiles, AreRefusedBeforeAnythingIsReadAndTheProgramStaysAnsweringSmallAndStoppable)
{
    const Road &road = GetParam();
    testsupport::MainLoopWatch watch;
    testsupport::TempDir dir;
    const fs::path home = fs::path(dir.path()) / "home";
    const fs::path docs = home / "Documents";
    fs::create_directories(docs);
    {
        std::ofstream(docs / road.name) << "text at the start of a file that goes on for 64 GB\n";
    }
    fs::resize_file(docs / road.name, kSparseSize);

    std::ofstream(dir.file("script.txt")) << "tap Local\nwaitfor " << road.name << "\ntap " << road.name << "\n"
                                          << road.steps << "waitfor File can't be opened!\nscreen\nwait 3600\n";
    testsupport::ChildProcess mordax;
    mordax.start({"/usr/bin/env", "LC_ALL=en_US.UTF-8", MORDAX_BINARY, "--browsers", "--home", home.string(),
                  "--idiom", "iphone", "--script", dir.file("script.txt")});
    ASSERT_TRUE(mordax.waitForOutput("> wait 3600", 300)) << mordax.output();
    const std::string out = mordax.output();
    EXPECT_NE(out.find("\nFile can't be opened!"), std::string::npos) << out;
    EXPECT_EQ(out.find("did not show"), std::string::npos) << out;
    // Alive, and far below what holding even a slice of the file costs.
    EXPECT_TRUE(mordax.running());
    EXPECT_LT(testsupport::peakResidentKiB(mordax.pid()), 1024L * 1024) << out;
    // The file is the user's: it stays as it was.
    EXPECT_EQ(fs::file_size(docs / road.name), kSparseSize);

    ASSERT_EQ(::kill(mordax.pid(), SIGTERM), 0);
    ASSERT_FALSE(mordax.waitForOutput("never printed: the program ended", 300)) << mordax.output();
    int status = 0;
    ASSERT_EQ(::waitpid(mordax.pid(), &status, 0), mordax.pid());
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << mordax.output();
}

INSTANTIATE_TEST_SUITE_P(Roads, HugeFiles, ::testing::ValuesIn(kRoads),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
