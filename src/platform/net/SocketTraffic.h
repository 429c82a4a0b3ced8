// The kernel's byte counters of a TCP connection made by another library
// (libcurl). Apart from TcpSocket.h: the kernel's struct tcp_info that holds
// them cannot share a file with the C library's shorter one, which Asio
// brings in.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::net {

// What the kernel counts for fd: the bytes received from the peer and the
// bytes of ours it acknowledged, and the inode that tells this socket from a
// later one under the same number. Nothing when fd is no TCP socket.
struct SocketTraffic {
    uint64_t inode = 0;
    uint64_t bytesMoved = 0;
};
std::optional<SocketTraffic> socketTraffic(int fd);

} // namespace platform::net
