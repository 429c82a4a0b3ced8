// Driving the console from a test: run a script of commands and read the
// transcript, against a screen shown in a window of its own. Header-only,
// for tests that link the console library.
#pragma once

#include "platform/console/Console.h"
#include "platform/uikit/UIKit.h"

#include <memory>
#include <sstream>
#include <string>

namespace testsupport {

// Runs the commands (one a line) and answers the transcript; *refused gets
// the number of commands the console refused.
inline std::string driveConsole(const std::string &script, int *refused = nullptr)
{
    std::ostringstream out;
    Console console(out);
    std::istringstream in(script);
    int count = console.run(in);
    if (refused)
        *refused = count;
    return out.str();
}

// The transcript holds exactly this line.
inline bool hasLine(const std::string &transcript, const std::string &line)
{
    return ("\n" + transcript).find("\n" + line + "\n") != std::string::npos;
}

// A screen on display for a console test. The interface starts from its
// defaults (no popover or dialog left, the application and the device reset)
// and is reset again when the object goes away; show() puts a root screen in
// a window made key and visible; drive() runs commands and keeps the count of
// refused ones. A fixture holds one as a member and shows its screen in
// SetUp.
class ConsoleScreen {
public:
    ConsoleScreen() { resetInterface(); }
    ~ConsoleScreen() { resetInterface(); }
    ConsoleScreen(const ConsoleScreen &) = delete;
    ConsoleScreen &operator=(const ConsoleScreen &) = delete;

    static void resetInterface()
    {
        UIPopoverController::dismissAllWithoutCallbacks();
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }

    void show(std::shared_ptr<UIViewController> root)
    {
        window = std::make_shared<UIWindow>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
    }

    // Runs console commands; answers the transcript.
    std::string drive(const std::string &script) { return driveConsole(script, &refused); }
    static bool has(const std::string &text, const std::string &line) { return hasLine(text, line); }

    std::shared_ptr<UIWindow> window;
    int refused = 0; // commands the last drive() refused
};

} // namespace testsupport
