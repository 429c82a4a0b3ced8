/*
 * Chooses one address from the platform's IPv4 interface list, steered by a stored interface name.
 */
#include "server/NetworkHelper.h"

#include "util/AppPreference.h"

std::string NetworkHelper::addressForInterface(const std::vector<platform::net::InterfaceAddress> &list,
                                               const std::string &interfaceName)
{
    std::string found;
    for (const auto &item : list) {
        if (interfaceName.empty()) {
            // Without a name the first match ends the search; a list of loopback entries leaves
            // found empty, which becomes "error" below.
            if (!item.loopback)
                return item.address;
        } else if (item.interfaceName == interfaceName) {
            found = item.address; // the last one listed wins
        }
    }
    return found.empty() ? "error" : found;
}

std::string NetworkHelper::localWifiIPAddress()
{
    std::string name = AppPreference::sharedAppPreference()->stringForKey(kPrefFtpServerInterface);
    return addressForInterface(platform::net::ipv4InterfaceAddresses(), name);
}
