// The iPad's master list (the server list's navigation stack) as the viewer
// pane handles it. In landscape it shows beside the pane and the left button
// hides or shows it; in portrait the split view hides it in a popover, which
// the left button pops up, which comes up by itself after launch and which
// closes before the lock screen comes up.
#include "viewer/DetailViewController.h"

#include "util/CommonUtils.h"
#include "util/ui/MyImage.h"

namespace {

bool isPortrait() { return !UIInterfaceOrientationIsLandscape(CommonUtils::currentOrientation()); }

} // namespace

void DetailViewController::loadLeftNavbar()
{
    if (!CommonUtils::isIPad())
        return;
    std::weak_ptr<DetailViewController> weak = weakSelf();
    UIBarButtonItemPtr item;
    if (isPortrait()) {
        item = UIBarButtonItem::withImage(MyImage::imageNamed("popup_master_bar.png"), UIBarButtonItemStyle::Plain,
                                          [weak](UIBarButtonItem &sender) {
                                              if (auto self = weak.lock())
                                                  self->popupMasterView(sender.shared_from_this());
                                          });
    } else {
        auto svc = splitViewController();
        const bool masterShown = svc && svc->isShowingMaster();
        item = UIBarButtonItem::withImage(MyImage::imageNamed(masterShown ? "master_close_bar.png" : "master_show_bar.png"),
                                          UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &sender) {
                                              if (auto self = weak.lock())
                                                  self->toggleMasterView(sender.shared_from_this());
                                          });
    }
    navigationItem().setLeftBarButtonItem(item);
}

void DetailViewController::toggleMasterView(const UIBarButtonItemPtr &)
{
    auto svc = splitViewController();
    if (!svc)
        return;
    svc->toggleMasterView();
    loadLeftNavbar();
    // The content follows the pane's new width.
    const CGRect frame = detailViewFrame();
    if (pdfview_) {
        pdfview_->setFrame(frame);
        auto nav = navigationController();
        pdfview_->updateUI(nav ? nav->toolbar()->frame().size.height : 0);
    } else if (galleryView_) {
        galleryView_->setFrame(CGRectMake(0, 0, frame.size.width + PhotoGalleryScrollView::kPageGap, frame.size.height));
        galleryView_->layoutPageViews();
    }
}

void DetailViewController::popupMasterView(const UIBarButtonItemPtr &sender)
{
    // Whatever the pane shows over itself closes first.
    if (moreActionsMenuSheet_ && moreActionsMenuSheet_->isVisible()) {
        moreActionsMenuSheet_->dismissWithClickedButtonIndexAnimated(-1, false);
        moreActionsMenuSheet_.reset();
    }
    if (myPopoverController_ && myPopoverController_->isPopoverVisible())
        myPopoverController_->dismissPopoverAnimated(false);
    if (docInteractionCtrl_)
        docInteractionCtrl_->dismissMenuAnimated(false);

    auto master = masterPopoverController();
    if (!master)
        return;
    if (master->isPopoverVisible()) {
        master->dismissPopoverAnimated(true);
        return;
    }
    const UIBarButtonItemPtr anchor = sender ? sender : navigationItem().leftBarButtonItem();
    if (anchor)
        master->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(anchor, UIPopoverArrowDirectionAny, true);
}

void DetailViewController::autoPopupMasterView()
{
    auto master = masterPopoverController();
    auto anchor = navigationItem().leftBarButtonItem();
    if (!isPortrait() || !master || !anchor)
        return;
    if (master->isPopoverVisible())
        master->dismissPopoverAnimated(false);
    master->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(anchor, UIPopoverArrowDirectionAny, true);
}

void DetailViewController::autoDismissMasterView()
{
    auto master = masterPopoverController();
    if (isPortrait() && master && master->isPopoverVisible())
        master->dismissPopoverAnimated(false);
}

void DetailViewController::setMasterBarStyle(const UIViewControllerPtr &master, UIBarStyle style)
{
    // Before iOS 7 the master list's bars take the pane's look: the default
    // style while it pops up over the pane, black while it shows beside it.
    if (CommonUtils::isIOS7orLater())
        return;
    auto nav = std::dynamic_pointer_cast<UINavigationController>(master);
    if (!nav)
        return;
    nav->navigationBar()->setBarStyle(style);
    nav->toolbar()->setBarStyle(style);
}

void DetailViewController::splitViewControllerWillHideViewControllerWithBarButtonItemForPopoverController(
    UISplitViewController &, const UIViewControllerPtr &master, const UIBarButtonItemPtr &,
    const UIPopoverControllerPtr &popover)
{
    if (auto previous = masterPopoverController())
        previous->dismissPopoverAnimated(false);
    masterPopoverController_ = popover;
    loadLeftNavbar();
    setMasterBarStyle(master, UIBarStyle::Default);
}

void DetailViewController::splitViewControllerWillShowViewControllerInvalidatingBarButtonItem(
    UISplitViewController &, const UIViewControllerPtr &master, const UIBarButtonItemPtr &)
{
    if (auto previous = masterPopoverController())
        previous->dismissPopoverAnimated(false);
    masterPopoverController_.reset();
    setMasterBarStyle(master, UIBarStyle::Black);
}
