// The main run loop. The application runs it for its whole life; tests pump
// it on their own thread instead of sleeping.
#pragma once

#include <functional>
#include <optional>

// Only a forward declaration: code that needs the loop's Asio context
// includes "platform/dispatch/MainLoopAsio.h", so this header stays free of
// Boost.
namespace boost::asio {
class io_context;
}

namespace platform {

class MainLoop {
public:
    // Runs until stop() is called. The calling thread becomes the main thread.
    // A stop() made while the loop is not running ends the next run() at once.
    static void run();
    // Ends run(); callable from any thread (also from a block on the loop).
    static void stop();

    // Pumps the loop on the calling thread (which becomes the main thread)
    // until predicate holds or timeoutSeconds pass. Returns the predicate's
    // last value. The predicate is checked after each block, after each
    // block of a global or serial queue ends, and, while nothing happens,
    // after waits that grow from a millisecond to a twentieth of a second:
    // so it may watch state set by worker threads, and a long wait on a
    // silent peer sleeps instead of spinning.
    // A block running on the loop may itself call runUntil, runFor or drain
    // (nested pumping): later blocks then run inside it.
    static bool runUntil(const std::function<bool()> &predicate, double timeoutSeconds);

    // Wakes a runUntil that is waiting, so it looks at its predicate again
    // now (nothing happens when none waits). The global and serial queues
    // call it after each block; other threads may call it after changing
    // what a waiter watches. Any thread.
    static void wakeWaiters();

    // Pumps the loop for the given time.
    static void runFor(double seconds);

    // Runs every block that is ready now, including ones they queue, until
    // nothing ready remains.
    static void drain();

    // How long until the first block given to the main queue through
    // dispatch::after(), with a delay of at most maxDelaySeconds, is due (0
    // when its time has come and it has not run yet); none when no such
    // block waits. The console asks it to print a screen only once the
    // dialogs a command put on their way (an alert shown a moment after a
    // tap) have shown. Any thread.
    static std::optional<double> secondsUntilDelayedBlock(double maxDelaySeconds);

    // The Asio context behind the main loop. Asynchronous sockets and timers
    // created on it complete on the main thread while the loop runs or is
    // pumped. Declared here, usable through MainLoopAsio.h.
    static boost::asio::io_context &ioContext();
};

} // namespace platform
