#include "platform/dispatch/WorkCount.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>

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

// A counted block's token goes after everything the block captured: what a
// capture lets go of in its destructor is gone before the count drops.
TEST(WorkCount, ACountedBlockCountsUntilItsCapturesAreGone)
{
    // Each copy writes the count as it goes; the block's own copy goes last.
    struct Recorder {
        const dispatch::WorkCount *work;
        std::shared_ptr<size_t> seen;
        ~Recorder() { *seen = work->count(); }
    };
    dispatch::WorkCount work;
    auto seen = std::make_shared<size_t>(99);
    {
        auto block = work.counted([recorder = Recorder{&work, seen}] {});
        EXPECT_EQ(work.count(), 1u);
        block();
        EXPECT_EQ(work.count(), 1u) << "a block that ran still holds its captures";
    }
    EXPECT_EQ(work.count(), 0u);
    EXPECT_EQ(*seen, 1u) << "the count dropped before the block let go of its captures";
}
