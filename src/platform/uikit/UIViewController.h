// View controllers: a lazily loaded view, the appearance callbacks in the
// platform's order, containment, modal presentation and rotation.
//
// Appearance: a controller appears when its view enters the screen (the
// window's root when the window is shown, a pushed or presented controller,
// a child added to a container on screen) and disappears when it leaves or
// is covered by a full-screen modal. Every controller gets
// viewWillAppear/viewDidAppear and viewWillDisappear/viewDidDisappear
// exactly once per change, parents before children. Transitions finish
// before the call that started them returns; completion callbacks run
// after the state is final.
//
// Ownership: a parent owns its children; a presenting controller owns the
// one it presents; the parent and the presenter are known weakly. Main
// thread only.
#pragma once

#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class UINavigationController;
class UISplitViewController;
class UIPopoverController;

enum class UIInterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4, LandscapeRight = 3 };
inline bool UIInterfaceOrientationIsPortrait(UIInterfaceOrientation o)
{
    return o == UIInterfaceOrientation::Portrait || o == UIInterfaceOrientation::PortraitUpsideDown;
}
inline bool UIInterfaceOrientationIsLandscape(UIInterfaceOrientation o)
{
    return o == UIInterfaceOrientation::LandscapeLeft || o == UIInterfaceOrientation::LandscapeRight;
}

// The interface orientation that matches the device's present orientation
// (portrait when the device lies flat or is unknown).
UIInterfaceOrientation interfaceOrientationForDevice();

enum class UIModalPresentationStyle { FullScreen, PageSheet, FormSheet, CurrentContext };
enum class UIModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve, PartialCurl };
enum class UIStatusBarStyle { Default = 0, LightContent = 1, BlackTranslucent = 1, BlackOpaque = 2 };

enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};

// Where a controller stands in its appearance cycle.
enum class UIAppearanceState { Disappeared, Appearing, Appeared, Disappearing };

class UIViewController : public UIResponder {
public:
    using Completion = std::function<void()>;

    UIViewController();
    ~UIViewController() override;
    UIViewController(const UIViewController &) = delete;
    UIViewController &operator=(const UIViewController &) = delete;

    // Every controller alive and held by a shared pointer, oldest first: a
    // memory warning reaches each of them, on screen or not, as every
    // controller of the platform hears of it (UIApplication).
    static std::vector<std::shared_ptr<UIViewController>> liveViewControllers();

    // --- The view, loaded on first use: loadView, then viewDidLoad.
    std::shared_ptr<UIView> view();
    void setView(std::shared_ptr<UIView> view);
    bool isViewLoaded() const { return view_ != nullptr; }
    // Makes the view. The default makes a plain view of the screen's
    // application frame that resizes in width and height.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    UIAppearanceState appearanceState() const { return appearance_; }
    // True from viewWillAppear until viewWillDisappear.
    bool isOnScreen() const
    {
        return appearance_ == UIAppearanceState::Appearing || appearance_ == UIAppearanceState::Appeared;
    }

    // --- Title, items and bars.
    const std::string &title() const { return title_; }
    // Also the navigation item's title.
    virtual void setTitle(std::string title);
    UINavigationItem &navigationItem() { return navigationItem_; }
    const UINavigationItem &navigationItem() const { return navigationItem_; }
    const std::vector<UIBarButtonItemPtr> &toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<UIBarButtonItemPtr> items) { toolbarItems_ = std::move(items); }
    void setToolbarItemsAnimated(std::vector<UIBarButtonItemPtr> items, bool animated) { toolbarItems_ = std::move(items); }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
    void setHidesBottomBarWhenPushed(bool on) { hidesBottomBarWhenPushed_ = on; }
    // The platform's Edit/Done item that toggles setEditingAnimated.
    UIBarButtonItemPtr editButtonItem();
    bool isEditing() const { return editing_; }
    virtual void setEditingAnimated(bool editing, bool animated);
    CGSize contentSizeForViewInPopover() const { return preferredContentSize_; }
    void setContentSizeForViewInPopover(CGSize s) { preferredContentSize_ = s; }
    CGSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(CGSize s) { preferredContentSize_ = s; }
    // Whether the controller's view, while in the window, lies over
    // everything else on screen and takes every touch (a running
    // slideshow): the console's top-most layer is then it alone.
    virtual bool coversScreen() const { return false; }
    bool wantsFullScreenLayout() const { return wantsFullScreenLayout_; }
    void setWantsFullScreenLayout(bool on) { wantsFullScreenLayout_ = on; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::Default; }
    // Counts the calls (the stand-in has no status bar to redraw).
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    int statusBarAppearanceUpdateCount() const { return statusBarUpdates_; }

    // --- Containment.
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<UIViewController>> &childViewControllers() const { return children_; }
    // Adds a child (calls willMoveToParentViewController on it). The caller
    // adds the child's view and then calls didMoveToParentViewController;
    // the child appears when its view enters the screen.
    void addChildViewController(const std::shared_ptr<UIViewController> &child);
    // Removes the child from its parent; the caller first calls
    // willMoveToParentViewController(nullptr) and removes the view.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<UIViewController> &parent) {}
    virtual void didMoveToParentViewController(const std::shared_ptr<UIViewController> &parent) {}
    // Swaps two children of this controller: adds to's view where from's
    // was, removes from's view, sends the appearance callbacks, runs the
    // animations at once and then the completion (finished == true).
    void transitionFromViewControllerToViewControllerDurationOptionsAnimationsCompletion(
        const std::shared_ptr<UIViewController> &from, const std::shared_ptr<UIViewController> &to, double duration,
        unsigned options, const std::function<void()> &animations, const std::function<void(bool)> &completion);
    // The nearest navigation (split) controller among this controller and
    // its ancestors, or none.
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UISplitViewController> splitViewController() const;

    // --- Modal presentation.
    // Presents vc over the top of this controller's chain. Refused (with a
    // line on stderr, completion not run) when this controller already
    // presents one or vc is already shown somewhere.
    void presentViewControllerAnimatedCompletion(const std::shared_ptr<UIViewController> &vc, bool animated,
                                                 Completion completion = {});
    // Presents vc over the top-most controller of the chain of presentations
    // that starts at this controller's top ancestor (over that ancestor when
    // it presents nothing), leaving what is presented there in place; this
    // controller is the presentation's source. For a screen that opens over
    // whatever is shown, such as the lock screen's own stack.
    void presentViewControllerOverTopAnimatedCompletion(const std::shared_ptr<UIViewController> &vc, bool animated,
                                                        Completion completion = {});
    void presentModalViewControllerAnimated(const std::shared_ptr<UIViewController> &vc, bool animated)
    {
        presentViewControllerAnimatedCompletion(vc, animated);
    }
    // Dismisses what this controller presents (and everything above it);
    // when it presents nothing, dismisses the presentation that holds this
    // controller. The completion runs after the dismissal, also when there
    // was nothing to dismiss.
    void dismissViewControllerAnimatedCompletion(bool animated, Completion completion = {});
    void dismissModalViewControllerAnimated(bool animated) { dismissViewControllerAnimatedCompletion(animated); }
    // The animated flag of the last dismissViewControllerAnimatedCompletion
    // call anywhere (none since the reset): the stand-in does not animate,
    // so tests read what was asked for here.
    static std::optional<bool> lastDismissalAnimated();
    static void resetLastDismissalAnimated();
    // What this controller or its nearest presenting ancestor presents.
    std::shared_ptr<UIViewController> presentedViewController() const;
    std::shared_ptr<UIViewController> presentingViewController() const;
    UIModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle s) { modalPresentationStyle_ = s; }
    UIModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle s) { modalTransitionStyle_ = s; }
    // True when this controller (or an ancestor) is held by a presentation.
    bool isBeingPresentedModally() const;
    // The controller whose present call showed this one (the presentation is
    // held by that controller's top ancestor), while it is shown; none
    // otherwise. Lets the console tell a lock screen's own modal from the
    // screens under the lock.
    std::shared_ptr<UIViewController> presentationSource() const
    {
        return presenter_.lock() ? presentationSource_.lock() : nullptr;
    }

    // --- Rotation. The window asks the top controllers, then turns them:
    // willRotate..., willAnimateRotation..., didRotateFromInterfaceOrientation.
    // Default: every orientation on the iPad, all but upside-down on the iPhone.
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o);
    virtual bool shouldAutorotate() { return true; }
    virtual void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration) {}
    virtual void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration) {}
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {}
    UIInterfaceOrientation interfaceOrientation() const;

    // The popover that shows this controller, when any (set by the popover).
    std::shared_ptr<UIPopoverController> popoverController() const { return popover_.lock(); }

    std::shared_ptr<UIResponder> nextResponder() const override;

    // --- For containers and the window (not for screens).
    // Sends will-appear (appearing) or will-disappear to this controller
    // alone, once per change (the window walks the tree).
    void beginAppearanceTransition(bool appearing, bool animated);
    // Sends the matching did- callback.
    void endAppearanceTransition();
    // The children that are on screen when this controller is: all children
    // whose views are in this controller's view tree and not hidden, by
    // default; containers answer their visible panes.
    virtual std::vector<std::shared_ptr<UIViewController>> visibleChildViewControllers();
    // Turns this controller and its visible children and presented ones.
    void rotateToInterfaceOrientation(UIInterfaceOrientation to, UIInterfaceOrientation from);
    void setPopoverController(std::weak_ptr<UIPopoverController> p) { popover_ = std::move(p); }

protected:
    friend class UIWindow;
    friend class UINavigationController;
    friend class UISplitViewController;
    friend class UIPopoverController;
    // Runs just before viewWillAppear, for the platform's own classes (so a
    // subclass that forgets to call the base cannot skip it).
    virtual void platformWillAppear(bool animated) {}
    void ensureViewLoaded();
    // True while the controller that presents vc keeps its own view on
    // screen (a form or page sheet on the iPad).
    static bool presentationCoversPresenter(const UIViewController &vc);
    // Presents vc from holder (a top ancestor that presents nothing yet),
    // with this controller as the source.
    void presentFromHolder(const std::shared_ptr<UIViewController> &holder, const std::shared_ptr<UIViewController> &vc,
                           bool animated, Completion completion);

    std::shared_ptr<UIView> view_;
    bool loadingView_ = false;
    std::string title_;
    UINavigationItem navigationItem_;
    std::vector<UIBarButtonItemPtr> toolbarItems_;
    bool hidesBottomBarWhenPushed_ = false;
    UIBarButtonItemPtr editButtonItem_;
    bool editing_ = false;
    CGSize preferredContentSize_{};
    bool wantsFullScreenLayout_ = false;
    int statusBarUpdates_ = 0;
    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenter_;
    std::weak_ptr<UIViewController> presentationSource_;
    UIModalPresentationStyle modalPresentationStyle_ = UIModalPresentationStyle::FullScreen;
    UIModalTransitionStyle modalTransitionStyle_ = UIModalTransitionStyle::CoverVertical;
    UIAppearanceState appearance_ = UIAppearanceState::Disappeared;
    bool appearanceAnimated_ = false;
    std::weak_ptr<UIPopoverController> popover_;
};

using UIViewControllerPtr = std::shared_ptr<UIViewController>;
