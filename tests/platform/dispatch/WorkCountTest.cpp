#include "platform/dispatch/WorkCount.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <latch>

namespace dispatch = platform::dispatch;
using platform::MainLoop;

TEST(WorkCount, ATokenCountsUntilItsLastCopyIsGone)
{
    dispatch::WorkCount work;
    EXPECT_EQ(work.count(), 0u);
    auto first = work.token();
    auto second = work.token();
    EXPECT_EQ(work.count(), 2u);
    auto copy = first;
    first.reset();
    EXPECT_EQ(work.count(), 2u) << "a copy still holds the first piece";
    copy.reset();
    EXPECT_EQ(work.count(), 1u);
    second.reset();
    EXPECT_EQ(work.count(), 0u);
}

TEST(WorkCount, ABlockCountsUntilItRanAndWasReleased)
{
    dispatch::WorkCount work;
    std::latch release(1);
    bool ran = false;
    dispatch::async(dispatch::global(), [token = work.token(), &release] { release.wait(); });
    dispatch::async(dispatch::main(), [token = work.token(), &ran] { ran = true; });
    EXPECT_EQ(work.count(), 2u);

    ASSERT_TRUE(MainLoop::runUntil([&] { return ran; }, 300));
    ASSERT_TRUE(MainLoop::runUntil([&] { return work.count() == 1u; }, 300)) << "the main-queue block is done";
    release.count_down();
    ASSERT_TRUE(MainLoop::runUntil([&] { return work.count() == 0u; }, 300)) << "the worker's block is done";
}
