#include "platform/net/SocketTraffic.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace platform::net {

std::optional<SocketTraffic> socketTraffic(int fd)
{
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
        return std::nullopt;
    struct tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::nullopt;
    SocketTraffic traffic;
    traffic.inode = static_cast<uint64_t>(status.st_ino);
    // Older kernels fill less of the struct; what they leave out stays 0.
    traffic.bytesMoved = info.tcpi_bytes_received + info.tcpi_bytes_acked;
    return traffic;
}

} // namespace platform::net
