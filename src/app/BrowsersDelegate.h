// The application delegate that `mordax --browsers` runs until the shell
// exists: the root layout of the file browsers, rooted at the local
// documents browser on the documents folder. On the iPhone a navigation
// controller holds the browser; on the iPad a split view holds that
// navigation controller as its master pane and the viewer pane as its
// detail (an empty screen while no viewer is installed).
#pragma once

// The class name under which the delegate is registered.
inline constexpr const char *kBrowsersDelegateClassName = "MordaxBrowsersDelegate";

// Registers the delegate (call before UIApplicationMain).
void registerBrowsersDelegate();
