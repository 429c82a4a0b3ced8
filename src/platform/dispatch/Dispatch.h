// Dispatch queues in place of the platform's: one main queue served by the
// main run loop, global queues by priority, and serial queues.
//
// Threads: every function here may be called from any thread. Blocks given to
// the main queue run on the thread that runs the main loop (the application's
// main thread, or the test's thread while it pumps MainLoop). Until some
// thread runs or pumps the loop, the process's initial thread counts as the
// main thread.
//
// Global queues share one process-wide thread pool (ThreadPool.h): when all
// its threads are busy and work is waiting, it starts another thread, up to
// 64; threads idle for a while retire. Waiting work is taken highest priority
// first, in order within a priority. Serial queues run their blocks one at a
// time, in order, as work items of that pool.
//
// Queues live for the whole process; blocks hold no reference to the caller.
#pragma once

#include <functional>
#include <mutex>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace platform::dispatch {

using Block = std::function<void()>;

// Where a block was handed to a queue: the caller's file, line and function.
// Every function below takes it as a default argument, so each call names
// itself without saying so; the main loop's watch (MainLoop.h) names a slow
// block by it.
struct Origin {
    const char *file = "";
    int line = 0;
    const char *function = "";

    static constexpr Origin here(const char *file = __builtin_FILE(), int line = __builtin_LINE(),
                                 const char *function = __builtin_FUNCTION())
    {
        return Origin{file, line, function};
    }
};

enum class Priority { High, Default, Low, Background };

class Queue {
public:
    virtual ~Queue() = default;
    virtual void async(Block block, Origin origin = Origin::here()) = 0;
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

void async(const QueuePtr &queue, Block block, Origin origin = Origin::here());

// Runs block on queue after the given number of seconds. The wait goes through
// the injectable Delay clock (see Delay.h), so tests can make it instant.
void after(const QueuePtr &queue, double seconds, Block block, Origin origin = Origin::here());

// Runs block on the main queue as the next slice of work done slice by
// slice on the main thread (a long text coloured part by part): a moment
// after whatever waits there now, so taps, timers and sockets are served
// between slices. Slices of several such works take turns in order.
void nextSlice(Block block, Origin origin = Origin::here());

// The process's end (main thread, once the work a quit must finish has
// finished): every slice still queued is dropped unrun, so what its work
// holds (a text, its colours, the editor engine's buffer and grammar) is let
// go now instead of living on to the exit, and slices queued from now on
// (by a worker ending its part) are dropped as they come. So a quit ends all
// work done slice by slice, whichever screen started it.
void endSlicedWork();
// Slices run again after endSlicedWork: for tests that go on in the same
// process.
void resumeSlicedWorkForTesting();

// While one lives, slices that come due are kept back; they go on once the
// last hold ends. The console holds them while it settles after a command:
// it waits for what the command put on its way to the screen, never for
// long work that keeps queuing its next slice. Main thread.
class SliceHold {
public:
    SliceHold();
    ~SliceHold();
    SliceHold(const SliceHold &) = delete;
    SliceHold &operator=(const SliceHold &) = delete;
};

// Runs block on queue and waits for it. sync to the queue the caller is
// already running on (the main queue from the main thread included) runs the
// block inline, so it never deadlocks. An exception thrown by the block is
// rethrown in the caller.
//
// sync(main(), ...) from a worker thread waits until the main loop runs the
// block: when nobody runs or pumps the loop, the worker waits until somebody
// does. Tests that make a worker sync to main pump the loop meanwhile.
void sync(const QueuePtr &queue, Block block, Origin origin = Origin::here());

// sync that returns the block's value.
template <typename F>
auto syncValue(const QueuePtr &queue, F &&f, Origin origin = Origin::here()) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        sync(queue, std::forward<F>(f), origin);
    } else {
        std::optional<R> result;
        sync(queue, [&] { result.emplace(f()); }, origin);
        return std::move(*result);
    }
}

// True on the thread that runs the main loop.
bool isMainThread();

// Waits, without running anything, until at least `count` blocks given to the
// main queue through async wait there unstarted, or until
// timeoutSeconds pass; answers whether they do. For a test that must leave an
// answer queued and act before it runs (cancel, release). Any thread but one
// that pumps the loop meanwhile.
bool waitForMainQueuePending(size_t count, double timeoutSeconds);

// Pumps the main loop (blocks on the global queues may wait on it) until no
// block of the global or serial queues is queued or running, or until
// timeoutSeconds pass; answers whether they went quiet. For the end of the
// process: work still running on the pool would otherwise meet the static
// objects of the libraries it uses while they are destroyed. Main thread.
// Blocks that are marked unstoppable (UnstoppableRead) are not waited for:
// when only they run, the answer is false at once.
bool waitForGlobalQueuesToFinish(double timeoutSeconds);

// Marks a block of the global queues, for as long as it lives, as one that
// has no point to stop at: a library reading a damaged document it was
// handed, for minutes on a large one. Nothing it does is a write the user
// asked for, so the end of the process does not wait for it (its answer is
// dropped) and ends without the static destructors that would pull the
// library's state from under it.
class UnstoppableRead {
public:
    UnstoppableRead();
    ~UnstoppableRead();
    UnstoppableRead(const UnstoppableRead &) = delete;
    UnstoppableRead &operator=(const UnstoppableRead &) = delete;
};
// True while a block of the global or serial queues is queued or running.
bool globalQueuesBusy();

// Runs a block at most once per token for the life of the token, on the
// calling thread; concurrent callers wait until the first has finished. A
// thin wrapper over std::call_once (a token is a std::once_flag).
using OnceToken = std::once_flag;
void once(OnceToken &token, const Block &block);

} // namespace platform::dispatch
