// Gesture recognizers: a tap and a pan, driven by simulated touches.
//
// A recognizer watches one view (attachToView) and runs its action on each
// change of state. The stand-in has no touch routing: tests and tools move a
// simulated finger with the simulate... calls, giving the finger's position in
// the coordinates of a reference view. The position is kept in the
// coordinates of the tree's root, so it stays where the finger is while views
// below it move (a cell whose content follows the finger); locationInView
// converts it for any view.
//
// Ownership: whoever attaches a recognizer owns it; the recognizer knows its
// view and its delegate weakly. Main thread only.
#pragma once

#include "platform/uikit/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

class UIView;
class UIGestureRecognizer;

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer &recognizer) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer &recognizer,
                                                                                    UIGestureRecognizer &other)
    {
        return false;
    }
};

class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
public:
    using Action = std::function<void(UIGestureRecognizer &recognizer)>;

    explicit UIGestureRecognizer(Action action) : action_(std::move(action)) {}
    virtual ~UIGestureRecognizer() = default;
    UIGestureRecognizer(const UIGestureRecognizer &) = delete;
    UIGestureRecognizer &operator=(const UIGestureRecognizer &) = delete;

    UIGestureRecognizerState state() const { return state_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    // Watches the view (one view at a time); detach stops watching. A
    // recognizer held by a shared pointer is listed by the view's
    // gestureRecognizers(), so the console can put a finger on it.
    void attachToView(const std::shared_ptr<UIView> &view);
    void detachFromView() { view_.reset(); }
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    // The finger's position in the view's coordinates (the root's, when null).
    CGPoint locationInView(const UIView *view) const;
    // This recognizer waits until `other` has failed: a touch sequence that
    // `other` recognizes is not recognized here (a single tap that waits for
    // a double tap). Held weakly.
    void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer> &other)
    {
        mustFail_.push_back(other);
    }
    // Whether the recognizer would recognize `taps` taps with `touches`
    // fingers (taps of 0: a press held in place). Only taps and presses are
    // recognized this way; a pan never is.
    virtual bool recognizesTaps(int taps, int touches) const { return false; }

protected:
    // Whether a simulated touch reaches the recognizer: enabled, attached to
    // a view that is visible, and not refused by the delegate when it would
    // begin.
    bool accepts(bool beginning);
    // The point (in reference's coordinates; the attached view's when null)
    // in the coordinates of the tree's root.
    CGPoint toRoot(CGPoint point, const UIView *reference) const;
    CGPoint rootLocation() const { return rootLocation_; }
    // Moves the finger to the point (root coordinates), enters the state and
    // runs the action.
    void deliver(UIGestureRecognizerState state, CGPoint rootPoint);
    // Puts the finger at the point (root coordinates) before the delegate is
    // asked whether the gesture may begin, so it can look where it is.
    void placeFinger(CGPoint rootPoint) { rootLocation_ = rootPoint; }
    // False when a recognizer this one waits for recognizes the sequence.
    bool othersFailed(int taps, int touches) const;
    // Attached to a visible view that takes touches, and enabled.
    bool canReceive() const;

private:
    std::vector<std::weak_ptr<UIGestureRecognizer>> mustFail_;
    Action action_;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    CGPoint rootLocation_{};
    bool enabled_ = true;
};

// A discrete tap: the action runs once, in the Ended state.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int taps) { taps_ = taps; }
    int numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(int touches) { touches_ = touches; }
    // A tap at the point (reference's coordinates; the attached view's when
    // null). Answers whether the recognizer took it.
    bool simulateTapAt(CGPoint point, const UIView *reference = nullptr);
    // `taps` quick taps with `touches` fingers at the point: recognized when
    // the fingers are the number required, the taps at least the number
    // required, and no recognizer this one waits for recognizes them.
    bool simulateTapsAt(CGPoint point, int taps, int touches, const UIView *reference = nullptr);
    bool recognizesTaps(int taps, int touches) const override;

private:
    int taps_ = 1;
    int touches_ = 1;
};

// A press held in place: Began once the press has lasted long enough, then
// Ended when the finger lifts.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    int numberOfTouchesRequired() const { return touches_; }
    void setNumberOfTouchesRequired(int touches) { touches_ = touches; }
    // A press held past the minimum duration at the point, then lifted:
    // Began, then Ended. Answers whether the recognizer took it.
    bool simulateLongPressAt(CGPoint point, const UIView *reference = nullptr, int touches = 1);
    bool recognizesTaps(int taps, int touches) const override;

private:
    double minimumPressDuration_ = 0.5;
    int touches_ = 1;
};

// A continuous pan: Began, Changed..., then Ended or Cancelled.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int n) { maxTouches_ = n; }
    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int n) { minTouches_ = n; }
    // The finger's movement since the pan began, in the view's coordinates.
    CGPoint translationInView(const UIView *view) const;

    // Points in reference's coordinates (the attached view's when null).
    // Answers whether the recognizer took the touch; a pan with more fingers
    // than allowed, or a move/end without a began, is not taken.
    bool simulateBeganAt(CGPoint point, const UIView *reference = nullptr, int touches = 1);
    bool simulateMovedTo(CGPoint point, const UIView *reference = nullptr);
    bool simulateEndedAt(CGPoint point, const UIView *reference = nullptr);
    bool simulateCancelled();
    // Began at `from`, one Changed step per point of `path`, Ended at the
    // last point (at `from` when the path is empty).
    bool simulatePan(CGPoint from, const std::vector<CGPoint> &path, const UIView *reference = nullptr);

private:
    bool active() const;
    int maxTouches_ = 1 << 30;
    int minTouches_ = 1;
    CGPoint startRoot_{};
};
