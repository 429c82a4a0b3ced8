// A program started by a test (a server, a tool), in a process group of its
// own, whose standard output and error are collected. The test owns the
// object; stop() (and the destructor) end the program and every process it
// started, each by its own process id.
//
// Threads: one reader thread per process copies its output; the other methods
// are called from the test's thread.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts argv[0] (an absolute path) with the other elements as its
    // arguments. Throws std::runtime_error when the program cannot start.
    void start(const std::vector<std::string> &argv);

    // Waits until the collected output contains text. Answers false when the
    // program ends (closes its output) first or the time runs out.
    bool waitForOutput(const std::string &text, double timeoutSeconds);

    // Everything the program wrote so far.
    std::string output() const;

    // Waits until the program ends by itself (its output closed) and reaps
    // it: its exit status, or -1 when it was killed by a signal or the time
    // ran out first (it is then left running, for stop()).
    int waitForExit(double timeoutSeconds);
    // True while the program has not been reaped.
    bool running();

    pid_t pid() const { return pid_; }

    // Ends the program: SIGTERM to it and to each of its descendants, SIGKILL
    // to whatever is left after a few seconds, then reaps it. Safe to call
    // twice.
    void stop();

private:
    void readLoop();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int wakeFd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool closed_ = false;
};

// Runs a program to its end and answers its exit status (-1 when it could
// not start or was killed by a signal). input is written to its standard
// input; its standard output and error go to *output when given.
int runProgram(const std::vector<std::string> &argv, const std::string &input = {},
               std::string *output = nullptr);

} // namespace testsupport
