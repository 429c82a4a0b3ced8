/*
 * Turns simulated finger calls into recognizer states and runs the action for each. A call first
 * checks whether the recognizer takes the touch, answering false if not, and then hands the point
 * to deliver(), which stores point and state before the action runs. Points are converted to root
 * coordinates on the way in and to a view's coordinates only when asked for. Taps and presses
 * finish within one call, while a pan keeps its state between calls.
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include "platform/uikit/UIView.h"

void UIGestureRecognizer::attachToView(const std::shared_ptr<UIView> &view)
{
    view_ = view;
    // weak_from_this() gives null for a recognizer not held by a shared pointer, where
    // shared_from_this() would throw; such a recognizer watches the view but is not listed by it.
    if (auto self = weak_from_this().lock(); self && view) view->noteGestureRecognizer(self);
}

CGPoint UIGestureRecognizer::locationInView(const UIView *view) const
{
    if (!view) return rootLocation_;
    return view->convertPointFromView(rootLocation_, nullptr);
}

bool UIGestureRecognizer::canReceive() const
{
    auto watched = view();
    return enabled_ && watched && watched->isVisibleInTree() && watched->isUserInteractionEnabled();
}

bool UIGestureRecognizer::othersFailed(int taps, int touches) const
{
    // Only a recognizer that is alive and could receive the touch holds this one back, so a
    // disabled double tap does not block a single tap.
    for (const auto &weak : mustFail_)
        if (auto other = weak.lock(); other && other->canReceive() && other->recognizesTaps(taps, touches)) return false;
    return true;
}

bool UIGestureRecognizer::accepts(bool beginning)
{
    if (!canReceive()) return false;
    // The delegate is asked only at the beginning; later moves need just an enabled recognizer and
    // a visible view that takes touches.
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

bool UITapGestureRecognizer::recognizesTaps(int taps, int touches) const
{
    // More taps than required also count, but the fingers must match exactly. Two taps therefore
    // satisfy a single-tap recognizer too, unless it waits for a double tap.
    return taps >= taps_ && touches == touches_;
}

bool UITapGestureRecognizer::simulateTapsAt(CGPoint point, int taps, int touches, const UIView *reference)
{
    if (!recognizesTaps(taps, touches) || !othersFailed(taps, touches)) return false;
    CGPoint root = toRoot(point, reference);
    placeFinger(root);
    if (!accepts(true)) return false;
    deliver(UIGestureRecognizerState::Ended, root);
    return true;
}

bool UILongPressGestureRecognizer::recognizesTaps(int taps, int touches) const
{
    return taps == 0 && touches == touches_;
}

bool UILongPressGestureRecognizer::simulateLongPressAt(CGPoint point, const UIView *reference, int touches)
{
    if (!recognizesTaps(0, touches) || !othersFailed(0, touches)) return false;
    // Converted once, so an action that moves the reference view on Began does not shift the point
    // of Ended.
    CGPoint root = toRoot(point, reference);
    placeFinger(root);
    if (!accepts(true)) return false;
    deliver(UIGestureRecognizerState::Began, root);
    deliver(UIGestureRecognizerState::Ended, root);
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
    // Set before the action runs, so the translation is zero in Began.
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
    // Does not ask accepts(): a pan whose view was hidden midway can still end, and would
    // otherwise stay active and block the next one.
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
    // Refused moves are passed over; the answer is that of the end step.
    for (const CGPoint &p : path) simulateMovedTo(p, reference);
    return simulateEndedAt(path.empty() ? from : path.back(), reference);
}
