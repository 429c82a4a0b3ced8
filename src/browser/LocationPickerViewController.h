// LocationPickerViewController: the first screen of the destination chooser
// a browser shows before it copies, downloads or uploads: "Local" (a folder
// of the documents folder, through LocalFolderPickerViewController), "Camera
// Roll" (confirmed, then reported) and one row per saved server of the FTP
// family (through ServerFolderPickerViewController at the server's root).
// The picker moves nothing: it hands the folder pickers its two delegates.
//
// File action: 0 stands for each folder picker's default (4, download into a
// local folder, for the local picker; 2, copy, for the server picker); 1
// move, 2 copy; 5 titles the screen "Save to...". With hideLocalLocation
// only servers are offered.
//
// The delegates and the popover are held weakly. Main thread only.
#pragma once

#include "browser/LocalFolderPickerViewController.h"
#include "browser/ServerFolderPickerViewController.h"
#include "platform/uikit/UIKit.h"
#include "util/ServerInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

class LocationPickerViewController : public UITableViewController {
public:
    static constexpr double kHeaderHeight = 50;

    explicit LocationPickerViewController(UITableViewStyle style) : UITableViewController(style) {}

    void setServerFolderPickerDelegate(std::weak_ptr<ServerFolderPickerViewControllerDelegate> d)
    {
        serverFolderPickerDelegate_ = std::move(d);
    }
    void setLocalFolderPickerDelegate(std::weak_ptr<LocalFolderPickerViewControllerDelegate> d)
    {
        localFolderPickerDelegate_ = std::move(d);
    }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> p) { popoverCtrl_ = std::move(p); }
    std::shared_ptr<UIPopoverController> popoverCtrl() const { return popoverCtrl_.lock(); }
    void setHideLocalLocation(bool hide) { hideLocalLocation_ = hide; }
    bool hideLocalLocation() const { return hideLocalLocation_; }
    void setFileAction(int32_t action) { fileAction_ = action; }
    int32_t fileAction() const { return fileAction_; }
    const std::vector<ServerInfoPtr> &ftpServers() const { return ftpServers_; }

    void loadServers();
    void saveToCameraRoll();
    void dismiss();

    void viewDidLoad() override;
    int numberOfSectionsInTableView(UITableView &tableView) override { return 2; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) override;
    double tableViewHeightForHeaderInSection(UITableView &tableView, int section) override;
    double tableViewHeightForFooterInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    void closeChooser();

    bool hideLocalLocation_ = false;
    std::weak_ptr<ServerFolderPickerViewControllerDelegate> serverFolderPickerDelegate_;
    std::weak_ptr<LocalFolderPickerViewControllerDelegate> localFolderPickerDelegate_;
    std::weak_ptr<UIPopoverController> popoverCtrl_;
    int32_t fileAction_ = 0;
    std::vector<ServerInfoPtr> ftpServers_;
};
