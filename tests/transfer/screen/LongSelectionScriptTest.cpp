// A long selection queued from a browser, through the built program: a server
// folder of 100,000 files is opened, Select All ticks every row and Copy to
// Local queues a download of each. The program runs under the main-loop
// watch, so neither the ticking nor the queueing may hold the main loop in
// proportion to the selection; and after the quit the store holds every
// row the selection asked for.
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/ProgramScript.h"
#include "tests/support/common/QueueRows.h"
#include "tests/support/common/ServerFormScript.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kFiles = 100000;

// The rows stored for downloads, whatever their state, in the container's
// store.
int storedDownloads(const std::string &home)
{
    std::string database;
    for (const auto &file : std::filesystem::recursive_directory_iterator(home))
        if (file.path().filename() == "db.sqlite") database = file.path().string();
    EXPECT_FALSE(database.empty());
    return testsupport::storedQueueRows(database, 2);
}

} // namespace

TEST(LongSelectionScript, AHundredThousandTickedServerFilesAreQueuedWithoutAStall)
{
    testsupport::MainLoopWatch watch;
    testsupport::PyFtpServer peer;
    const std::string many = peer.folder().path() + "/many";
    std::filesystem::create_directories(many);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/m%06d.txt", i);
        std::ofstream(many + name) << 'x';
    }
    testsupport::TempDir base;
    const std::string home = base.file("home");
    std::filesystem::create_directories(home);
    const std::string script =
        base.write("script", testsupport::addAndOpenFtpServerLines(peer.address(), peer.user(), peer.password()) +
                                 "waitfor many 60\n"
                                 "tap many\n"
                                 "waitfor m000000.txt 300\n"
                                 "button Edit\n"
                                 "button Select All\n"
                                 "button Copy to\n"
                                 "tap Local\n"
                                 "button Save\n"
                                 "waitfor Waiting 300\n"
                                 "screen\n"
                                 "quit\n");
    const auto run = testsupport::runBrowsersScriptFile(home, script, {"--idiom", "iphone"});
    const std::string transcript = run.out + run.err;
    ASSERT_EQ(run.exitCode, 0) << transcript.substr(0, 4000);
    EXPECT_EQ(run.out.find("\n! "), std::string::npos) << run.out.substr(0, 4000);
    // The transfer screen lists the queue: one row per ticked file.
    EXPECT_NE(run.out.find("# File Transfer"), std::string::npos) << run.out.substr(run.out.size() - 3000);
    EXPECT_EQ(storedDownloads(home), kFiles);
}
