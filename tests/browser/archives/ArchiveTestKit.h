// What the archive tests share: a snapshot of a whole folder tree to compare
// before and after an extraction, archives made by the real tools (zip,
// bsdtar, Python's zipfile) with byte patches for names no tool writes, and
// the contents unzip gives for an entry.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace archivekit {

// Every item below root by relative path: "d" for a folder, "f:" and the
// contents for a file, "l:" and the target for a link.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const std::string &root);

// before with the added items: what the tree must be after an extraction that
// wrote exactly those.
Tree grown(const Tree &before, const Tree &added);

// Runs a program and answers its output; fails the test when it exits non-zero.
std::string run(const std::vector<std::string> &argv);

// The entry's bytes as unzip -p gives them.
std::string unzipContents(const std::string &archive, const std::string &entryName);

struct PyEntry {
    std::string name;     // an ASCII stand-in when patches replace it
    std::string data;
    bool deflate = true;
};
// Writes a zip with Python's zipfile (fixed dates, mode 0644), then replaces,
// everywhere in the file, each patch's first bytes by its second bytes (same
// length): the way to store names that zipfile will not write.
void pythonZip(const std::string &path, const std::vector<PyEntry> &entries,
               const std::vector<std::pair<std::string, std::string>> &patches = {});

// A file's bytes, and writing them back.
std::string bytesOf(const std::string &path);
void writeBytes(const std::string &path, const std::string &bytes);

} // namespace archivekit
