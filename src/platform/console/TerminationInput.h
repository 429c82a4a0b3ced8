// The console's input, read on a thread of its own and ended by a
// termination signal.
//
// SIGINT and SIGTERM end the input as its end does, so the application runs
// its termination sequence either way and the process exits normally. The
// signal handler only writes a byte to a pipe; the reader waits on its file
// and on that pipe together.
//
// CommandReader reads lines from a file descriptor on a thread of its own
// and hands each to its owner as it arrives, so the main thread never waits
// on the input: it runs the main loop, and the reader is one more source of
// work for it. A signal that arrives while a command runs ends the input; the
// owner checks terminationSignalled() before it runs a line it holds.
#pragma once

#include <functional>
#include <string>
#include <thread>

// Installs the SIGINT and SIGTERM handlers (once).
void installTerminationSignals();
// Whether a termination signal arrived.
bool terminationSignalled();

class CommandReader {
public:
    // Starts reading fd (not owned). onLine gets each line without its line
    // end (a last line without one too); onEnd runs once after the last line,
    // at the end of input, on a read error or on a termination signal. Both
    // run on the reader's thread, and never after stop() has returned.
    CommandReader(int fd, std::function<void(std::string)> onLine, std::function<void()> onEnd);
    // Stops reading and joins the thread.
    ~CommandReader();
    CommandReader(const CommandReader &) = delete;
    CommandReader &operator=(const CommandReader &) = delete;

    // Stops the thread (whatever it waits on) and waits for it; idempotent.
    // onEnd is not called for a stop.
    void stop();

private:
    void read();

    int fd_;
    std::function<void(std::string)> onLine_;
    std::function<void()> onEnd_;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};
