// A coordinated write (platform::FileCoordinator) held on one path by a
// thread of its own, from the constructor's return until release() or the
// end of the object: whatever reads the path under coordination meanwhile
// (an extraction of an archive, an image being loaded) waits inside its
// read, so a test can act while that work is certainly still under way.
//
// Threads: made, released and destroyed on the test's thread.
#pragma once

#include "platform/foundation/FileCoordinator.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class HeldWrite {
public:
    explicit HeldWrite(const std::string &path)
    {
        holder_ = std::thread([this, path] {
            platform::FileCoordinator().coordinateWritingItemAtURL(path, 0, [this](const std::string &) {
                std::unique_lock lock(mutex_);
                holding_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return holding_; });
    }
    ~HeldWrite() { release(); }
    HeldWrite(const HeldWrite &) = delete;
    HeldWrite &operator=(const HeldWrite &) = delete;

    // Lets the waiting readers go; returns once the write has ended.
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (holder_.joinable())
            holder_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool released_ = false;
    std::thread holder_;
};

// Lets a held write go if the main thread itself comes to wait for it, so a
// frozen screen fails the test instead of hanging it. Made on the main
// thread.
class MainThreadWaitGuard {
public:
    explicit MainThreadWaitGuard(HeldWrite &held)
        : main_(std::this_thread::get_id()), watcher_([this, &held] {
              while (!done_.load() && !platform::FileCoordinator::isWaitingOnThread(main_))
                  std::this_thread::yield();
              if (!done_.load()) {
                  frozen_ = true;
                  held.release();
              }
          })
    {
    }
    ~MainThreadWaitGuard() { stop(); }
    // Until an access waits for the held write (or the main thread froze).
    void waitUntilAnAccessWaits() const
    {
        while (!frozen_.load() && platform::FileCoordinator::waitingAccesses() == 0)
            std::this_thread::yield();
    }
    // Whether the main thread has come to wait for the held write.
    bool frozen() const { return frozen_.load(); }
    // Ends the watch; answers whether the main thread waited.
    bool stop()
    {
        done_ = true;
        if (watcher_.joinable()) watcher_.join();
        return frozen_.load();
    }

private:
    std::thread::id main_;
    std::atomic<bool> done_{false};
    std::atomic<bool> frozen_{false};
    std::thread watcher_;
};

} // namespace testsupport
