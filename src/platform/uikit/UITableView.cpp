#include "platform/uikit/UITableView.h"

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableViewController.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Whether a data source overrides the commit method: compares the function
// its vtable holds with the base class's default body (a GCC extension that
// reads the target of a bound member-function pointer). This is how the
// platform's "does the data source implement this optional method" check
// maps onto C++ without each screen declaring it again.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpmf-conversions"
#endif
struct PlainDataSource final : UITableViewDataSource {
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return 0; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &) override { return nullptr; }
};

using CommitMethod = void (UITableViewDataSource::*)(UITableView &, UITableViewCellEditingStyle, const NSIndexPath &);

void *commitTarget(UITableViewDataSource &source)
{
    CommitMethod method = &UITableViewDataSource::tableViewCommitEditingStyleForRowAtIndexPath;
#if defined(__clang__)
    // clang has no bound-member-function conversion. Under the Itanium C++
    // ABI a pointer to a virtual member function holds 1 plus the function's
    // byte offset in the vtable, so the entry is read from the object's own.
    std::uintptr_t offset = 0;
    std::memcpy(&offset, &method, sizeof offset);
    void *const *vtable = *reinterpret_cast<void *const *const *>(&source);
    return vtable[(offset - 1) / sizeof(void *)];
#else
    return reinterpret_cast<void *>(source.*method);
#endif
}
#pragma GCC diagnostic pop

} // namespace

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style)
{
    if (style == UITableViewStyle::Grouped) {
        sectionHeaderHeight_ = 10;
        sectionFooterHeight_ = 10;
        backgroundColor_ = UIColor::groupTableViewBackgroundColor();
    } else {
        backgroundColor_ = UIColor::whiteColor();
    }
}

UITableView::~UITableView() = default;

bool UITableView::dataSourceHandlesCommit()
{
    auto ds = dataSource();
    if (!ds) return false;
    static PlainDataSource plain;
    return commitTarget(*ds) != commitTarget(plain);
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> v)
{
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(v);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    if (loaded_) {
        recomputeLayout();
        updateVisibleCells(false);
    }
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> v)
{
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(v);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (loaded_) recomputeLayout();
}

void UITableView::recomputeLayout()
{
    sections_.clear();
    auto ds = dataSource();
    auto d = delegate();
    double y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    for (int s = 0; s < count; ++s) {
        SectionInfo info;
        info.top = y;
        info.rows = std::max(0, ds->tableViewNumberOfRowsInSection(*this, s));
        double header = d ? d->tableViewHeightForHeaderInSection(*this, s) : UITableViewAutomaticDimension;
        if (header < 0) {
            bool hasHeader = !ds->tableViewTitleForHeaderInSection(*this, s).empty() ||
                             (d && d->tableViewViewForHeaderInSection(*this, s));
            header = hasHeader ? (style_ == UITableViewStyle::Grouped ? 44 : sectionHeaderHeight_)
                               : (style_ == UITableViewStyle::Grouped ? sectionHeaderHeight_ : 0);
        }
        double footer = d ? d->tableViewHeightForFooterInSection(*this, s) : UITableViewAutomaticDimension;
        if (footer < 0) {
            bool hasFooter = !ds->tableViewTitleForFooterInSection(*this, s).empty();
            footer = hasFooter ? 22 : (style_ == UITableViewStyle::Grouped ? sectionFooterHeight_ : 0);
        }
        info.headerHeight = header;
        info.footerHeight = footer;
        y += header;
        info.placed = d && d->tableViewPlacesRowsInSection(*this, s);
        if (info.placed) {
            info.rowTops = {y, y + (info.rows > 0 ? d->tableViewOffsetOfRowInSection(*this, s, info.rows) : 0)};
            y = info.rowTops.back() + footer;
            sections_.push_back(std::move(info));
            continue;
        }
        info.rowHeights.reserve(static_cast<std::size_t>(info.rows));
        info.rowTops.reserve(static_cast<std::size_t>(info.rows) + 1);
        for (int r = 0; r < info.rows; ++r) {
            double h = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : UITableViewAutomaticDimension;
            if (h < 0) h = rowHeight_;
            info.rowHeights.push_back(h);
            info.rowTops.push_back(y);
            y += h;
        }
        info.rowTops.push_back(y);
        y += footer;
        sections_.push_back(std::move(info));
    }
    if (tableFooterView_) {
        CGRect f = tableFooterView_->frame();
        tableFooterView_->setFrame(CGRectMake(0, y, frame_.size.width, f.size.height));
        y += f.size.height;
    }
    contentSize_ = {frame_.size.width, y};
}

void UITableView::reloadData()
{
    loaded_ = true;
    hideDeleteConfirmation(false);
    selected_.clear();
    recomputeLayout();
    updateVisibleCells(true);
}

int UITableView::numberOfSections()
{
    if (!loaded_) reloadData();
    return static_cast<int>(sections_.size());
}

int UITableView::numberOfRowsInSection(int section)
{
    if (!loaded_) reloadData();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return sections_[static_cast<std::size_t>(section)].rows;
}

bool UITableView::rowExists(const NSIndexPath &ip)
{
    return ip.row >= 0 && ip.row < numberOfRowsInSection(ip.section);
}

double UITableView::rowTop(int section, int row)
{
    auto &info = sections_[static_cast<std::size_t>(section)];
    if (!info.placed) return info.rowTops[static_cast<std::size_t>(row)];
    if (row <= 0) return info.rowTops.front();
    if (row >= info.rows) return info.rowTops.back();
    auto d = delegate();
    return info.rowTops.front() + (d ? d->tableViewOffsetOfRowInSection(*this, section, row) : rowHeight_ * row);
}

double UITableView::rowHeightAt(int section, int row)
{
    auto &info = sections_[static_cast<std::size_t>(section)];
    if (!info.placed) return info.rowHeights[static_cast<std::size_t>(row)];
    return rowTop(section, row + 1) - rowTop(section, row);
}

int UITableView::rowAtY(int section, double y)
{
    auto &info = sections_[static_cast<std::size_t>(section)];
    int r = 0;
    if (info.placed) {
        auto d = delegate();
        const double offset = y - info.rowTops.front();
        r = d ? d->tableViewRowAtOffsetInSection(*this, section, offset) : static_cast<int>(offset / rowHeight_);
    } else {
        auto below = std::upper_bound(info.rowTops.begin(), info.rowTops.end(), y);
        r = static_cast<int>(below - info.rowTops.begin()) - 1;
    }
    return std::clamp(r, 0, std::max(0, info.rows - 1));
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath &ip)
{
    if (!rowExists(ip)) return CGRectZero;
    return CGRectMake(0, rowTop(ip.section, ip.row), frame_.size.width, rowHeightAt(ip.section, ip.row));
}

CGRect UITableView::rectForSection(int section)
{
    if (section < 0 || section >= numberOfSections()) return CGRectZero;
    auto &s = sections_[static_cast<std::size_t>(section)];
    double h = s.headerHeight + s.footerHeight + s.rowTops.back() - s.rowTops.front();
    return CGRectMake(0, s.top, frame_.size.width, h);
}

std::vector<NSIndexPath> UITableView::computeVisibleRange()
{
    std::vector<NSIndexPath> out;
    if (testRange_) {
        auto [first, last] = *testRange_;
        for (int s = 0; s < static_cast<int>(sections_.size()); ++s)
            for (int r = 0; r < sections_[static_cast<std::size_t>(s)].rows; ++r) {
                NSIndexPath ip{s, r};
                if (first <= ip && ip <= last) out.push_back(ip);
            }
        return out;
    }
    double top = contentOffset_.y, bottom = contentOffset_.y + frame_.size.height;
    // A table inside scroll views shows only what their visible parts let
    // through (a column as tall as a text must not make a cell per line).
    for (auto ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
        auto scroll = std::dynamic_pointer_cast<UIScrollView>(ancestor);
        if (!scroll) continue;
        // The scroll view's visible area, from its offset down its height,
        // in the table's coordinates (which are its content's).
        CGPoint origin = convertPointToView(CGPointMake(0, 0), scroll.get());
        double visibleTop = scroll->contentOffset().y - origin.y;
        double visibleBottom = visibleTop + scroll->frame().size.height;
        top = std::max(top, visibleTop);
        bottom = std::min(bottom, visibleBottom);
    }
    // Rows lie in order, so the ones meeting [top, bottom) are found by
    // halving: the cost follows what shows, not the length of the table.
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        auto &info = sections_[static_cast<std::size_t>(s)];
        if (info.rows == 0 || info.rowTops.back() <= top || info.rowTops.front() >= bottom) continue;
        // From the row holding top (or the first), while rows start above
        // bottom.
        for (int r = top > info.rowTops.front() ? rowAtY(s, top) : 0; r < info.rows; ++r) {
            if (rowTop(s, r) >= bottom) break;
            if (rowTop(s, r + 1) > top) out.push_back({s, r});
        }
    }
    return out;
}

void UITableView::recycle(const UITableViewCellPtr &cell)
{
    if (!cell) return;
    cell->setShowingDeleteConfirmation(false);
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

UITableViewCellPtr UITableView::makeCell(const NSIndexPath &ip)
{
    auto ds = dataSource();
    if (!ds) return nullptr;
    auto cell = ds->tableViewCellForRowAtIndexPath(*this, ip);
    if (!cell) return nullptr;
    cell->setFrame(rectForRowAtIndexPath(ip));
    cell->setEditingAnimated(editing_, false);
    cell->setSelectedAnimated(std::find(selected_.begin(), selected_.end(), ip) != selected_.end(), false);
    addSubview(cell);
    if (auto d = delegate()) d->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, ip);
    return cell;
}

void UITableView::updateVisibleCells(bool forceReload)
{
    if (!loaded_ || updatingCells_) return;
    updatingCells_ = true;
    auto wanted = computeVisibleRange();
    if (forceReload) pinned_.clear();
    auto pinnedAt = [&](const NSIndexPath &ip) {
        return std::find_if(pinned_.begin(), pinned_.end(), [&](const VisibleRow &r) { return r.indexPath == ip; });
    };
    std::vector<VisibleRow> keep;
    for (auto &row : visible_) {
        bool stays = !forceReload && std::find(wanted.begin(), wanted.end(), row.indexPath) != wanted.end();
        if (stays)
            keep.push_back(row);
        else if (auto pin = pinnedAt(row.indexPath); pin != pinned_.end() && pin->cell == row.cell)
            row.cell->removeFromSuperview(); // kept aside until the walk comes back
        else
            recycle(row.cell);
    }
    std::vector<VisibleRow> next;
    for (auto &ip : wanted) {
        auto it = std::find_if(keep.begin(), keep.end(), [&](const VisibleRow &r) { return r.indexPath == ip; });
        if (it != keep.end()) {
            it->cell->setFrame(rectForRowAtIndexPath(ip));
            next.push_back(*it);
        } else if (auto pin = pinnedAt(ip); pin != pinned_.end()) {
            pin->cell->setFrame(rectForRowAtIndexPath(ip));
            addSubview(pin->cell);
            next.push_back(*pin);
        } else if (auto cell = makeCell(ip)) {
            next.push_back({ip, cell});
        }
    }
    visible_ = std::move(next);
    updatingCells_ = false;
}

void UITableView::endUpdates()
{
    if (updateDepth_ > 0) --updateDepth_;
    if (updateDepth_ == 0 && loaded_) {
        recomputeLayout();
        updateVisibleCells(true);
    }
}

namespace {

void shiftSelection(std::vector<NSIndexPath> &selected, const std::vector<NSIndexPath> &changed, int delta)
{
    for (auto &c : changed) {
        std::vector<NSIndexPath> next;
        for (auto s : selected) {
            if (s.section == c.section) {
                if (delta < 0 && s.row == c.row) continue;
                if (s.row >= c.row) s.row += delta;
            }
            next.push_back(s);
        }
        selected = std::move(next);
    }
}

} // namespace

bool UITableView::updateRowsInPlace(std::vector<NSIndexPath> paths, int change)
{
    // Inside beginUpdates/endUpdates the whole layout is made again at the
    // end; so it is when the rows span sections or the data source's count
    // does not come out as the change says.
    if (updateDepth_ > 0 || !loaded_ || paths.empty()) return false;
    const int s = paths.front().section;
    for (auto &ip : paths)
        if (ip.section != s) return false;
    auto ds = dataSource();
    if (!ds || s < 0 || s >= static_cast<int>(sections_.size())) return false;
    auto &info = sections_[static_cast<std::size_t>(s)];
    const int rows = info.rows + change * static_cast<int>(paths.size());
    if (ds->numberOfSectionsInTableView(*this) != static_cast<int>(sections_.size()) ||
        ds->tableViewNumberOfRowsInSection(*this, s) != rows)
        return false;
    auto d = delegate();
    if (info.placed && !d) return false;
    auto heightOf = [&](int r) {
        double h = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : UITableViewAutomaticDimension;
        return h < 0 ? rowHeight_ : h;
    };
    std::sort(paths.begin(), paths.end());
    for (auto &ip : paths)
        if (ip.row < 0 || ip.row >= (change < 0 ? info.rows : rows)) return false;
    const double oldBottom = info.rowTops.back();
    if (info.placed) {
        // The delegate places the rows: only the section's bottom moves.
        info.rows = rows;
        info.rowTops.back() = info.rowTops.front() + (rows > 0 ? d->tableViewOffsetOfRowInSection(*this, s, rows) : 0);
    } else if (change > 0) {
        for (auto &ip : paths) info.rowHeights.insert(info.rowHeights.begin() + ip.row, heightOf(ip.row));
    } else if (change < 0) {
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) info.rowHeights.erase(info.rowHeights.begin() + it->row);
    } else {
        for (auto &ip : paths) info.rowHeights[static_cast<std::size_t>(ip.row)] = heightOf(ip.row);
    }
    if (!info.placed) {
        info.rows = rows;
        // The tops from the first row changed on, then the sections below
        // and the footer move by what this section grew.
        const auto first = static_cast<std::size_t>(paths.front().row);
        info.rowTops.resize(static_cast<std::size_t>(rows) + 1);
        double y = first == 0 ? info.top + info.headerHeight : info.rowTops[first];
        for (std::size_t r = first; r < static_cast<std::size_t>(rows); ++r) {
            info.rowTops[r] = y;
            y += info.rowHeights[r];
        }
        info.rowTops[static_cast<std::size_t>(rows)] = y;
    }
    const double grew = info.rowTops.back() - oldBottom;
    for (std::size_t t = static_cast<std::size_t>(s) + 1; t < sections_.size(); ++t) {
        sections_[t].top += grew;
        for (double &top : sections_[t].rowTops) top += grew;
    }
    if (tableFooterView_) {
        CGRect f = tableFooterView_->frame();
        tableFooterView_->setFrame(CGRectMake(0, f.origin.y + grew, frame_.size.width, f.size.height));
    }
    contentSize_.height += grew;
    updateVisibleCells(true);
    return true;
}

void UITableView::insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath> &paths, UITableViewRowAnimation)
{
    hideDeleteConfirmation(false);
    shiftSelection(selected_, paths, +1);
    if (updateDepth_ == 0 && !updateRowsInPlace(paths, +1)) endUpdates();
}

void UITableView::deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath> &paths, UITableViewRowAnimation)
{
    hideDeleteConfirmation(false);
    auto sorted = paths;
    std::sort(sorted.rbegin(), sorted.rend());
    shiftSelection(selected_, sorted, -1);
    if (updateDepth_ == 0 && !updateRowsInPlace(paths, -1)) endUpdates();
}

void UITableView::reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath> &paths, UITableViewRowAnimation)
{
    if (updateDepth_ == 0 && !updateRowsInPlace(paths, 0)) endUpdates();
}

void UITableView::insertSectionsWithRowAnimation(const std::vector<int> &, UITableViewRowAnimation)
{
    selected_.clear();
    if (updateDepth_ == 0) endUpdates();
}

void UITableView::deleteSectionsWithRowAnimation(const std::vector<int> &, UITableViewRowAnimation)
{
    selected_.clear();
    if (updateDepth_ == 0) endUpdates();
}

void UITableView::reloadSectionsWithRowAnimation(const std::vector<int> &, UITableViewRowAnimation)
{
    if (updateDepth_ == 0) endUpdates();
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string &identifier)
{
    auto it = reusePool_.find(identifier);
    if (it == reusePool_.end() || it->second.empty()) return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

UITableViewCellPtr UITableView::cellForRowAtIndexPath(const NSIndexPath &ip)
{
    if (!loaded_) reloadData();
    for (auto &row : visible_)
        if (row.indexPath == ip) return row.cell;
    return nullptr;
}

std::vector<UITableViewCellPtr> UITableView::visibleCells()
{
    if (!loaded_) reloadData();
    std::vector<UITableViewCellPtr> out;
    for (auto &row : visible_) out.push_back(row.cell);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows()
{
    if (!loaded_) reloadData();
    std::vector<NSIndexPath> out;
    for (auto &row : visible_) out.push_back(row.indexPath);
    return out;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell &cell)
{
    for (auto &row : visible_)
        if (row.cell.get() == &cell) return row.indexPath;
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point)
{
    if (!loaded_) reloadData();
    if (point.x < 0 || point.x >= frame_.size.width) return std::nullopt;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        auto &info = sections_[static_cast<std::size_t>(s)];
        if (info.rows == 0 || point.y < info.rowTops.front() || point.y >= info.rowTops.back()) continue;
        const int r = rowAtY(s, point.y);
        if (r >= 0 && r < info.rows && CGRectContainsPoint(rectForRowAtIndexPath({s, r}), point)) return NSIndexPath{s, r};
    }
    return std::nullopt;
}

std::size_t UITableView::reusePoolSize(const std::string &identifier) const
{
    auto it = reusePool_.find(identifier);
    return it == reusePool_.end() ? 0 : it->second.size();
}

std::size_t UITableView::cellCount() const
{
    std::size_t n = visible_.size();
    for (auto &[id, cells] : reusePool_) n += cells.size();
    return n;
}

void UITableView::setContentOffset(CGPoint offset)
{
    UIScrollView::setContentOffset(offset);
    updateVisibleCells(false);
}

void UITableView::setFrame(CGRect frame)
{
    const double oldWidth = frame_.size.width;
    UIScrollView::setFrame(frame);
    if (loaded_) {
        // Rows keep their heights when only the height changes (a column
        // as tall as a text grows by a line): no height is asked again.
        if (frame.size.width != oldWidth) recomputeLayout();
        updateVisibleCells(false);
    }
}

void UITableView::scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath &ip, UITableViewScrollPosition position,
                                                                 bool)
{
    if (!rowExists(ip)) return;
    if (testRange_) {
        if (testRange_->first <= ip && ip <= testRange_->second) return;
        testRange_.reset();
    }
    CGRect r = rectForRowAtIndexPath(ip);
    double h = frame_.size.height;
    double y = contentOffset_.y;
    switch (position) {
    case UITableViewScrollPosition::Top: y = r.origin.y; break;
    case UITableViewScrollPosition::Middle: y = r.origin.y - (h - r.size.height) / 2; break;
    case UITableViewScrollPosition::Bottom: y = CGRectGetMaxY(r) - h; break;
    case UITableViewScrollPosition::None:
        if (r.origin.y < y) y = r.origin.y;
        else if (CGRectGetMaxY(r) > y + h) y = CGRectGetMaxY(r) - h;
        break;
    }
    y = std::max(0.0, std::min(y, std::max(0.0, contentSize_.height - h)));
    setContentOffset({contentOffset_.x, y});
}

void UITableView::setVisibleRangeForTesting(std::optional<std::pair<NSIndexPath, NSIndexPath>> range)
{
    testRange_ = range;
    if (!loaded_) reloadData();
    updateVisibleCells(false);
}

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const
{
    if (selected_.empty()) return std::nullopt;
    return *std::min_element(selected_.begin(), selected_.end());
}

std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const
{
    auto out = selected_;
    std::sort(out.begin(), out.end());
    return out;
}

void UITableView::selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPath &ip, bool animated,
                                                             UITableViewScrollPosition position)
{
    if (!rowExists(ip)) return;
    if (!allowsMultipleSelection_) {
        for (auto &old : selected_)
            if (auto cell = cellForRowAtIndexPath(old)) cell->setSelectedAnimated(false, animated);
        selected_.clear();
    }
    if (std::find(selected_.begin(), selected_.end(), ip) == selected_.end()) selected_.push_back(ip);
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPathAtScrollPositionAnimated(ip, position, animated);
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelectedAnimated(true, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(const NSIndexPath &ip, bool animated)
{
    selected_.erase(std::remove(selected_.begin(), selected_.end(), ip), selected_.end());
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelectedAnimated(false, animated);
}

void UITableView::setEditingAnimated(bool editing, bool animated)
{
    hideDeleteConfirmation(false);
    editing_ = editing;
    for (auto &row : visible_) row.cell->setEditingAnimated(editing, animated);
}

bool UITableView::canDeleteRowAtIndexPath(const NSIndexPath &ip)
{
    if (!rowExists(ip) || !dataSourceHandlesCommit()) return false;
    auto ds = dataSource();
    if (!ds->tableViewCanEditRowAtIndexPath(*this, ip)) return false;
    auto d = delegate();
    auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete;
    return style == UITableViewCellEditingStyle::Delete;
}

void UITableView::hideDeleteConfirmation(bool tellDelegate)
{
    if (!deleteConfirmationRow_) return;
    auto ip = *deleteConfirmationRow_;
    deleteConfirmationRow_.reset();
    for (auto &row : visible_)
        if (row.indexPath == ip) row.cell->setShowingDeleteConfirmation(false);
    if (tellDelegate && !editing_)
        if (auto d = delegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
}

bool UITableView::simulateTapRow(const NSIndexPath &ip)
{
    auto self = shared_from_this();
    if (!rowExists(ip)) return false;
    if (deleteConfirmationRow_) {
        // A tap while a delete button shows only hides it.
        hideDeleteConfirmation(true);
        return true;
    }
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return false;
    scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::None, false);
    auto d = delegate();
    std::optional<NSIndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : ip;
    if (!target || !rowExists(*target)) return true;
    if (!allowsMultipleSelection_) {
        auto previous = selected_;
        for (auto &old : previous)
            if (old != *target) {
                deselectRowAtIndexPathAnimated(old, false);
                if (d) d->tableViewDidDeselectRowAtIndexPath(*this, old);
            }
    } else if (std::find(selected_.begin(), selected_.end(), *target) != selected_.end()) {
        deselectRowAtIndexPathAnimated(*target, false);
        if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *target);
        return true;
    }
    if (std::find(selected_.begin(), selected_.end(), *target) == selected_.end()) selected_.push_back(*target);
    if (auto cell = cellForRowAtIndexPath(*target)) cell->setSelectedAnimated(true, false);
    if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
    return true;
}

bool UITableView::simulateTapAccessory(const NSIndexPath &ip)
{
    auto self = shared_from_this();
    if (!rowExists(ip)) return false;
    scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::None, false);
    auto cell = cellForRowAtIndexPath(ip);
    if (!cell) return false;
    if (auto control = std::dynamic_pointer_cast<UIControl>(cell->accessoryView())) return control->simulateTap();
    auto type = editing_ ? cell->editingAccessoryType() : cell->accessoryType();
    if (type != UITableViewCellAccessoryType::DetailDisclosureButton && type != UITableViewCellAccessoryType::DetailButton)
        return false;
    if (auto d = delegate()) d->tableViewAccessoryButtonTappedForRowWithIndexPath(*this, ip);
    return true;
}

void UITableView::visitEveryRow(const std::function<bool(const NSIndexPath &, const UITableViewCellPtr &)> &visit)
{
    visitRowsFrom(NSIndexPath{0, 0}, std::numeric_limits<int>::max(), visit);
}

std::optional<NSIndexPath> UITableView::visitRowsFrom(
    const NSIndexPath &from, int limit, const std::function<bool(const NSIndexPath &, const UITableViewCellPtr &)> &visit)
{
    auto self = shared_from_this();
    const CGPoint offset = contentOffset();
    pinned_ = visible_;
    bool stop = false;
    std::optional<NSIndexPath> next;
    int visited = 0;
    for (int s = std::max(0, from.section); !stop && !next && s < numberOfSections(); ++s)
        for (int r = s == from.section ? std::max(0, from.row) : 0; !stop && r < numberOfRowsInSection(s); ++r) {
            NSIndexPath ip{s, r};
            if (visited == limit) {
                next = ip;
                break;
            }
            ++visited;
            // A row below the screen comes in at the top, so the rows after
            // it are on screen with it: one scroll per screenful.
            auto cell = cellForRowAtIndexPath(ip);
            if (!cell) {
                scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::Top, false);
                cell = cellForRowAtIndexPath(ip);
            }
            if (cell) stop = visit(ip, cell);
        }
    setContentOffset(offset);
    // A pinned cell that did not come back (its row went away) is reusable.
    for (auto &pin : pinned_)
        if (!pin.cell->superview()) recycle(pin.cell);
    pinned_.clear();
    return stop ? std::nullopt : next;
}

bool UITableView::simulateSwipeRow(const NSIndexPath &ip)
{
    auto self = shared_from_this();
    if (!canDeleteRowAtIndexPath(ip)) return false;
    hideDeleteConfirmation(true);
    scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::None, false);
    if (!editing_)
        if (auto d = delegate()) d->tableViewWillBeginEditingRowAtIndexPath(*this, ip);
    deleteConfirmationRow_ = ip;
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setShowingDeleteConfirmation(true);
    return true;
}

bool UITableView::simulateTapDeleteConfirmation()
{
    auto self = shared_from_this();
    if (!deleteConfirmationRow_) return false;
    auto ip = *deleteConfirmationRow_;
    bool wasEditing = editing_;
    deleteConfirmationRow_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setShowingDeleteConfirmation(false);
    if (auto ds = dataSource()) ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, UITableViewCellEditingStyle::Delete, ip);
    if (!wasEditing)
        if (auto d = delegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
    return true;
}

bool UITableView::simulateCancelDeleteConfirmation()
{
    if (!deleteConfirmationRow_) return false;
    hideDeleteConfirmation(true);
    return true;
}

std::string UITableView::headerTitleForSection(int section)
{
    auto ds = dataSource();
    if (!ds || section < 0 || section >= numberOfSections()) return {};
    return ds->tableViewTitleForHeaderInSection(*this, section);
}

// --- UITableViewCell

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier))
{
    backgroundColor_ = UIColor::whiteColor();
}

UITableViewCell::~UITableViewCell() = default;

std::shared_ptr<UIView> UITableViewCell::contentView()
{
    if (!contentView_) {
        contentView_ = std::make_shared<UIView>(bounds());
        contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        insertSubviewAtIndex(contentView_, 0);
    }
    return contentView_;
}

std::shared_ptr<UILabel> UITableViewCell::textLabel()
{
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>(CGRectMake(10, 0, frame_.size.width - 20, frame_.size.height));
        textLabel_->setFont(UIFont::boldSystemFontOfSize(17));
        contentView()->addSubview(textLabel_);
    }
    return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel()
{
    if (style_ == UITableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<UILabel>(CGRectMake(10, 0, frame_.size.width - 20, frame_.size.height));
        detailTextLabel_->setFont(UIFont::systemFontOfSize(style_ == UITableViewCellStyle::Subtitle ? 14 : 17));
        detailTextLabel_->setTextColor(UIColor::grayColor());
        contentView()->addSubview(detailTextLabel_);
    }
    return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView()
{
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, 0, 0));
        contentView()->addSubview(imageView_);
    }
    return imageView_;
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view)
{
    if (accessoryView_ && accessoryView_->superview().get() == this) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
}

void UITableViewCell::prepareForReuse()
{
    selected_ = false;
    highlighted_ = false;
    showingDeleteConfirmation_ = false;
    alpha_ = 1;
}

std::string UITableViewCell::consoleText() const
{
    std::string out = textLabel_ ? textLabel_->text() : std::string{};
    if (detailTextLabel_ && !detailTextLabel_->text().empty()) out += " — " + detailTextLabel_->text();
    return out;
}

// --- UITableViewController

std::shared_ptr<UITableView> UITableViewController::tableView()
{
    return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::setTableView(std::shared_ptr<UITableView> table) { setView(std::move(table)); }

void UITableViewController::loadView()
{
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen().applicationFrame(), tableStyle_);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto self = sharedAs<UITableViewController>();
    table->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    setView(table);
}

void UITableViewController::platformWillAppear(bool animated)
{
    auto table = tableView();
    if (!table) return;
    if (!reloadedOnce_) {
        reloadedOnce_ = true;
        table->reloadData();
    } else if (clearsSelectionOnViewWillAppear_) {
        for (auto &ip : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPathAnimated(ip, animated);
    }
}

void UITableViewController::setEditingAnimated(bool editing, bool animated)
{
    UIViewController::setEditingAnimated(editing, animated);
    if (auto table = tableView()) table->setEditingAnimated(editing, animated);
}

UITableViewCellPtr UITableViewController::tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &)
{
    return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
}

void UITableView::ancestorDidScroll()
{
    if (loaded_) updateVisibleCells(false);
    UIScrollView::ancestorDidScroll();
}
