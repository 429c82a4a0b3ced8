// PhotoLibraryViewController: the photo library's albums, one row per group
// ("<name> (<count>)" with its poster image); a row opens the album's grid
// (PhotoAlbumViewController). Opened from the server list: initWithStyle
// (plain), setDetailViewController (the iPad's viewer pane, or none),
// setAssetsLibrary (a handle the caller keeps alive), loadGroups, push.
//
// The title stays "Loading" until a group has arrived ("Albums" then). When
// the library refuses access, an alert says how to allow it.
//
// Threads: the library calls back on a global queue; the table reloads and
// the alert are sent to the main thread and waited for. Everything else on
// the main thread.
#pragma once

#include "browser/ViewerPane.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIKit.h"

#include <memory>
#include <mutex>
#include <vector>

class PhotoLibraryViewController : public UITableViewController {
public:
    // The product name the privacy message names.
    static constexpr const char *kProductName = "Corblin";

    explicit PhotoLibraryViewController(UITableViewStyle style) : UITableViewController(style) {}

    const ViewerPanePtr &detailViewController() const { return detailViewController_; }
    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }
    const platform::ALAssetsLibraryPtr &assetsLibrary() const { return assetsLibrary_; }
    void setAssetsLibrary(platform::ALAssetsLibraryPtr library) { assetsLibrary_ = std::move(library); }
    // The groups, in enumeration order (main thread).
    std::vector<platform::ALAssetsGroupPtr> assetsGroups() const;

    void loadGroups();
    void reloadTableView();
    void showLoadFailureMsg();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int tableViewNumberOfRowsInSection(UITableView &, int) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    // Filled on the library's queue, read on the main thread.
    mutable std::mutex mutex_;
    std::vector<platform::ALAssetsGroupPtr> assetsGroups_;
    platform::ALAssetsLibraryPtr assetsLibrary_;
    ViewerPanePtr detailViewController_;
};
