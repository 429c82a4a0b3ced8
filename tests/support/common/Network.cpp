#include "tests/support/common/Network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

uint16_t freeTcpPort()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("socket() failed");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
        close(fd);
        if (!ok)
            continue;
        uint16_t port = ntohs(addr.sin_port);
        if (port != 2121 && port != 26002)
            return port;
    }
    throw std::runtime_error("no free loopback port");
}

} // namespace testsupport
