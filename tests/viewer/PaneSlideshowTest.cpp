// The gallery's slideshow run by the viewer pane inside the real root layout:
// it fades in over the whole interface as a child of the root and fades out
// and leaves it; the screen stays awake meanwhile; the gallery comes back at
// the slide that was on screen; a remote gallery's files are fetched into the
// cache one at a time in gallery order against pyftpdlib (its command log
// shows each SIZE and RETR), a failed fetch leaves that file without a copy,
// and nothing is fetched once the slideshow has stopped.
#include "RootPaneTestKit.h"

#include "photos/SlideshowSettingsViewController.h"
#include "photos/SlideshowViewController.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIViewAnimationObserver.h"
#include "tests/support/common/TestFiles.h"
#include "util/AppPreference.h"

namespace viewertest {
namespace {

using remotetest::PeerKind;

class PaneSlideshowTest : public RootPaneTest {
protected:
    void SetUp() override
    {
        RootPaneTest::SetUp();
        // Repeating, so that the slideshow never ends by itself while a test
        // waits: it only waits on a file that never comes.
        AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(true), kPrefSlideshowRepeat);
    }
    void TearDown() override
    {
        // A playing slideshow's timer would keep the main queue busy.
        for (const auto &pane : panes)
            if (auto slideshow = pane->slideshowViewController(); slideshow && !slideshow->isStopped())
                slideshow->stopSlideshow();
        platform::setViewAnimationObserver({});
        AppPreference::sharedAppPreference()->removeValueForKey(kPrefSlideshowRepeat);
        panes.clear();
        RootPaneTest::TearDown();
        peer.reset();
    }

    // Starts the slideshow as the settings screen's Start does.
    SlideshowViewControllerPtr play(const std::shared_ptr<DetailViewController> &pane)
    {
        panes.push_back(pane);
        auto settings = std::make_shared<SlideshowSettingsViewController>(UITableViewStyle::Grouped);
        pane->playSlideshow(*settings);
        return pane->slideshowViewController();
    }

    // --- Remote galleries
    void startPeer() { peer = std::make_unique<remotetest::ServerPeer>(PeerKind::PyFtp, home); }
    // The entry the remote browser lists for a served image. Undated, so
    // that every fetch goes to the server.
    KQMetadataPtr served(const std::string &name, bool onServer = true)
    {
        if (onServer)
            peer->folder->write(name, "image bytes of " + name);
        auto entry = remotetest::remoteEntry(peer->url(name), false, 20);
        entry->name = name;
        entry->fileExtension = platform::path::pathExtension(name);
        entry->timestamp.reset();
        return entry;
    }
    std::string cachePath(const KQMetadataPtr &entry) const
    {
        return WrapperPorxy::cachePathForMetadataWithServerInfo(entry, peer->info);
    }
    // The names the server's command log shows with the command, in order.
    // A fetch asks the file's SIZE first, then RETRs it when it exists.
    std::vector<std::string> named(const std::string &command) const
    {
        std::vector<std::string> names;
        const std::string prefix = command + " ";
        for (const auto &line : peer->pyftpd->commands())
            if (line.rfind(prefix, 0) == 0)
                names.push_back(platform::path::lastPathComponent(line.substr(prefix.size())));
        return names;
    }
    // Opens the gallery at the last image and waits until the gallery has
    // fetched that page itself and the page has taken the copy in; then
    // forgets the commands so far. A page still taking its copy in when a
    // slideshow starts is stopped with the others and fetched again when the
    // gallery comes back to it.
    std::shared_ptr<DetailViewController> openAtLast(const KQMetadataList &images)
    {
        auto pane = openRemote(images.back(), images, peer->info);
        EXPECT_TRUE(pane);
        if (!pane)
            return nullptr;
        const std::string copy = cachePath(images.back());
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return images.back()->localPath == copy; }, 120));
        EXPECT_TRUE(platform::MainLoop::runUntil(
            [&] {
                const auto &page = pane->galleryView()->pageViews().back();
                return page && page->isLoadedFullResolutionImage();
            },
            120));
        EXPECT_EQ(pane->galleryView()->currentPage(), static_cast<int>(images.size()) - 1);
        peer->pyftpd->clearCommands();
        return pane;
    }
    static bool prefetchDone(const std::shared_ptr<DetailViewController> &pane)
    {
        return pane->downloadFiles().empty() && !pane->isPrefetching();
    }

    std::vector<std::shared_ptr<DetailViewController>> panes;
    std::unique_ptr<remotetest::ServerPeer> peer;
};

TEST_P(PaneSlideshowTest, ItFadesInOverTheWholeInterfaceKeepsTheScreenAwakeAndFadesOutOfItsParent)
{
    showRoot(UIDeviceOrientation::Portrait);
    std::vector<KQMetadataPtr> images;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        images.push_back(localEntry(writeDocument(name, std::string("bytes of ") + name)));
    auto pane = openLocal(images[1], listOf(images));
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->galleryView());
    // The slideshow goes over the root's child (the split view or the
    // navigation stack), as a child of the root itself.
    EXPECT_EQ(pane->slideshowHostViewController(), root);

    struct Fade {
        double alphaBefore;
        bool inHostView;
        bool childOfRoot;
    };
    std::vector<Fade> fades;
    platform::setViewAnimationObserver([&](double duration) {
        auto slideshow = pane->slideshowViewController();
        if (duration != DetailViewController::kSlideshowFadeSeconds || !slideshow)
            return;
        fades.push_back({slideshow->view()->alpha(), slideshow->view()->superview() == root->view(),
                         slideshow->parentViewController() == root});
    });

    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
    auto slideshow = play(pane);
    ASSERT_TRUE(slideshow);
    EXPECT_TRUE(pane->isPlayingSlideshow());
    EXPECT_FALSE(pane->stopDownloading());
    EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled());
    // It starts on the gallery's page, with its files, local.
    EXPECT_EQ(slideshow->files(), pane->galleryView()->files());
    EXPECT_EQ(slideshow->shownEntry(), images[1]);
    EXPECT_FALSE(slideshow->playFromRemoteServer());
    // Faded in from transparent, on top of the root's view.
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_EQ(fades[0].alphaBefore, 0);
    EXPECT_TRUE(fades[0].inHostView);
    EXPECT_TRUE(fades[0].childOfRoot);
    EXPECT_EQ(slideshow->view()->alpha(), 1);
    EXPECT_EQ(root->view()->subviews().back(), slideshow->view());
    EXPECT_EQ(root->childViewControllers().back(), slideshow);
    // Local files are not fetched.
    EXPECT_TRUE(pane->downloadFiles().empty());
    EXPECT_FALSE(pane->isPrefetching());

    // A tap ends it: faded out from opaque, then gone from the root.
    {
        UIFingers finger(root->view(), {CGPointMake(200, 300)});
        ASSERT_TRUE(finger.touchedView());
        ASSERT_TRUE(finger.touchedView()->isDescendantOfView(slideshow->view().get()));
        finger.lift();
    }
    EXPECT_TRUE(slideshow->isStopped());
    ASSERT_EQ(fades.size(), 2u);
    EXPECT_EQ(fades[1].alphaBefore, 1);
    EXPECT_TRUE(fades[1].inHostView);
    EXPECT_TRUE(fades[1].childOfRoot);
    EXPECT_EQ(slideshow->view()->alpha(), 0);
    EXPECT_FALSE(slideshow->view()->superview());
    EXPECT_FALSE(slideshow->parentViewController());
    for (const auto &child : root->childViewControllers())
        EXPECT_NE(child, slideshow);
    EXPECT_FALSE(pane->isPlayingSlideshow());
    EXPECT_TRUE(pane->stopDownloading());
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
    // The pane's gallery is what shows again.
    EXPECT_TRUE(pane->galleryView()->window());
}

TEST_P(PaneSlideshowTest, TheGalleryReturnsToTheSlideOnScreenUnlessItWasTheFirstOrPastTheEnd)
{
    showRoot(UIDeviceOrientation::Portrait);
    std::vector<KQMetadataPtr> images;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        images.push_back(localEntry(writeDocument(name, std::string("bytes of ") + name)));
    auto pane = openLocal(images[2], listOf(images));
    ASSERT_TRUE(pane);
    ASSERT_TRUE(pane->galleryView());
    struct Case {
        int nextIndex; // the slideshow's index of the next slide when it stops
        int page;      // the gallery's page afterwards
    };
    // The slide on screen is the one before the next index; the gallery
    // opened at page 2.
    const Case cases[] = {
        {0, 2}, // nothing shown yet
        {1, 2}, // the first slide: the gallery stays where it was
        {2, 1}, {3, 2}, {4, 3},
        {5, 2}, // past the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("next index " + std::to_string(c.nextIndex));
        pane->galleryView()->goToPage(2);
        auto slideshow = play(pane);
        ASSERT_TRUE(slideshow);
        EXPECT_EQ(slideshow->currentIndex(), 3); // page 2 is on screen
        slideshow->setCurrentIndex(c.nextIndex);
        slideshow->stopSlideshow();
        EXPECT_FALSE(pane->isPlayingSlideshow());
        EXPECT_EQ(pane->galleryView()->currentPage(), c.page);
    }
}

TEST_P(PaneSlideshowTest, ARemoteGalleryIsFetchedOneFileAtATimeInOrderAndAFailedFileIsLeftWithoutACopy)
{
    startPeer();
    showRoot(UIDeviceOrientation::Portrait);
    // b.jpg is listed but gone from the server.
    const KQMetadataList images = {served("a.jpg"), served("b.jpg", false), served("c.jpg"), served("d.jpg")};
    auto pane = openAtLast(images);
    ASSERT_TRUE(pane);

    auto slideshow = play(pane);
    ASSERT_TRUE(slideshow);
    EXPECT_TRUE(slideshow->playFromRemoteServer());
    EXPECT_TRUE(pane->isPrefetching());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return prefetchDone(pane); }, 240));
    // From the first file of the gallery (not from its page), each once;
    // b.jpg is asked for and found missing.
    EXPECT_EQ(named("SIZE"), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    EXPECT_EQ(named("RETR"), (std::vector<std::string>{"a.jpg", "c.jpg", "d.jpg"}));
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ(images[i]->localPath, cachePath(images[i]));
        EXPECT_EQ(testsupport::readFile(images[i]->localPath), "image bytes of " + images[i]->name);
    }
    EXPECT_EQ(images[1]->localPath, "");
    EXPECT_FALSE(UIDialogView::topDialog()); // the failure is not shown
    // The slideshow shows the fetched files: it went round to a.jpg and
    // waits there for b.jpg, which never comes.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return slideshow->shownEntry() == images[0]; }, 120));
    EXPECT_TRUE(pane->isPlayingSlideshow());
    EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled());

    slideshow->stopSlideshow();
    EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
    // It stopped on a.jpg, the first slide: the gallery stays on d.jpg.
    EXPECT_EQ(pane->galleryView()->currentPage(), 3);
}

TEST_P(PaneSlideshowTest, NoFetchStartsAfterTheStopAndARestartGoesOnFromTheFetchInFlight)
{
    startPeer();
    showRoot(UIDeviceOrientation::Portrait);
    const KQMetadataList images = {served("a.jpg"), served("b.jpg"), served("c.jpg")};
    auto pane = openAtLast(images);
    ASSERT_TRUE(pane);

    // Stopped while a.jpg is on its way: it arrives, nothing more is fetched.
    auto first = play(pane);
    ASSERT_TRUE(first);
    ASSERT_TRUE(pane->isPrefetching());
    first->stopSlideshow();
    EXPECT_TRUE(pane->stopDownloading());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->isPrefetching(); }, 120));
    platform::MainLoop::drain();
    EXPECT_FALSE(pane->isPrefetching());
    EXPECT_EQ(named("SIZE"), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(named("RETR"), (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(images[0]->localPath, cachePath(images[0]));
    EXPECT_EQ(images[1]->localPath, "");
    EXPECT_EQ(pane->downloadFiles(), (KQMetadataList{images[1], images[2]}));

    // Started, stopped and started again before the first fetch is back:
    // still one fetch at a time, so every file is fetched once.
    peer->pyftpd->clearCommands();
    auto second = play(pane);
    ASSERT_TRUE(second);
    second->stopSlideshow();
    auto third = play(pane);
    ASSERT_TRUE(third);
    EXPECT_TRUE(pane->isPrefetching());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return prefetchDone(pane); }, 240));
    EXPECT_EQ(named("SIZE"), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(named("RETR"), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    for (const auto &image : images)
        EXPECT_EQ(image->localPath, cachePath(image));
    third->stopSlideshow();
}

INSTANTIATE_TEST_SUITE_P(Idioms, PaneSlideshowTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest
