/*
 * Keeps the simulated device's settings in one record behind a mutex and works out the screen's
 * rectangles from them. UIDevice's stored settings live in that record, not in the object, and its
 * strings are handed out as copies. A new orientation travels outward: first into the record, then
 * to the notification's observers, then to the application's windows. UIScreen computes its
 * rectangles on each call from the idiom and the status bar, so nothing needs refreshing when
 * these change.
 */
#include "platform/uikit/UIDevice.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

#include <atomic>
#include <mutex>

namespace {

struct DeviceState {
    std::mutex mutex;
    UIUserInterfaceIdiom idiom = UIUserInterfaceIdiom::Phone;
    std::string version = "7.1";
    std::string identifier; // empty: the idiom's default
    UIDeviceOrientation orientation = UIDeviceOrientation::Portrait;
};

DeviceState &state()
{
    static DeviceState s;
    return s;
}

UIInterfaceOrientation interfaceFor(UIDeviceOrientation o)
{
    // The device turned left shows the interface turned right, as on the platform.
    switch (o) {
    case UIDeviceOrientation::Portrait: return UIInterfaceOrientation::Portrait;
    case UIDeviceOrientation::PortraitUpsideDown: return UIInterfaceOrientation::PortraitUpsideDown;
    case UIDeviceOrientation::LandscapeLeft: return UIInterfaceOrientation::LandscapeRight;
    case UIDeviceOrientation::LandscapeRight: return UIInterfaceOrientation::LandscapeLeft;
    default: return UIInterfaceOrientation::Unknown;
    }
}

} // namespace

UIDevice &UIDevice::currentDevice()
{
    static UIDevice device;
    return device;
}

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const
{
    std::lock_guard lock(state().mutex);
    return state().idiom;
}

std::string UIDevice::model() const
{
    // Takes no lock here, because userInterfaceIdiom() locks the mutex itself and a std::mutex
    // must not be locked twice by one thread.
    return userInterfaceIdiom() == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

std::string UIDevice::systemVersion() const
{
    std::lock_guard lock(state().mutex);
    return state().version;
}

std::string UIDevice::modelIdentifier() const
{
    std::lock_guard lock(state().mutex);
    if (!state().identifier.empty()) return state().identifier;
    // The default is picked on reading, so a change of idiom shows at once while no identifier is
    // set.
    return state().idiom == UIUserInterfaceIdiom::Pad ? "iPad4,1" : "iPhone6,1";
}

UIDeviceOrientation UIDevice::orientation() const
{
    std::lock_guard lock(state().mutex);
    return state().orientation;
}

void UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiom idiom)
{
    std::lock_guard lock(state().mutex);
    state().idiom = idiom;
}

void UIDevice::setSystemVersion(std::string version)
{
    std::lock_guard lock(state().mutex);
    state().version = std::move(version);
}

void UIDevice::setModelIdentifier(std::string identifier)
{
    std::lock_guard lock(state().mutex);
    state().identifier = std::move(identifier);
}

void UIDevice::setOrientation(UIDeviceOrientation orientation)
{
    {
        // The lock ends with this block, before observers and windows run: they may read the
        // orientation back, which would lock the mutex again. Setting the same orientation returns
        // here and notifies nobody.
        std::lock_guard lock(state().mutex);
        if (state().orientation == orientation) return;
        state().orientation = orientation;
    }
    platform::NotificationCenter::defaultCenter().postNotification(UIDeviceOrientationDidChangeNotification);
    auto io = interfaceFor(orientation);
    // FaceUp, FaceDown and Unknown match no interface orientation: observers have been told, but
    // the windows stay as they are.
    if (io == UIInterfaceOrientation::Unknown) return;
    for (auto &w : UIApplication::sharedApplication().windows()) w->rotateTo(io);
}

void UIDevice::reset()
{
    std::lock_guard lock(state().mutex);
    state().idiom = UIUserInterfaceIdiom::Phone;
    state().version = "7.1";
    state().identifier.clear();
    state().orientation = UIDeviceOrientation::Portrait;
}

// --- UIScreen

UIScreen &UIScreen::mainScreen()
{
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const
{
    return isPadIdiom() ? CGRectMake(0, 0, 768, 1024) : CGRectMake(0, 0, 320, 568);
}

CGRect UIScreen::applicationFrame() const
{
    CGRect b = bounds();
    auto &app = UIApplication::sharedApplication();
    // bounds() is portrait for both idioms, so landscape swaps the sides: an iPhone gives 568 by
    // 320, and 568 by 300 at y 20 with the status bar shown.
    if (UIInterfaceOrientationIsLandscape(app.statusBarOrientation())) b.size = {b.size.height, b.size.width};
    if (!app.isStatusBarHidden()) {
        b.origin.y = 20;
        b.size.height -= 20;
    }
    return b;
}
