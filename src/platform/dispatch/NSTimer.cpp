/*
 * Builds a timer from single delayed blocks on the main queue, each tick of a repeating timer
 * queuing the next under the current generation number.
 */
#include "platform/dispatch/NSTimer.h"

#include "platform/dispatch/Dispatch.h"

namespace platform {

NSTimer::NSTimer(double seconds, bool repeats, Block block)
    : interval_(seconds > 0 ? seconds : 0.0001), repeats_(repeats), block_(std::move(block))
{
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(double seconds, bool repeats, Block block)
{
    auto timer = std::make_shared<NSTimer>(seconds, repeats, std::move(block));
    // Not done in the constructor, since shared_from_this needs an owning shared_ptr first.
    timer->schedule();
    return timer;
}

void NSTimer::schedule()
{
    const unsigned generation = generation_;
    dispatch::after(dispatch::main(), interval_, [self = shared_from_this(), generation] { self->tick(generation); });
}

void NSTimer::tick(unsigned generation)
{
    // A tick of an earlier schedule (before invalidate) is stale.
    if (!valid_ || generation != generation_)
        return;
    // Queued before the block runs, so an invalidate inside the block moves generation_ from 0 to
    // 1, say, and the tick queued with 0 returns early.
    if (repeats_)
        schedule();
    else
        valid_ = false;
    // A copy runs: the block may invalidate the timer, which drops block_.
    auto keep = shared_from_this();
    Block block = block_;
    if (block)
        block(*this);
    if (!valid_)
        block_ = nullptr;
}

void NSTimer::invalidate()
{
    valid_ = false;
    ++generation_;
    block_ = nullptr;
}

void NSTimer::fire()
{
    if (!valid_)
        return;
    auto keep = shared_from_this();
    Block block = block_;
    if (block)
        block(*this);
    // Makes the one-shot's pending tick stale, so the block does not run twice; a repeating
    // timer's pending tick stays due.
    if (!repeats_)
        invalidate();
}

} // namespace platform
