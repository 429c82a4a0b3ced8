// File helpers shared by the tests: reproducible contents, reading a file
// back, setting or reading its modification time, and whole trees of files
// written and read back.
#pragma once

#include <cstddef>
#include <ctime>
#include <map>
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

// A tree of files by relative path: a file's contents, "<dir>" for a
// folder, "<link>" followed by the target for a symbolic link (treeOf
// gives "<link>" alone, as it never follows one).
using FileTree = std::map<std::string, std::string>;

// Writes the tree below root, making parent folders as needed; fails the
// running test when it cannot.
void writeTree(const std::string &root, const FileTree &tree);

// The tree below a folder, as it is on disk.
FileTree treeOf(const std::string &folder);

} // namespace testsupport
