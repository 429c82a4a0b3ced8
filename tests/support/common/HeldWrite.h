// A coordinated write (platform::FileCoordinator) held on one path by a
// thread of its own, from the constructor's return until release() or the
// end of the object: whatever reads the path under coordination meanwhile
// (an extraction of an archive, an image being loaded) waits inside its
// read, so a test can act while that work is certainly still under way.
//
// Threads: made, released and destroyed on the test's thread.
#pragma once

#include "platform/foundation/FileCoordinator.h"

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

} // namespace testsupport
