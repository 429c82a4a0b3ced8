/*
 * Runs a table view inside a test window and reads back what it makes of its controller's answers.
 * The controllers below are the table's data source and delegate at once: counts, titles and cells
 * flow from their data into the table, and simulated taps and swipes come back through their
 * callbacks. When rows go, the controller's data is changed first and the table told after, so
 * that its next questions get the new counts. The long lists check cost too, by counting cells
 * made or questions asked.
 */
#include "UIKitFixture.h"

#include <map>

namespace {

using TableViewTest = UIKitTest;

// A list screen over a table of sections, counting the cells it makes.
class ListController : public UITableViewController {
public:
    explicit ListController(std::vector<std::vector<std::string>> rows) : rows(std::move(rows)) {}

    int numberOfSectionsInTableView(UITableView &) override { return static_cast<int>(rows.size()); }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override
    {
        // There is no bound check, so for a section that does not exist the table has to answer by
        // itself, as it is expected to do with 0 for section 5 of two.
        return static_cast<int>(rows[static_cast<std::size_t>(section)].size());
    }
    std::string tableViewTitleForHeaderInSection(UITableView &, int section) override
    {
        return section == 0 ? "Local" : "";
    }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        // A null result means that no used cell waits under this identifier. Only then is a cell
        // made and counted, which is how a test tells reuse from creation.
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "Cell");
            ++made;
        }
        // Set on both paths, since a reused cell still carries the text of the row it showed
        // before.
        cell->textLabel()->setText(rows[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)]);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        selected.push_back(ip);
        table.deselectRowAtIndexPathAnimated(ip, true);
    }

    std::vector<std::vector<std::string>> rows;
    int made = 0;
    std::vector<NSIndexPath> selected;
};

// The same list that also deletes rows.
class DeletingListController : public ListController {
public:
    using ListController::ListController;
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView &table, UITableViewCellEditingStyle style,
                                                      const NSIndexPath &ip) override
    {
        // Data first, table second: once told of the deletion, the table may ask for the section's
        // row count again and must get the smaller one.
        auto &section = rows[static_cast<std::size_t>(ip.section)];
        section.erase(section.begin() + ip.row);
        table.deleteRowsAtIndexPathsWithRowAnimation({ip}, UITableViewRowAnimation::Fade);
    }
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        return ip.section == 0 ? UITableViewCellEditingStyle::None : UITableViewCellEditingStyle::Delete;
    }
};

std::vector<std::string> numbered(int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("row " + std::to_string(i));
    return out;
}

TEST_F(TableViewTest, SectionsRowsAndHeadersComeFromTheDataSource)
{
    auto list = std::make_shared<ListController>(std::vector<std::vector<std::string>>{{"Local", "Photo Library"}, {"a", "b", "c"}});
    auto window = showWindow(UINavigationController::create(list));
    auto table = list->tableView();
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
    EXPECT_EQ(table->numberOfRowsInSection(1), 3);
    EXPECT_EQ(table->numberOfRowsInSection(5), 0);
    EXPECT_EQ(table->headerTitleForSection(0), "Local");
    ASSERT_TRUE(table->cellForRowAtIndexPath({1, 2}));
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 2})->textLabel()->text(), "c");
}

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndCellsAreReused)
{
    auto list = std::make_shared<ListController>(std::vector<std::vector<std::string>>{numbered(200)});
    auto window = showWindow(list);
    auto table = list->tableView();
    // 548 points of 44-point rows: 13 rows meet the screen.
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_EQ(visible.size(), 13u);
    EXPECT_EQ(visible.front(), (NSIndexPath{0, 0}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 12}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 13}), nullptr);
    int madeAtFirst = list->made;

    // Scrolling through the whole list makes no more cells than fit at once.
    for (int y = 0; y < 200 * 44; y += 30) table->setContentOffset({0, double(y)});
    // Between row edges one more row can show: at offset 30 the screen covers 30 to 578, which
    // meets rows 0 to 13, fourteen in all. The bound of two leaves one spare.
    EXPECT_LE(list->made, madeAtFirst + 2);
    EXPECT_LE(table->cellCount(), static_cast<std::size_t>(list->made));
    // The loop's last offset is 8790. Row 199 covers 8756 to 8800 and still shows there, while row
    // 0, which ended at 44, has long lost its cell.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
    ASSERT_TRUE(table->cellForRowAtIndexPath({0, 199}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 199})->textLabel()->text(), "row 199");

    // A range set by the test wins over geometry.
    table->setVisibleRangeForTesting(std::make_pair(NSIndexPath{0, 50}, NSIndexPath{0, 52}));
    // Both ends belong to the range, so 50 to 52 gives three rows. That is fewer than filled the
    // screen, and cells left over must turn up in the reuse pool.
    EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<NSIndexPath>{{0, 50}, {0, 51}, {0, 52}}));
    EXPECT_GT(table->reusePoolSize("Cell"), 0u);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 53}), nullptr);
}

TEST_F(TableViewTest, TappingARowSelectsItAndTellsTheDelegate)
{
    auto list = std::make_shared<ListController>(std::vector<std::vector<std::string>>{numbered(100)});
    auto window = showWindow(list);
    auto table = list->tableView();
    EXPECT_TRUE(table->simulateTapRow({0, 3}));
    // A row out of view is scrolled to first.
    EXPECT_TRUE(table->simulateTapRow({0, 90}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 90}));
    EXPECT_FALSE(table->simulateTapRow({0, 100}));
    EXPECT_FALSE(table->simulateTapRow({1, 0}));
    EXPECT_EQ(list->selected, (std::vector<NSIndexPath>{{0, 3}, {0, 90}}));
    EXPECT_FALSE(table->indexPathForSelectedRow()); // the screen deselected each

    table->setAllowsSelection(false);
    // Row 4 exists, and the tap on row 90 showed that being out of view does not matter, so only
    // the setting can cause this refusal.
    EXPECT_FALSE(table->simulateTapRow({0, 4}));
}

TEST_F(TableViewTest, SwipeToDeleteOnlyWhereTheDataSourceDeletes)
{
    auto plain = std::make_shared<ListController>(std::vector<std::vector<std::string>>{{"a", "b"}});
    auto window = showWindow(plain);
    EXPECT_FALSE(plain->tableView()->simulateSwipeRow({0, 0}));
    EXPECT_FALSE(plain->tableView()->canDeleteRowAtIndexPath({0, 0}));

    auto deleting = std::make_shared<DeletingListController>(
        std::vector<std::vector<std::string>>{{"Local", "Photo Library"}, {"one", "two", "three"}});
    window->setRootViewController(deleting);
    auto table = deleting->tableView();
    EXPECT_FALSE(table->simulateSwipeRow({0, 1})); // editing style None
    EXPECT_TRUE(table->simulateSwipeRow({1, 1}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 1})->showingDeleteConfirmation());
    EXPECT_TRUE(table->simulateTapDeleteConfirmation());
    EXPECT_EQ(deleting->rows[1], (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->textLabel()->text(), "three");
    EXPECT_FALSE(table->simulateTapDeleteConfirmation());

    // A tap while the button shows only hides it.
    EXPECT_TRUE(table->simulateSwipeRow({1, 0}));
    // True says that the tap was taken, not that a row was selected; hence the look at the
    // selected list next.
    EXPECT_TRUE(table->simulateTapRow({1, 0}));
    EXPECT_TRUE(deleting->selected.empty());
    EXPECT_FALSE(table->rowShowingDeleteConfirmation());
}

TEST_F(TableViewTest, EditingModeReachesTheCellsAndBlocksPlainSelection)
{
    // The first section is empty because DeletingListController allows deletion only outside
    // section 0; both rows here can therefore be deleted.
    auto list = std::make_shared<DeletingListController>(std::vector<std::vector<std::string>>{{}, {"x", "y"}});
    auto window = showWindow(list);
    list->setEditingAnimated(true, true);
    auto table = list->tableView();
    EXPECT_TRUE(table->isEditing());
    EXPECT_TRUE(table->cellForRowAtIndexPath({1, 0})->isEditing());
    EXPECT_FALSE(table->simulateTapRow({1, 0}));
    table->setAllowsSelectionDuringEditing(true);
    EXPECT_TRUE(table->simulateTapRow({1, 0}));
    EXPECT_TRUE(table->simulateSwipeRow({1, 1})); // the red minus
    EXPECT_TRUE(table->simulateTapDeleteConfirmation());
    EXPECT_EQ(list->rows[1], (std::vector<std::string>{"x"}));
}

TEST_F(TableViewTest, RowHeightsAndHeadersPlaceTheRows)
{
    auto list = std::make_shared<ListController>(std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}});
    auto window = showWindow(list);
    auto table = list->tableView();
    table->setRowHeight(70);
    table->reloadData();
    // Plain style: the titled first section has a 22-point header.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).origin.y, 22);
    // The header's 22 plus one row of 70 gives 92. Section 1 has no title and adds no header, so
    // its row starts at 22 + 140 = 162. The point at y 100 below lies between 92 and 162, which is
    // row 1.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).origin.y, 92);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).origin.y, 162);
    EXPECT_EQ(table->indexPathForRowAtPoint({5, 100}), (NSIndexPath{0, 1}));
}

// A long list whose delegate places its rows (every third one taller), as
// a column level with a text's lines does, above a short measured section.
class PlacedListController : public ListController {
public:
    // The rows handed to the base only make the number of sections two; row counts and texts come
    // from the overrides below.
    PlacedListController() : ListController({{}, {"after"}}) {}
    // The whole-number division adds 10 points for each full group of three before the row: rows 0
    // to 3 start at 0, 20, 40 and 70. With the row count as argument it gives the section's total
    // height.
    static double offsetOf(int row) { return 20.0 * row + 10.0 * (row / 3); }
    int tableViewNumberOfRowsInSection(UITableView &, int section) override { return section == 0 ? count : 1; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(ip.section == 0 ? std::to_string(ip.row) : "after");
        return cell;
    }
    std::string tableViewTitleForHeaderInSection(UITableView &, int) override { return ""; }
    // Only the measured section 1 is expected to show this 44; in the placed section a row's
    // height is the gap to the next offset, 20 or 30.
    double tableViewHeightForRowAtIndexPath(UITableView &, const NSIndexPath &) override
    {
        ++asked;
        return 44;
    }
    bool tableViewPlacesRowsInSection(UITableView &, int section) override { return section == 0; }
    double tableViewOffsetOfRowInSection(UITableView &, int, int row) override
    {
        ++asked;
        return offsetOf(row);
    }
    int tableViewRowAtOffsetInSection(UITableView &, int, double offset) override
    {
        ++asked;
        // Rows come in threes 70 points tall: 20, 20 and 30.
        const int group = static_cast<int>(offset / 70);
        // The inverse of offsetOf: for offset 125 the group is 1 and the rest 55, so the row is 3
        // + 2 = 5, which covers 110 to 140. An offset on an edge belongs to the row that starts
        // there.
        const double in = offset - 70.0 * group;
        return 3 * group + (in < 20 ? 0 : in < 40 ? 1 : 2);
    }

    int count = 1000000;
    std::size_t asked = 0;
};

TEST_F(TableViewTest, RowsTheDelegatePlacesCostWhatShows)
{
    auto list = std::make_shared<PlacedListController>();
    auto window = showWindow(list);
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(0), list->count);
    EXPECT_LT(list->asked, 200u) << "asked on loading, of a million rows";
    // No titles: the plain sections have no headers or footers.
    const double rows = PlacedListController::offsetOf(list->count);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).origin.y, rows);
    EXPECT_EQ(table->contentSize().height, rows + 44);

    const struct {
        const char *name;
        int row;
    } places[] = {{"the middle", 500001}, {"the last row", 999999}};
    for (const auto &place : places) {
        SCOPED_TRACE(place.name);
        // Five points below its top is inside even the shortest row, so which row comes first is
        // certain. For the last row only 59 points of content remain below this offset, so the
        // table must take it without pulling it back to a full screen.
        table->setContentOffset({0, PlacedListController::offsetOf(place.row) + 5});
        auto visible = table->indexPathsForVisibleRows();
        ASSERT_FALSE(visible.empty());
        EXPECT_EQ(visible.front(), (NSIndexPath{0, place.row}));
        for (auto &ip : visible) {
            auto cell = table->cellForRowAtIndexPath(ip);
            ASSERT_TRUE(cell);
            if (ip.section == 1) continue;
            EXPECT_EQ(cell->textLabel()->text(), std::to_string(ip.row));
            CGRect rect = table->rectForRowAtIndexPath(ip);
            EXPECT_EQ(rect.origin.y, PlacedListController::offsetOf(ip.row));
            EXPECT_EQ(rect.size.height, ip.row % 3 == 2 ? 30 : 20);
            EXPECT_EQ(table->indexPathForRowAtPoint({5, rect.origin.y + rect.size.height - 1}), ip);
        }
    }
    EXPECT_EQ(table->indexPathsForVisibleRows().back(), (NSIndexPath{1, 0})) << "the section below shows at the end";

    // A row deleted in place: the rows below and the next section move up.
    const std::size_t before = list->asked;
    // The count drops before the table is told. Offsets go by index, so the section loses the 20
    // points of index 999999, from 23333330 to 23333310, though the row deleted was 30 tall.
    list->count -= 1;
    table->deleteRowsAtIndexPathsWithRowAnimation({{0, 999998}}, UITableViewRowAnimation::None);
    const double shorter = PlacedListController::offsetOf(list->count);
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).origin.y, shorter);
    EXPECT_EQ(table->contentSize().height, shorter + 44);
    EXPECT_LT(list->asked - before, 200u);
}

} // namespace
