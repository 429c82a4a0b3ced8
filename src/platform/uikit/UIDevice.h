// The device: iPhone or iPad, its system version, model identifier and
// orientation. Set once at start (--idiom, --orientation) and changeable at
// run time by tests and the console; setOrientation turns the interface of
// the shown windows when the controllers allow it.
// Main thread for writes; reads from any thread.
#pragma once

#include <string>

enum class UIUserInterfaceIdiom { Phone = 0, Pad = 1 };

enum class UIDeviceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, FaceUp = 5, FaceDown = 6 };

inline bool UIDeviceOrientationIsPortrait(UIDeviceOrientation o)
{
    return o == UIDeviceOrientation::Portrait || o == UIDeviceOrientation::PortraitUpsideDown;
}
inline bool UIDeviceOrientationIsLandscape(UIDeviceOrientation o)
{
    return o == UIDeviceOrientation::LandscapeLeft || o == UIDeviceOrientation::LandscapeRight;
}

class UIDevice {
public:
    static UIDevice &currentDevice();

    UIUserInterfaceIdiom userInterfaceIdiom() const;
    // "iPhone" or "iPad".
    std::string model() const;
    std::string name() const { return "Mordax"; }
    std::string systemName() const { return "iOS"; }
    // "7.1" unless set.
    std::string systemVersion() const;
    // The hardware model identifier ("hw.machine"): "iPhone6,1" on the
    // iPhone and "iPad4,1" on the iPad unless set.
    std::string modelIdentifier() const;
    UIDeviceOrientation orientation() const;
    bool isMultitaskingSupported() const { return true; }

    // --- Set-up (start-up options, tests). setIdiom also resets the model
    // identifier to the idiom's default unless one was set explicitly.
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom);
    void setSystemVersion(std::string version);
    void setModelIdentifier(std::string identifier);
    // Turns the device; the shown windows rotate their controllers to the
    // matching interface orientation when they allow it.
    void setOrientation(UIDeviceOrientation orientation);
    // Back to an iPhone in portrait with the default version (tests).
    void reset();
};

// The platform's idiom macro, as a function.
inline UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM() { return UIDevice::currentDevice().userInterfaceIdiom(); }
inline bool isPadIdiom() { return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad; }
