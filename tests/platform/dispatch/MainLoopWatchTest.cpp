// The watch over the main loop's blocks: a block whose own CPU time on the
// main thread passes the bound is reported once, by where it was posted or
// by the name it gave itself; cheap blocks, and a block that only pumps the
// loop while slow blocks run inside it, are not.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <time.h>

namespace dispatch = platform::dispatch;
using platform::MainLoop;

namespace {

constexpr double kBound = 0.02;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Keeps the thread busy until it has used this much CPU time (the same clock
// the watch reads, so however loaded the machine, the block is over the
// bound and the cheap ones are far under it).
void burn(double seconds)
{
    const double until = threadCpuSeconds() + seconds;
    volatile unsigned sink = 0;
    while (threadCpuSeconds() < until)
        for (int i = 0; i < 1000; ++i)
            sink = sink + unsigned(i);
}

class MainLoopWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::drain();
        if (!MainLoop::watchBlocks(kBound, [this](const std::string &line) { reports.push_back(line); }))
            GTEST_SKIP() << "this build has no main-loop watch";
    }
    void TearDown() override { MainLoop::watchBlocks(0); }

    std::vector<std::string> reports;
};

std::string here(int line) { return "MainLoopWatchTest.cpp:" + std::to_string(line); }

struct PostCase {
    const char *name;
    // Posts a block that does `work`, answers the line it was posted from.
    int (*post)(dispatch::Block work);
    // What the report calls it; empty: where it was posted.
    const char *calledAs;
};

int postAsync(dispatch::Block work)
{
    dispatch::async(dispatch::main(), std::move(work));
    return __LINE__ - 1;
}

int postAfter(dispatch::Block work)
{
    dispatch::after(dispatch::main(), 0.001, std::move(work));
    return __LINE__ - 1;
}

int postNamed(dispatch::Block work)
{
    dispatch::async(dispatch::main(), [work = std::move(work)] {
        MainLoop::nameCurrentBlock("the named block");
        work();
    });
    return 0; // reported by its name

}

// Runs the work at once as a block of its own (as a program's launch runs).
int runAsBlock(dispatch::Block work)
{
    MainLoop::runAsBlock("the work run as a block", work);
    return 0; // reported by its name
}

class SlowBlocks : public MainLoopWatchTest, public ::testing::WithParamInterface<PostCase> {};

} // namespace

TEST_P(SlowBlocks, AreReportedOnceByNameAndCheapOnesNotAtAll)
{
    const PostCase &c = GetParam();
    bool cheapRan = false, slowRan = false;
    dispatch::async(dispatch::main(), [&] { cheapRan = true; });
    const int line = c.post([&] {
        burn(3 * kBound);
        slowRan = true;
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return cheapRan && slowRan; }, 300));
    MainLoop::drain();

    ASSERT_EQ(reports.size(), 1u) << (reports.empty() ? "" : reports.back());
    const std::string &report = reports[0];
    EXPECT_EQ(report.rfind(MainLoop::kWatchReportPrefix, 0), 0u) << report;
    EXPECT_NE(report.find("(bound 20 ms)"), std::string::npos) << report;
    const std::string name = *c.calledAs ? std::string(c.calledAs) : here(line);
    EXPECT_NE(report.find(name), std::string::npos) << report << "\nexpected: " << name;
}

INSTANTIATE_TEST_SUITE_P(Posts, SlowBlocks,
                         ::testing::Values(PostCase{"async", postAsync, ""}, PostCase{"after", postAfter, ""},
                                           PostCase{"named", postNamed, "the named block"},
                                           PostCase{"run_as_block", runAsBlock, "the work run as a block"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A block that pumps the loop (as the console settles after a command, or
// waits for a text) is charged only with its own stretches of work between
// the blocks it runs: the slow block it runs is reported; it is not, though
// its stretches together pass the bound.
TEST_F(MainLoopWatchTest, ABlockThatPumpsTheLoopIsNotChargedWithTheBlocksItRuns)
{
    bool done = false;
    int innerLine = 0;
    dispatch::async(dispatch::main(), [&] {
        MainLoop::nameCurrentBlock("the outer block");
        innerLine = __LINE__ + 1;
        dispatch::async(dispatch::main(), [] { burn(3 * kBound); });
        MainLoop::drain();
        for (int i = 0; i < 6; ++i) {
            burn(kBound / 2);
            MainLoop::drain();
        }
        done = true;
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return done; }, 300));
    ASSERT_EQ(reports.size(), 1u) << (reports.empty() ? "" : reports.back());
    EXPECT_NE(reports[0].find(here(innerLine)), std::string::npos) << reports[0];
}
