// The application delegate that `mordax --browsers` runs until the shell
// exists: the root layout of the file browsers, rooted at the server list
// (titled with the application's name) as the shell roots it. At launch it
// opens the database and initialises libcurl once. On the iPhone the list's
// navigation controller is the root; on the iPad a split view holds that
// navigation controller as its master pane and the viewer pane as its
// detail (an empty screen while no viewer is installed), and the list gets
// both through setSplitViewController and setDetailViewController.
//
// Like the application's root layout, the window's root hosts the lock
// screen over that layout: a container with a passcode opens locked, and
// the lock comes back on entering the background.
#pragma once

// The class name under which the delegate is registered.
inline constexpr const char *kBrowsersDelegateClassName = "MordaxBrowsersDelegate";

// Registers the delegate (call before UIApplicationMain).
void registerBrowsersDelegate();
