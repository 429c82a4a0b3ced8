#include "browser/SearchViewController.h"

#include "browser/EntrySizeText.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"
#include "util/NSString+Vantrel.h"

#include <cstdio>

namespace {

// The two spellings of one device folder ("/private/var/..." and
// "/var/...") compare equal.
std::string withoutPrivate(const std::string &path)
{
    return path.rfind("/private/var/", 0) == 0 ? path.substr(8) : path;
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A hit in the folder being listed, from its directory entry alone: its size
// and date are read when its row shows or it is opened (describe).
// folderPrefix is the folder's path as the hit's path begins ("/a/b/").
KQMetadataPtr undescribedHit(const std::string &folderPrefix, const platform::fs::DirectoryEntry &entry)
{
    auto hit = std::make_shared<KQMetadata>();
    hit->path = folderPrefix + entry.name;
    hit->localPath = hit->path;
    hit->name = entry.name;
    hit->isLocalFile = true;
    hit->fileExtension = platform::path::pathExtension(entry.name);
    // A link is described as the link, never as what it points to.
    hit->isDir = entry.type == platform::fs::FileType::Directory;
    return hit;
}

// Fills in the size, date and kind of a hit made by undescribedHit (one
// without a date) from the item; one that is gone stays without them.
void describe(KQMetadata &hit)
{
    if (hit.timestamp)
        return;
    if (auto attributes = platform::fs::attributesOfItem(hit.path)) {
        hit.fileSizeInBytes = attributes->size;
        hit.timestamp = attributes->modificationDate;
        hit.isDir = attributes->isDirectory;
    }
}

} // namespace

SearchViewController::SearchViewController(const std::optional<std::string> &currentFolderPath)
{
    docFolderPath_ = CommonUtils::getDocFolderPath();
    currentFolderPath_ = withoutTrailingSlash(currentFolderPath ? *currentFolderPath : docFolderPath_);
    dateFormatter_.setDateStyle(platform::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(platform::DateFormatter::Style::Short);
    if (CommonUtils::isSinginICloud())
        cloudURL_ = CommonUtils::getCloudURL();
}

SearchViewController::~SearchViewController()
{
    cancelSearch();
}

void SearchViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    setTitle("Search");
    if (CommonUtils::isIPad())
        setPreferredContentSize(CGSizeMake(320, 600));
    view()->setBackgroundColor(UIColor::whiteColor());
    CGRect bounds = view()->bounds();

    searchBar_ = UISearchBar::make(CGRectMake(0, 0, bounds.size.width, 44));
    searchBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    if (CommonUtils::isIOS7orLater())
        searchBar_->setSearchBarStyle(UISearchBarStyle::Minimal);
    else
        searchBar_->setBarStyle(UIBarStyle::Black);
    searchBar_->setSpellCheckingType(UITextSpellCheckingType::No);
    searchBar_->setAutocapitalizationType(UITextAutocapitalizationType::None);
    searchBar_->setShowsCancelButton(true);
    searchBar_->setDelegate(sharedAs<SearchViewController>());
    view()->addSubview(searchBar_);

    resultTable_ = std::make_shared<UITableView>(
        CGRectMake(0, 44, bounds.size.width, std::max(0.0, bounds.size.height - 44)), UITableViewStyle::Plain);
    resultTable_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    resultTable_->setRowHeight(70);
    resultTable_->setDataSource(sharedAs<SearchViewController>());
    resultTable_->setDelegate(sharedAs<SearchViewController>());
    view()->addSubview(resultTable_);
}

void SearchViewController::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    if (searchBar_->text().empty())
        searchBar_->becomeFirstResponder();
}

void SearchViewController::viewWillDisappear(bool animated)
{
    UIViewController::viewWillDisappear(animated);
    endSession();
}

void SearchViewController::didReceiveMemoryWarning()
{
    UIViewController::didReceiveMemoryWarning();
    endSession();
}

void SearchViewController::cancelSearch()
{
    if (localTask_)
        localTask_->setCancelled(true);
    if (iCloudTask_)
        iCloudTask_->setCancelled(true);
    localTask_.reset();
    iCloudTask_.reset();
}

void SearchViewController::clearResults()
{
    inThisFolder_.clear();
    // Fresh lists: the old ones go, and a large one gives its memory back.
    resultInSubFolders_ = platform::shareLargeModel(KQMetadataList{});
    resultInElseWhere_ = platform::shareLargeModel(KQMetadataList{});
}

void SearchViewController::reloadContents()
{
    cancelSearch();
    clearResults();
    if (searchKey_.empty()) {
        resultTable_->reloadData();
        return;
    }
    const nsstring::CaseInsensitiveFinder finder(searchKey_);
    findInThisFolder(finder);
    std::weak_ptr<SearchViewController> weak = sharedAs<SearchViewController>();
    auto target = [weak](const KQMetadataList &batch) {
        if (auto self = weak.lock())
            self->addToDataSource(batch);
    };
    // The walks leave out the current folder's own entries, listed above.
    auto hitsIn = [current = withoutPrivate(currentFolderPath_)](const std::string &folder) {
        return withoutPrivate(withoutTrailingSlash(folder)) != current;
    };
    localTask_ = std::make_shared<SearchTask>();
    localTask_->startSearchFromPath(docFolderPath_, searchKey_, target, hitsIn, listings_);
    if (cloudURL_) {
        iCloudTask_ = std::make_shared<SearchTask>();
        iCloudTask_->startSearchFromPath(*cloudURL_, searchKey_, target, hitsIn, listings_);
    }
    resultTable_->reloadData();
}

void SearchViewController::findInThisFolder(const nsstring::CaseInsensitiveFinder &finder)
{
    auto entries = listings_->entries(currentFolderPath_);
    if (entries != folderEntries_) {
        // Read anew: nothing of the earlier listing applies.
        forgetFolderEntries();
        folderEntries_ = entries;
        folderHits_.assign(entries ? entries->size() : 0, FolderHit{});
        // An entry's name holds no slash: the folder's part of every path
        // is the same, joined and tidied once.
        folderPrefix_ = platform::path::stringByAppendingPathComponent(currentFolderPath_, "x");
        folderPrefix_.pop_back();
    }
    // Records made by earlier keystrokes and described since are made anew
    // when asked for (folderHit).
    ++keystroke_;
    if (!entries)
        return;
    std::vector<size_t> matches;
    auto consider = [&](size_t index) {
        const auto &name = (*entries)[index].name;
        if (!name.empty() && name.front() != '.' && finder.foundIn(name))
            matches.push_back(index);
    };
    // A longer text finds its hits among the earlier text's.
    if (lastFinder_ && finder.narrows(*lastFinder_)) {
        matches.reserve(lastMatches_.size());
        for (size_t index : lastMatches_)
            consider(index);
    } else {
        for (size_t index = 0; index < entries->size(); ++index)
            consider(index);
    }
    lastFinder_ = finder;
    inThisFolder_ = matches;
    lastMatches_ = std::move(matches);
}

KQMetadataPtr SearchViewController::folderHit(size_t index)
{
    // A record no row has described is what a new one would be; one
    // described before this keystroke is made again, so that its size and
    // date are read anew.
    FolderHit &made = folderHits_[index];
    if (!made.hit || (made.hit->timestamp && made.keystroke != keystroke_))
        made.hit = undescribedHit(folderPrefix_, (*folderEntries_)[index]);
    made.keystroke = keystroke_;
    return made.hit;
}

KQMetadataList SearchViewController::resultInThisFolder()
{
    KQMetadataList hits;
    hits.reserve(inThisFolder_.size());
    for (size_t index : inThisFolder_)
        hits.push_back(folderHit(index));
    return hits;
}

void SearchViewController::setFolderListing(FolderListingCache::Listing listing)
{
    if (withoutTrailingSlash(listing.folder) != currentFolderPath_)
        return;
    listing.folder = currentFolderPath_;
    listings_->keep(listing);
}

void SearchViewController::endSession()
{
    cancelSearch();
    // Walks still running keep the old instance until they end.
    listings_ = std::make_shared<FolderListingCache>();
    // The hits shown stay, and with them the listing their rows index; the
    // next keystroke reads the folder anew, so it narrows nothing of this
    // session's.
    lastFinder_.reset();
    lastMatches_.clear();
}

void SearchViewController::forgetFolderEntries()
{
    folderEntries_.reset();
    folderPrefix_.clear();
    folderHits_.clear();
    lastFinder_.reset();
    lastMatches_.clear();
}

void SearchViewController::addToDataSource(const KQMetadataList &batch)
{
    const std::string current = withoutPrivate(currentFolderPath_);
    for (const auto &hit : batch) {
        std::string parent = withoutPrivate(platform::path::stringByDeletingLastPathComponent(hit->path));
        if (parent == current)
            continue; // listed already, with the current folder
        // Below the current folder means inside it: "Reports2" beside
        // "Reports" is elsewhere.
        if (parent.rfind(current + "/", 0) == 0 || (current == "/" && !parent.empty()))
            resultInSubFolders_->push_back(hit);
        else
            resultInElseWhere_->push_back(hit);
    }
    resultTable_->reloadData();
}

void SearchViewController::searchBarTextDidChange(UISearchBar &, const std::string &searchText)
{
    if (searchText.empty() || searchText == ".") {
        endSession();
        clearResults();
        forgetFolderEntries();
        resultTable_->reloadData();
        return;
    }
    searchKey_ = searchText;
    reloadContents();
}

void SearchViewController::searchBarSearchButtonClicked(UISearchBar &searchBar)
{
    searchBar.resignFirstResponder();
}

void SearchViewController::searchBarCancelButtonClicked(UISearchBar &searchBar)
{
    endSession();
    searchBar.resignFirstResponder();
}

size_t SearchViewController::rowCount(int section) const
{
    switch (section) {
    case 0: return inThisFolder_.size();
    case 1: return resultInSubFolders_->size();
    case 2: return resultInElseWhere_->size();
    default: return 0;
    }
}

KQMetadataPtr SearchViewController::hitAt(int section, size_t row)
{
    if (row >= rowCount(section))
        return nullptr;
    switch (section) {
    case 0: return folderHit(inThisFolder_[row]);
    case 1: return (*resultInSubFolders_)[row];
    default: return (*resultInElseWhere_)[row];
    }
}

int SearchViewController::tableViewNumberOfRowsInSection(UITableView &, int index)
{
    return int(rowCount(index));
}

std::string SearchViewController::tableViewTitleForHeaderInSection(UITableView &, int index)
{
    if (index < 0 || index > 2 || rowCount(index) == 0)
        return {};
    static const char *titles[] = {"In this folder:", "In subfolders:", "Elsewhere:"};
    return titles[index];
}

UITableViewCellPtr SearchViewController::tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    configureCellAtIndexPath(cell, indexPath);
    return cell;
}

void SearchViewController::configureCellAtIndexPath(const UITableViewCellPtr &cell, const NSIndexPath &indexPath)
{
    cell->imageView()->setImage(nullptr);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    while (auto old = cell->contentView()->viewWithTag(kRowContentTag))
        old->removeFromSuperview();
    auto made = indexPath.row < 0 ? nullptr : hitAt(indexPath.section, size_t(indexPath.row));
    if (!made)
        return;
    KQMetadata &hit = *made;
    describe(hit);

    auto content = std::make_shared<UIView>(CGRectMake(10, 5, 290, 60));
    content->setTag(kRowContentTag);
    auto icon = std::make_shared<UIImageView>(CGRectMake(0, 35 - 16, 32, 32));
    icon->setImage(UIImage::imageNamed(hit.isDir ? "folder.png" : CommonUtils::iconFileName(hit.fileExtension)));
    content->addSubview(icon);

    auto fit = [](const std::shared_ptr<UILabel> &label, double x, double y) {
        CGSize size = label->sizeThatFits(CGSizeMake(250, 1e6));
        label->setFrame(CGRectMake(x, y, std::min(size.width, 250.0), size.height));
    };
    auto name = std::make_shared<UILabel>(CGRectZero);
    name->setFont(UIFont::boldSystemFontOfSize(15));
    name->setText(hit.name);
    fit(name, 42, 0);
    content->addSubview(name);

    auto date = std::make_shared<UILabel>(CGRectZero);
    date->setFont(UIFont::systemFontOfSize(13));
    date->setTextColor(UIColor::grayColor());
    date->setText(hit.timestamp ? dateFormatter_.stringFromDate(*hit.timestamp) : std::string());
    fit(date, 42, name->frame().size.height + 5);
    content->addSubview(date);

    auto detail = std::make_shared<UILabel>(CGRectZero);
    detail->setFont(UIFont::systemFontOfSize(13));
    detail->setTextColor(UIColor::grayColor());
    if (hit.isDir) {
        size_t at = hit.path.find(docFolderPath_);
        detail->setText(at == std::string::npos ? std::string() : hit.path.substr(at + docFolderPath_.size()));
    } else {
        detail->setText(entrySizeText(hit.fileSizeInBytes));
    }
    fit(detail, 42, name->frame().size.height + date->frame().size.height + 10);
    content->addSubview(detail);

    cell->contentView()->addSubview(content);
}

void SearchViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    cancelSearch();
    KQMetadataPtr hit = indexPath.row < 0 ? nullptr : hitAt(indexPath.section, size_t(indexPath.row));
    if (!hit)
        return;
    describe(*hit);
    hit->isLocalFile = true;
    if (hit->isDir) {
        auto nav = navigationController();
        auto browser = folderBrowserMaker_ ? folderBrowserMaker_(hit->path) : nullptr;
        if (nav && browser && platform::fs::isDirectory(hit->path, true))
            nav->pushViewControllerAnimated(browser, true);
        return;
    }
    std::string location = hit->localPath.empty() ? hit->path : hit->localPath;
    if (!platform::fs::existsAtPath(location))
        return;
    std::string extension = platform::path::pathExtension(hit->name);
    if (!CommonUtils::isSupportedFile(extension)) {
        auto alert = std::make_shared<UIAlertView>("Error", "'" + extension + "' file type is not supported.",
                                                   std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
        alert->show();
        return;
    }
    // A supported file opens in the viewer pane alone: the hits of a
    // section come from unrelated folders, so none of them is its sibling
    // in the gallery or the playlist.
    ViewerPanes::open(hit, std::make_shared<KQMetadataList>(KQMetadataList{hit}), detailViewController_,
                      navigationController());
}
