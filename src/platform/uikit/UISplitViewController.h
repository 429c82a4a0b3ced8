// The iPad's two-pane container: a master pane (left) and a detail pane.
//
// By default the master pane shows in landscape and hides in portrait; when
// it hides, the delegate gets a bar button item and a popover that shows the
// master pane (splitViewControllerWillHide...), and when it shows again the
// delegate is told (splitViewControllerWillShow...). toggleMasterView hides
// or shows the master pane in the current orientation until the next turn.
// The panes on screen are the detail and, while it shows, the master (in its
// popover when the popover is up). The delegate is held weakly.
// Main thread only.
#pragma once

#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIViewController.h"

class UISplitViewController;

class UISplitViewControllerDelegate {
public:
    virtual ~UISplitViewControllerDelegate() = default;
    virtual void splitViewControllerWillHideViewControllerWithBarButtonItemForPopoverController(
        UISplitViewController &svc, const UIViewControllerPtr &master, const UIBarButtonItemPtr &barButtonItem,
        const UIPopoverControllerPtr &popover)
    {
    }
    virtual void splitViewControllerWillShowViewControllerInvalidatingBarButtonItem(
        UISplitViewController &svc, const UIViewControllerPtr &master, const UIBarButtonItemPtr &barButtonItem)
    {
    }
    virtual void splitViewControllerPopoverControllerWillPresentViewController(UISplitViewController &svc,
                                                                             const UIPopoverControllerPtr &popover,
                                                                             const UIViewControllerPtr &master)
    {
    }
    // Whether the master hides in the orientation (default: in portrait).
    virtual bool splitViewControllerShouldHideViewControllerInOrientation(UISplitViewController &svc,
                                                                         const UIViewControllerPtr &master,
                                                                         UIInterfaceOrientation orientation)
    {
        return UIInterfaceOrientationIsPortrait(orientation);
    }
};

class UISplitViewController : public UIViewController {
public:
    UISplitViewController() = default;

    // The two controllers, master first; they become children.
    void setViewControllers(std::vector<UIViewControllerPtr> controllers);
    std::vector<UIViewControllerPtr> viewControllers() const { return children_; }
    UIViewControllerPtr masterViewController() const;
    UIViewControllerPtr detailViewController() const;
    std::shared_ptr<UISplitViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UISplitViewControllerDelegate> d) { delegate_ = std::move(d); }
    bool presentsWithGesture() const { return presentsWithGesture_; }
    void setPresentsWithGesture(bool on) { presentsWithGesture_ = on; }

    // True while the master pane shows beside the detail.
    bool isShowingMaster() const { return showingMaster_; }
    void toggleMasterView();
    // Lays the panes out for the current orientation, telling the delegate
    // when the master pane hides or shows.
    void layoutSubviewsForInterfaceOrientationAnimated(UIInterfaceOrientation orientation, bool animated);
    void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration) override;
    // The popover that shows the master while it is hidden (none while it shows).
    UIPopoverControllerPtr masterPopover() const { return masterPopover_; }
    UIBarButtonItemPtr masterBarButtonItem() const { return barButtonItem_; }

    void loadView() override;
    std::vector<UIViewControllerPtr> visibleChildViewControllers() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override { return true; }

private:
    void setMasterShown(bool shown);

    std::weak_ptr<UISplitViewControllerDelegate> delegate_;
    bool presentsWithGesture_ = true;
    bool showingMaster_ = true;
    bool laidOut_ = false;
    UIPopoverControllerPtr masterPopover_;
    UIBarButtonItemPtr barButtonItem_;
};

using UISplitViewControllerPtr = std::shared_ptr<UISplitViewController>;
