// Rows built of their own labels: found by their first label, their own
// image printed by name, their accessory control tapped; and waitfor, which
// pumps until the screen shows a text.
#include "platform/console/Console.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UITableViewRowNames.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

namespace {

// Rows without a text label: two labels of their own, an image, and a
// button as accessory.
class LabelRows : public UITableViewController {
public:
    std::vector<std::string> names{"alpha", "beta"};
    std::vector<std::string> log;
    std::vector<double> tapTimes;
    int tickedRow = -1;

    int tableViewNumberOfRowsInSection(UITableView &, int) override { return int(names.size()); }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
        auto box = std::make_shared<UIView>(CGRectMake(0, 0, 200, 40));
        auto name = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
        name->setText(names[size_t(ip.row)]);
        auto detail = std::make_shared<UILabel>(CGRectMake(0, 20, 100, 20));
        detail->setText("detail " + std::to_string(ip.row));
        box->addSubview(name);
        box->addSubview(detail);
        cell->contentView()->addSubview(box);
        cell->imageView()->setImage(UIImage::imageNamed(ip.row == tickedRow ? "check_box_selected.png" : "check_box.png"));
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setTitleForState("Rename", UIControlStateNormal);
        int row = ip.row;
        button->addTarget([this, row](UIControl &) { log.push_back("accessory " + std::to_string(row)); }, UIControlEventTouchUpInside);
        cell->setAccessoryView(button);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        tickedRow = ip.row;
        tapTimes.push_back(platform::Delay::now());
        log.push_back("tap " + std::to_string(ip.row));
        table.reloadData();
    }
};

class ConsoleRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        screen = std::make_shared<LabelRows>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(UINavigationController::create(screen));
        window->makeKeyAndVisible();
    }
    void TearDown() override { UIApplication::sharedApplication().reset(); }
    std::string drive(const std::string &script) { return testsupport::driveConsole(script, &refused); }

    std::shared_ptr<LabelRows> screen;
    std::shared_ptr<UIWindow> window;
    int refused = 0;
};

TEST_F(ConsoleRows, FirstLabelNamesTheRowAndTheRowsImagePrints)
{
    auto t = drive("screen\ntap beta\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(screen->log, std::vector<std::string>{"tap 1"});
    EXPECT_TRUE(testsupport::hasLine(t, "0.0  {check_box.png} alpha  detail 0  [Rename]")) << t;
    EXPECT_TRUE(testsupport::hasLine(t, "0.1  {check_box_selected.png} beta  detail 1  [Rename]")) << t;
    // The second label is not the row's name.
    drive("tap detail 1\n");
    EXPECT_EQ(refused, 1);
}

// Screens that take two quick taps for a double tap (the iPad browsers)
// see a script's row taps a finger's gap apart.
TEST_F(ConsoleRows, RowTapsAreAFingersGapApart)
{
    auto t = drive("tap alpha\ntap beta\ntap 0.0\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(screen->log, (std::vector<std::string>{"tap 0", "tap 1", "tap 0"}));
    ASSERT_EQ(screen->tapTimes.size(), 3u);
    for (size_t i = 1; i < screen->tapTimes.size(); ++i)
        EXPECT_GE(screen->tapTimes[i] - screen->tapTimes[i - 1], Console::kFingerGap) << i;
}

TEST_F(ConsoleRows, AccessoryTapsTheRowsControl)
{
    auto t = drive("accessory 0.1\naccessory 0.0\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(screen->log, (std::vector<std::string>{"accessory 1", "accessory 0"}));
    for (const char *bad : {"accessory 0.7\n", "accessory beta\n"}) {
        drive(bad);
        EXPECT_EQ(refused, 1) << bad;
    }
}

TEST_F(ConsoleRows, WaitforPumpsUntilTheTextShowsAndIsRefusedOnTimeOut)
{
    // A row that appears from a queued block, as a listing's result does.
    platform::dispatch::async(platform::dispatch::global(), [s = screen] {
        platform::dispatch::async(platform::dispatch::main(), [s] {
            s->names.push_back("gamma ray");
            s->tableView()->reloadData();
        });
    });
    auto t = drive("waitfor gamma ray 30\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(testsupport::hasLine(t, "0.2  {check_box.png} gamma ray  detail 2  [Rename]")) << t;
    t = drive("waitfor never shown 0\n");
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(testsupport::hasLine(t, "! \"never shown\" did not show within 0 s")) << t;
    // A text ending in a number is quoted; unquoted, the number is the time.
    t = drive("waitfor \"detail 7\"  0\n");
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(testsupport::hasLine(t, "! \"detail 7\" did not show within 0 s")) << t;
    t = drive("waitfor \"detail 2\"\nwaitfor detail 2\n");
    EXPECT_EQ(refused, 0) << t;
}

TEST_F(ConsoleRows, WaitgonePumpsUntilTheTextIsGoneAndIsRefusedOnTimeOut)
{
    // A row that goes away from a queued block, as a loading note does.
    platform::dispatch::async(platform::dispatch::global(), [s = screen] {
        platform::dispatch::async(platform::dispatch::main(), [s] {
            s->names.pop_back();
            s->tableView()->reloadData();
        });
    });
    auto t = drive("waitgone beta 30\n");
    EXPECT_EQ(refused, 0) << t;
    const std::string command = "> waitgone beta 30\n";
    const auto waited = t.find(command);
    ASSERT_NE(waited, std::string::npos) << t;
    EXPECT_EQ(t.find("beta", waited + command.size()), std::string::npos) << t;
    t = drive("waitgone alpha 0\n");
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(testsupport::hasLine(t, "! \"alpha\" still shows after 0 s")) << t;
}

} // namespace

// A long table whose source names its rows without their cells: a row off
// screen is found by that name, making cells only for the screenful it is
// tapped on; and what is on screen comes before a row off screen of the
// same name.
class NamedLabelRows : public LabelRows, public UITableViewRowNames {
public:
    int cellsMade = 0;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        ++cellsMade;
        return LabelRows::tableViewCellForRowAtIndexPath(table, ip);
    }
    std::optional<std::string> tableViewNameOfRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        return names[size_t(ip.row)];
    }
};

TEST(ConsoleNamedRows, ARowOffScreenIsFoundByItsNameWithoutACellPerRowAndWhatIsOnScreenComesFirst)
{
    UIApplication::sharedApplication().reset();
    auto screen = std::make_shared<NamedLabelRows>();
    screen->names.clear();
    for (int i = 0; i < 2000; ++i) screen->names.push_back("row " + std::to_string(i));
    // The last row is called as the button on the navigation bar.
    screen->names.back() = "Sort";
    screen->navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
        "Sort", UIBarButtonItemStyle::Plain, [&](UIBarButtonItem &) { screen->log.push_back("bar Sort"); }));
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(screen));
    window->makeKeyAndVisible();
    int refused = 0;
    auto t = testsupport::driveConsole("screen\n", &refused);
    ASSERT_EQ(refused, 0) << t;
    ASSERT_NE(t.find("rows below)"), std::string::npos) << t;
    ASSERT_EQ(t.find("row 1500"), std::string::npos) << t;

    const int before = screen->cellsMade;
    t = testsupport::driveConsole("tap row 1500\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(screen->log, std::vector<std::string>{"tap 1500"});
    // One screenful where the row is (and the reload its tap makes), not a
    // cell for each of the 1,500 rows passed.
    EXPECT_LT(screen->cellsMade - before, 100) << screen->cellsMade - before;

    // Back at the top: "Sort" is the button on screen, not the last row.
    screen->tableView()->setContentOffset(CGPointMake(0, 0));
    screen->log.clear();
    t = testsupport::driveConsole("tap Sort\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(screen->log, std::vector<std::string>{"bar Sort"}) << t;
    UIApplication::sharedApplication().reset();
}

// A wait on a text that no row on screen shows reads the rows off screen a
// slice per turn of the loop, so a long table costs each turn the same and
// the loop's other blocks run in between.
class CountedRows : public LabelRows {
public:
    int cellsMade = 0;
    // Called with the next cell made, once.
    std::function<void()> onNextCell;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        ++cellsMade;
        if (auto call = std::exchange(onNextCell, nullptr)) call();
        return LabelRows::tableViewCellForRowAtIndexPath(table, ip);
    }
};

TEST(ConsoleLongTable, WaitsReadTheRowsOffScreenASliceAtATime)
{
    UIApplication::sharedApplication().reset();
    auto screen = std::make_shared<CountedRows>();
    screen->names.clear();
    constexpr int kRows = 5000;
    for (int i = 0; i < kRows; ++i) screen->names.push_back("row " + std::to_string(i));
    screen->names.back() = "needle";
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(screen));
    window->makeKeyAndVisible();

    // A block of the loop that notes how many cells were made since it last
    // ran, and comes again until it has run a few times with none made (so
    // that the console's settle after the command, which waits for the loop
    // to go quiet, ends). It starts with the first cell the wait makes.
    struct Turns {
        int last = 0;
        int most = 0;
        int runs = 0;
        int quiet = 0;
    };
    auto turns = std::make_shared<Turns>();
    std::function<void()> note = [&screen, turns, &note] {
        const int made = screen->cellsMade - turns->last;
        turns->most = std::max(turns->most, made);
        turns->last = screen->cellsMade;
        ++turns->runs;
        turns->quiet = made == 0 ? turns->quiet + 1 : 0;
        if (turns->quiet < 3) platform::dispatch::async(platform::dispatch::main(), note);
    };
    auto watchCells = [&] {
        screen->onNextCell = [&screen, turns, &note] {
            turns->last = screen->cellsMade - 1;
            turns->quiet = 0;
            platform::dispatch::async(platform::dispatch::main(), note);
        };
    };

    int refused = 0;
    watchCells();
    auto t = testsupport::driveConsole("waitfor needle 300\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_NE(t.find("needle"), std::string::npos) << t;
    // A whole pass before a text counts as gone: the last row, scrolled
    // away again, still has it.
    screen->tableView()->setContentOffset(CGPointMake(0, 0));
    watchCells();
    t = testsupport::driveConsole("waitgone needle 2\n", &refused);
    EXPECT_EQ(refused, 1) << t;
    EXPECT_TRUE(testsupport::hasLine(t, "! \"needle\" still shows after 2 s")) << t;
    platform::MainLoop::drain();

    EXPECT_GT(turns->runs, kRows / 1000) << "the loop ran its blocks while the rows were read";
    // Cells for a few slices between two runs (each about 260), never one
    // per row of the table.
    EXPECT_LT(turns->most, 1500) << turns->most;
    UIApplication::sharedApplication().reset();
}
