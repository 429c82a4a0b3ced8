// Runs a program to its end and collects what it wrote, for tests that drive
// command-line tools (ours and the system's) and check their exit status.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramResult {
    int exitCode = -1; // -1: could not start, or ended by a signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// argv[0] is a path, or a name looked up in PATH. Standard input is empty.
ProgramResult runProgramCollecting(const std::vector<std::string> &argv);

} // namespace testsupport
