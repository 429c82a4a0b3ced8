/*
 * Combines one process-wide flag with a per-thread count of live FinishWhole objects; while a
 * thread's count is above zero, the flag reads as false there.
 */
#include "platform/foundation/ProcessEnd.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> ending{false};
thread_local int finishingWhole = 0;
}

void setProcessEnding(bool value) { ending.store(value); }

bool processEnding() { return finishingWhole == 0 && ending.load(std::memory_order_relaxed); }

FinishWhole::FinishWhole() { ++finishingWhole; }

FinishWhole::~FinishWhole() { --finishingWhole; }

} // namespace platform
