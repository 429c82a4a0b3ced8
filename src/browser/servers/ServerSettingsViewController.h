// ServerSettingsViewController: the form in which the user adds an FTP,
// SFTP or FTPS server, or edits or removes a saved one. The server list
// pushes it: for a new record not in editing state, for a saved record in
// editing state (then with a remove row).
//
// Every keystroke and control change writes straight into the record the
// form was given; for a saved record that is the very object the server list
// holds, so leaving with Back keeps the change in memory (unsaved) until the
// list reloads. Nothing is stored before Save, except that a charset chosen
// for a saved record is written at once. A charset chosen for a record not
// yet saved changes the record in memory only: writing it would leave
// property rows (and the typed password in the keychain) for a server that
// may never be saved.
//
// Save validates and stores the record through ServerInfoService. When the
// store refuses (the database is closed, as in the background, or the write
// fails) the form stays open with an alert and posts nothing, so the typed
// server is not lost. After a save or a removal the form posts
// "SignedInNotification" (no object), which makes the list reload before
// the form pops.
//
// The password is shown only masked; the store keeps it in the keychain.
// Main thread only.
#pragma once

#include "browser/ViewerPane.h"
#include "platform/uikit/UIKit.h"
#include "util/ServerInfo.h"

#include <cstdint>
#include <memory>
#include <string>

class ServerSettingsViewController : public UITableViewController,
                                     public UITextFieldDelegate,
                                     public UIActionSheetDelegate {
public:
    // Tags of the fields, the charset row and the removal sheet.
    static constexpr int kDisplayNameTag = -1;
    static constexpr int kServerAddressTag = -2;
    static constexpr int kDomainSuffixTag = -3;
    static constexpr int kUserNameTag = -4;
    static constexpr int kPasswordTag = -5;
    static constexpr int kDeleteSheetTag = -6;
    static constexpr int kCharsetCellTag = -2020;
    // kCFStringEncodingUTF8, the charset of a record that names none.
    static constexpr int64_t kDefaultCharset = 0x08000100;
    enum Section { kSectionConnection = 0, kSectionLogin = 1, kSectionRemove = 2 };
    enum ConnectionRow { kRowDisplayName, kRowAddress, kRowProtocol, kRowMode, kRowExternalIP, kRowHiddenFiles, kRowCharset };

    explicit ServerSettingsViewController(UITableViewStyle style = UITableViewStyle::Grouped);
    static std::shared_ptr<ServerSettingsViewController> initWithStyle(UITableViewStyle style);

    // --- Set by the server list before the push.
    void setServerInfo(ServerInfoPtr info) { serverInfo_ = std::move(info); }
    const ServerInfoPtr &serverInfo() const { return serverInfo_; }
    void setIsInEditingStatus(bool editing) { isInEditingStatus_ = editing; }
    bool isInEditingStatus() const { return isInEditingStatus_; }
    void setSplitViewController(const std::shared_ptr<UISplitViewController> &split) { splitViewController_ = split; }
    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }
    bool canncelled() const { return canncelled_; }

    // The Save button: stores, then posts and pops; a refused save keeps the
    // form (see above).
    void saveSetting();
    // Validates and stores the record; true when stored.
    bool saveServerInfo();

    // The charset's display name: "UTF8" when none is stored or the stored
    // number names no encoding of the list.
    std::string encodingName() const;
    // The name the charset list gives an encoding number; empty for none.
    static std::string encodingNameForValue(int64_t value);
    // The charset row: pushes the encoding list (without "Automatic"),
    // its row for the record's charset (UTF8 when none) marked.
    void showCharsetPicker();
    // The encoding list's answer: the record takes the number (written at
    // once only for a saved record), the row shows its name, the list pops.
    void didChooseCharset(int64_t value);

    // Control actions.
    void protocolSelected(UISegmentedControl &sender);
    void modeSelected(UISegmentedControl &sender);
    void useExternalIPSelected(UISwitch &sender);
    void switchShowHiddenFiles(UISwitch &sender);
    void popupDeleteActionFromRect(CGRect rect);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int numberOfSectionsInTableView(UITableView &) override;
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &textField, NSRange range,
                                                                 const std::string &string) override;
    bool textFieldShouldReturn(UITextField &textField) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex) override;

private:
    void configureFTPCell(const UITableViewCellPtr &cell, const NSIndexPath &indexPath);
    std::shared_ptr<UITextField> makeField(int tag, const std::string &text, bool secure, bool plainInput);
    void showAlert(const std::string &message);
    void removeServer();

    bool isInEditingStatus_ = false;
    bool canncelled_ = false;
    ViewerPanePtr detailViewController_;
    std::weak_ptr<UISplitViewController> splitViewController_;
    ServerInfoPtr serverInfo_;
};
