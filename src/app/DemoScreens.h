// A small tree of screens that `mordax --demo` shows until the real
// application shell is built: a list, a form, a dialog and a sheet, enough
// to drive the console by hand or by script.
#pragma once

#include <string>

// The class name under which the demo's application delegate is registered.
inline constexpr const char *kDemoDelegateClassName = "MordaxDemoDelegate";

// Registers the demo delegate (call before UIApplicationMain).
void registerDemoDelegate();
