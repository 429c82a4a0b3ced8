// ServerFolderListViewController: the remote folder browser, one screen per
// folder level of one saved server. It lists its folder through a new
// WrapperPorxy for every listing, sorts the entries by the shared sort
// settings, shows each with an icon (or a thumbnail already in the cache),
// its date and its size, asks for a login when the server rejects one, and
// hands tapped files to the viewer (through the remote file opener). A
// finished transfer that names its folder flags it, and the folder is listed
// again at its next appearance, never while it is on screen.
//
// Edit mode selects rows for the operations of
// ServerFolderListViewControllerOperations.cpp: new folder, new text file,
// rename, delete, permissions, and queueing copies, moves and downloads
// through the shared TransmissionViewController; the destinations come from
// LocationPickerViewController and ServerFolderPickerViewController.
//
// Ownership: the browser owns its proxies and its server record; proxies,
// alerts, sheets and pickers hold the browser weakly, so a browser that has
// gone (popped) drops their late answers. Leaving the screen cancels the
// running listing.
//
// Threads: main thread only; the permission change runs its remote call on a
// default-priority global queue and comes back through the main queue.
#pragma once

#include "browser/LocalFolderPickerViewController.h"
#include "browser/ServerFolderPickerViewController.h"
#include "browser/SortingMenuViewController.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKit.h"
#include "remote/WrapperPorxy.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"
#include "util/TickedSet.h"
#include "util/ui/VantrelAlertView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A remote file the user opened: the viewer shows it (Show) or downloads it
// and offers the "Open In" menu (OpenIn).
struct RemoteFileOpening {
    enum class Mode { Show, OpenIn };
    Mode mode = Mode::Show;
    KQMetadataPtr entry;
    KQMetadataList folderContents; // the browser's listing, the same entry objects
    ServerInfoPtr serverInfo;
    // The browser's navigation controller (the iPhone's viewer is pushed on it).
    std::shared_ptr<UINavigationController> navigationController;
};

// The viewer pane as the browsers reach it. The viewer installs the one
// instance (ServerFolderListViewController::setRemoteFileViewer); until it
// does, a tapped file opens nothing and there is no pane to empty.
class RemoteFileViewer {
public:
    virtual ~RemoteFileViewer() = default;
    virtual void openRemoteFile(const RemoteFileOpening &opening) = 0;
    // Empties the pane (sent before files it may show are deleted).
    virtual void cleanContentView() = 0;
};

class ServerFolderListViewController : public UITableViewController,
                                       public WrapperPorxyDelegate,
                                       public SortingMenuViewControllerDelegate,
                                       public ServerFolderPickerViewControllerDelegate,
                                       public LocalFolderPickerViewControllerDelegate,
                                       public UIAlertViewDelegate,
                                       public UIActionSheetDelegate {
public:
    // Tags of the screen's views and dialogs.
    static constexpr int kContentTag = -2;
    static constexpr int kCoverTag = -1;
    static constexpr int kFtpServerAlertTag = -4;
    static constexpr int kDeleteSheetTag = -5;
    static constexpr int kCopyToButtonTag = -6;
    static constexpr int kMoveToButtonTag = -7;
    static constexpr int kNewFolderAlertTag = -8;
    static constexpr int kLoginAlertTag = -9;
    static constexpr int kChmodButtonTag = -10;
    static constexpr double kRowHeight = 70;
    // The iPad refuses a tap this close (seconds) to the last accepted one.
    static constexpr double kTapGuardSeconds = 0.25;

    // initWithStyle:withServerInfo: reads the sort settings and registers for
    // the lazy-refresh notification.
    ServerFolderListViewController(UITableViewStyle style, ServerInfoPtr serverInfo);
    ~ServerFolderListViewController() override;

    static void setRemoteFileViewer(std::shared_ptr<RemoteFileViewer> viewer);
    static std::shared_ptr<RemoteFileViewer> remoteFileViewer();

    // --- Set-up by the creator.
    void setCurrentFolderMeta(KQMetadataPtr folder) { currentFolderMeta_ = std::move(folder); }
    const KQMetadataPtr &currentFolderMeta() const { return currentFolderMeta_; }
    void setDetailViewController(std::weak_ptr<UIViewController> vc) { detailViewController_ = std::move(vc); }
    void setSplitViewController(std::weak_ptr<UISplitViewController> svc) { splitViewController_ = std::move(svc); }

    // --- State.
    const ServerInfoPtr &serverInfo() const { return serverInfo_; }
    const KQMetadataList &contents() const { return *contents_; }
    bool isEditingMode() const { return isEditing_; }
    // The ticked rows (of section 0), in ticking order.
    const TickedSet<int> &selectedItems() const { return selectedItems_; }
    int32_t sortType() const { return sortType_; }
    int32_t sortOrder() const { return sortOrder_; }
    bool needLazyRefresh() const { return needLazyRefresh_; }
    bool isListing() const { return listing_; }
    const std::optional<std::string> &newlyCreatedItem() const { return newlyCreatedItem_; }
    const WrapperPorxyPtr &wrapperProxy() const { return wrapperProxy_; }
    const UIActionSheetPtr &actionSheet() const { return actionSheet_; }
    const std::shared_ptr<UIPopoverController> &myPopoverController() const { return myPopoverController_; }
    const std::shared_ptr<UIPopoverController> &menuPopoverController() const { return menuPopoverController_; }

    // --- Listing.
    void reloadContent();
    void refreshFolderContent() { reloadContent(); }
    void didListDirectoryError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) override;
    // The listing with the lines the parsers could not read: the readable
    // entries show, and an alert names how many lines were left out and the
    // first of them (a folder that looks empty or partial is never silent).
    void didListDirectoryUnreadLinesError(const std::optional<KQMetadataList> &entries,
                                          const std::vector<std::string> &unreadLines,
                                          const platform::OptError &error) override;
    void askForUserPasswordWithMessage(const std::string &message);
    void askForUserPassword() { askForUserPasswordWithMessage("Input username and password"); }
    // A listing's rows sorted by the sort picked (a long one on a worker),
    // then shown, with the alert for its unread lines.
    void sortAndShowListing(std::shared_ptr<KQMetadataList> entries, std::vector<std::string> unreadLines);
    static KQMetadataList sortContentsBy(const KQMetadataList &entries, int32_t sortType, int32_t sortOrder,
                                         bool documentService);
    void updateUI();
    void scrollToNewlyCreatedItem();
    // The size column: "0 KB", "%.2f KB", "%.2f MB" or "%.2f GB" (strict
    // thresholds), empty for folders and files without a size.
    static std::string sizeText(const KQMetadata &entry);
    // The list thumbnail of an image entry in the cache ("thumb_" and the last
    // component of its cache path, in its image folder); sets the entry's
    // localPath to its cache path. Empty for anything that is not an image.
    std::string thumbnailPathForMetadata(const KQMetadataPtr &entry) const;

    // --- Taps.
    // The iPad's guard: false when the last accepted tap lies kTapGuardSeconds
    // or less from now (seconds on any clock); an accepted tap stores now.
    bool canSelectRow(double now);
    // The clock of the tap guard (seconds); none: the steady clock.
    static void setTapClockForTesting(std::function<double()> clock);
    // The lazy-refresh notification's paths: flags the browser when one is
    // its folder (one trailing "/" ignored on both sides).
    void lazyFolderRefresh(const std::vector<std::string> &paths);

    // --- Sort menu.
    void popupSortingMenu();
    void didPickSortTypeAndSortOrder(int32_t sortType, int32_t sortOrder) override;

    // --- Bars and modes.
    // Edit, and on the iPhone while music plays the now-playing item.
    void loadRightNavbar();
    // Pushes the Now Playing screen of the music that plays on.
    void showPlayingMusic();
    void loadToolbar();
    void loadEditToolbar();
    void switchToEditMode();
    void switchToViewMode();
    void selectAllClicked();
    void goHome();
    // Pushes the shared transfer screen, first taking it off this stack.
    void showTransmission();
    // The edit toolbar's item with that tag (-6, -7, -10), or the Delete item
    // for 0; none in view mode.
    UIBarButtonItemPtr editToolbarItemWithTag(int tag) const;
    // The view toolbar's item with that image name; none in edit mode.
    UIBarButtonItemPtr toolbarItemWithImage(const std::string &imageName) const;
    const UIBarButtonItemPtr &selectAllButton() const { return selectAllButton_; }

    // --- Operations (ServerFolderListViewControllerOperations.cpp).
    void showNewItemMenu(const UIBarButtonItemPtr &sender);
    void createNewFolder();
    void didCreateFolderError(const std::optional<std::string> &folderPath, const platform::OptError &error) override;
    void createNewFile();
    // The "Create" answer: asks the server whether the name is free (hidden
    // names included), then uploads an empty file of that name.
    void createNewFileNamed(std::string name);
    // The upload of the empty file once the server said the name is free;
    // removes the overlay from overlayView when it ends.
    void uploadNewFileNamed(const std::string &name, const UIViewPtr &overlayView);
    void rename(int row);
    void renameEntryTo(int row, const std::string &text);
    void deleteItem(const UIBarButtonItemPtr &sender);
    void deleteSelectedItems();
    void didDeletePathError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) override;
    void chmodClicked();
    void chmodSelectedItems(const std::string &mode);
    void showServerPicker(const UIBarButtonItemPtr &sender);
    void showServerFolderPicker(const UIBarButtonItemPtr &sender);
    void didPickServerWithFolderWithAction(const ServerInfoPtr &serverInfo, const KQMetadataPtr &folder,
                                           int32_t action) override;
    void didCancelServerFolderPicker() override { switchToViewMode(); }
    void didPickFolderWithAction(const std::string &folder, int32_t action) override;
    void downloadSelectedItemsToLocalFolder(const std::string &folder);
    void didPickCameraRoll() override;
    void didCancelFolderPicker() override { switchToViewMode(); }
    // The entries of the selected rows, in the order they were selected.
    KQMetadataList selectedEntries() const;

    // --- Dialogs.
    void alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex) override;

    // --- Screen.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override { return int(contents_->size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override
    {
        return kRowHeight;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void configureCellAtIndexPath(const UITableViewCellPtr &cell, const NSIndexPath &indexPath);

private:
    void openFile(const KQMetadataPtr &entry, RemoteFileOpening::Mode mode);
    void showUnsupportedFileAlert(const KQMetadataPtr &entry);
    // "Error": how many listing lines cannot be read, and the first.
    void showUnreadListingAlert(const std::vector<std::string> &unreadLines);
    // Closes a visible sheet with its cancel button; answers whether one was open.
    bool closeOpenSheet(bool animated);
    void presentChooser(const std::shared_ptr<UIViewController> &picker, const UIBarButtonItemPtr &sender,
                        const std::function<void(const std::shared_ptr<UIPopoverController> &)> &handPopover);
    void queueToServerFolder(const ServerInfoPtr &target, const KQMetadataList &entries, const KQMetadataPtr &folder,
                             int32_t action);
    void clearSelection();
    // Sends a rename whose new name was found free.
    void sendRename(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry);
    std::weak_ptr<ServerFolderListViewController> weakSelf() { return sharedAs<ServerFolderListViewController>(); }

    bool isEditing_ = false;
    TickedSet<int> selectedItems_;
    KQMetadataList thumbItems_;
    platform::DateFormatter dateFormatter_;
    int32_t sortType_ = 1;
    int32_t sortOrder_ = 1;
    bool needLazyRefresh_ = false;
    std::weak_ptr<UISplitViewController> splitViewController_;
    std::weak_ptr<UIViewController> detailViewController_;
    std::shared_ptr<UIPopoverController> myPopoverController_;
    KQMetadataPtr currentFolderMeta_;
    // The listing shown, a large model: when a large one goes (with the
    // browser, or replaced) its memory goes back to the system.
    std::shared_ptr<KQMetadataList> contents_ = platform::shareLargeModel(KQMetadataList{});
    WrapperPorxyPtr wrapperProxy_;
    ServerInfoPtr serverInfo_;
    std::shared_ptr<UIPopoverController> menuPopoverController_;
    WrapperPorxyPtr createFolderWrapperProxy_;
    WrapperPorxyPtr deleteWrapperProxy_;
    WrapperPorxyPtr thumbWrapperProxy_;
    KQMetadataPtr downloadingThumbMetadata_;
    UIActionSheetPtr actionSheet_;
    std::optional<std::string> newlyCreatedItem_;
    std::optional<double> lastRowSelectionTime_;
    // A listing of wrapperProxy_ is running (its overlay covers the table).
    bool listing_ = false;
    // Counts listings started, landed and cut short: a sort of a listing's
    // rows that lands after another count is dropped.
    uint64_t listingsLanded_ = 0;
    UIBarButtonItemPtr selectAllButton_;
    platform::ObserverToken refreshObserver_{};
};
