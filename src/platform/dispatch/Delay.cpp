/*
 * Keeps one process-wide scale, observer and clock behind the blocking waits and the time reading.
 * A wait first reports its unscaled seconds, then multiplies them by the scale and blocks only if
 * the result is above zero. Observer and clock share a mutex and are copied out under it, so a
 * replacement on another thread cannot destroy one while it runs.
 */
#include "platform/dispatch/Delay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {

std::atomic<double> gScale{1.0};

std::mutex &observerMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(double)> &observerSlot()
{
    static std::function<void(double)> observer;
    return observer;
}

std::function<double()> &clockSlot()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

namespace detail {

// Tells the observer of a requested wait. Called by sleepFor and by
// dispatch::after; the observer runs outside the lock so it may itself wait.
void reportDelay(double seconds)
{
    std::function<void(double)> observer;
    {
        std::lock_guard lock(observerMutex());
        observer = observerSlot();
    }
    if (observer)
        observer(seconds);
}

} // namespace detail

void Delay::sleepFor(double seconds)
{
    detail::reportDelay(seconds);
    const double scaled = seconds * scale();
    // With a scale of 0.01, 5 s becomes 0.05 s; the cap keeps huge values within the range of a
    // nanosecond count.
    if (scaled > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(scaled, 1e9)));
}

void Delay::waitFor(std::condition_variable &woken, std::unique_lock<std::mutex> &lock, double seconds,
                    const std::function<bool()> &ready)
{
    lock.unlock();
    detail::reportDelay(seconds);
    lock.lock();
    // At scale 0, as after a timeout, this returns even though ready() may still be false, so the
    // caller has to check its condition again.
    const double scaled = seconds * scale();
    if (scaled > 0 && !ready())
        woken.wait_for(lock, std::chrono::duration<double>(std::min(scaled, 1e9)), ready);
}

void Delay::setScale(double factor)
{
    gScale.store(factor < 0 ? 0.0 : factor);
}

double Delay::scale()
{
    return gScale.load();
}

void Delay::setObserver(std::function<void(double seconds)> observer)
{
    std::lock_guard lock(observerMutex());
    observerSlot() = std::move(observer);
}

double Delay::now()
{
    std::function<double()> clock;
    {
        std::lock_guard lock(observerMutex());
        clock = clockSlot();
    }
    if (clock)
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Delay::setNowForTesting(std::function<double()> clock)
{
    std::lock_guard lock(observerMutex());
    clockSlot() = std::move(clock);
}

} // namespace platform
