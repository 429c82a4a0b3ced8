/*
 * Shows the passcode form and saves it, in one of three modes set by action_: change, reset, or a
 * first passcode. The Password value passwd_ is the form's model: each edit writes into it by
 * field tag, and cells are filled from it again whenever they are built, so typed text survives a
 * reload. Save copies that value to a work queue for the checks and digests, then returns to the
 * main queue to store the change and close the screen. While this runs, saving_ blocks a second
 * Save.
 */
#include "app/PasswordSettingViewController.h"
#include "app/WeakAction.h"

#include "app/PopoverContentSize.h"
#include "platform/dispatch/Dispatch.h"
#include "util/CommonUtils.h"

namespace {

// Describes one text row; the tag is what ties its field to a member of passwd_, through
// fieldForTag.
struct FieldRow {
    const char *label;
    int tag;
    bool secure;
};

// Indexed by table row, so the order here is the order on screen and the lengths must agree with
// the row counts given for sections 1 and 2. Password and its confirmation have the same tags in
// both tables, so they reach the same members in every mode.
constexpr FieldRow kChangeRows[] = {{"Old Password", -1, true}, {"Password", -2, true}, {"Confirm Password", -3, true}};
constexpr FieldRow kNewRows[] = {{"Password", -2, true}, {"Confirm Password", -3, true}};
constexpr FieldRow kQuestionRows[] = {{"Question 1", -4, false}, {"Answer", -5, false}, {"Question 2", -6, false}, {"Answer", -7, false}};

} // namespace

PasswordSettingViewController::PasswordSettingViewController(UITableViewStyle style) : UITableViewController(style)
{
    setTitle("Password");
    if (CommonUtils::isIPad())
        applyPopoverContentSize(*this, CGSizeMake(320, 600));
    passwd_.enablePassword = PasswordHelper::isEnabledPassword();
    // Questions are kept readable; answers only as digests, so they start
    // empty (mode 2 receives the verified ones).
    auto q1 = PasswordHelper::storedQuestion1();
    auto q2 = PasswordHelper::storedQuestion2();
    // An empty stored question stays nullopt, so the checks treat it as not entered.
    if (!q1.empty())
        passwd_.question1 = q1;
    if (!q2.empty())
        passwd_.question2 = q2;
}

// Call before the cells are built: a cell reads its value only when it is made, and nothing here
// reloads the table.
void PasswordSettingViewController::setVerifiedAnswers(const std::string &answer1, const std::string &answer2)
{
    passwd_.answer1 = answer1.empty() ? std::nullopt : std::optional<std::string>(answer1);
    passwd_.answer2 = answer2.empty() ? std::nullopt : std::optional<std::string>(answer2);
}

void PasswordSettingViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
        "Save", UIBarButtonItemStyle::Bordered,
        weakItemAction(sharedAs<PasswordSettingViewController>(), &PasswordSettingViewController::save)));
}

int PasswordSettingViewController::numberOfSectionsInTableView(UITableView &)
{
    // With the switch off only its own section remains, so the passcode and question rows vanish.
    return passwd_.enablePassword ? 3 : 1;
}

int PasswordSettingViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    switch (section) {
    // A reset has no switch row, but the section stays with zero rows so that sections 1 and 2
    // keep their numbers.
    case 0: return action_ == kActionReset ? 0 : 1;
    case 1: return action_ == kActionChange ? 3 : 2;
    case 2: return 4;
    default: return 0;
    }
}

std::string PasswordSettingViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    return section == 2 ? "Forgot Password" : "";
}

// Gives a pointer into passwd_, so callers read and write the form's value directly; an unknown
// tag gives null.
std::optional<std::string> *PasswordSettingViewController::fieldForTag(int tag)
{
    switch (tag) {
    case -1: return &passwd_.oldPassword;
    case -2: return &passwd_.password;
    case -3: return &passwd_.confirmPassword;
    case -4: return &passwd_.question1;
    case -5: return &passwd_.answer1;
    case -6: return &passwd_.question2;
    case -7: return &passwd_.answer2;
    default: return nullptr;
    }
}

UITableViewCellPtr PasswordSettingViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                  const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    // A reused cell still carries the field or switch of the row it showed before.
    cell->setAccessoryView(nullptr);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));

    if (indexPath.section == 0) {
        cell->textLabel()->setText("Enable Password");
        auto sw = std::make_shared<UISwitch>(CGRectMake(0, 0, 79, 27));
        sw->setOn(passwd_.enablePassword);
        sw->addTarget(weakAction(sharedAs<PasswordSettingViewController>(),
                                 &PasswordSettingViewController::enableOrDisablePassword),
                      UIControlEventValueChanged);
        cell->setAccessoryView(sw);
        return cell;
    }

    // The row bounds are tested before indexing, so a path outside the tables leaves row null and
    // yields a plain cell.
    const FieldRow *row = nullptr;
    if (indexPath.section == 1) {
        if (action_ == kActionChange && indexPath.row < 3)
            row = &kChangeRows[indexPath.row];
        else if (action_ != kActionChange && indexPath.row < 2)
            row = &kNewRows[indexPath.row];
    } else if (indexPath.section == 2 && indexPath.row < 4) {
        row = &kQuestionRows[indexPath.row];
    }
    if (!row)
        return cell;
    cell->textLabel()->setText(row->label);
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 150, 30));
    field->setPlaceholder("None");
    field->setAutocapitalizationType(UITextAutocapitalizationType::None);
    field->setTextAlignment(NSTextAlignment::Right);
    field->setReturnKeyType(UIReturnKeyType::Done);
    field->setDelegate(weakAs<UITextFieldDelegate>());
    field->setTag(row->tag);
    field->setSecureTextEntry(row->secure);
    // Two tests in one: the tag must be known and the value entered. Without this refill, a row
    // scrolled away or reloaded would come back empty.
    if (auto value = fieldForTag(row->tag); value && *value)
        field->setText(**value);
    cell->setAccessoryView(field);
    return cell;
}

bool PasswordSettingViewController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field,
                                                                                            NSRange range,
                                                                                            const std::string &string)
{
    // The field still holds its old text at this point, so the new text is worked out here: "abc"
    // with the range at 1, length 1, replaced by "X" gives "aXc".
    std::string text = stringByReplacingCharactersInRange(field.text(), range, string);
    // Stored at each edit, so Save sees the latest text even while the field is being edited;
    // empty text becomes nullopt, "not entered".
    if (auto value = fieldForTag(field.tag()))
        *value = CommonUtils::isEmptyString(text) ? std::nullopt : std::optional<std::string>(text);
    return true;
}

bool PasswordSettingViewController::textFieldShouldReturn(UITextField &field)
{
    field.resignFirstResponder();
    return true;
}

void PasswordSettingViewController::enableOrDisablePassword(UISwitch &sender)
{
    // Changes only the form's copy; the stored switch follows when Save is tapped. The reload then
    // shows or hides the other sections.
    passwd_.enablePassword = sender.isOn();
    tableView()->reloadData();
}

void PasswordSettingViewController::showError(const platform::OptError &error)
{
    auto alert = std::make_shared<UIAlertView>("Error", error ? error->localizedDescription : std::string(),
                                               std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
    alert->show();
}

void PasswordSettingViewController::close()
{
    if (auto nav = navigationController())
        nav->popViewControllerAnimated(true);
}

void PasswordSettingViewController::save()
{
    if (saving_)
        return; // the first Save is still making its digests
    // Turning the lock off makes no digests, so it is done at once on the main thread, with no
    // overlay.
    if (action_ == kActionChange && !passwd_.enablePassword) {
        passwdHelper_.disablePassword();
        close();
        return;
    }
    // Answers left empty keep the stored ones, which cannot be shown.
    if (action_ == kActionChange)
        passwd_.keepStoredAnswers = true;
    // The checks compare digests and the save makes new ones, each a
    // noticeable fraction of a second: they run on a work queue under the
    // loading overlay, and nothing is written until every digest is made.
    saving_ = true;
    // Held strongly by both blocks, so the overlay can be taken off this same view even if the
    // controller is gone by then.
    std::shared_ptr<UIView> covered = view();
    CommonUtils::showLoadingActivatorInView(covered);
    // Weak, so a save under way does not keep a closed screen alive.
    std::weak_ptr<PasswordSettingViewController> weak = sharedAs<PasswordSettingViewController>();
    // The worker gets copies, so edits made while it runs neither race with it nor mix into the
    // state being saved.
    const Password passwd = passwd_;
    const int action = action_;
    platform::dispatch::async(platform::dispatch::global(), [weak, covered, passwd, action] {
        PasswordHelper helper;
        platform::OptError error;
        const bool valid = action == kActionChange ? helper.canUpdatePasswordError(passwd, &error)
                                                   : helper.canSaveNewPasswordError(passwd, &error);
        // Stays empty when a check fails; error then holds the reason.
        std::optional<LockChange> change;
        if (valid)
            change = helper.lockChangeForSave(passwd);
        // Back to the main queue, which both the views and applyLockChange require.
        platform::dispatch::async(platform::dispatch::main(), [weak, covered, error, change] {
            CommonUtils::removeLoadingActivatorFromView(covered);
            auto self = weak.lock();
            platform::OptError failed = error;
            // Applied before self is tested, so a valid save is still stored when the screen has
            // been closed meanwhile. A change exists only after a passed check, so no validation
            // error is overwritten here.
            if (change)
                failed = PasswordHelper().applyLockChange(*change);
            if (!self)
                return;
            // Released before the error is shown, so the user can correct the form and save again.
            self->saving_ = false;
            if (failed)
                return self->showError(failed);
            self->finishSave();
        });
    });
}

// Leaves the way the screen was opened: change and first passcode pop one level off the navigation
// stack, while a reset closes the whole forgot-password stack, as a popover on the iPad and as a
// modal screen elsewhere.
void PasswordSettingViewController::finishSave()
{
    if (action_ != kActionReset)
        return close();
    if (CommonUtils::isIPad()) {
        if (auto popover = popoverCtrl())
            popover->dismissPopoverAnimated(true);
    } else {
        dismissViewControllerAnimatedCompletion(true);
    }
}
