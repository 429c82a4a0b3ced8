// "tap <segment title>" reaches a segmented control standing in a table
// row (a form's choice), as "tap <row label>" reaches a switch there.
#include "platform/console/Console.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

namespace {

// Two rows, each with a segmented control as its accessory. The log records the row number with
// the chosen title, so a test sees which control was changed as well as the choice.
class ChoiceForm : public UITableViewController {
public:
    std::vector<std::string> log;
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return 2; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "");
        std::vector<std::string> titles = ip.row == 0 ? std::vector<std::string>{"FTP", "SFTP", "FTPS"}
                                                      : std::vector<std::string>{"Passive", "Active"};
        cell->textLabel()->setText(ip.row == 0 ? "Protocol" : "Mode");
        auto control = std::make_shared<UISegmentedControl>(titles);
        control->setSelectedSegmentIndex(0);
        // The row is copied because ip is a reference that belongs to this call, while the handler
        // runs later, when a segment is tapped.
        int row = ip.row;
        control->addTarget(
            [this, row](UIControl &sender) {
                auto &seg = static_cast<UISegmentedControl &>(sender);
                // The title is read back from the control's new index, so index 2 in row 0 is
                // logged as "0:FTPS".
                log.push_back(std::to_string(row) + ":" + seg.titleForSegmentAtIndex(seg.selectedSegmentIndex()));
            },
            UIControlEventValueChanged);
        cell->setAccessoryView(control);
        return cell;
    }
};

class ConsoleSegmentRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_shared<ChoiceForm>();
        screen.show(UINavigationController::create(form));
    }
    testsupport::ConsoleScreen screen;
    std::shared_ptr<ChoiceForm> form;
};

TEST_F(ConsoleSegmentRows, TapASegmentTitleInsideARow)
{
    auto out = screen.drive("tap FTPS\ntap Active\ntap SFTP\n");
    EXPECT_EQ(screen.refused, 0) << out;
    // The third tap returns to row 0 after row 1 was used, so the search has to cover the controls
    // of both rows each time.
    EXPECT_EQ(form->log, (std::vector<std::string>{"0:FTPS", "1:Active", "0:SFTP"}));
    // The star marks the selected segment, here the one chosen by the last tap on row 0.
    EXPECT_NE(out.find("(FTP) (*SFTP) (FTPS)"), std::string::npos) << out;
}

TEST_F(ConsoleSegmentRows, AnUnknownTitleIsRefused)
{
    // Neither control has a segment with this title, so the command is refused and no change
    // handler runs.
    auto out = screen.drive("tap SMB\n");
    EXPECT_EQ(screen.refused, 1) << out;
    EXPECT_TRUE(form->log.empty());
}

} // namespace
