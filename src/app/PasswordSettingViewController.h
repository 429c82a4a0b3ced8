// PasswordSettingViewController: the passcode form. Three modes (`action`):
// 0 sets a first passcode, 1 changes it or switches the lock off, 2 resets
// it after the security questions. Rows: the "Enable Password" switch (not
// in mode 2); the passcode fields ("Old Password" in mode 1 only, tag -1;
// "Password" -2; "Confirm Password" -3; all secure); the questions and
// answers (tags -4 to -7).
//
// The stored questions are shown; the stored answers are digests and cannot
// be: in mode 1 an answer field left empty keeps the stored answer and a
// typed one replaces it; mode 2 starts with the answers the forgot-password
// screen has just verified. An emptied field counts as not entered. Save
// validates by mode (PasswordHelper) and shows "Error" with the message on a
// failure, also when the keychain refuses the new digests (the form then
// stays, and the lock as it was). The checks and the new digests run on a
// work queue under the "Loading..." overlay (they are slow on purpose); the
// new lock is then stored in one step on the main thread. Texts are fixed
// English. Main thread only.
#pragma once

#include "app/PasswordHelper.h"
#include "platform/uikit/UIKit.h"

class PasswordSettingViewController : public UITableViewController, public UITextFieldDelegate {
public:
    static constexpr int kActionSetNew = 0;
    static constexpr int kActionChange = 1;
    static constexpr int kActionReset = 2;

    explicit PasswordSettingViewController(UITableViewStyle style);

    int action() const { return action_; }
    void setAction(int action) { action_ = action; }
    std::shared_ptr<UIPopoverController> popoverCtrl() const { return popoverCtrl_.lock(); }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> p) { popoverCtrl_ = std::move(p); }
    // Mode 2: the answers just verified by the forgot-password screen.
    void setVerifiedAnswers(const std::string &answer1, const std::string &answer2);
    const Password &passwd() const { return passwd_; }

    // The Save button's action.
    void save();
    // The switch's action.
    void enableOrDisablePassword(UISwitch &sender);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(UITableView &) override;
    int tableViewNumberOfRowsInSection(UITableView &, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field, NSRange range,
                                                                 const std::string &string) override;
    bool textFieldShouldReturn(UITextField &field) override;

private:
    std::optional<std::string> *fieldForTag(int tag);
    void showError(const platform::OptError &error);
    void close();
    // After a save that stored the new lock: back, or away in reset mode.
    void finishSave();

    PasswordHelper passwdHelper_;
    Password passwd_;
    int action_ = kActionSetNew;
    bool saving_ = false; // a Save's digests are being made
    std::weak_ptr<UIPopoverController> popoverCtrl_;
};
