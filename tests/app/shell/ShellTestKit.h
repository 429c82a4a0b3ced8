// What the application shell's tests share: a fresh container with the built
// resources, a fresh interface on the chosen idiom, a window whose root is a
// small host screen (a stand-in for the root layout: it covers itself with the
// lock screen while asked to), and console transcripts.
#pragma once

#include "app/LoginViewController.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIKit.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>

namespace shelltest {

// The root: a navigation stack with a plain first screen, and the lock screen
// added over it as a second child while locked; a right passcode takes the
// lock away, as the root layout does.
class HostRoot : public UIViewController, public LoginViewControllerDelegate {
public:
    void viewDidLoad() override
    {
        UIViewController::viewDidLoad();
        home = std::make_shared<UIViewController>();
        home->setTitle("Home");
        nav = UINavigationController::create(home);
        addChildViewController(nav);
        nav->view()->setFrame(view()->bounds());
        view()->addSubview(nav->view());
        nav->didMoveToParentViewController(sharedAs<UIViewController>());
    }
    void lock()
    {
        login = std::make_shared<LoginViewController>();
        login->setDelegate(weakAs<LoginViewControllerDelegate>());
        addChildViewController(login);
        view()->addSubview(login->view());
        login->didMoveToParentViewController(sharedAs<UIViewController>());
    }
    void didPassVerification() override
    {
        ++passed;
        login->willMoveToParentViewController(nullptr);
        login->view()->removeFromSuperview();
        login->removeFromParentViewController();
    }
    void didFailVerification() override { ++failed; }

    std::shared_ptr<UIViewController> home;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<LoginViewController> login;
    int passed = 0;
    int failed = 0;
};

class ShellTest : public ::testing::TestWithParam<UIUserInterfaceIdiom> {
protected:
    void SetUp() override
    {
        resetInterface();
        platform::Delay::setScale(0);
        UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
        AppPreference::sharedAppPreference()->load();
        root = std::make_shared<HostRoot>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        resetInterface();
        platform::MainLoop::drain();
        platform::Delay::setScale(1);
    }
    static void resetInterface()
    {
        UIPopoverController::dismissAllWithoutCallbacks();
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }
    std::string drive(const std::string &script) { return testsupport::driveConsole(script, &refused); }
    static bool has(const std::string &text, const std::string &line) { return testsupport::hasLine(text, line); }
    static bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    // Pumps the main loop until the condition holds (or a generous time
    // passes); answers the condition.
    template <typename F>
    static bool waitFor(F &&condition)
    {
        return platform::MainLoop::runUntil(std::forward<F>(condition), 60.0);
    }

    testsupport::ScopedContainer container;
    std::shared_ptr<HostRoot> root;
    std::shared_ptr<UIWindow> window;
    int refused = 0;
};

inline std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

} // namespace shelltest
