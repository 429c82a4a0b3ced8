#include "platform/uikit/UIGestureRecognizer.h"

#include "platform/uikit/UIView.h"

CGPoint UIGestureRecognizer::locationInView(const UIView *view) const
{
    if (!view) return rootLocation_;
    return view->convertPointFromView(rootLocation_, nullptr);
}

bool UIGestureRecognizer::accepts(bool beginning)
{
    auto watched = view();
    if (!enabled_ || !watched || !watched->isVisibleInTree() || !watched->isUserInteractionEnabled()) return false;
    if (beginning) {
        if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
    }
    return true;
}

CGPoint UIGestureRecognizer::toRoot(CGPoint point, const UIView *reference) const
{
    auto watched = view();
    const UIView *from = reference ? reference : watched.get();
    return from ? from->convertPointToView(point, nullptr) : point;
}

void UIGestureRecognizer::deliver(UIGestureRecognizerState state, CGPoint rootPoint)
{
    rootLocation_ = rootPoint;
    state_ = state;
    // The action may drop the last owner of the recognizer (a cell emptied
    // by its own callback); keep nothing of this object alive past it.
    Action action = action_;
    if (action) action(*this);
}

bool UITapGestureRecognizer::simulateTapAt(CGPoint point, const UIView *reference)
{
    if (!accepts(true)) return false;
    deliver(UIGestureRecognizerState::Ended, toRoot(point, reference));
    return true;
}

bool UIPanGestureRecognizer::active() const
{
    return state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed;
}

CGPoint UIPanGestureRecognizer::translationInView(const UIView *view) const
{
    CGPoint now = locationInView(nullptr);
    return {now.x - startRoot_.x, now.y - startRoot_.y};
}

bool UIPanGestureRecognizer::simulateBeganAt(CGPoint point, const UIView *reference, int touches)
{
    if (touches < minTouches_ || touches > maxTouches_ || active() || !accepts(true)) return false;
    startRoot_ = toRoot(point, reference);
    deliver(UIGestureRecognizerState::Began, startRoot_);
    return true;
}

bool UIPanGestureRecognizer::simulateMovedTo(CGPoint point, const UIView *reference)
{
    if (!active() || !accepts(false)) return false;
    deliver(UIGestureRecognizerState::Changed, toRoot(point, reference));
    return true;
}

bool UIPanGestureRecognizer::simulateEndedAt(CGPoint point, const UIView *reference)
{
    if (!active()) return false;
    deliver(UIGestureRecognizerState::Ended, toRoot(point, reference));
    return true;
}

bool UIPanGestureRecognizer::simulateCancelled()
{
    if (!active()) return false;
    deliver(UIGestureRecognizerState::Cancelled, rootLocation());
    return true;
}

bool UIPanGestureRecognizer::simulatePan(CGPoint from, const std::vector<CGPoint> &path, const UIView *reference)
{
    if (!simulateBeganAt(from, reference)) return false;
    for (const CGPoint &p : path) simulateMovedTo(p, reference);
    return simulateEndedAt(path.empty() ? from : path.back(), reference);
}
