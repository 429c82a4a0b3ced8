// The main run loop. The application runs it for its whole life; tests pump
// it on their own thread instead of sleeping.
#pragma once

#include <functional>
#include <optional>
#include <string>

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

    // Runs work at once on the calling thread (which becomes the main
    // thread) as one block of the loop, under the loop's watch with the given
    // name: work a program does before its loop first turns (its launch) is
    // held to the same bound as every block after it.
    static void runAsBlock(const std::string &name, const std::function<void()> &work);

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

    // --- The watch over the loop's blocks (test builds only).
    //
    // Nothing whose cost grows with a file, a page or a queue may run in one
    // block of the main loop. While the watch is on, the loop measures the
    // CPU time of each block it runs on the main thread's own clock
    // (CLOCK_THREAD_CPUTIME_ID: a loaded machine that keeps the thread
    // waiting in its run queue does not count; a block that pumps the loop
    // counts its longest stretch between the blocks it runs) and reports
    // every block over the bound with its name: the place it was posted
    // from, or what the block called itself (nameCurrentBlock). A report is
    // one line that begins with kWatchReportPrefix.
    //
    // The default bound is a second, the longest the screen may hold still.
    // That clock still runs slow on a busy machine: on a virtual one it also
    // counts the time the host gives to others, and cores that share caches
    // and memory with other work take longer for the same instructions.
    // Blocks of constant cost in the sanitizer build were seen at up to
    // about 0.6 s of it with twice as many tests as cores; the faults the
    // watch is for grow with the data and cost seconds at the sizes the
    // tests open.
    //
    // A process turns it on through its environment: kWatchEnvironment set
    // to "on" (the bound kWatchDefaultBoundMs) or to a bound in
    // milliseconds. Builds without the tests leave the watch out.
    static constexpr const char *kWatchEnvironment = "MORDAX_MAIN_LOOP_WATCH";
    static constexpr const char *kWatchReportPrefix = "main-loop watch:";
    static constexpr double kWatchDefaultBoundMs = 1000;
    using WatchReport = std::function<void(const std::string &line)>;
    // Turns the watch on with a bound in seconds (0: off), reports going to
    // report, or to standard error when it is empty. Answers false, and does
    // nothing, in a build without the watch. Main thread, between blocks.
    static bool watchBlocks(double boundSeconds, WatchReport report = {});
    // Names the block that runs now, in place of where it was posted from (a
    // console command names itself by its line). Nothing outside a block or
    // while the watch is off.
    static void nameCurrentBlock(const std::string &name);

    // The Asio context behind the main loop. Asynchronous sockets and timers
    // created on it complete on the main thread while the loop runs or is
    // pumped. Declared here, usable through MainLoopAsio.h.
    static boost::asio::io_context &ioContext();
};

} // namespace platform
