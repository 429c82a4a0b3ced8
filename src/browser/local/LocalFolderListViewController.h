// LocalFolderListViewController: one folder of the documents folder in the
// master navigation stack (the iPhone's only stack, the iPad's left pane).
// One browser per folder level: the root for the documents folder, a new
// one pushed for every subfolder opened, and one for a folder hit of the
// file-name search.
//
// The screen (LocalFolderListViewController.cpp): lists its folder on a
// high-priority queue (hidden names left out, a spinner over the
// navigation view while more than 200 entries are read; a listing whose
// browser has gone stops before its next row), sorts by the sort
// settings read when the browser is made, shows a row per entry (icon or
// image thumbnail, name, date, size), opens a tapped folder in a new
// browser and a tapped file in the viewer pane (ViewerPane), and carries
// the edit mode in which rows are ticked.
// The operations (LocalFolderListViewControllerOperations.cpp): New Folder,
// New Text File, Rename, Delete, Copy to, Move to, upload to a server and
// saving to the photo library.
// Sending (LocalFolderListViewControllerSending.cpp): Email, "Open In",
// "Text Editor", "Unarchive" and the FTP-server button. An extraction runs
// under the "Unarchiving..." overlay, one per archive at a time; one that
// runs out of space leaves no folder and says so in an alert.
//
// The selection is kept as the entries' paths in the order they were
// ticked, never as row numbers: a listing that replaces the rows (a re-sort,
// a rename's relisting, the second listing of the first display) keeps only
// the ticked entries that are still listed, so an operation acts on exactly
// the files the user ticked. A rename carries the tick to the new name.
//
// Typed names (New Folder, New Text File, Rename) are one path component:
// a name that is ".", "..", or holds "/" or NUL, or a staging name (one
// carrying the container's staging mark: a write in progress of the
// application's own) is refused with an alert and nothing is made, so no
// name reaches outside the folder shown or into a write under way. A name
// that only looks like a staging name is an ordinary name. A new file
// is created with O_EXCL, and moves and copies never replace an item.
//
// Ownership: the browser owns its listing, popovers and "Open In"
// controller; a listing and the copies of the selection that jobs take are
// shared as large models (platform::shareLargeModel), so whoever lets go of
// a large one last (the browser, a viewer, a job that outlived the browser)
// gives its memory back to the system; the split view is held weakly (it holds the browser), the
// viewer pane strongly (it lives for the run). Jobs capture the browser
// weakly and work on copies of the selection and listing.
//
// Threads: main thread, except the listing, delete, copy/move, mail
// preparation and unarchiving jobs (high-priority global queue) and the
// thumbnail jobs (the serial queue "image_thumbnail_queue", shared by all
// browsers), which hand their results to the main thread. Every file access
// of the operations is coordinated (FileCoordinator).
#pragma once

#include "browser/FolderListingCache.h"
#include "browser/LocalFolderPickerViewController.h"
#include "browser/ServerFolderPickerViewController.h"
#include "browser/SortingMenuViewController.h"
#include "browser/local/TickedPaths.h"
#include "browser/ViewerPane.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/uikit/OutwardActions.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UITableViewRowNames.h"
#include "util/FileService.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class VantrelActionSheet;

class LocalFolderListViewController : public UITableViewController,
                                      public UITableViewRowNames,
                                      public LocalFolderPickerViewControllerDelegate,
                                      public ServerFolderPickerViewControllerDelegate,
                                      public SortingMenuViewControllerDelegate,
                                      public UIAlertViewDelegate,
                                      public UIActionSheetDelegate,
                                      public MFMailComposeViewControllerDelegate {
public:
    // Tags.
    static constexpr int kSpinnerTag = -1;       // the >200 entries spinner on the navigation view
    static constexpr int kCoverTag = -1;         // "Deleting..." / "Preparing..." cover on the browser's view
    static constexpr int kRowContentTag = -2;    // a row's content container
    static constexpr int kRenameAlertTag = -3;
    static constexpr int kFtpServerAlertTag = -4;
    static constexpr int kDeleteSheetTag = -5;
    static constexpr int kCopyToItemTag = -6;
    static constexpr int kMoveToItemTag = -7;
    static constexpr int kNewFolderAlertTag = -8;
    // Action codes of the local folder picker.
    static constexpr int32_t kActionMove = 1;
    static constexpr int32_t kActionCopy = 2;
    // A listing of more entries than this shows the spinner.
    static constexpr size_t kSpinnerThreshold = 200;
    // Taps on the iPad closer together than this (seconds) are dropped.
    static constexpr double kTapGuardSeconds = 0.25;
    static constexpr double kRowHeight = 70;

    explicit LocalFolderListViewController(UITableViewStyle style = UITableViewStyle::Plain);
    ~LocalFolderListViewController() override;

    // --- Set by the creator before the browser is shown.
    void setCurrentFolderPath(const std::string &path) { currentFolderPath_ = path; }
    const std::string &currentFolderPath() const { return currentFolderPath_; }
    void setSplitViewController(const std::shared_ptr<UISplitViewController> &split) { splitViewController_ = split; }
    std::shared_ptr<UISplitViewController> splitContainer() const { return splitViewController_.lock(); }
    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }
    const ViewerPanePtr &detailViewController() const { return detailViewController_; }

    // --- State, for the operations and for tests.
    const std::shared_ptr<KQMetadataList> &contents() const { return contents_; }
    // Paths of the ticked entries, in the order they were ticked.
    std::vector<std::string> selectedItems() const { return selectedItems_.items(); }
    bool isEditing() const { return isEditing_; }
    int32_t sortType() const { return sortType_; }
    int32_t sortOrder() const { return sortOrder_; }
    const std::string &newlyCreatedItem() const { return newlyCreatedItem_; }
    const std::string &renamingFilePath() const { return renamingFilePath_; }
    const std::shared_ptr<UIPopoverController> &menuPopoverController() const { return menuPopoverController_; }
    const std::shared_ptr<UIPopoverController> &myPopoverController() const { return myPopoverController_; }
    const std::shared_ptr<UIDocumentInteractionController> &openInController() const { return openInController_; }
    // Number of listings finished since the browser was made (tests wait on
    // it), the ones dropped as older than the listing shown included.
    int listingsFinished() const { return listingsFinished_; }
    // Test hook: runs on the listing's thread once the folder was read and
    // its rows built (never for a browser that went first), with the
    // listing's number (counted from 1 per browser) and its records,
    // before the result goes to the main thread. A test holds a listing back
    // with it.
    static void setListingReadHookForTesting(std::function<void(uint64_t, const KQMetadataList &)> hook);

    // --- The screen.
    void reloadContent();
    void refresh() { reloadContent(); }
    void goHome();
    void searchBtnClicked();
    void popupSortingMenu();
    void didPickSortTypeAndSortOrder(int32_t sortType, int32_t sortOrder) override;
    void showPlayingMusic();
    void switchToEditMode();
    void switchToViewMode();
    void selectAllClicked(UIBarButtonItem &item);
    bool canSelectRow();
    static bool shouldHideFile(const std::string &name);
    static KQMetadataList sortContentsBy(const KQMetadataList &list, int32_t sortType, int32_t sortOrder);
    void scrollToNewlyCreatedItem();
    void loadRightNavbar();
    void loadToolbar();
    void loadEditToolbar();
    // The viewer pane shows the entry (the one call into the viewers).
    void openInViewerPane(const KQMetadataPtr &entry);
    // A browser for a subfolder, with this one's viewer pane and split view.
    std::shared_ptr<LocalFolderListViewController> makeBrowserForFolder(const std::string &folder) const;

    // --- The operations.
    void showNewItemMenu(const UIBarButtonItemPtr &sender);
    void createNewFolder();
    void createNewFile();
    void rename(int row);
    void deleteItem(const UIBarButtonItemPtr &sender);
    void showServerPicker(const UIBarButtonItemPtr &sender);
    void showFolderPicker(const UIBarButtonItemPtr &sender);
    void didPickFolderWithAction(const std::string &folder, int32_t action) override;
    void didCancelFolderPicker() override;
    void didPickCameraRoll() override;
    // Sent by the server folder picker that "Copy to" opens: queues the
    // ticked entries as uploads into the folder and shows the transfer
    // screen. The action is not used.
    void didPickServerWithFolderWithAction(const ServerInfoPtr &serverInfo, const KQMetadataPtr &folder,
                                           int32_t action) override;
    void didCancelServerFolderPicker() override;
    // A name the user typed can name one item in the folder shown, and is no
    // staging name (those carry the container's mark: writes under way).
    static bool isAcceptableItemName(const std::string &name);

    // --- Sending.
    void emailFiles();
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &controller, MFMailComposeResult result,
                                                       const platform::OptError &error) override;
    void openIn(const KQMetadataPtr &entry);
    void openInTextEditor(const KQMetadataPtr &entry);
    void unarchive(const KQMetadataPtr &entry);
    // Puts the "Unarchiving..." cover up while an extraction writes into the
    // folder shown, and takes it down (and lists again) when none does.
    void syncUnarchivingCover();
    void startFTPServer();
    void stopFTPServer();

    // --- Dialogs.
    void alertViewClickedButtonAtIndex(UIAlertView &alertView, int buttonIndex) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex) override;

    // --- View controller.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &, const NSIndexPath &) override { return kRowHeight; }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    // A row is called by its entry's name.
    std::optional<std::string> tableViewNameOfRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    void configureCellAtIndexPath(const UITableViewCellPtr &cell, const NSIndexPath &indexPath);
    // Shows a listing, unless one started later is shown already.
    // The number of items in each listed folder, by path: counted with the
    // listing, off the main thread, since a folder may hold any number.
    using FolderItemCounts = std::unordered_map<std::string, std::size_t>;
    void applyListing(std::shared_ptr<KQMetadataList> list, std::shared_ptr<const FolderItemCounts> itemCounts,
                      int32_t sortType, int32_t sortOrder, uint64_t generation, FolderListingCache::Listing read);
    static std::function<void(uint64_t, const KQMetadataList &)> listingReadHook();
    void replaceContents(std::shared_ptr<KQMetadataList> list);
    KQMetadataPtr entryAtRow(int row) const;
    bool isSelected(const std::string &path) const;
    // The ticked entries, resolved in the listing, in ticking order. Shared
    // as the listing is (a job that outlives the listing shown frees them).
    std::shared_ptr<KQMetadataList> selectedEntries() const;
    void setLeftItemTitle(const std::string &title);
    void showAlert(const std::string &title, const std::string &message);
    void dismissActionSheet(bool animated);
    void presentPicker(const UIViewControllerPtr &picker, const UIBarButtonItemPtr &from,
                       const std::function<void(const std::weak_ptr<UIPopoverController> &)> &setPopoverCtrl);
    void renameTo(const std::string &text);
    // Work on files that may wait for coordinated claims (held by a job
    // working in the same folder): it runs on a worker behind a cover
    // titled `title`, and `done` gets its result on the main thread.
    void runCoveredFileWork(const std::string &title, std::function<platform::OptError()> work,
                            std::function<void(const platform::OptError &)> done);
    void createFolderNamed(const std::string &name);
    void createFileNamed(const std::string &name);
    void runDelete();
    // Takes the rows of the entries a job removed out of the list shown.
    void removeRowsOf(const KQMetadataList &removed);
    // Says so and answers true when an archive is being extracted into one
    // of the entries (or a folder inside one), or another road holds a
    // lasting write on one of them, a folder holding it or an item inside
    // it (FileCoordinator::isHeldWithin): Delete, Move and Rename wait for
    // it.
    bool refuseWhileUnarchivingWithin(const KQMetadataList &entries);
    // The claim (platform::FileCoordinator) of a new item's place, taken on
    // the main thread without waiting; nothing after saying that name is
    // busy when another road writes there now or moves or deletes a folder
    // holding it.
    std::optional<platform::FileCoordinator::Hold> claimNewItemOrSayBusy(const std::string &target,
                                                                         const std::string &name);
    void copyOrMoveTo(const std::string &folder, int32_t action);
    void saveToPhotoLibrary();
    void presentOpenIn(const KQMetadataPtr &entry);
    void showFtpServerAlert();
    UIBarButtonItemPtr toolbarItemTagged(int tag) const;
    using ToolbarAction = std::function<void(LocalFolderListViewController &, const UIBarButtonItemPtr &)>;
    UIBarButtonItemPtr toolbarItem(UIBarButtonItemPtr item, ToolbarAction run);

    std::shared_ptr<FileService> fileService_;
    bool isEditing_ = false;
    // Set while a sheet started from edit mode covers the browser (the mail
    // sheet; on the iPhone the Copy to and Move to pickers): the appearance
    // that follows its dismissal stays in edit mode (with nothing selected)
    // instead of starting in view mode as every other appearance does. An
    // operation that ends in view mode (copy, move, upload) clears it.
    bool keepEditModeOnReturn_ = false;
    TickedPaths selectedItems_;
    // The "Unarchiving..." cover is up: an extraction writes into the folder
    // shown (ArchiveExtractions). Main thread.
    bool unarchivingCovered_ = false;
    platform::DateFormatter dateFormatter_;
    bool isICloudFolder_ = false;
    int32_t sortType_ = 1;
    int32_t sortOrder_ = 1;
    // Read by thumbnail jobs on their queue.
    std::shared_ptr<std::atomic<bool>> stopLoading_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<UISplitViewController> splitViewController_;
    ViewerPanePtr detailViewController_;
    std::shared_ptr<UIPopoverController> myPopoverController_;
    std::string currentFolderPath_;
    std::shared_ptr<KQMetadataList> contents_ = std::make_shared<KQMetadataList>();
    std::string renamingFilePath_;
    std::shared_ptr<UIPopoverController> menuPopoverController_;
    std::shared_ptr<UIDocumentInteractionController> openInController_;
    std::weak_ptr<UIActionSheet> actionSheet_;
    std::string newlyCreatedItem_;
    std::optional<double> lastRowSelectionTime_;
    int listingsFinished_ = 0;
    // The view has just loaded and started the listing of its first
    // appearance, which therefore starts none of its own.
    bool listedOnLoad_ = false;
    // Listings started, and the number of the one shown (main thread).
    uint64_t listingsStarted_ = 0;
    uint64_t listingShown_ = 0;
    // The folder as the listing shown read it, handed to the search screen.
    std::optional<FolderListingCache::Listing> folderListing_;
    // Item counts of the folders the listing shown holds.
    std::shared_ptr<const FolderItemCounts> folderItemCounts_ = std::make_shared<FolderItemCounts>();
    UIBarButtonItemPtr selectAllItem_;
    std::vector<UIBarButtonItemPtr> editToolbarItems_;
    std::vector<UIBarButtonItemPtr> toolbarItems_;
};
