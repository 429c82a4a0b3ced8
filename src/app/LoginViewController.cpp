/*
 * Builds the passcode panel in code, keeps it placed as the view appears and rotates, and checks
 * the typed text when the return key is pressed. The field and the label are not stored as members
 * but found by tag inside the panel, so both lookups give null until viewDidLoad has made it. The
 * outcome goes to the delegate, which is held weakly and may be gone. The info button opens the
 * forgot-password stack, in a popover or modally depending on the device.
 */
#include "app/LoginViewController.h"
#include "app/WeakAction.h"

#include "app/ForgotPasswordViewController.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"

void LoginViewController::loadView()
{
    auto v = std::make_shared<UIView>(CommonUtils::screenBounds());
    v->setBackgroundColor(UIColor::scrollViewTexturedBackgroundColor());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
}

void LoginViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // A weak pointer is handed over, so this registration does not by itself keep the controller
    // alive.
    UIApplication::sharedApplication().registerLockScreen(weakAs<UIViewController>());

    loginSubView_ = std::make_shared<UIView>(CGRectMake(0, 0, 280, 100));

    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 250, 30));
    field->setTag(kPasswordFieldTag);
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    field->setSecureTextEntry(true);
    field->setReturnKeyType(UIReturnKeyType::Done);
    field->setPlaceholder("Enter Password");
    // The controller owns the panel and so the field; a strong pointer back to the controller
    // would close an ownership cycle.
    field->setDelegate(weakAs<UITextFieldDelegate>());
    loginSubView_->addSubview(field);

    auto label = std::make_shared<UILabel>(CGRectMake(0, 50, 220, 20));
    label->setTag(kMessageLabelTag);
    label->setText("");
    label->setFont(UIFont::systemFontOfSize(17));
    label->setTextColor(UIColor::redColor());
    label->setTextAlignment(NSTextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    loginSubView_->addSubview(label);

    infoButton_ = UIButton::buttonWithType(UIButtonType::InfoLight);
    infoButton_->setFrame(CGRectMake(0, 0, 22, 22));
    // With a width of 22 the button starts at x 259, 9 points right of the field's edge at 250,
    // and y 15 is the middle of the 30-point field.
    infoButton_->setCenter(CGPointMake(270, 15));
    infoButton_->addTarget(weakAction(sharedAs<LoginViewController>(), &LoginViewController::presentForgotPasswordViewController),
                           UIControlEventTouchUpInside);
    loginSubView_->addSubview(infoButton_);

    view()->addSubview(loginSubView_);
    layoutPanel();
}

// Sets the panel's centre, not its top edge: the panel is 100 high, so 100 places it from y 50 to
// 150, and 250 on the iPad from 200 to 300. The frame is read from the screen at each call, which
// is why appearing and rotating both come back here.
void LoginViewController::layoutPanel()
{
    view()->setFrame(CommonUtils::screenBounds());
    double top = CommonUtils::isIPad() ? 250 : 100;
    loginSubView_->setCenter(CGPointMake(view()->frame().size.width / 2, top));
}

void LoginViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    layoutPanel();
}

void LoginViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    layoutPanel();
    // Runs each time the screen appears, so text typed or a message shown at an earlier lock does
    // not come back.
    if (auto field = passwordField()) {
        field->setText("");
        if (field->canBecomeFirstResponder())
            field->becomeFirstResponder();
    }
    if (auto label = messageLabel())
        label->setText("");
}

void LoginViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from)
{
    UIViewController::didRotateFromInterfaceOrientation(from);
    layoutPanel();
}

std::shared_ptr<UITextField> LoginViewController::passwordField() const
{
    // The cast gives null when the tag is not found or belongs to another kind of view, so callers
    // test the result.
    return loginSubView_ ? std::dynamic_pointer_cast<UITextField>(loginSubView_->viewWithTag(kPasswordFieldTag)) : nullptr;
}

std::shared_ptr<UILabel> LoginViewController::messageLabel() const
{
    return loginSubView_ ? std::dynamic_pointer_cast<UILabel>(loginSubView_->viewWithTag(kMessageLabelTag)) : nullptr;
}

bool LoginViewController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField &, NSRange,
                                                                                  const std::string &)
{
    if (auto label = messageLabel())
        label->setText("");
    // The edit is let through unchanged; this callback serves only to take the old message away.
    return true;
}

bool LoginViewController::textFieldShouldReturn(UITextField &field)
{
    if (passwdHelper_.isValidPassword(field.text())) {
        // needLogin is cleared and the field emptied before the delegate is called, so the
        // delegate finds the lock already open and no passcode left in the field.
        AppPreference::sharedAppPreference()->setNeedLogin(false);
        field.setText("");
        field.resignFirstResponder();
        if (auto d = delegate())
            d->didPassVerification();
    } else {
        if (auto label = messageLabel())
            label->setText("Invalid Password");
        if (auto d = delegate())
            d->didFailVerification();
    }
    return true;
}

void LoginViewController::presentForgotPasswordViewController(UIButton &sender)
{
    auto forgot = std::make_shared<ForgotPasswordViewController>(UITableViewStyle::Grouped);
    auto nav = UINavigationController::create(forgot);
    if (!CommonUtils::isIOS7orLater())
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    if (CommonUtils::isIPad()) {
        // A popover from an earlier tap is dismissed and released first, so a second tap replaces
        // it and does not stack another on it.
        if (myPopoverController_) {
            myPopoverController_->dismissPopoverAnimated(true);
            myPopoverController_.reset();
        }
        myPopoverController_ = UIPopoverController::create(nav);
        forgot->setPopoverCtrl(myPopoverController_);
        // The button's frame is in the panel's coordinates, but the popover is anchored in view().
        // With a view 768 wide the panel's origin is (244, 200), so the button's origin (259, 4)
        // becomes (503, 204); the size stays as it is.
        CGRect frame = sender.frame();
        if (auto parent = sender.superview()) {
            CGPoint origin = parent->convertPointToView(frame.origin, view().get());
            frame.origin = origin;
        }
        myPopoverController_->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
            frame, view(), UIPopoverArrowDirectionAny, true);
        return;
    }
    // The lock's own stack opens over whatever is presented under the lock
    // (a mail being written, Help, a folder picker, a promotion that arrived
    // while locked), which stays as it is: closing the stack closes only it.
    presentViewControllerOverTopAnimatedCompletion(nav, true);
}
