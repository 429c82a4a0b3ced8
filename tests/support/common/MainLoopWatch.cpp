#include "tests/support/common/MainLoopWatch.h"

#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

namespace testsupport {
namespace {

std::atomic<int> gWatches{0};

} // namespace

MainLoopWatch::MainLoopWatch()
{
    // Set in the test's own environment, which every child inherits.
    if (gWatches++ == 0)
        ::setenv(platform::MainLoop::kWatchEnvironment, "on", 1);
}

MainLoopWatch::~MainLoopWatch()
{
    if (--gWatches == 0)
        ::unsetenv(platform::MainLoop::kWatchEnvironment);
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
