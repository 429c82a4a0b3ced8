// The on-screen keyboard: a text input that becomes first responder
// announces it (will-show, then did-show, with the keyboard's final frame
// in screen coordinates); one that resigns announces will-hide. Before
// system 8.0 the frame is in the portrait coordinates of the screen, so in
// landscape the keyboard's height is the frame's width, as on the device.
//
// Keyboard heights: iPhone 216 points in portrait and 162 in landscape,
// iPad 264 and 352, each plus the input accessory view's height.
// Main thread only.
#pragma once

#include "platform/uikit/Geometry.h"

#include <string>

inline constexpr const char *UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char *UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char *UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
// User-info key: the keyboard's final frame, a CGRect.
inline constexpr const char *UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

namespace uikeyboard {

// The frame the keyboard ends at for the current device, system version
// and interface orientation, with an accessory of the given height.
CGRect endFrame(CGFloat accessoryHeight);
void postShow(CGFloat accessoryHeight);
void postHide(CGFloat accessoryHeight);

} // namespace uikeyboard

// The Foundation version of the running system (1047.25 on 7.1), as the
// platform's NSFoundationVersionNumber answers it.
double NSFoundationVersionNumber();
