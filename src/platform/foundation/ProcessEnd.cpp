#include "platform/foundation/ProcessEnd.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<bool> ending{false};
}

void setProcessEnding(bool value) { ending.store(value); }

bool processEnding() { return ending.load(std::memory_order_relaxed); }

} // namespace platform
