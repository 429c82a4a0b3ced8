// ServerFolderPickerViewController: chooses a folder on one server as the
// target of a transfer. It lists the subfolders of its folder once, when it
// is made (and again after a login "OK"), sorted by name as the platform's
// compare with options 833 sorts (case and width ignored, digits by value);
// a tapped row pushes a picker for that folder. "Save" hands the server, the
// folder shown and the action code to the delegate, "Cancel" (iPhone) tells
// it the user cancelled; then the picker closes its popover (iPad) or its
// modal presentation. The picker queues nothing itself.
//
// A successful listing remembers the login as the settings "SMB Remember
// Username" and "SMB Remember Password" say and saves the server record,
// also with both off. A listing error empties the list and shows the
// "Error" box; the user can still Save the folder shown.
//
// Ownership: the delegate and the popover are held weakly; the server record
// is shared with the creator. The listing is not cancelled when the
// picker goes: its handler holds the picker weakly and drops the answer of a
// picker that is gone.
//
// Action codes: 1 move, 2 copy; 5 leaves the picker open on Save. Main
// thread only.
#pragma once

#include "browser/PickerViews.h"
#include "platform/uikit/UIKit.h"
#include "remote/WrapperPorxy.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <cstdint>
#include <memory>
#include <string>

class ServerFolderPickerViewControllerDelegate {
public:
    virtual ~ServerFolderPickerViewControllerDelegate() = default;
    virtual void didPickServerWithFolderWithAction(const ServerInfoPtr &serverInfo, const KQMetadataPtr &folder,
                                                   int32_t action)
    {
    }
    virtual void didCancelServerFolderPicker() {}
};

class ServerFolderPickerViewController : public UITableViewController {
public:
    static constexpr int kToolbarTag = kPickerToolbarTag;
    static constexpr double kRowHeight = 50;
    // Identifiers of a document service's virtual folders, never shown.
    static constexpr const char *kAllFilesIdentifier = "AllFilesWithShared32124213";
    static constexpr const char *kStarredFilesIdentifier = "StarredFiles2224213";

    // initWithStyle:withServerInfo:withFolder:withFolderAction: the listing
    // starts when the picker is made (see create).
    ServerFolderPickerViewController(UITableViewStyle style, ServerInfoPtr serverInfo, KQMetadataPtr folder,
                                     int32_t action);
    // Makes the picker and starts its listing.
    static std::shared_ptr<ServerFolderPickerViewController> create(UITableViewStyle style, ServerInfoPtr serverInfo,
                                                                    KQMetadataPtr folder, int32_t action);

    void setDelegate(std::weak_ptr<ServerFolderPickerViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ServerFolderPickerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> p) { popoverCtrl_ = std::move(p); }
    std::shared_ptr<UIPopoverController> popoverCtrl() const { return popoverCtrl_.lock(); }
    int32_t action() const { return action_; }
    const KQMetadataPtr &currentFolderPath() const { return currentFolderPath_; }
    const KQMetadataList &subfolders() const { return subfolders_; }
    const ServerInfoPtr &serverInfo() const { return serverInfo_; }
    // True while a listing runs.
    bool isListing() const { return listing_; }

    void subfoldersInFolder(const KQMetadataPtr &folder);
    static KQMetadataList sortContentsByName(const KQMetadataList &entries);
    // The listing's folders that the picker shows (Algorithm of the filter:
    // folders only, not the virtual folders, not the listed folder itself).
    static KQMetadataList foldersToShow(const KQMetadataList &entries, const KQMetadataPtr &listed);
    void save();
    void dismiss();
    void setupToolbar();
    void askForUserPasswordWithMessage(const std::string &message);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override { return int(subfolders_.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override
    {
        return kRowHeight;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    void didListFolder(const std::optional<KQMetadataList> &entries, const platform::OptError &error);
    void removeToolbar();

    int32_t action_;
    KQMetadataPtr currentFolderPath_;
    std::weak_ptr<UIPopoverController> popoverCtrl_;
    KQMetadataList subfolders_;
    std::weak_ptr<ServerFolderPickerViewControllerDelegate> delegate_;
    ServerInfoPtr serverInfo_;
    bool listing_ = false;
};
