// Text fields standing in table rows: type and return name them by row
// (s.r) as tap does, or by the row's label; a row off screen is scrolled into
// view first, so the text lands in the field the row shows and stays there;
// a row that no finger can bring on screen is refused with the reason.
#include "platform/console/Console.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

namespace {

// Thirty rows, each a labelled field whose text is kept in the model; far
// more rows than the screen shows.
class FieldRows : public UITableViewController, public UITextFieldDelegate {
public:
    std::vector<std::string> values = std::vector<std::string>(30);
    std::vector<int> returned;

    int tableViewNumberOfRowsInSection(UITableView &, int) override { return int(values.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        auto cell = table.dequeueReusableCellWithIdentifier("field");
        std::shared_ptr<UITextField> field;
        if (!cell) {
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "field");
            field = std::make_shared<UITextField>(CGRectMake(120, 10, 180, 24));
            // The model follows the field, as a settings form keeps it.
            field->addTarget(
                [this](UIControl &control) {
                    auto &f = static_cast<UITextField &>(control);
                    values[static_cast<size_t>(f.tag() - 1000)] = f.text();
                },
                UIControlEventEditingChanged);
            cell->contentView()->addSubview(field);
        } else {
            field = cell->subviewsOfType<UITextField>().front();
        }
        cell->textLabel()->setText("Field-" + std::to_string(ip.row));
        const auto row = static_cast<size_t>(ip.row);
        field->setTag(1000 + ip.row);
        field->setText(values[row]);
        field->setDelegate(std::static_pointer_cast<FieldRows>(shared_from_this()));
        return cell;
    }
    bool textFieldShouldReturn(UITextField &field) override
    {
        returned.push_back(field.tag() - 1000);
        return true;
    }
};

class ConsoleFieldRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_shared<FieldRows>();
        ui.show(UINavigationController::create(form));
    }
    testsupport::ConsoleScreen ui;
    std::shared_ptr<FieldRows> form;
};

TEST_F(ConsoleFieldRows, TypeAndReturnNameARowsFieldAsTapNamesTheRow)
{
    auto t = ui.drive("type 0.1 host:2121\nreturn 0.1\n");
    EXPECT_EQ(ui.refused, 0) << t;
    EXPECT_EQ(form->values[1], "host:2121");
    EXPECT_EQ(form->returned, std::vector<int>{1});
    EXPECT_TRUE(ui.has(t, "0.1  Field-1  [host:2121]")) << t;
    // A row without a field, and one the table does not have.
    ui.drive("type 1.0 x\n");
    EXPECT_EQ(ui.refused, 1);
    form->values.resize(1);
    form->tableView()->reloadData();
    t = ui.drive("type 0.1 x\n");
    EXPECT_EQ(ui.refused, 1) << t;
    EXPECT_NE(t.find("! no field \"0.1\" here"), std::string::npos) << t;
}

TEST_F(ConsoleFieldRows, AFieldInARowBelowTheScreenIsScrolledIntoViewAndKeepsTheText)
{
    auto table = form->tableView();
    ASSERT_EQ(table->cellForRowAtIndexPath({0, 25}), nullptr) << "row 25 starts off screen";
    auto t = ui.drive("type 0.25 far below\ntype Field-27 by label\nreturn Field-27\nscreen\n");
    EXPECT_EQ(ui.refused, 0) << t;
    EXPECT_EQ(form->values[25], "far below");
    EXPECT_EQ(form->values[27], "by label");
    EXPECT_EQ(form->returned, std::vector<int>{27});
    EXPECT_NE(table->cellForRowAtIndexPath({0, 27}), nullptr) << "the row stays where the finger brought it";
    // No other row got the text through a reused cell.
    for (size_t i = 0; i < form->values.size(); ++i)
        if (i != 25 && i != 27) { EXPECT_EQ(form->values[i], "") << i; }
    EXPECT_TRUE(ui.has(t, "0.25  Field-25  [far below]")) << t;
}

TEST_F(ConsoleFieldRows, ARowNoFingerCanBringOnScreenIsRefusedAndKeepsNothing)
{
    form->tableView()->setScrollEnabled(false);
    auto t = ui.drive("type 0.25 lost\n");
    EXPECT_EQ(ui.refused, 1) << t;
    EXPECT_NE(t.find("! cannot type into \"0.25\": row 0.25 is off screen and its table does not scroll"), std::string::npos) << t;
    t = ui.drive("return Field-26\n");
    EXPECT_EQ(ui.refused, 1) << t;
    for (auto &value : form->values) EXPECT_EQ(value, "");
    // A row on screen still takes text.
    ui.drive("type 0.2 near\n");
    EXPECT_EQ(ui.refused, 0);
    EXPECT_EQ(form->values[2], "near");
}

} // namespace
