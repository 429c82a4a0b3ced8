// The bottom bar both folder pickers put on their navigation controller's
// view on the iPhone: a toolbar 44 points high at the bottom, black before
// iOS 7, with flexible space, "Cancel", flexible space, "Save", flexible
// space (titles from the string tables). Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

#include <functional>
#include <memory>

namespace pickertoolbar {

// Removes every view with the tag from the navigation controller's view.
void remove(const std::shared_ptr<UINavigationController> &nav, int tag);
// Replaces the bar (tagged tag) with a new one whose buttons run the actions.
void install(const std::shared_ptr<UINavigationController> &nav, int tag, std::function<void()> cancel,
             std::function<void()> save);

} // namespace pickertoolbar
