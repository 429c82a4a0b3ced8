// The viewer pane's chrome on both idioms: the toolbar of each file type and
// system version, the right buttons with and without music playing, the
// settings, slideshow-settings, share and now-playing screens in the pane's
// one popover (iPad) or modal (iPhone), and full screen: which entries may
// enter it, the single tap that toggles it, the loads and turns that leave
// it, and the status bar's backdrop on the iPad.
#include "ViewerTestKit.h"

#include "photos/SlideshowSettingsViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIButton.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"
#include "util/CommonUtils.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/NowPlayingViewController.h"
#include "viewer/TextViewerSettingViewController.h"

namespace viewertest {
namespace {

// What a bar shows, item by item: "fixed 15", "flex", or the console's text
// of the item ("<save_bar.png>", "Go", "loading").
std::vector<std::string> describe(const std::vector<UIBarButtonItemPtr> &items)
{
    std::vector<std::string> out;
    for (const auto &item : items) {
        if (item->isSpace())
            out.push_back(item->systemItem() == UIBarButtonSystemItem::FixedSpace
                              ? "fixed " + std::to_string(static_cast<int>(item->width()))
                              : "flex");
        else
            out.push_back(item->consoleText());
    }
    return out;
}

// The screen at the root of a presented or popover navigation controller.
template <class Screen>
std::shared_ptr<Screen> rootScreen(const UIViewControllerPtr &controller)
{
    auto nav = std::dynamic_pointer_cast<UINavigationController>(controller);
    if (!nav || nav->viewControllers().empty())
        return nullptr;
    return std::dynamic_pointer_cast<Screen>(nav->viewControllers().front());
}

class PaneChromeTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        ASSERT_TRUE(testsupport::makeJpeg(docs + "/photo.jpg", 64, 48));
        ASSERT_TRUE(testsupport::makeJpeg(docs + "/second.jpg", 40, 30));
        testsupport::pdf::makePdf(docs + "/doc.pdf");
        writeDocument("notes.txt", "some text\n");
        writeDocument("sheet.docx", "not really a document");
        for (const char *name : {"photo.jpg", "second.jpg", "doc.pdf", "notes.txt", "sheet.docx"})
            folder->push_back(localEntry(docs + "/" + name));
    }
    void TearDown() override
    {
        // The split view holds the pane's navigation controller.
        if (split && window)
            window->setRootViewController(nullptr);
        split.reset();
        ViewerTest::TearDown();
    }
    KQMetadataPtr entry(const std::string &name) const { return entryNamed(*folder, name); }
    std::shared_ptr<DetailViewController> open(const std::string &name)
    {
        auto pane = openLocal(entry(name), folder);
        EXPECT_TRUE(pane && waitShown(pane)) << name;
        return pane;
    }
    // iPad: the pane's navigation controller becomes the detail of a split
    // view, as the application lays it out.
    void useSplitView()
    {
        if (!pad())
            return;
        window->setRootViewController(nullptr);
        split = std::make_shared<UISplitViewController>();
        split->setViewControllers({UINavigationController::create(std::make_shared<UIViewController>()), navigation});
        window->setRootViewController(split);
        split->layoutSubviewsForInterfaceOrientationAnimated(UIApplication::sharedApplication().statusBarOrientation(),
                                                             false);
    }
    static bool singleTap(const std::shared_ptr<DetailViewController> &pane, CGPoint at = CGPointMake(20, 200))
    {
        return pane->singleTapRecognizer()->simulateTapsAt(at, 1, 1, pane->view().get());
    }

    std::shared_ptr<KQMetadataList> folder = std::make_shared<KQMetadataList>();
    std::shared_ptr<UISplitViewController> split;
};

TEST_P(PaneChromeTest, EachTypeGetsItsToolbarBySystemVersion)
{
    struct Case {
        std::string version;
        std::string file;
        std::vector<std::string> items; // empty: no toolbar
    };
    const std::vector<Case> cases = {
        {"5.1", "notes.txt", {"fixed 15", "<settings_bar.png>", "flex", "<save_bar.png>", "fixed 15"}},
        {"6.1", "notes.txt", {"fixed 15", "<settings_bar.png>", "flex", "<save_bar.png>", "fixed 15"}},
        {"7.1",
         "notes.txt",
         {"fixed 15", "<settings_bar.png>", "flex", "<search_bar.png>", "flex", "<save_bar.png>", "fixed 15"}},
        {"5.1", "photo.jpg", {"fixed 15", "<audio_play.png>", "flex", "(1/2)", "flex", "<export_photos.png>", "fixed 15"}},
        {"6.1", "photo.jpg", {"fixed 15", "<audio_play.png>", "flex", "(1/2)", "flex", "<share_bar.png>", "fixed 15"}},
        {"7.1", "photo.jpg", {"fixed 15", "<audio_play.png>", "flex", "(1/2)", "flex", "<share_bar.png>", "fixed 15"}},
        {"6.1", "doc.pdf", {"fixed 15", "<catalog_bar.png>", "flex", "Go", "flex", "<bookmark_bar.png>", "fixed 15"}},
        {"7.1", "doc.pdf", {"fixed 15", "<catalog_bar.png>", "flex", "Go", "flex", "<bookmark_bar.png>", "fixed 15"}},
        {"7.1", "sheet.docx", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " on " + c.version);
        UIDevice::currentDevice().setSystemVersion(c.version);
        auto pane = openLocal(entry(c.file), folder);
        ASSERT_TRUE(pane);
        // As made by the load (the gallery tells its page at once).
        const auto made = describe(pane->toolbarItems());
        ASSERT_TRUE(waitShown(pane));
        EXPECT_EQ(pane->hasToolbar(), !c.items.empty());
        EXPECT_EQ(navigationOf(pane)->isToolbarHidden(), c.items.empty());
        if (c.items.empty())
            continue;
        EXPECT_EQ(made, c.items);
        for (const auto &item : pane->toolbarItems()) {
            EXPECT_EQ(item->style(), UIBarButtonItemStyle::Plain);
            // Every button acts; the page item of the image toolbar does not.
            const bool pageItem = c.file == "photo.jpg" && item == pane->pageBarBtn();
            if (!item->isSpace()) {
                EXPECT_EQ(static_cast<bool>(item->action()), !pageItem) << item->consoleText();
            }
        }
    }
    // The gallery tells the page item where it is.
    UIDevice::currentDevice().setSystemVersion("7.1");
    auto pane = openLocal(entry("second.jpg"), folder);
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->pageBarBtn() && pane->pageBarBtn()->title() == "(2/2)"; }, 60));
    // A load made while a gallery is shown reads its page at once; with no
    // gallery the page item waits.
    pane->loadToolbar();
    EXPECT_EQ(pane->pageBarBtn()->title(), "(2/2)");
    pane->cleanContentView();
    pane->loadToolbar();
    EXPECT_EQ(pane->pageBarBtn()->title(), "loading");
}

TEST_P(PaneChromeTest, TheNowPlayingButtonShowsWhileMusicPlaysButNeverBesideAudio)
{
    mediatest::InstantPlayback playback(docs);
    // Played instantly, the music would end whenever the machine is slow
    // enough: it is held playing until the test stops it.
    mediatest::HeldWorkers held;
    mediatest::makeTone(docs + "/tone.mp3", 30);
    folder->push_back(localEntry(docs + "/tone.mp3"));

    auto pane = open("notes.txt");
    EXPECT_EQ(describe(pane->navigationItem().rightBarButtonItems()), (std::vector<std::string>{"Action"}));

    pane = open("tone.mp3");
    auto player = pane->audioPlayerView();
    ASSERT_TRUE(player);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return AudioNowPlaying::sharedAudioNowPlaying().playing(); }, 60));
    pane->loadRightNavbar();
    EXPECT_EQ(describe(pane->navigationItem().rightBarButtonItems()), (std::vector<std::string>{"Action"}));

    // Another file while the music plays on.
    pane = open("notes.txt");
    ASSERT_TRUE(AudioNowPlaying::sharedAudioNowPlaying().playing());
    auto items = pane->navigationItem().rightBarButtonItems();
    ASSERT_EQ(describe(items), (std::vector<std::string>{"Action", "<audio_indicator.png>"}));

    ASSERT_TRUE(items[1]->simulateTap());
    std::shared_ptr<NowPlayingViewController> nowPlaying;
    if (pad()) {
        ASSERT_TRUE(pane->myPopoverController());
        EXPECT_TRUE(pane->myPopoverController()->isPopoverVisible());
        EXPECT_EQ(pane->myPopoverController()->anchorItem(), items[1]);
        nowPlaying = rootScreen<NowPlayingViewController>(pane->myPopoverController()->contentViewController());
    } else {
        nowPlaying = std::dynamic_pointer_cast<NowPlayingViewController>(navigation->topViewController());
    }
    ASSERT_TRUE(nowPlaying);
    EXPECT_EQ(nowPlaying->audioPlayerView(), AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView());
    if (pad()) {
        // A second tap only closes the popover.
        ASSERT_TRUE(items[1]->simulateTap());
        EXPECT_FALSE(pane->myPopoverController());
        EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
    }

    // Stopped, the button is not offered again.
    held.release();
    AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(nullptr);
    if (!pad())
        navigation->popViewControllerAnimated(false);
    pane = open("notes.txt");
    EXPECT_EQ(describe(pane->navigationItem().rightBarButtonItems()), (std::vector<std::string>{"Action"}));
}

TEST_P(PaneChromeTest, ScreensOpenInThePanesPopoverOnThePadAndModallyOnThePhone)
{
    auto pane = open("notes.txt");
    auto settingsItem = barItemNamed(pane->toolbarItems(), "<settings_bar.png>");
    ASSERT_TRUE(settingsItem);
    ASSERT_TRUE(settingsItem->simulateTap());
    std::shared_ptr<TextViewerSettingViewController> settings;
    if (pad()) {
        auto popover = pane->myPopoverController();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(popover->anchorItem(), settingsItem);
        settings = rootScreen<TextViewerSettingViewController>(popover->contentViewController());
        EXPECT_FALSE(pane->presentedViewController());
        // While it is open the button only closes it.
        ASSERT_TRUE(settingsItem->simulateTap());
        EXPECT_FALSE(pane->myPopoverController());
        EXPECT_FALSE(popover->isPopoverVisible());
        EXPECT_EQ(popover->lastDismissAnimated(), std::optional<bool>(true));
        EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
    } else {
        EXPECT_FALSE(pane->myPopoverController());
        settings = rootScreen<TextViewerSettingViewController>(pane->presentedViewController());
    }
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->delegate(), std::static_pointer_cast<TextViewerSettingDelegate>(pane));
    EXPECT_EQ(settings->tableView()->style(), UITableViewStyle::Grouped);
    if (!pad())
        pane->dismissViewControllerAnimatedCompletion(false);

    pane = open("photo.jpg");
    auto slideshowItem = barItemNamed(pane->toolbarItems(), "<audio_play.png>");
    auto shareItem = barItemNamed(pane->toolbarItems(), "<share_bar.png>");
    ASSERT_TRUE(slideshowItem && shareItem);
    ASSERT_TRUE(slideshowItem->simulateTap());
    std::shared_ptr<SlideshowSettingsViewController> slideshow;
    if (pad()) {
        auto popover = pane->myPopoverController();
        ASSERT_TRUE(popover && popover->isPopoverVisible());
        slideshow = rootScreen<SlideshowSettingsViewController>(popover->contentViewController());
        ASSERT_TRUE(slideshow);
        EXPECT_EQ(slideshow->popoverCtrl(), popover);
        // Any of the pane's screen buttons only closes the open one: the
        // share button without animation.
        ASSERT_TRUE(shareItem->simulateTap());
        EXPECT_FALSE(pane->myPopoverController());
        EXPECT_EQ(popover->lastDismissAnimated(), std::optional<bool>(false));
        EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
    } else {
        slideshow = rootScreen<SlideshowSettingsViewController>(pane->presentedViewController());
        ASSERT_TRUE(slideshow);
        pane->dismissViewControllerAnimatedCompletion(false);
    }
    EXPECT_FALSE(slideshow->playFromRemoteServer());
    EXPECT_EQ(slideshow->tableView()->style(), UITableViewStyle::Grouped);

    // The share sheet itself.
    ASSERT_TRUE(shareItem->simulateTap());
    std::shared_ptr<UIActivityViewController> sheet;
    if (pad()) {
        ASSERT_TRUE(pane->myPopoverController());
        sheet = std::dynamic_pointer_cast<UIActivityViewController>(pane->myPopoverController()->contentViewController());
    } else {
        sheet = std::dynamic_pointer_cast<UIActivityViewController>(pane->presentedViewController());
    }
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->simulateComplete("", false));
    EXPECT_FALSE(pane->myPopoverController());
    EXPECT_FALSE(pane->presentedViewController());
}

TEST_P(PaneChromeTest, WhichEntriesMayGoFullScreen)
{
    useSplitView();
    // No entry.
    auto empty = pad() ? lastingPane : DetailViewController::make();
    (void)empty->view();
    EXPECT_FALSE(empty->canFullScreen());

    struct Case {
        std::string file;
        bool allowed;
    };
    for (const Case &c : std::vector<Case>{{"notes.txt", false}, {"photo.jpg", true}, {"doc.pdf", true},
                                           {"sheet.docx", true}}) {
        SCOPED_TRACE(c.file);
        auto pane = open(c.file);
        EXPECT_EQ(pane->canFullScreen(), c.allowed);
        if (!c.allowed)
            continue;
        // Not while the more-actions sheet is up.
        auto action = pane->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(action && action->simulateTap());
        ASSERT_TRUE(pane->moreActionsMenuSheet() && pane->moreActionsMenuSheet()->isVisible());
        EXPECT_FALSE(pane->canFullScreen());
        ASSERT_TRUE(action->simulateTap());
        EXPECT_TRUE(pane->canFullScreen());
    }

    // The PDF view decides while its page bar is touched.
    auto pane = open("doc.pdf");
    auto bar = pane->pdfview()->pdfReaderViewCtrl()->getMainPageBar();
    ASSERT_TRUE(bar);
    bar->simulateTouchDown();
    EXPECT_FALSE(pane->canFullScreen());
    EXPECT_FALSE(singleTap(pane) && pane->isFullScreen());
    bar->simulateTouchUp();
    EXPECT_TRUE(pane->canFullScreen());

    if (pad()) {
        // Not while the pane's popover is up.
        pane = open("photo.jpg");
        ASSERT_TRUE(barItemNamed(pane->toolbarItems(), "<audio_play.png>")->simulateTap());
        EXPECT_FALSE(pane->canFullScreen());
        EXPECT_TRUE(singleTap(pane));
        EXPECT_FALSE(pane->isFullScreen());
    }
}

TEST_P(PaneChromeTest, AudioNeverGoesFullScreenAndTapsOnPlayersAreNotTaken)
{
    mediatest::InstantPlayback playback(docs);
    mediatest::makeTone(docs + "/tone.mp3", 30);
    folder->push_back(localEntry(docs + "/tone.mp3"));
    auto pane = open("tone.mp3");
    EXPECT_FALSE(pane->canFullScreen());
    // With a player shown the recognizers do not begin.
    EXPECT_FALSE(singleTap(pane));
    EXPECT_FALSE(pane->isFullScreen());
}

TEST_P(PaneChromeTest, ASingleTapTogglesTheBarsAndADoubleTapDoesNothing)
{
    useSplitView();
    if (pad())
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
    auto pane = open("photo.jpg");
    auto nav = navigationOf(pane);
    auto &app = UIApplication::sharedApplication();
    ASSERT_FALSE(pane->isFullScreen());

    ASSERT_TRUE(singleTap(pane));
    EXPECT_TRUE(pane->isFullScreen());
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->isToolbarHidden());
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_TRUE(CommonUtils::isFullscreen());

    // Two quick taps are a double tap: the single tap waits for it to fail.
    EXPECT_FALSE(pane->singleTapRecognizer()->simulateTapsAt(CGPointMake(20, 200), 2, 1, pane->view().get()));
    EXPECT_TRUE(pane->doubleTapRecognizer()->simulateTapsAt(CGPointMake(20, 200), 2, 1, pane->view().get()));
    EXPECT_TRUE(pane->isFullScreen());

    ASSERT_TRUE(singleTap(pane));
    EXPECT_FALSE(pane->isFullScreen());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_FALSE(nav->isToolbarHidden());
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_FALSE(CommonUtils::isFullscreen());

    // A tap on a button belongs to the button.
    auto button = std::make_shared<UIButton>(CGRectMake(100, 100, 60, 40));
    pane->view()->addSubview(button);
    EXPECT_FALSE(singleTap(pane, CGPointMake(120, 120)));
    EXPECT_FALSE(pane->isFullScreen());
    button->removeFromSuperview();

    // Every load leaves full screen.
    ASSERT_TRUE(singleTap(pane));
    ASSERT_TRUE(pane->isFullScreen());
    pane = open("doc.pdf");
    EXPECT_FALSE(pane->isFullScreen());
    EXPECT_FALSE(navigationOf(pane)->isNavigationBarHidden());
    EXPECT_FALSE(navigationOf(pane)->isToolbarHidden());
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_FALSE(CommonUtils::isFullscreen());

    // The PDF view follows the pane into full screen and out of it.
    ASSERT_TRUE(singleTap(pane));
    EXPECT_TRUE(pane->isFullScreen());
    ASSERT_TRUE(pane->pdfview()->pdfReaderViewCtrl()->getMainPageBar());
    EXPECT_TRUE(pane->pdfview()->pdfReaderViewCtrl()->getMainPageBar()->isHidden());
    ASSERT_TRUE(singleTap(pane));
    EXPECT_FALSE(pane->pdfview()->pdfReaderViewCtrl()->getMainPageBar()->isHidden());

    // The iPad leaves full screen before it turns.
    if (pad()) {
        ASSERT_TRUE(singleTap(pane));
        ASSERT_TRUE(pane->isFullScreen());
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
        EXPECT_FALSE(pane->isFullScreen());
        EXPECT_FALSE(navigationOf(pane)->isNavigationBarHidden());
    }
}

TEST_P(PaneChromeTest, TheStatusBarFollowsOnlyWhereThePaneMayUpdateIt)
{
    useSplitView();
    auto &app = UIApplication::sharedApplication();
    if (!pad()) {
        auto pane = open("photo.jpg");
        EXPECT_TRUE(pane->canUpdateStatusBar());
        return;
    }
    // iPad landscape: the master list shows, the status bar stays.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(split->isShowingMaster());
    auto pane = open("photo.jpg");
    EXPECT_FALSE(pane->canUpdateStatusBar());
    ASSERT_TRUE(singleTap(pane));
    EXPECT_TRUE(pane->isFullScreen());
    EXPECT_TRUE(navigationOf(pane)->isNavigationBarHidden());
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_FALSE(CommonUtils::isFullscreen());
    ASSERT_TRUE(singleTap(pane));

    // Portrait: the master list hides; the status bar goes and its backdrop
    // follows the viewer.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
    ASSERT_FALSE(split->isShowingMaster());
    EXPECT_TRUE(pane->canUpdateStatusBar());
    struct Case {
        std::string file;
        UIColor hidden;
    };
    for (const Case &c : std::vector<Case>{{"photo.jpg", UIColor::blackColor()},
                                           {"notes.txt", UIColor::whiteColor()},
                                           {"doc.pdf", UIColor::scrollViewTexturedBackgroundColor()}}) {
        SCOPED_TRACE(c.file);
        pane = open(c.file);
        EXPECT_TRUE(split->view()->backgroundColor() == UIColor::clearColor());
        app.setStatusBarHidden(true);
        pane->updateStatusBarColor();
        EXPECT_TRUE(split->view()->backgroundColor() == c.hidden);
        app.setStatusBarHidden(false);
        pane->updateStatusBarColor();
        EXPECT_TRUE(split->view()->backgroundColor() == UIColor::clearColor());
    }
    pane = open("photo.jpg");
    const int updates = split->statusBarAppearanceUpdateCount();
    ASSERT_TRUE(singleTap(pane));
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_TRUE(CommonUtils::isFullscreen());
    EXPECT_TRUE(split->view()->backgroundColor() == UIColor::blackColor());
    EXPECT_GT(split->statusBarAppearanceUpdateCount(), updates);
    ASSERT_TRUE(singleTap(pane));
    EXPECT_TRUE(split->view()->backgroundColor() == UIColor::clearColor());
}

INSTANTIATE_TEST_SUITE_P(Idioms, PaneChromeTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest
