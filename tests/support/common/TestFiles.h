// File helpers shared by the tests: reproducible contents, reading a file
// back, and setting or reading its modification time.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace testsupport {

// Pseudo-random bytes, the same for the same seed.
std::string randomBytes(size_t n, unsigned seed);

// A file's contents; "<unreadable>" when it cannot be read, so that a
// missing file never compares equal to an empty one.
std::string readFile(const std::string &path);

// Sets a file's access and modification times to `stamp` (Unix seconds);
// fails the running test when it cannot.
void setModificationTime(const std::string &path, time_t stamp);

// A file's modification time in Unix seconds; 0 when it cannot be read.
time_t modificationTime(const std::string &path);

} // namespace testsupport
