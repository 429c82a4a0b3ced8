// Running the built program on a script, for the process tests of the
// targets that define MORDAX_BINARY (the program's path). Header-only.
#pragma once

#include "tests/support/common/Programs.h"

#include <string>
#include <vector>

#ifndef MORDAX_BINARY
#error "ProgramScript.h is for test targets that define MORDAX_BINARY"
#endif

namespace testsupport {

// The command line that starts the program with its browsers (no lock) on
// the container at home, the script file and further options (an idiom).
inline std::vector<std::string> browsersScriptArgv(const std::string &home, const std::string &script,
                                                   const std::vector<std::string> &options = {})
{
    std::vector<std::string> argv{MORDAX_BINARY, "--browsers", "--home", home, "--script", script};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// Runs that command line to its end in a UTF-8 locale.
inline ProgramResult runBrowsersScriptFile(const std::string &home, const std::string &script,
                                           const std::vector<std::string> &options = {})
{
    std::vector<std::string> argv{"/usr/bin/env", "LC_ALL=en_US.UTF-8"};
    for (auto &arg : browsersScriptArgv(home, script, options)) argv.push_back(std::move(arg));
    return runProgramCollecting(argv);
}

} // namespace testsupport
