// The console's input, ended by a termination signal: SIGINT and SIGTERM
// make the stream read as ended, so the application runs its termination
// sequence as at the end of input and the process exits normally.
//
// The signal handler only writes a byte to a pipe; the stream waits on its
// file and on that pipe together. A signal that arrives while a command runs
// ends the input before the next command is read.
//
// Main thread only (the handler may run on any thread).
#pragma once

#include <array>
#include <istream>
#include <streambuf>

// Installs the SIGINT and SIGTERM handlers (once).
void installTerminationSignals();
// Whether a termination signal arrived.
bool terminationSignalled();

class TerminationInputBuffer : public std::streambuf {
public:
    // Reads the file descriptor fd (not owned).
    explicit TerminationInputBuffer(int fd) : fd_(fd) {}

protected:
    int_type underflow() override;

private:
    int fd_;
    std::array<char, 4096> buffer_{};
};

class TerminationInput : public std::istream {
public:
    explicit TerminationInput(int fd) : std::istream(&buf_), buf_(fd) {}

private:
    TerminationInputBuffer buf_;
};
