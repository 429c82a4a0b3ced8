/*
 * Shows two child controllers side by side, or the second alone with the first reachable through a
 * bar button and a popover. The children's order gives the roles: the first is the master, the
 * second the detail. Loading the view, replacing the children and rotating all ask the delegate,
 * or the orientation when there is none, whether to hide the master. The answer goes to
 * setMasterShown, which swaps popover and pane, tells the delegate and sets the frames; toggling
 * goes there directly.
 */
#include "platform/uikit/UISplitViewController.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

void UISplitViewController::setViewControllers(std::vector<UIViewControllerPtr> controllers)
{
    // Loops over a copy, because removing a controller from its parent changes children_ during
    // the loop.
    for (auto &old : std::vector<UIViewControllerPtr>(children_)) {
        old->willMoveToParentViewController(nullptr);
        // Checks isViewLoaded first, so that a view never shown is not created just to be removed.
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        old->removeFromParentViewController();
    }
    auto self = sharedAs<UIViewController>();
    for (auto &vc : controllers) {
        addChildViewController(vc);
        vc->didMoveToParentViewController(self);
    }
    if (isViewLoaded()) layoutSubviewsForInterfaceOrientationAnimated(interfaceOrientation(), false);
}

UIViewControllerPtr UISplitViewController::masterViewController() const
{
    return children_.empty() ? nullptr : children_[0];
}

UIViewControllerPtr UISplitViewController::detailViewController() const
{
    return children_.size() < 2 ? nullptr : children_[1];
}

void UISplitViewController::loadView()
{
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    // Must follow setView: the panes are placed only when view_ exists.
    layoutSubviewsForInterfaceOrientationAnimated(interfaceOrientation(), false);
}

void UISplitViewController::setMasterShown(bool shown)
{
    auto master = masterViewController();
    auto detail = detailViewController();
    // Leaves before laidOut_ is set, so the first layout is still due once a master arrives.
    if (!master) return;
    // The first call counts as a change whatever showingMaster_ holds, since nothing has been
    // placed yet. Later calls with the same state return without telling the delegate again.
    bool changed = !laidOut_ || shown != showingMaster_;
    laidOut_ = true;
    if (!changed) return;
    UIAppearanceBatch batch(false);
    auto d = delegate();
    if (!shown) {
        // The button is made at the first hide and reused afterwards, whereas the popover is new
        // for each hide.
        if (!barButtonItem_) {
            // The button keeps this action and the split controller keeps the button, so a strong
            // capture would form a cycle.
            std::weak_ptr<UISplitViewController> weak = sharedAs<UISplitViewController>();
            std::string title = master->title();
            // An untitled navigation controller lends the title of its top controller. If that is
            // empty too, the button reads "Master".
            if (auto nav = std::dynamic_pointer_cast<UINavigationController>(master); nav && title.empty() && nav->topViewController())
                title = nav->topViewController()->title();
            barButtonItem_ = UIBarButtonItem::withTitle(title.empty() ? "Master" : title,
                                                        UIBarButtonItemStyle::Bordered, [weak](UIBarButtonItem &item) {
                                                            auto self = weak.lock();
                                                            // While the master is shown as a pane there is no
                                                            // popover, and a tap on the button does nothing.
                                                            if (!self || !self->masterPopover_) return;
                                                            if (self->masterPopover_->isPopoverVisible())
                                                                self->masterPopover_->dismissPopoverAnimated(true);
                                                            else
                                                                self->masterPopover_
                                                                    ->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(
                                                                        item.shared_from_this(), UIPopoverArrowDirectionAny, true);
                                                        });
        }
        // The master stays this container's child; the popover only shows it.
        masterPopover_ = std::make_shared<UIPopoverController>(master);
        // State and view change before the delegate is called, so a delegate that looks at the
        // controller finds the master already gone from the pane.
        showingMaster_ = false;
        if (master->isViewLoaded()) master->view()->removeFromSuperview();
        if (d) d->splitViewControllerWillHideViewControllerWithBarButtonItemForPopoverController(*this, master, barButtonItem_,
                                                                                             masterPopover_);
    } else {
        if (masterPopover_) {
            // The popover lets go of the master before its view is added to the split view below,
            // as a view has one superview at a time.
            masterPopover_->dismissPopoverAnimated(false);
            masterPopover_.reset();
        }
        showingMaster_ = true;
        if (d) d->splitViewControllerWillShowViewControllerInvalidatingBarButtonItem(*this, master, barButtonItem_);
    }
    if (view_) {
        CGRect b = view_->bounds();
        if (showingMaster_) {
            auto mv = master->view();
            mv->setFrame(CGRectMake(0, 0, 320, b.size.height));
            view_->addSubview(mv);
        }
        if (detail) {
            auto dv = detail->view();
            // The detail starts one point after the 320-point master: in a view 1024 wide it gets
            // x 321 and width 703. With the master hidden it fills the bounds.
            dv->setFrame(showingMaster_ ? CGRectMake(321, 0, b.size.width - 321, b.size.height) : b);
            // A detail already in place is only resized; adding it again would change its place
            // among the subviews.
            if (dv->superview().get() != view_.get()) view_->addSubview(dv);
        }
    }
    UIWindowsUpdateAppearance(false);
}

// The delegate's answer wins; without a delegate the master is hidden in portrait and shown in
// landscape. Does nothing when there are no children.
void UISplitViewController::layoutSubviewsForInterfaceOrientationAnimated(UIInterfaceOrientation orientation, bool)
{
    auto master = masterViewController();
    if (!master) return;
    auto d = delegate();
    bool hide = d ? d->splitViewControllerShouldHideViewControllerInOrientation(*this, master, orientation)
                  : UIInterfaceOrientationIsPortrait(orientation);
    setMasterShown(!hide);
}

void UISplitViewController::willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation to, double)
{
    // Uses the orientation being turned to, not the current one, so the panes take their new
    // arrangement during the rotation.
    layoutSubviewsForInterfaceOrientationAnimated(to, true);
}

void UISplitViewController::toggleMasterView()
{
    // The first layout must settle showingMaster_ before it is inverted. In portrait without a
    // delegate, the layout hides the master and the toggle then shows it.
    if (!laidOut_) layoutSubviewsForInterfaceOrientationAnimated(interfaceOrientation(), false);
    setMasterShown(!showingMaster_);
}

// Lists the children whose views really hang below this view: master first, then detail, then the
// others. A master shown in the popover is left out because showingMaster_ is false. Each child is
// tested with isViewLoaded before view() is called, so asking does not load a view.
std::vector<UIViewControllerPtr> UISplitViewController::visibleChildViewControllers()
{
    std::vector<UIViewControllerPtr> out;
    // Before the view is loaded nothing can be on screen, so the list is empty.
    if (!view_) return out;
    if (auto master = masterViewController(); master && showingMaster_ && master->isViewLoaded() &&
                                              master->view()->isDescendantOfView(view_.get()))
        out.push_back(master);
    if (auto detail = detailViewController(); detail && detail->isViewLoaded() &&
                                              detail->view()->isDescendantOfView(view_.get()))
        out.push_back(detail);
    // A child of its own over both panes (a full-screen slideshow).
    for (auto &child : children_)
        if (child != masterViewController() && child != detailViewController() && child->isViewLoaded() &&
            child->view()->isDescendantOfView(view_.get()))
            out.push_back(child);
    return out;
}
