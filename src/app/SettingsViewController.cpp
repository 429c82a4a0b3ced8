/*
 * Shows the settings as table rows filled from the stored values, and sends each edit back to its
 * store. Switches go through setSwitch(), the FTP account fields through commitFtpField(), and the
 * Purge button through a sheet to purge(), while the passcode and the text options open screens of
 * their own. Rows are rebuilt on every appearance and after a picker's choice, which is how
 * changes made elsewhere become visible. Section and row numbers tie the row counts, the cell
 * building and the selection handling together, so a row added in one must be added in the others.
 */
#include "app/SettingsViewController.h"
#include "viewer/EncodingSettingViewController.h"
#include "viewer/FontSizeSettingViewController.h"
#include "app/WeakAction.h"

#include "app/PasswordHelper.h"
#include "app/PasswordSettingViewController.h"
#include "platform/foundation/FileManager.h"
#include "server/FtpAccount.h"
#include "server/FtpServerService.h"
#include "transfer/TransmissionViewController.h"
#include "app/PopoverContentSize.h"
#include "util/CommonUtils.h"

namespace {

// One switch row: its label, the key its first state is read from, and the method run on a change.
// That method names its key itself, so both must be the same key, or the switch would show one
// setting and store another.
struct SwitchRow {
    const char *label;
    const char *key;
    void (SettingsViewController::*action)(UISwitch &);
};

// Indexed by row number, so row 2 is "Enable Log". The length must agree with the row count of 3
// for this section and with the bound tested before the lookup.
const SwitchRow kFtpConnectionRows[] = {
    {"Remember User Name", kPrefRememberUsername, &SettingsViewController::switchSMBUserName},
    {"Remember Password", kPrefRememberPassword, &SettingsViewController::switchSMBPasswd},
    {"Enable Log", kPrefEnableFtpLog, &SettingsViewController::switchFTPLogging},
};

const UIColor kSystemBlue = UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1);

} // namespace

SettingsViewController::SettingsViewController(UITableViewStyle style)
    : UITableViewController(style), pref_(AppPreference::sharedAppPreference())
{
    setTitle("Settings");
    if (CommonUtils::isIPad())
        applyPopoverContentSize(*this, CGSizeMake(320, 600));
}

void SettingsViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    // The toolbar belongs to the navigation controller, not to this screen, so it stays hidden
    // after leaving until some screen shows it again.
    if (auto nav = navigationController())
        nav->setToolbarHidden(true);
    // The first row's title follows the lock, which the form may have changed.
    tableView()->reloadData();
}

int SettingsViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    switch (section) {
    case kSectionGeneral: return 3;
    case kSectionFtpConnection: return 3;
    case kSectionTextEditor: return 2;
    case kSectionFtpServer: return 2;
    default: return 0;
    }
}

std::string SettingsViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    switch (section) {
    case kSectionGeneral: return "General";
    case kSectionFtpConnection: return "FTP Connection";
    case kSectionTextEditor: return "Text Editor";
    case kSectionFtpServer: return "FTP Server";
    default: return "";
    }
}

// Makes a new switch on each call, with its state taken from the store, so a reload shows what is
// stored rather than what an earlier switch held.
std::shared_ptr<UISwitch> SettingsViewController::makeSwitch(const char *key, void (SettingsViewController::*action)(UISwitch &))
{
    auto sw = std::make_shared<UISwitch>(CGRectMake(0, 0, 79, 27));
    sw->setOn(pref_->boolForKey(key));
    sw->addTarget(weakAction(sharedAs<SettingsViewController>(), action), UIControlEventValueChanged);
    return sw;
}

UITableViewCellPtr SettingsViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                           const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    // Value1 has a detail label at the right, which the text editor rows below use without a null
    // check.
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "Cell");
    // All rows share one reuse identifier, so a recycled cell may bring another row's switch,
    // field, arrow or detail text. Whatever a branch below sets and the others do not must be
    // reset here.
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    if (auto detail = cell->detailTextLabel())
        detail->setText("");

    if (indexPath.section == kSectionGeneral) {
        switch (indexPath.row) {
        case 0:
            // The same test picks the form's mode when the row is tapped, so the title and the
            // form agree as long as the table is reloaded after the lock changes.
            cell->textLabel()->setText(PasswordHelper::isEnabledPassword() ? "Change Password" : "Set Password");
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
            cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
            break;
        case 1:
            cell->textLabel()->setText("Media Streaming");
            cell->setAccessoryView(makeSwitch(kPrefEnableMediaStreaming, &SettingsViewController::switchMediaStreaming));
            break;
        case 2: {
            cell->textLabel()->setText("Temporary Cache");
            auto button = UIButton::buttonWithType(UIButtonType::Custom);
            button->setTitleForState("Purge", UIControlStateNormal);
            if (CommonUtils::isIOS7orLater()) {
                button->setFrame(CGRectMake(0, 0, 50, 30));
                // A custom button's title is white by default and would be lost on a light cell.
                // Before iOS 7 the background image gives it contrast instead.
                button->setTitleColorForState(kSystemBlue, UIControlStateNormal);
            } else {
                button->setFrame(CGRectMake(0, 0, 80, 30));
                button->setBackgroundImageForState(UIImage::imageNamed("red_btn.png"), UIControlStateNormal);
            }
            button->addTarget(weakAction(sharedAs<SettingsViewController>(), &SettingsViewController::purgeCache),
                              UIControlEventTouchUpInside);
            purgeButton_ = button;
            cell->setAccessoryView(button);
            break;
        }
        }
    } else if (indexPath.section == kSectionFtpConnection && indexPath.row < 3) {
        // The row test in the condition above keeps this lookup inside the three entries.
        const SwitchRow &row = kFtpConnectionRows[indexPath.row];
        cell->textLabel()->setText(row.label);
        cell->setAccessoryView(makeSwitch(row.key, row.action));
    } else if (indexPath.section == kSectionTextEditor && indexPath.row < 2) {
        cell->detailTextLabel()->setFont(UIFont::systemFontOfSize(13));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
        if (indexPath.row == 0) {
            cell->textLabel()->setText("Text Encoding");
            // Stays empty when nothing is stored, so the naming call can tell a missing choice
            // from the number 0.
            std::optional<int64_t> stored;
            if (auto value = pref_->valueForKey(EncodingSettingViewController::kPrefKey)) stored = value->asInt();
            // A picker is made here only to turn the value into its name; it is never shown.
            cell->detailTextLabel()->setText(EncodingSettingViewController().encodingNameForValue(stored));
        } else {
            cell->textLabel()->setText("Font Size");
            cell->detailTextLabel()->setText(std::to_string(pref_->integerForKey(FontSizeSettingViewController::kPrefKey)));
        }
    } else if (indexPath.section == kSectionFtpServer && indexPath.row < 2) {
        // Both fields have this screen as their delegate, and the tags set below are what tells
        // them apart when commitFtpField() stores them.
        bool password = indexPath.row == 1;
        cell->textLabel()->setText(password ? "Password" : "User Name");
        auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 150, 30));
        field->setAutocapitalizationType(UITextAutocapitalizationType::None);
        field->setAutocorrectionType(UITextAutocorrectionType::No);
        field->setTextAlignment(NSTextAlignment::Right);
        field->setReturnKeyType(UIReturnKeyType::Done);
        field->setDelegate(weakAs<UITextFieldDelegate>());
        if (password) {
            // The password is a digest: it is never shown, only whether one is set.
            field->setTag(kFtpPasswordTag);
            field->setSecureTextEntry(true);
            field->setPlaceholder(FtpAccount::hasPassword() ? "Set" : "Not Set");
        } else {
            field->setTag(kFtpUserNameTag);
            field->setPlaceholder("None");
            field->setText(FtpAccount::userName());
        }
        cell->setAccessoryView(field);
    }
    return cell;
}

void SettingsViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    if (indexPath.section == kSectionTextEditor && indexPath.row < 2) {
        std::shared_ptr<TextOptionPickerViewController> picker;
        if (indexPath.row == 0)
            picker = std::make_shared<EncodingSettingViewController>(UITableViewStyle::Grouped);
        else
            picker = std::make_shared<FontSizeSettingViewController>(UITableViewStyle::Grouped);
        // The picker keeps this callback, so it holds the screen weakly and does nothing once the
        // screen is gone.
        std::weak_ptr<SettingsViewController> weak = sharedAs<SettingsViewController>();
        // The chosen value is not used: the reload reads the detail texts back from the
        // preferences, so the picker has to store its choice before it calls this.
        picker->setSelectedAction([weak](int64_t) {
            if (auto self = weak.lock()) {
                if (auto nav = self->navigationController())
                    nav->popViewControllerAnimated(true);
                self->tableView()->reloadData();
            }
        });
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(picker, true);
        return;
    }
    // The remaining rows act through the switch, button or field in their accessory view, so
    // tapping the row itself does nothing.
    if (indexPath.section != kSectionGeneral || indexPath.row != 0)
        return;
    auto form = std::make_shared<PasswordSettingViewController>(UITableViewStyle::Grouped);
    // The mode is settled when the form is pushed: an enabled passcode leads to the change form,
    // otherwise the form sets a first one.
    form->setAction(PasswordHelper::isEnabledPassword() ? PasswordSettingViewController::kActionChange
                                                        : PasswordSettingViewController::kActionSetNew);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(form, true);
}

// Changes the value in memory, then writes the file. No reload is needed, as the switch already
// shows its new state.
void SettingsViewController::setSwitch(UISwitch &sender, const char *key)
{
    pref_->setValueForKey(platform::PlistValue(sender.isOn()), key);
    pref_->save();
}

// A control's action passes only the sender, so each switch needs a method of its own to supply
// the key.
void SettingsViewController::switchMediaStreaming(UISwitch &sender) { setSwitch(sender, kPrefEnableMediaStreaming); }
void SettingsViewController::switchSMBUserName(UISwitch &sender) { setSwitch(sender, kPrefRememberUsername); }
void SettingsViewController::switchSMBPasswd(UISwitch &sender) { setSwitch(sender, kPrefRememberPassword); }
void SettingsViewController::switchFTPLogging(UISwitch &sender) { setSwitch(sender, kPrefEnableFtpLog); }

void SettingsViewController::purgeCache(UIButton &sender)
{
    auto sheet = std::make_shared<UIActionSheet>("", weakAs<UIActionSheetDelegate>(), "Cancel", "Purge",
                                                 std::vector<std::string>{});
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    sheet->setTag(kPurgeSheetTag);
    if (CommonUtils::isIPad()) {
        CGRect frame = sender.frame();
        // The frame is in the coordinates of the button's parent, while the sheet is anchored in
        // this screen's view. Only the origin is converted: a button at (250, 7) in a parent whose
        // corner lies at (0, 88) in the view gives (250, 95), with the size unchanged.
        if (auto parent = sender.superview())
            frame.origin = parent->convertPointToView(frame.origin, view().get());
        sheet->showFromRectInViewAnimated(frame, view(), true);
    } else {
        sheet->showInView(view());
    }
}

void SettingsViewController::actionSheetClickedButtonAtIndex(UIActionSheet &sheet, int buttonIndex)
{
    // The tag keeps other sheets from purging, and only the destructive button, "Purge", goes on.
    // Cancel falls through with nothing removed.
    if (sheet.tag() == kPurgeSheetTag && buttonIndex == sheet.destructiveButtonIndex())
        purge();
}

bool SettingsViewController::purge()
{
    // Both may hold many files: they are renamed aside at once and removed
    // on a worker.
    CommonUtils::removeItemInBackground(CommonUtils::getAppCacheFolderPath());
    // Tested after the cache folder has gone, so with a transfer running the cache is still purged
    // and the answer is false.
    if (TransmissionViewController::isAnyTransferRunning() || FtpServerService::sharedFtpServerService().online())
        return false;
    CommonUtils::removeItemInBackground(CommonUtils::getAppTempPath());
    return true;
}

void SettingsViewController::showError(const std::string &message)
{
    // There is no delegate, since nothing waits for the alert to be dismissed.
    auto alert = std::make_shared<UIAlertView>("Error", message, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    alert->show();
}

bool SettingsViewController::textFieldShouldReturn(UITextField &field)
{
    // Ending the editing stores the text (textFieldDidEndEditing); a field
    // that was not being edited is stored here.
    const bool editing = field.isEditing();
    field.resignFirstResponder();
    // The flag was read before resigning, because resigning ends the editing. Tested only now, it
    // would be false each time and the field would be stored twice, so a refused password would
    // show two alerts.
    if (!editing)
        commitFtpField(field);
    return true;
}

void SettingsViewController::textFieldDidEndEditing(UITextField &field) { commitFtpField(field); }

void SettingsViewController::commitFtpField(UITextField &field)
{
    if (field.tag() == kFtpUserNameTag) {
        // An unchanged name is not stored again. This also lets the user pass through an empty
        // field without an error while no name is set.
        if (field.text() == FtpAccount::userName())
            return;
        // A refused name is replaced by the stored one, so the field does not go on showing a name
        // that is not in use.
        if (!FtpAccount::setUserName(field.text())) {
            field.setText(FtpAccount::userName());
            showError("The FTP server's user name cannot be empty.");
        }
        return;
    }
    if (field.tag() == kFtpPasswordTag) {
        std::string password = field.text();
        // The field never shows the stored password, so empty means that nothing was typed, not
        // that the password should be cleared.
        if (password.empty())
            return;
        // The name on screen (typed but not yet returned) goes with it.
        std::string name = FtpAccount::userName();
        // The lookup finds nothing when the name row has no field on the table at the moment, for
        // instance when scrolled away. The stored name then stands, as it does when the field is
        // empty.
        if (auto nameField = std::dynamic_pointer_cast<UITextField>(tableView()->viewWithTag(kFtpUserNameTag));
            nameField && !nameField->text().empty())
            name = nameField->text();
        // An empty name stops the test before setAccount() is called, and the same check picks the
        // message. On either failure the typed password stays in the field for another try.
        if (name.empty() || !FtpAccount::setAccount(name, password)) {
            showError(name.empty() ? "Set the FTP server's user name first." : "The password could not be stored.");
            return;
        }
        // Emptying the field makes a later commit of it a no-op. The placeholder is set by hand
        // because the table is not reloaded here.
        field.setText("");
        field.setPlaceholder("Set");
    }
}
