// The browsers' now-playing item on real music: while the shared audio
// player plays, the local and the remote browser on the iPhone show
// "audio_indicator.png" beside Edit, and the item opens the Now Playing
// screen on the playing view; edit mode replaces the whole right side; the
// iPad never shows it; nothing shows while the music is paused.
#include "browser/ServerFolderListViewController.h"
#include "browser/local/LocalFolderListViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/uikit/UIKit.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/remote/operations/ServerPeer.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/viewer/players/PlayerViewTestKit.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/AudioPlayerView.h"
#include "viewer/NowPlayingViewController.h"
#include "viewer/ViewerPaneInstaller.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// What the browser's right bar side reads: the titles of system items, the
// image names of the others.
std::vector<std::string> rightSide(const UIViewController &screen)
{
    std::vector<std::string> out;
    for (const auto &item : screen.navigationItem().rightBarButtonItems())
        out.push_back(item->consoleText());
    return out;
}

class NowPlayingItemTest : public ::testing::TestWithParam<UIUserInterfaceIdiom> {
protected:
    void SetUp() override
    {
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
        AppPreference::sharedAppPreference()->load();
        ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
        ViewerPaneInstaller::install();
        window = std::make_shared<UIWindow>();
        nav = UINavigationController::create(std::make_shared<UIViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        workers.release();
        AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(nullptr);
        if (music)
            music->teardown();
        nav->setViewControllersAnimated({std::make_shared<UIViewController>()}, false);
        window->setRootViewController(nullptr);
        MainLoop::runUntil(
            [] {
                MainLoop::drain();
                auto &pool = dispatch::ThreadPool::shared();
                return pool.busyCount() == 0 && pool.pendingCount() == 0;
            },
            300);
        ViewerPaneInstaller::uninstall();
        DBManager::sharedDBManager()->closeDB();
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    bool phone() const { return GetParam() == UIUserInterfaceIdiom::Phone; }

    // Real music: a decoded tone held by the shared holder, its worker held
    // at its first pacing wait so that it certainly plays.
    void startMusic()
    {
        music = AudioPlayerView::initWithFrameIsLocalFiles(CGRectMake(0, 0, 320, 480), true);
        music->setFiles({playertest::localEntry(mediatest::makeTone(dir.file("song.mp3"), 5))});
        AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(music);
        music->preparePlayer();
        ASSERT_TRUE(MainLoop::runUntil([&] { return workers.held() > 0; }, 120));
        ASSERT_TRUE(AudioNowPlaying::sharedAudioNowPlaying().playing());
    }

    // The browser's bars are loaded again as the screen comes back into
    // view (another screen pushed over it and popped).
    void reappear()
    {
        nav->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
        nav->popViewControllerAnimated(false);
    }

    // The walk both browsers share; the browser is on top of nav.
    void walk(const UIViewControllerPtr &browser, const std::function<void()> &editMode, const std::function<void()> &viewMode)
    {
        using Items = std::vector<std::string>;
        EXPECT_EQ(rightSide(*browser), Items{"Edit"}) << "nothing plays yet";
        startMusic();
        EXPECT_EQ(rightSide(*browser), Items{"Edit"}) << "asked only when the bars are loaded";
        reappear();
        const Items playingSide = phone() ? Items{"Edit", "<audio_indicator.png>"} : Items{"Edit"};
        EXPECT_EQ(rightSide(*browser), playingSide);
        editMode();
        EXPECT_EQ(rightSide(*browser), Items{"Done"}) << "edit mode replaces the whole right side";
        viewMode();
        EXPECT_EQ(rightSide(*browser), playingSide);
        if (phone()) {
            auto item = browser->navigationItem().rightBarButtonItems().back();
            ASSERT_TRUE(item->simulateTap());
            auto screen = std::dynamic_pointer_cast<NowPlayingViewController>(nav->topViewController());
            ASSERT_TRUE(screen);
            EXPECT_EQ(screen->title(), "Now Playing");
            EXPECT_EQ(screen->audioPlayerView(), music);
            EXPECT_EQ(music->superview(), screen->view()) << "the screen shows the playing view";
            EXPECT_TRUE(music->isPlaying());
            nav->popViewControllerAnimated(false);
            EXPECT_EQ(nav->topViewController(), browser);
            EXPECT_EQ(music->superview(), nullptr);
            EXPECT_EQ(AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView(), music) << "the music plays on";
        }
        // Paused music shows no item.
        music->playOrStop();
        ASSERT_FALSE(AudioNowPlaying::sharedAudioNowPlaying().playing());
        reappear();
        EXPECT_EQ(rightSide(*browser), Items{"Edit"});
    }

    // The container (and the database in it) of the whole test.
    remotetest::RemoteTestHome home;
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback{dir.path()};
    mediatest::HeldWorkers workers;
    std::shared_ptr<AudioPlayerView> music;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> nav;
};

TEST_P(NowPlayingItemTest, LocalBrowser)
{
    auto browser = std::make_shared<LocalFolderListViewController>(UITableViewStyle::Plain);
    browser->setCurrentFolderPath(CommonUtils::getDocFolderPath());
    nav->pushViewControllerAnimated(browser, false);
    ASSERT_TRUE(MainLoop::runUntil([&] { return browser->listingsFinished() >= 1; }, 120));
    walk(browser, [&] { browser->switchToEditMode(); }, [&] { browser->switchToViewMode(); });
}

TEST_P(NowPlayingItemTest, RemoteBrowser)
{
    remotetest::ServerPeer peer(remotetest::PeerKind::PyFtp, home);
    peer.folder->write("a.txt", "a");
    auto browser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, peer.info);
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = peer.folderURL;
    folder->name = "/";
    browser->setCurrentFolderMeta(folder);
    nav->pushViewControllerAnimated(browser, false);
    ASSERT_TRUE(MainLoop::runUntil([&] { return !browser->isListing() && !browser->contents().empty(); }, 120));
    walk(browser, [&] { browser->switchToEditMode(); }, [&] { browser->switchToViewMode(); });
}

INSTANTIATE_TEST_SUITE_P(Idioms, NowPlayingItemTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         [](const auto &info) { return std::string(info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone"); });

} // namespace
