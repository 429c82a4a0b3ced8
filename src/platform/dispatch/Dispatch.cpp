#include "platform/dispatch/Dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/dispatch/BlockWatch.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoopAsio.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"

namespace platform::detail {
void reportDelay(double seconds);
}

namespace platform::dispatch {
namespace {

// The queue whose block the calling thread is running (pool threads only).
thread_local const Queue *tCurrentQueue = nullptr;

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const Queue *queue) : saved_(tCurrentQueue) { tCurrentQueue = queue; }
    ~CurrentQueueScope() { tCurrentQueue = saved_; }
    CurrentQueueScope(const CurrentQueueScope &) = delete;
    CurrentQueueScope &operator=(const CurrentQueueScope &) = delete;

private:
    const Queue *saved_;
};

// Blocks posted to the main queue and not started yet, for
// waitForMainQueuePending.
struct MainPending {
    std::mutex mutex;
    std::condition_variable changed;
    size_t count = 0;
};

MainPending &mainPending()
{
    static auto *pending = new MainPending; // never destroyed: blocks may run at exit
    return *pending;
}

class MainQueue final : public Queue {
public:
    void async(Block block, Origin origin) override
    {
        auto &pending = mainPending();
        {
            std::lock_guard lock(pending.mutex);
            ++pending.count;
        }
        pending.changed.notify_all();
        boost::asio::post(MainLoop::ioContext(), [block = std::move(block), origin] {
            {
                auto &pending = mainPending();
                std::lock_guard lock(pending.mutex);
                --pending.count;
            }
            detail::nameBlock(origin);
            block();
        });
    }
    const std::string &label() const override { return label_; }
    bool isCurrent() const override { return isMainThread(); }

private:
    const std::string label_ = "main";
};

class GlobalQueue final : public Queue {
public:
    GlobalQueue(Priority priority, std::string label) : priority_(priority), label_(std::move(label)) {}

    void async(Block block, Origin) override
    {
        ThreadPool::shared().submit(priority_, [this, block = std::move(block)] {
            {
                CurrentQueueScope scope(this);
                block();
            }
            MainLoop::wakeWaiters();
        });
    }
    const std::string &label() const override { return label_; }
    bool isCurrent() const override { return tCurrentQueue == this; }

private:
    const Priority priority_;
    const std::string label_;
};

class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {}

    void async(Block block, Origin) override
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        if (!scheduled_) {
            scheduled_ = true;
            scheduleNext();
        }
    }
    const std::string &label() const override { return label_; }
    bool isCurrent() const override { return tCurrentQueue == this; }

private:
    // One pool work item runs one block, then queues the next item if more
    // blocks wait; so a long serial queue does not hold a pool thread while
    // other work waits, and its blocks never overlap.
    void scheduleNext()
    {
        ThreadPool::shared().submit(Priority::Default, [self = shared_from_this()] { self->runOne(); });
    }

    void runOne()
    {
        Block block;
        {
            std::lock_guard lock(mutex_);
            block = std::move(blocks_.front());
            blocks_.pop_front();
        }
        {
            CurrentQueueScope scope(this);
            block();
            block = nullptr;
        }
        MainLoop::wakeWaiters();
        std::lock_guard lock(mutex_);
        if (blocks_.empty())
            scheduled_ = false;
        else
            scheduleNext();
    }

    const std::string label_;
    std::mutex mutex_;
    std::deque<Block> blocks_;
    bool scheduled_ = false;
};

// Timers of after() for queues other than main run on a private Asio context
// with one thread of its own, so they fire whether or not anybody pumps the
// main loop. Created on first use, never destroyed.
boost::asio::io_context &timerContext()
{
    static boost::asio::io_context *io = [] {
        auto *context = new boost::asio::io_context;
        std::thread([context] {
            auto guard = boost::asio::make_work_guard(*context);
            context->run();
        }).detach();
        return context;
    }();
    return *io;
}

// Blocks given to the main queue through after() whose time has not come:
// when each is due and the delay it was given with.
struct MainTimers {
    struct Entry {
        std::chrono::steady_clock::time_point due;
        double requested;
    };
    std::mutex mutex;
    uint64_t nextId = 0;
    std::map<uint64_t, Entry> pending;
};

MainTimers &mainTimers()
{
    static auto *timers = new MainTimers; // never destroyed: blocks may run at exit
    return *timers;
}

std::chrono::steady_clock::duration scaledDelay(double seconds)
{
    double scaled = seconds * Delay::scale();
    if (!(scaled > 0))
        scaled = 0; // also catches NaN
    scaled = std::min(scaled, 1e9);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(scaled));
}

} // namespace

// The main and global queues live as long as the process, past the static
// destructors: a worker that is still running a block while the process
// exits may yet ask for the main queue, and a destroyed one would be a use
// after free.
QueuePtr main()
{
    static const QueuePtr *const queue = new QueuePtr(std::make_shared<MainQueue>());
    return *queue;
}

QueuePtr global(Priority priority)
{
    static const std::array<QueuePtr, 4> *const queues = new std::array<QueuePtr, 4>{
        std::make_shared<GlobalQueue>(Priority::High, "global.high"),
        std::make_shared<GlobalQueue>(Priority::Default, "global.default"),
        std::make_shared<GlobalQueue>(Priority::Low, "global.low"),
        std::make_shared<GlobalQueue>(Priority::Background, "global.background"),
    };
    return (*queues)[static_cast<std::size_t>(priority)];
}

QueuePtr createSerial(std::string label)
{
    return std::make_shared<SerialQueue>(std::move(label));
}

void async(const QueuePtr &queue, Block block, Origin origin)
{
    queue->async(std::move(block), origin);
}

void after(const QueuePtr &queue, double seconds, Block block, Origin origin)
{
    platform::detail::reportDelay(seconds);
    const auto delay = scaledDelay(seconds);
    if (delay <= std::chrono::steady_clock::duration::zero()) {
        // No wait: queue it now, so it runs on a later turn of the queue and
        // MainLoop::drain() sees it.
        queue->async(std::move(block), origin);
        return;
    }
    const bool onMain = queue == main();
    auto &io = onMain ? MainLoop::ioContext() : timerContext();
    auto timer = std::make_shared<boost::asio::steady_timer>(io, delay);
    uint64_t id = 0;
    if (onMain) {
        auto &timers = mainTimers();
        std::lock_guard lock(timers.mutex);
        id = ++timers.nextId;
        timers.pending[id] = {timer->expiry(), seconds};
    }
    timer->async_wait([timer, queue, onMain, id, origin, block = std::move(block)](const boost::system::error_code &ec) mutable {
        if (onMain) {
            auto &timers = mainTimers();
            std::lock_guard lock(timers.mutex);
            timers.pending.erase(id);
        }
        if (ec)
            return;
        if (onMain) {
            detail::nameBlock(origin);
            block();
        } else {
            queue->async(std::move(block), origin);
        }
    });
}

namespace {

// Slices of main-thread work waiting for their turn, and whether a turn is
// on its way (one at a time, however many works slice).
struct Slices {
    std::mutex mutex;
    // Each slice with where it was queued, so a slow one is named by the
    // work it belongs to rather than by this turn-taking.
    std::deque<std::pair<Block, Origin>> waiting;
    int holds = 0;
    bool armed = false;
    bool ended = false; // the process ends: slices are dropped
};

Slices &slices()
{
    static auto *s = new Slices; // never destroyed: blocks may run at exit
    return *s;
}

// The gap before a slice: a timer, not a ready block, so a loop that runs
// only what is ready now (MainLoop::drain) does not run a whole long work.
constexpr double kSliceGap = 0.001;

void runOneSlice();

// Queues the next slice's turn; the mutex is held.
void armSlice(Slices &s)
{
    s.armed = true;
    after(main(), kSliceGap, runOneSlice);
}

void runOneSlice()
{
    auto &s = slices();
    std::pair<Block, Origin> slice;
    {
        std::lock_guard lock(s.mutex);
        s.armed = false;
        if (s.holds > 0 || s.waiting.empty()) return; // the hold's end queues the turn again
        slice = std::move(s.waiting.front());
        s.waiting.pop_front();
        if (!s.waiting.empty()) armSlice(s);
    }
    detail::nameBlock(slice.second);
    slice.first();
}

} // namespace

void nextSlice(Block block, Origin origin)
{
    auto &s = slices();
    std::unique_lock lock(s.mutex);
    if (s.ended) {
        // Dropped here, outside the lock: what the block holds may queue
        // or drop slices of its own as it goes.
        lock.unlock();
        block = nullptr;
        return;
    }
    s.waiting.emplace_back(std::move(block), origin);
    if (!s.armed && s.holds == 0) armSlice(s);
}

void endSlicedWork()
{
    auto &s = slices();
    std::deque<std::pair<Block, Origin>> dropped;
    {
        std::lock_guard lock(s.mutex);
        s.ended = true;
        dropped.swap(s.waiting);
    }
    // Let go outside the lock, oldest first.
    while (!dropped.empty()) dropped.pop_front();
}

void resumeSlicedWorkForTesting()
{
    auto &s = slices();
    std::lock_guard lock(s.mutex);
    s.ended = false;
}

SliceHold::SliceHold()
{
    auto &s = slices();
    std::lock_guard lock(s.mutex);
    ++s.holds;
}

SliceHold::~SliceHold()
{
    auto &s = slices();
    std::lock_guard lock(s.mutex);
    if (--s.holds == 0 && !s.waiting.empty() && !s.armed) armSlice(s);
}

void sync(const QueuePtr &queue, Block block, Origin origin)
{
    if (queue->isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    queue->async(
        [&] {
            try {
                block();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        origin);
    finished.get();
}

void once(OnceToken &token, const Block &block)
{
    std::call_once(token, block);
}

bool globalQueuesBusy()
{
    return !ThreadPool::shared().isIdle();
}

namespace {
std::atomic<size_t> gUnstoppableReads{0};
} // namespace

UnstoppableRead::UnstoppableRead() { gUnstoppableReads.fetch_add(1); }

UnstoppableRead::~UnstoppableRead() { gUnstoppableReads.fetch_sub(1); }

bool waitForGlobalQueuesToFinish(double timeoutSeconds)
{
    auto &pool = ThreadPool::shared();
    auto onlyUnstoppable = [&] {
        const size_t unstoppable = gUnstoppableReads.load();
        return unstoppable > 0 && pool.pendingCount() == 0 && pool.busyCount() <= unstoppable;
    };
    if (!MainLoop::runUntil([&] { return !globalQueuesBusy() || onlyUnstoppable(); }, timeoutSeconds))
        return false;
    return gUnstoppableReads.load() == 0;
}

bool waitForMainQueuePending(size_t count, double timeoutSeconds)
{
    auto &pending = mainPending();
    std::unique_lock lock(pending.mutex);
    return pending.changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                    [&] { return pending.count >= count; });
}

} // namespace platform::dispatch

namespace platform {

std::optional<double> MainLoop::secondsUntilDelayedBlock(double maxDelaySeconds)
{
    auto &timers = dispatch::mainTimers();
    std::lock_guard lock(timers.mutex);
    std::optional<std::chrono::steady_clock::time_point> first;
    for (const auto &[id, entry] : timers.pending)
        if (entry.requested <= maxDelaySeconds && (!first || entry.due < *first))
            first = entry.due;
    if (!first)
        return std::nullopt;
    return std::max(0.0, std::chrono::duration<double>(*first - std::chrono::steady_clock::now()).count());
}

} // namespace platform
