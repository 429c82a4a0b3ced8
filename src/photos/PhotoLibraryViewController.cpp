/*
 * Lists the photo library's groups in a table and opens the chosen one as an album. loadGroups
 * empties the list and starts an enumeration; its callback adds groups one by one and has the main
 * thread reload the table, whose row and cell methods then read the list. mutex_ guards that list
 * on both sides and is held only for short reads and writes, never while waiting for the main
 * thread. The library must be set before loadGroups, which otherwise leaves the list empty.
 */
#include "photos/PhotoLibraryViewController.h"

#include "photos/AssetThumbnails.h"
#include "photos/PhotoAlbumViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIDevice.h"
#include "util/CommonUtils.h"

#include <algorithm>

namespace dispatch = platform::dispatch;

std::vector<platform::ALAssetsGroupPtr> PhotoLibraryViewController::assetsGroups() const
{
    // Returns a copy, so the caller can walk it without the lock while more groups arrive.
    std::lock_guard lock(mutex_);
    return assetsGroups_;
}

void PhotoLibraryViewController::viewDidLoad()
{
    setTitle("Loading");
    tableView()->setRowHeight(60);
    if (isPadIdiom())
        setPreferredContentSize(CGSizeMake(320, 600));
}

void PhotoLibraryViewController::viewWillAppear(bool)
{
    if (auto nav = navigationController()) {
        nav->setToolbarHidden(true);
        nav->navigationBar()->setTranslucent(false);
        nav->toolbar()->setTranslucent(false);
    }
}

void PhotoLibraryViewController::viewWillDisappear(bool)
{
    // Undoes the hiding done in viewWillAppear, so the next screen has its toolbar.
    if (auto nav = navigationController())
        nav->setToolbarHidden(false);
}

void PhotoLibraryViewController::loadGroups()
{
    {
        // The lock ends with this block, before the enumeration starts, because the callback takes
        // the same mutex and std::mutex cannot be locked twice by one thread.
        std::lock_guard lock(mutex_);
        assetsGroups_.clear();
    }
    if (!assetsLibrary_)
        return;
    // A weak reference, so an enumeration still running does not keep a closed screen alive; its
    // later callbacks return at once.
    std::weak_ptr<PhotoLibraryViewController> weak = sharedAs<PhotoLibraryViewController>();
    assetsLibrary_->enumerateGroupsWithTypesUsingBlockFailureBlock(
        platform::ALAssetsGroupAll,
        [weak](const platform::ALAssetsGroupPtr &group, bool *) {
            auto self = weak.lock();
            if (!self)
                return;
            bool any = false;
            {
                std::lock_guard lock(self->mutex_);
                // A null group, which marks the end of the enumeration, is not stored, and a group
                // already listed is not added twice.
                if (group && std::find(self->assetsGroups_.begin(), self->assetsGroups_.end(), group) ==
                                 self->assetsGroups_.end())
                    self->assetsGroups_.push_back(group);
                any = !self->assetsGroups_.empty();
            }
            // Must run after the lock is released: the reload asks for the row count on the main
            // thread, which locks the same mutex, and this thread waits for it. Waiting also keeps
            // the captured references valid.
            if (any)
                dispatch::sync(dispatch::main(), [&] { self->reloadTableView(); });
        },
        [weak](const platform::Error &) {
            if (auto self = weak.lock())
                dispatch::sync(dispatch::main(), [&] { self->showLoadFailureMsg(); });
        });
}

void PhotoLibraryViewController::reloadTableView()
{
    tableView()->reloadData();
    setTitle("Albums");
}

void PhotoLibraryViewController::showLoadFailureMsg()
{
    const bool ios6 = CommonUtils::systemFoundationVersion() >= 992;
    const std::string message =
        ios6 ? std::string("Photo Library isn't accessable. Please enable it from the iOS Settings app -> Privacy -> Photos -> ") +
                   kProductName
             : std::string("Location Service is disabled. Please enable it from the Settings app -> Location Services -> ") +
                   kProductName;
    // With no delegate and a single button, dismissing the alert calls nothing back here.
    auto alert = std::make_shared<UIAlertView>("Load Photo Library Failure!", message, std::weak_ptr<UIAlertViewDelegate>(),
                                               "Dismiss", std::vector<std::string>{});
    alert->show();
}

int PhotoLibraryViewController::tableViewNumberOfRowsInSection(UITableView &, int)
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(assetsGroups_.size());
}

UITableViewCellPtr PhotoLibraryViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                             const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    platform::ALAssetsGroupPtr group;
    {
        std::lock_guard lock(mutex_);
        // loadGroups may have emptied the list while the table still shows its old rows, so a row
        // can lie past the end. The group is copied out, and its name, count and poster are read
        // without the lock.
        if (indexPath.row < static_cast<int>(assetsGroups_.size()))
            group = assetsGroups_[static_cast<size_t>(indexPath.row)];
    }
    if (!group)
        return cell;
    const std::string text = group->name() + " (" + std::to_string(group->numberOfAssets()) + ")";
    // Set before the poster is requested, because the callback below uses this text to tell
    // whether the cell still shows the same album.
    cell->textLabel()->setText(text);
    // The poster is decoded off the main thread the first time; a cell
    // reused for another album meanwhile keeps that album's.
    std::weak_ptr<UITableViewCell> weakCell = cell;
    cell->imageView()->setImage(assetThumbnailNowOrLater(
        group->posterAsset(), [weakCell] { return !weakCell.expired(); },
        [weakCell, text](const UIImagePtr &poster) {
            auto shown = weakCell.lock();
            // If a cell for "Trips (12)" now reads "Work (3)", the late poster for Trips is
            // ignored.
            if (shown && shown->textLabel()->text() == text)
                shown->imageView()->setImage(poster);
        }));
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void PhotoLibraryViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    platform::ALAssetsGroupPtr group;
    {
        std::lock_guard lock(mutex_);
        if (indexPath.row < static_cast<int>(assetsGroups_.size()))
            group = assetsGroups_[static_cast<size_t>(indexPath.row)];
    }
    if (group) {
        auto album = std::make_shared<PhotoAlbumViewController>(UITableViewStyle::Plain);
        album->setDetailViewController(detailViewController_);
        album->setAssetsGroup(group);
        album->loadPhotos();
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(album, true);
    }
    // Runs even when no group was found, so the row does not stay highlighted.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}
