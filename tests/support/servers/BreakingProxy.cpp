/*
 * Accepts connections on a loopback port and gives each one a thread that opens a matching
 * connection to the target and copies bytes both ways. acceptLoop starts serve, and serve hands
 * the pair of sockets to forward, which counts bytes and decides on the break. In the FTP form,
 * forward also passes replies through rewritePassiveReply, which starts a further acceptLoop for
 * one data connection. Threads and descriptors are kept in lists under one mutex, and a wake pipe
 * watched by every poll lets the destructor stop them all.
 */
#include "tests/support/servers/BreakingProxy.h"

#include "tests/support/common/Network.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace testsupport {
namespace {

// Binding to port 0 lets the system pick a free port, which getsockname then reads back. The port
// is written only on success; on failure the result is -1.
int listenOnLoopback(uint16_t *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in addr = loopbackAddress(0);
    socklen_t len = sizeof addr;
    sockaddr_in bound{};
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(bound.sin_port);
    return fd;
}

int connectToLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in addr = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

BreakingProxy::BreakingProxy(BreakingProxyOptions options) : options_(options)
{
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const int listener = listenOnLoopback(&port_);
    if (listener < 0)
        throw std::runtime_error("the proxy cannot listen");
    track(listener);
    // In the Tcp form the accepted connections are themselves the breakable ones; in the Ftp form
    // they are control connections and pass whole.
    const bool data = options_.form == BreakingProxyOptions::Form::Tcp;
    spawn(std::thread([this, listener, data] { acceptLoop(listener, data, options_.targetPort, false); }));
}

BreakingProxy::~BreakingProxy()
{
    // Set before the write, so a thread woken by the pipe finds it true. The byte is never read,
    // which keeps the pipe readable for every later poll too.
    stopping_ = true;
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    // Joins outside the lock, because running threads need the mutex in spawn, track and
    // closeTracked. The list is read again each time, since a thread may have added another before
    // it ended.
    for (;;) {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (threads_.empty())
                break;
            thread = std::move(threads_.back());
            threads_.pop_back();
        }
        thread.join();
    }
    for (int fd : fds_)
        ::close(fd);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string BreakingProxy::address() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

void BreakingProxy::spawn(std::thread thread)
{
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.push_back(std::move(thread));
}

int BreakingProxy::track(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fds_.push_back(fd);
    return fd;
}

void BreakingProxy::closeTracked(int fd, bool reset)
{
    if (fd < 0)
        return;
    if (reset) {
        // A close with a zero linger time sends RST instead of FIN.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // Erase and close share one lock. Once closed, the number can be reused by another thread,
    // whose track must not run before the old entry is gone, or its new entry would be erased too.
    std::lock_guard<std::mutex> lock(mutex_);
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    ::close(fd);
}

bool BreakingProxy::claimBreak()
{
    if (options_.cuts == 0)
        return true;
    // fetch_add returns the earlier count, so with cuts 2 the calls see 0, 1, 2 and only the first
    // two succeed. Being atomic, it never gives one break to two connections.
    return breaksClaimed_.fetch_add(1) < options_.cuts;
}

void BreakingProxy::acceptLoop(int listener, bool data, uint16_t target, bool once)
{
    while (!stopping_) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (stopping_)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        track(client);
        spawn(std::thread([this, client, data, target] { serve(client, data, target); }));
        // A passive data port serves a single connection; its listener is then closed below. The
        // main listener stays open until the destructor.
        if (once)
            break;
    }
    if (once)
        closeTracked(listener, false);
}

void BreakingProxy::serve(int client, bool data, uint16_t target)
{
    const int server = connectToLoopback(target);
    if (server < 0) {
        closeTracked(client, true);
        return;
    }
    track(server);
    forward(client, server, data, !data && options_.form == BreakingProxyOptions::Form::Ftp);
}

void BreakingProxy::forward(int client, int server, bool breakable, bool control)
{
    int64_t carried = 0;
    bool broken = false;
    std::string pendingReply; // a control reply line not yet whole
    char buffer[64 * 1024];
    auto sendAll = [&](int fd, const char *bytes, size_t size) {
        while (size > 0 && !stopping_) {
            // Waiting here with the wake pipe, and sending without blocking, keeps a peer that
            // stops reading from holding up the destructor. MSG_NOSIGNAL turns a closed peer into
            // an error instead of a SIGPIPE.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return false;
            if (stopping_)
                return false;
            const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return size == 0;
    };
    while (!stopping_ && !broken) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (stopping_)
            break;
        bool ended = false;
        for (int side = 0; side < 2 && !ended && !broken; ++side) {
            if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = side == 0 ? client : server;
            const int to = side == 0 ? server : client;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Either side closing ends the whole connection; what was read from it earlier has
            // already been sent on.
            if (n <= 0) {
                ended = true;
                break;
            }
            size_t pass = static_cast<size_t>(n);
            // With a cut after 100 bytes, 60 carried and 64 just read, 40 are passed on and the
            // connection breaks at exactly 100.
            if (breakable && carried + n >= options_.cutAfterBytes && claimBreak()) {
                pass = static_cast<size_t>(std::max<int64_t>(options_.cutAfterBytes - carried, 0));
                broken = true;
            }
            carried += static_cast<int64_t>(pass);
            if (control && side == 1) {
                // Whole reply lines only, so a 227 can be rewritten.
                pendingReply.append(buffer, pass);
                std::string out;
                for (size_t nl; (nl = pendingReply.find('\n')) != std::string::npos;) {
                    out += rewritePassiveReply(pendingReply.substr(0, nl + 1));
                    pendingReply.erase(0, nl + 1);
                }
                // Without a whole line yet, out is empty; sendAll then returns true and the
                // connection goes on.
                if (!sendAll(to, out.data(), out.size()))
                    ended = true;
            } else if (!sendAll(to, buffer, pass)) {
                ended = true;
            }
        }
        if (ended)
            break;
    }
    if (broken)
        ++breaks_;
    // A broken connection ends with a reset at both ends; one that ended
    // of itself closes the other end as usual.
    closeTracked(client, broken);
    closeTracked(server, broken);
}

std::string BreakingProxy::rewritePassiveReply(const std::string &line)
{
    if (line.rfind("227", 0) != 0)
        return line;
    const size_t open = line.find('(');
    const size_t close = line.find(')', open == std::string::npos ? 0 : open);
    unsigned h1, h2, h3, h4, p1, p2;
    if (open == std::string::npos || close == std::string::npos ||
        std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
        return line;
    // The port comes as two bytes: 195,80 means 195 * 256 + 80 = 50000. The host numbers only have
    // to parse, since serve connects to loopback.
    const uint16_t target = static_cast<uint16_t>(p1 * 256 + p2);
    uint16_t port = 0;
    const int listener = listenOnLoopback(&port);
    if (listener < 0)
        return line;
    // The listener is already open when the rewritten line goes out, so the client can connect at
    // once.
    track(listener);
    spawn(std::thread([this, listener, target] { acceptLoop(listener, true, target, true); }));
    return line.substr(0, open) + "(127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
           ")" + line.substr(close + 1);
}

} // namespace testsupport
