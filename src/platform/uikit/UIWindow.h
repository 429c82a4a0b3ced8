// A window: the root of the view tree on screen. Its root controller's view
// fills it. makeKeyAndVisible shows it; from then on the controllers on
// screen (the root, its shown children, presented controllers and the
// contents of shown popovers) get their appearance callbacks.
#pragma once

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

class UIWindow : public UIView {
public:
    // Both take the device's orientation at the time, so a window made
    // while the device is turned starts turned.
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    UIViewControllerPtr rootViewController() const { return rootViewController_; }
    void setRootViewController(UIViewControllerPtr vc);
    // Shows the window and makes it the application's key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    // The interface orientation of this window's controllers.
    UIInterfaceOrientation interfaceOrientation() const { return orientation_; }

    // --- For the platform: every controller that is on screen in this
    // window, parents before children, in on-screen order (root, shown
    // children, presented ones, popover contents).
    std::vector<UIViewControllerPtr> controllersOnScreen();
    // Brings each controller's appearance in line with whether it is on
    // screen now (will-disappear and will-appear, then the did- callbacks).
    // Called after every change of the tree; nested calls are folded.
    void updateAppearance(bool animated);
    // Turns the interface when the top controllers allow it.
    void rotateTo(UIInterfaceOrientation orientation);
    void setInterfaceOrientation(UIInterfaceOrientation o) { orientation_ = o; }

private:
    void collectOnScreen(const UIViewControllerPtr &vc, std::vector<UIViewControllerPtr> &out);
    UIViewControllerPtr rootViewController_;
    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::Portrait;
    bool visible_ = false;
    std::vector<std::weak_ptr<UIViewController>> onScreen_;
    bool updating_ = false;
    bool again_ = false;
};

using UIWindowPtr = std::shared_ptr<UIWindow>;

// Tells the window that holds a view (when any) that the tree changed.
void UIWindowTreeChanged(UIView &view);
// Brings the appearance of every shown window's controllers up to date.
void UIWindowsUpdateAppearance(bool animated);

// Holds appearance updates back while a transition rearranges the tree, so
// that its callbacks go out once, in the platform's order, when the last
// batch ends.
class UIAppearanceBatch {
public:
    explicit UIAppearanceBatch(bool animated);
    ~UIAppearanceBatch();
    UIAppearanceBatch(const UIAppearanceBatch &) = delete;
    UIAppearanceBatch &operator=(const UIAppearanceBatch &) = delete;
};
