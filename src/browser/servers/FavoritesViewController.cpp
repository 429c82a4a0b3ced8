/*
 * Shows favourites in two table sections, local files and FTP files, and opens or removes them.
 * The constructor fills the lists from FavoritesService, and the table methods reach them through
 * favoritesInSection, so the section numbers there decide what is drawn, deleted and opened.
 * FavoriteRows draws a row and opens an entry without any state of the controller, taking all it
 * needs as arguments. A tap opens a supported file at once, and any other type only after the user
 * agrees to the text editor.
 */
#include "browser/servers/FavoritesViewController.h"

#include "browser/EntrySizeText.h"
#include "browser/ThumbnailGenerator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"
#include "util/FavoritesService.h"
#include "util/FileService.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/ui/VantrelAlertView.h"

#include <algorithm>

namespace {

// The list thumbnail of an image entry, or empty. A local file's lies in
// its image folder under its name; a cached copy's beside the copy.
std::string thumbnailPath(const KQMetadataPtr &entry, bool cachedCopy)
{
    // An empty result sends configureCell to the file type icon.
    if (!CommonUtils::isImage(platform::path::pathExtension(entry->name)))
        return {};
    // A copy at /c/x/pic.jpg has its thumbnail at /c/x/thumb_pic.jpg. The name comes from
    // localPath, not from entry->name, which may differ.
    if (cachedCopy)
        return platform::path::stringByAppendingPathComponent(platform::path::stringByDeletingLastPathComponent(entry->localPath),
                                                              "thumb_" + platform::path::lastPathComponent(entry->localPath));
    return platform::path::stringByAppendingPathComponent(FileService::cachePathForMetadataWithServerInfo(entry, nullptr),
                                                          "thumb_" + entry->name);
}

// The label has no frame yet; the caller measures it with sizeThatFits and then places it.
std::shared_ptr<UILabel> greyLabel(const std::string &text)
{
    auto label = std::make_shared<UILabel>();
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor::grayColor());
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

} // namespace

// Adds a fresh container to the cell and does not look for an older one, so the caller must first
// remove the view tagged kContainerTag from a reused cell. With fixedWidth the row keeps its set
// widths; otherwise the container and the name stretch with the cell.
void FavoriteRows::configureCell(UITableViewCell &cell, const KQMetadataPtr &entry, bool cachedCopy,
                                 platform::DateFormatter &dateFormatter, bool fixedWidth)
{
    auto content = cell.contentView();
    // The container starts at x 10, so taking 10 off the content width makes it end at the right
    // edge: for 320 it is 310 wide and spans 10 to 320.
    double width = fixedWidth ? 290 : content->bounds().size.width - 10;
    auto container = std::make_shared<UIView>(CGRectMake(10, 5, width, 60));
    if (!fixedWidth)
        container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    container->setTag(kContainerTag);
    content->addSubview(container);

    std::shared_ptr<UIImageView> icon;
    std::string thumb = thumbnailPath(entry, cachedCopy);
    // A thumbnail of an earlier file of the same name is not shown.
    if (!thumb.empty() && platform::fs::isRegularFile(thumb, true) &&
        ThumbnailGenerator::isUsableCopy(thumb, cachedCopy ? entry->localPath : entry->path)) {
        icon = std::make_shared<UIImageView>(UIImage::imageWithContentsOfFile(thumb));
        icon->setFrame(CGRectMake(0, 0, 52, 52));
    } else {
        icon = std::make_shared<UIImageView>(
            UIImage::imageNamed(CommonUtils::iconFileName(platform::path::pathExtension(entry->name))));
        icon->setFrame(CGRectMake(10, 0, 32, 32));
    }
    // Only the vertical centre changes, to the middle of the 60-point container. Both kinds of
    // image share the horizontal centre 26, from 0 + 52 / 2 and 10 + 32 / 2, so thumbnails and
    // icons line up down the list.
    icon->setCenter(CGPointMake(icon->center().x, 30));
    container->addSubview(icon);

    auto name = std::make_shared<UILabel>();
    name->setText(entry->name);
    name->setFont(UIFont::boldSystemFontOfSize(15));
    name->setBackgroundColor(UIColor::clearColor());
    CGSize nameSize = name->sizeThatFits(CGSizeMake(0, 0));
    // The 70 covers the 60 points left of the name and a margin of 10: a 310-point container gives
    // a 240-point name that ends at 300. In fixed mode a name longer than 200 points is cut to
    // 200.
    double nameWidth = fixedWidth ? std::min(nameSize.width, 200.0) : container->bounds().size.width - 70;
    name->setFrame(CGRectMake(60, 0, nameWidth, nameSize.height));
    if (!fixedWidth)
        name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    container->addSubview(name);

    // An entry without a timestamp gets an empty date label rather than a made-up date.
    auto date = greyLabel(entry->timestamp ? dateFormatter.stringFromDate(*entry->timestamp) : std::string());
    CGSize dateSize = date->sizeThatFits(CGSizeMake(0, 0));
    date->setFrame(CGRectMake(60, nameSize.height + 5, dateSize.width, dateSize.height));
    container->addSubview(date);

    auto size = greyLabel(entrySizeText(entry->fileSizeInBytes));
    CGSize sizeSize = size->sizeThatFits(CGSizeMake(0, 0));
    // Each line is placed under the measured ones above it. With a name 18 high and a date 16
    // high, the date starts at 23 and the size at 44.
    size->setFrame(CGRectMake(60, nameSize.height + dateSize.height + 10, sizeSize.width, sizeSize.height));
    container->addSubview(size);
}

void FavoriteRows::openEntry(const KQMetadataPtr &entry, const std::shared_ptr<KQMetadataList> &siblings,
                             const ViewerPanePtr &pane, const std::shared_ptr<UINavigationController> &nav)
{
    // The pane counts only on iPad; elsewhere it is replaced by null, so callers may pass whatever
    // they hold.
    ViewerPanes::open(entry, siblings, CommonUtils::isIPad() ? pane : nullptr, nav);
}

FavoritesViewController::FavoritesViewController(UITableViewStyle style) : UITableViewController(style)
{
    dateFormatter_.setTimeStyle(platform::DateFormatter::Style::Short);
    dateFormatter_.setDateStyle(platform::DateFormatter::Style::Medium);
    // The lists are read from the store here, and neither viewDidLoad nor viewWillAppear reads
    // them again. A favourite added while this controller lives therefore does not appear through
    // those calls.
    auto store = FavoritesService::sharedFavoritesService();
    localFavorites_ = std::make_shared<KQMetadataList>(store->getFavoritesByProtocolType(0));
    remoteFavorites_ = std::make_shared<KQMetadataList>(store->getFavoritesByProtocolType(3));
    dropboxFavorites_ = std::make_shared<KQMetadataList>(store->getFavoritesByProtocolType(1));
    googleDocsFavorites_ = std::make_shared<KQMetadataList>(store->getFavoritesByProtocolType(2));
    ftpFavorites_ = std::make_shared<KQMetadataList>(store->getFavoritesByProtocolType(4));
    setTitle(localized("favorites.title", "Favorites"));
    if (CommonUtils::isIOS7orLater())
        setPreferredContentSize(CGSizeMake(320, 600));
    else
        setContentSizeForViewInPopover(CGSizeMake(320, 600));
}

void FavoritesViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    if (auto nav = navigationController())
        nav->setToolbarHiddenAnimated(true, animated);
}

void FavoritesViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    tableView()->setRowHeight(FavoriteRows::kRowHeight);
}

// Returns the member list itself, not a copy, so an erase through the result changes what the
// table counts and draws. Other sections give null, which callers must check.
std::shared_ptr<KQMetadataList> FavoritesViewController::favoritesInSection(int section) const
{
    if (section == 0)
        return localFavorites_;
    return section == 1 ? ftpFavorites_ : nullptr;
}

// Null for an unknown section or a row outside the list; the cell then stays blank and a tap only
// deselects.
KQMetadataPtr FavoritesViewController::favoriteAtIndexPath(const NSIndexPath &indexPath) const
{
    auto list = favoritesInSection(indexPath.section);
    if (!list || indexPath.row < 0 || size_t(indexPath.row) >= list->size())
        return nullptr;
    return (*list)[size_t(indexPath.row)];
}

int FavoritesViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    auto list = favoritesInSection(section);
    return list ? int(list->size()) : 0;
}

std::string FavoritesViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    if (section == 0)
        return localized("local.title", "Local");
    if (section == 1)
        return localized("favorites.ftp.server", "FTP Server");
    return {};
}

UITableViewCellPtr FavoritesViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                          const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    // A reused cell still holds the container of its former row, and without removing it the old
    // labels would show through the new ones.
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    else if (auto old = cell->contentView()->viewWithTag(FavoriteRows::kContainerTag))
        old->removeFromSuperview();
    // Section 1 holds FTP favourites, whose files are cached copies, so their thumbnails are
    // looked for beside localPath.
    if (auto entry = favoriteAtIndexPath(indexPath))
        FavoriteRows::configureCell(*cell, entry, indexPath.section == 1, dateFormatter_, false);
    return cell;
}

void FavoritesViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView &tableView,
                                                                           UITableViewCellEditingStyle style,
                                                                           const NSIndexPath &indexPath)
{
    if (style != UITableViewCellEditingStyle::Delete)
        return;
    auto list = favoritesInSection(indexPath.section);
    if (!list || indexPath.row < 0 || size_t(indexPath.row) >= list->size())
        return;
    // The store is told first, because the path is read from the entry that the next line drops
    // from the list.
    FavoritesService::sharedFavoritesService()->unfavoriteFileWithPath((*list)[size_t(indexPath.row)]->localPath);
    // The list must shrink before the table is told: UITableView compares the row counts around a
    // deletion, so a list of 5 has to report 4 by then.
    list->erase(list->begin() + indexPath.row);
    tableView.deleteRowsAtIndexPathsWithRowAnimation({indexPath}, UITableViewRowAnimation::Fade);
}

void FavoritesViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    auto entry = favoriteAtIndexPath(indexPath);
    if (entry) {
        auto siblings = favoritesInSection(indexPath.section);
        // The test reads fileExtension, while the message below takes the extension from the name.
        if (CommonUtils::isSupportedFile(entry->fileExtension)) {
            openFavorite(entry, siblings);
        } else {
            auto alert = VantrelAlertView::alertViewWithTitleMessage(
                localized("error", "Error"),
                nsstring::replacingFirstPlaceholder(localized("favorites.unsupported.type",
                                 "'%@' file type is not supported.\nDo you want to open in Text Editor?"),
                       platform::path::pathExtension(entry->name)));
            alert->setCancelButtonWithTitleHandler(localized("cancel", "Cancel"), nullptr);
            // The alert can outlive this screen, so the controller is captured weakly. The entry
            // and its list are captured strongly and stay valid until the button is tapped.
            std::weak_ptr<FavoritesViewController> weak = sharedAs<FavoritesViewController>();
            alert->addButtonWithTitleHandler(localized("text.editor", "Text Editor"), [weak, entry, siblings] {
                auto self = weak.lock();
                if (!self)
                    return;
                // These marks are set on the shared entry, the same object the list holds, so they
                // remain after the viewer closes. They leave fileExtension alone, so that the next
                // tap on the row asks again.
                entry->readonlyTextFile = true;
                entry->openInTextEditor = true;
                entry->fileType = KQFileTypeText;
                self->openFavorite(entry, siblings);
            });
            alert->show();
        }
    }
    // Reached on every path, also when no entry was found, so the row does not stay highlighted
    // behind the alert or the viewer.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

// Both the direct tap and the alert's button come through here, so the pane and navigation
// controller are looked up at the moment of opening, not when the alert was built.
void FavoritesViewController::openFavorite(const KQMetadataPtr &entry, const std::shared_ptr<KQMetadataList> &siblings)
{
    FavoriteRows::openEntry(entry, siblings, detailViewController_, navigationController());
}
