// RecentViewController: the "History" list of opened files, in four
// sections ("Local", "Computers", "Dropbox", "GoogleDocs"). No screen shows
// it: the server list has an operation that would push it, but nothing
// sends that. Rows are built as the favourites list builds them (fixed
// width) and cannot be deleted; a tap opens the file in the viewer pane, or
// tells that its type is not supported.
//
// Main thread only.
#pragma once

#include "browser/ViewerPane.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/UIKit.h"
#include "util/KQMetadata.h"

#include <memory>

class RecentViewController : public UITableViewController {
public:
    explicit RecentViewController(UITableViewStyle style = UITableViewStyle::Plain);

    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }

    KQMetadataPtr historyAtIndexPath(const NSIndexPath &indexPath) const;
    std::shared_ptr<KQMetadataList> historyInSection(int section) const;

    // Portrait only.
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override
    {
        return UIInterfaceOrientationIsPortrait(o);
    }
    int numberOfSectionsInTableView(UITableView &) override { return 4; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(UITableView &, const NSIndexPath &) override { return false; }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    platform::DateFormatter dateFormatter_;
    ViewerPanePtr detailViewController_;
    std::shared_ptr<KQMetadataList> localFavorites_;
    std::shared_ptr<KQMetadataList> remoteFavorites_;
    std::shared_ptr<KQMetadataList> googleDocsFavorites_;
    std::shared_ptr<KQMetadataList> dropboxFavorites_;
};
