// Tables: sections of rows drawn by a data source, with a delegate for
// heights, headers, selection and editing.
//
// Cells: the table asks the data source only for the rows in its visible
// range (rows whose rectangles meet the bounds at the content offset, or the
// range a test set). Cells leaving the range go to a reuse pool per
// identifier, and dequeueReusableCellWithIdentifier hands them out again
// (after prepareForReuse). cellForRowAtIndexPath answers visible cells only.
//
// Editing: swipe-to-delete is offered only when the data source overrides
// tableViewCommitEditingStyleForRowAtIndexPath, the row can be edited and
// its editing style is Delete.
//
// The data source and delegate are held weakly. Main thread only.
#pragma once

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableViewCell.h"

#include <map>
#include <optional>
#include <vector>

class UITableView;

enum class UITableViewStyle { Plain, Grouped };
enum class UITableViewScrollPosition { None, Top, Middle, Bottom };
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class UITableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

inline constexpr double UITableViewAutomaticDimension = -1;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int tableViewNumberOfRowsInSection(UITableView &tableView, int section) = 0;
    virtual UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) = 0;
    virtual int numberOfSectionsInTableView(UITableView &tableView) { return 1; }
    virtual std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) { return {}; }
    virtual std::string tableViewTitleForFooterInSection(UITableView &tableView, int section) { return {}; }
    virtual bool tableViewCanEditRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) { return true; }
    virtual bool tableViewCanMoveRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) { return false; }
    // Override to offer deleting (and inserting) rows; a source that does not
    // override it gets no swipe-to-delete.
    virtual void tableViewCommitEditingStyleForRowAtIndexPath(UITableView &tableView,
                                                              UITableViewCellEditingStyle editingStyle,
                                                              const NSIndexPath &indexPath)
    {
    }
    virtual void tableViewMoveRowAtIndexPathToIndexPath(UITableView &tableView, const NSIndexPath &from,
                                                        const NSIndexPath &to)
    {
    }
};

class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    // UITableViewAutomaticDimension: use the table's rowHeight.
    virtual double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
    {
        return UITableViewAutomaticDimension;
    }
    virtual double tableViewHeightForHeaderInSection(UITableView &tableView, int section)
    {
        return UITableViewAutomaticDimension;
    }
    virtual double tableViewHeightForFooterInSection(UITableView &tableView, int section)
    {
        return UITableViewAutomaticDimension;
    }
    // A delegate that knows where a section's rows lie without measuring
    // each one (rows as tall as the lines of a laid-out text) answers true
    // here, then gives a row's offset below the section's first row (for
    // the row count: the rows' whole height) and the row holding an offset.
    // The table then keeps no record per row of that section: a reload and
    // a scroll cost what shows, not the number of rows. Row heights are not
    // asked for such a section.
    virtual bool tableViewPlacesRowsInSection(UITableView &tableView, int section) { return false; }
    virtual double tableViewOffsetOfRowInSection(UITableView &tableView, int section, int row) { return 0; }
    virtual int tableViewRowAtOffsetInSection(UITableView &tableView, int section, double offset) { return 0; }
    virtual std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView &tableView, int section) { return nullptr; }
    virtual std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView &tableView, int section) { return nullptr; }
    virtual void tableViewWillDisplayCellForRowAtIndexPath(UITableView &tableView, UITableViewCell &cell,
                                                           const NSIndexPath &indexPath)
    {
    }
    // Answer the row to select instead, or none to refuse the tap.
    virtual std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView &tableView,
                                                                        const NSIndexPath &indexPath)
    {
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) {}
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView &tableView, const NSIndexPath &indexPath) {}
    // Default: Delete (as the platform's, for rows that can be edited).
    virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView &tableView,
                                                                               const NSIndexPath &indexPath)
    {
        return UITableViewCellEditingStyle::Delete;
    }
    virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView &tableView,
                                                                                   const NSIndexPath &indexPath)
    {
        return "Delete";
    }
    virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
    {
        return true;
    }
    virtual void tableViewWillBeginEditingRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) {}
    virtual void tableViewDidEndEditingRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) {}
};

class UITableView : public UIScrollView {
public:
    UITableView(CGRect frame, UITableViewStyle style);
    ~UITableView() override;

    UITableViewStyle style() const { return style_; }
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> ds) { dataSource_ = std::move(ds); }
    std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITableViewDelegate> d) { delegate_ = std::move(d); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    // The separator lines' colour; none is the platform's default grey.
    const std::optional<UIColor> &separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<UIColor> c) { separatorColor_ = std::move(c); }
    const std::shared_ptr<UIView> &backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> v) { backgroundView_ = std::move(v); }
    const std::shared_ptr<UIView> &tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<UIView> v);
    const std::shared_ptr<UIView> &tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<UIView> v);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool on) { allowsSelection_ = on; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }

    // --- Data. reloadData asks the data source again and rebuilds the
    // visible cells (old ones go to the reuse pool).
    void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);
    // These reload what is needed; the stand-in does not animate. Outside
    // beginUpdates/endUpdates, rows of one section inserted, deleted or
    // reloaded are asked for their heights alone (the other rows keep
    // theirs) when the data source's count agrees; otherwise, and at
    // endUpdates, every height is asked again.
    void beginUpdates() { ++updateDepth_; }
    void endUpdates();
    void insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath> &paths, UITableViewRowAnimation a);
    void deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath> &paths, UITableViewRowAnimation a);
    void reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath> &paths, UITableViewRowAnimation a);
    void insertSectionsWithRowAnimation(const std::vector<int> &sections, UITableViewRowAnimation a);
    void deleteSectionsWithRowAnimation(const std::vector<int> &sections, UITableViewRowAnimation a);
    void reloadSectionsWithRowAnimation(const std::vector<int> &sections, UITableViewRowAnimation a);

    // --- Cells.
    // A cell from the reuse pool (prepared for reuse), or none.
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string &identifier);
    // The cell of a visible row, or none (rows outside the visible range
    // have no cell).
    UITableViewCellPtr cellForRowAtIndexPath(const NSIndexPath &indexPath);
    std::vector<UITableViewCellPtr> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell &cell);
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    CGRect rectForRowAtIndexPath(const NSIndexPath &indexPath);
    CGRect rectForSection(int section);
    // How many cells wait in the reuse pool under an identifier.
    std::size_t reusePoolSize(const std::string &identifier) const;
    // How many cells the table holds in all (visible and pooled).
    std::size_t cellCount() const;

    // --- Scrolling. Moving the offset updates the visible cells.
    void setContentOffset(CGPoint offset) override;
    void setFrame(CGRect frame) override;
    // Inside another scroll view only the rows visible through it have
    // cells; its scrolling brings the others in.
    void ancestorDidScroll() override;
    void scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath &indexPath, UITableViewScrollPosition position,
                                                        bool animated);
    // For a reader looking for a row off screen (the console finding a row
    // by its text): visits every row with its cell, a screenful at a time,
    // scrolling as a finger would, then goes back to where it was. The rows
    // on screen keep the cells they show, and what was typed into them:
    // while the walk passes other rows, those cells are neither reused nor
    // made again (a reload during the walk drops them). The visit answers
    // true to stop the walk there. Costs a cell per row: a screen update
    // never walks; it reads visibleCells().
    void visitEveryRow(const std::function<bool(const NSIndexPath &, const UITableViewCellPtr &)> &visit);
    // The same walk over at most `limit` rows from `from` on (in table
    // order), for a reader that looks a slice at a time between turns of
    // the loop. Answers the row the next slice starts from, or none when
    // the walk reached the end (or the visit stopped it).
    std::optional<NSIndexPath> visitRowsFrom(const NSIndexPath &from, int limit,
                                             const std::function<bool(const NSIndexPath &, const UITableViewCellPtr &)> &visit);
    // Test hook: makes exactly the rows from first to last (inclusive, in
    // table order) the visible range, whatever the geometry says; none
    // returns to geometry.
    void setVisibleRangeForTesting(std::optional<std::pair<NSIndexPath, NSIndexPath>> range);

    // --- Selection.
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    std::vector<NSIndexPath> indexPathsForSelectedRows() const;
    // From code: no delegate call.
    void selectRowAtIndexPathAnimatedScrollPosition(const NSIndexPath &indexPath, bool animated,
                                                    UITableViewScrollPosition position);
    void deselectRowAtIndexPathAnimated(const NSIndexPath &indexPath, bool animated);

    // --- Editing.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    void setEditingAnimated(bool editing, bool animated);
    // True when a delete can be committed for the row: the data source
    // handles deletes, the row can be edited and its style is Delete.
    bool canDeleteRowAtIndexPath(const NSIndexPath &indexPath);
    // The row whose delete confirmation shows, when any.
    std::optional<NSIndexPath> rowShowingDeleteConfirmation() const { return deleteConfirmationRow_; }

    // --- The user's hand (tests and the console). Each answers whether it
    // did anything.
    // A tap on a row: scrolls it into view, asks willSelect, selects, and
    // tells didSelect. Refused while selection is off (or while editing
    // without selection during editing), and for rows that do not exist.
    bool simulateTapRow(const NSIndexPath &indexPath);
    // A tap on a row's accessory button (detail disclosure), or on its
    // accessory view when that is a control.
    bool simulateTapAccessory(const NSIndexPath &indexPath);
    // A swipe across a row: shows its delete confirmation when a delete can
    // be committed there (willBeginEditingRow is sent). In editing mode the
    // same as a tap on the row's red minus.
    bool simulateSwipeRow(const NSIndexPath &indexPath);
    // A tap on the shown delete confirmation: commits the delete.
    bool simulateTapDeleteConfirmation();
    // A tap elsewhere while a confirmation shows: hides it (didEndEditingRow).
    bool simulateCancelDeleteConfirmation();

    // The header title of a section (from the data source).
    std::string headerTitleForSection(int section);

private:
    struct VisibleRow {
        NSIndexPath indexPath;
        UITableViewCellPtr cell;
    };
    struct SectionInfo {
        int rows = 0;
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowHeights;
        // rowTops[r]: y of row r; rowTops[rows]: y below the last row. For
        // rows the delegate places only the first top and the bottom are
        // kept (and no heights).
        std::vector<double> rowTops;
        bool placed = false;
        double top = 0; // y of the header
    };
    void recomputeLayout();
    // The y of a row (of the row count: below the last row), its height,
    // and the row meeting a y inside the section's rows.
    double rowTop(int section, int row);
    double rowHeightAt(int section, int row);
    int rowAtY(int section, double y);
    // Inserts (change +1), deletes (-1) or reloads (0) the rows, asking
    // only their heights; false when it cannot, and nothing changed.
    bool updateRowsInPlace(std::vector<NSIndexPath> paths, int change);
    void updateVisibleCells(bool forceReload);
    std::vector<NSIndexPath> computeVisibleRange();
    void recycle(const UITableViewCellPtr &cell);
    UITableViewCellPtr makeCell(const NSIndexPath &indexPath);
    bool dataSourceHandlesCommit();
    bool rowExists(const NSIndexPath &indexPath);
    void hideDeleteConfirmation(bool tellDelegate);

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    double rowHeight_ = 44;
    double sectionHeaderHeight_ = 22;
    double sectionFooterHeight_ = 22;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    std::optional<UIColor> separatorColor_;
    std::shared_ptr<UIView> backgroundView_;
    std::shared_ptr<UIView> tableHeaderView_;
    std::shared_ptr<UIView> tableFooterView_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool allowsMultipleSelection_ = false;
    bool editing_ = false;
    int updateDepth_ = 0;
    bool loaded_ = false;
    bool updatingCells_ = false;
    std::vector<VisibleRow> pinned_; // visitEveryRow: the cells of the rows it started on
    std::vector<SectionInfo> sections_;
    std::vector<VisibleRow> visible_;
    std::map<std::string, std::vector<UITableViewCellPtr>> reusePool_;
    std::vector<NSIndexPath> selected_;
    std::optional<std::pair<NSIndexPath, NSIndexPath>> testRange_;
    std::optional<NSIndexPath> deleteConfirmationRow_;
};

using UITableViewPtr = std::shared_ptr<UITableView>;
