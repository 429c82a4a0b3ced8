// LoginViewController: the lock screen. The root controller adds it as a
// child over everything else while a passcode is set and needLogin is true;
// it registers itself with the application as the lock screen, so while its
// view is shown input reaches only it, what it presents itself and dialogs
// shown over it.
//
// A panel in the upper part of the screen holds the passcode field (tag -2,
// secure), the message label (tag -1) and an info button that opens the
// forgot-password screen: a modal navigation stack on the iPhone, a popover
// from the info button on the iPad. On the iPhone the stack opens over
// whatever is presented under the lock (a mail being written, Help, a
// promotion that arrived while locked), which stays: closing the stack
// closes only it.
//
// The return key checks the passcode: right clears needLogin, empties the
// field and tells the delegate didPassVerification; wrong shows "Invalid
// Password" and tells didFailVerification (no limit on tries; the message
// goes at the next keystroke). Texts are fixed English. Main thread only.
#pragma once

#include "app/PasswordHelper.h"
#include "platform/uikit/UIKit.h"

#include <memory>

class LoginViewControllerDelegate {
public:
    virtual ~LoginViewControllerDelegate() = default;
    virtual void didPassVerification() = 0;
    virtual void didFailVerification() = 0;
};

class LoginViewController : public UIViewController, public UITextFieldDelegate {
public:
    static constexpr int kPasswordFieldTag = -2;
    static constexpr int kMessageLabelTag = -1;

    LoginViewController() = default;

    std::shared_ptr<LoginViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LoginViewControllerDelegate> d) { delegate_ = std::move(d); }
    const PasswordHelper &passwdHelper() const { return passwdHelper_; }
    std::shared_ptr<UIPopoverController> myPopoverController() const { return myPopoverController_; }
    std::shared_ptr<UIView> loginSubView() const { return loginSubView_; }
    std::shared_ptr<UIButton> infoButton() const { return infoButton_; }

    // The info button's action.
    void presentForgotPasswordViewController(UIButton &sender);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    // All four orientations.
    static constexpr unsigned kSupportedInterfaceOrientations = 30;

    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field, NSRange range,
                                                                 const std::string &string) override;
    bool textFieldShouldReturn(UITextField &field) override;

private:
    void layoutPanel();
    std::shared_ptr<UITextField> passwordField() const;
    std::shared_ptr<UILabel> messageLabel() const;

    PasswordHelper passwdHelper_;
    std::shared_ptr<UIPopoverController> myPopoverController_;
    std::weak_ptr<LoginViewControllerDelegate> delegate_;
    std::shared_ptr<UIView> loginSubView_;
    std::shared_ptr<UIButton> infoButton_;
};
