// A fresh interface for each test: a new application state, an iPhone in
// portrait, no dialogs or popovers, and a window shown with a root.
#pragma once

#include "platform/uikit/UIKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class UIKitTest : public ::testing::Test {
protected:
    void SetUp() override { resetInterface(); }
    void TearDown() override { resetInterface(); }

    static void resetInterface()
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }

    std::shared_ptr<UIWindow> showWindow(const UIViewControllerPtr &root)
    {
        auto window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return window;
    }
};

// A controller that writes each appearance callback into a shared log as
// "<name>.<callback>".
class LoggingController : public UIViewController {
public:
    LoggingController(std::string name, std::vector<std::string> &log) : name_(std::move(name)), log_(log) {}
    void loadView() override
    {
        log_.push_back(name_ + ".loadView");
        UIViewController::loadView();
    }
    void viewDidLoad() override { log_.push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation) override { log_.push_back(name_ + ".didRotate"); }
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return rotates; }
    bool rotates = true;

private:
    std::string name_;
    std::vector<std::string> &log_;
};
