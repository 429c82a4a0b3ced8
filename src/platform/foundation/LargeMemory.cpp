#include "platform/foundation/LargeMemory.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::mutex gHookMutex;
std::function<void()> gGivenBackHook;
std::atomic<int> gReleasesUnderWay{0};

// Frees the model, gives the memory back, then counts the release as ended
// and wakes whoever waits on the main loop for it.
void freeAndGiveBack(const std::function<void()> &destroy)
{
    destroy();
    giveBackFreedMemory();
    --gReleasesUnderWay;
    MainLoop::wakeWaiters();
}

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
    ++gReleasesUnderWay;
    if (!dispatch::isMainThread()) {
        freeAndGiveBack(destroy);
        return;
    }
    dispatch::async(dispatch::global(dispatch::Priority::Low),
                    [destroy = std::move(destroy)] { freeAndGiveBack(destroy); });
}

void giveBackAfterMainTurn(std::function<bool()> gone)
{
    ++gReleasesUnderWay;
    dispatch::async(dispatch::main(), [gone = std::move(gone)] {
        if (gone()) {
            dispatch::async(dispatch::global(dispatch::Priority::Low), [] { freeAndGiveBack([] {}); });
            return;
        }
        --gReleasesUnderWay;
        MainLoop::wakeWaiters();
    });
}

int largeReleasesUnderWay()
{
    return gReleasesUnderWay.load();
}

void setFreedMemoryGivenBackHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(gHookMutex);
    gGivenBackHook = std::move(hook);
}

} // namespace platform
