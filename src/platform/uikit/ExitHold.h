// Holds on the process's end: work the user asked for that a quit must not
// cut short (a save being copied and written, a selection being stored in
// the transfer queue). The application's termination (simulateTerminate)
// first asks every live hold to finish at once, then waits until each has
// been let go, and only then tells its delegate.
//
// A hold is let go when the last shared_ptr to it goes, on any thread: the
// worker that ends the work drops it there, never through a block of the
// main queue, which does not run while termination waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class ExitHold {
public:
    // A new live hold.
    static std::shared_ptr<ExitHold> make();
    ~ExitHold();
    ExitHold(const ExitHold &) = delete;
    ExitHold &operator=(const ExitHold &) = delete;

    // What termination runs (main thread) to have the work finish without
    // the main loop's help: a copy taken slice by slice takes the rest at
    // once. It must not hold the hold itself.
    void setFinishNow(std::function<void()> finishNow);

    // Runs every live hold's finishNow, then waits until no hold is left.
    // Main thread.
    static void finishAll();

    struct Key {
        explicit Key() = default;
    };
    ExitHold(Key, uint64_t id) : id_(id) {}

private:
    uint64_t id_;
};
