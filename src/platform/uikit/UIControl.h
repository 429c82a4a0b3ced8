// Controls: views that send actions for events. An action is a callback with
// the sending control; a callback that belongs to a screen should capture the
// screen weakly, since the screen owns the control.
//
// The simulate* members are the user's hand: tests and the console call
// them; application code never does. Main thread only.
#pragma once

#include "platform/uikit/UIView.h"

#include <functional>
#include <vector>

enum UIControlEvents : unsigned {
    UIControlEventTouchDown = 1 << 0,
    UIControlEventTouchUpInside = 1 << 6,
    UIControlEventTouchUpOutside = 1 << 7,
    UIControlEventValueChanged = 1 << 12,
    UIControlEventEditingDidBegin = 1 << 16,
    UIControlEventEditingChanged = 1 << 17,
    UIControlEventEditingDidEnd = 1 << 18,
    UIControlEventEditingDidEndOnExit = 1 << 19,
    UIControlEventAllEvents = 0xFFFFFFFF,
};

enum UIControlState : unsigned {
    UIControlStateNormal = 0,
    UIControlStateHighlighted = 1 << 0,
    UIControlStateDisabled = 1 << 1,
    UIControlStateSelected = 1 << 2,
};

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl &sender)>;
    // An action that also takes the event (where the finger touched).
    using EventAction = std::function<void(UIControl &sender, const UIEvent &event)>;
    using UIView::UIView;

    // Registers an action for the events; answers a token for removeTarget.
    int addTarget(Action action, unsigned events);
    int addTargetWithEvent(EventAction action, unsigned events);
    void removeTarget(int token);
    void removeAllTargets();
    // Runs every action registered for any of the events, in order.
    void sendActionsForControlEvents(unsigned events);
    // The same, handing the event to the actions that take it.
    void sendActionsForControlEventsWithEvent(unsigned events, const UIEvent &event);
    bool hasActionsForEvents(unsigned events) const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool isSelected() const { return selected_; }
    void setSelected(bool on) { selected_ = on; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on) { highlighted_ = on; }

    // The user taps the control: touch-up-inside actions run when the control
    // is enabled and visible, with an event whose one touch lies at the
    // control's centre. Answers whether the tap was taken.
    virtual bool simulateTap();

protected:
    struct Target {
        int token;
        unsigned events;
        Action action;
        EventAction eventAction;
    };
    std::vector<Target> targets_;
    int nextToken_ = 1;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
};
