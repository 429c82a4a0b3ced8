// The machine's network interface addresses (getifaddrs).
// Threads: any thread; no state.
#pragma once

#include <string>
#include <vector>

namespace platform::net {

struct InterfaceAddress {
    std::string interfaceName; // such as "eth0", "wlan0", "lo"
    std::string address;       // dotted IPv4 text
    bool loopback = false;
};

// Every IPv4 address of every interface that is up, in the order the system
// lists them. Empty when the list cannot be read.
std::vector<InterfaceAddress> ipv4InterfaceAddresses();

} // namespace platform::net
