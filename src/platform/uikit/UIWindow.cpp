/*
 * Works out which controllers are on screen in a window, sends their appearance callbacks and
 * turns the interface. Requests for an update come through UIWindowTreeChanged or
 * UIWindowsUpdateAppearance; while a batch is open they only mark it pending, and the end of the
 * outermost batch updates the application's windows. updateAppearance compares a fresh list of
 * controllers with the weak list kept from the round before. The batch state and the updating
 * flags are plain variables without a lock, so all of this belongs on one thread.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIScreen.h"

#include <algorithm>

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen().bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame)
{
    // A window made while the device is turned starts turned; otherwise the
    // first turn back would look like no turn at all and be ignored.
    orientation_ = interfaceOrientationForDevice();
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(UIViewControllerPtr vc)
{
    if (vc == rootViewController_) return;
    // Lets the old and the new controller change over in one round. The request at the end of this
    // method only marks the batch pending; the update runs when this object goes out of scope.
    UIAppearanceBatch batch(false);
    auto old = rootViewController_;
    rootViewController_ = vc;
    if (old && old->isViewLoaded()) old->view_->removeFromSuperview();
    if (vc) {
        auto v = vc->view();
        CGRect b = bounds();
        // The window's own bounds do not turn with the interface, so a landscape root gets them
        // swapped: 320 x 480 becomes 480 x 320.
        if (UIInterfaceOrientationIsLandscape(orientation_)) b.size = {b.size.height, b.size.width};
        v->setFrame(b);
        insertSubviewAtIndex(v, 0);
    }
    UIWindowsUpdateAppearance(false);
}

void UIWindow::makeKeyAndVisible()
{
    hidden_ = false;
    visible_ = true;
    // Both flags are set before this, because controllersOnScreen answers an empty list without
    // them. The window must already be owned by a shared_ptr, or shared_from_this throws.
    UIApplication::sharedApplication().registerWindow(std::static_pointer_cast<UIWindow>(shared_from_this()), true);
    UIWindowsUpdateAppearance(false);
}

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication().keyWindow().get() == this; }

void UIWindow::collectOnScreen(const UIViewControllerPtr &vc, std::vector<UIViewControllerPtr> &out)
{
    std::size_t mark = out.size();
    out.push_back(vc);
    for (auto &child : vc->visibleChildViewControllers()) collectOnScreen(child, out);
    if (auto presented = vc->presented_) {
        // A covering presentation hides the presenter and its children, so their entries go again.
        // If A with child B presents C, the list is C when C covers and A, B, C when it does not.
        // Entries before mark belong to callers and stay.
        if (UIViewController::presentationCoversPresenter(*presented))
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(mark), out.end());
        collectOnScreen(presented, out);
    }
}

std::vector<UIViewControllerPtr> UIWindow::controllersOnScreen()
{
    std::vector<UIViewControllerPtr> out;
    if (!visible_ || hidden_) return out;
    if (rootViewController_) collectOnScreen(rootViewController_, out);
    // Popovers are not tied to a window here; counting them for the key window alone keeps two
    // windows from both reporting them.
    if (isKeyWindow())
        for (auto &popover : UIPopoverController::visiblePopovers())
            if (auto content = popover->contentViewController()) collectOnScreen(content, out);
    return out;
}

void UIWindow::updateAppearance(bool animated)
{
    // A call made from a callback asks the running loop for another round. Its animated value is
    // dropped; the outer call's applies.
    if (updating_) {
        again_ = true;
        return;
    }
    // Keeps the window alive if a callback releases its last other owner.
    auto self = shared_from_this();
    updating_ = true;
    // Callbacks may change the tree again; fold those changes into further
    // rounds (bounded, so a screen that flips forever cannot hang us).
    for (int round = 0; round < 16; ++round) {
        again_ = false;
        auto now = controllersOnScreen();
        std::vector<UIViewControllerPtr> leaving, arriving;
        for (auto &weak : onScreen_) {
            auto vc = weak.lock();
            if (!vc) continue;
            if (std::find(now.begin(), now.end(), vc) == now.end()) leaving.push_back(vc);
        }
        // Arrivals are chosen by state, not by the old list, so a controller caught while
        // disappearing is turned back and one already shown is not told twice.
        for (auto &vc : now)
            if (vc->appearance_ == UIAppearanceState::Disappeared || vc->appearance_ == UIAppearanceState::Disappearing)
                arriving.push_back(vc);
        // Stored before the callbacks run, so the next round compares with this one. The local
        // vectors hold strong references until the callbacks are done.
        onScreen_.assign(now.begin(), now.end());
        for (auto &vc : leaving) vc->beginAppearanceTransition(false, animated);
        for (auto &vc : arriving) vc->beginAppearanceTransition(true, animated);
        for (auto &vc : leaving) vc->endAppearanceTransition();
        for (auto &vc : arriving) vc->endAppearanceTransition();
        if (!again_) break;
    }
    updating_ = false;
}

void UIWindow::rotateTo(UIInterfaceOrientation to)
{
    if (to == orientation_ || !rootViewController_) return;
    // The top full-screen controller decides: a presented one, else the root.
    UIViewControllerPtr decider = rootViewController_;
    // The last covering controller in the chain wins; one that does not cover is passed over, but
    // what it presents is still looked at.
    for (auto p = decider->presented_; p; p = p->presented_)
        if (UIViewController::presentationCoversPresenter(*p)) decider = p;
    if (!decider->shouldAutorotate() || !decider->shouldAutorotateToInterfaceOrientation(to)) return;
    auto from = orientation_;
    // Set before the callbacks, so code that asks the window during the turn reads the new
    // orientation.
    orientation_ = to;
    CGRect b = bounds();
    if (UIInterfaceOrientationIsLandscape(to)) b.size = {b.size.height, b.size.width};
    auto root = rootViewController_;
    root->willRotateToInterfaceOrientationDuration(to, 0.3);
    // Frames change between the will-rotate and will-animate calls, so the latter already finds
    // the new size.
    if (root->isViewLoaded()) root->view_->setFrame(b);
    for (auto p = root->presented_; p; p = p->presented_)
        if (p->isViewLoaded() && UIViewController::presentationCoversPresenter(*p)) p->view_->setFrame(b);
    root->willAnimateRotationToInterfaceOrientationDuration(to, 0.3);
    for (auto &child : root->visibleChildViewControllers()) child->rotateToInterfaceOrientation(to, from);
    if (root->presented_) root->presented_->rotateToInterfaceOrientation(to, from);
    for (auto &popover : UIPopoverController::visiblePopovers())
        if (auto content = popover->contentViewController()) content->rotateToInterfaceOrientation(to, from);
    root->didRotateFromInterfaceOrientation(from);
}

namespace {

struct BatchState {
    int depth = 0;
    bool pending = false;
    bool animated = false;
};

BatchState &batch()
{
    static BatchState state;
    return state;
}

} // namespace

UIAppearanceBatch::UIAppearanceBatch(bool animated)
{
    auto &b = batch();
    // The outermost batch decides: one opened with true inside one opened with false leaves the
    // update unanimated.
    if (b.depth++ == 0) b.animated = animated;
}

UIAppearanceBatch::~UIAppearanceBatch()
{
    auto &b = batch();
    if (--b.depth == 0 && b.pending) {
        // Cleared first, with depth already 0, so the update really runs and a batch opened by one
        // of its callbacks starts afresh.
        b.pending = false;
        UIWindowsUpdateAppearance(b.animated);
    }
}

void UIWindowTreeChanged(UIView &view)
{
    // The view's window need not be remembered, since the end of the batch goes through all of the
    // application's windows.
    if (batch().depth > 0) {
        batch().pending = true;
        return;
    }
    if (auto w = view.window()) w->updateAppearance(false);
}

void UIWindowsUpdateAppearance(bool animated)
{
    if (batch().depth > 0) {
        batch().pending = true;
        return;
    }
    for (auto &w : UIApplication::sharedApplication().windows()) w->updateAppearance(animated);
}
