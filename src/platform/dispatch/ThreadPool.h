// The thread pool behind the global queues. Work may block for a long time
// (network transfers, file copies), so the pool never lets waiting work starve
// behind blocked work: whenever work is queued and no thread is free, it
// starts another thread, up to a bound. A thread that finds nothing to do for
// idleSeconds retires.
//
// Waiting work is taken highest priority first (High, Default, Low,
// Background) and first in, first out within a priority. Priority only
// decides the order of waiting work; it never pre-empts running work.
//
// Threads: every method may be called from any thread, also from a block
// running in the pool. The pool owns its threads; its destructor runs the
// work still queued, then joins every thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace platform::dispatch {

class ThreadPool {
public:
    struct Options {
        std::size_t maxThreads = 64;
        double idleSeconds = 10.0;
    };

    explicit ThreadPool(Options options);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // Queues a block. A block that throws ends the process, as an uncaught
    // exception on any thread does.
    void submit(Priority priority, Block block);

    // Live threads, threads running a block, and blocks waiting for a thread.
    std::size_t threadCount() const;
    std::size_t busyCount() const;
    std::size_t pendingCount() const;
    // No block running and none waiting.
    bool isIdle() const;

    // The process-wide pool of the global and serial queues (64 threads at
    // most). Created on first use and never destroyed, so work still running
    // at exit is not torn down under its feet.
    static ThreadPool &shared();

private:
    void startThreadLocked();
    void workerLoop(std::uint64_t key);

    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable threadExited_;
    std::array<std::deque<Block>, 4> queues_;
    std::size_t pending_ = 0;
    std::size_t idle_ = 0;
    std::size_t starting_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::uint64_t nextKey_ = 0;
    std::map<std::uint64_t, std::thread> threads_;
    // Threads that have left their loop; joined by the next submit or the
    // destructor (a thread cannot join itself).
    std::vector<std::thread> finished_;
};

} // namespace platform::dispatch
