// CommonUtils: device and system tests, the full-screen flag, size
// arithmetic, the message box and the loading overlay.
#include "util/CommonUtils.h"
#include "mordax_build_config.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "util/ui/TKLoadingView.h"
#include "util/ui/UIDeviceHardware.h"

#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

// Written by switchFullscreen and read by isFullscreen. It is atomic, so either may be called from
// any thread without a lock.
std::atomic<bool> fullscreenFlag{false};

// The platform's Foundation version number of a system version: the value
// each release declares, and for a version between two releases that of
// the earlier one. Layout decisions compare against it, as the platform's
// NSFoundationVersionNumber.
double foundationVersionNumber(const std::string &systemVersion)
{
    struct Release {
        int major, minor;
        double number;
    };
    // Rows must stay in ascending version order, because the loop below takes the last row that is
    // not later than the asked version.
    static constexpr Release releases[] = {
        {2, 0, 678.24}, {2, 1, 678.26}, {2, 2, 678.29}, {3, 0, 678.47}, {3, 1, 678.51}, {3, 2, 678.60},
        {4, 0, 751.32}, {4, 1, 751.37}, {4, 2, 751.49}, {4, 3, 751.49}, {5, 0, 881.00}, {5, 1, 890.10},
        {6, 0, 992.00}, {6, 1, 993.00}, {7, 0, 1047.20}, {7, 1, 1047.25}, {8, 0, 1140.11}, {8, 1, 1141.1},
        {8, 2, 1142.14}, {8, 3, 1144.17}, {8, 4, 1144.17}, {9, 0, 1240.1}, {9, 1, 1241.14}, {9, 2, 1242.12},
        {9, 3, 1242.12}, {9, 4, 1280.25}, {10, 0, 1348.00},
    };
    // The minor number stays 0 when the text holds only a major one, so "8" is looked up as 8.0
    // and gives 1140.11. A third part is not read: "9.3.5" counts as 9.3.
    int major = 0, minor = 0;
    // Text that does not start with a number, the empty string included, gets the number of the
    // first row.
    if (std::sscanf(systemVersion.c_str(), "%d.%d", &major, &minor) < 1)
        return releases[0].number;
    double number = releases[0].number;
    // There is no row for 7.2, so it passes 7.0 and 7.1 and ends with 1047.25. A version past the
    // table, such as 12.1, ends with the last row, 1348.00.
    for (const auto &r : releases)
        if (r.major < major || (r.major == major && r.minor <= minor))
            number = r.number;
    return number;
}

double currentFoundationVersionNumber()
{
    return foundationVersionNumber(UIDevice::currentDevice().systemVersion());
}

bool startsWith(const std::string &s, const char *prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the string
    // is not scanned.
    return s.rfind(prefix, 0) == 0;
}

} // namespace

bool CommonUtils::isIPhone()
{
    return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Phone;
}

bool CommonUtils::isIPad()
{
    return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad;
}

double CommonUtils::systemFoundationVersion()
{
    return currentFoundationVersionNumber();
}

bool CommonUtils::isIOS7orLater()
{
    // 993 is the table's number for 6.1, and the next row, 7.0, gives 1047 once rounded down. The
    // rounding keeps any 993.x on the earlier side.
    return std::floor(currentFoundationVersionNumber()) > 993;
}

UIInterfaceOrientation CommonUtils::currentOrientation()
{
    UIDeviceOrientation device = UIDevice::currentDevice().orientation();
    switch (device) {
    case UIDeviceOrientation::Portrait:
    case UIDeviceOrientation::PortraitUpsideDown:
    case UIDeviceOrientation::LandscapeLeft:
    case UIDeviceOrientation::LandscapeRight:
        // The same number, as the platform's cast from device to interface
        // orientation gives.
        return static_cast<UIInterfaceOrientation>(static_cast<int>(device));
    // Face up, face down and unknown have no interface counterpart, so the status bar's
    // orientation answers for a device lying flat.
    default:
        return UIApplication::sharedApplication().statusBarOrientation();
    }
}

// Gives the screen's size as the user currently sees it. Up to 7.1 (1047.25) the platform reports
// portrait bounds however the device is held, so the sides are swapped here. From 8.0 (1140.11)
// the bounds already follow the rotation, and a second swap would undo that.
CGRect CommonUtils::screenBounds()
{
    CGRect bounds = UIScreen::mainScreen().bounds();
    if (currentFoundationVersionNumber() > 1047.25)
        return bounds;
    int orientation = static_cast<int>(currentOrientation());
    CGRect answer{{0, 0}, bounds.size};
    // 3 and 4 are the two landscape values, and the swap is the same for both: 320 x 568 becomes
    // 568 x 320.
    if (orientation == 3 || orientation == 4)
        answer.size = {bounds.size.height, bounds.size.width};
    return answer;
}

int CommonUtils::maxImageSizeForDisplay()
{
    const std::string model = UIDeviceHardware().platform();
    if (startsWith(model, "iPod"))
        return 1024;
    // These three models are compared whole, not by prefix, so "iPhone3,1" already gets 1536.
    if (startsWith(model, "iPhone"))
        return (model == "iPhone1,1" || model == "iPhone1,2" || model == "iPhone2,1") ? 1024 : 1536;
    if (startsWith(model, "iPad"))
        return (startsWith(model, "iPad1") || startsWith(model, "iPad2")) ? 1536 : 2600;
    // A model string with none of the three prefixes gets the middle limit.
    return 1536;
}

std::string CommonUtils::currentAppVersion()
{
    return MORDAX_VERSION;
}

bool CommonUtils::isFullscreen()
{
    return fullscreenFlag.load();
}

void CommonUtils::switchFullscreen(bool fullscreen)
{
    // The flag is stored before the status bar update is requested, so code that asks isFullscreen
    // during that update sees the new value.
    fullscreenFlag.store(fullscreen);
    if (!isIOS7orLater())
        return;
    // The delegate, its window or the root controller may be absent. The flag is then changed and
    // no update is requested.
    auto delegate = UIApplication::sharedApplication().delegate();
    auto window = delegate ? delegate->window() : nullptr;
    if (auto root = window ? window->rootViewController() : nullptr)
        root->setNeedsStatusBarAppearanceUpdate();
}

bool CommonUtils::isEmptyString(const std::optional<std::string_view> &text)
{
    // Blank characters count as text: a single space is not empty.
    return !text || text->empty();
}

double CommonUtils::getScaleFactorWithOriginalSize(CGSize target, CGSize source)
{
    // Equal sizes are answered before any division, so two zero sizes give 1 and not 0/0.
    if (target == source)
        return 1;
    // The smaller ratio makes both sides fit. A 400 x 200 source in a 100 x 100 target has ratios
    // 0.25 and 0.5, and 0.25 is used.
    return std::min(target.width / source.width, target.height / source.height);
}

CGSize CommonUtils::scaleToTargetSizeWithOriginalSize(CGSize target, CGSize source)
{
    if (target == source)
        return target;
    // One factor for both sides keeps the proportions: 400 x 200 fitted to 100 x 100 gives 100 x
    // 50. A source smaller than the target is enlarged.
    double factor = getScaleFactorWithOriginalSize(target, source);
    return {source.width * factor, source.height * factor};
}

void CommonUtils::showMessageBoxWithTitleMessage(const std::string &title, const std::string &message)
{
    // The alert is built and shown on the main queue, as UIKit requires. The block runs after this
    // method may have returned, so it holds its own copies of both strings.
    platform::dispatch::async(platform::dispatch::main(), [title, message] {
        auto alert = std::make_shared<UIAlertView>(title, message, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                                   std::vector<std::string>{});
        alert->show();
    });
}

void CommonUtils::showLoadingActivatorInViewWithTitle(const std::shared_ptr<UIView> &view, const std::string &title)
{
    // The test for an overlay already there runs on the main queue together
    // with the insertion, so two quick calls cannot both add one.
    TKLoadingView::showCoverInViewWithTitle(view, title, kLoadingActivatorTag);
}

void CommonUtils::showLoadingActivatorInView(const std::shared_ptr<UIView> &view)
{
    showLoadingActivatorInViewWithTitle(view, "Loading...");
}

void CommonUtils::removeLoadingActivatorFromView(const std::shared_ptr<UIView> &view)
{
    if (!view)
        return;
    // A weak reference keeps the queued block from prolonging the view's life. If the view is gone
    // by then, there is nothing to remove.
    std::weak_ptr<UIView> weak = view;
    platform::dispatch::async(platform::dispatch::main(), [weak] {
        auto target = weak.lock();
        if (!target)
            return;
        // Only direct children are searched. The return right after the removal ends the loop, so
        // it does not go on once the view's children have changed.
        for (const auto &sub : target->subviews()) {
            if (sub->tag() == kLoadingActivatorTag) {
                sub->removeFromSuperview();
                return;
            }
        }
    });
}
