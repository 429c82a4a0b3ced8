// FavoritesViewController: the files the user marked as favourites in the
// viewer, in two sections: "Local" (files of the documents folder) and "FTP
// Server" (cached copies of remote files). A swipe unfavourites a row; a tap
// opens the file in the viewer pane as a local file (a remote favourite
// opens its cached copy, with no server). A type the viewers do not open
// gets the question whether to open it in the text editor.
//
// The lists are read once, when the screen is made. The server list pushes
// a new one each time, with the iPad's viewer pane (none on the iPhone).
//
// FavoriteRows builds the rows of this list and of the history list
// (RecentViewController): icon or thumbnail, name, date and size.
//
// Main thread only.
#pragma once

#include "browser/ViewerPane.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/UIKit.h"
#include "util/KQMetadata.h"

#include <memory>

namespace FavoriteRows {
// Tag of a row's container view.
inline constexpr int kContainerTag = -1;
inline constexpr double kRowHeight = 70;
// Builds a row's views into the cell's content view. cachedCopy: the entry
// is a downloaded copy of a remote file (its thumbnail lies beside it).
// fixedWidth: the history list's fixed container (290 points wide, the name
// at most 200 wide) instead of one that follows the cell's width.
void configureCell(UITableViewCell &cell, const KQMetadataPtr &entry, bool cachedCopy,
                   platform::DateFormatter &dateFormatter, bool fixedWidth);
// Opens the entry in the viewer pane as a local file, beside its siblings.
void openEntry(const KQMetadataPtr &entry, const std::shared_ptr<KQMetadataList> &siblings, const ViewerPanePtr &pane,
               const std::shared_ptr<UINavigationController> &nav);
} // namespace FavoriteRows

class FavoritesViewController : public UITableViewController {
public:
    explicit FavoritesViewController(UITableViewStyle style = UITableViewStyle::Plain);

    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }
    const ViewerPanePtr &detailViewController() const { return detailViewController_; }

    // The entry at a row of section 0 or 1; none elsewhere.
    KQMetadataPtr favoriteAtIndexPath(const NSIndexPath &indexPath) const;
    // localFavorites for 0, ftpFavorites for 1, none for others.
    std::shared_ptr<KQMetadataList> favoritesInSection(int section) const;
    const std::shared_ptr<KQMetadataList> &localFavorites() const { return localFavorites_; }
    const std::shared_ptr<KQMetadataList> &ftpFavorites() const { return ftpFavorites_; }

    void viewWillAppear(bool animated) override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int numberOfSectionsInTableView(UITableView &) override { return 2; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(UITableView &, const NSIndexPath &) override { return true; }
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView &tableView, UITableViewCellEditingStyle style,
                                                      const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    void openFavorite(const KQMetadataPtr &entry, const std::shared_ptr<KQMetadataList> &siblings);

    platform::DateFormatter dateFormatter_;
    ViewerPanePtr detailViewController_;
    std::shared_ptr<KQMetadataList> localFavorites_;
    std::shared_ptr<KQMetadataList> remoteFavorites_;
    std::shared_ptr<KQMetadataList> googleDocsFavorites_;
    std::shared_ptr<KQMetadataList> dropboxFavorites_;
    std::shared_ptr<KQMetadataList> ftpFavorites_;
};
