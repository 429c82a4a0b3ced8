// The timer fires on the main loop after the interval it was given (seen
// through the Delay observer, with waits made instant), repeats until
// invalidated, and a one-shot timer fires once.
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/NSTimer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace platform;

namespace {

class NSTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Scale 0 makes each wait instant while the observer is still told the unscaled seconds,
        // so a 21 second timer can be checked at once.
        Delay::setScale(0);
        Delay::setObserver([this](double seconds) {
            std::lock_guard lock(mutex);
            waits.push_back(seconds);
        });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it is removed before the fixture goes, and real
        // waits come back for later tests.
        Delay::setObserver(nullptr);
        Delay::setScale(1);
    }
    std::mutex mutex;
    std::vector<double> waits;
};

TEST_F(NSTimerTest, RepeatingTimerFiresEveryIntervalUntilInvalidated)
{
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(21, true, [&](NSTimer &t) {
        // The third fire stops the timer from inside its own block, so the count must stay at 3
        // through the drain below.
        if (++fired == 3)
            t.invalidate();
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return fired == 3; }, 10));
    MainLoop::drain();
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
    std::lock_guard lock(mutex);
    // Three fires need at least three waits; an extra one is tolerated, but it too must be of 21
    // seconds.
    ASSERT_GE(waits.size(), 3u);
    for (double w : waits)
        EXPECT_EQ(w, 21);
}

TEST_F(NSTimerTest, OneShotFiresOnceAndInvalidatedNeverFires)
{
    int once = 0, never = 0;
    auto oneShot = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(4, false, [&](NSTimer &) { ++once; });
    auto stopped = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(4, true, [&](NSTimer &) { ++never; });
    // Stopped before the loop gets to run, so even with instant waits its block has had no chance
    // to fire.
    stopped->invalidate();
    ASSERT_TRUE(MainLoop::runUntil([&] { return once == 1; }, 10));
    MainLoop::drain();
    EXPECT_EQ(once, 1);
    EXPECT_EQ(never, 0);
    EXPECT_FALSE(oneShot->isValid());
}

TEST_F(NSTimerTest, FireRunsTheBlockAtOnce)
{
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(100, true, [&](NSTimer &) { ++fired; });
    // No loop runs in this test: the count of 1 comes from the call itself, and firing by hand
    // leaves a repeating timer valid.
    timer->fire();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
    timer->fire();
    EXPECT_EQ(fired, 1);
}

} // namespace
