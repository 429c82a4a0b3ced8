// The base of views, view controllers and the application: first-responder
// handling and remote-control events.
//
// Ownership: every responder lives in a std::shared_ptr (create them with
// std::make_shared); sharedAs<T>() answers a typed shared pointer to this.
// Main thread only, like everything in the interface.
#pragma once

#include <memory>
#include <vector>

enum class UIEventType { Touches, Motion, RemoteControl };

enum class UIEventSubtype {
    None = 0,
    RemoteControlPlay = 100,
    RemoteControlPause = 101,
    RemoteControlStop = 102,
    RemoteControlTogglePlayPause = 103,
    RemoteControlNextTrack = 104,
    RemoteControlPreviousTrack = 105,
    RemoteControlBeginSeekingBackward = 106,
    RemoteControlEndSeekingBackward = 107,
    RemoteControlBeginSeekingForward = 108,
    RemoteControlEndSeekingForward = 109,
};

class UITouch;

struct UIEvent {
    UIEventType type = UIEventType::Touches;
    UIEventSubtype subtype = UIEventSubtype::None;
    // The touches of a touch event (a control's action that takes the
    // event finds where the finger was); empty for other events.
    std::vector<std::shared_ptr<UITouch>> allTouches;
};

// The touches of one event that changed (see UITouch.h).
using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

class UIResponder : public std::enable_shared_from_this<UIResponder> {
public:
    virtual ~UIResponder() = default;

    // The next responder in the chain: a view's controller or superview, a
    // controller's parent or its view's superview; none at the end.
    virtual std::shared_ptr<UIResponder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Becomes the application's one first responder (the previous one
    // resigns); false when this responder cannot become it.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    // Remote-control events (play, pause, next, previous) reach the first
    // responder and travel up the chain until a responder handles them;
    // answer true when handled. The default passes the event on.
    virtual bool remoteControlReceivedWithEvent(const UIEvent &event) { return false; }

    // Touches: a finger going down, moving, lifting, or taken away by the
    // system. The defaults pass them up the chain to the next responder.
    virtual void touchesBeganWithEvent(const UITouchSet &touches, const UIEvent &event);
    virtual void touchesMovedWithEvent(const UITouchSet &touches, const UIEvent &event);
    virtual void touchesEndedWithEvent(const UITouchSet &touches, const UIEvent &event);
    virtual void touchesCancelledWithEvent(const UITouchSet &touches, const UIEvent &event);

    template <typename T>
    std::shared_ptr<T> sharedAs()
    {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    template <typename T>
    std::weak_ptr<T> weakAs()
    {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
};
