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
    std::function<void()> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gGivenBackHook;
    }
    if (hook) hook();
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
