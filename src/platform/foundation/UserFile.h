// A file of the user's opened for reading: the one way every reader of a
// file that sits in the container (a text, a page, an image, a movie, an
// archive, a document mailed, shared or handed over, a file the built-in
// servers send) opens it.
//
// The path's links are followed, and what they lead to must be a regular
// file: a device (a link to /dev/zero), a named pipe, a socket, a folder or
// a dangling link is refused at once with an error. The open never waits
// (a pipe without a writer would hold it for good) and the type is read
// from the opened descriptor, so nothing swapped in at the path between a
// look and the read can slip past. The size is taken at the open and no
// read goes past it: a reader's bound is the file as it was when opened,
// however it grows meanwhile.
//
// A reader that holds what it reads (a text shown, a document kept in
// memory) opens with its bound: a file larger than that is refused by the
// open, from the opened descriptor's size, before a byte is read, so a
// sparse file of tens of gigabytes costs nothing but the refusal.
//
// Every library that reads the file after the open is handed this opened
// file (descriptor(), or descriptorPath() for one that opens only paths),
// never the original path again: that is what makes the check hold.
//
// Any thread; reads at different offsets may come from several threads.
#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::fs {

class UserFile {
public:
    // The opened file, or none with the error: the system's for a missing
    // (or dangling) or unreadable file, EISDIR for a folder, EINVAL ("it is
    // not a regular file") for anything else.
    static std::unique_ptr<UserFile> open(const std::string &path, Error *error = nullptr);
    // The same open within a bound: a file larger than maxBytes (its size
    // at the open) is refused with EFBIG and closed unread.
    static std::unique_ptr<UserFile> open(const std::string &path, uint64_t maxBytes, Error *error = nullptr);
    ~UserFile();
    UserFile(const UserFile &) = delete;
    UserFile &operator=(const UserFile &) = delete;

    // Up to length bytes from offset, never past size(); the count (0 at
    // the end), -1 on error. A file that ends before size() (cut short
    // since the open) fails with EIO: its bytes are no longer the file that
    // was opened, and a copy of them must not read as whole.
    long readAt(uint64_t offset, char *buffer, size_t length) const;
    // Hands the bytes from the start in blocks of at most 64 KB, in order,
    // until the end (the size at the open) or until take answers false.
    // False with errno set when a read fails (EIO for a file cut short).
    bool readBlocks(const std::function<bool(std::string_view)> &take) const;
    // The size when the file was opened.
    uint64_t size() const { return size_; }
    // The open descriptor (blocking reads, close-on-exec); still owned here.
    int descriptor() const { return fd_; }
    // Hands the descriptor to the caller, who closes it.
    int release();
    // A path that names this very file (not whatever the original path
    // names by now) while the object lives, for a library that opens only
    // paths.
    std::string descriptorPath() const;

    // Test hook: called with the path after each open that succeeded, on the
    // opening thread, before open() returns: a test changes what the path
    // names there, between the check and the reads, to show that a reader
    // reads the file it opened. An empty function removes it.
    static void setOpenedHookForTesting(std::function<void(const std::string &path)> hook);

private:
    UserFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    uint64_t size_;
};

} // namespace platform::fs
