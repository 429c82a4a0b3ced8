// The second family of dialogs with callbacks: an alert and an action sheet
// that are their own delegates and forward every delegate call to a stored
// callback. Nothing in the application uses them; VantrelAlertView and
// VantrelActionSheet are the ones screens use.
#pragma once

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The callbacks an alert can be given, one for each delegate method it overrides. Any of them may
// stay unset, so a caller fills in only what it needs, and a default-constructed struct is a valid
// argument.
struct UIAlertViewBlockHandlers {
    // Gets the index exactly as the delegate call delivered it; cancel, by contrast, carries no
    // index.
    std::function<void(UIAlertView &, int)> click;
    std::function<void(UIAlertView &)> cancel;
    std::function<void(UIAlertView &)> willPresent;
    std::function<void(UIAlertView &)> didPresent;
    // The will and did pairs differ only in which delegate call triggers them; both dismiss
    // callbacks also receive the button index.
    std::function<void(UIAlertView &, int)> willDismiss;
    std::function<void(UIAlertView &, int)> didDismiss;
    std::function<bool(UIAlertView &)> shouldEnableFirstOtherButton; // true when unset
};

// Being both the view and its delegate, the alert needs no second object to be kept alive for its
// callbacks.
class UIAlertViewBlockInternal : public UIAlertView, public UIAlertViewDelegate {
public:
    // The way to get an alert whose callbacks work: it constructs the object and then sets the
    // delegate, a step the constructor cannot do for itself. The alert is returned without being
    // shown.
    static std::shared_ptr<UIAlertViewBlockInternal> create(std::string title, std::string message,
                                                            UIAlertViewBlockHandlers handlers,
                                                            std::string cancelButtonTitle,
                                                            std::vector<std::string> otherButtonTitles);
    // Public because std::make_shared has to reach it. An alert constructed directly has no
    // delegate set, so its handlers stay unused until setDelegate is called.
    UIAlertViewBlockInternal(std::string title, std::string message, UIAlertViewBlockHandlers handlers,
                             std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);

    void alertViewClickedButtonAtIndex(UIAlertView &a, int i) override;
    void alertViewCancel(UIAlertView &a) override;
    void willPresentAlertView(UIAlertView &a) override;
    void didPresentAlertView(UIAlertView &a) override;
    void alertViewWillDismissWithButtonIndex(UIAlertView &a, int i) override;
    void alertViewDidDismissWithButtonIndex(UIAlertView &a, int i) override;
    bool alertViewShouldEnableFirstOtherButton(UIAlertView &a) override;

private:
    // Set by the constructor and not replaced afterwards. Whatever the callbacks capture lives as
    // long as the alert; one that captures a shared_ptr to its own alert forms a cycle and keeps
    // it from being freed, so use the reference passed to the callback instead.
    UIAlertViewBlockHandlers handlers_;
};

// The sheet's counterpart of the alert handlers. It has no should-enable question, so none of its
// callbacks returns a value.
struct UIActionSheetBlockHandlers {
    std::function<void(UIActionSheet &, int)> click;
    std::function<void(UIActionSheet &)> cancel;
    std::function<void(UIActionSheet &)> willPresent;
    std::function<void(UIActionSheet &)> didPresent;
    std::function<void(UIActionSheet &, int)> willDismiss;
    std::function<void(UIActionSheet &, int)> didDismiss;
};

// Repeats the alert's arrangement for sheets; a change to how one forwards its events usually
// belongs in the other as well.
class UIActionSheetBlockInternal : public UIActionSheet, public UIActionSheetDelegate {
public:
    // Sets the delegate after construction, as the alert's create does, and leaves showing the
    // sheet to the caller.
    static std::shared_ptr<UIActionSheetBlockInternal> create(std::string title, UIActionSheetBlockHandlers handlers,
                                                              std::string cancelButtonTitle,
                                                              std::string destructiveButtonTitle,
                                                              std::vector<std::string> otherButtonTitles);
    UIActionSheetBlockInternal(std::string title, UIActionSheetBlockHandlers handlers, std::string cancelButtonTitle,
                               std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);

    void actionSheetClickedButtonAtIndex(UIActionSheet &s, int i) override;
    void actionSheetCancel(UIActionSheet &s) override;
    void willPresentActionSheet(UIActionSheet &s) override;
    void didPresentActionSheet(UIActionSheet &s) override;
    void actionSheetWillDismissWithButtonIndex(UIActionSheet &s, int i) override;
    void actionSheetDidDismissWithButtonIndex(UIActionSheet &s, int i) override;

private:
    // The same ownership rule as for the alert holds: a captured shared_ptr to this sheet would
    // keep it alive.
    UIActionSheetBlockHandlers handlers_;
};

namespace UIAlertViewBlockExtension {
// An alert with only the cancel button "OK".
std::shared_ptr<UIAlertViewBlockInternal> alertViewWithTitleMessage(std::string title, std::string message);
std::shared_ptr<UIAlertViewBlockInternal> alertViewWithTitleMessageHandlers(std::string title, std::string message,
                                                                            UIAlertViewBlockHandlers handlers,
                                                                            std::string cancelButtonTitle,
                                                                            std::vector<std::string> otherButtonTitles);
// Shorthand for callers interested only in button presses; to learn of cancel or dismissal as
// well, use the handlers form above.
std::shared_ptr<UIAlertViewBlockInternal> alertViewWithTitleMessageClickButtonHandler(
    std::string title, std::string message, std::function<void(UIAlertView &, int)> click, std::string cancelButtonTitle,
    std::vector<std::string> otherButtonTitles);
// Builds and shows a sample alert.
std::shared_ptr<UIAlertViewBlockInternal> test();
} // namespace UIAlertViewBlockExtension

namespace UIActionSheetBlock {
std::shared_ptr<UIActionSheetBlockInternal> actionSheetWithTitleHandlers(std::string title, UIActionSheetBlockHandlers handlers,
                                                                         std::string cancelButtonTitle,
                                                                         std::string destructiveButtonTitle,
                                                                         std::vector<std::string> otherButtonTitles);
// Wraps click in an otherwise empty handlers struct and goes through actionSheetWithTitleHandlers.
std::shared_ptr<UIActionSheetBlockInternal> actionSheetWithTitleClickedButtonHandler(
    std::string title, std::function<void(UIActionSheet &, int)> click, std::string cancelButtonTitle,
    std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
// Builds a sample sheet and shows it in the view.
std::shared_ptr<UIActionSheetBlockInternal> test(const std::shared_ptr<UIView> &view);
} // namespace UIActionSheetBlock
