#include "platform/foundation/LargeMemory.h"

#include <mutex>

namespace platform {

namespace {

std::mutex gHookMutex;
std::function<void()> gGivenBackHook;

} // namespace

void giveBackFreedMemory()
{
    malloc_trim(0);
    std::function<void()> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gGivenBackHook;
    }
    if (hook) hook();
}

void setFreedMemoryGivenBackHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(gHookMutex);
    gGivenBackHook = std::move(hook);
}

} // namespace platform
