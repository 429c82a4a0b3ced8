// A control's action that takes the event: a tap touches the control's
// centre, and the touch converts into any view of the window, so a button
// inside a table row finds its row; plain actions still run, in order.
#include "UIKitFixture.h"

#include "platform/uikit/UITouch.h"

namespace {

class RowsWithButtons : public UITableViewController {
public:
    std::vector<std::string> log;
    int rows = 5;
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return rows; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(0, 0, 50, 40));
        UITableView *t = &table;
        button->addTarget([this](UIControl &) { log.push_back("plain"); }, UIControlEventTouchUpInside);
        button->addTargetWithEvent(
            [this, t](UIControl &, const UIEvent &event) {
                if (event.allTouches.empty()) {
                    log.push_back("no touch");
                    return;
                }
                auto ip = t->indexPathForRowAtPoint(event.allTouches.front()->locationInView(t));
                log.push_back(ip ? "row " + std::to_string(ip->row) : "no row");
            },
            UIControlEventTouchUpInside);
        cell->setAccessoryView(button);
        (void)ip;
        return cell;
    }
};

TEST(ControlEvent, ATapTouchesTheControlsCentreAndFindsItsRow)
{
    UIApplication::sharedApplication().reset();
    auto screen = std::make_shared<RowsWithButtons>();
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(screen));
    window->makeKeyAndVisible();
    auto table = screen->tableView();
    for (int row : {3, 0, 4}) {
        screen->log.clear();
        ASSERT_TRUE(table->simulateTapAccessory(NSIndexPath{0, row}));
        EXPECT_EQ(screen->log, (std::vector<std::string>{"plain", "row " + std::to_string(row)}));
    }
    // An action sent from code carries no touch.
    screen->log.clear();
    auto button = std::dynamic_pointer_cast<UIControl>(table->cellForRowAtIndexPath(NSIndexPath{0, 1})->accessoryView());
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(screen->log, (std::vector<std::string>{"plain", "no touch"}));
    UIApplication::sharedApplication().reset();
}

// Converted into the table, the touch goes through the table's own scroll
// offset: in a scrolled table it names the row the button stands in.
TEST(ControlEvent, InAScrolledTableTheTouchFindsItsOwnRow)
{
    UIApplication::sharedApplication().reset();
    auto screen = std::make_shared<RowsWithButtons>();
    screen->rows = 60;
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(screen));
    window->makeKeyAndVisible();
    auto table = screen->tableView();
    for (int row : {59, 31, 0, 45}) {
        screen->log.clear();
        ASSERT_TRUE(table->simulateTapAccessory(NSIndexPath{0, row}));
        EXPECT_EQ(screen->log, (std::vector<std::string>{"plain", "row " + std::to_string(row)})) << row;
    }
    // Out and back in: a point of the table's content is where it is on screen.
    auto cell = table->cellForRowAtIndexPath(NSIndexPath{0, 45});
    ASSERT_TRUE(cell);
    const CGPoint inWindow = table->convertPointToView(CGPointMake(5, cell->frame().origin.y + 1), nullptr);
    EXPECT_EQ(cell->convertPointFromView(inWindow, nullptr), CGPointMake(5, 1));
    UIApplication::sharedApplication().reset();
}

TEST(ControlEvent, TheTouchIsAtTheCentreInTheControlsOwnCoordinates)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    auto box = std::make_shared<UIView>(CGRectMake(30, 40, 200, 200));
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(10, 20, 60, 30));
    root->addSubview(box);
    box->addSubview(button);
    auto window = std::make_shared<UIWindow>();
    window->addSubview(root);
    std::vector<CGPoint> seen;
    button->addTargetWithEvent(
        [&](UIControl &sender, const UIEvent &event) {
            ASSERT_EQ(event.allTouches.size(), 1u);
            seen.push_back(event.allTouches.front()->locationInView(&sender));
            seen.push_back(event.allTouches.front()->locationInView(box.get()));
            EXPECT_EQ(event.allTouches.front()->view(), button);
        },
        UIControlEventTouchUpInside);
    ASSERT_TRUE(button->simulateTap());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].x, 30);
    EXPECT_EQ(seen[0].y, 15);
    EXPECT_EQ(seen[1].x, 40);
    EXPECT_EQ(seen[1].y, 35);
}

} // namespace
