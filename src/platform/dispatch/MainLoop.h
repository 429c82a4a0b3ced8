// The main run loop. The application runs it for its whole life; tests pump
// it on their own thread instead of sleeping.
#pragma once

#include <functional>

namespace platform {

class MainLoop {
public:
    // Runs until stop() is called. The calling thread becomes the main thread.
    static void run();
    static void stop();

    // Pumps the loop on the calling thread (which becomes the main thread)
    // until predicate holds or timeoutSeconds pass. Returns the predicate's
    // last value.
    static bool runUntil(const std::function<bool()> &predicate, double timeoutSeconds);

    // Pumps the loop for the given time.
    static void runFor(double seconds);

    // Runs every block that is ready now, including ones they queue, until
    // nothing ready remains.
    static void drain();
};

} // namespace platform
