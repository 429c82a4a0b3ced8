/*
 * Keeps one atomic count for the process, lowered by each point passed while it is above 0; the
 * pass that finds 1 kills the process.
 */
#include "platform/foundation/CrashPoint.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> &remaining()
{
    static std::atomic<int> count{0};
    return count;
}

void readEnvironmentOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char *value = std::getenv("MORDAX_CRASH_AT");
        if (!value)
            return;
        char *end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && n > 0 && remaining().load() == 0)
            remaining().store(static_cast<int>(n));
    });
}

} // namespace

void crashPoint()
{
    readEnvironmentOnce();
    int left = remaining().load();
    // A failed exchange reloads left, so no two threads take the same value and just one sees 1.
    while (left > 0 && !remaining().compare_exchange_weak(left, left - 1)) {
    }
    if (left == 1) {
        // No clean-up of any kind: the process ends where it stands.
        kill(getpid(), SIGKILL);
        _exit(137);
    }
}

void armCrashPoints(int n)
{
    // Spends the one environment read first, so it cannot re-arm a count set to 0 here.
    readEnvironmentOnce();
    remaining().store(n > 0 ? n : 0);
}

} // namespace platform
