// SettingsViewController: the settings screen, pushed on the server list's
// stack in the grouped style. Every switch stores its key as a boolean and
// writes the preferences file at once; there is no Save or Cancel.
//
// Sections:
// - "General": "Set Password" / "Change Password" (opens the passcode form,
//   mode 0 or 1), "Media Streaming" (switch), "Temporary Cache" (Purge).
// - "FTP Connection": "Remember User Name", "Remember Password", "Enable Log"
//   (switches).
// - "Text Editor": "Text Encoding" and "Font Size" with the stored values,
//   each opening the text viewer's picker, whose choice pops back here.
// - "FTP Server": the built-in server's account. "User Name" (a text field)
//   and "Password" (a secure field that shows only "Set" or "Not Set").
//   The return key saves: a new name alone is kept; a typed password goes to
//   FtpAccount as its digest (refused while no name is set); an empty
//   password changes nothing.
//
// Purge asks first (a sheet tagged -1), then removes the cache folder of
// downloaded files and thumbnails, and empties the temporary folder only
// while no transfer runs and the built-in FTP server is offline: both stage
// files there, and removing them under a running transfer or upload would
// lose its data. Texts are fixed English. Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"
#include "util/AppPreference.h"

class SettingsViewController : public UITableViewController, public UIActionSheetDelegate, public UITextFieldDelegate {
public:
    enum Section { kSectionGeneral = 0, kSectionFtpConnection = 1, kSectionTextEditor = 2, kSectionFtpServer = 3 };
    static constexpr int kPurgeSheetTag = -1;
    static constexpr int kFtpUserNameTag = -20;
    static constexpr int kFtpPasswordTag = -21;

    explicit SettingsViewController(UITableViewStyle style);

    const std::shared_ptr<AppPreference> &pref() const { return pref_; }

    // Switch actions: store the key and write the file.
    void switchMediaStreaming(UISwitch &sender);
    void switchSMBUserName(UISwitch &sender);
    void switchSMBPasswd(UISwitch &sender);
    void switchFTPLogging(UISwitch &sender);
    // The Purge button: the confirmation sheet.
    void purgeCache(UIButton &sender);
    // Removes the cache folder, and the temporary folder when nothing stages
    // files there (see above), each renamed aside at once and removed on a
    // worker (CommonUtils::removeItemInBackground). Answers whether the
    // temporary folder went.
    static bool purge();

    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(UITableView &) override { return 4; }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    void actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex) override;
    // The FTP server's user name and password are stored when their field
    // ends editing: on Return, on moving to another field, and when the
    // screen goes away (Back) with the field still being edited.
    bool textFieldShouldReturn(UITextField &field) override;
    void textFieldDidEndEditing(UITextField &field) override;

private:
    void setSwitch(UISwitch &sender, const char *key);
    std::shared_ptr<UISwitch> makeSwitch(const char *key, void (SettingsViewController::*action)(UISwitch &));
    void showError(const std::string &message);
    // Stores the FTP server's user name or password from its field.
    void commitFtpField(UITextField &field);

    std::shared_ptr<AppPreference> pref_;
    std::weak_ptr<UIButton> purgeButton_;
};
