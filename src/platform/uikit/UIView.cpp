/*
 * Maintains the view tree and what depends on it: first responder status, resizing and layout,
 * coordinate conversion, hit-testing and animation calls. Parents own their subviews through
 * shared pointers and the links back up are weak, so methods that hand out the view itself need it
 * to be owned by a shared_ptr. Adding to a new parent and removing call the "will" hooks before
 * the tree changes and the "did" hooks after. A size change resizes the subviews and lays out at
 * once. Animation blocks run immediately, with just the duration reported to an observer.
 */
#include "platform/uikit/UIView.h"

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIViewAnimationObserver.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>

// --- UIResponder

bool UIResponder::becomeFirstResponder()
{
    if (!canBecomeFirstResponder()) return false;
    auto &app = UIApplication::sharedApplication();
    auto previous = app.firstResponder();
    if (previous.get() == this) return true;
    // The old responder has to agree first; if it refuses, it keeps its status and nothing is
    // recorded for this one.
    if (previous && !previous->resignFirstResponder()) return false;
    app.setFirstResponder(weak_from_this());
    return true;
}

bool UIResponder::resignFirstResponder()
{
    auto &app = UIApplication::sharedApplication();
    // Checked so that a responder which has already lost the status cannot clear its successor's.
    if (app.firstResponder().get() == this) app.setFirstResponder({});
    return true;
}

bool UIResponder::isFirstResponder() const
{
    return UIApplication::sharedApplication().firstResponder().get() == this;
}

// --- UIFont

double UIFont::widthOfText(const std::string &text) const
{
    // Count code points (continuation bytes do not start a character).
    std::size_t chars = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++chars;
    // An estimate that gives each character the same width, rounded up: five characters at 17
    // points give 44.2, so 45, or 49.3, so 50, in bold.
    return std::ceil(static_cast<double>(chars) * pointSize * (bold ? 0.58 : 0.52));
}

// --- UIView

UIView::~UIView() = default;

void UIView::setFrame(CGRect frame)
{
    CGSize old = frame_.size;
    frame_ = frame;
    // A pure move skips resizing and layout.
    if (old != frame.size) {
        // Subviews are resized before layoutSubviews runs, so an override starts from the adjusted
        // frames and has the last word.
        if (autoresizesSubviews_) resizeSubviewsFromOldSize(old);
        needsLayout_ = true;
        layoutSubviews();
        needsLayout_ = false;
    }
}

void UIView::setBounds(CGRect bounds)
{
    CGRect f = frame_;
    // The centre stays fixed and only the size of the given bounds counts: a 100 by 100 view
    // centred at (50, 50) and set to 40 by 20 gets the origin (30, 40).
    CGPoint c = center();
    f.size = bounds.size;
    f.origin = {c.x - bounds.size.width / 2, c.y - bounds.size.height / 2};
    setFrame(f);
}

void UIView::setCenter(CGPoint center)
{
    // Written straight to the frame, since the size is unchanged; an override of setFrame is not
    // called.
    frame_.origin = {center.x - frame_.size.width / 2, center.y - frame_.size.height / 2};
}

namespace {

// Shares a change of the container's size among the flexible parts
// (margin, size, margin) of one axis.
void resizeAxis(double delta, bool flexLead, bool flexSize, bool flexTrail, double &origin, double &size)
{
    int parts = int(flexLead) + int(flexSize) + int(flexTrail);
    // Nothing flexible means the view stays as it is, and this also keeps the division below from
    // having a zero divisor.
    if (parts == 0) return;
    // With all three parts flexible and 30 points more, the origin moves by 10 and the size grows
    // by 10; the trailing margin takes the last 10 without being stored. A shrinking size stops at
    // zero.
    double share = delta / parts;
    if (flexLead) origin += share;
    if (flexSize) size = std::max(0.0, size + share);
}

} // namespace

void UIView::resizeSubviewsFromOldSize(CGSize oldSize)
{
    double dw = frame_.size.width - oldSize.width;
    double dh = frame_.size.height - oldSize.height;
    for (auto &sub : subviews_) {
        unsigned m = sub->autoresizingMask_;
        if (m == UIViewAutoresizingNone) continue;
        CGRect f = sub->frame_;
        resizeAxis(dw, m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
                   m & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width);
        resizeAxis(dh, m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
                   m & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height);
        // Going through setFrame carries the change on to the subview's own subviews.
        sub->setFrame(f);
    }
}

void UIView::sizeToFit()
{
    CGSize s = sizeThatFits(frame_.size);
    setFrame(CGRect{frame_.origin, s});
}

void UIView::layoutIfNeeded()
{
    if (needsLayout_) {
        // Cleared before the call, so a request for layout made during layoutSubviews stays
        // pending for the next time.
        needsLayout_ = false;
        layoutSubviews();
    }
}

std::vector<std::shared_ptr<UIGestureRecognizer>> UIView::gestureRecognizers() const
{
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    // The list is weak and may lag behind: a recognizer that has since moved to another view is
    // skipped here, even before it is pruned.
    for (auto &weak : recognizers_)
        if (auto r = weak.lock(); r && r->view().get() == this) out.push_back(r);
    return out;
}

void UIView::noteGestureRecognizer(const std::shared_ptr<UIGestureRecognizer> &recognizer)
{
    // Forget the ones gone or watching another view since.
    std::erase_if(recognizers_, [&](const std::weak_ptr<UIGestureRecognizer> &weak) {
        auto r = weak.lock();
        // Dropping the recognizer itself as well keeps it from being listed twice; noting it again
        // moves it to the end.
        return !r || r == recognizer || r->view().get() != this;
    });
    recognizers_.push_back(recognizer);
}

bool UIView::isVisibleInTree() const
{
    for (const UIView *v = this; v; ) {
        // One hidden or fully transparent ancestor hides the view. Being in a window is not
        // checked, so a detached view can count as visible.
        if (v->hidden_ || v->alpha_ <= 0) return false;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return true;
}

namespace {

CGPoint originInWindow(const UIView *view)
{
    CGPoint p{};
    for (auto v = view; v;) {
        p.x += v->frame().origin.x;
        p.y += v->frame().origin.y;
        auto parent = v->superview();
        // Frames inside a scroll view are in content coordinates, so its offset comes off: a row
        // at y 400 in a table at y 50, scrolled by 300, is at 150 in the window.
        if (auto scroll = dynamic_cast<const UIScrollView *>(parent.get())) {
            p.x -= scroll->contentOffset().x;
            p.y -= scroll->contentOffset().y;
        }
        if (!parent) break;
        v = parent.get();
    }
    return p;
}

// Where the view's own coordinates start, in the window's: its frame's
// origin, less its own scroll offset when it scrolls (a scroll view's
// coordinates are those of its content, as its subviews' frames are).
CGPoint zeroInWindow(const UIView *view)
{
    CGPoint p = originInWindow(view);
    if (auto scroll = dynamic_cast<const UIScrollView *>(view)) {
        p.x -= scroll->contentOffset().x;
        p.y -= scroll->contentOffset().y;
    }
    return p;
}

} // namespace

// Both go through every scroll offset between the window and each view, the
// views' own included: a point converted into a scrolled table names the
// row under it.
CGPoint UIView::convertPointToView(CGPoint point, const UIView *other) const
{
    CGPoint mine = zeroInWindow(this);
    CGPoint theirs = other ? zeroInWindow(other) : CGPoint{};
    // Through the window: (5, 5) in a view starting at (10, 100) becomes (15, 25) in one starting
    // at (0, 80). No other view means window coordinates.
    return {point.x + mine.x - theirs.x, point.y + mine.y - theirs.y};
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView *other) const
{
    CGPoint mine = zeroInWindow(this);
    CGPoint theirs = other ? zeroInWindow(other) : CGPoint{};
    return {point.x + theirs.x - mine.x, point.y + theirs.y - mine.y};
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point)
{
    // Returning here shuts out the whole subtree, so the subviews of a disabled view get no
    // touches either. The alpha limit is higher than in isVisibleInTree.
    if (hidden_ || alpha_ <= 0.01 || !userInteractionEnabled_) return nullptr;
    // A subview that sticks out of its parent cannot be hit in the part outside.
    if (!CGRectContainsPoint(bounds(), point)) return nullptr;
    CGPoint offset{};
    if (auto scroll = dynamic_cast<UIScrollView *>(this)) offset = scroll->contentOffset();
    // Later subviews lie in front, so the search runs from the back of the list.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto &sub = *it;
        // The point is relative to this view's visible corner, so the scroll offset is added: y 20
        // with an offset of 300 is y 10 in a subview at 310.
        CGPoint local{point.x + offset.x - sub->frame_.origin.x, point.y + offset.y - sub->frame_.origin.y};
        if (auto hit = sub->hitTest(local)) return hit;
    }
    return std::static_pointer_cast<UIView>(shared_from_this());
}

void UIView::notifyWindowChange(UIWindow *newWindow, bool did)
{
    if (did)
        didMoveToWindow();
    else
        willMoveToWindow(newWindow);
    // Taken after this view's own hook, so subviews the hook adds are told too, and changes made
    // further down do not disturb the loop.
    auto copy = subviews_;
    for (auto &sub : copy) sub->notifyWindowChange(newWindow, did);
}

void UIView::addSubview(const std::shared_ptr<UIView> &view)
{
    insertSubviewAtIndex(view, subviews_.size());
}

void UIView::insertSubviewAtIndex(const std::shared_ptr<UIView> &view, std::size_t index)
{
    if (!view || view.get() == this) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    if (view->superview().get() == this) {
        // Re-adding a subview moves it to the new place.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        std::size_t old = static_cast<std::size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // The index counts places before the erase. Moving A to index 2 in A, B, C leaves B, C and
        // index 1, which gives B, A, C: still in front of the place C held.
        if (index > old) --index;
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        return;
    }
    auto oldWindow = view->window();
    if (view->superview()) view->removeFromSuperview();
    auto newWindow = window();
    // The "will" hooks run while the view is still detached; by the time of didMoveToSuperview
    // both its superview and its window can be read.
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->notifyWindowChange(newWindow.get(), false);
    view->superview_ = self;
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    didAddSubview(view);
    view->didMoveToSuperview();
    if (oldWindow != newWindow) view->notifyWindowChange(newWindow.get(), true);
    if (newWindow) UIWindowTreeChanged(*this);
}

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView> &view, const std::shared_ptr<UIView> &sibling)
{
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view at the very back; insertSubviewAboveSubview puts it at the
    // very front instead.
    insertSubviewAtIndex(view, it == subviews_.end() ? 0 : static_cast<std::size_t>(it - subviews_.begin()));
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView> &view, const std::shared_ptr<UIView> &sibling)
{
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    insertSubviewAtIndex(view, it == subviews_.end() ? subviews_.size()
                                                     : static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView> &view)
{
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    // A view that is not a subview is ignored. Reordering calls no move hooks.
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
    if (window()) UIWindowTreeChanged(*this);
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView> &view)
{
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
    if (window()) UIWindowTreeChanged(*this);
}

void UIView::removeFromSuperview()
{
    auto parent = superview();
    if (!parent) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this()); // alive through the hooks
    // Kept because window() finds nothing once the superview link is cut, and the steps after that
    // still need it.
    auto oldWindow = window();
    parent->willRemoveSubview(self);
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWindowChange(nullptr, false);
    auto &subs = parent->subviews_;
    // Searched only now, after the hooks, since they may have changed the list.
    subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
    superview_.reset();
    didMoveToSuperview();
    if (oldWindow) {
        notifyWindowChange(nullptr, true);
        // A first responder that leaves the screen resigns.
        if (auto fr = UIApplication::sharedApplication().firstResponder()) {
            // isDescendantOfView counts the view itself, so this covers both the removed view and
            // anything inside it.
            if (auto frView = std::dynamic_pointer_cast<UIView>(fr); frView && frView->isDescendantOfView(this))
                frView->resignFirstResponder();
        }
        // Reported on the old window, as this view is no longer connected to it.
        UIWindowTreeChanged(*oldWindow);
    }
}

bool UIView::isDescendantOfView(const UIView *view) const
{
    for (const UIView *v = this; v;) {
        if (v == view) return true;
        auto parent = v->superview_.lock();
        v = parent.get();
    }
    return false;
}

std::shared_ptr<UIView> UIView::viewWithTag(int tag)
{
    // Depth first, with the view itself before its subviews; the first match wins.
    if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (auto &sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

std::shared_ptr<UIWindow> UIView::window() const
{
    std::shared_ptr<UIView> top = superview_.lock();
    if (!top) {
        // Without a superview, only a window has a window: itself.
        if (!dynamic_cast<const UIWindow *>(this)) return nullptr;
        return std::const_pointer_cast<UIWindow>(std::dynamic_pointer_cast<const UIWindow>(shared_from_this()));
    }
    while (auto parent = top->superview_.lock()) top = parent;
    // The cast gives null when the topmost view is not a window, as in a detached tree.
    return std::dynamic_pointer_cast<UIWindow>(top);
}

void UIView::forEachInTree(const std::function<void(const std::shared_ptr<UIView> &)> &visit)
{
    visit(std::static_pointer_cast<UIView>(shared_from_this()));
    // Copied after the visit, so subviews it adds here are visited as well; one removed later in
    // the walk still gets its turn.
    auto copy = subviews_;
    for (auto &sub : copy) sub->forEachInTree(visit);
}

std::shared_ptr<UIResponder> UIView::nextResponder() const
{
    // The controller comes between its view and the superview, so it sees unhandled touches before
    // the views further up.
    if (auto vc = viewController_.lock()) return vc;
    return superview_.lock();
}

namespace {

std::function<void(double)> &animationObserver()
{
    // One observer serves all views; setting another replaces it, and an empty function turns the
    // reports off.
    static std::function<void(double)> observer;
    return observer;
}

void runAnimation(double duration, const std::function<void()> &animations, const std::function<void(bool)> &completion)
{
    // The observer hears the duration before the changes are made. Everything finishes before the
    // call returns, so code after an animation already sees the final state, and completion is
    // told true.
    if (auto &observer = animationObserver()) observer(duration);
    if (animations) animations();
    if (completion) completion(true);
}

} // namespace

void platform::setViewAnimationObserver(std::function<void(double duration)> observer)
{
    animationObserver() = std::move(observer);
}

void UIView::animateWithDurationAnimations(double duration, const std::function<void()> &animations)
{
    runAnimation(duration, animations, {});
}

void UIView::animateWithDurationAnimationsCompletion(double duration, const std::function<void()> &animations,
                                                     const std::function<void(bool)> &completion)
{
    runAnimation(duration, animations, completion);
}

void UIView::animateWithDurationDelayOptionsAnimationsCompletion(double duration, double, unsigned,
                                                                 const std::function<void()> &animations,
                                                                 const std::function<void(bool)> &completion)
{
    // The delay and the options have no effect here.
    runAnimation(duration, animations, completion);
}

void UIView::transitionWithViewDurationOptionsAnimationsCompletion(const std::shared_ptr<UIView> &, double duration,
                                                                   unsigned, const std::function<void()> &animations,
                                                                   const std::function<void(bool)> &completion)
{
    // The view and the options are not used; the block runs as in a plain animation.
    runAnimation(duration, animations, completion);
}
