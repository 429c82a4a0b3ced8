// Dispatch queues in place of the platform's: one main queue served by the
// main run loop, global queues by priority, and serial queues.
//
// Threads: every function here may be called from any thread. Blocks given to
// the main queue run on the thread that runs the main loop (the application's
// main thread, or the test's thread while it pumps MainLoop).
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace platform::dispatch {

using Block = std::function<void()>;

enum class Priority { High, Default, Low, Background };

class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(Block block) = 0;
    virtual const std::string &label() const = 0;
    // True when the calling thread is running a block of this queue.
    virtual bool isCurrent() const = 0;
};
using QueuePtr = std::shared_ptr<Queue>;

// The main queue. Its blocks run in order on the main loop's thread.
QueuePtr main();

// A global concurrent queue. Its work may block for a long time; threads are
// added on demand (up to a generous bound) so queued work never starves
// behind blocked work.
QueuePtr global(Priority priority = Priority::Default);

// A new serial queue: one block at a time, in order, on the global pool.
QueuePtr createSerial(std::string label);

void async(const QueuePtr &queue, Block block);

// Runs block on queue after the given number of seconds. The wait goes through
// the injectable Delay clock (see Delay.h), so tests can make it instant.
void after(const QueuePtr &queue, double seconds, Block block);

// Runs block on queue and waits for it. sync to the queue the caller is
// already running on (the main queue from the main thread included) runs the
// block inline, so it never deadlocks.
void sync(const QueuePtr &queue, Block block);

// sync that returns the block's value.
template <typename F>
auto syncValue(const QueuePtr &queue, F &&f) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        sync(queue, std::forward<F>(f));
    } else {
        std::optional<R> result;
        sync(queue, [&] { result.emplace(f()); });
        return std::move(*result);
    }
}

// True on the thread that runs the main loop.
bool isMainThread();

} // namespace platform::dispatch
