// Touches with simulated fingers, drawing into a recording context, layer
// and label shadow state, and tables inside scroll views.
#include "UIKitFixture.h"

#include "platform/uikit/UITouch.h"

namespace {

// Logs what reaches it: "<phase> <count> x,y" with the first touch's
// location in its own coordinates.
class TouchLog : public UIView {
public:
    using UIView::UIView;
    // Entries stay in the order the events came, and tests compare the whole list, so one missing,
    // extra or reordered event fails them.
    std::vector<std::string> log;
    // Writes one entry for each event, however many fingers it carries: the count covers the whole
    // set, but only the first touch is located. Coordinates are cut to whole numbers, so tests use
    // whole-point positions.
    void record(const char *phase, const UITouchSet &touches)
    {
        // Needs a set with at least one touch, since front() of an empty one is undefined.
        CGPoint p = touches.front()->locationInView(this);
        log.push_back(std::string(phase) + " " + std::to_string(touches.size()) + " " + std::to_string(int(p.x)) + "," +
                      std::to_string(int(p.y)));
    }
    // None of these four overrides calls the base version, so a touch logged here is not passed on
    // from here to a view further up.
    void touchesBeganWithEvent(const UITouchSet &t, const UIEvent &) override { record("began", t); }
    void touchesMovedWithEvent(const UITouchSet &t, const UIEvent &) override { record("moved", t); }
    void touchesEndedWithEvent(const UITouchSet &t, const UIEvent &) override { record("ended", t); }
    void touchesCancelledWithEvent(const UITouchSet &t, const UIEvent &) override { record("cancelled", t); }
};

// Draws three fixed operations. The drawing test finds them by index, so a change in their order
// or number must be made there too.
class Painter : public UIView {
public:
    using UIView::UIView;
    void drawRect(CGRect rect) override
    {
        // The context is used without a null check, so drawRect may run only while one is current.
        // drawnContent provides that.
        auto *c = UIGraphicsGetCurrentContext();
        c->fillRoundedRect(CGRectMake(0, 0, rect.size.width, rect.size.height), 4, UIColor::grayColor());
        c->drawTextAtPoint("ab", CGPointMake(3, 3), UIFont::systemFontOfSize(10), UIColor::blackColor());
        // A null image still leaves an Image operation in the recording, which lets the test check
        // the call without loading a picture.
        c->drawImageInRect(nullptr, CGRectMake(1, 2, 25, 25));
    }
};

} // namespace

class TouchTest : public UIKitTest {};

// Follows one finger through down, move and up. Making UIFingers puts the finger down, so "began"
// is logged before the first assertion.
TEST_F(TouchTest, AFingerReachesTheViewUnderItInItsCoordinates)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    auto target = std::make_shared<TouchLog>(CGRectMake(100, 200, 50, 50));
    root->addSubview(target);
    {
        UIFingers finger(root, {CGPointMake(110, 210)});
        ASSERT_EQ(finger.touchedView(), target);
        finger.moveTo({CGPointMake(130, 205)});
        // With no view given, the location is the point passed to moveTo, not the 30 that the
        // target sees.
        EXPECT_EQ(finger.touches().front()->locationInView(nullptr).x, 130);
        // Lifting takes no position, so "ended" reports the last place the finger moved to.
        finger.lift();
    }
    // The target's origin (100, 200) is taken off each point: (110, 210) becomes 10,10 and (130,
    // 205) becomes 30,5.
    EXPECT_EQ(target->log, (std::vector<std::string>{"began 1 10,10", "moved 1 30,5", "ended 1 30,5"}));
}

// Fingers of one hand share a single event for each phase, so two fingers give "began 2" and not
// two entries of one.
TEST_F(TouchTest, TwoFingersGoTogetherAndAHandTakenAwayCancels)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    auto target = std::make_shared<TouchLog>(CGRectMake(0, 0, 320, 480));
    root->addSubview(target);
    {
        UIFingers fingers(root, {CGPointMake(5, 5), CGPointMake(50, 50)});
        fingers.cancel();
        fingers.lift(); // nothing: already gone
    }
    {
        // The inner scope is needed: the cancel comes from the destructor, which must run before
        // the log is compared.
        UIFingers finger(root, {CGPointMake(7, 8)});
    } // still down when dropped: cancelled
    EXPECT_EQ(target->log,
              (std::vector<std::string>{"began 2 5,5", "cancelled 2 5,5", "began 1 7,8", "cancelled 1 7,8"}));
}

// Only the root logs, so an entry for a touch on a child shows that the touch climbed to it.
TEST_F(TouchTest, TouchesAViewDoesNotHandleGoUpTheChainAndNothingUnderAFingerTouchesNothing)
{
    auto root = std::make_shared<TouchLog>(CGRectMake(0, 0, 100, 100));
    auto plain = std::make_shared<UIView>(CGRectMake(10, 10, 20, 20));
    auto inert = std::make_shared<UIView>(CGRectMake(50, 50, 20, 20));
    inert->setUserInteractionEnabled(false);
    root->addSubview(plain);
    root->addSubview(inert);
    {
        UIFingers finger(root, {CGPointMake(15, 15)});
        // The touched view stays the one under the finger, even though its parent is what handles
        // the touch.
        EXPECT_EQ(finger.touchedView(), plain);
        finger.lift();
    }
    {
        UIFingers finger(root, {CGPointMake(55, 55)});
        EXPECT_EQ(finger.touchedView(), root) << "a view without interaction lets the touch through";
        finger.lift();
    }
    // This finger is still down when the log is compared, so a "began" sent to the root would show
    // up as a fifth entry.
    UIFingers outside(root, {CGPointMake(500, 500)});
    EXPECT_FALSE(outside.touchedSomething());
    // Locations are in the root's coordinates: the finger on the plain child logs 15,15, not the
    // child's own 5,5.
    EXPECT_EQ(root->log, (std::vector<std::string>{"began 1 15,15", "ended 1 15,15", "began 1 55,55", "ended 1 55,55"}));
}

// Reads the recording back operation by operation, then checks that no context is left and that a
// view without its own drawRect records nothing.
TEST_F(TouchTest, DrawRectIsRecordedOverTheBounds)
{
    auto view = std::make_shared<Painter>(CGRectMake(40, 40, 30, 20));
    auto drawn = view->drawnContent();
    ASSERT_EQ(drawn.operations().size(), 3u);
    auto &fill = drawn.operations()[0];
    EXPECT_EQ(fill.kind, CGDrawOperation::FillRoundedRect);
    EXPECT_EQ(fill.rect.size.width, 30);
    EXPECT_EQ(fill.rect.size.height, 20);
    EXPECT_EQ(fill.cornerRadius, 4);
    auto &text = drawn.operations()[1];
    EXPECT_EQ(text.kind, CGDrawOperation::Text);
    EXPECT_EQ(text.text, "ab");
    EXPECT_EQ(text.rect.origin.x, 3);
    // The recorded text rectangle is as wide as the font measures the string, though
    // drawTextAtPoint was given only a point.
    EXPECT_EQ(text.rect.size.width, UIFont::systemFontOfSize(10).widthOfText("ab"));
    EXPECT_EQ(drawn.operations()[2].kind, CGDrawOperation::Image);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr) << "the context ends with the drawing";
    EXPECT_TRUE(std::make_shared<UIView>(CGRectMake(0, 0, 5, 5))->drawnContent().operations().empty());
}

// Sets each value and reads it back. The fractions are 0.5, which binary floating point holds
// exactly, so plain equality works here.
TEST_F(TouchTest, LayerAndLabelShadowKeepWhatIsSet)
{
    UILabel label(CGRectMake(0, 0, 30, 30));
    // Before one is set, the shadow colour is the clear colour.
    EXPECT_EQ(label.shadowColor(), UIColor::clearColor());
    label.setShadowColor(UIColor::blackColor());
    label.setShadowOffset(CGSizeMake(0.5, 0.5));
    label.layer().cornerRadius = 3;
    label.layer().borderWidth = 0.5;
    label.layer().shadowOpacity = 0.5;
    EXPECT_EQ(label.shadowColor(), UIColor::blackColor());
    EXPECT_EQ(label.shadowOffset().width, 0.5);
    EXPECT_EQ(label.layer().cornerRadius, 3);
    EXPECT_EQ(label.layer().borderWidth, 0.5);
    EXPECT_EQ(label.layer().shadowOpacity, 0.5);
    EXPECT_EQ(UIColor::yellowColor(), UIColor::colorWithRedGreenBlueAlpha(1, 1, 0, 1));
    EXPECT_EQ(UIColor::orangeColor(), UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0, 1));
}

namespace {

// Supplies numbered rows and counts how often the table asks for a cell, so a test can tell
// whether it loads more rows than can be seen.
class Rows : public UITableViewDataSource {
public:
    int rows = 1000;
    int made = 0;
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return rows; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &table, const NSIndexPath &ip) override
    {
        // Counts requests, not new cells: a reused cell adds one as well.
        ++made;
        // Nothing comes back until a cell with this identifier is free for reuse, and a new one is
        // made then. Both places must use the same identifier or no cell would be found again.
        auto cell = table.dequeueReusableCellWithIdentifier("row");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "row");
        cell->textLabel()->setText(std::to_string(ip.row));
        return cell;
    }
};

} // namespace

TEST_F(TouchTest, ATableInsideAScrollViewHasCellsOnlyForTheRowsVisibleThroughIt)
{
    // A column 44,000 points tall (1,000 rows of 44) inside a scroll view
    // 440 points tall that starts showing at 10 points down.
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 440));
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<UITableView>(CGRectMake(0, 10, 30, 44000), UITableViewStyle::Plain);
    // Without a header, row n starts exactly 44 * n points below the table's top, which the row
    // numbers below rely on.
    table->setSectionHeaderHeight(0);
    table->setDataSource(rows);
    scroll->addSubview(table);
    table->reloadData();
    auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front().row, 0);
    // Row 9 covers 396 to 440, so the 430 visible points cut through it, while row 10 starts
    // beyond them.
    EXPECT_EQ(visible.back().row, 9) << "rows 0 to 9 meet the first 430 points of the table";
    EXPECT_LE(table->cellCount(), 10u);

    // The offset is 22,010. Less the table's origin of 10, that is 22,000, the top of row 500, and
    // 440 points then hold exactly ten rows, 500 to 509.
    scroll->setContentOffset(CGPointMake(0, 44 * 500 + 10));
    visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front().row, 500);
    EXPECT_EQ(visible.back().row, 509);
    EXPECT_LE(table->cellCount(), 20u) << "cells are reused, not made per line";
    // Ten rows at each of the two positions need about 20 requests. The bound leaves some slack
    // but fails if the rows scrolled past were loaded too.
    EXPECT_LT(rows->made, 30);
}
