#include "remote/ConnectionStallWatch.h"

#include "platform/net/SocketTraffic.h"

void ConnectionStallWatch::start(long stallSeconds)
{
    sockets_.clear();
    stallSeconds_ = stallSeconds;
    fired_ = false;
    lastLook_ = {};
    restart();
}

void ConnectionStallWatch::watch(int fd)
{
    const auto traffic = platform::net::socketTraffic(fd);
    if (!traffic)
        return;
    sockets_.push_back(Watched{fd, traffic->inode, traffic->bytesMoved});
    // A new connection is a step forward too.
    restart();
}

void ConnectionStallWatch::restart()
{
    lastMove_ = std::chrono::steady_clock::now();
}

bool ConnectionStallWatch::stalled()
{
    if (fired_)
        return true;
    if (sockets_.empty() || stallSeconds_ <= 0)
        return false;
    // libcurl calls in for every chunk of a fast transfer; the kernel's
    // counters are read a few times a second at most.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastLook_ < std::chrono::milliseconds(100))
        return false;
    lastLook_ = now;
    bool open = false;
    for (Watched &watched : sockets_) {
        const auto traffic = platform::net::socketTraffic(watched.fd);
        // Closed, or its number now names another socket: nothing to watch.
        if (!traffic || traffic->inode != watched.inode)
            continue;
        open = true;
        if (traffic->bytesMoved != watched.moved) {
            watched.moved = traffic->bytesMoved;
            lastMove_ = now;
        }
    }
    if (open && now - lastMove_ >= std::chrono::seconds(stallSeconds_))
        fired_ = true;
    return fired_;
}
