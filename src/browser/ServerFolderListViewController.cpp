/*
 * Shows one folder of a remote server as a table and pushes another browser of the same class for
 * a subfolder. reloadContent asks a wrapper proxy for the entries; the answer comes back through
 * the didListDirectory callbacks, is sorted by sortAndShowListing and only then becomes contents_,
 * which rows, taps and the selection read by index. listingsLanded_ joins these steps: a listing
 * that starts, lands or is cut short raises it, and a sort finishing under an older number is
 * dropped. isEditing_ decides between opening and ticking a tapped row, and goes with the toolbar
 * in use.
 */
#include "browser/ServerFolderListViewController.h"

#include "browser/ListingSort.h"
#include "browser/NowPlayingItem.h"
#include "browser/RememberedLogin.h"
#include "browser/ThumbnailGenerator.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/FileManager.h"
#include "transfer/TransferNotifications.h"
#include "transfer/TransmissionViewController.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+Vantrel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// One viewer serves all browsers. It is returned by reference so that setRemoteFileViewer can
// replace it; while none is set, openFile does nothing.
std::shared_ptr<RemoteFileViewer> &installedViewer()
{
    static std::shared_ptr<RemoteFileViewer> viewer;
    return viewer;
}

// Removes one trailing "/" from a text longer than one character.
std::string withoutOneTrailingSlash(const std::string &path)
{
    // The length test keeps the root: "/" stays "/", as cutting it would leave an empty text.
    // "/a/b/" becomes "/a/b".
    if (path.size() > 1 && path.back() == '/')
        return path.substr(0, path.size() - 1);
    return path;
}

// While this function is empty, steadySeconds reads the real clock.
std::function<double()> &tapClock()
{
    static std::function<double()> clock;
    return clock;
}

double steadySeconds()
{
    if (tapClock())
        return tapClock()();
    using namespace std::chrono;
    // The steady clock does not jump when the time of day is set, so the difference of two
    // readings is the time really passed. A single reading means nothing by itself, as its
    // starting point is arbitrary.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::shared_ptr<UILabel> makeLabel(CGRect frame, const std::string &text, const UIFont &font)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(font);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

} // namespace

ServerFolderListViewController::ServerFolderListViewController(UITableViewStyle style, ServerInfoPtr serverInfo)
    : UITableViewController(style), serverInfo_(std::move(serverInfo))
{
    dateFormatter_.setDateStyle(platform::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(platform::DateFormatter::Style::Short);
    // The saved sort is taken once, at construction. didPickSortTypeAndSortOrder changes both
    // these members and the saved settings, so a subfolder pushed later starts with the last pick.
    sortType_ = SortSettings::sortType();
    sortOrder_ = SortSettings::sortOrder();
    // Posted and handled on the main thread; the destructor removes the
    // observer before the browser's memory goes, so `this` stays valid.
    refreshObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        kLazyRefreshFolderNotification,
        [this](const platform::Notification &n) { lazyFolderRefresh(lazyRefreshFolderPathsOfNotification(n)); });
}

ServerFolderListViewController::~ServerFolderListViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(refreshObserver_);
    if (wrapperProxy_)
        wrapperProxy_->cancel();
    if (thumbWrapperProxy_)
        thumbWrapperProxy_->cancel();
}

void ServerFolderListViewController::setRemoteFileViewer(std::shared_ptr<RemoteFileViewer> viewer)
{
    installedViewer() = std::move(viewer);
}

std::shared_ptr<RemoteFileViewer> ServerFolderListViewController::remoteFileViewer()
{
    return installedViewer();
}

// --- Appearance

void ServerFolderListViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 600));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 600));
    }
    // The table need not clear a selection on return, since tableViewDidSelectRowAtIndexPath
    // deselects the tapped row itself on both of its ways out.
    setClearsSelectionOnViewWillAppear(false);
    tableView()->setRowHeight(kRowHeight);
    tableView()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The first listing starts here, so the folder has to be set before the view loads; the tap on
    // a folder row sets it before it pushes the new browser.
    reloadContent();
}

void ServerFolderListViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    navigationItem().setLeftBarButtonItem(nullptr);
    if (auto nav = navigationController()) {
        nav->navigationBar()->setTranslucent(false);
        nav->toolbar()->setTranslucent(false);
    }
    // Each appearance starts in viewing mode with the viewing toolbar, whatever mode the screen
    // was left in.
    isEditing_ = false;
    loadRightNavbar();
    loadToolbar();
    thumbItems_.clear();
    // Makes up for a change reported by lazyFolderRefresh or a listing cut short by
    // viewWillDisappear. The flag is a plain bool, so several reports cost one listing.
    if (needLazyRefresh_) {
        reloadContent();
        needLazyRefresh_ = false;
    }
}

void ServerFolderListViewController::viewWillDisappear(bool animated)
{
    UITableViewController::viewWillDisappear(animated);
    // The answer of a listing cut short here is dropped. Its overlay goes with
    // it and the folder is listed again when the screen comes back, so the
    // browser is never left covered by an overlay that nothing removes.
    if (wrapperProxy_ && listing_) {
        CommonUtils::removeLoadingActivatorFromView(tableView());
        needLazyRefresh_ = true;
        listing_ = false;
        ++listingsLanded_; // a sort of its rows under way is dropped too
    }
    if (wrapperProxy_)
        wrapperProxy_->cancel();
    if (thumbWrapperProxy_)
        thumbWrapperProxy_->cancel();
}

void ServerFolderListViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation, double)
{
    // The sort menu's popover points at a rectangle worked out from the bounds before the turn
    // (see popupSortingMenu), so it is closed rather than left pointing at the old place. A
    // dismissed popover may still be held here, hence the visibility test.
    if (menuPopoverController_ && menuPopoverController_->isPopoverVisible())
        menuPopoverController_->dismissPopoverAnimated(false);
    if (myPopoverController_ && myPopoverController_->isPopoverVisible())
        myPopoverController_->dismissPopoverAnimated(false);
}

// --- Listing

void ServerFolderListViewController::reloadContent()
{
    setTitle("Sever");
    // Without a folder there is nothing to ask for: no overlay goes up and no request starts.
    if (!currentFolderMeta_)
        return;
    std::string title = currentFolderMeta_->name;
    if (title == "/" && serverInfo_) {
        switch (serverInfo_->protocolType()) {
        case 1:
            title = "Dropbox";
            break;
        case 2:
            title = "Google Drive";
            break;
        case 3:
            title = serverInfo_->displayName();
            break;
        default:
            break;
        }
    }
    // A path that is not empty wins over the title chosen above: "/music/live" gives "live". The
    // service names therefore show only for a root whose path is empty.
    if (!currentFolderMeta_->path.empty())
        title = platform::path::lastPathComponent(currentFolderMeta_->path);
    setTitle(title);
    // The overlay put up here is taken down in one of three places: on an error, when the sorted
    // rows show, or when the screen disappears in mid-listing.
    CommonUtils::showLoadingActivatorInViewWithTitle(tableView(), "");
    if (wrapperProxy_)
        wrapperProxy_->cancel();
    wrapperProxy_ = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, weakSelf());
    wrapperProxy_->setDelegate(weakSelf());
    // The flag and the counter are set before the request goes out. Set after it, they would
    // overwrite the state left by an answer that came from within the call itself, and the folder
    // would count as being listed for good.
    listing_ = true;
    ++listingsLanded_; // an older listing's sort under way is dropped
    wrapperProxy_->contentsOfDirectoryAtPath(currentFolderMeta_);
}

void ServerFolderListViewController::didListDirectoryError(const std::optional<KQMetadataList> &entries,
                                                           const platform::OptError &error)
{
    // An answer without unread lines takes the same path, so errors, login and sorting are handled
    // in one place.
    didListDirectoryUnreadLinesError(entries, {}, error);
}

void ServerFolderListViewController::didListDirectoryUnreadLinesError(const std::optional<KQMetadataList> &entries,
                                                                      const std::vector<std::string> &unreadLines,
                                                                      const platform::OptError &error)
{
    if (error) {
        // An error ends the listing but leaves contents_ alone, so the rows of the last good
        // listing stay on screen.
        listing_ = false;
        CommonUtils::removeLoadingActivatorFromView(tableView());
        // This code is answered with a new login prompt. For the others an alert without a
        // delegate suffices, as its button has nothing to do but close it.
        if (error->code == 67) {
            askForUserPasswordWithMessage("Invalid username or password");
        } else {
            auto alert = std::make_shared<UIAlertView>("Error",
                                                       "Connection failed with the error:\n" + error->localizedDescription,
                                                       std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                                       std::vector<std::string>{});
            alert->show();
        }
        return;
    }
    // Reached only past the error return, so a login with which the listing failed is not
    // remembered.
    if (serverInfo_ && serverInfo_->protocolType() == 4)
        rememberLoginOfServer(serverInfo_, {.emptyTypedValueCountsAsAbsent = true, .saveWhenNothingRemembered = false});
    // A missing list counts as an empty folder. The new list object matters too:
    // didPickSortTypeAndSortOrder tells one listing from another by its pointer.
    sortAndShowListing(std::make_shared<KQMetadataList>(entries.value_or(KQMetadataList{})), unreadLines);
}

void ServerFolderListViewController::sortAndShowListing(std::shared_ptr<KQMetadataList> entries,
                                                        std::vector<std::string> unreadLines)
{
    // A long listing is sorted on a worker: the folder counts as being
    // listed, under its overlay, until its rows show.
    const uint64_t landed = ++listingsLanded_;
    // Order and service are copied into the sort's function, so a worker never reads members that
    // the main thread may change meanwhile.
    const ListingOrder order{sortType_, sortOrder_};
    const bool documentService = serverInfo_ && serverInfo_->protocolType() == 2;
    // Held weakly, so a long sort does not keep a closed browser alive; its result is then
    // dropped.
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    sortListingToShow(
        entries,
        [order, documentService](const KQMetadataList &listed) {
            return sortContentsBy(listed, order.first, order.second, documentService);
        },
        [weak, landed, order, unreadLines](std::shared_ptr<KQMetadataList> sorted) {
            // Example: reloadContent raises the counter to 5 and the answer lands as 6. A refresh
            // during the sort makes it 7, so the sort of 6 ends here without touching the overlay,
            // which now belongs to the newer listing.
            auto self = weak.lock();
            // A listing started or landed since, or the screen left.
            if (!self || self->listingsLanded_ != landed)
                return;
            // Another sort was picked while these were sorted: sorted again.
            if (ListingOrder{self->sortType_, self->sortOrder_} != order)
                return self->sortAndShowListing(std::move(sorted), unreadLines);
            self->listing_ = false;
            CommonUtils::removeLoadingActivatorFromView(self->tableView());
            // The list is replaced as a whole and not changed in place, so a sort still reading
            // the old list is not disturbed, and it finds out by the pointer that it is outdated.
            self->contents_ = std::move(sorted);
            self->updateUI();
            if (!unreadLines.empty())
                self->showUnreadListingAlert(unreadLines);
        });
}

void ServerFolderListViewController::showUnreadListingAlert(const std::vector<std::string> &unreadLines)
{
    // A server's line can be of any length: the alert shows its head, cut
    // before a character's continuation bytes.
    constexpr std::size_t kShownLineBytes = 160;
    // The caller makes sure that there is at least one line; front() of an empty vector is
    // undefined.
    std::string line = unreadLines.front();
    if (line.size() > kShownLineBytes) {
        // line[end] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the
        // cut falls inside a character and moves back to that character's first byte. Example: a
        // three-byte character at bytes 159 to 161 makes end go from 160 to 159, so 159 bytes are
        // kept and the character goes whole.
        std::size_t end = kShownLineBytes;
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        line = line.substr(0, end) + "\xe2\x80\xa6";
    }
    std::string message = localized("serverfolder.unreadable.listing.lines",
                                    "Lines of this listing that cannot be read and are not shown: %@. The first:\n%@");
    // The count first: the line itself may hold "%@".
    message = nsstring::replacingFirstPlaceholder(message, std::to_string(unreadLines.size()));
    message = nsstring::replacingFirstPlaceholder(message, line);
    auto alert = std::make_shared<UIAlertView>(localized("error", "Error"), message,
                                               std::weak_ptr<UIAlertViewDelegate>(), localized("ok", "OK"),
                                               std::vector<std::string>{});
    alert->show();
}

void ServerFolderListViewController::askForUserPasswordWithMessage(const std::string &message)
{
    auto alert = std::make_shared<UIAlertView>("Login", message, weakSelf(), "Cancel", std::vector<std::string>{"OK"});
    // The style has to be set before the fields are filled, because it is what gives the alert its
    // two text fields: 0 for the name, 1 for the password.
    alert->setAlertViewStyle(UIAlertViewStyle::LoginAndPasswordInput);
    alert->setTag(kLoginAlertTag);
    auto prefs = AppPreference::sharedAppPreference();
    // Each field is filled only if its own preference is on, so a name can be offered without its
    // password. A value that the server record lacks leaves the field empty.
    if (serverInfo_ && prefs->boolForKey(kPrefRememberUsername))
        alert->textFieldAtIndex(0)->setText(serverInfo_->valueForKey(SMB_USER_NAME_KEY).value_or(""));
    if (serverInfo_ && prefs->boolForKey(kPrefRememberPassword))
        alert->textFieldAtIndex(1)->setText(serverInfo_->valueForKey(SMB_PASSWORD_KEY).value_or(""));
    alert->show();
}

// Works on its arguments alone and returns a new list, leaving the given one as it was. The
// callers rely on this, as they may run it on a worker while the table still shows the old list.
KQMetadataList ServerFolderListViewController::sortContentsBy(const KQMetadataList &entries, int32_t sortType,
                                                              int32_t sortOrder, bool documentService)
{
    // 1 means ascending; every other value sorts descending.
    const bool ascending = sortOrder == 1;
    // -1, 0 or 1 in the order's direction.
    auto directed = [ascending](int c) { return ascending ? c : -c; };
    // Compares instead of subtracting, so large sizes cannot overflow and unsigned values cannot
    // wrap round.
    auto byValue = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    KQMetadataList listed;
    listed.reserve(entries.size());
    // Null entries are left out here, so the comparison below can dereference freely. The sort
    // keys are indexed by the place in this filtered list, not in the given one.
    for (const auto &entry : entries)
        if (entry) listed.push_back(entry);
    // The flag is true just for sort type 4, the only case that reads keys.extensions.
    KQMetadataList out = sortListing(listed, sortType == 4, [&](uint32_t ia, uint32_t ib, const ListingSortKeys &keys) {
        const KQMetadata &a = *listed[ia], &b = *listed[ib];
        auto byName = [&] { return directed(compareSortKeys(keys.names[ia], keys.names[ib])); };
        int c = 0;
        switch (sortType) {
        case 3:
            c = directed(byValue(a.fileSizeInBytes, b.fileSizeInBytes));
            break;
        case 2:
            // An entry without a time counts as 0 and so sorts before those with a later time when
            // ascending. Equal times, like equal sizes above, leave c at 0: the name does not
            // decide between them.
            c = directed(byValue(a.timestamp.value_or(0), b.timestamp.value_or(0)));
            break;
        case 4:
            // Folders first when ascending: isDir runs against the order.
            c = -directed(byValue(a.isDir, b.isDir));
            // Folder a against file b, ascending: byValue gives 1, the minus sign makes it -1, and
            // the folder leads; descending, the files lead. Only two entries of the same kind get
            // as far as the extension, and only those with equal extensions as far as the name.
            if (c == 0) c = directed(compareSortKeys(keys.extensions[ia], keys.extensions[ib]));
            if (c == 0) c = byName();
            break;
        default:
            c = byName();
        }
        // Equal entries answer false both ways, as a sort's "less than" must.
        return c < 0;
    });
    if (documentService) {
        auto moveToFront = [&out](const std::string &identifier, size_t place) {
            auto it = std::find_if(out.begin(), out.end(),
                                   [&](const KQMetadataPtr &e) { return e->identifier == identifier; });
            // A list without this entry, or too short to have the place, stays as sorted.
            if (it == out.end() || place >= out.size())
                return;
            // The pointer is copied first, because erase ends the validity of the iterator and
            // drops the list's own hold on the entry.
            auto entry = *it;
            out.erase(it);
            // The list is one shorter after the erase, so the place is limited to its new size.
            // With two entries and place 1, one is left and the entry goes to the end.
            out.insert(out.begin() + long(std::min(place, out.size())), entry);
        };
        // These two come first whatever sort is picked, and the order of the calls matters. With x
        // and y for other entries, [x, Starred, y, All] becomes [All, x, Starred, y] and then
        // [All, Starred, x, y]; the other way round, x would end up between them.
        moveToFront("AllFilesWithShared32124213", 0);
        moveToFront("StarredFiles2224213", 1);
    }
    return out;
}

void ServerFolderListViewController::updateUI()
{
    // The table has to know the new rows before it can scroll to one of them.
    tableView()->reloadData();
    if (newlyCreatedItem_) {
        scrollToNewlyCreatedItem();
        // Forgotten even if no row has that name, so a later listing does not scroll to it.
        newlyCreatedItem_.reset();
    }
}

void ServerFolderListViewController::scrollToNewlyCreatedItem()
{
    if (!newlyCreatedItem_)
        return;
    for (size_t i = 0; i < contents_->size(); ++i) {
        // The first entry of that name wins. Position None makes the table scroll only as far as
        // it must to show the row, and not at all if it is already in view.
        if ((*contents_)[i]->name == *newlyCreatedItem_) {
            tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath{0, int(i)},
                                                                        UITableViewScrollPosition::None, true);
            return;
        }
    }
}

std::string ServerFolderListViewController::sizeText(const KQMetadata &entry)
{
    if (entry.isDir)
        return "";
    if (entry.fileSizeInBytes == 0)
        return "0 KB";
    // Counts in KB of 1024 bytes, so 1048576 KB is one GB. 1536 bytes give "1.50 KB" and 5242880
    // bytes are 5120 KB, shown as "5.00 MB". The limits are strict: exactly 1024 KB still reads
    // "1024.00 KB".
    const double k = double(entry.fileSizeInBytes) / 1024.0;
    char out[64];
    if (k > 1048576.0)
        std::snprintf(out, sizeof out, "%.2f GB", k / 1048576.0);
    else if (k > 1024.0)
        std::snprintf(out, sizeof out, "%.2f MB", k / 1024.0);
    else
        std::snprintf(out, sizeof out, "%.2f KB", k);
    return out;
}

std::string ServerFolderListViewController::thumbnailPathForMetadata(const KQMetadataPtr &entry) const
{
    if (!entry || entry->isDir || !CommonUtils::isImage(platform::path::pathExtension(entry->name)))
        return {};
    // Writes the path of the local copy into the shared entry as a side effect, although the
    // method is const. configureCellAtIndexPath relies on it when it checks the thumbnail against
    // that copy.
    entry->localPath = WrapperPorxy::cachePathForMetadataWithServerInfo(entry, serverInfo_);
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(entry, serverInfo_);
    // A local copy named "pic.jpg" gets the thumbnail "thumb_pic.jpg".
    return platform::path::stringByAppendingPathComponent(
        folder, "thumb_" + platform::path::lastPathComponent(entry->localPath));
}

UITableViewCellPtr ServerFolderListViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                  const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    configureCellAtIndexPath(cell, indexPath);
    return cell;
}

void ServerFolderListViewController::configureCellAtIndexPath(const UITableViewCellPtr &cell,
                                                              const NSIndexPath &indexPath)
{
    cell->setAccessoryView(nullptr);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    // A reused cell still holds what its last row put in. All of that sits in one container under
    // this tag, so removing the container clears the cell; without it, the texts of two rows would
    // lie over each other.
    while (auto old = cell->contentView()->viewWithTag(kContentTag))
        old->removeFromSuperview();
    if (cell->hasImageView())
        cell->imageView()->setImage(nullptr);
    // Tested only after the clearing above, so a row past the end gives a blank cell and not the
    // content of an earlier row.
    if (indexPath.row < 0 || size_t(indexPath.row) >= contents_->size())
        return;
    const auto &entry = (*contents_)[size_t(indexPath.row)];

    // Without a parsed time, the entry's own date text is shown as it stands.
    std::string dateText =
        entry->timestamp ? dateFormatter_.stringFromDate(*entry->timestamp) : entry->timestampString;
    double start = 10;
    if (isEditing_) {
        const bool selected = selectedItems_.contains(indexPath.row);
        cell->imageView()->setImage(UIImage::imageNamed(selected ? "check_box_selected.png" : "check_box.png"));
        // One unticked row means that not everything is selected, so the button must not go on
        // offering "Deselect All".
        if (!selected && selectAllButton_)
            selectAllButton_->setTitle("Select All");
        auto rename = UIButton::buttonWithType(UIButtonType::Custom);
        rename->setFrame(CGRectMake(0, 0, 50, 45));
        rename->setImageForState(UIImage::imageNamed("rename.png"), UIControlStateNormal);
        // The tag carries the row to the handler, which has no other way to know which entry was
        // meant. It holds good only as long as the list keeps its order; reloading the table sets
        // it anew.
        rename->setTag(indexPath.row);
        std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
        rename->addTarget(
            [weak](UIControl &sender) {
                if (auto self = weak.lock())
                    self->rename(sender.tag());
            },
            UIControlEventTouchUpInside);
        cell->setAccessoryView(rename);
        // Moves the content right to make room for the check box.
        start = 45;
    } else {
        if (entry->isDir)
            cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    }

    CGRect content = cell->contentView()->bounds();
    auto container = std::make_shared<UIView>(
        CGRectMake(start, 5, content.size.width - start, content.size.height - 10));
    container->setTag(kContentTag);
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    auto icon = std::make_shared<UIImageView>(CGRectMake(0, 0, 52, container->frame().size.height));
    icon->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    // Has to come before the isUsableCopy test below, which reads the localPath set by this call.
    std::string thumb = thumbnailPathForMetadata(entry);
    std::shared_ptr<UIImage> thumbImage;
    // A thumbnail of an earlier copy of the file (since fetched again) is
    // not shown.
    if (!thumb.empty() && platform::fs::isRegularFile(thumb) && ThumbnailGenerator::isUsableCopy(thumb, entry->localPath))
        thumbImage = UIImage::imageWithContentsOfFile(thumb);
    if (entry->isDir) {
        icon->setImage(UIImage::imageNamed("folder.png"));
        icon->setContentMode(UIViewContentMode::Center);
    } else if (thumbImage) {
        icon->setImage(thumbImage);
        icon->setContentMode(UIViewContentMode::ScaleAspectFill);
        icon->setClipsToBounds(true);
    } else {
        icon->setImage(UIImage::imageNamed(CommonUtils::iconFileName(platform::path::pathExtension(entry->name))));
        icon->setContentMode(UIViewContentMode::Center);
    }
    container->addSubview(icon);

    // The width leaves out 60 points for the icon on the left and a margin of 10 on the right.
    auto name = makeLabel(CGRectMake(60, 0, container->frame().size.width - 70, 40), entry->name,
                          UIFont::boldSystemFontOfSize(15));
    name->setNumberOfLines(2);
    name->setLineBreakMode(NSLineBreakMode::TruncatingMiddle);
    name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    container->addSubview(name);

    auto date = makeLabel(CGRectMake(60, 45, 0, 0), dateText, UIFont::systemFontOfSize(13));
    date->setTextColor(UIColor::grayColor());
    // The label starts with no width. It must be fitted before the size label is made, whose place
    // depends on it.
    date->sizeToFit();
    container->addSubview(date);

    // The date starts at 60, so 75 plus its width leaves a gap of 15. A date 120 wide ends at 180
    // and the size starts at 195.
    auto size = makeLabel(CGRectMake(date->frame().size.width + 75, 45, 0, 0), sizeText(*entry),
                          UIFont::systemFontOfSize(13));
    size->setTextColor(UIColor::grayColor());
    size->sizeToFit();
    container->addSubview(size);

    cell->contentView()->addSubview(container);
}

// --- Taps

void ServerFolderListViewController::setTapClockForTesting(std::function<double()> clock)
{
    tapClock() = std::move(clock);
}

bool ServerFolderListViewController::canSelectRow(double now)
{
    // The guard against taps in quick succession applies to the iPad only.
    if (!CommonUtils::isIPad())
        return true;
    // A refused tap does not move the stored time, so steady tapping cannot lock the table. With a
    // guard of length g, taps at 0, 0.6g and 1.2g are taken, refused and taken. A gap of exactly g
    // is still refused.
    if (lastRowSelectionTime_ && std::fabs(now - *lastRowSelectionTime_) <= kTapGuardSeconds)
        return false;
    lastRowSelectionTime_ = now;
    return true;
}

void ServerFolderListViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView,
                                                                     const NSIndexPath &indexPath)
{
    // The guard is asked first, so even an accepted tap on a row past the end starts its time.
    if (!canSelectRow(steadySeconds()) || indexPath.row < 0 || size_t(indexPath.row) >= contents_->size()) {
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        return;
    }
    // A copy of the pointer, so the entry outlives a replacement of contents_ while it is in use
    // here.
    auto entry = (*contents_)[size_t(indexPath.row)];
    if (isEditing_) {
        auto cell = tableView.cellForRowAtIndexPath(indexPath);
        // toggle answers whether the row is selected now. Just this cell's box is changed, without
        // reloading the table; a row off screen has no cell and is drawn right when it comes into
        // view.
        if (!selectedItems_.toggle(indexPath.row)) {
            if (cell)
                cell->imageView()->setImage(UIImage::imageNamed("check_box.png"));
            if (selectAllButton_)
                selectAllButton_->setTitle("Select All");
        } else if (cell) {
            cell->imageView()->setImage(UIImage::imageNamed("check_box_selected.png"));
        }
    } else if (entry->isDir) {
        auto next = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, serverInfo_);
        next->setCurrentFolderMeta(entry);
        if (CommonUtils::isIPad()) {
            next->setDetailViewController(detailViewController_);
            next->setSplitViewController(splitViewController_);
        }
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(next, true);
    } else {
        const std::string ext = platform::path::pathExtension(entry->name);
        if (CommonUtils::isSupportedFile(ext)) {
            openFile(entry, RemoteFileOpening::Mode::Show);
        } else if (CommonUtils::isZip(ext)) {
            auto alert = std::make_shared<UIAlertView>(
                "Info", "Please download " + entry->name + " to local folder, then unarchive or open in other app.",
                std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
            alert->show();
        } else {
            showUnsupportedFileAlert(entry);
        }
    }
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

void ServerFolderListViewController::openFile(const KQMetadataPtr &entry, RemoteFileOpening::Mode mode)
{
    if (CommonUtils::isIPad() && CommonUtils::isImage(entry->fileExtension) && thumbWrapperProxy_)
        thumbWrapperProxy_->cancel();
    auto viewer = remoteFileViewer();
    if (!viewer)
        return;
    RemoteFileOpening opening;
    opening.mode = mode;
    opening.entry = entry;
    // The entries go along in the order shown, with the picked sort applied.
    opening.folderContents = *contents_;
    opening.serverInfo = serverInfo_;
    opening.navigationController = navigationController();
    viewer->openRemoteFile(opening);
}

void ServerFolderListViewController::showUnsupportedFileAlert(const KQMetadataPtr &entry)
{
    auto alert = VantrelAlertView::alertViewWithTitleMessage(
        "Error", "'" + platform::path::pathExtension(entry->name) +
                     "' file type is not supported.\nDo you want to download it and open in Text Editor or other apps?");
    // The handlers hold the browser weakly but the entry strongly: the entry must last until a
    // button is tapped, while the alert must not keep a closed browser alive.
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    alert->addButtonWithTitleHandler("Text Editor", [weak, entry] {
        // Both marks must be set before the file is opened. They go into the record that contents_
        // shares, so they stay with the entry after this one opening.
        entry->openInTextEditor = true;
        entry->fileType = KQFileTypeText;
        if (auto self = weak.lock())
            self->openFile(entry, RemoteFileOpening::Mode::Show);
    });
    alert->addButtonWithTitleHandler("Open In", [weak, entry] {
        if (auto self = weak.lock())
            self->openFile(entry, RemoteFileOpening::Mode::OpenIn);
    });
    alert->setCancelButtonWithTitleHandler("Cancel", {});
    alert->show();
}

void ServerFolderListViewController::lazyFolderRefresh(const std::vector<std::string> &paths)
{
    if (!currentFolderMeta_)
        return;
    // Both sides lose one trailing slash, so "/a/b/" matches "/a/b". A change in "/a/b/c" does not
    // count as one in "/a/b".
    const std::string mine = withoutOneTrailingSlash(currentFolderMeta_->path);
    for (const auto &path : paths) {
        if (withoutOneTrailingSlash(path) == mine) {
            // Only noted here: the listing itself waits for the next viewWillAppear, even if the
            // screen is showing now.
            needLazyRefresh_ = true;
            return;
        }
    }
}

// --- Sort menu

void ServerFolderListViewController::popupSortingMenu()
{
    auto menu = std::make_shared<SortingMenuViewController>(UITableViewStyle::Plain, sortType_, sortOrder_);
    menu->setDelegate(std::weak_ptr<SortingMenuViewControllerDelegate>(weakSelf()));
    if (menuPopoverController_ && menuPopoverController_->isPopoverVisible())
        menuPopoverController_->dismissPopoverAnimated(false);
    // The member keeps the popover alive while it shows; a local pointer would let it go at the
    // end of this method.
    menuPopoverController_ = UIPopoverController::create(menu);
    auto nav = navigationController();
    auto anchor = nav ? nav->view() : view();
    // The anchor is a 32-point square, centred and 40 points above the bottom: bounds of 320 by
    // 480 give x 144 and y 440. That is about where the sort button sits, the third of five evenly
    // spaced ones.
    CGRect bounds = anchor->bounds();
    menuPopoverController_->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
        CGRectMake(bounds.size.width / 2 - 16, bounds.size.height - 40, 32, 32), anchor,
        UIPopoverArrowDirectionDown, true);
}

void ServerFolderListViewController::didPickSortTypeAndSortOrder(int32_t sortType, int32_t sortOrder)
{
    // Set before the sort starts, because both finish handlers compare their order with these
    // members. A new listing being sorted at this moment thus notices the pick and is sorted
    // again.
    sortType_ = sortType;
    sortOrder_ = sortOrder;
    SortSettings::save(sortType, sortOrder);
    if (menuPopoverController_)
        menuPopoverController_->dismissPopoverAnimated(true);
    menuPopoverController_.reset();
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    // Holding the old list also keeps its address from being used again, so the pointer comparison
    // below cannot take a newer list for this one.
    const auto sorting = contents_;
    const ListingOrder order{sortType, sortOrder};
    const bool documentService = serverInfo_ && serverInfo_->protocolType() == 2;
    sortListingToShow(
        sorting,
        [order, documentService](const KQMetadataList &entries) {
            return sortContentsBy(entries, order.first, order.second, documentService);
        },
        [weak, sorting, order](std::shared_ptr<KQMetadataList> sorted) {
            auto self = weak.lock();
            // A listing that landed meanwhile is newer (and sorted as
            // picked); so is another sort picked meanwhile.
            if (!self || self->contents_ != sorting || ListingOrder{self->sortType_, self->sortOrder_} != order)
                return;
            self->contents_ = std::move(sorted);
            self->tableView()->reloadData();
        });
}

// --- Bars and modes

void ServerFolderListViewController::loadRightNavbar()
{
    NowPlayingItem::loadRightBarItems(sharedAs<ServerFolderListViewController>());
}

void ServerFolderListViewController::showPlayingMusic()
{
    NowPlayingItem::showOn(navigationController());
}

void ServerFolderListViewController::loadToolbar()
{
    // The browser owns its toolbar items and these own their handlers, so a strong pointer in a
    // handler would close a cycle and the browser would never be freed.
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    auto button = [weak](const char *image, std::function<void(ServerFolderListViewController &, UIBarButtonItem &)> act) {
        return UIBarButtonItem::withImage(UIImage::imageNamed(image), UIBarButtonItemStyle::Plain,
                                          [weak, act](UIBarButtonItem &sender) {
                                              if (auto self = weak.lock())
                                                  act(*self, sender);
                                          });
    };
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    setToolbarItemsAnimated(
        {button("refresh_bar.png", [](auto &self, auto &) { self.refreshFolderContent(); }), flex(),
         button("home_bar.png", [](auto &self, auto &) { self.goHome(); }), flex(),
         button("sort_bar.png", [](auto &self, auto &) { self.popupSortingMenu(); }), flex(),
         button("add_item_bar.png",
                [](auto &self, auto &sender) {
                    // The handler gets only a reference to the button; the lookup by image name
                    // gives the shared pointer.
                    self.showNewItemMenu(self.toolbarItemWithImage("add_item_bar.png"));
                    (void)sender;
                }),
         flex(), button("transmission_bar.png", [](auto &self, auto &) { self.showTransmission(); })},
        true);
    if (auto nav = navigationController())
        nav->setToolbarHiddenAnimated(false, true);
}

void ServerFolderListViewController::loadEditToolbar()
{
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    auto button = [weak](const char *title, int tag,
                         std::function<void(ServerFolderListViewController &, const UIBarButtonItemPtr &)> act) {
        // Made without an action first, because the action has to refer to the item itself. It
        // does so weakly, or the item would keep itself alive.
        auto item = UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered, {});
        std::weak_ptr<UIBarButtonItem> weakItem = item;
        item->setAction([weak, weakItem, act](UIBarButtonItem &) {
            auto self = weak.lock();
            auto sender = weakItem.lock();
            if (self && sender)
                act(*self, sender);
        });
        item->setTag(tag);
        return item;
    };
    auto flex = [] { return UIBarButtonItem::flexibleSpace(); };
    setToolbarItemsAnimated(
        {button("Copy to", kCopyToButtonTag, [](auto &self, auto &sender) { self.showServerPicker(sender); }), flex(),
         button("Move to", kMoveToButtonTag, [](auto &self, auto &sender) { self.showServerFolderPicker(sender); }),
         flex(), button("Chmod", kChmodButtonTag, [](auto &self, auto &) { self.chmodClicked(); }), flex(),
         button("Delete", 0, [](auto &self, auto &sender) { self.deleteItem(sender); })},
        true);
    if (auto nav = navigationController())
        nav->setToolbarHiddenAnimated(false, true);
}

UIBarButtonItemPtr ServerFolderListViewController::editToolbarItemWithTag(int tag) const
{
    // The tags belong to the edit toolbar, so outside edit mode there is nothing to find.
    if (!isEditing_)
        return nullptr;
    // Spaces are passed over, since an untagged item has tag 0, which is also the tag of Delete.
    for (const auto &item : toolbarItems())
        if (!item->isSpace() && item->tag() == tag)
            return item;
    return nullptr;
}

UIBarButtonItemPtr ServerFolderListViewController::toolbarItemWithImage(const std::string &imageName) const
{
    // The counterpart of editToolbarItemWithTag: the image buttons are there only in viewing mode.
    if (isEditing_)
        return nullptr;
    for (const auto &item : toolbarItems())
        if (item->image() && item->image()->name() == imageName)
            return item;
    return nullptr;
}

void ServerFolderListViewController::switchToEditMode()
{
    // Has to be set before the table reloads at the end, because configureCellAtIndexPath draws
    // check boxes and rename buttons by this flag.
    isEditing_ = true;
    std::weak_ptr<ServerFolderListViewController> weak = weakSelf();
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock())
                self->switchToViewMode();
        }));
    loadEditToolbar();
    // Kept in a member, since drawing or tapping a row sets its title back; it has to exist before
    // the reload below draws the rows.
    selectAllButton_ = UIBarButtonItem::withTitle("Select All", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
        if (auto self = weak.lock())
            self->selectAllClicked();
    });
    navigationItem().setLeftBarButtonItem(selectAllButton_);
    tableView()->reloadData();
}

void ServerFolderListViewController::switchToViewMode()
{
    isEditing_ = false;
    loadRightNavbar();
    // The selection holds row numbers, not entries, so it is not carried over to the next time of
    // editing.
    selectedItems_.clear();
    navigationItem().setLeftBarButtonItem(nullptr);
    selectAllButton_.reset();
    loadToolbar();
    tableView()->reloadData();
}

void ServerFolderListViewController::selectAllClicked()
{
    if (!selectAllButton_)
        return;
    // The title itself is the state: it says whether the next tap ticks everything or clears
    // everything. That is why unticking a single row has to set it back to "Select All".
    if (selectAllButton_->title() == "Deselect All") {
        selectedItems_.clear();
        selectAllButton_->setTitle("Select All");
        tableView()->reloadData();
        return;
    }
    // Covers the rows off screen as well; they get their tick from selectedItems_ when they are
    // drawn.
    for (size_t i = 0; i < contents_->size(); ++i) selectedItems_.add(int(i));
    // Only the rows on screen have a box to tick.
    for (const auto &cell : tableView()->visibleCells())
        if (cell && cell->hasImageView() && tableView()->indexPathForCell(*cell))
            cell->imageView()->setImage(UIImage::imageNamed("check_box_selected.png"));
    selectAllButton_->setTitle("Deselect All");
}

void ServerFolderListViewController::goHome()
{
    if (auto nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
}

void ServerFolderListViewController::showTransmission()
{
    auto nav = navigationController();
    if (!nav)
        return;
    // There is one transmission screen for the whole app, so it may already be in this stack,
    // below the present folder.
    auto screen = TransmissionViewController::sharedTransmissionViewController();
    auto stack = nav->viewControllers();
    auto it = std::find(stack.begin(), stack.end(), std::static_pointer_cast<UIViewController>(screen));
    // A navigation controller refuses to push a screen that it already holds, so the screen is
    // first taken out, without animation. With T for it, [home, T, folder] becomes [home, folder]
    // and then [home, folder, T], and Back returns to the folder.
    if (it != stack.end()) {
        stack.erase(it);
        nav->setViewControllersAnimated(stack, false);
    }
    nav->pushViewControllerAnimated(screen, true);
}
