// SortingMenuViewController: the small menu, shown in a popover, from which
// both folder browsers change the shared sort settings. Four rows (Date,
// Kind, Name, Size); the row of the current sort type shows the direction
// image. A pick is only reported: picking the current key flips the order,
// another key keeps it. The browser that opened the menu re-sorts, stores
// "Sort Type" and "Sort Order" (SortSettings) and closes the popover; the
// menu changes nothing of its own.
//
// The texts are fixed English words. Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

#include <cstdint>
#include <memory>

// Sort types and orders of the shared settings.
enum SortType : int32_t { SortByName = 1, SortByDate = 2, SortBySize = 3, SortByKind = 4 };
enum SortOrder : int32_t { SortAscending = 1, SortDescending = 2 }; // any order but 1 is descending

// "Sort Type" and "Sort Order" in the settings store, each 1 when absent.
// Read by a browser when it is created; written together, then saved, after
// a pick.
struct SortSettings {
    static int32_t sortType();
    static int32_t sortOrder();
    static void save(int32_t sortType, int32_t sortOrder);
};

class SortingMenuViewControllerDelegate {
public:
    virtual ~SortingMenuViewControllerDelegate() = default;
    virtual void didPickSortTypeAndSortOrder(int32_t sortType, int32_t sortOrder) = 0;
};

class SortingMenuViewController : public UITableViewController {
public:
    SortingMenuViewController(UITableViewStyle style, int32_t sortType, int32_t sortOrder);

    std::shared_ptr<SortingMenuViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SortingMenuViewControllerDelegate> d) { delegate_ = std::move(d); }
    int32_t itemCount() const { return itemCount_; }
    int32_t sortType() const { return sortType_; }
    int32_t sortOrder() const { return sortOrder_; }

    // The order a pick of that type reports: flipped (1 -> 2, anything
    // else -> 1) for the current type, unchanged for another.
    int32_t getSortOrderBySortType(int32_t sortType) const;
    // A new 25 x 25 view of "sort_asd.png" for order 1, else "sort_desc.png".
    std::shared_ptr<UIImageView> sortOrderImageView() const;
    // The sort type of a row (0 Date 2, 1 Kind 4, 2 Name 1, 3 Size 3); 0 for
    // any other row.
    static int32_t sortTypeForRow(int row);

    void viewDidLoad() override;
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override { return itemCount_; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override { return 25; }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    int32_t itemCount_ = 4;
    std::weak_ptr<SortingMenuViewControllerDelegate> delegate_;
    int32_t sortType_;
    int32_t sortOrder_;
};
