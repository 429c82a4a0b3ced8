/*
 * Shows a content controller in a popover and tracks which popovers are up. Presenting records an
 * anchor and goes through show, which sizes the content and enters the popover in a process-wide
 * list; dismissing goes through hide, which takes it out. Both then ask the windows to update
 * appearance. The list owns its popovers, so a visible one lives on without other owners, and
 * visible_ must agree with membership. The delegate is consulted only for a tap outside.
 */
#include "platform/uikit/UIPopoverController.h"

#include "platform/uikit/UIWindow.h"

#include <algorithm>

namespace {

std::vector<std::shared_ptr<UIPopoverController>> &shownPopovers()
{
    static std::vector<std::shared_ptr<UIPopoverController>> popovers;
    return popovers;
}

} // namespace

std::shared_ptr<UIPopoverController> UIPopoverController::create(const UIViewControllerPtr &content)
{
    auto p = std::make_shared<UIPopoverController>(content);
    // The constructor cannot do this, as no shared_ptr owns the object yet. The content does not
    // own the popover through this link.
    if (content) content->setPopoverController(p);
    return p;
}

UIPopoverController::UIPopoverController(UIViewControllerPtr content) : content_(std::move(content)) {}

UIPopoverController::~UIPopoverController() = default;

void UIPopoverController::setContentViewControllerAnimated(const UIViewControllerPtr &content, bool)
{
    // Clears the old content's link only if it still points here; another popover may have taken
    // that controller over.
    if (content_ && content_->popoverController().get() == this) content_->setPopoverController({});
    content_ = content;
    if (content_) content_->setPopoverController(weak_from_this());
    if (visible_) UIWindowsUpdateAppearance(false);
}

CGSize UIPopoverController::popoverContentSize() const
{
    // An explicit size wins, then the content's preferred size; a zero size counts as not set.
    if (contentSize_ != CGSize{}) return contentSize_;
    if (content_ && content_->preferredContentSize() != CGSize{}) return content_->preferredContentSize();
    return {320, 1100};
}

void UIPopoverController::show()
{
    if (content_) {
        content_->setPopoverController(weak_from_this());
        auto v = content_->view();
        CGSize s = popoverContentSize();
        // Height is capped at 1004 points, so the default 320 by 1100 becomes 320 by 1004.
        v->setFrame(CGRectMake(0, 0, s.width, std::min(s.height, 1004.0)));
    }
    // Presenting again while visible changes the anchor and size but adds no second list entry.
    if (!visible_) {
        visible_ = true;
        shownPopovers().push_back(shared_from_this());
    }
    UIWindowsUpdateAppearance(true);
}

void UIPopoverController::hide()
{
    if (!visible_) return;
    // The list may hold the last reference, so this one keeps the object alive past the erase.
    auto self = shared_from_this();
    visible_ = false;
    auto &p = shownPopovers();
    p.erase(std::remove(p.begin(), p.end(), self), p.end());
    UIWindowsUpdateAppearance(true);
}

void UIPopoverController::presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRect,
                                                                                      const std::shared_ptr<UIView> &view,
                                                                                      unsigned, bool)
{
    // An anchor is a view or a bar button, never both, so each present call resets the other. The
    // rectangle and arrow directions are not kept.
    anchorView_ = view;
    anchorItem_.reset();
    show();
}

void UIPopoverController::presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(const UIBarButtonItemPtr &item,
                                                                                         unsigned, bool)
{
    anchorItem_ = item;
    anchorView_.reset();
    show();
}

void UIPopoverController::dismissPopoverAnimated(bool animated)
{
    lastDismissAnimated_ = animated;
    hide();
}

bool UIPopoverController::simulateTapOutside()
{
    if (!visible_) return false;
    // Keeps the popover alive through the did-dismiss call, after hide has dropped the list's
    // reference.
    auto self = shared_from_this();
    // Without a delegate the tap dismisses; a delegate can refuse, and then nothing changes.
    if (auto d = delegate(); d && !d->popoverControllerShouldDismissPopover(*this)) return false;
    hide();
    if (auto d = delegate()) d->popoverControllerDidDismissPopover(*this);
    return true;
}

std::vector<std::shared_ptr<UIPopoverController>> UIPopoverController::visiblePopovers() { return shownPopovers(); }

void UIPopoverController::dismissAllWithoutCallbacks()
{
    // The copy keeps the popovers alive until their flags are cleared. Neither delegates nor
    // windows are told.
    auto copy = shownPopovers();
    shownPopovers().clear();
    for (auto &p : copy) p->visible_ = false;
}
