// The viewer pane inside the application's real root layout: the window
// shows a RootViewController (iPhone: the server list's navigation stack,
// which panes are pushed on; iPad: the split view with the server list as
// the master pane and the lasting viewer pane as the detail), in the
// orientation the test asks for. The rest is the viewer pane kit.
//
// Threads: the test's thread (the stand-in's main thread).
#pragma once

#include "ViewerTestKit.h"

#include "app/RootViewController.h"
#include "platform/dispatch/MainLoop.h"

namespace viewertest {

class RootPaneTest : public ViewerTest {
protected:
    // Replaces the kit's window by one whose root is the root layout, then
    // turns the device to the orientation.
    void showRoot(UIDeviceOrientation orientation)
    {
        window->setRootViewController(nullptr);
        lastingPane.reset();
        navigation.reset();
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
        root = RootViewController::create();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // The shown window turns with the device.
        UIDevice::currentDevice().setOrientation(orientation);
        if (pad()) {
            lastingPane = std::dynamic_pointer_cast<DetailViewController>(root->detailViewController());
            ASSERT_TRUE(lastingPane);
            navigation = lastingPane->navigationController();
        } else {
            navigation = root->navigationController();
        }
        // The root's delayed pop-up of the master list has come and gone.
        platform::MainLoop::drain();
    }
    void TearDown() override
    {
        ViewerTest::TearDown();
        root.reset();
    }

    RootViewControllerPtr root;
};

} // namespace viewertest
