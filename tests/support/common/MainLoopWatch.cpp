#include "tests/support/common/MainLoopWatch.h"

#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace testsupport {
namespace {

std::atomic<int> gWatches{0};
bool gSetHere = false; // the environment's setting is this watch's own

} // namespace

MainLoopWatch::MainLoopWatch()
{
    // Set in the test's own environment, which every child inherits. A
    // bound the test run was given (MORDAX_MAIN_LOOP_WATCH=50 ctest ...)
    // stands, to probe for the longest blocks.
    if (gWatches++ == 0 && !std::getenv(platform::MainLoop::kWatchEnvironment)) {
        ::setenv(platform::MainLoop::kWatchEnvironment, "on", 1);
        gSetHere = true;
    }
}

MainLoopWatch::~MainLoopWatch()
{
    if (--gWatches == 0 && gSetHere) {
        ::unsetenv(platform::MainLoop::kWatchEnvironment);
        gSetHere = false;
    }
}

InProcessMainLoopWatch::InProcessMainLoopWatch()
{
    const char *given = std::getenv(platform::MainLoop::kWatchEnvironment);
    const double ms = given ? std::atof(given) : 0;
    on_ = platform::MainLoop::watchBlocks((ms > 0 ? ms : platform::MainLoop::kWatchDefaultBoundMs) / 1000,
                                          [this](const std::string &line) { reports_.push_back(line); });
}

InProcessMainLoopWatch::~InProcessMainLoopWatch()
{
    platform::MainLoop::watchBlocks(0);
}

void checkMainLoopWatch(const std::string &output)
{
    if (gWatches.load() == 0)
        return;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find(platform::MainLoop::kWatchReportPrefix); at != std::string::npos)
            ADD_FAILURE() << "a block of the program's main loop ran too long: " << line.substr(at);
}

} // namespace testsupport
