// The memory a running program has used, for process tests that show it
// stays small. Header-only.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testsupport {

// Peak resident memory of a process in KiB (0 when it cannot be read).
inline long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

} // namespace testsupport
