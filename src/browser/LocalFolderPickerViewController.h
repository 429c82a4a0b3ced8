// LocalFolderPickerViewController: chooses a destination folder inside the
// documents folder. Shows the subfolders of one folder (hidden ones and the
// documents folder's "Inbox" left out), sorted as the platform sorts names
// for people; a tapped row pushes a picker for that folder on the picker's
// own navigation stack, carrying the action code, the delegate and the
// popover. "Save" hands the folder shown and the action code to the
// delegate; "Cancel" (iPhone) tells it the user cancelled. Either then
// closes the picker: its popover on the iPad (unless the action is 5), its
// modal presentation otherwise. A tap outside the iPad popover closes it
// without telling anybody.
//
// On the iPhone the picker puts a toolbar tagged -50 on its navigation
// controller's view while it is shown (flexible space, Cancel, Save).
//
// Action codes: 1 move, 2 copy (local browser), 4 and 5 (destination
// picker); the picker gives them no meaning but the way 5 closes.
// The delegate and the popover are held weakly. Main thread only.
#pragma once

#include "browser/PickerViews.h"
#include "platform/uikit/UIKit.h"

#include <cstdint>
#include <string>
#include <vector>

class LocalFolderPickerViewControllerDelegate {
public:
    virtual ~LocalFolderPickerViewControllerDelegate() = default;
    virtual void didPickFolderWithAction(const std::string &folder, int32_t action) {}
    virtual void didCancelFolderPicker() {}
    // Sent by the destination picker when the photo library is chosen.
    virtual void didPickCameraRoll() {}
};

class LocalFolderPickerViewController : public UITableViewController, public UIAlertViewDelegate {
public:
    static constexpr int kToolbarTag = kPickerToolbarTag;
    static constexpr int kNewFolderAlertTag = -51;

    LocalFolderPickerViewController(UITableViewStyle style, const std::string &folder, int32_t action);

    void setDelegate(std::weak_ptr<LocalFolderPickerViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<LocalFolderPickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> p) { popoverCtrl_ = std::move(p); }
    std::shared_ptr<UIPopoverController> popoverCtrl() const { return popoverCtrl_.lock(); }
    const std::string &currentFolderPath() const { return currentFolderPath_; }
    void setCurrentFolderPath(const std::string &path) { currentFolderPath_ = path; }
    const std::vector<std::string> &subfolders() const { return subfolders_; }
    int32_t action() const { return action_; }

    void save();
    void dismiss();

    // The folder's direct subfolders as full paths, sorted by sortContentsByName.
    static std::vector<std::string> subfoldersInFolder(const std::string &folder);
    // Whole paths compared case-insensitively, digit runs by value, full- and
    // half-width forms alike, with a fixed order for paths equal under those.
    static std::vector<std::string> sortContentsByName(std::vector<std::string> paths);
    // This system has no iCloud container: always false.
    static bool isICloudRootPath(const std::string &path);
    // Whether any entry of the folder is a folder.
    static bool hasSubfolders(const std::string &folder);
    // Asks for a new folder's name (alert tagged -51); see alertViewClickedButtonAtIndex.
    void newFolder();

    void setupToolbar();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override { return int(subfolders_.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override { return 50; }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    // The new-folder alert: a name that is empty, is "." or "..", or holds
    // "/" makes nothing; a taken name is answered with an alert.
    void alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex) override;

private:
    void close();
    void removeToolbar();

    int32_t action_;
    std::weak_ptr<UIPopoverController> popoverCtrl_;
    std::string currentFolderPath_;
    std::vector<std::string> subfolders_;
    std::weak_ptr<LocalFolderPickerViewControllerDelegate> delegate_;
};
