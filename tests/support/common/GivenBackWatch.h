// Watches platform::giveBackFreedMemory while it lives: each call is
// recorded with its thread and whether every watched object was gone by
// then, so a test can tell that a large model's memory went back after the
// model itself was freed, not before and not never.
//
// Threads: calls are recorded on whichever thread gives memory back; the
// rest is for the test's thread. One watch at a time.
#pragma once

#include "platform/foundation/LargeMemory.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class GivenBackWatch {
public:
    struct Call {
        std::thread::id thread;
        bool watchedGone;
    };

    GivenBackWatch()
    {
        platform::setFreedMemoryGivenBackHookForTesting([this] {
            std::lock_guard lock(mutex_);
            const bool gone =
                std::all_of(watched_.begin(), watched_.end(), [](const auto &object) { return object.expired(); });
            calls_.push_back({std::this_thread::get_id(), gone});
        });
    }
    ~GivenBackWatch() { platform::setFreedMemoryGivenBackHookForTesting(nullptr); }
    GivenBackWatch(const GivenBackWatch &) = delete;
    GivenBackWatch &operator=(const GivenBackWatch &) = delete;

    // Adds the elements of a model (shared pointers) to the objects watched.
    template <typename Model>
    void watch(const Model &model)
    {
        std::lock_guard lock(mutex_);
        for (const auto &element : model) watched_.push_back(element);
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Memory went back at least once after every watched object was gone.
    bool givenBackAfterAllGone()
    {
        std::lock_guard lock(mutex_);
        return std::any_of(calls_.begin(), calls_.end(), [](const Call &call) { return call.watchedGone; });
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<void>> watched_;
    std::vector<Call> calls_;
};

} // namespace testsupport
