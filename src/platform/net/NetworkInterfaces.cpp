/*
 * Walks the linked list that getifaddrs allocates, copies each accepted entry into strings of its
 * own, and frees the list once at the end.
 */
#include "platform/net/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform::net {

std::vector<InterfaceAddress> ipv4InterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto *sin = reinterpret_cast<const sockaddr_in *>(it->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            continue;
        result.push_back({it->ifa_name ? it->ifa_name : "", text, (it->ifa_flags & IFF_LOOPBACK) != 0});
    }
    freeifaddrs(list);
    return result;
}

} // namespace platform::net
