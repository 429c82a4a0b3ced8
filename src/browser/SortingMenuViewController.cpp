/*
 * Draws the sort menu from one fixed table of rows and turns a tap into a sort type and order for
 * the delegate. The same table supplies the cell contents and the type a tap stands for, so the
 * two cannot disagree. The current type and order are given at construction and stay fixed for the
 * menu's lifetime. SortSettings, which the menu itself does not call, reads and writes the shared
 * preferences.
 */
#include "browser/SortingMenuViewController.h"

#include "util/AppPreference.h"
#include "util/CommonUtils.h"

namespace {

struct Row {
    const char *text;
    const char *image;
    int32_t sortType;
};

// The order here is the order on screen. The length must agree with itemCount_, which sets both
// the row count and the menu's height.
constexpr Row kRows[] = {
    {"Date", "sort_by_date.png", SortByDate},
    {"Kind", "sort_by_type.png", SortByKind},
    {"Name", "sort_by_name.png", SortByName},
    {"Size", "sort_by_size.png", SortBySize},
};

// A missing or non-integer value gives 1, which means by name for the type and ascending for the
// order. An integer is returned without a range check.
int32_t storedOrOne(const char *key)
{
    auto value = AppPreference::sharedAppPreference()->valueForKey(key);
    if (!value || !value->isInteger())
        return 1;
    return int32_t(AppPreference::sharedAppPreference()->integerForKey(key));
}

} // namespace

int32_t SortSettings::sortType()
{
    return storedOrOne(kPrefSortType);
}

int32_t SortSettings::sortOrder()
{
    return storedOrOne(kPrefSortOrder);
}

// Both values are set before the single save, so type and order are stored as a pair.
void SortSettings::save(int32_t sortType, int32_t sortOrder)
{
    auto prefs = AppPreference::sharedAppPreference();
    prefs->setValueForKey(platform::PlistValue(sortType), kPrefSortType);
    prefs->setValueForKey(platform::PlistValue(sortOrder), kPrefSortOrder);
    prefs->save();
}

SortingMenuViewController::SortingMenuViewController(UITableViewStyle style, int32_t sortType, int32_t sortOrder)
    : UITableViewController(style), sortType_(sortType), sortOrder_(sortOrder)
{
    itemCount_ = 4;
    // Height is the rows plus a 25-point header: 4 * 25 + 25 = 125.
    CGSize size = CGSizeMake(CommonUtils::isIOS7orLater() ? 145 : 123, itemCount_ * 25 + 25);
    if (CommonUtils::isIOS7orLater())
        setPreferredContentSize(size);
    else
        setContentSizeForViewInPopover(size);
}

// A menu opened with Name ascending reports descending for Name and ascending for Date. Since
// sortOrder_ is not updated, a second tap on the same row of the same menu reports the same order
// again.
int32_t SortingMenuViewController::getSortOrderBySortType(int32_t sortType) const
{
    if (sortType != sortType_)
        return sortOrder_;
    return sortOrder_ == SortAscending ? SortDescending : SortAscending;
}

std::shared_ptr<UIImageView> SortingMenuViewController::sortOrderImageView() const
{
    auto view = std::make_shared<UIImageView>(CGRectMake(0, 0, 25, 25));
    view->setImage(UIImage::imageNamed(sortOrder_ == SortAscending ? "sort_asd.png" : "sort_desc.png"));
    return view;
}

// 0 is no SortType value, so it can stand for "no such row".
int32_t SortingMenuViewController::sortTypeForRow(int row)
{
    return row >= 0 && row < int(std::size(kRows)) ? kRows[row].sortType : 0;
}

void SortingMenuViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::clearColor());
    auto table = tableView();
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setRowHeight(25);
    table->setScrollEnabled(false);
    // The constructor set only one of the two sizes, depending on the system version; a zero
    // preferred width means the popover size holds the value.
    double width = preferredContentSize().width > 0 ? preferredContentSize().width : contentSizeForViewInPopover().width;
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, width, 25));
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, width, 25));
    label->setText("Sort By");
    label->setTextAlignment(NSTextAlignment::Center);
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    header->addSubview(label);
    table->setTableHeaderView(header);
}

UITableViewCellPtr SortingMenuViewController::tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Gray);
        cell->setBackgroundColor(UIColor::clearColor());
    }
    // A reused cell may still carry the direction image from another row, so it is cleared before
    // the current type's row gets its own.
    cell->setAccessoryView(nullptr);
    cell->textLabel()->setTextColor(UIColor::whiteColor());
    cell->textLabel()->setFont(UIFont::systemFontOfSize(13));
    if (indexPath.row < 0 || indexPath.row >= int(std::size(kRows)))
        return cell;
    const Row &row = kRows[indexPath.row];
    cell->textLabel()->setText(row.text);
    cell->imageView()->setImage(UIImage::imageNamed(row.image));
    if (row.sortType == sortType_)
        cell->setAccessoryView(sortOrderImageView());
    return cell;
}

void SortingMenuViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    int32_t type = sortTypeForRow(indexPath.row);
    // A row outside the table reports nothing to the delegate.
    if (type == 0)
        return;
    int32_t order = getSortOrderBySortType(type);
    if (auto d = delegate())
        d->didPickSortTypeAndSortOrder(type, order);
}
