// A stack of controllers with a navigation bar and a toolbar. Only the top
// controller's view is in the container's view, and only it is on screen.
// Pushing or popping while the stack is on screen sends the appearance
// callbacks (old top's will-disappear, new top's will-appear, then the
// did- ones) before the call returns. Main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"

class UINavigationController;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewControllerAnimated(UINavigationController &nav,
                                                                   const UIViewControllerPtr &vc, bool animated)
    {
    }
    virtual void navigationControllerDidShowViewControllerAnimated(UINavigationController &nav,
                                                                  const UIViewControllerPtr &vc, bool animated)
    {
    }
};

class UINavigationController : public UIViewController {
public:
    UINavigationController();
    // Use create(root): the root becomes a child once the controller is
    // owned by a shared_ptr.
    static std::shared_ptr<UINavigationController> create(const UIViewControllerPtr &root);
    // Same as create for subclasses: call right after make_shared.
    void initWithRootViewController(const UIViewControllerPtr &root);

    const std::vector<UIViewControllerPtr> &viewControllers() const { return children_; }
    void setViewControllersAnimated(std::vector<UIViewControllerPtr> controllers, bool animated);
    UIViewControllerPtr topViewController() const { return children_.empty() ? nullptr : children_.back(); }
    // The presented controller of the top one when there is one, else the top.
    UIViewControllerPtr visibleViewController() const;

    void pushViewControllerAnimated(const UIViewControllerPtr &vc, bool animated);
    // Answers the popped controller, none when only the root is left.
    UIViewControllerPtr popViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToRootViewControllerAnimated(bool animated);
    std::vector<UIViewControllerPtr> popToViewControllerAnimated(const UIViewControllerPtr &vc, bool animated);

    const std::shared_ptr<UINavigationBar> &navigationBar() const { return navigationBar_; }
    const std::shared_ptr<UIToolbar> &toolbar() const { return toolbar_; }
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { navigationBarHidden_ = hidden; }
    void setNavigationBarHiddenAnimated(bool hidden, bool animated) { navigationBarHidden_ = hidden; }
    // The toolbar is shown when not hidden and the top controller does not
    // ask to hide bottom bars; it shows the top controller's toolbarItems.
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden) { toolbarHidden_ = hidden; }
    void setToolbarHiddenAnimated(bool hidden, bool animated) { toolbarHidden_ = hidden; }
    bool isToolbarShown() const;
    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UINavigationControllerDelegate> d) { delegate_ = std::move(d); }

    // The back button's title for the top controller: the previous
    // controller's back item title, else its title, else "Back"; empty when
    // there is no back button (root, or hidden).
    std::string backButtonTitle() const;
    // The user taps the back button. Answers whether a controller was popped.
    bool simulateBack();

    void loadView() override;
    std::vector<UIViewControllerPtr> visibleChildViewControllers() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override;

private:
    void showTop(const UIViewControllerPtr &previous, bool animated);

    std::shared_ptr<UINavigationBar> navigationBar_;
    std::shared_ptr<UIToolbar> toolbar_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
};

using UINavigationControllerPtr = std::shared_ptr<UINavigationController>;
