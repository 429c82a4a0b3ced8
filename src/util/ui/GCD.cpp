/*
 * Runs callbacks through the platform's dispatch queues, at once, after a delay or in a loop. A
 * repeating form occupies one background worker while it runs and returns a Repeat that shares two
 * atomic flags with it: the caller sets one to stop the loop, and the worker clears the other on
 * leaving.
 */
#include "util/ui/GCD.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

namespace {

// Whole seconds of a repeat interval: the fraction is dropped, and a pause
// of nothing would flood the main queue, so at least one second.
double wholeSecondsAtLeastOne(double interval)
{
    // 2.9 gives 2; 0.4 floors to 0 and is raised to 1; NaN and infinity count as 1.
    double whole = std::isfinite(interval) ? std::floor(interval) : 1;
    return whole < 1 ? 1 : whole;
}

} // namespace

void GCD::doInBackground(Block block)
{
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default), std::move(block));
}

void GCD::doInForeground(Block block) { platform::dispatch::async(platform::dispatch::main(), std::move(block)); }

void GCD::doInForegroundAfter(Block block, double seconds)
{
    // Nanoseconds as a signed 64-bit count; out-of-range values are clamped
    // instead of overflowing.
    double ns = seconds * 1e9;
    int64_t whole;
    // Written as a negation so that NaN, which fails every ordering comparison, also becomes 0.
    if (!(ns > 0))
        whole = 0;
    else if (ns >= static_cast<double>(std::numeric_limits<int64_t>::max()))
        whole = std::numeric_limits<int64_t>::max();
    else
        whole = static_cast<int64_t>(ns);
    platform::dispatch::after(platform::dispatch::main(), static_cast<double>(whole) / 1e9, std::move(block));
}

void GCD::doInForegroundWhen(Block block, bool flag)
{
    if (flag) doInForeground(std::move(block));
}

GCD::Repeat GCD::doInForegroundEvery(Block block, double interval)
{
    Repeat repeat;
    auto stop = repeat.flag();
    double pause = wholeSecondsAtLeastOne(interval);
    auto running = repeat.runningFlag();
    // The lambda holds its own references to the flags, so they outlive a dropped Repeat.
    doInBackground([block = std::move(block), stop, running, pause] {
        while (!stop->load()) {
            doInForeground(block);
            // A cancel during this sleep is noticed only when it ends.
            platform::Delay::sleepFor(pause);
        }
        running->store(false);
    });
    return repeat;
}

GCD::Repeat GCD::doInBackgroundEvery(Block block, double interval)
{
    Repeat repeat;
    auto stop = repeat.flag();
    double pause = wholeSecondsAtLeastOne(interval);
    auto running = repeat.runningFlag();
    doInBackground([block = std::move(block), stop, running, pause] {
        while (!stop->load()) {
            block();
            platform::Delay::sleepFor(pause);
        }
        running->store(false);
    });
    return repeat;
}

void GCD::doOnce(Block block)
{
    static std::once_flag once;
    // One flag serves the whole process, so even an empty first callback uses up the single run.
    std::call_once(once, [&] {
        if (block) block();
    });
}
