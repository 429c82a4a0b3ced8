// ADListViewController: the maker's other applications (the active list
// promotions), one row each with its image, title and message, in the order
// given. A tap opens the promotion's link; nothing is marked done. Main
// thread only.
#pragma once

#include "app/ADData.h"
#include "platform/uikit/UIKit.h"

#include <vector>

class ADListViewController : public UITableViewController {
public:
    explicit ADListViewController(UITableViewStyle style) : UITableViewController(style) {}

    const std::vector<ADData> &ads() const { return ads_; }
    void setAds(std::vector<ADData> ads) { ads_ = std::move(ads); }

    void viewDidLoad() override;
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return int(ads_.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    std::vector<ADData> ads_;
};
