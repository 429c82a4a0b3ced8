/*
 * Two halves meet over HTTP in the streaming tests: a reader that feeds a server from a local
 * file, and clients that fetch from it. The reader counts the bytes it has delivered across its
 * whole life, so its hold and fail points fall at a total and not at an offset in one read;
 * cancel() and release() wake a held read through the same mutex and condition. On the client
 * side, curlGet() collects curl's output from files, while rawExchange() drives a RawClient, whose
 * receive buffer only grows.
 */
#include "tests/server/streaming/StreamTestSupport.h"

#include "tests/support/common/Network.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace streamtest {

LocalFileReader::LocalFileReader(std::string path, Options options)
    : path_(std::move(path)), options_(options)
{
}

uint64_t LocalFileReader::read(uint64_t offset, uint32_t length, const BytesHandler &onBytes)
{
    {
        // Logged before the early return, so reads of length 0 and reads after cancel() show up in
        // reads() too.
        std::lock_guard lock(mutex_);
        reads_.emplace_back(offset, length);
    }
    if (length == 0 || cancelled_)
        return 0;
    reading_ = true;
    std::ifstream in(path_, std::ios::binary);
    in.seekg(std::streamoff(offset));
    uint64_t given = 0;
    std::string block;
    while (given < length && !cancelled_) {
        // Tested before the hold, so with equal limits a read fails without ever waiting.
        if (options_.failAfter && delivered_ >= *options_.failAfter)
            break;
        if (options_.holdAfter && delivered_ >= *options_.holdAfter) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            // The wait gives up the mutex, so cancel() and release() can get in. Since released_
            // is never cleared, later passes and later reads go straight through.
            changed_.wait(lock, [&] { return released_ || cancelled_.load(); });
            held_ = false;
            if (cancelled_)
                break;
        }
        size_t want = size_t(std::min<uint64_t>(options_.blockSize, length - given));
        // Trimming makes the total land exactly on the limit. With blocks of 65536 and holdAfter
        // 100000, the blocks are 65536 and 34464 bytes, then the read waits. The subtractions
        // cannot wrap while one read runs at a time, since each limit is known to be still ahead.
        if (options_.failAfter)
            want = size_t(std::min<uint64_t>(want, *options_.failAfter - delivered_));
        if (options_.holdAfter && delivered_ < *options_.holdAfter)
            want = size_t(std::min<uint64_t>(want, *options_.holdAfter - delivered_));
        block.resize(want);
        in.read(block.data(), std::streamsize(want));
        auto got = size_t(in.gcount());
        if (got == 0)
            break; // end of the file
        block.resize(got);
        given += got;
        delivered_ += got;
        // Called without the mutex, so the handler may itself call cancel(); the loop then ends
        // before the next block.
        onBytes(block);
    }
    reading_ = false;
    return given;
}

void LocalFileReader::cancel()
{
    // The flag is atomic, but setting it under the mutex keeps the notification from falling
    // between a waiter's check and its sleep, which would leave the read held.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

void LocalFileReader::release()
{
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

std::vector<std::pair<uint64_t, uint32_t>> LocalFileReader::reads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

std::string CurlResult::header(const std::string &name) const
{
    std::istringstream lines(head);
    std::string line;
    auto lower = [](std::string s) {
        for (auto &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The colon is part of the match, so asking for "Content" does not find "Content-Length: 5".
    // The first matching line wins.
    const std::string wanted = lower(name) + ":";
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (lower(line.substr(0, wanted.size())) == wanted) {
            auto value = line.substr(wanted.size());
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            return value;
        }
    }
    return {};
}

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

CurlResult curlGet(const std::string &url, const std::vector<std::string> &extraArgs)
{
    testsupport::TempDir dir;
    const std::string headFile = dir.file("head"), bodyFile = dir.file("body");
    std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--speed-limit", "1", "--speed-time", "300", "-D", headFile, "-o", bodyFile,
                                     "-w", "\nstatus=%{http_code}\n"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back(url);
    std::string output;
    CurlResult result;
    result.exitCode = testsupport::runProgram(argv, {}, &output);
    // Searches from the end because curl writes the -w text after the transfer; 7 is the length of
    // "status=". Without an answer curl prints 000, which gives status 0.
    auto at = output.rfind("status=");
    if (at != std::string::npos)
        result.status = std::atoi(output.c_str() + at + 7);
    result.head = readFile(headFile);
    result.body = readFile(bodyFile);
    return result;
}

CurlResult rawExchange(uint16_t port, const std::string &request)
{
    RawClient client(port);
    client.send(request);
    // A reference into client's buffer, so client has to outlive the splitting below. A request
    // that leaves the connection open makes this wait for the timeout.
    const std::string &answer = client.readToEnd();
    CurlResult result;
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string::npos || answer.rfind("HTTP/", 0) != 0)
        return result;
    result.exitCode = 0;
    // The 4 keeps the blank line's "\r\n\r\n" in the head, and the body starts right after it.
    result.head = answer.substr(0, end + 4);
    result.body = answer.substr(end + 4);
    const auto space = result.head.find(' ');
    result.status = space == std::string::npos ? 0 : std::atoi(result.head.c_str() + space + 1);
    return result;
}

RawClient::RawClient(uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error("socket() failed");
    const sockaddr_in addr = testsupport::loopbackAddress(port);
    if (::connect(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error("connect() failed");
}

RawClient::~RawClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void RawClient::send(const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process. One call may take only part of the bytes, hence the
        // loop.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send() failed");
        sent += size_t(n);
    }
}

const std::string &RawClient::readAtLeast(size_t n, double timeoutSeconds)
{
    // Counts from the start of the connection, not from this call: after 100 bytes have arrived,
    // asking for 100 returns at once.
    return readWhile([&] { return received_.size() < n; }, timeoutSeconds);
}

const std::string &RawClient::readUntil(const std::string &marker, double timeoutSeconds)
{
    return readWhile([&] { return received_.find(marker) == std::string::npos; }, timeoutSeconds);
}

const std::string &RawClient::readWhile(const std::function<bool()> &wanting, double timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    char buffer[65536];
    while (wanting() && fd_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, so running out of time
        // is no error: the caller gets what has arrived.
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        received_.append(buffer, size_t(got));
    }
    return received_;
}

const std::string &RawClient::readToEnd(double timeoutSeconds)
{
    return readAtLeast(SIZE_MAX, timeoutSeconds);
}

void RawClient::reset()
{
    if (fd_ < 0)
        return;
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    // Keeps the destructor from closing a descriptor number that may have been reused, and makes
    // later reads return just the buffer.
    fd_ = -1;
}

std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 0x9e3779b9u;
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps by definition and the seed is fixed, so each call gives the
        // same bytes and a shorter pattern is a prefix of a longer one. The top byte is used
        // because the low bits of such a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        bytes[i] = char((state >> 24) ^ (i & 0xff));
    }
    return bytes;
}

} // namespace streamtest
