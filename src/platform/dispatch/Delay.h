// The one clock for waits the application makes on purpose (a retry every
// second, an animation delay, a callback 0.3 s after a tap). Tests replace it
// so that a hundred retries do not take a hundred seconds.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class Delay {
public:
    // Blocks the calling (worker) thread for the given time, as scaled by the
    // current factor.
    static void sleepFor(double seconds);

    // A wait of sleepFor's kind (told to the observer, scaled alike) that
    // ends early once `ready` holds when `woken` is notified: a thread
    // waiting for its turn is let in as soon as the holder hands over,
    // rather than at the next step. `lock` (of the mutex guarding what
    // `ready` reads) is held on entry and on return; it is let go while the
    // observer runs.
    static void waitFor(std::condition_variable &woken, std::unique_lock<std::mutex> &lock, double seconds,
                        const std::function<bool()> &ready);

    // Scales every deliberate wait: 1 is real time, 0 makes waits instant
    // (a negative factor counts as 0). dispatch::after uses the same factor.
    static void setScale(double factor);
    static double scale();

    // Optional observer called with each requested wait (before scaling), so
    // tests can check what was waited for: every sleepFor and every
    // dispatch::after. It runs on the thread that asked for the wait; pass an
    // empty function to remove it.
    static void setObserver(std::function<void(double seconds)> observer);

    // The same clock read as a time: seconds on a steady clock (not the
    // calendar), for "was the last tap less than 0.25 s ago". Tests set a
    // clock of their own (an empty function puts the steady clock back).
    static double now();
    static void setNowForTesting(std::function<double()> clock);
};

} // namespace platform
