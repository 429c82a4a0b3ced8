/*
 * Checks the dispatch queues, the main loop and the scaled delays with real threads and real
 * clocks. Blocks for the main queue run when some thread pumps the loop with drain, runUntil or
 * run, and the pumping thread counts as the main thread. Blocks for serial and global queues run
 * on workers, so the tests mostly pump until a flag or count set by the worker shows that it is
 * done, and then read the plain variables it wrote. The loop and the delay settings are shared by
 * the whole process, so the fixture resets them around every test.
 */
#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/MainLoopAsio.h"

namespace dispatch = platform::dispatch;
using platform::Delay;
using platform::MainLoop;

namespace {

// Seconds allowed for waits that should succeed. Such a wait returns as soon as its condition
// holds, so the large value costs time only when something hangs.
constexpr double kTimeout = 300.0;

// Puts the delay scale at 1, removes the observer and empties the main queue before and after each
// test, so that neither settings nor blocks pass from one test to the next.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainLoop::drain(); // the test's thread is the main thread
        Delay::setScale(1.0);
        Delay::setObserver({});
    }
    void TearDown() override
    {
        Delay::setScale(1.0);
        // The observer goes before the drain: it may refer to locals of the finished test body,
        // and a leftover block that waits would call it.
        Delay::setObserver({});
        MainLoop::drain();
    }
};

// A list appended to from several threads.
struct Log {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string s)
    {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(s));
    }
    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return entries.size();
    }
};

} // namespace

TEST_F(DispatchTest, MainQueueRunsBlocksInTheOrderTheyWereQueued)
{
    std::vector<int> order;
    for (int i = 0; i < 100; ++i)
        dispatch::async(dispatch::main(), [&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty()) << "async must not run the block within the call";
    MainLoop::drain();
    // Asserted, not just expected, because the loop below would index past the end of a shorter
    // vector.
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST_F(DispatchTest, MainQueueBlocksRunOnTheThreadThatPumps)
{
    std::atomic<int> onMain{0}, total{0};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            dispatch::async(dispatch::main(), [&] {
                // Adds 1 only when both ways of asking agree that this is the main thread's queue,
                // so a total of 20 means they agreed in every block.
                onMain += dispatch::isMainThread() && dispatch::main()->isCurrent();
                ++total;
            });
    });
    // The join comes before any pumping, so all the blocks are queued from the worker while none
    // has run; queueing must therefore not wait for the loop.
    worker.join();
    ASSERT_TRUE(MainLoop::runUntil([&] { return total == 20; }, kTimeout));
    EXPECT_EQ(onMain.load(), 20);
}

TEST_F(DispatchTest, AsioHandlersAndMainBlocksShareOneOrder)
{
    std::vector<std::string> order;
    dispatch::async(dispatch::main(), [&] { order.push_back("block 1"); });
    // Posted straight to the loop's io_context between two queue blocks. The expected order would
    // break if main blocks were kept in a separate list and served before or after the handlers.
    boost::asio::post(MainLoop::ioContext(), [&] { order.push_back("asio"); });
    dispatch::async(dispatch::main(), [&] { order.push_back("block 2"); });
    MainLoop::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"block 1", "asio", "block 2"}));
}

TEST_F(DispatchTest, BlockQueuedFromAMainBlockRunsAfterIt)
{
    std::vector<std::string> order;
    dispatch::async(dispatch::main(), [&] {
        order.push_back("outer start");
        // When this is queued, \"second\" is already waiting, so the inner block goes behind it as
        // well as behind the rest of the outer one.
        dispatch::async(dispatch::main(), [&] { order.push_back("inner"); });
        order.push_back("outer end");
    });
    dispatch::async(dispatch::main(), [&] { order.push_back("second"); });
    MainLoop::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"outer start", "outer end", "second", "inner"}));
}

TEST_F(DispatchTest, ABlockMayPumpTheLoopUntilLaterBlocksHaveRun)
{
    std::vector<std::string> order;
    bool innerRan = false;
    dispatch::async(dispatch::main(), [&] {
        order.push_back("outer start");
        dispatch::async(dispatch::main(), [&] {
            order.push_back("inner");
            innerRan = true;
        });
        // Pumps from within a block that drain is running. The inner block must run in this nested
        // turn, or the outer one could not go on.
        EXPECT_TRUE(MainLoop::runUntil([&] { return innerRan; }, kTimeout));
        order.push_back("outer end");
    });
    MainLoop::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"outer start", "inner", "outer end"}));
}

TEST_F(DispatchTest, DrainRunsBlocksQueuedByBlocks)
{
    int depth = 0;
    // The function queues itself by name and refers to itself and to depth, so both must outlive
    // the drain. The first run makes depth 1 and 49 further runs bring it to 50, where it stops
    // queueing.
    std::function<void()> step = [&] {
        ++depth;
        if (depth < 50)
            dispatch::async(dispatch::main(), step);
    };
    dispatch::async(dispatch::main(), step);
    MainLoop::drain();
    EXPECT_EQ(depth, 50);
}

TEST_F(DispatchTest, SerialQueueRunsOneBlockAtATimeInOrder)
{
    auto queue = dispatch::createSerial("test.serial");
    EXPECT_EQ(queue->label(), "test.serial");
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order; // touched only by the queue's blocks
    std::atomic<int> finished{0};
    constexpr int kBlocks = 300;
    // Queue from several threads at once; each thread's blocks must keep
    // their relative order.
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kBlocks / 3; ++i) {
                dispatch::async(queue, [&, t, i] {
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // another block is inside at this moment.
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    // Packs producer and index into one number: thread 2 with index 36 gives 2036,
                    // which the check below splits into 2 and 36. This works while a thread queues
                    // fewer than 1000 blocks.
                    order.push_back(t * 1000 + i);
                    // A block that does not know its own queue sets the same flag, so a failure of
                    // overlapped can mean either fault.
                    if (!queue->isCurrent())
                        overlapped = true;
                    running.fetch_sub(1);
                    // Counted last, after the append, so once the test sees 300 every write to
                    // order is finished and the vector can be read without a lock.
                    ++finished;
                });
            }
        });
    }
    for (auto &p : producers)
        p.join();
    ASSERT_TRUE(MainLoop::runUntil([&] { return finished == kBlocks; }, kTimeout));
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kBlocks));
    // Starting at -1 makes 0 the first index expected from each thread. The threads may interleave
    // freely; only a gap or a swap within one thread fails.
    int last[3] = {-1, -1, -1};
    for (int v : order) {
        const int t = v / 1000, i = v % 1000;
        EXPECT_EQ(i, last[t] + 1) << "thread " << t << " out of order";
        last[t] = i;
    }
}

TEST_F(DispatchTest, TwoSerialQueuesRunAtTheSameTime)
{
    // Each queue's block waits for the other's: only concurrent queues finish.
    auto a = dispatch::createSerial("a");
    auto b = dispatch::createSerial("b");
    // Neither block passes the latch until both have arrived, so if one thread served the two
    // queues in turn, the first block would hold it and done would stay 0.
    std::latch both(2);
    std::atomic<int> done{0};
    dispatch::async(a, [&] { both.arrive_and_wait(); ++done; });
    dispatch::async(b, [&] { both.arrive_and_wait(); ++done; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return done == 2; }, kTimeout));
}

TEST_F(DispatchTest, SyncToMainFromAWorkerReturnsTheValueWhileTheTestPumps)
{
    std::atomic<bool> finished{false};
    int answer = 0;
    bool ranOnMain = false;
    dispatch::async(dispatch::global(), [&] {
        // The worker blocks here until the main thread runs the block, which happens only because
        // the test pumps in runUntil. Were the test to block on the worker instead, both would
        // wait forever.
        answer = dispatch::syncValue(dispatch::main(), [&] {
            ranOnMain = dispatch::isMainThread();
            return 42;
        });
        // Set after answer and ranOnMain are written, so those plain variables can be read once
        // the flag is seen.
        finished = true;
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return finished.load(); }, kTimeout));
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(ranOnMain);
}

TEST_F(DispatchTest, SyncToMainFromMainRunsInline)
{
    bool ran = false;
    dispatch::sync(dispatch::main(), [&] { ran = true; });
    EXPECT_TRUE(ran) << "sync from the main thread must not wait for the loop";

    std::vector<std::string> order;
    dispatch::async(dispatch::main(), [&] {
        order.push_back("outer");
        // The loop is busy with the outer block, so a sync that waited for a turn would never
        // return. It runs in place, and \"inner\" lands before \"after\".
        const std::string inner = dispatch::syncValue(dispatch::main(), [] { return std::string("inner"); });
        order.push_back(inner);
        order.push_back("after");
    });
    MainLoop::drain();
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "after"}));
}

TEST_F(DispatchTest, SyncToASerialQueueFromItsOwnBlockRunsInline)
{
    auto queue = dispatch::createSerial("self");
    std::atomic<bool> done{false};
    std::vector<int> order;
    dispatch::async(queue, [&] {
        order.push_back(1);
        // The queue runs one block at a time and this one occupies it, so the nested block has to
        // run on the spot; waiting for its turn would deadlock.
        dispatch::sync(queue, [&] { order.push_back(2); });
        order.push_back(3);
        done = true;
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return done.load(); }, kTimeout));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchTest, SyncWaitsForBlocksQueuedBeforeIt)
{
    auto queue = dispatch::createSerial("ordered");
    std::vector<int> order;
    for (int i = 0; i < 10; ++i)
        dispatch::async(queue, [&order, i] { order.push_back(i); });
    // This block takes its place behind the ten already queued and so sees all of them. No pumping
    // is needed, since the queue has a worker of its own.
    const std::size_t seen = dispatch::syncValue(queue, [&] { return order.size(); });
    EXPECT_EQ(seen, 10u);
}

TEST_F(DispatchTest, SyncRethrowsTheBlocksException)
{
    auto queue = dispatch::createSerial("throws");
    // The exception is thrown inside the queue's block and must reach the caller of sync, not end
    // the thread that runs it.
    EXPECT_THROW(dispatch::sync(queue, [] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue keeps working afterwards.
    EXPECT_EQ(dispatch::syncValue(queue, [] { return 7; }), 7);
}

TEST_F(DispatchTest, MoreBlockingJobsThanCoresAllFinish)
{
    // Every job waits until all of them have started: this finishes only when
    // the pool adds threads for work that is blocked.
    const int jobs = static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) * 2 + 3;
    // On 8 cores there are 8 * 2 + 3 = 19 jobs. hardware_concurrency may return 0 when the count
    // is unknown; the floor of 4 then gives 11.
    std::latch allStarted(jobs);
    std::atomic<int> finished{0};
    for (int i = 0; i < jobs; ++i) {
        // Even jobs go to the default queue and odd ones to the low queue, so the threads must
        // grow for blocked work from both together.
        dispatch::async(dispatch::global(i % 2 ? dispatch::Priority::Low : dispatch::Priority::Default), [&] {
            allStarted.arrive_and_wait();
            ++finished;
        });
    }
    EXPECT_TRUE(MainLoop::runUntil([&] { return finished == jobs; }, kTimeout));
}

TEST_F(DispatchTest, GlobalQueuesKnowTheirBlocks)
{
    auto high = dispatch::global(dispatch::Priority::High);
    auto low = dispatch::global(dispatch::Priority::Low);
    EXPECT_NE(high, low);
    EXPECT_EQ(high, dispatch::global(dispatch::Priority::High));
    EXPECT_FALSE(high->isCurrent());
    // Although the test's thread waits for it, the block must run on a worker, and only the queue
    // it was given to may report itself as current.
    const bool inside = dispatch::syncValue(high, [&] {
        return high->isCurrent() && !low->isCurrent() && !dispatch::isMainThread();
    });
    EXPECT_TRUE(inside);
    EXPECT_TRUE(dispatch::isMainThread());
}

TEST_F(DispatchTest, WaitForMainQueuePendingSeesQueuedBlocksWithoutRunningThem)
{
    std::atomic<int> ran{0};
    // A timeout of 0 makes this a plain check of the count, without waiting.
    EXPECT_FALSE(dispatch::waitForMainQueuePending(1, 0)) << "nothing is queued after the drain";
    std::thread worker([&] {
        dispatch::async(dispatch::main(), [&] { ++ran; });
        dispatch::async(dispatch::main(), [&] { ++ran; });
    });
    // The worker may not have queued both blocks yet, so this waits for the count to reach 2. The
    // main thread stands here without pumping, so neither block can run meanwhile.
    EXPECT_TRUE(dispatch::waitForMainQueuePending(2, kTimeout));
    worker.join();
    EXPECT_EQ(ran.load(), 0) << "waiting runs nothing";
    MainLoop::drain();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_FALSE(dispatch::waitForMainQueuePending(1, 0)) << "blocks that ran no longer count";
}

TEST_F(DispatchTest, AfterWithScaleZeroFiresOnTheNextTurn)
{
    Delay::setScale(0);
    bool fired = false;
    // The scale multiplies the wait, so an hour becomes 3600 * 0 = 0 seconds; the block is due at
    // once but still has to wait for the loop.
    dispatch::after(dispatch::main(), 3600, [&] { fired = true; });
    EXPECT_FALSE(fired) << "after must not run the block within the call";
    MainLoop::drain();
    EXPECT_TRUE(fired);
}

TEST_F(DispatchTest, AfterWithScaleOneNeverFiresEarly)
{
    using Clock = std::chrono::steady_clock;
    // Read before the call to after, so the measured span can only be longer than the wait itself.
    // There is no upper limit, since a busy machine may fire late.
    const auto start = Clock::now();
    Clock::time_point firedAt{};
    bool fired = false;
    dispatch::after(dispatch::main(), 0.2, [&] {
        fired = true;
        firedAt = Clock::now();
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return fired; }, kTimeout));
    EXPECT_GE(firedAt - start, std::chrono::milliseconds(200));
}

TEST_F(DispatchTest, AfterOnAWorkerQueueFiresWithoutTheMainLoop)
{
    using Clock = std::chrono::steady_clock;
    auto queue = dispatch::createSerial("timers");
    std::promise<bool> fired;
    const auto start = Clock::now();
    // Passes on whether the block ran on its own queue. A promise keeps its value, so it does not
    // matter if the block fires before the future is taken.
    dispatch::after(queue, 0.1, [&] { fired.set_value(queue->isCurrent()); });
    // Nobody pumps the main loop here.
    auto result = fired.get_future();
    // Blocks the test's thread and so the main loop; the timer has to fire without it.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(300)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(DispatchTest, AfterBlocksFireInOrderOfTheirTimes)
{
    // Each wait counts from its own call, so a stall between the calls moves
    // the due times. The clock is read before and after every call: each
    // block is due somewhere in that window plus its wait, and the order is
    // checked for a round whose windows do not overlap (a round a stall made
    // ambiguous is run again; it proves nothing either way).
    Delay::setScale(0.001); // 1000 s become 1 s at most
    using Clock = std::chrono::steady_clock;
    // Scaled, these are 30, 10 and 20 ms, so without a stall the blocks fire in the order 1, 2, 0.
    const double waits[] = {30, 10, 20};
    for (int round = 0; round < 50; ++round) {
        // New for each round. The wait for all three blocks below means that none is left to write
        // into a vector that is gone.
        std::vector<int> order;
        std::vector<std::pair<Clock::time_point, Clock::time_point>> due;
        for (int i = 0; i < 3; ++i) {
            const auto wait = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(waits[i] * Delay::scale()));
            const auto before = Clock::now();
            dispatch::after(dispatch::main(), waits[i], [&order, i] { order.push_back(i); });
            // The earliest and the latest moment at which this block can be due: the clock before
            // and after the call, each plus the wait.
            due.emplace_back(before + wait, Clock::now() + wait);
        }
        ASSERT_TRUE(MainLoop::runUntil([&] { return order.size() == 3; }, kTimeout));
        std::vector<int> byDue = {0, 1, 2};
        // The expected order comes from the measured times, not from waits. If 25 ms pass between
        // the first two calls, the blocks are due at about 30, 35 and 45 ms, and 0, 1, 2 is right.
        std::sort(byDue.begin(), byDue.end(), [&](int a, int b) { return due[a].first < due[b].first; });
        // Each window must end before the next begins. If two overlap, either order would be
        // correct and the round decides nothing.
        const bool apart = due[byDue[0]].second < due[byDue[1]].first && due[byDue[1]].second < due[byDue[2]].first;
        if (!apart)
            continue;
        EXPECT_EQ(order, byDue);
        return;
    }
    FAIL() << "no round without a stall between the calls";
}

TEST_F(DispatchTest, DelayObserverSeesRequestedWaitsBeforeScaling)
{
    Delay::setScale(0);
    std::vector<double> seen;
    std::mutex m;
    Delay::setObserver([&](double s) {
        std::lock_guard lock(m);
        seen.push_back(s);
    });
    Delay::sleepFor(100); // instant at scale 0
    dispatch::after(dispatch::main(), 0.3, [] {});
    MainLoop::drain();
    // With the observer gone, the next sleep must leave no entry, so seen ends with the two waits
    // before it.
    Delay::setObserver({});
    Delay::sleepFor(5);
    // The entries are the seconds asked for, 100 and 0.3, although both waits were scaled to 0.
    EXPECT_EQ(seen, (std::vector<double>{100, 0.3}));
    EXPECT_EQ(Delay::scale(), 0);
    Delay::setScale(-3);
    EXPECT_EQ(Delay::scale(), 0) << "a negative scale counts as 0";
}

TEST_F(DispatchTest, AWaitForATurnEndsWhenTheHolderHandsOver)
{
    // A step of an hour at real time: the waiter returns only because it is
    // woken with its condition true.
    std::mutex m;
    std::condition_variable woken;
    bool free = false;
    std::atomic<bool> waiting{false};
    std::vector<double> seen;
    // Called on the waiting thread as its wait begins; the flag tells the test that the waiter has
    // got that far.
    Delay::setObserver([&](double s) {
        seen.push_back(s);
        waiting = true;
    });
    std::thread waiter([&] {
        std::unique_lock lock(m);
        while (!free) Delay::waitFor(woken, lock, 3600, [&] { return free; });
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return waiting.load(); }, kTimeout));
    {
        // The condition changes under the mutex the waiter checks it with, so the waiter either
        // sees it true or is already asleep when notify_all comes. Without the lock the wake-up
        // could fall between its check and its sleep.
        std::lock_guard lock(m);
        free = true;
    }
    woken.notify_all();
    waiter.join();
    // A single entry also shows that the loop in the waiter went round once: one wait, ended by
    // the wake-up. Reading seen without a lock is fine after the join.
    EXPECT_EQ(seen, std::vector<double>{3600}) << "the wait is told like any other";

    // Already ready: no wait at all, still told.
    std::unique_lock lock(m);
    // The predicate holds from the start, so this returns at once with the lock still held, and
    // adds the second entry.
    Delay::waitFor(woken, lock, 3600, [&] { return free; });
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(DispatchTest, RunUntilReportsATimeoutAndSeesWorkerState)
{
    EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 0.01));
    // A flag set by a worker, without any main-queue block, is still noticed.
    std::atomic<bool> flag{false};
    // No block reaches the main queue here, so runUntil has to ask its predicate again by itself,
    // not only after running a block.
    dispatch::async(dispatch::global(dispatch::Priority::Background), [&] { flag = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return flag.load(); }, kTimeout));
}

// A wait on a peer that says nothing sleeps: over half a second with no
// block at all, the predicate is asked a handful of times (waits grow to a
// twentieth of a second), not every few milliseconds. A busy machine only
// lowers the count.
TEST_F(DispatchTest, ASilentWaitSleepsInsteadOfPolling)
{
    int asked = 0;
    EXPECT_FALSE(MainLoop::runUntil([&] { ++asked; return false; }, 0.5));
    // Waits of a twentieth of a second fit 10 times into the half second, and the shorter ones at
    // the start add a few more. Asking every 5 ms would come to about 100.
    EXPECT_LE(asked, 30);
    // At least one question at the start and one after waiting; a single one would mean that the
    // loop gave up without looking again.
    EXPECT_GE(asked, 2);
}

TEST_F(DispatchTest, RunEndsWhenABlockStopsIt)
{
    std::vector<int> order;
    dispatch::async(dispatch::main(), [&] { order.push_back(1); });
    dispatch::async(dispatch::main(), [&] {
        order.push_back(2);
        // run has no condition or timeout of its own, so without this call it would go on waiting
        // for blocks.
        MainLoop::stop();
    });
    MainLoop::run();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // A stop requested while nothing runs ends the next run at once.
    MainLoop::stop();
    MainLoop::run();
    // The loop keeps serving blocks afterwards.
    bool later = false;
    dispatch::async(dispatch::main(), [&] { later = true; });
    MainLoop::drain();
    EXPECT_TRUE(later);
}

TEST_F(DispatchTest, StopFromAnotherThreadEndsRun)
{
    std::atomic<bool> servedOnMain{false};
    std::thread stopper([&] {
        // Wait until the main loop demonstrably runs, then stop it.
        servedOnMain = dispatch::syncValue(dispatch::main(), [] { return dispatch::isMainThread(); });
        MainLoop::stop();
    });
    MainLoop::run();
    stopper.join();
    EXPECT_TRUE(servedOnMain.load());
}

TEST_F(DispatchTest, TheThreadThatPumpsBecomesTheMainThread)
{
    std::atomic<bool> workerWasMain{false};
    // Both flags start at the opposite of what is expected, so a check that never ran would fail
    // the test.
    std::atomic<bool> testThreadWasMain{true};
    std::thread other([&] {
        // Pumping makes this thread the main one, and the test's thread loses the role until it
        // pumps again.
        MainLoop::drain();
        workerWasMain = dispatch::isMainThread();
    });
    other.join();
    // Asked before the drain below, which takes the role back and would hide the loss.
    testThreadWasMain = dispatch::isMainThread();
    MainLoop::drain();
    EXPECT_TRUE(workerWasMain.load());
    EXPECT_FALSE(testThreadWasMain.load());
    EXPECT_TRUE(dispatch::isMainThread());
}

TEST_F(DispatchTest, OnceRunsOnlyTheFirstBlockEvenUnderContention)
{
    dispatch::OnceToken token;
    std::atomic<int> first{0}, second{0};
    dispatch::once(token, [&] { ++first; });
    // The token decides, not the block: it has been used, so this different block is skipped.
    dispatch::once(token, [&] { ++second; });
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);

    dispatch::OnceToken shared;
    std::atomic<int> runs{0};
    std::latch go(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Holds the threads until all eight have started, so that their calls to once come as
            // close together as possible.
            go.arrive_and_wait();
            dispatch::once(shared, [&] { ++runs; });
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(runs.load(), 1);
}

// The process's end drops work done slice by slice: the slices still queued
// never run and what they hold is let go at once; a slice a worker queues
// afterwards (a pass ending its part) is dropped as it comes, on that
// worker; once resumed (tests only), slices run again.
TEST_F(DispatchTest, TheProcessEndDropsEverySliceQueuedAndEveryOneQueuedLater)
{
    std::atomic<int> ran{0};
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldWeak = held;
    for (int i = 0; i < 3; ++i)
        dispatch::nextSlice([held, &ran] { ++ran; });
    // From here only the queued slices own the value, so its expiry below proves that all three
    // copies were let go, not just that the slices did not run.
    held.reset();
    dispatch::endSlicedWork();
    EXPECT_TRUE(heldWeak.expired()) << "a dropped slice still holds its work";

    auto late = std::make_shared<int>(0);
    std::weak_ptr<int> lateWeak = late;
    std::atomic<bool> queued{false};
    // The value is moved into the block, leaving no owner in the test; mutable lets the block give
    // up its own copy.
    dispatch::async(dispatch::global(), [late = std::move(late), &ran, &queued]() mutable {
        dispatch::nextSlice([late, &ran] { ++ran; });
        // Without this the block's own copy would keep the value alive, and the expiry would say
        // nothing about the slice.
        late.reset();
        queued = true;
    });
    // Both parts are needed: expiry shows that the slice was dropped, and queued shows that the
    // worker has made its last write to the test's locals.
    ASSERT_TRUE(MainLoop::runUntil([&] { return queued.load() && lateWeak.expired(); }, kTimeout))
        << "a slice queued after the end is kept";
    // Had it been kept, the pump above would have run it before it let go.
    EXPECT_EQ(ran.load(), 0);

    // The end of sliced work holds for the whole process, so it is lifted here, or slices in later
    // tests would be dropped too.
    dispatch::resumeSlicedWorkForTesting();
    dispatch::nextSlice([&ran] { ++ran; });
    // The count goes from 0 to exactly 1: the new slice ran and none of the dropped ones came
    // back.
    EXPECT_TRUE(MainLoop::runUntil([&] { return ran.load() == 1; }, kTimeout));
}
