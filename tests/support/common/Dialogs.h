// Waiting for a dialog from a test: pumps the main loop until an alert or
// sheet with the title is on top. Header-only, for tests that link the
// interface stand-in. Main thread (the test's thread).
#pragma once

#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIAlertView.h"

#include <memory>
#include <string>

namespace testsupport {

// The dialog on top once its title is the one given, or none when no such
// dialog came up within the seconds.
inline std::shared_ptr<UIDialogView> waitForTopDialog(const std::string &title, double seconds)
{
    std::shared_ptr<UIDialogView> found;
    platform::MainLoop::runUntil(
        [&] {
            auto top = UIDialogView::topDialog();
            if (top && top->title() == title)
                found = top;
            return found != nullptr;
        },
        seconds);
    return found;
}

} // namespace testsupport
