// ForgotPasswordViewController: the two security questions, reached from the
// lock screen's info button. Sections 0 and 1 show a question and hold its
// answer field (tags -5 and -7); section 2 is "Next", which opens the
// passcode form in reset mode when both answers are right (the form gets the
// answers just verified, since the stored ones are digests) and otherwise
// shows "Your answer is incorrect!".
//
// On the iPad it lives in the lock screen's popover (closed by a tap
// outside); on the iPhone in a modal stack with a "Cancel" button. Texts are
// fixed English. Main thread only.
#pragma once

#include "app/PasswordHelper.h"
#include "platform/uikit/UIKit.h"

class ForgotPasswordViewController : public UITableViewController, public UITextFieldDelegate {
public:
    static constexpr int kAnswer1Tag = -5;
    static constexpr int kAnswer2Tag = -7;

    explicit ForgotPasswordViewController(UITableViewStyle style);

    const Password &passwd() const { return passwd_; }
    std::shared_ptr<UIPopoverController> popoverCtrl() const { return popoverCtrl_.lock(); }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> p) { popoverCtrl_ = std::move(p); }

    // The Cancel button's action: dismisses the modal stack.
    void dismiss();

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(UITableView &) override { return 3; }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override { return section == 2 ? 1 : 2; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field, NSRange range,
                                                                 const std::string &string) override;
    bool textFieldShouldReturn(UITextField &field) override;

private:
    Password passwd_;
    std::weak_ptr<UIPopoverController> popoverCtrl_;
};
