// NSTimer: a repeating or one-shot timer on the main run loop, built on
// dispatch::after, so its waits go through the injectable Delay clock (tests
// make a 21-second timer fire at once and see the 21 s it asked for).
//
// Ownership: the run loop keeps a scheduled timer alive (each pending tick
// holds it) until it is invalidated or, for a one-shot timer, has fired. The
// block is dropped at invalidation, so a block that holds its target
// strongly keeps it only while the timer runs; targets usually capture a
// weak_ptr.
//
// Threads: schedule and invalidate on the main thread; the block runs there.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    using Block = std::function<void(NSTimer &timer)>;

    // A timer that first fires after `seconds` and, when repeating, every
    // `seconds` after that.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeIntervalRepeatsBlock(double seconds, bool repeats,
                                                                             Block block);

    double timeInterval() const { return interval_; }
    bool isValid() const { return valid_; }
    // Stops the timer for good; a tick already due does nothing.
    void invalidate();
    // Runs the block now, outside the schedule (a one-shot timer ends).
    void fire();

    NSTimer(double seconds, bool repeats, Block block);

private:
    void schedule();
    void tick(unsigned generation);

    double interval_;
    bool repeats_;
    bool valid_ = true;
    unsigned generation_ = 0;
    Block block_;
};

using NSTimerPtr = std::shared_ptr<NSTimer>;

} // namespace platform
