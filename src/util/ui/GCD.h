// GCD: class operations that run a callback on the main queue, on a
// background queue, after a delay, repeatedly, or once.
//
// Callbacks given to the doInForeground variants run on the main thread;
// doInBackground ones on a worker of the default-priority global queue.
// Nothing here locks; callbacks do their own synchronisation.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class GCD {
public:
    using Block = std::function<void()>;

    // Stops a repeating loop started by doInForegroundEvery or
    // doInBackgroundEvery; dropping it lets the loop run for the life of the
    // process, as before.
    class Repeat {
    public:
        void cancel() { cancelled_->store(true); }
        bool isCancelled() const { return cancelled_->load(); }
        // False once the worker has left its loop.
        bool isRunning() const { return running_->load(); }
        std::shared_ptr<std::atomic<bool>> flag() const { return cancelled_; }
        std::shared_ptr<std::atomic<bool>> runningFlag() const { return running_; }

    private:
        std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    };

    static void doInBackground(Block block);
    static void doInForeground(Block block);
    // The delay in seconds, cut to whole nanoseconds (negative counts as 0);
    // the callback runs on a later turn of the main queue, never within the
    // call, even for 0.
    static void doInForegroundAfter(Block block, double seconds);
    // The flag is taken at the call: set, the callback runs as
    // doInForeground does; not set, nothing can ever set it, so nothing runs
    // (no worker waits for it forever).
    static void doInForegroundWhen(Block block, bool flag);
    // From a background worker: the callback on the main queue, then a pause
    // of the interval in whole seconds (at least one), again and again.
    static Repeat doInForegroundEvery(Block block, double interval);
    // The same, running the callback on the worker itself.
    static Repeat doInBackgroundEvery(Block block, double interval);
    // The first callback ever passed runs, on the calling thread; every later
    // call does nothing.
    static void doOnce(Block block);
};
