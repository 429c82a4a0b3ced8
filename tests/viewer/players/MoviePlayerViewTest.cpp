// The movie player stops the music and empties the shared holder, drops its
// spinner at the first load-state change and alerts only for a movie that
// cannot play; the Now Playing screen re-hosts the shared view; the control
// area offers the route button while a wireless route exists.
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/servers/PyFtpServer.h"
#include "server/StreamHttpServerService.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/viewer/players/PlayerViewTestKit.h"
#include "util/AppPreference.h"
#include "viewer/AirPlayDetector.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/AudioPlayerView.h"
#include "viewer/MoviePlayerView.h"
#include "viewer/NowPlayingViewController.h"

#include <gtest/gtest.h>


using namespace platform;
using playertest::localEntry;

namespace {

// Each test gets a fresh fixture object, but the preferences, the now-playing holder, the dialogs
// and the main loop are shared by the whole process. The fixture therefore loads the first before
// a test and resets the others after it.
class MoviePlayerViewTest : public ::testing::Test {
protected:
    void SetUp() override { AppPreference::sharedAppPreference()->load(); }
    // The drain comes last and still inside TearDown: blocks a test left queued run while the
    // container, the directory and the playback exist, since those members are destroyed only
    // afterwards.
    void TearDown() override
    {
        AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(nullptr);
        UIDialogView::dismissAllWithoutCallbacks();
        MainLoop::drain();
    }
    testsupport::ScopedContainer container;
    testsupport::TempDir dir;
    // Initialised from dir, so it has to stay declared below it; destruction runs in reverse,
    // which ends the playback before the directory goes.
    mediatest::InstantPlayback playback{dir.path()};
};

TEST_F(MoviePlayerViewTest, AMovieStopsTheMusicAndEndsWithoutAnAlert)
{
    // Holds the tone's worker at a pacing wait, so that the 5 second song cannot run out before
    // the movie view is created.
    mediatest::HeldWorkers workers;
    auto music = AudioPlayerView::initWithFrameIsLocalFiles(CGRectMake(0, 0, 320, 480), true);
    music->setFiles({localEntry(mediatest::makeTone(dir.file("song.mp3"), 5))});
    AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(music);
    music->preparePlayer();
    ASSERT_TRUE(MainLoop::runUntil([&] { return workers.held() > 0; }, 120));
    EXPECT_TRUE(AudioNowPlaying::sharedAudioNowPlaying().playing());

    std::string movie = mediatest::makeMovie(dir.file("clip.mp4"), 1.5);
    // Creating the view is enough to stop the music: the main loop does not turn between this call
    // and the checks below, so the stop and the emptied holder must be done when the call returns.
    auto view = MoviePlayerView::initWithFrameWithFileURLWithMovieSourceType(CGRectMake(0, 0, 320, 400), movie,
                                                                             MPMovieSourceTypeFile);
    EXPECT_EQ(AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView(), nullptr);
    EXPECT_FALSE(AudioNowPlaying::sharedAudioNowPlaying().playing());
    // The local pointer keeps the audio view alive after the holder lets go of it, so these two
    // checks see a stopped player and not merely a released one.
    EXPECT_FALSE(music->isPlaying());
    EXPECT_FALSE(music->player()->isPlaying());
    EXPECT_EQ(AVAudioSession::sharedInstance().category(), AVAudioSessionCategoryPlayback);
    auto spinner = view->viewWithTag(MoviePlayerView::kSpinnerTag);
    ASSERT_TRUE(spinner);
    // Centred in the 320 x 400 view: (320 - 100) / 2 = 110 and (400 - 100) / 2 = 150.
    EXPECT_EQ(spinner->frame(), CGRectMake(110, 150, 100, 100));
    EXPECT_EQ(view->moviePlayer()->view()->superview(), view);
    EXPECT_EQ(view->moviePlayer()->contentURL(), movie);
    EXPECT_EQ(view->movieSourceType(), MPMovieSourceTypeFile);

    // The recorder is attached before the workers go on and before the main loop turns again, so
    // the movie's first event is not missed.
    mediatest::MovieEvents events(view->moviePlayer());
    workers.release();
    ASSERT_TRUE(MainLoop::runUntil([&] { return !events.reasons.empty(); }, 120));
    // 0 is MPMovieFinishReasonPlaybackEnded. Comparing the whole vector also proves that the end
    // was reported once.
    EXPECT_EQ(events.reasons, (std::vector<int>{0}));
    EXPECT_FALSE(view->viewWithTag(MoviePlayerView::kSpinnerTag));
    // An alert could still be queued at this point; draining first gives the check for no dialog
    // its meaning.
    MainLoop::drain();
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
}

TEST_F(MoviePlayerViewTest, AMovieThatCannotPlayAlerts)
{
    // The third case starts as a real movie and has its media data scrambled, so it differs from
    // plain text and from an empty file, the other two.
    std::string junk = mediatest::makeMovie(dir.file("junk.mp4"), 1);
    mediatest::scrambleMediaData(junk);
    const std::vector<std::string> movies = {dir.write("text.mp4", "only words\n"), dir.write("empty.mov", ""), junk};
    for (const auto &movie : movies) {
        SCOPED_TRACE(movie);
        auto view = MoviePlayerView::initWithFrameWithFileURLWithMovieSourceType(CGRectMake(0, 0, 320, 400), movie, 1);
        ASSERT_TRUE(MainLoop::runUntil([&] { return !UIDialogView::visibleDialogs().empty(); }, 120));
        auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), "The movie's file format isn't recognized.");
        EXPECT_FALSE(view->viewWithTag(MoviePlayerView::kSpinnerTag)) << "the spinner goes also when the movie fails";
        // rfind with position 0 tests for a prefix: the elapsed time must be zero, while the total
        // after the slash is left open because it may differ between the files.
        EXPECT_EQ(view->consoleText().rfind("movie stopped 0:00:00 / ", 0), 0u) << view->consoleText();
        // Without this the next round's wait would end at once on the alert of the movie before.
        UIDialogView::dismissAllWithoutCallbacks();
    }
}

TEST_F(MoviePlayerViewTest, AMovieAnotherRoadWritesLoadsWhileTheScreenAnswersAndPlaysOnceTheWriteEnds)
{
    // Watched to its end, or left while it waits.
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "left" : "watched");
        std::string movie = mediatest::makeMovie(dir.file("clip.mp4"), 1);
        // The write has to be under way before the view exists, so that the movie's open meets it.
        testsupport::HeldWrite held(movie);
        testsupport::MainThreadWaitGuard guard(held);
        auto view = MoviePlayerView::initWithFrameWithFileURLWithMovieSourceType(CGRectMake(0, 0, 320, 400), movie,
                                                                                 MPMovieSourceTypeFile);
        // The wait below also ends on a frozen main thread or an early load state, so either
        // failure reaches its own check instead of running into the time limit.
        mediatest::MovieEvents events(view->moviePlayer());
        // The movie's open waits for the write on a worker; the screen shows
        // it loading meanwhile.
        ASSERT_TRUE(MainLoop::runUntil(
            [&] { return guard.frozen() || FileCoordinator::waitingAccesses() > 0 || !events.loadStates.empty(); }, 120));
        MainLoop::drain();
        EXPECT_TRUE(events.loadStates.empty()) << "nothing is read while the write goes on";
        EXPECT_TRUE(view->viewWithTag(MoviePlayerView::kSpinnerTag));
        // Counted while the write still blocks the movie; an equal count after the release shows
        // that no playback began for the dropped view.
        const int sinks = playback.sinks();
        if (left)
            view.reset();

        held.release();
        EXPECT_FALSE(guard.stop()) << "the main thread waited for the write";
        if (left) {
            // The order matters: the workers finish first, then the drain runs what they posted to
            // the main loop. Only then does an empty list of load states prove anything.
            ASSERT_TRUE(dispatch::waitForGlobalQueuesToFinish(120));
            MainLoop::drain();
            EXPECT_TRUE(events.loadStates.empty());
            EXPECT_EQ(events.reasons, (std::vector<int>{MPMovieFinishReasonPlaybackEnded})) << "its stop, and nothing after";
            EXPECT_EQ(playback.sinks(), sinks) << "nothing plays for a screen left";
            continue;
        }
        ASSERT_TRUE(MainLoop::runUntil([&] { return !events.reasons.empty(); }, 120));
        // Load states are bit flags: 1 is playable, and 3 is playable plus playthrough OK (1 | 2).
        EXPECT_EQ(events.loadStates, (std::vector<int>{1, 3}));
        EXPECT_EQ(events.reasons, (std::vector<int>{MPMovieFinishReasonPlaybackEnded}));
        EXPECT_NEAR(view->moviePlayer()->duration(), mediatest::ffprobeDuration(movie), 0.05);
        MainLoop::drain();
        EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
    }
}

TEST_F(MoviePlayerViewTest, AStreamedMovieWhoseServerIsKilledShowsThePlayersError)
{
    // Some 5 MB: the streaming server's first chunk (some 1.5 MB) comes
    // whole and plays; the FTP server hangs at 3 MB and is killed while the
    // player waits for the rest.
    const std::string bytes = testsupport::readFile(mediatest::makeLargeMovie(dir.file("clip.mp4")));
    // The stall at byte 3000000 must fall inside the file; above 4000000 bytes, at least a million
    // are still missing when the server is killed.
    ASSERT_GT(bytes.size(), 4000000u);
    testsupport::PyFtpOptions options;
    options.stallsAtByte = {{"RETR", 3000000}};
    testsupport::PyFtpServer ftp(options);
    ftp.folder().write("clip.mp4", bytes);
    remotetest::RemoteTestHome home;
    auto service = StreamHttpServerService::create();
    // Port 0 lets the system pick a free port, which is why the URL is built from listeningPort()
    // after the start.
    service->setPort(0);
    ASSERT_TRUE(service->startServer());
    service->setServerInfo(home.serverFor(ftp));
    service->setMetadata(remotetest::remoteEntry(ftp.url() + "clip.mp4", false, bytes.size()));
    const std::string url = "http://127.0.0.1:" + std::to_string(service->listeningPort()) + "/clip.mp4";

    auto view = MoviePlayerView::initWithFrameWithFileURLWithMovieSourceType(CGRectMake(0, 0, 320, 400), url,
                                                                             MPMovieSourceTypeStreaming);
    mediatest::MovieEvents events(view->moviePlayer());
    // An early finish ends the wait too, and the next line then reports the load states reached.
    ASSERT_TRUE(MainLoop::runUntil([&] { return events.loadStates.size() == 2 || !events.reasons.empty(); }, 120));
    ASSERT_EQ(events.loadStates, (std::vector<int>{1, 3})) << "the movie played before the server went";
    EXPECT_TRUE(events.reasons.empty());
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
    // Stopped only after playback without a finish or an alert is confirmed, so the error that
    // follows belongs to the lost server.
    ftp.stop();
    ASSERT_TRUE(MainLoop::runUntil([&] { return !UIDialogView::visibleDialogs().empty(); }, 120));
    auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "The movie's file format isn't recognized.");
    // 1 is MPMovieFinishReasonPlaybackError, reported once.
    EXPECT_EQ(events.reasons, (std::vector<int>{1}));
    view.reset();
    service->stopServer();
}

TEST_F(MoviePlayerViewTest, NowPlayingRehostsTheSharedViewWhileItShows)
{
    auto music = AudioPlayerView::initWithFrameIsLocalFiles(CGRectMake(0, 0, 320, 480), true);
    music->setFiles({localEntry(mediatest::makeTone(dir.file("song.mp3"), 1))});
    // A delegate is set, and kept alive by this local, so that the null pageDelegate() below shows
    // that appearing cleared it.
    auto pane = std::make_shared<PageScrollViewDelegate>();
    music->setPageDelegate(pane);
    AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(music);

    auto screen = NowPlayingViewController::init();
    EXPECT_EQ(screen->title(), "Now Playing");
    EXPECT_EQ(screen->preferredContentSize(), CGSizeMake(320, 600));
    screen->setAudioPlayerView(AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView());
    auto root = screen->view();
    // Called directly, without a window or navigation controller. The view must be handed over
    // before this, as appearing is what places it in the root view and starts its timer.
    screen->viewWillAppear(false);
    EXPECT_EQ(music->superview(), root);
    EXPECT_EQ(music->frame(), root->bounds());
    EXPECT_EQ(music->pageDelegate(), nullptr);
    EXPECT_TRUE(music->timerRunning());
    screen->viewWillDisappear(false);
    EXPECT_EQ(music->superview(), nullptr);
    EXPECT_FALSE(music->timerRunning());
    EXPECT_EQ(screen->audioPlayerView(), nullptr);
    EXPECT_EQ(AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView(), music) << "the holder keeps it";
}

TEST_F(MoviePlayerViewTest, TheRouteButtonJoinsTheControlsWhileAWirelessRouteExists)
{
    // The flag is static and outlives a test, so the starting state is set explicitly.
    MPVolumeView::setWirelessRoutesAvailable(false);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    // The key window comes before the audio view, because the detector's volume view is looked up
    // in it right after that view is created.
    window->makeKeyAndVisible();
    auto view = AudioPlayerView::initWithFrameIsLocalFiles(CGRectMake(0, 0, 320, 480), true);
    auto detectorView = window->viewWithTag(AirPlayDetector::kVolumeViewTag);
    ASSERT_TRUE(detectorView) << "the detector keeps its volume view in the key window";
    // Far outside the 320 x 480 window: the volume view is in the hierarchy but not visible.
    EXPECT_EQ(detectorView->frame(), CGRectMake(-1000, -1000, 100, 100));

    // Finds buttons by geometry, 32 wide at y 5, and reads the subviews anew on each call. The
    // positions come in subview order, so the comparisons also fix the order of the buttons.
    auto controlButtons = [&] {
        std::vector<double> xs;
        auto control = view->viewWithTag(AudioPlayerView::kControlViewTag);
        for (auto &subview : control->subviews())
            if (subview->frame().size.width == 32 && subview->frame().origin.y == 5)
                xs.push_back(subview->frame().origin.x);
        return xs;
    };
    // The first button starts at 10 and the last ends 10 before the right edge, at 320 - 10 - 32 =
    // 278. Five buttons share that span in four steps of 268 / 4 = 67.
    EXPECT_EQ(controlButtons(), (std::vector<double>{10, 77, 144, 211, 278}));
    MPVolumeView::setWirelessRoutesAvailable(true);
    EXPECT_TRUE(AirPlayDetector::defaultDetector()->isAirPlayAvailable());
    auto xs = controlButtons();
    // Six buttons make five steps of 268 / 5 = 53.6, giving 10, 63.6, 117.2 and so on up to 278;
    // the fractions call for a tolerance.
    ASSERT_EQ(xs.size(), 6u);
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(xs[i], 10 + double(i) * 53.6, 1e-9);
    EXPECT_EQ(view->viewWithTag(AudioPlayerView::kControlViewTag)->subviewsOfType<MPVolumeView>().size(), 1u);
    MPVolumeView::setWirelessRoutesAvailable(false);
    EXPECT_EQ(controlButtons().size(), 5u);

    // The switch button swaps the seek bar and the volume bar.
    auto timeSlider = view->viewWithTag(AudioPlayerView::kTimeSliderTag)->superview();
    // The tag marks the slider itself, but its superview is what changes place, so the centres are
    // taken from there.
    auto volumeSlider = view->viewWithTag(AudioPlayerView::kVolumeSliderTag)->superview();
    CGPoint seekCentre = timeSlider->center(), volumeCentre = volumeSlider->center();
    // With equal heights the swap checks below could pass without any vertical move.
    EXPECT_NE(seekCentre.y, volumeCentre.y);
    view->showVolumeBar();
    MainLoop::drain();
    EXPECT_EQ(timeSlider->center(), volumeCentre);
    EXPECT_EQ(volumeSlider->center(), seekCentre);
    view->showSeekBar();
    MainLoop::drain();
    EXPECT_EQ(timeSlider->center(), seekCentre);
    EXPECT_EQ(volumeSlider->center(), volumeCentre);
    window->removeFromSuperview();
}

} // namespace
