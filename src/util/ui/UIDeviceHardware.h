// UIDeviceHardware: the device's model identifier, its marketing name, and
// whether it is one of the slow old models. Any thread.
#pragma once

#include <string>

class UIDeviceHardware {
public:
    // The hardware model identifier ("hw.machine"), e.g. "iPhone6,1".
    std::string platform() const;
    // The marketing name for the identifier; the identifier itself when it
    // is not in the table.
    std::string platformString() const;
    static std::string platformStringForIdentifier(const std::string &identifier);
    // True when the identifier contains "iPhone1", "iPhone2", "iPhone3",
    // "iPod1" to "iPod4" or "iPad1"; false when it is empty.
    bool isSlowDevice() const;
    static bool isSlowIdentifier(const std::string &identifier);
    bool isMirrorAvailable() const { return !isSlowDevice(); }
};
