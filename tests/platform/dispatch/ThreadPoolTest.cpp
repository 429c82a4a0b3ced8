/*
 * Checks how a pool of worker threads orders queued work, grows to its bound, lets idle threads go
 * and finishes its queue when destroyed. Blocks held at a gate keep the pool's counts still while
 * they are compared, and the main loop is pumped until an expected state is reached. Several tests
 * give the pool an inner scope, so that its destructor has joined the threads before the results
 * are read.
 */
#include "platform/dispatch/ThreadPool.h"

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/MainLoop.h"

using platform::MainLoop;
using platform::dispatch::Priority;
using platform::dispatch::ThreadPool;

namespace {

constexpr double kTimeout = 300.0;

// Holds every pool thread until released.
struct Gate {
    std::promise<void> open;
    // Made from the promise above it, so the order of the two members matters; shared, because
    // several pool threads wait on one opening.
    std::shared_future<void> opened = open.get_future().share();
    void wait() const { opened.wait(); }
    void release() { open.set_value(); }
};

} // namespace

TEST(ThreadPoolTest, WaitingWorkIsTakenHighestPriorityFirst)
{
    std::vector<std::string> order;
    std::mutex m;
    Gate gate;
    {
        ThreadPool pool(ThreadPool::Options{1, 10.0});
        pool.submit(Priority::Default, [&] { gate.wait(); });
        // The gate block must have been taken before the rest is queued, or it would count as
        // pending too: 9 instead of 8.
        ASSERT_TRUE(MainLoop::runUntil([&] { return pool.busyCount() == 1; }, kTimeout));
        // Saturated: the only thread is blocked, so all of these wait.
        const std::pair<Priority, const char *> work[] = {
            {Priority::Background, "background 1"}, {Priority::Low, "low 1"},
            {Priority::Default, "default 1"},       {Priority::High, "high 1"},
            {Priority::Background, "background 2"}, {Priority::High, "high 2"},
            {Priority::Low, "low 2"},               {Priority::Default, "default 2"},
        };
        // Each block owns its name, because the array is destroyed before the pool, whose
        // destructor may still be running these blocks.
        for (const auto &[priority, name] : work)
            pool.submit(priority, [&, name = std::string(name)] {
                std::lock_guard lock(m);
                order.push_back(name);
            });
        EXPECT_EQ(pool.threadCount(), 1u);
        EXPECT_EQ(pool.pendingCount(), 8u);
        // Needed before the scope ends: the destructor joins the one thread, which is still held
        // at the gate.
        gate.release();
    } // the destructor runs the waiting work and joins
    EXPECT_EQ(order, (std::vector<std::string>{"high 1", "high 2", "default 1", "default 2", "low 1", "low 2",
                                               "background 1", "background 2"}));
}

TEST(ThreadPoolTest, AddsThreadsForBlockedWorkUpToItsBound)
{
    Gate gate;
    std::atomic<int> finished{0};
    ThreadPool pool(ThreadPool::Options{3, 10.0});
    for (int i = 0; i < 5; ++i)
        pool.submit(Priority::Default, [&] {
            gate.wait();
            ++finished;
        });
    ASSERT_TRUE(MainLoop::runUntil([&] { return pool.busyCount() == 3; }, kTimeout));
    EXPECT_EQ(pool.threadCount(), 3u);
    EXPECT_EQ(pool.pendingCount(), 2u);
    gate.release();
    EXPECT_TRUE(MainLoop::runUntil([&] { return finished == 5; }, kTimeout));
    EXPECT_LE(pool.threadCount(), 3u);
}

TEST(ThreadPoolTest, IdleThreadsRetireAndThePoolStartsNewOnesLater)
{
    ThreadPool pool(ThreadPool::Options{8, 0.02});
    // Each block waits for the other three, so they finish only if the pool runs four threads at
    // once.
    std::latch started(4);
    for (int i = 0; i < 4; ++i)
        pool.submit(Priority::High, [&] { started.arrive_and_wait(); });
    ASSERT_TRUE(MainLoop::runUntil([&] { return pool.busyCount() == 0 && pool.pendingCount() == 0; }, kTimeout));
    EXPECT_TRUE(MainLoop::runUntil([&] { return pool.threadCount() == 0; }, kTimeout));

    std::atomic<bool> ran{false};
    // The pool is down to no threads here, so this runs only if submitting starts a new one.
    pool.submit(Priority::Low, [&] { ran = true; });
    EXPECT_TRUE(MainLoop::runUntil([&] { return ran.load(); }, kTimeout));
}

TEST(ThreadPoolTest, DestructorRunsWorkStillQueued)
{
    std::atomic<int> ran{0};
    {
        ThreadPool pool(ThreadPool::Options{2, 10.0});
        for (int i = 0; i < 100; ++i)
            pool.submit(Priority::Background, [&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadPoolTest, BlocksMayQueueMoreWork)
{
    std::atomic<int> ran{0};
    {
        ThreadPool pool(ThreadPool::Options{2, 10.0});
        pool.submit(Priority::Default, [&] {
            ++ran;
            for (int i = 0; i < 10; ++i)
                pool.submit(Priority::High, [&] { ++ran; });
        });
        // Waits inside the scope, so the outer block has queued its ten before destruction begins:
        // 1 + 10 = 11.
        ASSERT_TRUE(MainLoop::runUntil([&] { return ran == 11; }, kTimeout));
    }
    EXPECT_EQ(ran.load(), 11);
}
