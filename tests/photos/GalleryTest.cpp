// The photo gallery: which pages exist around the current one, which load
// their full image and in what order (RETR commands counted at a real FTP
// peer for remote lists), the "screen_" and "thumb_" copies, the zoom range
// by image size, double taps, paging by drag and deceleration, stopped pages
// that drop their results, and broken images that leave empty pages.
#include "photos/PhotoGalleryScrollView.h"

#include "browser/ThumbnailGenerator.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIScreen.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/PyFtpServer.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

using namespace platform;

namespace {

// Keeps the gallery's page reports in order, so a test can check how many came as well as what
// they said. The page number counts from 1, while the gallery's own index counts from 0.
struct PageRecorder : PageScrollViewDelegate {
    struct Call {
        int page, count;
        KQMetadataPtr file;
    };
    std::vector<Call> calls;
    void didScrollToPageWithPageCountWithFile(int page, int count, const KQMetadataPtr &file) override
    {
        calls.push_back({page, count, file});
    }
};

// Waits until every job queued on the gallery's loading queue so far has
// run, pumping the main loop meanwhile (the jobs wait for it).
void settleGalleryQueue()
{
    // The flag is shared with the job because the wait below can time out and return while the job
    // is still queued. A plain local would then be gone when the job sets it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    dispatch::async(PhotoGalleryScrollView::galleryQueue(), [done] { *done = true; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return done->load(); }, 60));
    // The jobs may have handed work to the main queue just before the flag was set; draining runs
    // it, so tests see the final state of the pages.
    MainLoop::drain();
}

// A slot in pageViews() that is null stands for a page that is not made at present, so the result
// is the sorted list of indexes that have a view.
std::vector<int> existingPages(const PhotoGalleryScrollView &gallery)
{
    std::vector<int> pages;
    for (size_t i = 0; i < gallery.pageViews().size(); ++i)
        if (gallery.pageViews()[i])
            pages.push_back(static_cast<int>(i));
    return pages;
}

// Both ends are included: range(2, 12) has eleven entries, the current page 7 and five on each
// side.
std::vector<int> range(int from, int to)
{
    std::vector<int> out;
    for (int i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

// Fixture with a home folder and a recorder of its own for each test. The loading queue is static
// and outlives a gallery, which is why tests settle it before they open another gallery or end.
class GalleryTest : public ::testing::Test {
protected:
    // count local images "img<i>.jpg" in Documents.
    KQMetadataList localImages(int count, int width = 64, int height = 48)
    {
        KQMetadataList files;
        for (int i = 0; i < count; ++i) {
            auto entry = std::make_shared<KQMetadata>();
            entry->name = "img" + std::to_string(i) + ".jpg";
            entry->path = documents() + "/" + entry->name;
            entry->isLocalFile = true;
            entry->fileType = KQFileTypeImage;
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and does
            // not compile in a function that returns a list.
            EXPECT_TRUE(testsupport::makeJpeg(entry->path, width, height));
            files.push_back(entry);
        }
        return files;
    }
    std::string documents() const { return home.container().home() + "/Documents"; }

    // The frame given is 100 points wide, but the gallery widens itself to 120, so page i begins
    // at offset i * 120. The offsets in the tests below are built on that step. The delegate and
    // the server are set before loadGallery(), which already reports the first page and starts
    // loading.
    PhotoGalleryScrollViewPtr open(KQMetadataList files, int current, ServerInfoPtr server = nullptr)
    {
        auto gallery = PhotoGalleryScrollView::initWithFrame(CGRectMake(0, 0, 100, 150));
        gallery->setFiles(std::move(files));
        gallery->setCurrentPage(current);
        gallery->setPageDelegate(recorder);
        gallery->setServerInfo(std::move(server));
        gallery->loadGallery();
        return gallery;
    }

    remotetest::RemoteTestHome home;
    std::shared_ptr<PageRecorder> recorder = std::make_shared<PageRecorder>();
};

// The files named here do not exist on disk: the test is about which page views are made, and that
// does not depend on an image being readable.
TEST_F(GalleryTest, PagesExistWithinFiveOfTheCurrentPage)
{
    KQMetadataList files;
    for (int i = 0; i < 20; ++i) {
        auto entry = std::make_shared<KQMetadata>();
        entry->name = "missing" + std::to_string(i) + ".jpg";
        entry->path = documents() + "/" + entry->name;
        entry->isLocalFile = true;
        files.push_back(entry);
    }
    auto gallery = open(files, 7);
    EXPECT_EQ(gallery->frame().size.width, 120);
    EXPECT_EQ(gallery->contentSize().width, 20 * 120);
    // 7 - 5 = 2 and 7 + 5 = 12, both inside the list of 20, so nothing is cut off here.
    EXPECT_EQ(existingPages(*gallery), range(2, 12));
    EXPECT_EQ(gallery->contentOffset().x, 7 * 120);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0].page, 8);
    EXPECT_EQ(recorder->calls[0].count, 20);
    EXPECT_EQ(recorder->calls[0].file, files[7]);

    // Holds on to page 2 before the jump. The gallery lets go of it, and this reference is what
    // allows its state to be looked at afterwards.
    auto dropped = gallery->pageViews()[2];
    gallery->goToPage(15);
    // 15 - 5 = 10, while 15 + 5 = 20 lies past the end and is cut to the last index, 19.
    EXPECT_EQ(existingPages(*gallery), range(10, 19));
    // A dropped page has to be stopped as well as taken off the screen, since a job already queued
    // may still hold it and bring a result.
    EXPECT_TRUE(dropped->stopLoading());
    EXPECT_FALSE(dropped->superview());
    EXPECT_EQ(gallery->contentOffset().x, 15 * 120);
    settleGalleryQueue();

    auto single = open({files[0]}, 0);
    EXPECT_EQ(existingPages(*single), std::vector<int>{0});
    settleGalleryQueue();
}

TEST_F(GalleryTest, LocalListLoadsCurrentPreviousAndNextOnly)
{
    // With six images and page 3 current, each page lies within five of it and exists. Pages 0, 1
    // and 5 therefore show that having a view is not the same as loading an image.
    auto files = localImages(6);
    auto gallery = open(files, 3);
    settleGalleryQueue();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const bool loads = i >= 2 && i <= 4;
        const auto &page = gallery->pageViews()[i];
        ASSERT_TRUE(page);
        EXPECT_EQ(page->isLoadedFullResolutionImage(), loads);
        EXPECT_EQ(page->shown() == PhotoScrollView::Shown::Full, loads);
        EXPECT_EQ(page->shown() == PhotoScrollView::Shown::Loading, !loads);
        // The gallery shares the metadata objects with this list, so the path a load fills in can
        // be read here. It stays empty for a page that was not loaded.
        EXPECT_EQ(files[i]->localPath.empty(), !loads);
    }
    EXPECT_EQ(gallery->consoleText(), "image 4 of 6: img3.jpg (full)");
    EXPECT_EQ(gallery->pageViews()[3]->imageView()->viewWithTag(PhotoScrollView::kLoadingViewTag), nullptr);
    EXPECT_NE(gallery->pageViews()[0]->imageView()->viewWithTag(PhotoScrollView::kLoadingViewTag), nullptr);
}

TEST_F(GalleryTest, ScreenAndThumbnailCopiesAreMadeOnceAndShownAtOnceLater)
{
    auto files = localImages(1, 1200, 900);
    auto gallery = open(files, 0);
    settleGalleryQueue();
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(files[0], nullptr);
    ImageFileInfo screen, thumb;
    OptError error;
    ASSERT_TRUE(readImageFileInfo(folder + "/screen_img0.jpg", screen, error));
    ASSERT_TRUE(readImageFileInfo(folder + "/thumb_img0.jpg", thumb, error));
    EXPECT_EQ(std::max(screen.width, screen.height), ThumbnailGenerator::kScreenImageMaxSize);
    // The thumbnail is square in pixels, although the source is 1200 × 900, and its side grows
    // with the screen's scale. The screen copy keeps the shape and is bound by its longer side.
    const int thumbSide = int(ThumbnailGenerator::kThumbnailPoints * UIScreen::mainScreen().scale());
    EXPECT_EQ(thumb.width, thumbSide);
    EXPECT_EQ(thumb.height, thumbSide);
    // The full image is no larger than the display maximum.
    auto full = gallery->pageViews()[0]->imageView()->image();
    ASSERT_TRUE(full);
    EXPECT_LE(std::max(full->pixelWidth(), full->pixelHeight()), CommonUtils::maxImageSizeForDisplay());
    // The full image keeps its 1200 pixels and so was not replaced by the smaller screen copy.
    EXPECT_EQ(full->pixelWidth(), 1200);

    gallery->stopLoadingPages();
    // The page is examined before the queue is settled or the main loop is run. The screen copy
    // must therefore be put up while the gallery opens, not by a later job.
    auto again = open(files, 0);
    const auto &page = again->pageViews()[0];
    EXPECT_EQ(page->shown(), PhotoScrollView::Shown::ScreenCopy);
    EXPECT_FALSE(page->needGenerateScreenImage());
    EXPECT_EQ(page->imageView()->viewWithTag(PhotoScrollView::kLoadingViewTag), nullptr);
    EXPECT_EQ(again->consoleText(), "image 1 of 1: img0.jpg (screen copy)");
    settleGalleryQueue();
}

// An image replaced by another of the same name (a new download, an
// overwrite) is never shown from the earlier file's screen copy: the page
// waits for the new file and makes its copies again.
TEST_F(GalleryTest, AReplacedImageGetsScreenAndThumbnailCopiesOfItsOwn)
{
    auto files = localImages(1, 1200, 900);
    auto gallery = open(files, 0);
    settleGalleryQueue();
    gallery->stopLoadingPages();
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(files[0], nullptr);
    ImageFileInfo screen;
    OptError error;
    ASSERT_TRUE(readImageFileInfo(folder + "/screen_img0.jpg", screen, error));
    // The longer side of 1200 × 900 becomes 480. This is the value that must change once the file
    // is replaced.
    ASSERT_EQ(screen.width, 480);

    // The new file is dated an hour before the old one, so the existing copies are newer than the
    // image they no longer show. A test that merely asked whether the copy is newer than its
    // source would keep them.
    const auto earlier = testsupport::modificationTime(files[0]->path);
    ASSERT_FALSE(fs::removeItem(files[0]->path));
    ASSERT_TRUE(testsupport::makeJpeg(files[0]->path, 300, 600));
    testsupport::setModificationTime(files[0]->path, earlier - 3600); // a download keeping the server's date
    auto again = open(files, 0);
    const auto &page = again->pageViews()[0];
    // Checked before settling, since a stale copy would be up from the moment the gallery opens
    // and be replaced soon after.
    EXPECT_NE(page->shown(), PhotoScrollView::Shown::ScreenCopy);
    EXPECT_TRUE(page->needGenerateScreenImage());
    settleGalleryQueue();
    EXPECT_EQ(page->shown(), PhotoScrollView::Shown::Full);
    ASSERT_TRUE(readImageFileInfo(folder + "/screen_img0.jpg", screen, error));
    // 300 × 600 is upright, so now the height is brought to 480 and the width follows as 240. The
    // earlier copy was 480 wide, so the two cannot be mistaken for each other.
    EXPECT_EQ(screen.width, 240);
    EXPECT_EQ(screen.height, 480);
    EXPECT_TRUE(ThumbnailGenerator::isCurrentCopy(folder + "/thumb_img0.jpg", files[0]->path));
}

// An image above the decoder's pixel cap is shrunk while it is decoded: a
// 12000 x 9000 JPEG (108 megapixels) shows, and gets its copies.
TEST_F(GalleryTest, AnImageAboveThePixelCapShowsAndGetsItsCopies)
{
    auto entry = std::make_shared<KQMetadata>();
    entry->name = "huge.jpg";
    entry->path = documents() + "/huge.jpg";
    entry->isLocalFile = true;
    entry->fileType = KQFileTypeImage;
    // The picture is written by the vips command-line program, which has to be installed where the
    // tests run.
    ASSERT_EQ(testsupport::runProgramCollecting({"vips", "black", entry->path, "12000", "9000", "--bands", "3"}).exitCode, 0);
    auto gallery = open({entry}, 0);
    settleGalleryQueue();
    const auto &page = gallery->pageViews()[0];
    EXPECT_EQ(page->shown(), PhotoScrollView::Shown::Full);
    auto full = page->imageView()->image();
    ASSERT_TRUE(full);
    // The width is the longer side, so it is the one brought down to the display maximum. The
    // copies below keep the 4:3 shape: 480 × 360.
    EXPECT_EQ(full->pixelWidth(), CommonUtils::maxImageSizeForDisplay());
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(entry, nullptr);
    ImageFileInfo screen, thumb;
    OptError error;
    ASSERT_TRUE(readImageFileInfo(folder + "/screen_huge.jpg", screen, error));
    EXPECT_EQ(screen.width, 480);
    EXPECT_EQ(screen.height, 360);
    ASSERT_TRUE(readImageFileInfo(folder + "/thumb_huge.jpg", thumb, error));
    EXPECT_EQ(thumb.width, int(ThumbnailGenerator::kThumbnailPoints * UIScreen::mainScreen().scale()));
}

TEST_F(GalleryTest, ZoomRangeFollowsTheImageSize)
{
    // The page's image view is 100 × 150 points.
    struct Case {
        int width, height;
        // The expected maximum is the larger of image width / 100 and image height / 150, but at
        // least 2. For 50 × 75 the ratio is 0.5, which gives 2; 400 × 300 has 4 and 2, which gives
        // 4.
        double maximum;
    } cases[] = {{50, 75, 2.0}, {100, 150, 2.0}, {200, 300, 2.0}, {400, 600, 4.0}, {400, 300, 4.0}};
    KQMetadataList files;
    for (const auto &c : cases) {
        auto entry = std::make_shared<KQMetadata>();
        entry->name = std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg";
        entry->path = documents() + "/" + entry->name;
        entry->isLocalFile = true;
        ASSERT_TRUE(testsupport::makeJpeg(entry->path, c.width, c.height));
        files.push_back(entry);
    }
    auto gallery = open(files, 0);
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]->name);
        // Opening at page 0 loads just that page and the next one, so each page is visited in
        // turn. The zoom range is read after its full image is up.
        gallery->goToPage(static_cast<int>(i));
        settleGalleryQueue();
        const auto &page = gallery->pageViews()[i];
        ASSERT_EQ(page->shown(), PhotoScrollView::Shown::Full);
        EXPECT_EQ(page->minimumZoomScale(), 1.0);
        EXPECT_DOUBLE_EQ(page->maximumZoomScale(), cases[i].maximum);
        EXPECT_EQ(page->frame().origin.x, i * 120.0);
    }
}

TEST_F(GalleryTest, DoubleTapAndPinchZoom)
{
    // 400 × 600 gives a maximum of 4, which leaves room for a scale of 2.5 that is neither end of
    // the range.
    auto files = localImages(1, 400, 600);
    auto gallery = open(files, 0);
    settleGalleryQueue();
    auto page = gallery->pageViews()[0];
    ASSERT_EQ(page->maximumZoomScale(), 4.0);
    // At the minimum a double tap goes to the maximum, and the second one returns to the minimum.
    ASSERT_TRUE(page->doubleTapRecognizer()->simulateTapsAt(CGPointMake(50, 50), 2, 1));
    EXPECT_EQ(page->zoomScale(), 4.0);
    ASSERT_TRUE(page->doubleTapRecognizer()->simulateTapsAt(CGPointMake(50, 50), 2, 1));
    EXPECT_EQ(page->zoomScale(), 1.0);
    ASSERT_TRUE(page->simulatePinchToScale(2.5));
    EXPECT_EQ(page->zoomScale(), 2.5);
    // Not at the minimum: a double tap goes back to it.
    ASSERT_TRUE(page->doubleTapRecognizer()->simulateTapsAt(CGPointMake(50, 50), 2, 1));
    EXPECT_EQ(page->zoomScale(), 1.0);
    // A pinch past the range stops at its end: 9 is held to 4.
    ASSERT_TRUE(page->simulatePinchToScale(9));
    EXPECT_EQ(page->zoomScale(), 4.0);
}

TEST_F(GalleryTest, DraggingMakesPagesAndDecelerationMovesTheCurrentPage)
{
    auto files = localImages(14);
    auto gallery = open(files, 0);
    settleGalleryQueue();
    EXPECT_EQ(existingPages(*gallery), range(0, 5));

    // The drag alone makes the pages around the offset, 3 + 5 = 8 at the far end, but leaves the
    // current page at 0 and reports it again as page 1. Page 0 stays, being the current one.
    ASSERT_TRUE(gallery->simulateDragToOffset(CGPointMake(3 * 120, 0)));
    EXPECT_EQ(gallery->currentPage(), 0);
    EXPECT_EQ(existingPages(*gallery), range(0, 8));
    ASSERT_EQ(recorder->calls.size(), 2u);
    EXPECT_EQ(recorder->calls[1].page, 1);

    // The end of the deceleration is what settles the page: offset 360 / 120 = 3, reported as 4.
    // Loading follows the new page, so 2, 3 and 4 get their images and 5 keeps its indicator.
    gallery->simulateDecelerationEnd();
    EXPECT_EQ(gallery->currentPage(), 3);
    ASSERT_EQ(recorder->calls.size(), 3u);
    EXPECT_EQ(recorder->calls[2].page, 4);
    EXPECT_EQ(recorder->calls[2].file, files[3]);
    settleGalleryQueue();
    for (int i : {2, 3, 4})
        EXPECT_EQ(gallery->pageViews()[i]->shown(), PhotoScrollView::Shown::Full) << i;
    EXPECT_EQ(gallery->pageViews()[5]->shown(), PhotoScrollView::Shown::Loading);

    // A swipe to page 11 drops the pages below 6.
    ASSERT_TRUE(gallery->simulateSwipeToOffset(CGPointMake(11 * 120, 0)));
    EXPECT_EQ(gallery->currentPage(), 11);
    EXPECT_EQ(existingPages(*gallery), range(6, 13));
    settleGalleryQueue();
}

TEST_F(GalleryTest, StoppedPagesDropLateResults)
{
    auto files = localImages(3);
    // A writer holds the current image, so the loading job is caught inside
    // the page's load, waiting for its read, when the gallery stops.
    std::promise<void> release;
    // Set from inside the coordinated write. Waiting for it before the gallery opens makes sure
    // that the writer has the file first and the load has to queue behind it.
    std::atomic<bool> held{false};
    std::thread writer([&, released = release.get_future()]() mutable {
        FileCoordinator().coordinateWritingItemAtURL(files[1]->path, 0, [&](const std::string &) {
            held = true;
            released.wait();
        });
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return held.load(); }, 300));
    auto gallery = open(files, 1);
    // One waiting access means the loading job has reached its read and is blocked there.
    // settleGalleryQueue() cannot be used at this point, since that job holds up the queue until
    // the writer lets go.
    ASSERT_TRUE(MainLoop::runUntil([] { return FileCoordinator::waitingAccesses() == 1; }, 300));
    // The stop has to come before the release. The other way round the load could finish first,
    // and the page would rightly show its image.
    gallery->stopLoadingPages();
    release.set_value();
    writer.join();
    settleGalleryQueue();
    for (const auto &page : gallery->pageViews())
        EXPECT_NE(page->shown(), PhotoScrollView::Shown::Full);
    EXPECT_EQ(gallery->consoleText(), "image 2 of 3: img1.jpg (loading)");

    // Shown again: the pages not yet loaded load, the one stopped half-way
    // included.
    gallery->startLoadingPages();
    // The stopped load must not have marked page 1 as done, or this call would pass it over and
    // the image would never appear.
    gallery->loadImagesInBackground(1);
    settleGalleryQueue();
    EXPECT_EQ(gallery->pageViews()[1]->shown(), PhotoScrollView::Shown::Full);
}

TEST_F(GalleryTest, BrokenImagesLeaveEmptyPages)
{
    // The list ends up as 0 good, 1 scrambled, 2 empty and 3 cut; the indexes used below rely on
    // that order.
    auto files = localImages(1);
    for (auto kind : {testsupport::BrokenImage::Scrambled, testsupport::BrokenImage::Empty}) {
        auto entry = std::make_shared<KQMetadata>();
        entry->name = kind == testsupport::BrokenImage::Empty ? "empty.jpg" : "scrambled.jpg";
        entry->path = documents() + "/" + entry->name;
        entry->isLocalFile = true;
        ASSERT_TRUE(testsupport::makeBrokenJpeg(entry->path, kind));
        files.push_back(entry);
    }
    // Kept out of the loop above because its outcome is not fixed: the start of the file may still
    // decode, so the checks for an empty page do not apply to it.
    auto cut = std::make_shared<KQMetadata>();
    cut->name = "cut.jpg";
    cut->path = documents() + "/cut.jpg";
    cut->isLocalFile = true;
    ASSERT_TRUE(testsupport::makeBrokenJpeg(cut->path, testsupport::BrokenImage::Cut));
    files.push_back(cut);

    auto gallery = open(files, 1);
    settleGalleryQueue();
    gallery->goToPage(2);
    settleGalleryQueue();
    gallery->goToPage(3);
    settleGalleryQueue();
    for (int i : {1, 2}) {
        SCOPED_TRACE(files[i]->name);
        const auto &page = gallery->pageViews()[i];
        // The flag is set although there is no image: it says that the attempt is over, not that
        // it succeeded. The page shows nothing, and its indicator is gone.
        EXPECT_TRUE(page->isLoadedFullResolutionImage());
        EXPECT_EQ(page->shown(), PhotoScrollView::Shown::None);
        EXPECT_FALSE(page->imageView()->image());
        EXPECT_EQ(page->imageView()->viewWithTag(PhotoScrollView::kLoadingViewTag), nullptr);
    }
    // A cut file decodes as far as it goes, or not at all; either way the
    // indicator is gone.
    EXPECT_NE(gallery->pageViews()[3]->shown(), PhotoScrollView::Shown::Loading);
    EXPECT_EQ(gallery->pageViews()[0]->shown(), PhotoScrollView::Shown::Full);
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(files[1], nullptr);
    // An image that could not be decoded must leave no screen copy behind, as a later gallery
    // would take that file for a finished copy.
    EXPECT_FALSE(fs::existsAtPath(folder + "/screen_scrambled.jpg"));
}

TEST_F(GalleryTest, RemoteListDownloadsTheCurrentThenTheNextImageOnly)
{
    remotetest::initCurlOnce();
    testsupport::PyFtpServer peer;
    auto server = home.serverFor(peer);
    KQMetadataList files;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "r" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(testsupport::makeJpeg(peer.folder().file(name), 64, 48));
        // The entry carries the real size of the file on the server. The size can be read without
        // a check because the image was written just above.
        auto entry = remotetest::remoteEntry(peer.url() + name, false, *fs::fileSize(peer.folder().file(name)));
        entry->fileType = KQFileTypeImage;
        files.push_back(entry);
    }
    auto gallery = open(files, 2, server);
    auto loaded = [&](int i) { return gallery->pageViews()[i]->shown() == PhotoScrollView::Shown::Full; };
    // Waits for the pages and not for the queue, since the downloads finish on their own time.
    // Once both pages show their image, the list of RETR commands can be compared.
    ASSERT_TRUE(MainLoop::runUntil([&] { return loaded(2) && loaded(3); }, 60));
    auto retrs = [&] {
        std::vector<std::string> out;
        for (const auto &c : peer.commands())
            if (c.rfind("RETR", 0) == 0)
                out.push_back(c);
        return out;
    };
    // Both start at once on their own connections, so the server may see
    // them in either order; each exactly once, and nothing else.
    auto fetched = retrs();
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{"RETR r2.jpg", "RETR r3.jpg"}));
    // In a local list the previous page would be loaded as well. In a remote list it is left alone
    // until the user goes to it, which saves a download.
    EXPECT_FALSE(gallery->pageViews()[1]->isLoadedFullResolutionImage());
    EXPECT_FALSE(loaded(1));

    // Back one page: r1 is fetched; r2, shown already, is not asked again.
    ASSERT_TRUE(gallery->simulateSwipeToOffset(CGPointMake(1 * 120, 0)));
    ASSERT_TRUE(MainLoop::runUntil([&] { return loaded(1); }, 60));
    // Three in total: r2 and r3 from the opening and r1 now. Page 2 is the next page of page 1, so
    // a second request for it would make this four.
    EXPECT_EQ(peer.countCommands("RETR"), 3);
    EXPECT_EQ(peer.countCommands("RETR r1.jpg"), 1);
    // Its screen copy lands beside the cached copy.
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(files[1], server);
    // The screen copy may be written after the page already shows its image, so the file is waited
    // for and not tested at once.
    ASSERT_TRUE(MainLoop::runUntil([&] { return fs::existsAtPath(folder + "/screen_r1.jpg"); }, 60));
}

} // namespace

namespace {

// The gallery on a screen driven through the console: "page next|prev"
// swipes it, and the screen prints the shown image and what it shows.
class GalleryConsoleTest : public GalleryTest, protected testsupport::ConsoleScreen {};

TEST_F(GalleryConsoleTest, PageCommandsSwipeAndTheScreenNamesTheImage)
{
    auto files = localImages(3);
    auto screen = std::make_shared<UIViewController>();
    // The screen is shown and the gallery placed in its view before the console is driven, because
    // the commands act on what is on screen.
    show(screen);
    auto gallery = open(files, 0);
    screen->view()->addSubview(gallery);
    settleGalleryQueue();

    // The order of the commands matters: "screen" prints page 0 before it moves, "page prev" has
    // nowhere to go and is the one refusal, and "page next" leaves the gallery on page 1.
    auto t = drive("screen\npage prev\npage next\n");
    EXPECT_TRUE(has(t, "image 1 of 3: img0.jpg (full)")) << t;
    EXPECT_TRUE(has(t, "! no prev page")) << t;
    EXPECT_EQ(refused, 1) << t;
    EXPECT_EQ(gallery->currentPage(), 1);
    settleGalleryQueue();
    t = drive("screen\npage next\n");
    EXPECT_TRUE(has(t, "image 2 of 3: img1.jpg (full)")) << t;
    EXPECT_EQ(gallery->currentPage(), 2);
    // Zero after the earlier refusal: the count belongs to a single drive() call and does not add
    // up over the test.
    EXPECT_EQ(refused, 0) << t;
    // Page 2 is the last of three, so this is the refusal at the other end of the list.
    t = drive("page next\nquit\n");
    EXPECT_TRUE(has(t, "! no next page")) << t;
    settleGalleryQueue();
}

} // namespace

namespace {

TEST_F(GalleryTest, StoppedRemotePagesDropDownloadsThatArriveLater)
{
    remotetest::initCurlOnce();
    testsupport::PyFtpServer peer;
    auto server = home.serverFor(peer);
    KQMetadataList files;
    // Two images are enough: the current page and the next one are what a remote list downloads,
    // so both transfers are under way when the gallery stops.
    for (int i = 0; i < 2; ++i) {
        const std::string name = "s" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(testsupport::makeJpeg(peer.folder().file(name), 64, 48));
        auto entry = remotetest::remoteEntry(peer.url() + name, false, *fs::fileSize(peer.folder().file(name)));
        entry->fileType = KQFileTypeImage;
        files.push_back(entry);
    }
    auto gallery = open(files, 0, server);
    // Stopped before any answer could reach the main thread.
    gallery->stopLoadingPages();
    // The local path is filled in even for a stopped page, so it tells that a download has
    // arrived. Without this wait the checks below would pass simply because nothing had come yet.
    ASSERT_TRUE(MainLoop::runUntil([&] { return !files[0]->localPath.empty() && !files[1]->localPath.empty(); }, 60));
    // Whatever the pages' queue was given has run, and the main queue has
    // taken what it handed back.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Queued after both downloads have arrived, so it runs behind the work they gave this queue.
    // Remote results pass through the pages' queue, which settling the gallery's queue would not
    // cover.
    dispatch::async(PhotoScrollView::pagesQueue(), [done] { *done = true; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return done->load(); }, 60));
    MainLoop::drain();
    for (int i = 0; i < 2; ++i) {
        // The pages keep the loading state they had when they were stopped: a late image is
        // neither shown nor held by the image view.
        EXPECT_EQ(gallery->pageViews()[i]->shown(), PhotoScrollView::Shown::Loading) << i;
        EXPECT_FALSE(gallery->pageViews()[i]->imageView()->image()) << i;
    }
    // Stopping does not call off the transfers. Both files are fetched once, and it is the result
    // that the pages drop.
    EXPECT_EQ(peer.countCommands("RETR"), 2);
}

} // namespace
