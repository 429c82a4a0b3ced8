// The server settings form through the stand-in on both idioms: what a save
// stores (read back from the database and the keychain), the alerts, the
// controls' initial states and the keys they write, keystrokes reaching the
// list's record, the charset row, removal, and a save the store refuses.
#include "tests/browser/remote/RemoteBrowserTestKit.h"
#include "tests/browser/servers/ServerScreensTestKit.h"

#include "browser/servers/ServerSettingsViewController.h"
#include "util/ui/VNTEncodingSelectionViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/security/Keychain.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <map>

namespace serverstest {
namespace {

using browsertest::queryDatabase;

// The stored properties of a server, read with a connection of our own.
std::map<std::string, std::string> storedProps(const std::string &serverID)
{
    // An unknown server gives an empty map, which the tests read as nothing stored. A key that is
    // absent differs from one stored with an empty value.
    std::map<std::string, std::string> props;
    for (auto &row : queryDatabase("SELECT * FROM server_props WHERE server_uuid='" + serverID + "'"))
        props[row["key"]] = row["value"];
    return props;
}

std::vector<std::map<std::string, std::string>> storedInfo(const std::string &serverID)
{
    // One map for each row, from column name to value. An empty vector means the server has no
    // record row.
    return queryDatabase("SELECT * FROM server_info WHERE server_uuid='" + serverID + "'");
}

// Opens the form through the list's own controls, so form and list share one navigation stack and
// top() tells which of them is showing.
class ServerSettingsFormTest : public ServerScreensTest {
protected:
    // Opens the form for a new record from the list's Add button.
    std::shared_ptr<ServerSettingsViewController> addServer()
    {
        // Makes a new list, navigation controller and window, so a list or form taken from an
        // earlier call belongs to the old screens.
        showList();
        drive("button Add New Server\n");
        // Null when the tap did not lead to a settings form, so callers assert the result before
        // using it.
        return std::dynamic_pointer_cast<ServerSettingsViewController>(top());
    }
    std::shared_ptr<ServerSettingsViewController> editServer(int row)
    {
        showList();
        // Section 1 of the list holds the FTP servers and rows count from zero: editServer(0)
        // sends "accessory 1.0".
        drive("accessory 1." + std::to_string(row) + "\n");
        return std::dynamic_pointer_cast<ServerSettingsViewController>(top());
    }
    UITableViewCellPtr formCell(const std::shared_ptr<ServerSettingsViewController> &form, int section, int row)
    {
        auto table = form->tableView();
        NSIndexPath ip{section, row};
        // As in cellAt, the row has to be visible before the table can hand out its cell.
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::None, false);
        return table->cellForRowAtIndexPath(ip);
    }
    std::shared_ptr<UIAlertView> shownAlert()
    {
        // Null both when no dialog is up and when the top one is not an alert view, such as an
        // action sheet.
        return std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    }
};

// The older record is stored first so that the order in the list can be seen: the new one must
// come before it.
TEST_P(ServerSettingsFormTest, SavingANewServerWithOnlyAnAddressStoresItAndListsItFirst)
{
    storeServer("older", SETTING_PROTOCOL_FTP);
    auto form = addServer();
    ASSERT_TRUE(form);
    // The ID exists before the save, so the rows written later can be looked up by it.
    std::string id = form->serverInfo()->serverID();
    SignedInCounter posted;
    // The console reaches fields without a placeholder by number. The checks in these tests show
    // #-1 as the name, #-4 as the user name and #-5 as the password.
    auto out = drive("type HOST:PORT 192.0.2.7:2100\ntype #-5 hunter2\nbutton Save\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(top(), list);
    auto info = storedInfo(id);
    ASSERT_EQ(info.size(), 1u);
    // No name was typed, so the address, port included, serves as the display name.
    EXPECT_EQ(info[0]["display_name"], "192.0.2.7:2100");
    auto props = storedProps(id);
    EXPECT_EQ(props.at(SMB_SERVER_ADDR_KEY), "192.0.2.7:2100");
    // An untouched user name is still stored, as an empty string; at() would throw if the key were
    // missing.
    EXPECT_EQ(props.at(SMB_USER_NAME_KEY), "");
    // The password goes to the keychain only.
    EXPECT_EQ(props.count(SMB_PASSWORD_KEY), 0u);
    // Looks through all the values, so a password that slipped in under another key would be found
    // too.
    for (auto &[key, value] : props)
        EXPECT_EQ(value.find("hunter2"), std::string::npos) << key;
    EXPECT_EQ(platform::Keychain::shared().password(ServerInfoService::kKeychainService, id), std::optional<std::string>("hunter2"));
    // Nothing that was never changed is stored.
    for (const char *key : {SETTING_FTP_PROTOCOL_KEY, SETTING_FTP_MODE_KEY, SETTING_FTP_EXTERNAL_IP,
                            SETTING_FTP_SHOW_HIDDEN_FILES, SETTING_FTP_SERVER_CHARSET})
        EXPECT_EQ(props.count(key), 0u) << key;
    // The list has picked up the new record without a refresh by the test.
    ASSERT_EQ(list->ftpServers().size(), 2u);
    EXPECT_EQ(list->ftpServers()[0]->serverID(), id);
}

TEST_P(ServerSettingsFormTest, AMissingAddressIsRefusedAndNothingIsStored)
{
    auto form = addServer();
    ASSERT_TRUE(form);
    SignedInCounter posted;
    // Typing a name leaves the address as the one thing missing that the alert asks for.
    drive("type #-1 Named only\nbutton Save\n");
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "Please input FTP server address!");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    drive("alert OK\n");
    // Closing the alert returns to the same form, so what was typed can be completed.
    EXPECT_EQ(top(), form);
    EXPECT_EQ(posted.count, 0);
    // A record is spread over two tables, so both are checked for a partial write.
    EXPECT_TRUE(storedInfo(form->serverInfo()->serverID()).empty());
    EXPECT_TRUE(storedProps(form->serverInfo()->serverID()).empty());
}

// Walks the controls in both directions: first what they show for an empty record, then what they
// write, then what they show when the record comes back from the store.
TEST_P(ServerSettingsFormTest, ControlsShowTheRecordAndWriteTheirKeys)
{
    auto form = addServer();
    ASSERT_TRUE(form);
    auto record = form->serverInfo();
    // Section 0 has the protocol in row 2, the mode in row 3, the two switches in rows 4 and 5 and
    // the charset in row 6. The control itself is the cell's accessory view.
    auto protocol = std::dynamic_pointer_cast<UISegmentedControl>(formCell(form, 0, 2)->accessoryView());
    auto mode = std::dynamic_pointer_cast<UISegmentedControl>(formCell(form, 0, 3)->accessoryView());
    auto external = std::dynamic_pointer_cast<UISwitch>(formCell(form, 0, 4)->accessoryView());
    auto hidden = std::dynamic_pointer_cast<UISwitch>(formCell(form, 0, 5)->accessoryView());
    ASSERT_TRUE(protocol && mode && external && hidden);
    // An absent protocol shows FTP, an absent mode Passive; an absent
    // external-address key is off, an absent hidden-files key on.
    EXPECT_EQ(protocol->selectedSegmentIndex(), 0);
    EXPECT_EQ(mode->selectedSegmentIndex(), 0);
    EXPECT_FALSE(external->isOn());
    EXPECT_TRUE(hidden->isOn());
    EXPECT_EQ(formCell(form, 0, 6)->detailTextLabel()->text(), "UTF8");

    // A null key marks the display name, which is checked through displayName() and not as a
    // property.
    struct Step {
        const char *command;
        const char *key;
        const char *value;
    };
    // The order matters. FTP and Passive are selected at the start, so another segment is tapped
    // before them to make their taps a change. The switches flip from their defaults: external
    // goes from off to YES, hidden from on to NO.
    const Step steps[] = {
        {"tap SFTP", SETTING_FTP_PROTOCOL_KEY, SETTING_PROTOCOL_SFTP},
        {"tap FTPS", SETTING_FTP_PROTOCOL_KEY, SETTING_PROTOCOL_FTPS},
        {"tap FTP", SETTING_FTP_PROTOCOL_KEY, SETTING_PROTOCOL_FTP},
        {"tap Active", SETTING_FTP_MODE_KEY, SETTING_FTP_ACTIVE},
        {"tap Passive", SETTING_FTP_MODE_KEY, SETTING_FTP_PASSIVE},
        {"tap Use Server External IP", SETTING_FTP_EXTERNAL_IP, "YES"},
        {"tap Show Hidden Files", SETTING_FTP_SHOW_HIDDEN_FILES, "NO"},
        {"type #-1 Home box", nullptr, "Home box"},
        {"type #-4 alice", SMB_USER_NAME_KEY, "alice"},
    };
    // One command per drive call, so the record is checked right after the control that changed
    // it.
    for (const Step &step : steps) {
        auto out = drive(std::string(step.command) + "\n");
        EXPECT_EQ(refused, 0) << out;
        if (step.key)
            EXPECT_EQ(record->valueForKey(step.key), std::optional<std::string>(step.value)) << step.command;
        else
            EXPECT_EQ(record->displayName(), step.value);
    }
    // Nothing is stored before Save.
    EXPECT_TRUE(storedProps(record->serverID()).empty());

    // A stored record shows its values.
    drive("type HOST:PORT 192.0.2.1\ntap SFTP\nbutton Save\n");
    // This builds a new list that reads the store, so the form shows saved values and not the
    // record edited above. It is the one server stored, hence row 0.
    form = editServer(0);
    ASSERT_TRUE(form);
    protocol = std::dynamic_pointer_cast<UISegmentedControl>(formCell(form, 0, 2)->accessoryView());
    mode = std::dynamic_pointer_cast<UISegmentedControl>(formCell(form, 0, 3)->accessoryView());
    external = std::dynamic_pointer_cast<UISwitch>(formCell(form, 0, 4)->accessoryView());
    hidden = std::dynamic_pointer_cast<UISwitch>(formCell(form, 0, 5)->accessoryView());
    // Segment 1 is SFTP, tapped just before the save. The mode is back at 0 because Passive was
    // the last mode tapped.
    EXPECT_EQ(protocol->selectedSegmentIndex(), 1);
    EXPECT_EQ(mode->selectedSegmentIndex(), 0);
    // Both switches are the reverse of their defaults, so these values can only come from the
    // stored keys.
    EXPECT_TRUE(external->isOn());
    EXPECT_FALSE(hidden->isOn());
    auto name = std::dynamic_pointer_cast<UITextField>(formCell(form, 0, 0)->accessoryView());
    auto user = std::dynamic_pointer_cast<UITextField>(formCell(form, 1, 0)->accessoryView());
    auto password = std::dynamic_pointer_cast<UITextField>(formCell(form, 1, 1)->accessoryView());
    ASSERT_TRUE(name && user && password);
    EXPECT_EQ(name->text(), "Home box");
    EXPECT_EQ(user->text(), "alice");
    // The password field must hide its text for a stored record as well.
    EXPECT_TRUE(password->isSecureTextEntry());
}

TEST_P(ServerSettingsFormTest, KeystrokesReachTheListsRecordBeforeAnySave)
{
    auto stored = storeServer("before", SETTING_PROTOCOL_FTP);
    auto form = editServer(0);
    ASSERT_TRUE(form);
    auto shared = list->ftpServers()[0];
    // Compares pointers: form and list hold the same object, which is why typing shows up in the
    // list without a save.
    EXPECT_EQ(form->serverInfo(), shared);
    drive("type #-1 after\ntype HOST:PORT 198.51.100.2:21\n");
    EXPECT_EQ(shared->displayName(), "after");
    EXPECT_EQ(shared->valueForKey(SMB_SERVER_ADDR_KEY), std::optional<std::string>("198.51.100.2:21"));
    // Back without saving: the list draws the edited name, the store keeps
    // the old one until a reload.
    drive("back\n");
    // Redraws the cells from the records in memory and does not read the store, so the edited name
    // stays.
    list->tableView()->reloadData();
    EXPECT_EQ(cellAt(1, 0)->textLabel()->text(), "after");
    EXPECT_EQ(storedInfo(stored->serverID()).at(0)["display_name"], "before");
    // Reads the records from the store again, which drops the unsaved edits.
    list->refreshServerList();
    EXPECT_EQ(cellAt(1, 0)->textLabel()->text(), "before");
}

// A charset picked for a record that was never saved must not create rows for it, as there is no
// stored server they could belong to.
TEST_P(ServerSettingsFormTest, CharsetOfANewRecordStaysInMemoryUntilSave)
{
    auto form = addServer();
    ASSERT_TRUE(form);
    std::string id = form->serverInfo()->serverID();
    // A password is typed as well, so that the keychain check further down has something to catch.
    drive("type HOST:PORT 192.0.2.3\ntype #-5 typed\ntap Server Charset\n");
    auto picker = std::dynamic_pointer_cast<VNTEncodingSelectionViewController>(top());
    ASSERT_TRUE(picker);
    // The picker offers no automatic choice here, which leaves UTF8 as its first entry.
    EXPECT_TRUE(picker->disableAutomaticEncoding());
    EXPECT_EQ(picker->selectedValue, "UTF8");
    EXPECT_EQ(picker->data.at(0), "UTF8");
    auto out = drive("tap WindowsLatin1\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_EQ(top(), form);
    // The record keeps the encoding's number as decimal text: WindowsLatin1 becomes "1280". The
    // name is worked out from it for display.
    EXPECT_EQ(form->serverInfo()->valueForKey(SETTING_FTP_SERVER_CHARSET), std::optional<std::string>("1280"));
    EXPECT_EQ(formCell(form, 0, 6)->detailTextLabel()->text(), "WindowsLatin1");
    EXPECT_EQ(form->encodingName(), "WindowsLatin1");
    // Nothing of the unsaved record reached the store or the keychain.
    EXPECT_TRUE(storedProps(id).empty());
    EXPECT_FALSE(platform::Keychain::shared().password(ServerInfoService::kKeychainService, id));
    // The same choice reaches the database once the record itself is saved.
    drive("button Save\n");
    EXPECT_EQ(storedProps(id).at(SETTING_FTP_SERVER_CHARSET), "1280");
}

// The counterpart of the test above: the server already has rows, so picking a charset writes the
// property without a tap on Save.
TEST_P(ServerSettingsFormTest, CharsetOfASavedRecordIsWrittenAtOnce)
{
    auto stored = storeServer("saved", SETTING_PROTOCOL_FTP);
    auto form = editServer(0);
    ASSERT_TRUE(form);
    SignedInCounter posted;
    auto out = drive("tap Server Charset\ntap MacRoman\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_EQ(top(), form);
    // MacRoman has the number 0, so "0" is a real choice and must not be taken for an absent
    // value.
    EXPECT_EQ(storedProps(stored->serverID()).at(SETTING_FTP_SERVER_CHARSET), "0");
    EXPECT_EQ(formCell(form, 0, 6)->detailTextLabel()->text(), "MacRoman");
    // The write is silent: the notification belongs to saving or removing a server, not to picking
    // a charset.
    EXPECT_EQ(posted.count, 0);
    EXPECT_EQ(top(), form);
}

TEST_P(ServerSettingsFormTest, CharsetNames)
{
    auto form = addServer();
    ASSERT_TRUE(form);
    // An empty optional stands for a record without the charset key.
    struct Case {
        std::optional<std::string> stored;
        const char *name;
    };
    // Text that is no number gives the same name as "0", so "abc" shows MacRoman. An absent key
    // and a number with no known name, such as 999999, both fall back to UTF8.
    for (const Case &c : {Case{std::nullopt, "UTF8"}, Case{"134217984", "UTF8"}, Case{"abc", "MacRoman"},
                          Case{"1280", "WindowsLatin1"}, Case{"513", "ISOLatin1"}, Case{"999999", "UTF8"}}) {
        // The cases reuse one record, so each replaces the value left by the one before.
        form->serverInfo()->setValueForKey(c.stored, SETTING_FTP_SERVER_CHARSET);
        EXPECT_EQ(form->encodingName(), c.name) << c.stored.value_or("(absent)");
    }
}

TEST_P(ServerSettingsFormTest, RemoveIsOfferedOnlyForASavedRecordAndLeavesNothing)
{
    auto stored = storeServer("to remove", SETTING_PROTOCOL_FTP, "pw");
    auto form = addServer();
    ASSERT_TRUE(form);
    // A saved server exists in the store, yet the form for a new record still has two sections:
    // the count depends on the form's own record.
    EXPECT_EQ(form->numberOfSectionsInTableView(*form->tableView()), 2);
    drive("back\n");

    form = editServer(0);
    ASSERT_TRUE(form);
    // Asserted because the taps below address section 2, which exists only for a saved record.
    ASSERT_EQ(form->numberOfSectionsInTableView(*form->tableView()), 3);
    EXPECT_EQ(form->tableViewTitleForHeaderInSection(*form->tableView(), 0), "FTP Connection");
    EXPECT_EQ(form->tableViewTitleForHeaderInSection(*form->tableView(), 1), "Login As...");
    // Made before the first tap, so the final count of 1 also shows that cancelling posted
    // nothing.
    SignedInCounter posted;
    // Section 2, row 0 is the row that asks for removal. It opens a sheet and deletes nothing yet.
    auto out = drive("tap 2.0\n");
    auto sheet = std::dynamic_pointer_cast<UIActionSheet>(UIDialogView::topDialog());
    ASSERT_TRUE(sheet) << out;
    EXPECT_EQ(sheet->tag(), ServerSettingsViewController::kDeleteSheetTag);
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Remove");
    // Cancel keeps everything.
    drive("alert Cancel\n");
    EXPECT_EQ(storedInfo(stored->serverID()).size(), 1u);
    // The row can be tapped again after a cancel; this time the sheet is confirmed.
    drive("tap 2.0\nalert Remove\n");
    // A server leaves traces in three places: its record row, its properties and its keychain
    // password. All three must be gone.
    EXPECT_TRUE(storedInfo(stored->serverID()).empty());
    EXPECT_TRUE(storedProps(stored->serverID()).empty());
    EXPECT_FALSE(platform::Keychain::shared().password(ServerInfoService::kKeychainService, stored->serverID()));
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(top(), list);
    EXPECT_TRUE(list->ftpServers().empty());
}

// A failed save must not lose input: the form stays open with its record, and a second attempt
// with the database open succeeds.
TEST_P(ServerSettingsFormTest, ASaveTheStoreRefusesKeepsTheFormAndPostsNothing)
{
    auto form = addServer();
    ASSERT_TRUE(form);
    std::string id = form->serverInfo()->serverID();
    drive("type HOST:PORT 192.0.2.9\n");
    // The application in the background: the database is closed.
    DBManager::sharedDBManager()->closeDB();
    // Counts across both attempts: 0 after the refused save, 1 after the one that works.
    SignedInCounter posted;
    drive("button Save\n");
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "The server could not be saved. Please try again.");
    EXPECT_EQ(posted.count, 0);
    EXPECT_EQ(top(), form);
    drive("alert OK\n");
    // Back in the foreground the same form saves what was typed.
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    // Can only be asked now, since the query needs the database; it shows the refused save left no
    // row behind.
    EXPECT_TRUE(storedInfo(id).empty());
    drive("button Save\n");
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(top(), list);
    // The address was typed before the failure and not again, so it survived in the form's record.
    EXPECT_EQ(storedProps(id).at(SMB_SERVER_ADDR_KEY), "192.0.2.9");
}

// Runs each test once per idiom. idiomName supplies the suffix, as in
// Idioms/ServerSettingsFormTest.CharsetNames/iPad.
INSTANTIATE_TEST_SUITE_P(Idioms, ServerSettingsFormTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace serverstest
