/*
 * Shows one server record as a table form and turns each edit back into a change of that record.
 * Rows are built on demand from serverInfo_, and field and control callbacks write to it, so the
 * record rather than the views is the form's state: a row that scrolls away and returns is rebuilt
 * from current values. Tags link the two sides, telling a callback which entry a field edits and
 * letting other methods find a visible row. Saving and removal both go through ServerInfoService,
 * then post one notification and pop. serverInfo_ must be set before the table asks for cells.
 */
#include "browser/servers/ServerSettingsViewController.h"

#include "app/WeakAction.h"
#include "browser/servers/ServerListViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf8.h"
#include "remote/WrapperPorxy.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/ServerInfoService.h"
#include "util/ui/MyImage.h"
#include "util/ui/VNTEncodingSelectionViewController.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// A missing value and a stored empty string count alike, so a caller may dereference the value
// once this returns false.
bool isEmpty(const std::optional<std::string> &value) { return !value || value->empty(); }

// A property text read as a boolean, as the platform's strings read: after
// blanks, an optional sign and leading zeros, "Y", "y", "T", "t" or a digit
// 1-9 is true.
bool readsAsTrue(const std::string &text)
{
    // For " +007" the index passes the blank, the sign and two zeros and stops at '7', so the text
    // is true. "NO" stops at 'N' and is false.
    size_t i = 0;
    // The cast matters for UTF-8 text: where char is signed, bytes from 0x80 up are negative, and
    // isspace is undefined for such values.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // At most one sign is skipped, so "+-1" stops at '-' and reads as false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    // Empty text, blanks alone, a lone sign and "000" all end here, before text[i] is read below.
    if (i >= text.size())
        return false;
    // Only this one character decides; the rest of the text is not looked at. "10" is true, while
    // "0.5" loses its zero, stops at '.' and is false.
    char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// A property text read as a 64-bit number; a text that is not a number
// reads as 0.
int64_t readsAsNumber(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

} // namespace

ServerSettingsViewController::ServerSettingsViewController(UITableViewStyle style) : UITableViewController(style) {}

// The form has to be owned by a shared_ptr, because later methods take shared and weak handles to
// it through sharedAs and weakAs.
std::shared_ptr<ServerSettingsViewController> ServerSettingsViewController::initWithStyle(UITableViewStyle style)
{
    return std::make_shared<ServerSettingsViewController>(style);
}

void ServerSettingsViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle(localized("save", "Save"), UIBarButtonItemStyle::Bordered,
                                   weakItemAction(sharedAs<ServerSettingsViewController>(),
                                                  &ServerSettingsViewController::saveSetting)));
    // iOS 7 replaced the popover size property with preferredContentSize, so older systems get the
    // same size through the earlier one.
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 600));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 600));
    }
}

void ServerSettingsViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    // The toolbar belongs to the navigation controller and is shared by its screens, so it is
    // hidden at each appearance and not just once at load.
    if (auto nav = navigationController())
        nav->setToolbarHiddenAnimated(true, animated);
}

void ServerSettingsViewController::viewWillDisappear(bool animated)
{
    // Becomes true on any disappearance: Back, the pop after a save or removal, or the charset
    // list covering the form. Nothing in this class sets it back to false.
    canncelled_ = true;
    UITableViewController::viewWillDisappear(animated);
}

// --- Saving

void ServerSettingsViewController::saveSetting()
{
    // On failure saveServerInfo has already shown the alert that fits, so there is nothing more to
    // report here.
    if (!saveServerInfo())
        return;
    platform::NotificationCenter::defaultCenter().postNotification(kSignedInNotification);
    if (auto nav = navigationController())
        nav->popViewControllerAnimated(true);
}

bool ServerSettingsViewController::saveServerInfo()
{
    auto &info = *serverInfo_;
    // What was recorded about the server may not hold for the address or protocol now entered, so
    // both go back to having no value, which is different from false. This runs ahead of the
    // checks, so a refused save has cleared them too.
    info.setSupportMLSD(std::nullopt);
    info.setSupportUTF8(std::nullopt);
    info.forgetFolderAnswers();
    if (info.protocolType() == ServerProtocolFTP) {
        auto address = info.valueForKey(SMB_SERVER_ADDR_KEY);
        if (isEmpty(address)) {
            showAlert(localized("serversettings.no.address", "Please input FTP server address!"));
            return false;
        }
        // Has to follow the address check, which guarantees a usable default: with no name and the
        // address "nas:21", the server is named "nas:21".
        if (info.displayName().empty())
            info.setDisplayName(*address);
        // Turns a missing user name into a stored empty one; a name that was entered stays as it
        // is.
        if (isEmpty(info.valueForKey(SMB_USER_NAME_KEY)))
            info.setValueForKey(std::string(), SMB_USER_NAME_KEY);
        // Takes the password from the field itself when its row is in the view tree. If the row
        // has scrolled away no field is found, and the value recorded while typing stands.
        // isViewLoaded is asked first because view() would otherwise load the view.
        if (isViewLoaded())
            if (auto field = std::dynamic_pointer_cast<UITextField>(view()->viewWithTag(kPasswordTag)))
                info.setValueForKey(field->text(), SMB_PASSWORD_KEY);
    }
    // The branch above has already replaced an empty name with the address, so this check is for
    // records of another protocolType.
    if (info.displayName().empty()) {
        showAlert(localized("serversettings.no.display.name", "Please input Display Name!"));
        return false;
    }
    // The editing flag alone chooses between updating a stored record and adding a new one, so it
    // must match the record that was set.
    auto store = ServerInfoService::sharedServerInfoService();
    bool stored = isInEditingStatus_ ? store->updateServerInfo(serverInfo_) : store->saveServerInfo(serverInfo_);
    if (!stored) {
        // The form stays with everything typed, so the user can save again
        // once the store takes it.
        showAlert(localized("serversettings.save.failed", "The server could not be saved. Please try again."));
        return false;
    }
    return true;
}

void ServerSettingsViewController::showAlert(const std::string &message)
{
    // The alert has no delegate and a single button, so nothing in the form runs when it is
    // dismissed.
    auto alert = std::make_shared<UIAlertView>("", message, std::weak_ptr<UIAlertViewDelegate>(),
                                               localized("ok", "OK"), std::vector<std::string>{});
    alert->show();
}

// --- Charset

std::string ServerSettingsViewController::encodingNameForValue(int64_t value)
{
    // The names are those of the charset list itself (without "Automatic").
    auto picker = std::make_shared<VNTEncodingSelectionViewController>(UITableViewStyle::Plain, true);
    // The list is built just for this lookup and dropped on return; it is not shown.
    return picker->encodingNameForValue(value);
}

std::string ServerSettingsViewController::encodingName() const
{
    // A form without a record gets the default name as well, instead of dereferencing a null
    // pointer.
    auto stored = serverInfo_ ? serverInfo_->valueForKey(SETTING_FTP_SERVER_CHARSET) : std::nullopt;
    if (!stored)
        return "UTF8";
    std::string name = encodingNameForValue(readsAsNumber(*stored));
    return name.empty() ? "UTF8" : name;
}

void ServerSettingsViewController::showCharsetPicker()
{
    auto picker = std::make_shared<VNTEncodingSelectionViewController>(UITableViewStyle::Plain, true);
    auto stored = serverInfo_->valueForKey(SETTING_FTP_SERVER_CHARSET);
    // Only a missing value takes kDefaultCharset. A stored text that is no number is looked up as
    // 0.
    picker->selectedValue = picker->encodingNameForValue(stored ? readsAsNumber(*stored) : kDefaultCharset);
    // The handler holds the form and the list weakly: the list is the form's
    // pushed screen and holds the handler.
    std::weak_ptr<ServerSettingsViewController> weakSelf = sharedAs<ServerSettingsViewController>();
    std::weak_ptr<VNTEncodingSelectionViewController> weakPicker = picker;
    picker->selectedHandler = [weakSelf, weakPicker](int32_t row) {
        auto self = weakSelf.lock();
        // These locked pointers keep the form and the list alive until the handler returns, even
        // though the pop below can drop the navigation controller's hold on the list, which owns
        // this handler.
        auto list = weakPicker.lock();
        if (!self || !list)
            return;
        // A row without a value leaves the record's charset alone, but the list still closes.
        if (auto value = list->encodingValueForSelectedIndex(row))
            self->didChooseCharset(*value);
        // Pops only while the list is on top. A second choice arriving after the list has gone
        // would otherwise pop the form itself.
        if (auto nav = self->navigationController(); nav && nav->topViewController() == list)
            nav->popViewControllerAnimated(true);
    };
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(picker, true);
}

void ServerSettingsViewController::didChooseCharset(int64_t value)
{
    char text[32];
    // Stored as decimal text, which readsAsNumber turns back: 0x08000100 becomes "134217984". The
    // longest 64-bit value takes 20 characters plus the terminator, so 32 bytes are enough.
    std::snprintf(text, sizeof text, "%" PRId64, value);
    serverInfo_->setValueForKey(std::string(text), SETTING_FTP_SERVER_CHARSET);
    if (isInEditingStatus_)
        ServerInfoService::sharedServerInfoService()->updateServerInfo(serverInfo_);
    // Updates the visible row in place. If the row is scrolled away no cell carries the tag, and
    // configureFTPCell reads the new name when it builds the row again.
    if (isViewLoaded())
        if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(view()->viewWithTag(kCharsetCellTag)))
            cell->detailTextLabel()->setText(encodingName());
}

// --- Controls

void ServerSettingsViewController::protocolSelected(UISegmentedControl &sender)
{
    // The order must match the segment titles and the selected index worked out in
    // configureFTPCell: 0 is FTP, 1 is SFTP, 2 is FTPS.
    static const char *const values[] = {SETTING_PROTOCOL_FTP, SETTING_PROTOCOL_SFTP, SETTING_PROTOCOL_FTPS};
    int index = sender.selectedSegmentIndex();
    // UIKit reports -1 when no segment is selected; the stored protocol is then kept.
    if (index >= 0 && index < 3)
        serverInfo_->setValueForKey(std::string(values[index]), SETTING_FTP_PROTOCOL_KEY);
}

void ServerSettingsViewController::modeSelected(UISegmentedControl &sender)
{
    // Segment 1 is Active, as laid out in configureFTPCell; any other index, including no
    // selection, is stored as passive.
    serverInfo_->setValueForKey(std::string(sender.selectedSegmentIndex() == 1 ? SETTING_FTP_ACTIVE : SETTING_FTP_PASSIVE),
                                SETTING_FTP_MODE_KEY);
}

void ServerSettingsViewController::useExternalIPSelected(UISwitch &sender)
{
    // readsAsTrue reads these texts back by their first letter: 'Y' is true, 'N' is false.
    serverInfo_->setValueForKey(std::string(sender.isOn() ? "YES" : "NO"), SETTING_FTP_EXTERNAL_IP);
}

void ServerSettingsViewController::switchShowHiddenFiles(UISwitch &sender)
{
    // Off has to be written as "NO" and not by leaving the value out, because the row shows a
    // missing value as on.
    serverInfo_->setValueForKey(std::string(sender.isOn() ? "YES" : "NO"), SETTING_FTP_SHOW_HIDDEN_FILES);
}

bool ServerSettingsViewController::textFieldShouldChangeCharactersInRangeReplacementString(UITextField &field,
                                                                                           NSRange range,
                                                                                           const std::string &string)
{
    // The range counts UTF-16 units of the field's text.
    std::u16string units = platform::utf16FromUTF8(field.text());
    // start is clamped first so that the subtraction on the next line cannot wrap below zero. With
    // 4 units and a range of location 3, length 5, start is 3 and length becomes 1.
    size_t start = std::min(range.location, units.size());
    size_t length = std::min(range.length, units.size() - start);
    // UIKit asks before it changes the field, so field.text() is still the old text and the result
    // is worked out here. Typing "s" at location 4 of "host" gives "hosts"; a backspace arrives as
    // location 3, length 1 with an empty string and gives "hos".
    units.replace(start, length, platform::utf16FromUTF8(string));
    std::string text = platform::utf8FromUTF16(units);
    switch (field.tag()) {
    case kDisplayNameTag: serverInfo_->setDisplayName(text); break;
    case kServerAddressTag: serverInfo_->setValueForKey(text, SMB_SERVER_ADDR_KEY); break;
    case kDomainSuffixTag: serverInfo_->setValueForKey(text, SMB_DOMAIN_SUFFIX_KEY); break;
    case kUserNameTag: serverInfo_->setValueForKey(text, SMB_USER_NAME_KEY); break;
    case kPasswordTag: serverInfo_->setValueForKey(text, SMB_PASSWORD_KEY); break;
    default: break;
    }
    // Lets the field make the same edit itself; refusing would leave the screen and the record
    // with different texts.
    return true;
}

bool ServerSettingsViewController::textFieldShouldReturn(UITextField &field)
{
    field.resignFirstResponder();
    return true;
}

// --- Removal

void ServerSettingsViewController::popupDeleteActionFromRect(CGRect rect)
{
    // The form is the sheet's delegate, so the choice comes back later in
    // actionSheetClickedButtonAtIndex, which recognises the sheet by its tag. Nothing is removed
    // here.
    auto sheet = std::make_shared<UIActionSheet>("", weakAs<UIActionSheetDelegate>(), localized("cancel", "Cancel"),
                                                 localized("serversettings.remove", "Remove"),
                                                 std::vector<std::string>{});
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    sheet->setTag(kDeleteSheetTag);
    // On iPad the sheet is anchored to rect, which must be in the coordinates of view(); elsewhere
    // rect is not used.
    if (CommonUtils::isIPad())
        sheet->showFromRectInViewAnimated(rect, view(), true);
    else
        sheet->showInView(view());
}

void ServerSettingsViewController::actionSheetClickedButtonAtIndex(UIActionSheet &sheet, int buttonIndex)
{
    if (sheet.tag() == kDeleteSheetTag && buttonIndex == sheet.destructiveButtonIndex())
        removeServer();
}

void ServerSettingsViewController::removeServer()
{
    // The form still holds the record object after its deletion from the store, so the proxy can
    // be built from it to sign out and purge the cache. The deletion also has to precede the
    // notification, or the reloading list could read the server again.
    ServerInfoService::sharedServerInfoService()->deleteServerInfo(serverInfo_);
    auto proxy = WrapperPorxy::initWithServerInfo(serverInfo_);
    proxy->signOut();
    proxy->purgeCache();
    platform::NotificationCenter::defaultCenter().postNotification(kSignedInNotification);
    if (auto nav = navigationController())
        nav->popViewControllerAnimated(true);
}

// --- Table

int ServerSettingsViewController::numberOfSectionsInTableView(UITableView &)
{
    // The remove section has the highest number, so leaving it out for a new server does not shift
    // the other two.
    return isInEditingStatus_ ? 3 : 2;
}

int ServerSettingsViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    switch (section) {
    // Must equal the number of ConnectionRow entries, kRowDisplayName (0) to kRowCharset (6). A
    // new row needs an entry there, a case in configureFTPCell and a higher count here.
    case kSectionConnection: return 7;
    case kSectionLogin: return 2;
    case kSectionRemove: return isInEditingStatus_ ? 1 : 0;
    default: return 0;
    }
}

std::string ServerSettingsViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    if (section == kSectionConnection)
        return localized("serversettings.ftp.connection", "FTP Connection");
    if (section == kSectionLogin)
        return localized("serversettings.login.as", "Login As...");
    return {};
}

UITableViewCellPtr ServerSettingsViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                               const NSIndexPath &indexPath)
{
    // All rows share one identifier, so a recycled cell may come from any other row. Whatever
    // configureFTPCell can set on a cell for one row has to be undone below, or it would show up
    // in another.
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "Cell");
    } else {
        cell->textLabel()->setText("");
        cell->detailTextLabel()->setText("");
        cell->setAccessoryView(nullptr);
        cell->imageView()->setImage(nullptr);
        // A leftover kCharsetCellTag would let didChooseCharset write the charset name into the
        // wrong row.
        cell->setTag(0);
        cell->setBackgroundColor(UIColor::whiteColor());
        for (auto &sub : cell->contentView()->subviews())
            if (std::dynamic_pointer_cast<UILabel>(sub) && sub != cell->textLabel() && sub != cell->detailTextLabel())
                sub->removeFromSuperview();
    }
    // These defaults apply to new and recycled cells alike and must come before configureFTPCell,
    // which overrides them for some rows.
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    configureFTPCell(cell, indexPath);
    return cell;
}

std::shared_ptr<UITextField> ServerSettingsViewController::makeField(int tag, const std::string &text, bool secure,
                                                                     bool plainInput)
{
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 170, 20));
    // The tag decides which record entry receives the typed text, so it must be one that the text
    // callback's switch handles.
    field->setTag(tag);
    field->setText(text);
    field->setPlaceholder(tag == kServerAddressTag ? "HOST:PORT" : localized("serversettings.optional", "Optional"));
    field->setFont(UIFont::systemFontOfSize(15));
    field->setTextAlignment(NSTextAlignment::Right);
    field->setReturnKeyType(UIReturnKeyType::Done);
    field->setAutocorrectionType(UITextAutocorrectionType::No);
    // Set for the address, user name and password, where an automatic capital would change the
    // value; the display name keeps the usual behaviour.
    if (plainInput)
        field->setAutocapitalizationType(UITextAutocapitalizationType::None);
    field->setSecureTextEntry(secure);
    // The delegate is passed weakly because the form owns the table that holds the cell and this
    // field; a strong link back would form a cycle.
    field->setDelegate(weakAs<UITextFieldDelegate>());
    return field;
}

void ServerSettingsViewController::configureFTPCell(const UITableViewCellPtr &cell, const NSIndexPath &indexPath)
{
    auto &info = *serverInfo_;
    auto self = sharedAs<ServerSettingsViewController>();
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    // The three helpers below capture locals by reference, so they are valid only during this
    // call. Each puts its control in the accessory view and turns off selection, since the control
    // and not the row takes the touch.
    auto segmented = [&](std::vector<std::string> titles, int selected,
                         void (ServerSettingsViewController::*action)(UISegmentedControl &)) {
        auto control = std::make_shared<UISegmentedControl>(std::move(titles));
        control->setFrame(CGRectMake(0, 0, 150, 30));
        control->setTitleFontForState(UIFont::boldSystemFontOfSize(13), UIControlStateNormal);
        control->setSelectedSegmentIndex(selected);
        control->addTarget(weakAction(self, action), UIControlEventValueChanged);
        cell->setAccessoryView(control);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    };
    auto toggle = [&](bool on, void (ServerSettingsViewController::*action)(UISwitch &)) {
        auto control = std::make_shared<UISwitch>(CGRectMake(0, 0, 79, 27));
        control->setOn(on);
        control->addTarget(weakAction(self, action), UIControlEventValueChanged);
        cell->setAccessoryView(control);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    };
    auto field = [&](int tag, const std::string &text, bool secure, bool plainInput) {
        cell->setAccessoryView(makeField(tag, text, secure, plainInput));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    };
    if (indexPath.section == kSectionConnection) {
        switch (indexPath.row) {
        case kRowDisplayName:
            cell->textLabel()->setText(localized("serversettings.display.name", "Display Name"));
            field(kDisplayNameTag, info.displayName(), false, false);
            break;
        case kRowAddress:
            cell->textLabel()->setText(localized("serversettings.ftp.server", "FTP Server"));
            field(kServerAddressTag, info.valueForKey(SMB_SERVER_ADDR_KEY).value_or(""), false, true);
            break;
        case kRowProtocol: {
            cell->textLabel()->setText(localized("serversettings.protocol", "Protocol"));
            auto value = info.valueForKey(SETTING_FTP_PROTOCOL_KEY).value_or("");
            // A missing or unknown protocol text selects FTP.
            int selected = value == SETTING_PROTOCOL_SFTP ? 1 : value == SETTING_PROTOCOL_FTPS ? 2 : 0;
            segmented({"FTP", "SFTP", "FTPS"}, selected, &ServerSettingsViewController::protocolSelected);
            break;
        }
        case kRowMode:
            cell->textLabel()->setText(localized("serversettings.transfer.mode", "Transfer Mode"));
            // Anything but the stored active value, including none, selects Passive.
            segmented({localized("serversettings.passive", "Passive"), localized("serversettings.active", "Active")},
                      info.valueForKey(SETTING_FTP_MODE_KEY).value_or("") == SETTING_FTP_ACTIVE ? 1 : 0,
                      &ServerSettingsViewController::modeSelected);
            break;
        case kRowExternalIP: {
            cell->textLabel()->setText(localized("serversettings.external.ip", "Use Server External IP"));
            auto value = info.valueForKey(SETTING_FTP_EXTERNAL_IP);
            // A missing value shows as off here.
            toggle(value && readsAsTrue(*value), &ServerSettingsViewController::useExternalIPSelected);
            break;
        }
        case kRowHiddenFiles: {
            cell->textLabel()->setText(localized("serversettings.show.hidden", "Show Hidden Files"));
            auto value = info.valueForKey(SETTING_FTP_SHOW_HIDDEN_FILES);
            // A missing value shows as on, the reverse of the external IP row: only a stored text
            // that readsAsTrue rejects, such as "NO", turns the switch off.
            toggle(!value || readsAsTrue(*value), &ServerSettingsViewController::switchShowHiddenFiles);
            break;
        }
        case kRowCharset:
            cell->textLabel()->setText(localized("serversettings.charset", "Server Charset"));
            cell->detailTextLabel()->setFont(UIFont::systemFontOfSize(13));
            cell->detailTextLabel()->setText(encodingName());
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
            // Lets didChooseCharset find this cell to refresh its name without reloading the
            // table.
            cell->setTag(kCharsetCellTag);
            break;
        default: break;
        }
    } else if (indexPath.section == kSectionLogin) {
        if (indexPath.row == 0) {
            cell->textLabel()->setText(localized("serversettings.user.name", "User Name"));
            field(kUserNameTag, info.valueForKey(SMB_USER_NAME_KEY).value_or(""), false, true);
        } else {
            cell->textLabel()->setText(localized("serversettings.password", "Password"));
            field(kPasswordTag, info.valueForKey(SMB_PASSWORD_KEY).value_or(""), true, true);
        }
    } else if (indexPath.section == kSectionRemove) {
        // The remove row has its own centred label, as the cell's style places its text at the
        // sides. tableViewCellForRowAtIndexPath takes this label out again when the cell is
        // reused.
        auto label = std::make_shared<UILabel>(cell->contentView()->bounds());
        label->setBackgroundColor(UIColor::clearColor());
        label->setTextAlignment(NSTextAlignment::Center);
        // From iOS 7 the row is red text on the normal background; earlier systems get white text
        // on a red pattern, with the selection highlight off so that it does not cover the
        // pattern.
        if (CommonUtils::isIOS7orLater()) {
            label->setText(localized("serversettings.remove.connection", "Remove Connection"));
            label->setFont(UIFont::systemFontOfSize(18));
            label->setTextColor(UIColor::redColor());
        } else {
            cell->setBackgroundColor(UIColor::colorWithPatternImageNamed("red_color_pattern.png"));
            cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
            label->setText(localized("serversettings.remove", "Remove"));
            label->setFont(UIFont::boldSystemFontOfSize(18));
            label->setTextColor(UIColor::whiteColor());
        }
        cell->contentView()->addSubview(label);
    }
}

// Just the charset and remove rows react to a tap; the others work through their accessory
// controls. The row's rectangle is in table coordinates, which suit the removal sheet because a
// table view controller's view is the table itself.
void ServerSettingsViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView,
                                                                   const NSIndexPath &indexPath)
{
    // The form never deselects a row itself.
    if (indexPath.section == kSectionConnection && indexPath.row == kRowCharset)
        showCharsetPicker();
    else if (indexPath.section == kSectionRemove && indexPath.row == 0 && isInEditingStatus_)
        popupDeleteActionFromRect(tableView.rectForRowAtIndexPath(indexPath));
}
