#include "platform/foundation/LargeMemory.h"

#include "platform/dispatch/Dispatch.h"

#include <mutex>

namespace platform {

namespace {

std::mutex gHookMutex;
std::function<void()> gGivenBackHook;

} // namespace

void giveBackFreedMemory()
{
    malloc_trim(0);
    // Called under the lock, so a hook taken away is never called after:
    // memory now goes back on background threads at any moment.
    std::lock_guard lock(gHookMutex);
    if (gGivenBackHook) gGivenBackHook();
}

void releaseLargeModel(std::function<void()> destroy)
{
    if (!dispatch::isMainThread()) {
        destroy();
        giveBackFreedMemory();
        return;
    }
    dispatch::async(dispatch::global(dispatch::Priority::Low), [destroy = std::move(destroy)] {
        destroy();
        giveBackFreedMemory();
    });
}

void setFreedMemoryGivenBackHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(gHookMutex);
    gGivenBackHook = std::move(hook);
}

} // namespace platform
