// Alert views in the four platform styles (default, secure text, plain
// text, login and password), and the registry of shown dialogs (alerts and
// action sheets) that tests and the console read.
//
// show() presents the alert at once (willPresent, registered, didPresent).
// A shown dialog is held by the registry, so a caller may drop its own
// reference right after show(). The text fields stay readable after the
// dialog is gone.
//
// A user's tap (simulateTapButtonAtIndex) sends clickedButtonAtIndex, then
// willDismiss and didDismiss. Dismissing from code
// (dismissWithClickedButtonIndexAnimated) sends only willDismiss and
// didDismiss: it never runs a button's callback. A system cancel sends
// alertViewCancel and closes the alert without a click.
//
// The delegate is held weakly. Main thread only.
#pragma once

#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <string>
#include <vector>

class UIAlertView;

// The common base of alerts and action sheets: buttons, visibility and the
// registry of shown dialogs.
class UIDialogView : public UIView {
public:
    int addButtonWithTitle(std::string title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    // The title of a button; empty for an index that does not exist.
    std::string buttonTitleAtIndex(int index) const;
    // The index of the first button with that title, or -1.
    int indexOfButtonWithTitle(const std::string &title) const;
    int cancelButtonIndex() const { return cancelButtonIndex_; }
    void setCancelButtonIndex(int index) { cancelButtonIndex_ = index; }
    // The first button that is neither cancel nor destructive, or -1.
    int firstOtherButtonIndex() const;
    const std::string &title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    bool isVisible() const { return visible_; }
    // True when the dialog was shown while a lock screen covered the
    // application (it then belongs to the lock screen's layer).
    bool shownOverLock() const { return shownOverLock_; }
    // The view it was shown in or from (action sheets), when any.
    std::shared_ptr<UIView> anchorView() const { return anchorView_.lock(); }

    // Every shown dialog, oldest first; the last one is on top.
    static std::vector<std::shared_ptr<UIDialogView>> visibleDialogs();
    // The dialog on top, or none.
    static std::shared_ptr<UIDialogView> topDialog();
    // Closes every shown dialog without any callback (tests).
    static void dismissAllWithoutCallbacks();

    // The user taps a button; answers whether the tap was taken.
    virtual bool simulateTapButtonAtIndex(int index) = 0;
    bool simulateTapButtonWithTitle(const std::string &title);
    // Titles of the buttons as the user sees them (the stand-in's order).
    virtual std::vector<std::string> shownButtonTitles() const;

protected:
    void registerShown();
    void unregisterShown();

    std::string title_;
    std::vector<std::string> buttons_;
    int cancelButtonIndex_ = -1;
    int destructiveButtonIndex_ = -1;
    bool visible_ = false;
    bool shownOverLock_ = false;
    std::weak_ptr<UIView> anchorView_;
};

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex) {}
    virtual void alertViewCancel(UIAlertView &alertView) {}
    virtual void willPresentAlertView(UIAlertView &alertView) {}
    virtual void didPresentAlertView(UIAlertView &alertView) {}
    virtual void alertViewWillDismissWithButtonIndex(UIAlertView &alertView, int buttonIndex) {}
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView &alertView, int buttonIndex) {}
    virtual bool alertViewShouldEnableFirstOtherButton(UIAlertView &alertView) { return true; }
};

enum class UIAlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class UIAlertView : public UIDialogView {
public:
    UIAlertView() = default;
    // Buttons are added in the order cancel, then the others.
    UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);

    const std::string &message() const { return message_; }
    void setMessage(std::string m) { message_ = std::move(m); }
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIAlertViewDelegate> d) { delegate_ = std::move(d); }
    UIAlertViewStyle alertViewStyle() const { return style_; }
    // Makes the style's text fields (one for plain and secure, two for
    // login and password: a login field and a secure password field).
    void setAlertViewStyle(UIAlertViewStyle style);
    // The text field at the index, or none when the style has no such field.
    std::shared_ptr<UITextField> textFieldAtIndex(int index) const;
    int numberOfTextFields() const { return static_cast<int>(textFields_.size()); }

    virtual void show();
    // Closes the alert from code: no click callback.
    void dismissWithClickedButtonIndexAnimated(int buttonIndex, bool animated);

    bool simulateTapButtonAtIndex(int index) override;
    // The system cancels the alert (alertViewCancel; no click).
    void simulateSystemCancel();

    std::string consoleText() const override;

protected:
    // The hooks the delegate methods reach; subclasses that act as their own
    // delegate may override these instead.
    virtual void clickedButtonAtIndex(int index);
    virtual void cancelled();

private:
    void close(int buttonIndex);

    std::string message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    UIAlertViewStyle style_ = UIAlertViewStyle::Default;
    std::vector<std::shared_ptr<UITextField>> textFields_;
};

using UIAlertViewPtr = std::shared_ptr<UIAlertView>;
