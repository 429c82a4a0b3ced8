// Helpers of the streaming tests: readers of a local file standing in for the
// remote client's stream read (with switches that hold a read or break it
// part way), and real HTTP clients (curl, ffprobe, a raw socket).
//
// Threads: the readers are called on the HTTP server's queues and inspected
// from the test's thread; everything else runs on the test's thread.
#pragma once

#include "server/StreamReader.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace streamtest {

// Reads a local file in blocks of blockSize bytes, handing each block over as
// it is read, like the remote read hands over what the network delivers.
class LocalFileReader : public StreamReader {
public:
    struct Options {
        size_t blockSize = 65536;
        // After this many bytes in all (over every read), the read waits until
        // it is cancelled or release() is called.
        std::optional<uint64_t> holdAfter;
        // After this many bytes in all, reads deliver nothing more, as a
        // broken remote transfer does.
        std::optional<uint64_t> failAfter;
    };

    LocalFileReader(std::string path, Options options);

    uint64_t read(uint64_t offset, uint32_t length, const BytesHandler &onBytes) override;
    void cancel() override;

    // Lets a held read go on.
    void release();

    bool cancelled() const { return cancelled_.load(); }
    // A read is waiting at the hold point.
    bool held() const { return held_.load(); }
    // A read is running right now.
    bool reading() const { return reading_.load(); }
    uint64_t delivered() const { return delivered_.load(); }
    // Every read asked for: {offset, length}.
    std::vector<std::pair<uint64_t, uint32_t>> reads() const;

private:
    std::string path_;
    Options options_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> reading_{false};
    std::atomic<uint64_t> delivered_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<std::pair<uint64_t, uint32_t>> reads_;
};

// Runs curl against url with the extra arguments; the body and the head are
// kept in memory.
struct CurlResult {
    int exitCode = -1;   // curl's exit status (18: the body ended short)
    int status = 0;      // HTTP status of the answer
    std::string head;    // status line and header fields as received
    std::string body;

    // A header's value in the head (name in any case); empty when absent.
    std::string header(const std::string &name) const;
};
CurlResult curlGet(const std::string &url, const std::vector<std::string> &extraArgs = {});

// Sends request as it is on a connection to 127.0.0.1:port and reads until
// the server closes; the answer is split at the end of its head, the body
// kept exactly as it came (no transfer coding is undone). exitCode is 0 when
// a head arrived.
CurlResult rawExchange(uint16_t port, const std::string &request);

// A plain TCP client on 127.0.0.1 for what curl cannot show: sending raw
// requests, reading part of an answer and hanging up.
class RawClient {
public:
    explicit RawClient(uint16_t port);
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    void send(const std::string &bytes);
    // Reads until at least n bytes have arrived in all (or the peer closes);
    // answers everything received so far.
    const std::string &readAtLeast(size_t n, double timeoutSeconds = 300);
    // Reads until marker has arrived (or the peer closes); answers everything
    // received so far.
    const std::string &readUntil(const std::string &marker, double timeoutSeconds = 300);
    // Reads until the peer closes; answers everything received.
    const std::string &readToEnd(double timeoutSeconds = 300);
    // Resets the connection at once (SO_LINGER 0), as a player that drops a
    // response does.
    void reset();
    const std::string &received() const { return received_; }

private:
    const std::string &readWhile(const std::function<bool()> &wanting, double timeoutSeconds);

    int fd_ = -1;
    std::string received_;
};

// Bytes 0..size-1 of a fixed, position-dependent pattern, so that any
// misplaced byte shows.
std::string patternBytes(size_t size);

} // namespace streamtest
