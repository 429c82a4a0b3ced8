/*
 * Keeps one process-wide table of live holds, guarded by a mutex. make enters an id without a
 * callback, setFinishNow fills the callback in, and the destructor removes the entry and wakes
 * finishAll once the table is empty.
 */
#include "platform/uikit/ExitHold.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Holds {
    std::mutex mutex;
    std::condition_variable none;
    std::map<uint64_t, std::function<void()>> live;
    uint64_t nextId = 1;
};

Holds &holds()
{
    static auto *h = new Holds; // never destroyed: holds may end at exit
    return *h;
}

} // namespace

std::shared_ptr<ExitHold> ExitHold::make()
{
    auto &h = holds();
    std::lock_guard lock(h.mutex);
    const uint64_t id = h.nextId++;
    h.live.emplace(id, nullptr);
    return std::make_shared<ExitHold>(Key{}, id);
}

ExitHold::~ExitHold()
{
    auto &h = holds();
    // Declared before the lock, so destroyed after it: captures that release another hold would
    // otherwise lock this mutex twice.
    std::function<void()> finishNow; // freed outside the lock
    std::lock_guard lock(h.mutex);
    if (auto it = h.live.find(id_); it != h.live.end()) {
        finishNow = std::move(it->second);
        h.live.erase(it);
    }
    if (h.live.empty()) h.none.notify_all();
}

void ExitHold::setFinishNow(std::function<void()> finishNow)
{
    auto &h = holds();
    std::lock_guard lock(h.mutex);
    if (auto it = h.live.find(id_); it != h.live.end()) it->second = std::move(finishNow);
}

void ExitHold::finishAll()
{
    auto &h = holds();
    // These copies live until finishAll returns, so a callback owning its own hold would keep the
    // wait from ending.
    std::vector<std::function<void()>> finishes;
    {
        std::lock_guard lock(h.mutex);
        for (auto &[id, finishNow] : h.live)
            if (finishNow) finishes.push_back(finishNow);
    }
    // Run unlocked, since dropping a hold takes the mutex.
    for (auto &finishNow : finishes) finishNow();
    std::unique_lock lock(h.mutex);
    h.none.wait(lock, [&] { return h.live.empty(); });
}
