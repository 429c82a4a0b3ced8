// A hook a test sets to act at one point of the platform's work (hold a
// parse there, rename a file there), as one object of static storage in the
// file that calls it. Unset it costs one atomic load; set, the call runs the
// test's function outside the hook's lock, so the function may block or
// take as long as the test wants, and setting another meanwhile is safe.
//
// Any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

template <typename... Args>
class TestHook {
public:
    // An empty function removes the hook.
    void set(std::function<void(Args...)> function)
    {
        std::lock_guard lock(mutex_);
        function_ = function ? std::make_shared<const std::function<void(Args...)>>(std::move(function)) : nullptr;
        set_.store(function_ != nullptr, std::memory_order_release);
    }

    void operator()(Args... args) const
    {
        if (!set_.load(std::memory_order_acquire))
            return;
        std::shared_ptr<const std::function<void(Args...)>> held;
        {
            std::lock_guard lock(mutex_);
            held = function_;
        }
        if (held)
            (*held)(args...);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const std::function<void(Args...)>> function_; // guarded by mutex_
    std::atomic<bool> set_{false};
};

} // namespace platform
