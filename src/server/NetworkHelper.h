// NetworkHelper: the address the built-in FTP server shares the documents
// folder on. The device's Wi-Fi interface is stood for by a setting naming a
// network interface ("FTP Server Interface"); without it, the first
// interface that is not the loopback and has an IPv4 address.
//
// Threads: any thread (reads the settings store, which locks).
#pragma once

#include "platform/net/NetworkInterfaces.h"

#include <string>
#include <vector>

// Settings key: the name of the interface the FTP server listens on.
inline constexpr const char *kPrefFtpServerInterface = "FTP Server Interface";

class NetworkHelper {
public:
    // The dotted IPv4 address of the sharing interface, "error" when there
    // is none.
    static std::string localWifiIPAddress();

    // The rule over a given list: with a named interface, the last IPv4
    // address listed for it; with none, the first non-loopback address.
    // "error" when nothing fits.
    static std::string addressForInterface(const std::vector<platform::net::InterfaceAddress> &list,
                                           const std::string &interfaceName);
};
