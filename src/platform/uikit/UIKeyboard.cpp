/*
 * Works out where the on-screen keyboard ends up and posts that frame with the show and hide
 * notifications. Both posting functions get the frame from endFrame, which reads the device idiom,
 * orientation, screen and system version at each call, so nothing is cached between a show and its
 * hide. The same version parsing picks the Foundation version number from a table.
 */
#include "platform/uikit/UIKeyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Major and minor system version ("7.1" gives 7, 1).
std::pair<int, int> systemVersion()
{
    // Zeros stay for a part that does not parse: "8" gives 8, 0.
    int major = 0, minor = 0;
    std::sscanf(UIDevice::currentDevice().systemVersion().c_str(), "%d.%d", &major, &minor);
    return {major, minor};
}

} // namespace

double NSFoundationVersionNumber()
{
    // The platform's published numbers; a version between two rows has the
    // number of the row before it.
    static const std::vector<std::pair<std::pair<int, int>, double>> table = {
        {{5, 0}, 881.00},  {{5, 1}, 890.10},  {{6, 0}, 992.00},   {{6, 1}, 993.00},   {{7, 0}, 1047.20},
        {{7, 1}, 1047.25}, {{8, 0}, 1140.11}, {{8, 1}, 1141.10},  {{8, 2}, 1142.14},  {{8, 3}, 1144.17},
        {{8, 4}, 1144.17}, {{9, 0}, 1240.10}, {{9, 1}, 1241.14},  {{9, 2}, 1242.12},  {{9, 3}, 1242.12},
        {{10, 0}, 1348.00}, {{11, 0}, 1443.00}, {{12, 0}, 1556.00},
    };
    auto version = systemVersion();
    double number = table.front().second;
    // Pairs compare major first, then minor, and the last row not above the version wins, so the
    // rows must stay in ascending order. 10.3 gives 1348.00; a version below 5.0 keeps the first
    // row's 881.00.
    for (auto &[v, n] : table)
        if (v <= version) number = n;
    return number;
}

namespace uikeyboard {

CGRect endFrame(CGFloat accessoryHeight)
{
    bool pad = isPadIdiom();
    bool landscape = !UIInterfaceOrientationIsPortrait(UIApplication::sharedApplication().statusBarOrientation());
    CGFloat height = (pad ? (landscape ? 352 : 264) : (landscape ? 162 : 216)) + accessoryHeight;
    // Used as the portrait size in both orientations. On a 320 by 480 screen in landscape with a
    // 44 point accessory the height is 162 + 44 = 206: from system 8 the frame is (0, 114, 480,
    // 206), before it (114, 0, 206, 480).
    CGSize portrait = UIScreen::mainScreen().bounds().size;
    if (!landscape) return CGRectMake(0, portrait.height - height, portrait.width, height);
    if (systemVersion().first >= 8) return CGRectMake(0, portrait.width - height, portrait.height, height);
    // Portrait coordinates: the keyboard lies along the screen's long side.
    return CGRectMake(portrait.width - height, 0, height, portrait.height);
}

void postShow(CGFloat accessoryHeight)
{
    platform::NotificationUserInfo info{{UIKeyboardFrameEndUserInfoKey, endFrame(accessoryHeight)}};
    auto &center = platform::NotificationCenter::defaultCenter();
    center.postNotification(UIKeyboardWillShowNotification, {}, info);
    center.postNotification(UIKeyboardDidShowNotification, {}, info);
}

void postHide(CGFloat accessoryHeight)
{
    platform::NotificationUserInfo info{{UIKeyboardFrameEndUserInfoKey, endFrame(accessoryHeight)}};
    platform::NotificationCenter::defaultCenter().postNotification(UIKeyboardWillHideNotification, {}, info);
}

} // namespace uikeyboard
