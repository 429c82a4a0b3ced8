// PhotoAlbumViewController: one album of the photo library as a grid of
// 74-point thumbnails (4 columns on the iPad, as many as fit elsewhere),
// videos with a strip showing their length (read off the main thread,
// labelled when it comes). A tap opens the item in the
// viewer pane; in edit mode taps select, and "Copy to" queues every
// representation of the selected items for upload to a server folder
// chosen in the destination picker, then shows the transfer screen.
//
// Album entries carry the asset, its date and file type 7 (photo) or 8
// (video); upload entries carry the representation's file name and URL,
// the form the upload engine reads.
//
// Threads: the album enumerates on the caller's thread (loadPhotos, main);
// the reload is sent to the main thread. Everything else on the main
// thread.
#pragma once

#include "browser/ServerFolderPickerViewController.h"
#include "browser/ViewerPane.h"
#include "platform/uikit/UITableViewRowNames.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIKit.h"
#include "util/KQMetadata.h"
#include "util/TickedSet.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class PhotoAlbumViewController : public UITableViewController,
                                 public UITableViewRowNames,
                                 public ServerFolderPickerViewControllerDelegate {
public:
    static constexpr double kThumbnailSide = 74;
    static constexpr int kRowViewTag = -1;

    explicit PhotoAlbumViewController(UITableViewStyle style);

    bool inEditMode() const { return inEditMode_; }
    const std::shared_ptr<KQMetadataList> &contents() const { return contents_; }
    const platform::ALAssetsGroupPtr &assetsGroup() const { return assetsGroup_; }
    void setAssetsGroup(platform::ALAssetsGroupPtr group) { assetsGroup_ = std::move(group); }
    const ViewerPanePtr &detailViewController() const { return detailViewController_; }
    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }
    // The ticked photos, in ticking order.
    const TickedSet<KQMetadataPtr> &selectedItems() const { return selectedItems_; }
    const std::shared_ptr<UIPopoverController> &popoverCtrl() const { return popoverCtrl_; }

    void loadPhotos();
    void reloadTableView();
    int columnCount();
    void configureCellAtIndexPath(const UITableViewCellPtr &cell, const NSIndexPath &indexPath);
    void toggleSelection(UIButton &button);
    void viewPhoto(UIButton &button);
    void switchToEditMode();
    void switchToViewMode();
    void loadToolbar();
    void selectAllItems();
    void deselectAllItems();
    void showServerPicker(UIBarButtonItem &item);

    // "%.0f:%02.0f" of the minutes and the seconds left: 125.4 s is "2:05".
    static std::string durationText(double seconds);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int tableViewNumberOfRowsInSection(UITableView &, int) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    // A row of photos shows no text; a row with a movie shows its length,
    // which only its cell tells (none).
    std::optional<std::string> tableViewNameOfRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    void didPickServerWithFolderWithAction(const ServerInfoPtr &serverInfo, const KQMetadataPtr &folder,
                                           int32_t action) override;
    void didCancelServerFolderPicker() override;

private:
    bool isSelected(const KQMetadataPtr &entry) const;
    // Labels a video's strip with its length (none reads as 0:00).
    static void addDurationLabel(UIView &strip, const std::optional<double> &length);
    void setEditItem();

    bool inEditMode_ = false;
    std::shared_ptr<KQMetadataList> contents_ = std::make_shared<KQMetadataList>();
    platform::ALAssetsGroupPtr assetsGroup_;
    ViewerPanePtr detailViewController_;
    TickedSet<KQMetadataPtr> selectedItems_;
    std::shared_ptr<UIPopoverController> popoverCtrl_;
    // The toolbar's "Copy to" item, the popover's anchor on the iPad.
    UIBarButtonItemPtr copyItem_;
};
