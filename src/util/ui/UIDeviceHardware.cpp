/*
 * Answers questions about the device from its model identifier: a readable product name, and
 * whether the model counts as slow. The instance methods fetch the current identifier through
 * platform() and pass it to static functions that accept any identifier. The name lookup needs a
 * whole match, while the slow test looks for a family name inside the text.
 */
#include "util/ui/UIDeviceHardware.h"

#include "platform/uikit/UIDevice.h"

#include <utility>

std::string UIDeviceHardware::platform() const { return UIDevice::currentDevice().modelIdentifier(); }

std::string UIDeviceHardware::platformString() const { return platformStringForIdentifier(platform()); }

std::string UIDeviceHardware::platformStringForIdentifier(const std::string &id)
{
    static const std::pair<const char *, const char *> names[] = {
        {"iPad4,5", "iPad Mini Retina (Cellular)"},
        {"iPad4,4", "iPad Mini Retina (WiFi)"},
        {"iPad4,2", "iPad Air (Cellular)"},
        {"iPad4,1", "iPad Air (WiFi)"},
        {"iPad3,6", "iPad 4 (Global)"},
        {"iPad3,5", "iPad 4 (GSM)"},
        {"iPad3,4", "iPad 4 (WiFi)"},
        {"iPad3,3", "iPad 3 (GSM)"},
        {"iPad3,2", "iPad 3 (CDMA)"},
        {"iPad3,1", "iPad 3 (WiFi)"},
        {"iPhone1,1", "iPhone 1G"},
        {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,3", "Verizon iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},
        {"iPod1,1", "iPod Touch 1G"},
        {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"},
        {"iPod4,1", "iPod Touch 4G"},
        {"iPad1,1", "iPad"},
        {"iPad2,1", "iPad 2 (WiFi)"},
        {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},
        {"iPad2,4", "iPad 2 (Mid 2012)"},
        {"iPad2,5", "iPad Mini (WiFi)"},
        {"iPad2,6", "iPad Mini (GSM)"},
        {"iPad2,7", "iPad Mini (Global)"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
    };
    // Scans the table in order for an exact match. "iPad4,5" gives "iPad Mini Retina (Cellular)";
    // "iPhone6,1" has no row, so the identifier itself comes back.
    for (auto &[key, name] : names)
        if (id == key) return name;
    return id;
}

bool UIDeviceHardware::isSlowDevice() const { return isSlowIdentifier(platform()); }

bool UIDeviceHardware::isSlowIdentifier(const std::string &id)
{
    if (id.empty()) return false;
    // Each entry leaves out the number after the comma, so one entry covers a family's variants:
    // "iPhone3,1" and "iPhone3,3" both match "iPhone3", while "iPad2,1" matches none.
    for (const char *slow : {"iPhone1", "iPhone2", "iPhone3", "iPod1", "iPod2", "iPod3", "iPod4", "iPad1"})
        if (id.find(slow) != std::string::npos) return true;
    return false;
}
