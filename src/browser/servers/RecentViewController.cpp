/*
 * Shows four lists of past files, copied from the history store when the controller is made and
 * not read again, so a later visit needs a new controller. Section numbers are turned into lists
 * in one place, and the row count, the cells and the taps go through it, so a section or row out
 * of range ends as no list, no entry or zero rows. Drawing a row and opening a file are handed to
 * the helpers shared with the favourites list.
 */
#include "browser/servers/RecentViewController.h"

#include "browser/servers/FavoritesViewController.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"
#include "util/HistoryService.h"
#include "util/LocalizedUtils.h"

RecentViewController::RecentViewController(UITableViewStyle style) : UITableViewController(style)
{
    dateFormatter_.setTimeStyle(platform::DateFormatter::Style::Short);
    dateFormatter_.setDateStyle(platform::DateFormatter::Style::Medium);
    auto store = HistoryService::sharedHistoryService();
    // The store's type numbers are not in section order: section 0 shows type 0, section 1 type 3,
    // section 2 type 1 and section 3 type 2. This assignment and the switch in historyInSection
    // must stay in step, or rows appear under the wrong header.
    localFavorites_ = std::make_shared<KQMetadataList>(store->getHistoryByProtocolType(0));
    remoteFavorites_ = std::make_shared<KQMetadataList>(store->getHistoryByProtocolType(3));
    dropboxFavorites_ = std::make_shared<KQMetadataList>(store->getHistoryByProtocolType(1));
    googleDocsFavorites_ = std::make_shared<KQMetadataList>(store->getHistoryByProtocolType(2));
    setTitle(localized("history.title", "History"));
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 600));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 600));
    }
}

void RecentViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    tableView()->setRowHeight(FavoriteRows::kRowHeight);
}

std::shared_ptr<KQMetadataList> RecentViewController::historyInSection(int section) const
{
    // The order here must match the titles in tableViewTitleForHeaderInSection.
    switch (section) {
    case 0: return localFavorites_;
    case 1: return remoteFavorites_;
    case 2: return dropboxFavorites_;
    case 3: return googleDocsFavorites_;
    default: return nullptr;
    }
}

KQMetadataPtr RecentViewController::historyAtIndexPath(const NSIndexPath &indexPath) const
{
    auto list = historyInSection(indexPath.section);
    // Returns null instead of reading past the end: in a list of two entries, rows 0 and 1 pass
    // and row 2 does not.
    if (!list || indexPath.row < 0 || size_t(indexPath.row) >= list->size())
        return nullptr;
    return (*list)[size_t(indexPath.row)];
}

int RecentViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    auto list = historyInSection(section);
    return list ? int(list->size()) : 0;
}

std::string RecentViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    switch (section) {
    case 0: return localized("local.title", "Local");
    case 1: return "Computers";
    case 2: return "Dropbox";
    case 3: return "GoogleDocs";
    default: return {};
    }
}

UITableViewCellPtr RecentViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                       const NSIndexPath &indexPath)
{
    // A reused cell still carries the container of its former row. It is found by its tag and
    // removed first, since configureCell adds a new one and the two would lie on top of each
    // other.
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    else if (auto old = cell->contentView()->viewWithTag(FavoriteRows::kContainerTag))
        old->removeFromSuperview();
    // Every section but the first counts as cached copies of remote files.
    if (auto entry = historyAtIndexPath(indexPath))
        FavoriteRows::configureCell(*cell, entry, indexPath.section != 0, dateFormatter_, true);
    return cell;
}

void RecentViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    if (auto entry = historyAtIndexPath(indexPath)) {
        if (CommonUtils::isSupportedFile(entry->fileExtension)) {
            // The whole section goes along as siblings, so the viewer gets the files listed around
            // the tapped one.
            FavoriteRows::openEntry(entry, historyInSection(indexPath.section), detailViewController_,
                                    navigationController());
        } else {
            std::string message = "'" + platform::path::pathExtension(entry->name) + "' file type is not supported.";
            auto alert = std::make_shared<UIAlertView>(localized("error", "Error"), message,
                                                       std::weak_ptr<UIAlertViewDelegate>(), localized("ok", "OK"),
                                                       std::vector<std::string>{});
            alert->show();
        }
    }
    // Runs for a missing entry and an unsupported type too, so no row stays highlighted.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}
