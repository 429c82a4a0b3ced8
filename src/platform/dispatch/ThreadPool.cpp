#include "platform/dispatch/ThreadPool.h"

#include <chrono>
#include <utility>

namespace platform::dispatch {

ThreadPool::ThreadPool(Options options) : options_(options) {}

ThreadPool::~ThreadPool()
{
    std::vector<std::thread> toJoin;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        // Work queued after every thread retired still runs.
        if (pending_ > 0 && threads_.empty())
            startThreadLocked();
        workAvailable_.notify_all();
        threadExited_.wait(lock, [&] { return threads_.empty(); });
        toJoin.swap(finished_);
    }
    for (auto &t : toJoin)
        t.join();
}

ThreadPool &ThreadPool::shared()
{
    // Deliberately never destroyed: see the header.
    static ThreadPool *pool = new ThreadPool(Options{64, 10.0});
    return *pool;
}

void ThreadPool::submit(Priority priority, Block block)
{
    std::vector<std::thread> toJoin;
    {
        std::lock_guard lock(mutex_);
        queues_[static_cast<std::size_t>(priority)].push_back(std::move(block));
        ++pending_;
        // Every waiting block needs a thread that is idle or about to start;
        // when there are too few, add one (up to the bound).
        if (pending_ > idle_ + starting_ && threads_.size() < options_.maxThreads)
            startThreadLocked();
        workAvailable_.notify_one();
        toJoin.swap(finished_);
    }
    for (auto &t : toJoin)
        t.join();
}

std::size_t ThreadPool::threadCount() const
{
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::size_t ThreadPool::busyCount() const
{
    std::lock_guard lock(mutex_);
    return busy_;
}

std::size_t ThreadPool::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return pending_;
}

bool ThreadPool::isIdle() const
{
    std::lock_guard lock(mutex_);
    return busy_ == 0 && pending_ == 0;
}

void ThreadPool::startThreadLocked()
{
    const std::uint64_t key = nextKey_++;
    ++starting_;
    // The new thread blocks on mutex_ (held by the caller) until its handle
    // is in the map.
    threads_.emplace(key, std::thread(&ThreadPool::workerLoop, this, key));
}

void ThreadPool::workerLoop(std::uint64_t key)
{
    const auto idleLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options_.idleSeconds));
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
        if (pending_ > 0) {
            Block block;
            for (auto &queue : queues_) {
                if (!queue.empty()) {
                    block = std::move(queue.front());
                    queue.pop_front();
                    break;
                }
            }
            --pending_;
            ++busy_;
            lock.unlock();
            block();
            block = nullptr; // release what the block captured outside the lock
            lock.lock();
            --busy_;
            continue;
        }
        if (stopping_)
            break;
        ++idle_;
        const bool woken = workAvailable_.wait_for(lock, idleLimit, [&] { return pending_ > 0 || stopping_; });
        --idle_;
        if (!woken)
            break; // idle for too long: retire
    }
    auto it = threads_.find(key);
    finished_.push_back(std::move(it->second));
    threads_.erase(it);
    threadExited_.notify_all();
}

} // namespace platform::dispatch
