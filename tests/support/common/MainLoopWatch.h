// The main-loop watch for process tests: while a MainLoopWatch lives, every
// program the test starts (through runProgramCollecting, runProgram or
// ChildProcess, or any other way that hands on the test's environment) runs
// with the watch on, and each report it prints fails the test. A process
// test that opens something big opts in with one line at its top:
//
//     testsupport::MainLoopWatch watch;
//
// The watch reports a block of the program's main loop that used more CPU
// time than the bound (MainLoop.h); builds without the tests have no watch.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class MainLoopWatch {
public:
    MainLoopWatch();
    ~MainLoopWatch();
    MainLoopWatch(const MainLoopWatch &) = delete;
    MainLoopWatch &operator=(const MainLoopWatch &) = delete;
};

// The watch on the test process's own main loop, for tests that drive
// screens in process: while it lives, each block of the loop that runs
// longer than the bound (the one the test run was given, else a second) is
// kept as its report line. Main thread.
class InProcessMainLoopWatch {
public:
    InProcessMainLoopWatch();
    ~InProcessMainLoopWatch();
    InProcessMainLoopWatch(const InProcessMainLoopWatch &) = delete;
    InProcessMainLoopWatch &operator=(const InProcessMainLoopWatch &) = delete;

    // False in a build without the watch.
    bool on() const { return on_; }
    const std::vector<std::string> &reports() const { return reports_; }

private:
    bool on_ = false;
    std::vector<std::string> reports_;
};

// Fails the running test once for each report line in a program's output,
// while a MainLoopWatch lives; nothing otherwise. The runners call it with
// what their program wrote.
void checkMainLoopWatch(const std::string &output);

} // namespace testsupport
