// Touches and simulated fingers.
//
// A UITouch is one finger on the screen: where it is (in the window's
// coordinates, converted to any view's), the view it went down on, and its
// phase. UIFingers puts one or two fingers down on the view under a point of
// a root view (a window, or any view standing in for one, such as a
// keyboard's accessory row), moves them, lifts them or has the system cancel
// them; each step calls the touched view's touchesBegan/Moved/Ended/
// Cancelled with the touches that changed. Tests and the console drive it.
//
// Main thread only.
#pragma once

#include "platform/uikit/Geometry.h"
#include "platform/uikit/UIResponder.h"

#include <memory>
#include <vector>

class UIView;

enum class UITouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class UITouch {
public:
    // The location in a view's coordinates; in the root's ("window")
    // coordinates for none.
    CGPoint locationInView(const UIView *view) const;
    CGPoint previousLocationInView(const UIView *view) const;
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    UITouchPhase phase() const { return phase_; }
    unsigned tapCount() const { return 1; }

    // A lifted finger at a point of the view (its own coordinates), as a
    // control's touch-up event carries it.
    static std::shared_ptr<UITouch> endedAt(const std::shared_ptr<UIView> &view, CGPoint point);

private:
    friend class UIFingers;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIView> root_;
    CGPoint location_{};  // in the root's coordinates
    CGPoint previous_{};
    UITouchPhase phase_ = UITouchPhase::Began;
};

class UIFingers {
public:
    // One or two fingers go down at points of the root (its own
    // coordinates) on the view that hit-testing finds under the first one.
    // Nothing is touched (and nothing told) when no view is there.
    UIFingers(std::shared_ptr<UIView> root, std::vector<CGPoint> points);
    ~UIFingers();
    UIFingers(const UIFingers &) = delete;
    UIFingers &operator=(const UIFingers &) = delete;

    // Whether a view took the touches.
    bool touchedSomething() const { return static_cast<bool>(target_); }
    const std::shared_ptr<UIView> &touchedView() const { return target_; }
    const std::vector<std::shared_ptr<UITouch>> &touches() const { return touches_; }

    // Moves the fingers to new points of the root (as many as went down).
    void moveTo(std::vector<CGPoint> points);
    // Lifts them where they are.
    void lift();
    // The system takes the touches away (a call comes in, a gesture wins).
    void cancel();

private:
    void send(UITouchPhase phase);

    std::shared_ptr<UIView> root_;
    std::shared_ptr<UIView> target_;
    std::vector<std::shared_ptr<UITouch>> touches_;
    bool down_ = false;
};
