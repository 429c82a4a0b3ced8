#include "tests/support/common/Network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace testsupport {

namespace {

// The first port the kernel hands out for outgoing connections and port-0
// binds; ports below it are only ever taken on purpose.
int ephemeralLow()
{
    int low = 32768, high = 60999;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    if (!(range >> low >> high))
        low = 32768;
    return low;
}

bool bindsNow(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    const sockaddr_in addr = loopbackAddress(port);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// Claims a port among the test processes of this machine: an exclusive lock
// on a file named after it, held (the descriptor deliberately kept open)
// until the process exits.
bool claim(uint16_t port)
{
    const std::string folder = "/tmp/mordax-test-ports";
    mkdir(folder.c_str(), 01777);
    const std::string file = folder + "/" + std::to_string(port);
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

} // namespace

sockaddr_in loopbackAddress(uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

bool isListening(uint16_t port)
{
    // Lines of "sl local_address rem_address st ...": the kernel prints the
    // address as the number its stored bytes make on this machine, and the
    // port in hex; state 0A is LISTEN.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%08X:%04X", static_cast<unsigned>(loopbackAddress(port).sin_addr.s_addr),
                  static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && local == wanted && state == "0A")
            return true;
    }
    return false;
}

uint16_t freeTcpPort()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    static std::mt19937 random{std::random_device{}()};
    const int high = ephemeralLow() - 1;
    const int low = high > 20000 ? 10000 : 1024;
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<uint16_t>(pick(random));
        if (port == 2121 || port == 26002)
            continue;
        if (claim(port) && bindsNow(port))
            return port;
    }
    throw std::runtime_error("no free loopback port");
}

int64_t largestTcpBuffer(const char *kind)
{
    std::ifstream in(std::string("/proc/sys/net/ipv4/") + kind);
    int64_t least = 0, usual = 0, most = 0;
    if (in >> least >> usual >> most && most > 0)
        return most;
    return 6 << 20;
}

} // namespace testsupport
