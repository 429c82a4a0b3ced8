// The navigator on both idioms: its segments, switching modes with their
// scroll positions, bookmarks toggled by a long press, choosing a page or
// an outline entry, the outline's rows and the thumbnails it stores.
#include "PDFReaderFixture.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/UIImage.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

using namespace pdfreadertest;
using namespace platform;

namespace {

// Runs each test once per idiom. The tests work on two members, the viewer and the navigator shown
// over it, which present fills in together and replaces when it is called again.
class PDFOutlineTest : public PDFReaderTest, public ::testing::WithParamInterface<UIUserInterfaceIdiom> {
protected:
    void SetUp() override
    {
        // The base SetUp resets the device, so the idiom has to be set after it or the parameter
        // would be lost.
        PDFReaderTest::SetUp();
        UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
    }

    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }

    // The viewer for a document, and the navigator presented over it.
    void present(const fx::Options &options)
    {
        viewer = open(pdf("doc.pdf", options));
        ASSERT_TRUE(viewer->pdfReaderViewCtrl());
        navigator = PDFOutlineViewController::initWithReaderDocument(viewer->pdfDocument());
        navigator->setDelegate(viewer);
        auto nav = UINavigationController::create(navigator);
        // Presented without animation and then drained, so that the grid is loaded and laid out
        // before a test reads cells or offsets.
        root->presentViewControllerAnimatedCompletion(nav, false);
        MainLoop::drain();
        ASSERT_TRUE(navigator->isViewLoaded());
    }

    // Indexes count from 0 within the list shown, so among all thumbnails cell(3) is page 4. Null
    // means the index has no visible cell, which lets a test use it to ask whether a page is in
    // view.
    std::shared_ptr<ThumbsPageThumb> cell(int index)
    {
        auto &cells = navigator->theThumbsView()->visibleCells();
        auto it = cells.find(index);
        return it == cells.end() ? nullptr : std::static_pointer_cast<ThumbsPageThumb>(it->second);
    }

    void scrollGridTo(double y) { navigator->theThumbsView()->setContentOffset({0, y}); }
    double gridY() { return navigator->theThumbsView()->insetContentOffset().y; }

    std::shared_ptr<PDFView> viewer;
    std::shared_ptr<PDFOutlineViewController> navigator;
};

TEST_P(PDFOutlineTest, SegmentsWithAndWithoutAnOutline)
{
    present({.pages = 5});
    auto segments = navigator->segmentedControl();
    ASSERT_EQ(segments->numberOfSegments(), 3);
    EXPECT_EQ(segments->titleForSegmentAtIndex(1), "outline_bar_small.png");
    EXPECT_EQ(segments->selectedSegmentIndex(), 0);
    // Bookmarks are segment 2 here but segment 1 in the document without an outline below, so a
    // segment index alone does not tell the mode.
    EXPECT_EQ(navigator->typeForSegment(1), PDFOutlineType::Outline);
    EXPECT_EQ(navigator->typeForSegment(2), PDFOutlineType::Bookmarks);
    // The segment titles are image names; this makes sure that the name leads to an image.
    EXPECT_TRUE(UIImage::imageNamed("outline_bar_small.png"));
    auto resume = navigator->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->title(), LocalizedUtils::localizedStringForKeyComment("pdfreader.resume", "Resume"));
    EXPECT_EQ(navigator->theThumbsView()->thumbSize().width, pad() ? 256 : 160);
    EXPECT_TRUE(segments->simulateSelectSegment(1));
    EXPECT_FALSE(navigator->theOutlineView()->isHidden());
    EXPECT_TRUE(navigator->theThumbsView()->isHidden());
    // The first document's drawings finish before its viewer and navigator are replaced.
    settleThumbnails();
    root->dismissViewControllerAnimatedCompletion(false);
    viewer->removeFromSuperview();

    // This writes doc.pdf again at the same path, which is why the first viewer has been taken out
    // of the window before.
    present({.pages = 3, .outline = false});
    segments = navigator->segmentedControl();
    ASSERT_EQ(segments->numberOfSegments(), 2);
    EXPECT_EQ(segments->titleForSegmentAtIndex(1), "bookmark_bar_small.png");
    EXPECT_EQ(navigator->typeForSegment(1), PDFOutlineType::Bookmarks);
    EXPECT_TRUE(navigator->outlines().empty());
    // The same index as above now lands on the bookmarks, so the grid stays in use and the outline
    // table stays hidden.
    EXPECT_TRUE(segments->simulateSelectSegment(1));
    EXPECT_TRUE(navigator->showBookmarked());
    EXPECT_TRUE(navigator->theOutlineView()->isHidden());
    EXPECT_EQ(navigator->theThumbsView()->thumbCount(), 0) << "no bookmarks: an empty grid";
}

TEST_P(PDFOutlineTest, SwitchingModesKeepsEachGridsOffset)
{
    present({.pages = 30});
    // Pages 2, 4, ... 30 make 15 bookmarks. They go straight into the document's record, before
    // bookmark mode is shown for the first time.
    for (int page = 2; page <= 30; page += 2) viewer->pdfDocument()->bookmarks().insert(page);
    // Offsets are counted in thumbnail heights, so the same steps hold for both idioms although
    // their thumbnails differ in size.
    double row = navigator->theThumbsView()->thumbSize().height;
    scrollGridTo(5 * row);
    navigator->showOutlineWithOulineType(PDFOutlineType::Bookmarks);
    // The first visit to the bookmarks starts at the top instead of taking over the five rows
    // scrolled in the other mode.
    EXPECT_EQ(gridY(), 0);
    EXPECT_EQ(navigator->bookmarked().size(), 15u);
    EXPECT_EQ(navigator->bookmarked().front(), 2);
    EXPECT_EQ(navigator->bookmarked().back(), 30);
    scrollGridTo(row);
    navigator->showOutlineWithOulineType(PDFOutlineType::Thumbnails);
    // One view serves both modes, so each switch has to store the offset of the mode it leaves and
    // restore that of the mode it enters: five rows here, one row for the bookmarks below.
    EXPECT_EQ(gridY(), 5 * row);
    EXPECT_EQ(navigator->theThumbsView()->thumbCount(), 30);
    navigator->showOutlineWithOulineType(PDFOutlineType::Bookmarks);
    EXPECT_EQ(gridY(), row) << "no toggle since: the bookmark grid returns to where it was";
    // The outline has no grid offset of its own; passing through it must not disturb the one kept
    // for the thumbnails.
    navigator->showOutlineWithOulineType(PDFOutlineType::Outline);
    navigator->showOutlineWithOulineType(PDFOutlineType::Thumbnails);
    EXPECT_EQ(gridY(), 5 * row);
}

TEST_P(PDFOutlineTest, LongPressThenBookmarkModeListsAnewFromTheTop)
{
    present({.pages = 30});
    // Page 4 is left out on purpose of the later steps: the long press below adds it between 3 and
    // 5.
    viewer->pdfDocument()->bookmarks().insert({1, 3, 5, 7, 9, 11, 13});
    double row = navigator->theThumbsView()->thumbSize().height;
    navigator->showOutlineWithOulineType(PDFOutlineType::Bookmarks);
    scrollGridTo(2 * row);
    navigator->showOutlineWithOulineType(PDFOutlineType::Thumbnails);
    // Opening may already have saved, so the later check compares with this count and not with
    // zero.
    int saves = viewer->pdfDocument()->saveCount();

    // Index 3 among all thumbnails is page 4, which the press adds to the record.
    ASSERT_TRUE(navigator->theThumbsView()->simulateLongPressOnThumb(3));
    EXPECT_EQ(viewer->pdfDocument()->bookmarks().count(4), 1u);
    // The flag says that the bookmark list is out of date. It stays up until bookmark mode is
    // entered and the list is built again.
    EXPECT_TRUE(navigator->updateBookmarked());
    ASSERT_TRUE(cell(3));
    EXPECT_FALSE(cell(3)->bookMark()->isHidden());
    EXPECT_TRUE(cell(3)->tintView()->isHidden()) << "the tint goes when the finger lifts";
    EXPECT_EQ(viewer->pdfDocument()->saveCount(), saves) << "the viewer saves, not the navigator";

    // Entering with the flag up builds the list anew, in page order, and drops the stored offset
    // of two rows, which belonged to the old list. The flag is down afterwards.
    navigator->showOutlineWithOulineType(PDFOutlineType::Bookmarks);
    EXPECT_EQ(navigator->bookmarked(), (std::vector<int>{1, 3, 4, 5, 7, 9, 11, 13}));
    EXPECT_EQ(gridY(), 0);
    EXPECT_FALSE(navigator->updateBookmarked());
    // In bookmark mode a long press changes the record, not the list shown.
    ASSERT_TRUE(navigator->theThumbsView()->simulateLongPressOnThumb(0));
    // In this mode index 0 is the first entry of the list, page 1, so the press removes that
    // bookmark.
    EXPECT_EQ(viewer->pdfDocument()->bookmarks().count(1), 0u);
    // Still the eight entries from before; only the mark on the cell is hidden, so the indexes of
    // the other cells do not shift under the finger.
    EXPECT_EQ(navigator->theThumbsView()->thumbCount(), 8);
    EXPECT_TRUE(cell(0)->bookMark()->isHidden());
    // The press raised the flag again, so going out and back rebuilds the list without page 1, and
    // page 3 comes first.
    navigator->showOutlineWithOulineType(PDFOutlineType::Thumbnails);
    navigator->showOutlineWithOulineType(PDFOutlineType::Bookmarks);
    EXPECT_EQ(navigator->bookmarked().front(), 3);
    // Bookmarks past the last page stay stored and are not listed.
    viewer->pdfDocument()->bookmarks().insert(99);
    // Inserting into the set directly tells the navigator nothing. This press, which takes out
    // page 3, raises the flag so that the next switch reads the record with 99 in it.
    navigator->theThumbsView()->simulateLongPressOnThumb(0);
    navigator->showOutlineWithOulineType(PDFOutlineType::Thumbnails);
    navigator->showOutlineWithOulineType(PDFOutlineType::Bookmarks);
    EXPECT_EQ(std::count(navigator->bookmarked().begin(), navigator->bookmarked().end(), 99), 0);
    EXPECT_EQ(viewer->pdfDocument()->bookmarks().count(99), 1u);
}

TEST_P(PDFOutlineTest, TappingAThumbnailGoesThereAndCloses)
{
    present({.pages = 12});
    viewer->pdfDocument()->bookmarks().insert({6, 9});
    navigator->showOutlineWithOulineType(PDFOutlineType::Bookmarks);
    // Index 1 in the list {6, 9} is page 9, not page 2: a tap has to go through the bookmark list
    // to find its page.
    ASSERT_TRUE(navigator->theThumbsView()->simulateTapOnThumb(1));
    MainLoop::drain();
    EXPECT_EQ(viewer->pdfReaderViewCtrl()->currentPage(), 9);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_P(PDFOutlineTest, ComesOnScreenCentredOnTheCurrentPage)
{
    // Built by hand instead of with present, because the page has to be chosen after the viewer
    // opens and before the navigator is created.
    viewer = open(pdf("doc.pdf", {.pages = 40}));
    viewer->gotoPage(25);
    navigator = PDFOutlineViewController::initWithReaderDocument(viewer->pdfDocument());
    root->presentViewControllerAnimatedCompletion(UINavigationController::create(navigator), false);
    MainLoop::drain();
    EXPECT_TRUE(cell(24)) << "page 25's cell is in view";
    EXPECT_EQ(cell(24)->textLabel()->text(), "25");
    EXPECT_GT(gridY(), 0);
}

TEST_P(PDFOutlineTest, OutlineRowsAreFlattenedAndIndented)
{
    present({.pages = 5});
    navigator->showOutlineWithOulineType(PDFOutlineType::Outline);
    auto table = navigator->theOutlineView();
    ASSERT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(table->rowHeight(), 60);
    ASSERT_TRUE(table->tableHeaderView());
    EXPECT_EQ(table->tableHeaderView()->frame().size.height, 64);
    // Rows in the order the table shows them, each entry followed by its children. The level is
    // the depth in the tree, and an empty detail marks an entry that leads to no page.
    struct Row {
        const char *title;
        int level;
        const char *detail;
    } rows[] = {{"Chapter 1", 0, "1"}, {"Section 1.1", 1, "2"}, {"Detail 1.1.1", 2, "3"}, {"Web site", 0, ""}, {"Chapter 2", 0, "5"}};
    // The label's left edge is base + step * level: Detail 1.1.1 at level 2 starts at 50 + 40 * 2
    // = 130 on the pad and at 15 + 10 * 2 = 35 on the phone.
    double base = pad() ? 50 : 15, step = pad() ? 40 : 10;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(rows[i].title);
        auto cell = table->cellForRowAtIndexPath({0, i});
        ASSERT_TRUE(cell);
        auto label = std::dynamic_pointer_cast<UILabel>(cell->viewWithTag(PDFOutlineViewController::kOutlineLabelTag));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), rows[i].title);
        EXPECT_EQ(label->frame().origin.x, base + step * rows[i].level);
        EXPECT_EQ(label->font().bold, rows[i].level == 0);
        EXPECT_EQ(label->font().pointSize, pad() ? 18 : 15);
        EXPECT_EQ(label->numberOfLines(), 3);
        EXPECT_EQ(cell->detailTextLabel()->text(), rows[i].detail);
        EXPECT_EQ(cell->reuseIdentifier(), "Cell");
        // One label per cell, also after reuse.
        int labels = 0;
        cell->forEachInTree([&](const UIViewPtr &v) { labels += v->tag() == PDFOutlineViewController::kOutlineLabelTag; });
        EXPECT_EQ(labels, 1);
    }
    // The entry without a page cannot be chosen; a page entry goes there.
    EXPECT_TRUE(table->simulateTapRow({0, 3}));
    MainLoop::drain();
    // Row 3 is the web site: the table takes the tap, but the navigator stays open.
    EXPECT_TRUE(root->presentedViewController());
    // Row 1 is Section 1.1, whose page is 2.
    EXPECT_TRUE(table->simulateTapRow({0, 1}));
    MainLoop::drain();
    EXPECT_EQ(viewer->pdfReaderViewCtrl()->currentPage(), 2);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_P(PDFOutlineTest, ThumbnailsAreStoredUnderTheDocumentsFolderNoLargerThanAsked)
{
    const std::string earlier = path::stringByAppendingPathComponent(Container::shared().cachesPath(), "pdfreader");
    // The file calls return an error, so false means success here. The folder has to exist before
    // the navigator is presented for its removal to be seen.
    ASSERT_FALSE(fs::createDirectory(earlier + "/12345678-1234-1234-1234-1234567890ab", true));
    ASSERT_FALSE(fs::writeFileAtomically(earlier + "/12345678-1234-1234-1234-1234567890ab/1-144x144.png", "old"));
    present({.pages = 3});
    auto first = cell(0);
    ASSERT_TRUE(first);
    CGSize max = first->maximumContentSize();
    EXPECT_EQ(max.width, pad() ? 240 : 144);
    EXPECT_EQ(max.height, pad() ? 240 : 144);
    // Three quarters of the largest width: 180 of 240 on the pad, 108 of 144 on the phone.
    EXPECT_EQ(first->defaultRect().size.width, max.width * 0.75);
    settleThumbnails();
    ASSERT_TRUE(first->imageView()->image());
    CGSize shown = first->imageView()->image()->size();
    EXPECT_LE(shown.width, max.width);
    EXPECT_LE(shown.height, max.height);
    // Once the image is there, the image view and the label take its width instead of the default
    // one.
    EXPECT_EQ(first->imageView()->frame().size.width, shown.width);
    EXPECT_EQ(first->textLabel()->frame().size.width, shown.width);

    // In the application cache folder, where the cache check counts them;
    // the folder an earlier version used is gone.
    std::string folder = path::stringByAppendingPathComponent(
        path::stringByAppendingPathComponent(CommonUtils::getAppCacheFolderPath(), "pdfreader"),
        viewer->pdfDocument()->guid());
    EXPECT_FALSE(fs::existsAtPath(earlier));
    auto files = fs::contentsOfDirectory(folder);
    ASSERT_TRUE(files);
    int gridThumbs = 0;
    std::string suffix = pad() ? "-240x240.png" : "-144x144.png";
    for (const auto &name : *files) {
        // The length is tested first because the sizes are unsigned: for a name shorter than the
        // suffix the subtraction would wrap round and compare would throw.
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        ++gridThumbs;
        // Read back from the file, so the limit is checked on the pixels stored and not only on
        // the size shown.
        auto image = UIImage::imageWithContentsOfFile(folder + "/" + name);
        ASSERT_TRUE(image) << name;
        EXPECT_LE(image->pixelWidth(), int(max.width)) << name;
        EXPECT_LE(image->pixelHeight(), int(max.height)) << name;
    }
    EXPECT_EQ(gridThumbs, 3);
    // A second navigator takes them from the cache at once.
    root->dismissViewControllerAnimatedCompletion(false);
    // With the memory cache empty, the images for the second navigator have to come from the files
    // just checked.
    pdf::ThumbCache::shared().clearMemory();
    navigator = PDFOutlineViewController::initWithReaderDocument(viewer->pdfDocument());
    root->presentViewControllerAnimatedCompletion(UINavigationController::create(navigator), false);
    MainLoop::drain();
    ASSERT_TRUE(cell(0));
    EXPECT_TRUE(cell(0)->imageView()->image());
    // Only drain has run since, without waiting for drawings, so the grid has its image and
    // nothing is left to draw.
    EXPECT_EQ(pdf::ThumbCache::shared().pendingCount(), 0);
}

// The generator ends each test's name with the idiom, which shows in a report which of the two
// runs failed.
INSTANTIATE_TEST_SUITE_P(Idioms, PDFOutlineTest, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         [](const auto &info) { return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone"; });

} // namespace
