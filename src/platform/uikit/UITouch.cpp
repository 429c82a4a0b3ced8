/*
 * Sends simulated finger touches to views, hands touches that a view does not take to the next
 * responder, and keeps the stack of current drawing contexts. Hit-testing happens once, when the
 * fingers go down; the view found then gets the later phases too, wherever the fingers move.
 * Locations are stored in the root's coordinates and converted only when a caller asks for them.
 * Drawing puts a recording on the stack, runs drawRect and takes it off again.
 */
#include "platform/uikit/UITouch.h"

#include "platform/uikit/UIView.h"

// --- Responder defaults: pass the touches up the chain.

void UIResponder::touchesBeganWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    // For a plain view the next responder is its controller if it has one, otherwise its
    // superview. A touch that reaches the end of the chain is dropped.
    if (auto next = nextResponder()) next->touchesBeganWithEvent(touches, event);
}

void UIResponder::touchesMovedWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    if (auto next = nextResponder()) next->touchesMovedWithEvent(touches, event);
}

void UIResponder::touchesEndedWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    if (auto next = nextResponder()) next->touchesEndedWithEvent(touches, event);
}

void UIResponder::touchesCancelledWithEvent(const UITouchSet &touches, const UIEvent &event)
{
    if (auto next = nextResponder()) next->touchesCancelledWithEvent(touches, event);
}

// --- UITouch

namespace {

CGPoint fromRoot(CGPoint p, const std::shared_ptr<UIView> &root, const UIView *view)
{
    // With the root gone the point cannot be placed in the window, so the stored value comes back
    // unconverted.
    if (!view || !root) return p;
    // Root coordinates to window coordinates, then into the view.
    CGPoint inWindow = root->convertPointToView(p, nullptr);
    return view->convertPointFromView(inWindow, nullptr);
}

} // namespace

CGPoint UITouch::locationInView(const UIView *view) const
{
    auto root = root_.lock();
    // Window and root coordinates differ when the root is itself offset: (5, 10) in a root at (0,
    // 700) gives (5, 710).
    if (!view) return root ? root->convertPointToView(location_, nullptr) : location_;
    return fromRoot(location_, root, view);
}

CGPoint UITouch::previousLocationInView(const UIView *view) const
{
    auto root = root_.lock();
    if (!view) return root ? root->convertPointToView(previous_, nullptr) : previous_;
    return fromRoot(previous_, root, view);
}

std::shared_ptr<UITouch> UITouch::endedAt(const std::shared_ptr<UIView> &view, CGPoint point)
{
    auto touch = std::make_shared<UITouch>();
    touch->view_ = view;
    // The view is its own root, so locationInView(view) converts to the window and back and
    // returns the point as given.
    touch->root_ = view;
    touch->location_ = point;
    touch->previous_ = point;
    touch->phase_ = UITouchPhase::Ended;
    return touch;
}

// --- UIFingers

UIFingers::UIFingers(std::shared_ptr<UIView> root, std::vector<CGPoint> points) : root_(std::move(root))
{
    // Leaving early keeps down_ false, which turns moveTo, lift, cancel and the destructor into
    // no-ops.
    if (!root_ || points.empty() || points.size() > 2) return;
    // The first finger alone chooses the view; a second one belongs to it even when it lands
    // outside.
    target_ = root_->hitTest(points.front());
    if (!target_) return;
    for (auto &p : points) {
        auto touch = std::make_shared<UITouch>();
        touch->view_ = target_;
        touch->root_ = root_;
        touch->location_ = touch->previous_ = p;
        touch->phase_ = UITouchPhase::Began;
        touches_.push_back(touch);
    }
    down_ = true;
    send(UITouchPhase::Began);
}

UIFingers::~UIFingers()
{
    // Fingers still down when the hand goes away are cancelled, so no view
    // is left waiting for an end.
    if (down_) cancel();
}

void UIFingers::moveTo(std::vector<CGPoint> points)
{
    if (!down_ || points.size() != touches_.size()) return;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Save the old place before overwriting it, and update all fingers before sending, so a
        // handler comparing two fingers sees both at their new points.
        touches_[i]->previous_ = touches_[i]->location_;
        touches_[i]->location_ = points[i];
    }
    send(UITouchPhase::Moved);
}

void UIFingers::lift()
{
    if (!down_) return;
    // Cleared before the send, so a handler that calls lift or cancel again cannot end the touches
    // twice.
    down_ = false;
    send(UITouchPhase::Ended);
}

void UIFingers::cancel()
{
    if (!down_) return;
    down_ = false;
    send(UITouchPhase::Cancelled);
}

void UIFingers::send(UITouchPhase phase)
{
    // The same touch objects serve from start to end, so a view that kept one sees its phase
    // change. Callers make sure that target_ is set.
    for (auto &t : touches_) t->phase_ = phase;
    UIEvent event;
    event.type = UIEventType::Touches;
    auto target = target_; // the view may drop itself from the tree meanwhile
    switch (phase) {
    case UITouchPhase::Began: target->touchesBeganWithEvent(touches_, event); break;
    case UITouchPhase::Moved: target->touchesMovedWithEvent(touches_, event); break;
    case UITouchPhase::Ended: target->touchesEndedWithEvent(touches_, event); break;
    case UITouchPhase::Cancelled: target->touchesCancelledWithEvent(touches_, event); break;
    case UITouchPhase::Stationary: break;
    }
}

// --- Drawing

namespace {

std::vector<CGContextRecording *> &contextStack()
{
    // Holds plain pointers and owns nothing: a pushed context must live until it is popped.
    static std::vector<CGContextRecording *> stack;
    return stack;
}

} // namespace

CGContextRecording *UIGraphicsGetCurrentContext()
{
    auto &stack = contextStack();
    return stack.empty() ? nullptr : stack.back();
}

void UIGraphicsPushContext(CGContextRecording *context) { contextStack().push_back(context); }

void UIGraphicsPopContext()
{
    auto &stack = contextStack();
    if (!stack.empty()) stack.pop_back();
}

CGContextRecording UIView::drawnContent()
{
    CGContextRecording context;
    UIGraphicsPushContext(&context);
    // Pops even if drawRect throws, so no pointer to the local recording stays on the stack; a
    // nested call gives the outer recording back as current.
    struct Pop {
        ~Pop() { UIGraphicsPopContext(); }
    } pop;
    drawRect(bounds());
    return context;
}

void UIView::ancestorDidScroll()
{
    // Iterates over a copy, so an override may add or remove subviews while the news travels down.
    auto copy = subviews_;
    for (auto &sub : copy) sub->ancestorDidScroll();
}
