// The transfer row cell on its own: how far the content follows a swipe,
// when the strip opens or closes on release, which buttons the strip shows,
// and what reaches the delegate.
#include "platform/foundation/Locale.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIKit.h"
#include "transfer/TransmissionTableViewCell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Appends every delegate call to one list, so a test can check the order of the calls as well as
// their rows. The list grows until a test clears it, and tests that look at a single button or tap
// do so after the opening swipe has logged its own begin and end.
class RecordingCellDelegate : public TransmissionTableViewCellDelegate {
public:
    // The strip's state is copied during the callback because the cell may change right
    // afterwards; asking the cell later could not show whether the strip closed before or after
    // the delegate was told.
    struct Call {
        std::string name;
        TransmissionInfoPtr row;
        bool stripOpen = false; // the cell's strip at the time of the call
    };
    void beginGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override
    {
        calls.push_back({"begin", row, cell.showingActionView()});
    }
    void endGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override
    {
        calls.push_back({"end", row, cell.showingActionView()});
    }
    void syncCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override
    {
        calls.push_back({"sync", row, cell.showingActionView()});
    }
    void deleteCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override
    {
        calls.push_back({"delete", row, cell.showingActionView()});
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto &c : calls) out.push_back(c.name);
        return out;
    }
    std::vector<Call> calls;
};

// The default target is an ordinary folder, so whether Sync appears for a download then depends on
// its status alone; pass kTransferToCameraRoll to get the photo library case.
TransmissionInfoPtr row(int32_t type, int32_t status, const std::string &target = "/local/Downloads")
{
    auto info = std::make_shared<TransmissionInfo>();
    info->rowid = 7;
    info->transmissionType = type;
    info->transmissionStatus = status;
    info->targetPath = target;
    info->sourceFileName = "a.txt";
    return info;
}

class CellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare button titles with the English "Delete" and "Sync", so the language is
        // pinned before the first cell is made. TearDown removes the override again, or it would
        // carry over into other tests of the same process.
        platform::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en"});
        makeCell(row(kTransmissionTypeDownload, kTransmissionStatusWaiting));
    }
    void TearDown() override { platform::Locale::setPreferredLanguagesForTesting(std::nullopt); }

    // Replaces the cell and its content, so a table-driven test starts each case with a closed
    // strip even if the previous pan was never ended. The delegate is kept, and its calls add up
    // across cells.
    void makeCell(TransmissionInfoPtr info)
    {
        cell = TransmissionTableViewCell::initWithStyleReuseIdentifier(UITableViewCellStyle::Default, "Cell");
        cell->setFrame(CGRectMake(0, 0, 320, 90));
        cell->setDelegate(delegate);
        cell->setTransInfo(std::move(info));
        content = std::make_shared<UIView>(CGRectMake(0, 5, 320, 80));
        cell->addContentView(content);
    }
    double contentX() { return cell->contentView()->frame().origin.x; }
    // Dereferences the recognizer, so it needs a cell with content: after removeSubviews() the
    // cell has no pan gesture.
    UIPanGestureRecognizer &pan() { return *cell->panGesture(); }
    // A finger put down at x 250 on the cell.
    void begin() { ASSERT_TRUE(pan().simulateBeganAt(CGPointMake(250, 40), cell.get())); }
    void moveBy(double dx) { pan().simulateMovedTo(CGPointMake(250 + dx, 40), cell.get()); }
    void endBy(double dx) { pan().simulateEndedAt(CGPointMake(250 + dx, 40), cell.get()); }
    // dx is the total distance from x 250, not a step, so the release happens exactly where the
    // move left the finger.
    void swipe(double dx)
    {
        begin();
        moveBy(dx);
        endBy(dx);
    }

    std::shared_ptr<RecordingCellDelegate> delegate = std::make_shared<RecordingCellDelegate>();
    std::shared_ptr<TransmissionTableViewCell> cell;
    std::shared_ptr<UIView> content;
};

} // namespace

// The first 20 points of a pan are slack: at -30 the content stands at -30 + 20 = -10. The strip's
// width is the limit, so -200 gives -80 with Delete alone and -160 with Sync, while -100 on a
// failed row gives -80 because the limit is not reached.
TEST_F(CellTest, ContentFollowsTheFingerPastTwentyPointsUpToTheStripWidth)
{
    struct Case {
        int32_t status; // a failed download shows Sync too (160 points)
        double dx;
        double x;
    };
    const Case cases[] = {
        {kTransmissionStatusWaiting, -15, 0},  {kTransmissionStatusWaiting, -30, -10},
        {kTransmissionStatusWaiting, -200, -80}, {kTransmissionStatusFailed, -200, -160},
        {kTransmissionStatusFailed, -100, -80},  {kTransmissionStatusWaiting, 60, 0}, // to the right while closed
    };
    for (const Case &c : cases) {
        makeCell(row(kTransmissionTypeDownload, c.status));
        begin();
        moveBy(c.dx);
        EXPECT_DOUBLE_EQ(contentX(), c.x) << "status " << c.status << ", dx " << c.dx;
        EXPECT_DOUBLE_EQ(cell->cellContentView()->frame().origin.x, 0) << "the row's own view stays in the content";
    }
}

// The threshold applies to the finger's travel, not to the content's: at -60 the content has moved
// only 40 points, yet release opens the strip and carries the content on to the full -80.
TEST_F(CellTest, ReleaseOpensOnlyPastFiftyPointsToTheLeft)
{
    swipe(-40);
    EXPECT_FALSE(cell->showingActionView());
    EXPECT_DOUBLE_EQ(contentX(), 0);
    EXPECT_EQ(cell->cellActionView(), nullptr) << "a strip that did not open goes away";

    swipe(-60);
    EXPECT_TRUE(cell->showingActionView());
    EXPECT_DOUBLE_EQ(contentX(), -80);
    ASSERT_NE(cell->cellActionView(), nullptr);
    EXPECT_NE(cell->tapGesture(), nullptr);
    // The swipe that failed to open the strip also reports its begin and end, so the delegate gets
    // a matching pair either way.
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"begin", "end", "begin", "end"}));
    EXPECT_TRUE(delegate->calls.back().stripOpen) << "the end is told after the strip opened";
}

// A pan on an open strip starts from -80 with the same 20 points of slack, so 30 to the right
// gives -80 + 10 = -70. Releasing at 40 falls short of the threshold and the content returns to
// -80; 60 passes it and closes.
TEST_F(CellTest, AnOpenStripClosesOnlyPastFiftyPointsToTheRight)
{
    swipe(-60);
    ASSERT_TRUE(cell->showingActionView());

    begin();
    moveBy(30);
    EXPECT_DOUBLE_EQ(contentX(), -70) << "the content comes back with the finger";
    endBy(40);
    EXPECT_TRUE(cell->showingActionView());
    EXPECT_DOUBLE_EQ(contentX(), -80);

    swipe(60);
    EXPECT_FALSE(cell->showingActionView());
    EXPECT_DOUBLE_EQ(contentX(), 0);
    EXPECT_EQ(cell->cellActionView(), nullptr);
    // The tap recognizer exists only while the strip is open.
    EXPECT_EQ(cell->tapGesture(), nullptr);
}

TEST_F(CellTest, SyncShowsForFailedAndFinishedDownloadsOutsideThePhotoLibrary)
{
    struct Case {
        int32_t type;
        int32_t status;
        std::string target;
        bool sync;
    };
    const Case cases[] = {
        {kTransmissionTypeDownload, kTransmissionStatusFailed, "/local", true},
        {kTransmissionTypeDownload, kTransmissionStatusFinished, "/local", true},
        {kTransmissionTypeDownload, kTransmissionStatusWaiting, "/local", false},
        {kTransmissionTypeDownload, kTransmissionStatusTransferring, "/local", false},
        {kTransmissionTypeDownload, kTransmissionStatusFinished, kTransferToCameraRoll, false},
        {kTransmissionTypeUpload, kTransmissionStatusFinished, "ftp://h/in/", false},
        {kTransmissionTypeCopy, kTransmissionStatusFailed, "ftp://h/in/", false},
        {kTransmissionTypeMove, kTransmissionStatusFinished, "ftp://h/in/", false},
    };
    for (const Case &c : cases) {
        makeCell(row(c.type, c.status, c.target));
        // The width is 80 even for rows that will show Sync; it becomes 160 only when the start of
        // a pan builds the strip, so code that reads it earlier gets the narrow value.
        EXPECT_DOUBLE_EQ(cell->actionViewWidth(), 80) << "before the strip is built";
        begin();
        SCOPED_TRACE("type " + std::to_string(c.type) + ", status " + std::to_string(c.status) + ", " + c.target);
        ASSERT_NE(cell->cellActionView(), nullptr);
        EXPECT_EQ(cell->syncButton() != nullptr, c.sync);
        EXPECT_DOUBLE_EQ(cell->actionViewWidth(), c.sync ? 160 : 80);
        CGRect strip = cell->cellActionView()->frame();
        // The strip is aligned to the cell's right edge: 320 - 160 = 160 with Sync, 320 - 80 = 240
        // without.
        EXPECT_DOUBLE_EQ(strip.origin.x, 320 - cell->actionViewWidth());
        EXPECT_DOUBLE_EQ(strip.size.height, 90);
        ASSERT_NE(cell->deleteButton(), nullptr);
        EXPECT_EQ(cell->deleteButton()->currentTitle(), "Delete");
        // This x is relative to the strip: Sync takes the first 80 points and pushes Delete to 80.
        EXPECT_DOUBLE_EQ(cell->deleteButton()->frame().origin.x, c.sync ? 80 : 0);
        if (c.sync) { EXPECT_EQ(cell->syncButton()->currentTitle(), "Sync"); }
        EXPECT_TRUE(cell->cellActionView()->isDescendantOfView(cell->backgroundView().get()))
            << "the strip lies behind the content";
    }
}

TEST_F(CellTest, TappingTheContentOfAnOpenCellClosesTheStripAndLeavesTheRowAlone)
{
    swipe(-60);
    ASSERT_NE(cell->tapGesture(), nullptr);
    delegate->calls.clear();
    // With the content at -80, x 100 is still on the content; the strip begins at 240.
    EXPECT_TRUE(cell->tapGesture()->simulateTapAt(CGPointMake(100, 40), cell.get()));
    EXPECT_FALSE(cell->showingActionView());
    EXPECT_DOUBLE_EQ(contentX(), 0);
    EXPECT_EQ(cell->cellActionView(), nullptr);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(CellTest, SyncClosesTheStripFirstAndDeleteLeavesItOpen)
{
    auto info = row(kTransmissionTypeDownload, kTransmissionStatusFinished);
    makeCell(info);
    swipe(-100);
    ASSERT_NE(cell->syncButton(), nullptr);
    delegate->calls.clear();
    EXPECT_TRUE(cell->syncButton()->simulateTap());
    ASSERT_EQ(delegate->names(), std::vector<std::string>{"sync"});
    EXPECT_FALSE(delegate->calls[0].stripOpen);
    // Compares pointers: the delegate must get the very row object the cell was given, not an
    // equal copy.
    EXPECT_EQ(delegate->calls[0].row, info);

    // Sync closed the strip, so it has to be opened again before Delete can be tapped.
    swipe(-100);
    delegate->calls.clear();
    EXPECT_TRUE(cell->deleteButton()->simulateTap());
    ASSERT_EQ(delegate->names(), std::vector<std::string>{"delete"});
    EXPECT_TRUE(delegate->calls[0].stripOpen);
    EXPECT_TRUE(cell->showingActionView());
}

TEST_F(CellTest, EmptyingForReuseRemovesContentAndStripAtOnce)
{
    swipe(-60);
    cell->removeSubviews();
    EXPECT_EQ(cell->cellContentView(), nullptr);
    // The fixture still owns the content view, so this shows that it was detached from the cell,
    // not merely destroyed.
    EXPECT_FALSE(content->superview());
    EXPECT_EQ(cell->cellActionView(), nullptr);
    EXPECT_FALSE(cell->showingActionView());
    EXPECT_DOUBLE_EQ(contentX(), 0);
    EXPECT_EQ(cell->panGesture(), nullptr);
}
