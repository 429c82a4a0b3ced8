// The library's views and cache: the thumbnail cache's folders and files,
// the page view's zoom and taps, the page bar's strip and the thumbnail
// grid's cells.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Uuid.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfPageBar.h"
#include "platform/pdf/PdfPageView.h"
#include "platform/pdf/PdfThumbsView.h"
#include "platform/pdf/ThumbCache.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;
using namespace platform::pdf;
namespace fx = testsupport::pdf;

namespace {

// Runs the thumbnail cache, page view, page bar and thumbnail grid against small generated
// documents and checks what they return, store and report. The PDF tests share a fixture that
// gives each test its own container, document and identifier, while the cache itself is one shared
// object that outlives a test. Images that are not already held arrive through blocks, so a test
// has to run the main loop before it looks at results. Taps and picks are simulated with plain
// points and indexes, aimed at link centres taken from the fixtures.
CGPoint middle(const CGRect &r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

class PdfViewsTest : public ::testing::Test {
protected:
    // The order matters: pending drawings finish first, while the container's files still exist,
    // then blocks already queued on the main loop run, and memory is cleared last so that images
    // which arrived late go too. Members such as the container are destroyed only after this
    // returns.
    void TearDown() override
    {
        EXPECT_TRUE(MainLoop::runUntil([] { return ThumbCache::shared().pendingCount() == 0; }, 120));
        MainLoop::drain();
        ThumbCache::shared().clearMemory();
    }

    // Turns the cache's two ways of answering into one. An image already held is returned directly
    // and leaves `delivered` untouched; otherwise the main loop runs until the block has been
    // called. A null result alone is ambiguous, so callers that expect a refusal pass `delivered`
    // to tell a null answer from no answer.
    std::shared_ptr<UIImage> waitForThumb(const ThumbRequest &request, bool *delivered = nullptr)
    {
        std::shared_ptr<UIImage> got;
        bool done = false;
        auto now = ThumbCache::shared().thumbRequest(request, [&](std::shared_ptr<UIImage> image) {
            got = image;
            done = true;
        });
        if (now) return now;
        EXPECT_TRUE(MainLoop::runUntil([&] { return done; }, 60));
        if (delivered) *delivered = done;
        return got;
    }

    // Must stay declared before `pdf`, whose initializer writes into the container's folder;
    // members are initialized in declaration order.
    testsupport::ScopedContainer container;
    std::string pdf = fx::makePdf(container.dir().file("doc.pdf"), {.pages = 3});
    // A new identifier for each test, so nothing cached under another test's identifier can answer
    // its requests.
    std::string guid = createUUIDString();
};

TEST_F(PdfViewsTest, ThumbnailsAreWrittenOnlyBelowTheirOwnFolderAndFitTheSize)
{
    std::string folder = ThumbCache::folderForGUID(guid);
    EXPECT_EQ(folder, Container::shared().cachesPath() + "/pdfreader/" + guid);
    auto image = waitForThumb({pdf, "", guid, 2, {144, 144}});
    ASSERT_TRUE(image);
    EXPECT_LE(image->pixelWidth(), 144);
    // The 300 x 400 page is fitted into the 144 x 144 box by its height: the scale is 144 / 400 =
    // 0.36, which leaves a width of about 108.
    EXPECT_EQ(image->pixelHeight(), 144);
    auto files = fs::contentsOfDirectory(folder);
    ASSERT_TRUE(files);
    // The name holds the page and the box asked for, not the narrower size of the image that came
    // out.
    EXPECT_EQ(*files, std::vector<std::string>{"2-144x144.png"}) << "no temporary file left behind";
    // Held now: answered at once.
    EXPECT_TRUE(ThumbCache::shared().thumbRequest({pdf, "", guid, 2, {144, 144}}, {}));

    // Parent paths, an empty name, an absolute path, a well-formed identifier with a parent step
    // after it, and one that is a single digit too long. An empty folder path is how the cache
    // refuses each of them.
    for (std::string bad : {"../../Documents", "", "..", "12345678-1234-1234-1234-1234567890ab/..",
                            "/etc", "12345678-1234-1234-1234-1234567890abc"}) {
        EXPECT_EQ(ThumbCache::folderForGUID(bad), "") << bad;
        bool delivered = false;
        EXPECT_FALSE(waitForThumb({pdf, "", bad, 1, {144, 144}}, &delivered)) << bad;
        // A refusal still calls the block, with a null image, so a caller is not left waiting.
        EXPECT_TRUE(delivered);
        // Removing or touching by a refused identifier has to be a no-op. The checks after the
        // loop would show a lost document, a lost cache folder or a stray new one.
        ThumbCache::shared().removeThumbCacheWithGUID(bad);
        ThumbCache::shared().touchThumbCacheWithGUID(bad);
    }
    EXPECT_TRUE(fs::isRegularFile(pdf)) << "nothing outside the cache was removed";
    auto caches = fs::contentsOfDirectory(Container::shared().cachesPath() + "/pdfreader");
    ASSERT_TRUE(caches);
    EXPECT_EQ(*caches, std::vector<std::string>{guid});

    ThumbCache::shared().removeThumbCacheWithGUID(guid);
    EXPECT_FALSE(fs::existsAtPath(folder));
}

TEST_F(PdfViewsTest, PagesThatDoNotDrawGetNoThumbnail)
{
    std::string scrambled = fx::scrambledCopy(pdf, container.dir().file("scrambled.pdf"), 2);
    std::string locked = fx::encryptedCopy(pdf, container.dir().file("locked.pdf"), "pw");
    // The fixture reports which page fails to draw. Pages count from 1, so a lower answer would
    // leave nothing to test.
    int broken = fx::firstBrokenPage(scrambled);
    ASSERT_GE(broken, 1);
    EXPECT_FALSE(waitForThumb({scrambled, "", guid, broken, {100, 100}}));
    // Page 9 of a three-page document, then a locked document without its password; the same
    // locked document draws once the password is given.
    EXPECT_FALSE(waitForThumb({pdf, "", guid, 9, {100, 100}}));
    EXPECT_FALSE(waitForThumb({locked, "", guid, 1, {100, 100}}));
    EXPECT_TRUE(waitForThumb({locked, "pw", guid, 3, {100, 100}}));
    auto files = fs::contentsOfDirectory(ThumbCache::folderForGUID(guid));
    ASSERT_TRUE(files);
    // All four requests used one identifier, so this single name also shows that the failed ones
    // wrote no file.
    EXPECT_EQ(*files, std::vector<std::string>{"3-100x100.png"});
}

// Drawing is locked per file: while one document's drawing lock is held
// (a slow page), another document's page images still come.
TEST_F(PdfViewsTest, ADocumentHeldUpDoesNotHoldUpAnother)
{
    const std::string other = fx::makePdf(container.dir().file("other.pdf"), {.pages = 2});
    const std::string otherGuid = createUUIDString();
    auto held = PdfDocument::holdDrawingLockForTesting(pdf);
    bool slowDone = false;
    std::shared_ptr<UIImage> slowImage;
    // The block writes to locals of this test, so the test has to wait for it before returning.
    EXPECT_FALSE(ThumbCache::shared().thumbRequest({pdf, "", guid, 1, {100, 100}}, [&](std::shared_ptr<UIImage> image) {
        slowImage = image;
        slowDone = true;
    }));
    EXPECT_TRUE(waitForThumb({other, "", otherGuid, 1, {100, 100}}));
    EXPECT_TRUE(waitForThumb({other, "", otherGuid, 2, {100, 100}}));
    // Both waits above ran the main loop, so an answer for the held document would have been
    // delivered by now.
    EXPECT_FALSE(slowDone);
    // Released before the wait below, which could not end while the lock is held.
    held.unlock();
    ASSERT_TRUE(MainLoop::runUntil([&] { return slowDone; }, 60));
    EXPECT_TRUE(slowImage);
}

// The drawings a closed viewer asked for and that still wait are never
// drawn; a page asked again afterwards is drawn as usual.
TEST_F(PdfViewsTest, CancelledDrawingsAreNeverDrawn)
{
    auto held = PdfDocument::holdDrawingLockForTesting(pdf);
    int delivered = 0;
    // Three pages at two sizes make six separate drawings. The repeated request for page 1 at 100
    // joins one of them, so the pending count stays at 6 and not 7.
    for (int page = 1; page <= 3; ++page)
        for (double side : {100.0, 40.0})
            EXPECT_FALSE(ThumbCache::shared().thumbRequest({pdf, "", guid, page, {side, side}},
                                                          [&](std::shared_ptr<UIImage>) { ++delivered; }));
    // The same page asked twice while it waits is drawn once.
    EXPECT_FALSE(ThumbCache::shared().thumbRequest({pdf, "", guid, 1, {100, 100}}, [&](std::shared_ptr<UIImage>) { ++delivered; }));
    EXPECT_EQ(ThumbCache::shared().pendingCount(), 6);
    const uint64_t rendered = PdfDocument::renderCount();
    // Cancelled while the lock is still held; after the unlock the waiting drawings could start
    // before the cancel reached them.
    ThumbCache::shared().cancelRequestsWithGUID(guid);
    held.unlock();
    ASSERT_TRUE(MainLoop::runUntil([] { return ThumbCache::shared().pendingCount() == 0; }, 60));
    // Lets a wrongly delivered block run before the counter is checked.
    MainLoop::drain();
    EXPECT_EQ(PdfDocument::renderCount(), rendered);
    EXPECT_EQ(delivered, 0);
    // The folder may not exist when nothing was drawn, which counts as empty here.
    auto files = fs::contentsOfDirectory(ThumbCache::folderForGUID(guid)).value_or(std::vector<std::string>{});
    EXPECT_TRUE(files.empty());

    EXPECT_TRUE(waitForThumb({pdf, "", guid, 1, {100, 100}}));
    EXPECT_EQ(PdfDocument::renderCount(), rendered + 1);
}

// The page view's image of a page and the page bar's come from one drawing:
// the bar's small image is scaled down from the view's, on its way or held;
// so is any smaller image of that page. A larger size, or another page, is
// drawn.
TEST_F(PdfViewsTest, APageIsDrawnOnceForThePageViewAndThePageBar)
{
    const uint64_t rendered = PdfDocument::renderCount();
    auto view = PdfPageView::create(CGRectMake(0, 0, 600, 800), pdf, 2, "");
    auto bar = PdfPageBar::create(CGRectMake(0, 0, 320, 48), pdf, "", guid, 3);
    // The view asks first, so its larger image of page 2 is held or on its way when the bar wants
    // the same page small.
    view->showPageThumb(guid);
    bar->updatePagebar(2);
    // Stops the test on a mismatch, because `strip` indexes the images 0 to 2 without a check.
    ASSERT_EQ(bar->stripPages(), (std::vector<int>{1, 2, 3}));
    auto strip = [&](int i) { return bar->stripImages()[i]->image(); };
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->thumbView()->image() && strip(0) && strip(1) && strip(2); }, 60));
    // Page 2 once for both; pages 1 and 3 for the bar.
    EXPECT_EQ(PdfDocument::renderCount(), rendered + 3);
    // Fitted as a drawing of its own at that size is (another document
    // identifier: nothing held), and as white around the text.
    auto drawn =
        waitForThumb({pdf, "", createUUIDString(), 2, {PdfPageBar::kStripThumbWidth, PdfPageBar::kStripThumbHeight}});
    ASSERT_TRUE(drawn);
    EXPECT_EQ(strip(1)->pixelWidth(), drawn->pixelWidth());
    EXPECT_EQ(strip(1)->pixelHeight(), drawn->pixelHeight());
    EXPECT_GT(strip(1)->pixelAt(0, 0)[0], 200);

    // The view's image was made for a 256 x 256 box, as the file names below show. A side of 160
    // can be scaled down from it, while 400 is larger and costs one more drawing.
    struct Case {
        double side;
        bool drawn;
    } cases[] = {{160, false}, {400, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.side);
        const uint64_t before = PdfDocument::renderCount();
        auto image = waitForThumb({pdf, "", guid, 2, {c.side, c.side}});
        ASSERT_TRUE(image);
        EXPECT_LE(std::max(image->pixelWidth(), image->pixelHeight()), int(c.side));
        EXPECT_EQ(PdfDocument::renderCount(), before + (c.drawn ? 1 : 0));
    }
    auto files = fs::contentsOfDirectory(ThumbCache::folderForGUID(guid));
    ASSERT_TRUE(files);
    std::sort(files->begin(), files->end());
    // Images that were scaled down are stored like drawn ones. The comparison drawing is absent
    // because it used another identifier. Sorting is by text, which puts 2-160x160 before 2-24x32.
    EXPECT_EQ(*files, (std::vector<std::string>{"1-24x32.png", "2-160x160.png", "2-24x32.png", "2-256x256.png",
                                                "2-400x400.png", "3-24x32.png"}));
}

TEST_F(PdfViewsTest, PageViewMapsTapsThroughFitZoomAndScroll)
{
    // A 600 x 800 view shows the 300 x 400 page at twice its size.
    auto view = PdfPageView::create(CGRectMake(0, 0, 600, 800), pdf, 1, "");
    ASSERT_TRUE(view->isPageLoaded());
    auto scaled = [](const CGRect &r, double s) { return CGRectMake(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s); };
    auto hit = view->processSingleTap(middle(scaled(fx::kHttpsLink, 2)));
    EXPECT_EQ(hit.kind, TapResult::Kind::WebAddress);
    EXPECT_EQ(hit.address, "https://example.com/a");
    hit = view->processSingleTap(middle(scaled(fx::kNamedLink, 2)));
    EXPECT_EQ(hit.kind, TapResult::Kind::Page);
    EXPECT_EQ(hit.page, 3);
    for (const CGRect &r : {fx::kScriptLink, fx::kFileLink})
        EXPECT_EQ(view->processSingleTap(middle(scaled(r, 2))).kind, TapResult::Kind::Nothing);

    view->zoomIncrement();
    EXPECT_DOUBLE_EQ(view->zoomScale(), PdfPageView::kZoomStep);
    EXPECT_DOUBLE_EQ(view->contentSize().width, 600 * PdfPageView::kZoomStep);
    // Page points reach the screen through the fit scale of 2 multiplied by the zoom.
    double s = 2 * PdfPageView::kZoomStep;
    view->setContentOffset({100, 50});
    CGPoint target = middle(scaled(fx::kHttpLink, s));
    // Taps are given in the view's coordinates, so the scroll offset is taken off the point in the
    // content.
    hit = view->processSingleTap({target.x - 100, target.y - 50});
    EXPECT_EQ(hit.address, "http://example.com/plain");
    // Ten steps go past the limit in either direction, so the zoom must stop exactly at the
    // maximum and then exactly at 1.
    for (int i = 0; i < 10; ++i) view->zoomIncrement();
    EXPECT_DOUBLE_EQ(view->zoomScale(), PdfPageView::kMaximumZoom);
    for (int i = 0; i < 10; ++i) view->zoomDecrement();
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1);
    view->zoomIncrement();
    view->zoomReset();
    EXPECT_DOUBLE_EQ(view->zoomScale(), 1);
    EXPECT_EQ(view->contentOffset().x, 0);

    // Page 7 of three: the view is still created, but it gives a reason, ignores taps and has no
    // text.
    auto missing = PdfPageView::create(CGRectMake(0, 0, 300, 400), pdf, 7, "");
    EXPECT_FALSE(missing->isPageLoaded());
    EXPECT_FALSE(missing->failureReason().empty());
    EXPECT_EQ(missing->processSingleTap({50, 50}).kind, TapResult::Kind::Nothing);
    EXPECT_TRUE(missing->pageText().empty());
}

TEST(PdfWebAddress, OnlyHttpHttpsOrSchemeLessAddressesPass)
{
    // A scheme is matched whatever its case. In example.com/a:b the colon comes after a slash, so
    // it does not mark a scheme and the address passes.
    struct Case {
        const char *uri;
        bool passes;
    } cases[] = {
        {"https://example.com", true}, {"HTTP://EXAMPLE.COM", true},  {"www.example.com", true},
        {"www2.example.com/x", true},  {"example.com/a:b", true},     {"javascript:alert(1)", false},
        {"file:///etc/passwd", false}, {"mailto:a@b.c", false},       {"ftp://host/file", false},
        {"JavaScript:x", false},       {"data:text/html,hi", false},  {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(webAddressOfUri(c.uri).has_value(), c.passes) << c.uri;
}

TEST_F(PdfViewsTest, PageBarSpreadsItsStripAndOffersOnlyPages)
{
    struct PickLog : PdfPageBarDelegate {
        std::vector<int> picked;
        void pagebarGotoPage(PdfPageBar &, int page) override { picked.push_back(page); }
    };
    auto log = std::make_shared<PickLog>();
    // The strip spreads over the page count passed in, here 40, although the document has three
    // pages. Thumbnails are 24 wide with gaps of 4: eleven take 11 * 24 + 10 * 4 = 304, exactly
    // the 320 less 16 of margin.
    auto wide = PdfPageBar::create(CGRectMake(0, 0, 320, 48), pdf, "", guid, 40);
    EXPECT_EQ(wide->stripPages().size(), 11u); // (320 - 16 + 4) / 28
    EXPECT_EQ(wide->stripPages().front(), 1);
    EXPECT_EQ(wide->stripPages().back(), 40);
    auto small = PdfPageBar::create(CGRectMake(0, 0, 320, 48), pdf, "", guid, 3);
    EXPECT_EQ(small->stripPages(), (std::vector<int>{1, 2, 3}));
    small->setDelegate(log);
    small->updatePagebar(2);
    EXPECT_EQ(small->pageLabelText(), "2 of 3");
    EXPECT_TRUE(small->simulatePickPage(3));
    EXPECT_FALSE(small->simulatePickPage(0));
    EXPECT_FALSE(small->simulatePickPage(4));
    // Once hidden, the bar refuses even a valid page, so the log keeps only the pick of page 3.
    small->hidePagebar();
    EXPECT_FALSE(small->simulatePickPage(1));
    EXPECT_EQ(log->picked, std::vector<int>{3});
    EXPECT_TRUE(MainLoop::runUntil([&] { return ThumbCache::shared().pendingCount() == 0; }, 60));
    for (auto &image : small->stripImages()) {
        ASSERT_TRUE(image->image());
        EXPECT_LE(image->image()->pixelWidth(), int(PdfPageBar::kStripThumbWidth));
        EXPECT_LE(image->image()->pixelHeight(), int(PdfPageBar::kStripThumbHeight));
    }
}

// Data source and recorder in one. A test sets `count` before a reload, and `made` grows only when
// the grid asks for a new cell, which is how reuse becomes visible.
struct GridLog : PdfThumbsViewDelegate {
    int count = 0;
    int made = 0;
    std::vector<int> filled, refreshed, selected, pressed;
    int numberOfThumbsInThumbsView(PdfThumbsView &) override { return count; }
    PdfThumbCellPtr thumbsViewThumbCellWithFrame(PdfThumbsView &, CGRect frame) override
    {
        ++made;
        return std::make_shared<PdfThumbCell>(frame);
    }
    void thumbsViewUpdateThumbCellForIndex(PdfThumbsView &, PdfThumbCell &, int index) override { filled.push_back(index); }
    void thumbsViewRefreshThumbCellForIndex(PdfThumbsView &, PdfThumbCell &, int index) override { refreshed.push_back(index); }
    void thumbsViewDidSelectThumbWithIndex(PdfThumbsView &, int index) override { selected.push_back(index); }
    void thumbsViewDidPressThumbWithIndex(PdfThumbsView &, int index) override { pressed.push_back(index); }
};

TEST(PdfThumbsView, OnlyRowsInViewHaveCellsAndCellsAreReused)
{
    auto grid = PdfThumbsView::create(CGRectMake(0, 0, 320, 480));
    auto log = std::make_shared<GridLog>();
    log->count = 100;
    grid->setDelegate(log);
    grid->setThumbSize({160, 160});
    grid->reloadThumbsContentOffset({0, 0});
    // Cells of 160 in a width of 320 give two columns, so 100 thumbnails need 50 rows. Index 3 is
    // then the second column of the second row, at (160, 160).
    EXPECT_EQ(grid->contentSize().height, 50 * 160);
    EXPECT_EQ(grid->visibleCells().size(), 6u); // 2 columns x 3 rows
    EXPECT_EQ(grid->frameForIndex(3).origin.x, 160);
    EXPECT_EQ(grid->frameForIndex(3).origin.y, 160);
    int made = log->made;
    // Scrolls to row 20, whose first index is 20 * 2 = 40.
    grid->setContentOffset({0, 160 * 20});
    EXPECT_EQ(grid->visibleCells().begin()->first, 40);
    EXPECT_EQ(log->made, made) << "cells leaving the view were reused";
    // Index 99 is in the last row, so centring it would scroll past the end; the offset stops at
    // 8000 - 480 = 7520.
    grid->reloadThumbsCenterOnIndex(99);
    EXPECT_EQ(grid->insetContentOffset().y, 50 * 160 - 480) << "kept within the content";
    EXPECT_TRUE(grid->visibleCells().count(99));
    grid->reloadThumbsCenterOnIndex(0);
    EXPECT_EQ(grid->insetContentOffset().y, 0);
    // With the offset back at 0, x 200 falls in column 1 and y 170 in row 1, giving 1 * 2 + 1 = 3.
    // A point above the content has no index and gives -1.
    EXPECT_EQ(grid->indexAtPoint({200, 170}), 3);
    EXPECT_EQ(grid->indexAtPoint({200, -5}), -1);
    grid->refreshThumbWithIndex(3);
    grid->refreshThumbWithIndex(90); // not in view: nothing
    EXPECT_EQ(log->refreshed, std::vector<int>{3});
    // A simulated tap needs a valid index, not a visible cell: 57 is out of view yet reported,
    // while 100 is one past the last.
    EXPECT_TRUE(grid->simulateTapOnThumb(57));
    EXPECT_TRUE(grid->simulateLongPressOnThumb(2));
    EXPECT_FALSE(grid->simulateTapOnThumb(100));
    EXPECT_EQ(log->selected, std::vector<int>{57});
    EXPECT_EQ(log->pressed, std::vector<int>{2});
    // With no thumbnails left there is nothing to scroll, so the requested offset of 500 is
    // brought back to 0.
    log->count = 0;
    grid->reloadThumbsContentOffset({0, 500});
    EXPECT_TRUE(grid->visibleCells().empty());
    EXPECT_EQ(grid->insetContentOffset().y, 0);
}

} // namespace
