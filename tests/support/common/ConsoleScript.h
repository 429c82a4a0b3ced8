// Driving the console from a test: run a script of commands and read the
// transcript. Header-only, for tests that link the console library.
#pragma once

#include "platform/console/Console.h"

#include <sstream>
#include <string>

namespace testsupport {

// Runs the commands (one a line) and answers the transcript; *refused gets
// the number of commands the console refused.
inline std::string driveConsole(const std::string &script, int *refused = nullptr)
{
    std::ostringstream out;
    Console console(out);
    std::istringstream in(script);
    int count = console.run(in);
    if (refused)
        *refused = count;
    return out.str();
}

// The transcript holds exactly this line.
inline bool hasLine(const std::string &transcript, const std::string &line)
{
    return ("\n" + transcript).find("\n" + line + "\n") != std::string::npos;
}

} // namespace testsupport
