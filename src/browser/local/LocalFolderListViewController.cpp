/*
 * Shows one local folder as a table and keeps it in step with the disk. reloadContent reads the
 * folder on a worker, applyListing takes the result on the main thread, and replaceContents swaps
 * in the rows and drops ticks whose entries are gone. Listings are numbered, so a late one cannot
 * replace a newer one, and a change of sort order goes through a similar check before its rows are
 * shown. Thumbnails are made on a queue shared by all browsers and reach a row only if it still
 * shows the same entry. Edit mode changes the bars and turns taps into ticks.
 */
#include "browser/local/LocalFolderListViewController.h"

#include "browser/ArchiveExtractions.h"
#include "platform/foundation/NotificationCenter.h"

#include "browser/EntrySizeText.h"
#include "browser/ListingSort.h"
#include "browser/NowPlayingItem.h"
#include "browser/SearchViewController.h"
#include "browser/ThumbnailGenerator.h"
#include "platform/dispatch/Delay.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/Paths.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/ui/MyImage.h"
#include "util/ui/VantrelAlertView.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <cmath>
#include <mutex>
#include <utility>

namespace dispatch = platform::dispatch;

namespace {

// The queue all browsers make thumbnails on, one image at a time.
const dispatch::QueuePtr &thumbnailQueue()
{
    // C++ runs this initializer once, even when two threads arrive together, so all browsers get
    // the same queue.
    static dispatch::QueuePtr queue = dispatch::createSerial("image_thumbnail_queue");
    return queue;
}

// A row's icon, remembering which entry it was filled for, so a thumbnail
// finished after the row was reused for another entry is not put there.
class EntryIconView : public UIImageView {
public:
    using UIImageView::UIImageView;
    std::string entryPath;
};

// Only the iCloud container's own entry (which exists only when signed in,
// never in this system) is special; a real folder named "iCloud" is an
// ordinary folder.
bool isICloudEntry(const KQMetadata &entry)
{
    return CommonUtils::isSinginICloud() && entry.name == "iCloud" && CommonUtils::isICloudPath(entry.path);
}

} // namespace

LocalFolderListViewController::LocalFolderListViewController(UITableViewStyle style)
    : UITableViewController(style), fileService_(FileService::sharedFileService())
{
    dateFormatter_.setDateStyle(platform::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(platform::DateFormatter::Style::Short);
    // didPickSortTypeAndSortOrder saves each choice to these settings, so a browser made later,
    // such as one for a subfolder, starts with the order picked last.
    sortType_ = SortSettings::sortType();
    sortOrder_ = SortSettings::sortOrder();
    (void)thumbnailQueue();
}

LocalFolderListViewController::~LocalFolderListViewController()
{
    // Thumbnail jobs hold their own reference to this flag and can read it after the browser is
    // gone; those still waiting in the queue then return without work.
    stopLoading_->store(true);
}

// --- Listing

bool LocalFolderListViewController::shouldHideFile(const std::string &name)
{
    // Without a leading dot nothing is hidden: "settings.plist" is listed, while ".report.plist"
    // is not. A dot name that passes none of the tests below is listed as well.
    if (name.empty() || name.front() != '.')
        return false;
    auto endsWith = [&](const std::string &tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Besides the settings folder and the PDF state files, the staging names
    // of items being written (or left by an ended process).
    return name == ".myDoc" || endsWith(".plist") || platform::fs::isStagingName(name);
}

KQMetadataList LocalFolderListViewController::sortContentsBy(const KQMetadataList &list, int32_t sortType,
                                                             int32_t sortOrder)
{
    // Any order other than 1 sorts descending.
    const bool ascending = sortOrder == 1;
    // The comparison gets positions in the list and keys prepared beforehand. Extension keys
    // matter to type 4 alone, which is why that test is passed along.
    return sortListing(list, sortType == 4, [&](uint32_t ia, uint32_t ib, const ListingSortKeys &keys) {
        const KQMetadata &a = *list[ia], &b = *list[ib];
        auto byName = [&] { return compareSortKeys(keys.names[ia], keys.names[ib]); };
        int c = 0;
        switch (sortType) {
        case 3:
            // Folders carry no size: they sort as size 0, then by name.
            if (a.fileSizeInBytes != b.fileSizeInBytes) c = a.fileSizeInBytes < b.fileSizeInBytes ? -1 : 1;
            break;
        case 2: {
            // An entry without a date is placed as if its time were 0.
            double da = a.timestamp.value_or(0), db = b.timestamp.value_or(0);
            c = da < db ? -1 : da > db ? 1 : 0;
            break;
        }
        case 4:
            // Ascending puts files before folders: a.txt, b.zip, then the folder docs; descending
            // puts docs first. Two entries of the same kind are compared by extension, then by
            // name.
            c = a.isDir != b.isDir ? (a.isDir ? 1 : -1) : compareSortKeys(keys.extensions[ia], keys.extensions[ib]);
            break;
        default:
            c = byName();
        }
        // Equal keys keep a fixed order (by name, then by path), so a listing
        // reads the same each time.
        if (c == 0 && sortType >= 2 && sortType <= 4) c = byName();
        if (c == 0) c = a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
        // Both forms answer false for an equal pair, as a sort requires of its comparison; writing
        // descending as "not less" would break that. The tie-breaks turn round together with the
        // main key.
        return ascending ? c < 0 : c > 0;
    });
}

namespace {

// The hook is set on one thread and read by listing jobs on others, so both go through this lock.
std::mutex gListingHookMutex;
std::function<void(uint64_t, const KQMetadataList &)> gListingHook;

} // namespace

void LocalFolderListViewController::setListingReadHookForTesting(std::function<void(uint64_t, const KQMetadataList &)> hook)
{
    std::lock_guard lock(gListingHookMutex);
    gListingHook = std::move(hook);
}

std::function<void(uint64_t, const KQMetadataList &)> LocalFolderListViewController::listingReadHook()
{
    std::lock_guard lock(gListingHookMutex);
    // A copy is handed out so that the hook runs without the lock held. A hook may then install
    // another one without a deadlock, and replacing it does not destroy the one being run.
    return gListingHook;
}

// Starts a listing and returns without waiting for it; the rows shown stay until applyListing
// takes the result. Call it on the main thread, where the counters and the sort order it reads are
// also used by applyListing.
void LocalFolderListViewController::reloadContent()
{
    const std::string docs = CommonUtils::getDocFolderPath();
    setTitle(currentFolderPath_ == docs ? "My Documents" : platform::path::lastPathComponent(currentFolderPath_));
    isICloudFolder_ = CommonUtils::isICloudPath(currentFolderPath_);
    // With no folder set, only the title and the iCloud flag are updated and no listing number is
    // used up.
    if (currentFolderPath_.empty())
        return;
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    // The job works on copies, because the members may change while it runs. The sort it was given
    // travels with the result, so applyListing can see whether it is still the one wanted.
    std::string folder = currentFolderPath_;
    int32_t sortType = sortType_, sortOrder = sortOrder_;
    // Listings run side by side and may finish in any order: each carries
    // the number it was started with, and one older than the listing shown
    // is dropped (a folder emptied by a move must not fill again).
    const uint64_t generation = ++listingsStarted_;
    dispatch::async(dispatch::global(dispatch::Priority::High), [weak, folder, sortType, sortOrder, generation] {
        // A folder that cannot be read lists as empty. The entries as read
        // go to the search screen; the browser takes their names sorted.
        auto read = FolderListingCache::read(folder);
        // The records are shared so that whoever lets go of them last gives
        // their memory back: the browser, a viewer they were handed to, or
        // this job when the browser went while the folder was read.
        auto list = platform::shareLargeModel(KQMetadataList{});
        std::shared_ptr<const FolderItemCounts> itemCounts;
        {
            // The names and the unsorted records go before the records do.
            std::vector<std::string> names;
            if (read.entries) {
                names.reserve(read.entries->size());
                for (const auto &entry : *read.entries)
                    names.push_back(entry.name);
                std::sort(names.begin(), names.end());
            }
            // Judged by the names as read, hidden ones included. A folder with exactly
            // kSpinnerThreshold names gets no spinner.
            const bool spinner = names.size() > kSpinnerThreshold;
            // The worker waits here until the main thread has dealt with the spinner. Run on the
            // main queue, this call would wait for itself for ever, so the job has to stay on a
            // worker.
            if (spinner)
                dispatch::sync(dispatch::main(), [weak] {
                    auto self = weak.lock();
                    auto nav = self ? self->navigationController() : nullptr;
                    if (!nav) return;
                    auto indicator = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
                    indicator->setTag(kSpinnerTag);
                    CGRect b = nav->view()->bounds();
                    indicator->setCenter(CGPointMake(b.size.width / 2, b.size.height / 2));
                    nav->view()->addSubview(indicator);
                    indicator->startAnimating();
                });
            KQMetadataList unsorted;
            unsorted.reserve(names.size());
            auto counts = std::make_shared<FolderItemCounts>();
            auto service = FileService::sharedFileService();
            // Found (and made when missing) once for the listing, not per entry.
            const std::string appCache = platform::path::normalizeSlashes(CommonUtils::getAppCacheFolderPath());
            for (const auto &name : names) {
                // Rows for a browser that has gone would only be freed: the
                // job stops, and what it built goes with `list`.
                if (weak.expired())
                    return;
                if (shouldHideFile(name))
                    continue;
                std::string path = platform::path::stringByAppendingPathComponent(folder, name);
                auto entry = service->getMetadataFromFilePath(path, appCache);
                entry->isDir = platform::fs::isDirectory(path, true);
                entry->isLocalFile = true;
                if (entry->isDir) {
                    entry->fileSizeInBytes = 0;
                    // A folder that cannot be read counts as empty.
                    counts->emplace(path, platform::fs::countOfItemsInDirectory(path).value_or(0));
                }
                unsorted.push_back(std::move(entry));
            }
            *list = sortContentsBy(unsorted, sortType, sortOrder);
            // From here on the counts are read-only, so the main thread can use them without a
            // lock.
            itemCounts = std::move(counts);
        }
        if (auto hook = listingReadHook())
            hook(generation, *list);
        // The rows, counts and raw listing are moved into this block and on into applyListing,
        // which is why it is mutable. If the browser has gone by then, they are simply released
        // with the block.
        dispatch::sync(dispatch::main(), [weak, list = std::move(list), itemCounts = std::move(itemCounts), sortType,
                                          sortOrder, generation, read = std::move(read)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            // The spinner goes with the newest listing only.
            if (auto nav = self->navigationController(); nav && generation == self->listingsStarted_)
                while (auto old = nav->view()->viewWithTag(kSpinnerTag))
                    old->removeFromSuperview();
            self->applyListing(std::move(list), std::move(itemCounts), sortType, sortOrder, generation, std::move(read));
        });
    });
}

// Runs on the main thread with three outcomes: an outdated listing is dropped, one sorted in an
// order no longer wanted is sorted and comes back here, and any other becomes the rows shown.
void LocalFolderListViewController::applyListing(std::shared_ptr<KQMetadataList> list,
                                                 std::shared_ptr<const FolderItemCounts> itemCounts, int32_t sortType,
                                                 int32_t sortOrder, uint64_t generation, FolderListingCache::Listing read)
{
    // Say listings 1 and 2 were started and 2 lands first: listingShown_ is 2, and 1 is dropped
    // because 1 <= 2. Had 1 landed first, it would show until 2 replaced it.
    if (generation <= listingShown_) {
        // Read before the listing shown: what it saw is out of date.
        ++listingsFinished_;
        return;
    }
    // The user picked another sort while the folder was read: the rows are
    // sorted again before they show (a long listing on a worker).
    if (sortType != sortType_ || sortOrder != sortOrder_) {
        std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
        const ListingOrder order{sortType_, sortOrder_};
        // Kept behind one shared pointer while the sort runs, so copying the callback copies a
        // pointer and not the listing.
        auto carried = std::make_shared<std::pair<std::shared_ptr<const FolderItemCounts>, FolderListingCache::Listing>>(
            std::move(itemCounts), std::move(read));
        // The result comes back with the order it was really sorted by, not the current one, and
        // passes all the checks again. A newer listing shown during the sort therefore still wins,
        // and yet another pick by the user starts one more round.
        sortListingToShow(
            list, [order](const KQMetadataList &entries) { return sortContentsBy(entries, order.first, order.second); },
            [weak, carried, order, generation](std::shared_ptr<KQMetadataList> sorted) {
                if (auto self = weak.lock())
                    self->applyListing(std::move(sorted), carried->first, order.first, order.second, generation,
                                       std::move(carried->second));
            });
        // listingsFinished_ is not raised here: this listing is still under way and is counted
        // when it comes back.
        return;
    }
    listingShown_ = generation;
    folderListing_ = std::move(read);
    // An empty map stands in for missing counts, because the row code looks folders up without
    // testing for null.
    folderItemCounts_ = itemCounts ? std::move(itemCounts) : std::make_shared<FolderItemCounts>();
    replaceContents(std::move(list));
    ++listingsFinished_;
    // Has to follow replaceContents, since the name is looked up in the new rows. It is cleared
    // even when no row matches, so that a later listing does not scroll unexpectedly.
    if (!newlyCreatedItem_.empty()) {
        scrollToNewlyCreatedItem();
        newlyCreatedItem_.clear();
    }
}

// Puts a new list object in place instead of changing the old one. A viewer or a running sort that
// shares the old list keeps it unchanged, and didPickSortTypeAndSortOrder can tell by the pointer
// alone that the rows were replaced.
void LocalFolderListViewController::replaceContents(std::shared_ptr<KQMetadataList> list)
{
    contents_ = std::move(list);
    // Keep only ticks of entries still listed, in ticking order.
    if (!selectedItems_.empty()) {
        // Views of the listing's own paths: the listing outlives the set.
        std::unordered_set<std::string_view> listed;
        listed.reserve(contents_->size());
        for (const auto &entry : *contents_)
            if (selectedItems_.contains(entry->path))
                listed.insert(entry->path);
        // The counts differ just when a ticked entry is no longer listed: with 3 ticks and 2 of
        // them found, the third is removed here.
        if (listed.size() != selectedItems_.size())
            selectedItems_.keepOnly([&](const std::string &path) { return listed.count(path) != 0; });
    }
    // Asking for the table before the view is loaded would, as in UIKit, load it too early. Once
    // it does load, it takes its rows from contents_.
    if (isViewLoaded())
        tableView()->reloadData();
}

void LocalFolderListViewController::scrollToNewlyCreatedItem()
{
    for (size_t i = 0; i < contents_->size(); ++i)
        if ((*contents_)[i]->name == newlyCreatedItem_) {
            tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath{0, int(i)},
                                                                       UITableViewScrollPosition::None, true);
            return;
        }
}

std::optional<std::string> LocalFolderListViewController::tableViewNameOfRowAtIndexPath(UITableView &,
                                                                                       const NSIndexPath &indexPath)
{
    auto entry = entryAtRow(indexPath.row);
    if (!entry)
        return std::nullopt;
    return entry->name;
}

// Answers null for a row outside the current list, so callers test the entry instead of the index.
// The returned pointer shares ownership, and the entry stays valid after the list is replaced.
KQMetadataPtr LocalFolderListViewController::entryAtRow(int row) const
{
    if (row < 0 || size_t(row) >= contents_->size())
        return nullptr;
    return (*contents_)[size_t(row)];
}

bool LocalFolderListViewController::isSelected(const std::string &path) const
{
    return selectedItems_.contains(path);
}

// Gives the ticked entries in ticking order, leaving out any tick whose entry is not listed. A
// fast walk is tried first and a lookup by path is the fallback.
std::shared_ptr<KQMetadataList> LocalFolderListViewController::selectedEntries() const
{
    KQMetadataList out;
    // Ticked in the order listed (Select All): the listing's own entries, in
    // one walk without a lookup.
    if (!selectedItems_.empty() && selectedItems_.size() <= contents_->size()) {
        // With rows a, b, c, d and ticks b, d, the walk matches b, then d, and every tick is used
        // up. With ticks d, b it waits for d until the last row and never reaches b, so the
        // partial result is thrown away and the lookup below does the work.
        auto tick = selectedItems_.begin();
        out.reserve(selectedItems_.size());
        for (const auto &entry : *contents_) {
            if (tick == selectedItems_.end()) break;
            if (entry->path != *tick) continue;
            out.push_back(entry);
            ++tick;
        }
        if (tick == selectedItems_.end())
            return platform::shareLargeModel(std::move(out));
        out.clear();
    }
    if (!selectedItems_.empty()) {
        // The listed entries by path, without a copy of either: the listing
        // outlives the lookup.
        std::unordered_map<std::string_view, const KQMetadataPtr *> byPath;
        byPath.reserve(selectedItems_.size());
        for (const auto &entry : *contents_)
            if (selectedItems_.contains(entry->path))
                byPath.emplace(entry->path, &entry);
        out.reserve(selectedItems_.size());
        // Going through the ticks rather than the rows is what restores the ticking order.
        for (const auto &path : selectedItems_.ordered())
            if (auto it = byPath.find(path); it != byPath.end())
                out.push_back(*it->second);
    }
    return platform::shareLargeModel(std::move(out));
}


// --- Navigation and the bars

void LocalFolderListViewController::goHome()
{
    if (auto nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
}

void LocalFolderListViewController::searchBtnClicked()
{
    auto search = std::make_shared<SearchViewController>(currentFolderPath_);
    search->setDetailViewController(detailViewController_);
    search->setSplitViewController(splitViewController_.lock());
    // Passes on what the last shown listing read from disk. Until a first listing has landed there
    // is nothing to give.
    if (folderListing_)
        search->setFolderListing(*folderListing_);
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    search->setFolderBrowserMaker([weak](const std::string &folder) -> UIViewControllerPtr {
        // The maker does not keep this browser alive; if it has gone, the search screen gets null
        // instead of a browser.
        auto self = weak.lock();
        return self ? self->makeBrowserForFolder(folder) : nullptr;
    });
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(search, true);
}

void LocalFolderListViewController::popupSortingMenu()
{
    auto nav = navigationController();
    if (!nav)
        return;
    auto menu = std::make_shared<SortingMenuViewController>(UITableViewStyle::Plain, sortType_, sortOrder_);
    menu->setDelegate(std::static_pointer_cast<SortingMenuViewControllerDelegate>(sharedAs<LocalFolderListViewController>()));
    // The member below holds the menu's popover, and UIKit does not allow a popover to be released
    // while it is visible, so an open one is dismissed before it is replaced.
    if (menuPopoverController_ && menuPopoverController_->isPopoverVisible())
        menuPopoverController_->dismissPopoverAnimated(false);
    menuPopoverController_ = UIPopoverController::create(menu);
    CGRect b = nav->view()->bounds();
    // The anchor lies at the bottom, a little right of the middle: in a view of 320 by 480 its
    // corner is at 320 / 2 + 15 = 175 and 480 - 40 = 440. The downward arrow makes the menu open
    // above it.
    menuPopoverController_->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
        CGRectMake(b.size.width / 2 + 15, b.size.height - 40, 32, 32), nav->view(), UIPopoverArrowDirectionDown, true);
}

void LocalFolderListViewController::didPickSortTypeAndSortOrder(int32_t sortType, int32_t sortOrder)
{
    // Set before the sort starts, so that a listing landing in the meantime is held against the
    // new order by applyListing.
    sortType_ = sortType;
    sortOrder_ = sortOrder;
    SortSettings::save(sortType, sortOrder);
    if (menuPopoverController_)
        menuPopoverController_->dismissPopoverAnimated(true);
    menuPopoverController_ = nullptr;
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    // This pointer identifies the rows being sorted as well as keeping them alive. The old rows
    // stay on screen until the sorted copy is ready.
    const auto sorting = contents_;
    const ListingOrder order{sortType, sortOrder};
    sortListingToShow(
        sorting, [order](const KQMetadataList &entries) { return sortContentsBy(entries, order.first, order.second); },
        [weak, sorting, order](std::shared_ptr<KQMetadataList> sorted) {
            auto self = weak.lock();
            // A listing that landed meanwhile is newer (and sorted as
            // picked); so is another sort picked meanwhile.
            if (!self || self->contents_ != sorting || ListingOrder{self->sortType_, self->sortOrder_} != order)
                return;
            self->replaceContents(std::move(sorted));
        });
}

void LocalFolderListViewController::showPlayingMusic()
{
    NowPlayingItem::showOn(navigationController());
}

void LocalFolderListViewController::loadRightNavbar()
{
    NowPlayingItem::loadRightBarItems(sharedAs<LocalFolderListViewController>());
}

UIBarButtonItemPtr LocalFolderListViewController::toolbarItem(UIBarButtonItemPtr item, ToolbarAction run)
{
    // The item is handed to its action as the sender (popovers and sheets
    // are shown from it); both are held weakly by the action.
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    // The item stores this action, so a strong capture would make the item own itself and never be
    // freed.
    std::weak_ptr<UIBarButtonItem> weakItem = item;
    item->setAction([weak, weakItem, run](UIBarButtonItem &) {
        auto self = weak.lock();
        auto sender = weakItem.lock();
        if (self && sender)
            run(*self, sender);
    });
    return item;
}

void LocalFolderListViewController::loadToolbar()
{
    auto item = [&](const char *image, ToolbarAction run) {
        return toolbarItem(UIBarButtonItem::withImage(MyImage::imageNamed(image), UIBarButtonItemStyle::Plain, nullptr), run);
    };
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    toolbarItems_ = {item("refresh_bar.png", [](auto &s, auto &) { s.refresh(); }), flex(),
                     item("home_bar.png", [](auto &s, auto &) { s.goHome(); }), flex(),
                     item("search_bar.png", [](auto &s, auto &) { s.searchBtnClicked(); }), flex(),
                     item("sort_bar.png", [](auto &s, auto &) { s.popupSortingMenu(); }), flex(),
                     item("add_item_bar.png", [](auto &s, auto &sender) { s.showNewItemMenu(sender); }), flex(),
                     item("transfer_bar.png", [](auto &s, auto &) { s.startFTPServer(); })};
    setToolbarItemsAnimated(toolbarItems_, true);
    if (auto nav = navigationController())
        nav->setToolbarHidden(false);
}

void LocalFolderListViewController::loadEditToolbar()
{
    auto item = [&](const std::string &title, int tag, ToolbarAction run) {
        auto made = UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered, nullptr);
        // The tag lets toolbarItemTagged find an item again later. Copy to and Move to get tags of
        // their own; Delete and Email share 0 and are not told apart by it.
        made->setTag(tag);
        return toolbarItem(made, run);
    };
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    editToolbarItems_ = {item("Copy to", kCopyToItemTag, [](auto &s, auto &sender) { s.showServerPicker(sender); }), flex(),
                         item("Move to", kMoveToItemTag, [](auto &s, auto &sender) { s.showFolderPicker(sender); }), flex(),
                         item("Delete", 0, [](auto &s, auto &sender) { s.deleteItem(sender); }), flex(),
                         item("Email", 0, [](auto &s, auto &) { s.emailFiles(); })};
    setToolbarItemsAnimated(editToolbarItems_, true);
}

// Searches the edit toolbar alone, so it answers null until edit mode has been entered for the
// first time.
UIBarButtonItemPtr LocalFolderListViewController::toolbarItemTagged(int tag) const
{
    for (const auto &item : editToolbarItems_)
        if (item->tag() == tag)
            return item;
    return nullptr;
}

void LocalFolderListViewController::setLeftItemTitle(const std::string &title)
{
    // The item exists only in edit mode; at other times there is no title to change.
    if (selectAllItem_)
        selectAllItem_->setTitle(title);
}

void LocalFolderListViewController::switchToEditMode()
{
    // Has to be set before the reload at the end, because each row reads it to choose between a
    // check box and an arrow.
    isEditing_ = true;
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [weak](UIBarButtonItem &) {
        if (auto self = weak.lock())
            self->switchToViewMode();
    }));
    loadEditToolbar();
    selectAllItem_ = UIBarButtonItem::withTitle("Select All", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &item) {
        if (auto self = weak.lock())
            self->selectAllClicked(item);
    });
    navigationItem().setLeftBarButtonItem(selectAllItem_);
    tableView()->reloadData();
}

void LocalFolderListViewController::switchToViewMode()
{
    isEditing_ = false;
    keepEditModeOnReturn_ = false;
    loadRightNavbar();
    // Cleared before the rows are drawn again, so that no tick is carried unseen into the next
    // time edit mode is entered.
    selectedItems_.clear();
    navigationItem().setLeftBarButtonItem(nullptr);
    selectAllItem_ = nullptr;
    loadToolbar();
    tableView()->reloadData();
}

void LocalFolderListViewController::selectAllClicked(UIBarButtonItem &item)
{
    // The title itself is the state of this button. Unticking any row sets it back to "Select
    // All", so the next tap then selects instead of clearing.
    if (item.title() == "Deselect All") {
        selectedItems_.clear();
        item.setTitle("Select All");
        tableView()->reloadData();
        return;
    }
    selectedItems_.reserve(contents_->size());
    // Starting from no ticks, this adds them in row order, which is the case selectedEntries
    // answers in a single walk. The iCloud entry is passed over because its row has no check box
    // either.
    for (const auto &entry : *contents_)
        if (!isICloudEntry(*entry))
            selectedItems_.add(entry->path);
    tableView()->reloadData();
    item.setTitle("Deselect All");
}

// --- Rows

int LocalFolderListViewController::tableViewNumberOfRowsInSection(UITableView &, int)
{
    return int(contents_->size());
}

UITableViewCellPtr LocalFolderListViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                  const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    configureCellAtIndexPath(cell, indexPath);
    return cell;
}

void LocalFolderListViewController::configureCellAtIndexPath(const UITableViewCellPtr &cell, const NSIndexPath &indexPath)
{
    // A reused cell still carries the accessory, image and content view of its last row. They are
    // cleared before the row is looked up, so a row without an entry comes out blank instead of
    // showing old content.
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    while (auto old = cell->contentView()->viewWithTag(kRowContentTag))
        old->removeFromSuperview();
    cell->imageView()->setImage(nullptr);
    auto entry = entryAtRow(indexPath.row);
    if (!entry)
        return;

    double left = 10;
    // The iCloud entry looks the same in both modes: no check box and no rename button, in line
    // with the tap handler, which does not tick it.
    if (!isEditing_ || isICloudEntry(*entry)) {
        if (entry->isDir)
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    } else {
        bool ticked = isSelected(entry->path);
        cell->imageView()->setImage(UIImage::imageNamed(ticked ? "check_box_selected.png" : "check_box.png"));
        // One unticked row is enough to show that not everything is selected, for instance when a
        // new file arrives with a reload after Select All.
        if (!ticked)
            setLeftItemTitle("Select All");
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(0, 0, 50, 45));
        button->setImageForState(MyImage::imageNamed("rename.png"), UIControlStateNormal);
        // rename gets the row through this tag. It stays right because replaceContents reloads the
        // table whenever the rows change, and each fill makes a new button.
        button->setTag(indexPath.row);
        std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
        button->addTarget(
            [weak](UIControl &sender) {
                if (auto self = weak.lock())
                    self->rename(sender.tag());
            },
            UIControlEventTouchUpInside);
        cell->setAccessoryView(button);
        left = 45;
    }

    CGRect bounds = cell->contentView()->bounds();
    // In view mode, a cell content of 320 by 60 gives a container of 310 by 50 at (10, 5). The
    // name label then starts at 60 and is 310 - 70 = 240 wide, which leaves 10 free at the right.
    // In edit mode the start moves to 45 to make room for the check box.
    auto container = std::make_shared<UIView>(CGRectMake(left, 5, bounds.size.width - left, bounds.size.height - 10));
    container->setTag(kRowContentTag);
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    double width = container->frame().size.width;
    double height = container->frame().size.height;

    auto icon = std::make_shared<EntryIconView>();
    icon->setFrame(CGRectMake(0, 0, 52, height));
    icon->setContentMode(UIViewContentMode::Center);
    icon->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    icon->entryPath = entry->path;
    if (isICloudEntry(*entry)) {
        icon->setImage(UIImage::imageNamed("icloud.png"));
    } else if (entry->isDir) {
        icon->setImage(UIImage::imageNamed("folder.png"));
    } else if (entry->fileType == KQFileTypeImage) {
        std::string folder = FileService::cachePathForMetadataWithServerInfo(entry, nullptr);
        std::string thumb = platform::path::stringByAppendingPathComponent(folder, "thumb_" + entry->name);
        auto setting = AppPreference::sharedAppPreference()->valueForKey(kPrefAutoGenerateThumbnail);
        // A preference that was never set counts as on. boolForKey alone could not tell that from
        // one switched off, as it answers false for both.
        bool autoGenerate = !setting || AppPreference::sharedAppPreference()->boolForKey(kPrefAutoGenerateThumbnail);
        // A thumbnail of an earlier file of the same name is made again.
        if (ThumbnailGenerator::isCurrentCopy(thumb, entry->path)) {
            icon->setImage(UIImage::imageWithContentsOfFile(thumb));
            icon->setContentMode(UIViewContentMode::ScaleAspectFill);
        } else if (autoGenerate) {
            // Held weakly, so a row that has been thrown away does not keep its icon until the job
            // is done. The thumbnail is still written to the cache folder and is found there the
            // next time the row is drawn.
            std::weak_ptr<EntryIconView> weakIcon = icon;
            auto stop = stopLoading_;
            std::string imagePath = entry->path;
            dispatch::async(thumbnailQueue(), [stop, weakIcon, imagePath, folder, thumb] {
                // Read once as the job starts, so an image already in work is finished. A job
                // still queued when the browser appears again finds the flag lowered and runs as
                // usual.
                if (stop->load())
                    return;
                ThumbnailGenerator::genThumbnailForImageToFolder(imagePath, folder);
                dispatch::sync(dispatch::main(), [weakIcon, imagePath, thumb] {
                    auto view = weakIcon.lock();
                    // The row may show another entry by now.
                    if (!view || view->entryPath != imagePath)
                        return;
                    // If no thumbnail could be made, there is nothing to load and the icon stays
                    // empty.
                    if (auto image = UIImage::imageWithContentsOfFile(thumb)) {
                        view->setImage(image);
                        view->setContentMode(UIViewContentMode::ScaleAspectFill);
                    }
                });
            });
        } else {
            icon->setImage(UIImage::imageNamed(CommonUtils::iconFileName(entry->fileExtension)));
        }
    } else {
        icon->setImage(UIImage::imageNamed(CommonUtils::iconFileName(entry->fileExtension)));
    }
    container->addSubview(icon);

    auto name = std::make_shared<UILabel>(CGRectMake(60, 0, width - 70, 40));
    name->setText(entry->name);
    name->setFont(UIFont::boldSystemFontOfSize(15));
    name->setLineBreakMode(NSLineBreakMode::TruncatingMiddle);
    name->setNumberOfLines(2);
    name->setBackgroundColor(UIColor::clearColor());
    name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    container->addSubview(name);

    auto date = std::make_shared<UILabel>(CGRectMake(60, 45, 0, 0));
    date->setText(entry->timestamp ? dateFormatter_.stringFromDate(*entry->timestamp) : std::string());
    date->setFont(UIFont::systemFontOfSize(13));
    date->setTextColor(UIColor::grayColor());
    date->setBackgroundColor(UIColor::clearColor());
    date->sizeToFit();
    container->addSubview(date);

    // Placed from the fitted width of the date, so the date must be sized first. A date 120 wide
    // ends at 60 + 120 = 180 and the size starts at 120 + 75 = 195, a gap of 15.
    auto size = std::make_shared<UILabel>(CGRectMake(date->frame().size.width + 75, 45, 0, 0));
    if (entry->isDir) {
        // Hidden names count; staging names, items not there yet, do not.
        // Counted when the folder was listed.
        const auto counted = folderItemCounts_->find(entry->path);
        size->setText(std::to_string(counted != folderItemCounts_->end() ? counted->second : 0) + " items");
    } else {
        size->setText(entrySizeText(entry->fileSizeInBytes));
    }
    size->setFont(UIFont::systemFontOfSize(13));
    size->setTextColor(UIColor::grayColor());
    size->setBackgroundColor(UIColor::clearColor());
    size->sizeToFit();
    container->addSubview(size);

    cell->contentView()->addSubview(container);
}

// --- Taps

bool LocalFolderListViewController::canSelectRow()
{
    if (!CommonUtils::isIPad())
        return true;
    double now = platform::Delay::now();
    // On the iPad a tap soon after an accepted one is refused, which keeps a double tap from
    // opening something twice. A refused tap does not restart the wait: if the guard were 1
    // second, taps at 0, 0.6 and 1.2 would be accepted, refused and accepted.
    if (lastRowSelectionTime_ && std::abs(now - *lastRowSelectionTime_) <= kTapGuardSeconds)
        return false;
    lastRowSelectionTime_ = now;
    return true;
}

void LocalFolderListViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    // In the test that follows, canSelectRow stands last because it records the time of the tap. A
    // tap turned away for one of the other reasons must not block the next one.
    auto entry = entryAtRow(indexPath.row);
    // Under the "Unarchiving..." overlay the list takes no taps: the
    // overlay covers it until the extraction ends.
    if (!entry || ArchiveExtractions::shared().isWritingInto(currentFolderPath_) || !canSelectRow()) {
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        return;
    }
    if (isEditing_) {
        if (!isICloudEntry(*entry)) {
            auto cell = tableView.cellForRowAtIndexPath(indexPath);
            // remove also tells whether the path was ticked, so one call both unticks the row and
            // decides which way the tap goes. Ticking the last open row by hand leaves the "Select
            // All" title as it is.
            if (selectedItems_.remove(entry->path)) {
                if (cell)
                    cell->imageView()->setImage(UIImage::imageNamed("check_box.png"));
                setLeftItemTitle("Select All");
            } else {
                selectedItems_.add(entry->path);
                if (cell)
                    cell->imageView()->setImage(UIImage::imageNamed("check_box_selected.png"));
            }
        }
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        return;
    }
    std::string path = platform::path::stringByAppendingPathComponent(currentFolderPath_, entry->name);
    if (isICloudEntry(*entry))
        path = CommonUtils::getCloudURL().value_or(path);
    // The cases are tried in order: folder, file a viewer can show, file of no known kind,
    // archive. An extension that counted as both supported and an archive would therefore open in
    // the viewer.
    if (FileService::isFolder(path)) {
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(makeBrowserForFolder(path), true);
    } else if (CommonUtils::isSupportedFile(entry->fileExtension)) {
        openInViewerPane(entry);
    } else if (!CommonUtils::isZip(entry->fileExtension)) {
        if (detailViewController_)
            if (auto popover = detailViewController_->masterPopoverController())
                popover->dismissPopoverAnimated(true);
        auto alert = VantrelAlertView::alertViewWithTitleMessage(
            "Error", "'" + entry->fileExtension + "' file type is not supported.\nDo you want to open in Text Editor or other apps?");
        std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
        // The handlers keep the entry and not its row number, because a listing may land while the
        // alert is up and move the entry to another row.
        alert->addButtonWithTitleHandler("Text Editor", [weak, entry] {
            if (auto self = weak.lock())
                self->openInTextEditor(entry);
        });
        alert->addButtonWithTitleHandler("Open In", [weak, entry] {
            // Queued once more, so the alert is gone before the menu shows.
            dispatch::async(dispatch::main(), [weak, entry] {
                if (auto self = weak.lock())
                    self->openIn(entry);
            });
        });
        alert->setCancelButtonWithTitleHandler("Cancel", nullptr);
        alert->show();
    } else {
        auto alert = VantrelAlertView::alertViewWithTitleMessage("Unarchive", "Would you unarchive " + entry->name + "?");
        std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
        alert->addButtonWithTitleHandler("Unarchive", [weak, entry] {
            if (auto self = weak.lock())
                self->unarchive(entry);
        });
        alert->addButtonWithTitleHandler("Open In", [weak, entry] {
            if (auto self = weak.lock())
                self->openIn(entry);
        });
        alert->setCancelButtonWithTitleHandler("Cancel", nullptr);
        alert->show();
    }
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

std::shared_ptr<LocalFolderListViewController> LocalFolderListViewController::makeBrowserForFolder(const std::string &folder) const
{
    auto next = std::make_shared<LocalFolderListViewController>(UITableViewStyle::Plain);
    // Has to be set before the view loads, since viewDidLoad starts the listing from this path.
    next->setCurrentFolderPath(folder);
    if (CommonUtils::isIPad()) {
        next->setDetailViewController(detailViewController_);
        next->setSplitViewController(splitViewController_.lock());
    }
    return next;
}

void LocalFolderListViewController::openInViewerPane(const KQMetadataPtr &entry)
{
    // The viewer gets the whole list along with the entry. It shares the list rather than a copy,
    // which works because later listings and sorts bring a new list and leave this one alone.
    ViewerPanes::open(entry, contents_, detailViewController_, navigationController());
}

// --- Life cycle

void LocalFolderListViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 600));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 600));
    }
    setClearsSelectionOnViewWillAppear(false);
    if (CommonUtils::isIPhone())
        CommonUtils::switchFullscreen(false);
    tableView()->setRowHeight(kRowHeight);
    tableView()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // An extraction into the folder shown covers every list of it, this one
    // too, whoever started it.
    std::weak_ptr<LocalFolderListViewController> weak = sharedAs<LocalFolderListViewController>();
    platform::NotificationCenter::defaultCenter().addObserver(
        weak, kArchiveExtractionsDidChangeNotification, [weak](const platform::Notification &) {
            if (auto self = weak.lock())
                self->syncUnarchivingCover();
        });
    reloadContent();
    listedOnLoad_ = true;
    // The observer hears only of changes from now on, so an extraction already running when this
    // list opens has to be looked up here.
    syncUnarchivingCover();
}

void LocalFolderListViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    // Takes back what viewWillDisappear set; without it, no thumbnail would be made after the
    // first return to this list.
    stopLoading_->store(false);
    isEditing_ = false;
    navigationItem().setLeftBarButtonItem(nullptr);
    selectAllItem_ = nullptr;
    loadRightNavbar();
    loadToolbar();
    // A folder is listed once as it opens; each later appearance (back from
    // a subfolder or a viewer) lists it again.
    if (!std::exchange(listedOnLoad_, false))
        reloadContent();
    syncUnarchivingCover();
    // Comes last because switchToEditMode replaces the bar buttons and toolbar set up above; done
    // earlier, its own would be overwritten. The request holds for one appearance, and edit mode
    // starts again without ticks.
    if (keepEditModeOnReturn_) {
        keepEditModeOnReturn_ = false;
        selectedItems_.clear();
        switchToEditMode();
    }
}

void LocalFolderListViewController::viewWillDisappear(bool animated)
{
    UITableViewController::viewWillDisappear(animated);
    stopLoading_->store(true);
}

void LocalFolderListViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation, double)
{
    // The sorting menu's anchor was worked out from the bounds before the rotation and would no
    // longer fit, so the menu is closed and not moved.
    if (menuPopoverController_ && menuPopoverController_->isPopoverVisible())
        menuPopoverController_->dismissPopoverAnimated(false);
    if (myPopoverController_ && myPopoverController_->isPopoverVisible())
        myPopoverController_->dismissPopoverAnimated(false);
}

// --- Small helpers shared by the operations

void LocalFolderListViewController::showAlert(const std::string &title, const std::string &message)
{
    auto alert = std::make_shared<UIAlertView>(title, message, std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                               std::vector<std::string>{});
    alert->show();
}

void LocalFolderListViewController::dismissActionSheet(bool animated)
{
    // The sheet is held weakly, so one that has already gone needs no handling. Closing it with
    // its cancel index makes this count as a cancel and not as one of its choices.
    if (auto sheet = actionSheet_.lock())
        if (sheet->isVisible())
            sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), animated);
    actionSheet_.reset();
}
