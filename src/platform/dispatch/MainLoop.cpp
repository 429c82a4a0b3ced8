#include "platform/dispatch/MainLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/dispatch/BlockWatch.h"
#include "platform/dispatch/Dispatch.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct LoopState {
    boost::asio::io_context io;
    // Keeps run() and run_one_for() waiting for work instead of returning
    // when the queue is momentarily empty.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::atomic<bool> stopRequested{false};
    // runUntil calls waiting now (nested ones counted too).
    std::atomic<int> waiters{0};
};

LoopState &state()
{
    // Never destroyed: worker threads may still post to the loop while the
    // process exits.
    static LoopState *s = new LoopState;
    return *s;
}

std::atomic<std::thread::id> mainThreadId{};

// The process's initial thread is the main thread until another thread runs
// or pumps the loop (static initialisation runs on the initial thread).
const bool initialThreadRecorded = [] {
    mainThreadId.store(std::this_thread::get_id());
    return true;
}();

void becomeMainThread()
{
    mainThreadId.store(std::this_thread::get_id());
}

void restartIfStopped(boost::asio::io_context &io)
{
    if (io.stopped())
        io.restart();
}

// runUntil sleeps until a block arrives; blocks of the global and serial
// queues wake it when they end (wakeWaiters). A predicate may also watch
// state that other threads set without either, so while nothing happens
// the waiter still looks again: first after a millisecond, then after
// twice as long each time, up to kLongestPredicateWait. A silent wait thus
// costs a few wake-ups a second, and a change soon after the start is seen
// at once.
constexpr auto kFirstPredicateWait = std::chrono::milliseconds(1);
constexpr auto kLongestPredicateWait = std::chrono::milliseconds(50);

} // namespace

boost::asio::io_context &MainLoop::ioContext()
{
    return state().io;
}

void MainLoop::run()
{
    becomeMainThread();
    auto &s = state();
    while (!s.stopRequested.exchange(false)) {
        restartIfStopped(s.io);
        // One handler a turn, so that the watch sees each block apart.
        for (;;) {
            detail::LoopTurn turn;
            if (s.io.run_one() == 0)
                break;
        }
    }
}

void MainLoop::stop()
{
    auto &s = state();
    s.stopRequested.store(true);
    s.io.stop();
}

bool MainLoop::runUntil(const std::function<bool()> &predicate, double timeoutSeconds)
{
    becomeMainThread();
    auto &io = state().io;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    auto &waiters = state().waiters;
    ++waiters;
    struct Leave {
        std::atomic<int> &count;
        ~Leave() { --count; }
    } leave{waiters};
    Clock::duration wait = kFirstPredicateWait;
    for (;;) {
        if (predicate())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return predicate();
        restartIfStopped(io);
        detail::LoopTurn turn;
        if (io.run_one_for(std::min<Clock::duration>(deadline - now, wait)) > 0)
            wait = kFirstPredicateWait; // something happened: look soon again
        else
            wait = std::min<Clock::duration>(wait * 2, kLongestPredicateWait);
    }
}

void MainLoop::wakeWaiters()
{
    auto &s = state();
    if (s.waiters.load() > 0)
        boost::asio::post(s.io, [] {});
}

void MainLoop::runAsBlock(const std::string &name, const std::function<void()> &work)
{
    becomeMainThread();
    detail::LoopTurn turn;
    nameCurrentBlock(name);
    work();
}

void MainLoop::runFor(double seconds)
{
    becomeMainThread();
    auto &io = state().io;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(0.0, seconds)));
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        restartIfStopped(io);
        detail::LoopTurn turn;
        io.run_one_for(deadline - now);
    }
}

void MainLoop::drain()
{
    becomeMainThread();
    auto &io = state().io;
    for (;;) {
        restartIfStopped(io);
        detail::LoopTurn turn;
        if (io.poll_one() == 0)
            break;
    }
}

namespace dispatch {

bool isMainThread()
{
    return mainThreadId.load() == std::this_thread::get_id();
}

} // namespace dispatch
} // namespace platform
