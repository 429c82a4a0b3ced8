// ConnectionStallWatch: ends a perform whose new connections move no byte
// for the stall time, in whatever phase libcurl is.
//
// libcurl bounds a silent server by a reply's wait (FTP) and by a transfer's
// low speed, but the TLS handshake of FTPS and the SSH banner, key exchange
// and login of SFTP run in its connect phase, which only the connect time-out
// bounds: a time long enough for a slow server's whole login. The watch
// reads the kernel's byte counters of every connection the perform opens
// and, from the progress callback, stops the perform once none of them
// moved a byte for the stall time.
//
// Threads: one perform's thread at a time (libcurl calls the socket and
// progress callbacks on the thread that performs).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

class ConnectionStallWatch {
public:
    // A new perform: no connection watched yet, the clock restarts.
    void start(long stallSeconds);
    // A connection the perform opened (CURLOPT_SOCKOPTFUNCTION).
    void watch(int fd);
    // A wait that was not the server's (the user answering a question about
    // its host key) does not count.
    void restart();
    // From the progress callback: true once the watched connections moved
    // nothing for the stall time (and from then on). False while the perform
    // opened no connection: one reused from an earlier perform is past its
    // handshake, and libcurl's own bounds apply.
    bool stalled();
    // Whether stalled() ended the current perform.
    bool fired() const { return fired_; }

private:
    struct Watched {
        int fd = -1;
        uint64_t inode = 0;
        uint64_t moved = 0;
    };
    std::vector<Watched> sockets_;
    std::chrono::steady_clock::time_point lastMove_{};
    std::chrono::steady_clock::time_point lastLook_{};
    long stallSeconds_ = 0;
    bool fired_ = false;
};
