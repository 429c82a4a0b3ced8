// SearchViewController: the file-name search screen. A search bar on top and
// three result sections below: "In this folder:" (the folder the browser
// showed, listed at once), "In subfolders:" and "Elsewhere:" (filled by a
// background SearchTask over the whole documents folder, batch by batch).
// Every keystroke starts the search over; an empty text or "." clears it.
// The current folder's hits are the indices of its matching entries; the
// record of a hit is made from its directory entry only when a row shows it,
// it is tapped or a caller asks for the list, and its size and date are read
// from the item then. So a keystroke costs neither a record nor a file status
// per hit; the walks leave that folder's own entries out.
//
// The folders read by the keystrokes of one search session are kept
// (FolderListingCache, which reads a folder again once it has changed), so
// a later keystroke filters them instead of listing the current folder and
// every folder of the documents tree again. A keystroke that only lengthens
// the text seeks the current folder's hits among the previous hits, and a
// record that no row has described yet is handed out again rather than made
// anew; one described before this keystroke is made anew, so that its size
// and date are read again. The session ends, and the listings it kept are
// dropped, when the text is cleared, on Cancel, when the screen leaves and on
// a memory warning; the hits shown stay until the text is cleared.
//
// A tap cancels the search and ignores a hit whose item is gone; a folder
// hit opens in a new local browser (made by the browser that pushed this
// screen, setFolderBrowserMaker), a supported file in the viewer pane, and
// any other file type is answered with an alert.
//
// Holds at most one running task; every new search, tap, cancel, leaving the
// screen and memory warning cancel and drop it, so no batch of an earlier
// search ever reaches the lists. Main thread only.
#pragma once

#include "browser/SearchTask.h"
#include "browser/ViewerPane.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/uikit/UIKit.h"
#include "util/KQMetadata.h"
#include "util/NSString+Vantrel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SearchViewController : public UIViewController,
                             public UISearchBarDelegate,
                             public UITableViewDataSource,
                             public UITableViewDelegate {
public:
    static constexpr int kRowContentTag = -1;

    // The documents folder when no folder is given.
    explicit SearchViewController(const std::optional<std::string> &currentFolderPath = std::nullopt);
    ~SearchViewController() override;

    // Given by the browser that pushes the screen: the viewer pane and split
    // view (iPad), and how to make a browser for a folder hit.
    using FolderBrowserMaker = std::function<UIViewControllerPtr(const std::string &folderPath)>;
    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }
    void setSplitViewController(const std::shared_ptr<UISplitViewController> &split) { splitViewController_ = split; }
    void setFolderBrowserMaker(FolderBrowserMaker maker) { folderBrowserMaker_ = std::move(maker); }
    // The current folder as the browser that pushes the screen read it:
    // kept for the first session by the rule of its kept listings, so that
    // the first keystroke need not read the folder again.
    void setFolderListing(FolderListingCache::Listing listing);

    const std::shared_ptr<UISearchBar> &searchBar() const { return searchBar_; }
    const std::shared_ptr<UITableView> &resultTable() const { return resultTable_; }
    // The hits in the current folder, in listing order, each record made now
    // if no row has made it yet.
    KQMetadataList resultInThisFolder();
    const KQMetadataList &resultInSubFolders() const { return *resultInSubFolders_; }
    const KQMetadataList &resultInElseWhere() const { return *resultInElseWhere_; }
    const std::string &currentFolderPath() const { return currentFolderPath_; }
    const std::string &searchKey() const { return searchKey_; }
    void setSearchKey(std::string key) { searchKey_ = std::move(key); }
    // True while a task of this screen walks.
    bool searching() const { return localTask_ != nullptr; }

    // Starts a new search for searchKey.
    void reloadContents();
    // Sorts a batch of hits into the sections and reloads the table.
    void addToDataSource(const KQMetadataList &batch);
    void cancelSearch();
    void configureCellAtIndexPath(const UITableViewCellPtr &cell, const NSIndexPath &indexPath);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;

    void searchBarTextDidChange(UISearchBar &searchBar, const std::string &searchText) override;
    void searchBarSearchButtonClicked(UISearchBar &searchBar) override;
    void searchBarCancelButtonClicked(UISearchBar &searchBar) override;

    int numberOfSectionsInTableView(UITableView &tableView) override { return 3; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override { return 70; }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    // The rows of a section, and the hit of one (null past the end).
    size_t rowCount(int section) const;
    KQMetadataPtr hitAt(int section, size_t row);
    // The record of the current folder's entry at index, made from the entry
    // unless one made this keystroke, or one not described yet, stands.
    KQMetadataPtr folderHit(size_t index);
    void clearResults();
    // Cancels the search and drops what the session kept but the hits shown.
    void endSession();
    // Fills inThisFolder_ for the finder from the current folder.
    void findInThisFolder(const nsstring::CaseInsensitiveFinder &finder);
    // Drops the current folder's entries, their hits and the last text's matches.
    void forgetFolderEntries();

    std::shared_ptr<UISearchBar> searchBar_;
    std::shared_ptr<UITableView> resultTable_;
    // The current folder's hits: indices into folderEntries_.
    std::vector<size_t> inThisFolder_;
    // Hits found by the walks, large models: many hits give their memory
    // back when they are cleared or go with the screen.
    std::shared_ptr<KQMetadataList> resultInSubFolders_ = platform::shareLargeModel(KQMetadataList{});
    std::shared_ptr<KQMetadataList> resultInElseWhere_ = platform::shareLargeModel(KQMetadataList{});
    std::string currentFolderPath_;
    platform::DateFormatter dateFormatter_;
    std::string searchKey_;
    // The session's folder listings, shared with its walks.
    std::shared_ptr<FolderListingCache> listings_ = std::make_shared<FolderListingCache>();
    // The current folder's listing the last keystroke read and the folder's
    // part of its entries' paths ("/a/b/"); per entry the record made for it
    // (null until one is) and the keystroke that last handed it out; that
    // keystroke's finder and the entries it found, in listing order.
    struct FolderHit {
        KQMetadataPtr hit;
        uint64_t keystroke = 0;
    };
    FolderListingCache::EntriesPtr folderEntries_;
    std::string folderPrefix_;
    std::vector<FolderHit> folderHits_;
    uint64_t keystroke_ = 0;
    std::optional<nsstring::CaseInsensitiveFinder> lastFinder_;
    std::vector<size_t> lastMatches_;
    std::shared_ptr<SearchTask> localTask_;
    std::shared_ptr<SearchTask> iCloudTask_;
    std::optional<std::string> cloudURL_;
    std::string docFolderPath_;
    ViewerPanePtr detailViewController_;
    std::weak_ptr<UISplitViewController> splitViewController_;
    FolderBrowserMaker folderBrowserMaker_;
};
