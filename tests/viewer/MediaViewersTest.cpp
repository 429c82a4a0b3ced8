// The media viewers the pane makes for real files: the gallery for images
// (what the console shows, its page delegate, stopping and starting its
// pages as the pane hides and shows, its layout after a turn), the playlist
// player for an MP3 made with ffmpeg (it plays, and plays on when the pane
// is cleared), and the movie player for a movie.
#include "ViewerTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/media/MPMoviePlayerController.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/media/MediaFixtures.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/NowPlayingViewController.h"

#include <filesystem>

namespace viewertest {
namespace {

// The row of the player's current file shows the loading spinner (the row
// as the table makes it).
bool currentRowLoads(AudioPlayerView &player)
{
    auto table = player.getContentTableView();
    auto cell = player.tableViewCellForRowAtIndexPath(*table, NSIndexPath::indexPathForRowInSection(player.currentFileIndex(), 0));
    return player.showLoadingInRow() == player.currentFileIndex() && cell && cell->accessoryView() &&
           cell->accessoryView()->tag() == AudioPlayerView::kLoadingSpinnerTag;
}

class MediaViewersTest : public ViewerTest {
protected:
    // Opens the folder's first file, an audio file a write holds (watched by
    // guard), in a pane; answers the pane's player once the file's open waits
    // for the write and its row shows it loading (or once the main thread
    // itself came to wait), none when neither came.
    std::shared_ptr<AudioPlayerView> openWhileWritten(const std::shared_ptr<KQMetadataList> &folder,
                                                      testsupport::MainThreadWaitGuard &guard)
    {
        audioPane = openLocal(folder->at(0), folder);
        if (!waitShown(audioPane) || !audioPane->audioPlayerView())
            return nullptr;
        auto player = audioPane->audioPlayerView();
        const bool came = platform::MainLoop::runUntil(
            [&] { return guard.frozen() || (platform::FileCoordinator::waitingAccesses() > 0 && currentRowLoads(*player)); },
            120);
        return came ? player : nullptr;
    }
    // Leaves the pane's player: the pane shows nothing and nothing holds it.
    void leave(std::shared_ptr<AudioPlayerView> &player)
    {
        audioPane->cleanContentView();
        AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(nullptr);
        player.reset();
    }

    std::shared_ptr<DetailViewController> audioPane; // of openWhileWritten
};

TEST_P(MediaViewersTest, AnImageOpensInTheGalleryAndTheConsoleNamesIt)
{
    ASSERT_TRUE(testsupport::makeJpeg(docs + "/first.jpg", 64, 48));
    ASSERT_TRUE(testsupport::makeJpeg(docs + "/second.jpg", 80, 60));
    writeDocument("notes.txt", "text");
    auto folder = listOf({localEntry(docs + "/first.jpg"), localEntry(docs + "/notes.txt"),
                          localEntry(docs + "/second.jpg")});
    auto pane = openLocal(folder->at(2), folder);
    ASSERT_TRUE(waitShown(pane));
    auto gallery = pane->galleryView();
    ASSERT_TRUE(gallery);
    EXPECT_EQ(gallery->superview(), pane->view());
    EXPECT_EQ(gallery->pageDelegate(), std::static_pointer_cast<PageScrollViewDelegate>(pane));
    EXPECT_FALSE(gallery->serverInfo());
    ASSERT_EQ(gallery->files().size(), 2u);
    EXPECT_EQ(gallery->currentPage(), 1);

    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return gallery->consoleText() == "image 2 of 2: second.jpg (full)"; }, 60))
        << gallery->consoleText();
    const std::string screen = testsupport::driveConsole("screen\n");
    EXPECT_TRUE(testsupport::hasLine(screen, "image 2 of 2: second.jpg (full)")) << screen;

    // Hidden, the gallery stops loading its pages; shown again, it starts.
    pane->viewWillDisappear(false);
    EXPECT_TRUE(gallery->stopLoading());
    pane->viewWillAppear(false);
    EXPECT_FALSE(gallery->stopLoading());

    // After a turn the pages are laid out for the gallery's size again.
    gallery->setContentOffsetAnimated(CGPointMake(0, 0), false);
    pane->didRotateFromInterfaceOrientation(UIInterfaceOrientation::Portrait);
    EXPECT_EQ(gallery->contentOffset().x, gallery->frame().size.width);

    // Clearing the pane stops the gallery and lets it go.
    pane->cleanContentView();
    EXPECT_FALSE(pane->galleryView());
    EXPECT_TRUE(gallery->stopLoading());
    EXPECT_FALSE(gallery->pageDelegate());
    EXPECT_FALSE(gallery->superview());
}

TEST_P(MediaViewersTest, AnMp3PlaysInThePlaylistPlayerAndPlaysOnWhenThePaneIsCleared)
{
    mediatest::InstantPlayback playback(docs);
    mediatest::makeTone(docs + "/tone.mp3", 3);
    writeDocument("notes.txt", "text");
    auto folder = listOf({localEntry(docs + "/notes.txt"), localEntry(docs + "/tone.mp3")});
    auto pane = openLocal(folder->at(1), folder);
    ASSERT_TRUE(waitShown(pane));
    auto player = pane->audioPlayerView();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->superview(), pane->view());
    EXPECT_EQ(AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView(), player);
    EXPECT_EQ(player->pageDelegate(), std::static_pointer_cast<PageScrollViewDelegate>(pane));
    EXPECT_TRUE(player->isLocalFiles());
    EXPECT_TRUE(player->timerRunning());
    ASSERT_EQ(player->files().size(), 1u);
    EXPECT_EQ(player->files()[0]->name, "tone.mp3");

    // The player is prepared a moment later and plays the file.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return player->isPlaying() && player->player(); }, 60))
        << player->consoleText();
    EXPECT_EQ(player->consoleText().rfind("audio playing tone.mp3", 0), 0u) << player->consoleText();

    // Cleared, the pane lets the player go; the holder keeps it playing.
    pane->cleanContentView();
    EXPECT_FALSE(pane->audioPlayerView());
    EXPECT_FALSE(player->superview());
    EXPECT_FALSE(player->pageDelegate());
    EXPECT_FALSE(player->timerRunning());
    EXPECT_EQ(AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView(), player);
    EXPECT_TRUE(player->isPlaying());
}

TEST_P(MediaViewersTest, AnMp3AnotherRoadWritesLoadsWhileTheScreenAnswersAndPlaysOnceTheWriteEnds)
{
    mediatest::InstantPlayback playback(docs);
    const std::string tone = mediatest::makeTone(docs + "/tone.mp3", 1.5);
    auto folder = listOf({localEntry(tone)});
    testsupport::HeldWrite held(tone);
    testsupport::MainThreadWaitGuard guard(held);
    // The file's open waits for the write on a worker: the main loop turns
    // and the row shows the file loading.
    auto player = openWhileWritten(folder, guard);
    ASSERT_TRUE(player);
    EXPECT_FALSE(guard.frozen()) << "the main thread waited for the write";
    EXPECT_FALSE(player->player());
    EXPECT_TRUE(player->isPlaying());

    held.release();
    EXPECT_FALSE(guard.stop()) << "the main thread waited for the write";
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return player->player() != nullptr; }, 120));
    EXPECT_NEAR(player->player()->duration(), mediatest::ffprobeDuration(tone), 0.05);
    EXPECT_FALSE(currentRowLoads(*player));
    EXPECT_EQ(player->showLoadingInRow(), -1);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !player->isPlaying(); }, 120)) << "it plays to its end";
    leave(player);
    ASSERT_EQ(playback.sinks(), 1);
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(0))), double(mediatest::ffmpegFrames(tone)),
                double(mediatest::kFrameTolerance));
}

// What becomes of an MP3 whose open waits for another road's write: removed
// by that road, it is skipped as a missing file is; another row chosen
// meanwhile, that row's file plays and the waiting one is dropped; the
// screen left meanwhile, nothing plays.
TEST_P(MediaViewersTest, AnMp3RemovedPassedOverOrLeftWhileItWaitsForAWrite)
{
    enum class Meanwhile { Removed, OtherRow, Left };
    for (const Meanwhile meanwhile : {Meanwhile::Removed, Meanwhile::OtherRow, Meanwhile::Left}) {
        SCOPED_TRACE(static_cast<int>(meanwhile));
        mediatest::InstantPlayback playback(docs);
        const std::string first = mediatest::makeTone(docs + "/first.mp3", 0.4);
        const std::string second = mediatest::makeTone(docs + "/second.mp3", 0.4);
        auto folder = listOf({localEntry(first), localEntry(second)});
        testsupport::HeldWrite held(first);
        testsupport::MainThreadWaitGuard guard(held);
        auto player = openWhileWritten(folder, guard);
        ASSERT_TRUE(player);
        std::weak_ptr<AudioPlayerView> left = player;
        if (meanwhile == Meanwhile::Removed) {
            std::filesystem::remove(first);
        } else if (meanwhile == Meanwhile::OtherRow) {
            auto table = player->getContentTableView();
            player->tableViewDidSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRowInSection(1, 0));
            ASSERT_TRUE(platform::MainLoop::runUntil([&] { return player->player() != nullptr; }, 120));
            EXPECT_TRUE(player->player()->isPlaying());
            EXPECT_EQ(player->showLoadingInRow(), -1);
        } else {
            leave(player);
            EXPECT_TRUE(left.expired()) << "nothing holds the view left";
        }
        held.release();
        EXPECT_FALSE(guard.stop()) << "the main thread waited for the write";
        if (meanwhile == Meanwhile::Left) {
            ASSERT_TRUE(platform::MainLoop::runUntil(
                [&] { return platform::FileCoordinator::waitingAccesses() == 0 && platform::FileCoordinator::activeClaims() == 0; },
                120));
            ASSERT_TRUE(platform::dispatch::waitForGlobalQueuesToFinish(120));
            platform::MainLoop::drain();
            EXPECT_EQ(playback.sinks(), 0) << "nothing plays for a screen left";
            continue;
        }
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return player->currentFileIndex() == 1 && player->player(); }, 120));
        EXPECT_NEAR(player->player()->duration(), mediatest::ffprobeDuration(second), 0.05);
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !player->isPlaying(); }, 120));
        // The first file's open, over once the write ended, played nothing.
        ASSERT_TRUE(platform::dispatch::waitForGlobalQueuesToFinish(120));
        EXPECT_EQ(player->currentFileIndex(), 1);
        leave(player);
        EXPECT_EQ(playback.sinks(), 1) << "only the second file played";
    }
}

TEST_P(MediaViewersTest, AMovieOpensInTheMoviePlayerAndPlaysToItsEnd)
{
    mediatest::InstantPlayback playback(docs);
    const std::string movie = mediatest::makeMovie(docs + "/clip.mp4", 1);
    auto entry = localEntry(movie);
    auto pane = openLocal(entry, listOf({entry}));
    ASSERT_TRUE(waitShown(pane));
    auto view = pane->moviePlayerView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->superview(), pane->view());
    EXPECT_EQ(view->movieSourceType(), static_cast<int>(MovieRoad::File));
    EXPECT_EQ(view->autoresizingMask(), UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    EXPECT_TRUE(view->frame() == pane->detailViewFrame());
    ASSERT_TRUE(view->moviePlayer());
    EXPECT_EQ(view->moviePlayer()->contentURL(), pane->movieRoad()->url);

    mediatest::MovieEvents events(view->moviePlayer());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !events.reasons.empty(); }, 120));
    EXPECT_EQ(events.reasons, (std::vector<int>{MPMovieFinishReasonPlaybackEnded}));
    EXPECT_FALSE(events.hadError);
    platform::MainLoop::drain();
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());

    pane->cleanContentView();
    EXPECT_FALSE(pane->moviePlayerView());
    EXPECT_FALSE(view->superview());
}

// Whether the pane's right bar side holds the item the console names so.
bool rightSideHas(const DetailViewController &pane, const std::string &text)
{
    for (const auto &item : pane.navigationItem().rightBarButtonItems())
        if (item->consoleText() == text)
            return true;
    return false;
}

// The now-playing item follows what plays: another file keeps the way back
// to the music; a movie stops the music, and with it goes the item, and an
// item left from before opens no empty Now Playing screen.
TEST_P(MediaViewersTest, TheNowPlayingItemFollowsWhatPlays)
{
    mediatest::InstantPlayback playback(docs);
    std::shared_ptr<AudioPlayerView> music; // outlives the held workers below
    const std::string tone = mediatest::makeTone(docs + "/tone.mp3", 5);
    const std::string movie = mediatest::makeMovie(docs + "/clip.mp4", 1);
    writeDocument("notes.txt", "text");
    auto folder = listOf({localEntry(tone), localEntry(docs + "/notes.txt"), localEntry(movie)});
    mediatest::HeldWorkers workers; // the music certainly plays while the test looks
    auto song = openLocal(folder->at(0), folder);
    ASSERT_TRUE(waitShown(song));
    music = song->audioPlayerView();
    ASSERT_TRUE(music);
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return workers.held() > 0 && AudioNowPlaying::sharedAudioNowPlaying().playing(); }, 120));

    auto text = openLocal(folder->at(1), folder);
    ASSERT_TRUE(waitShown(text));
    EXPECT_TRUE(rightSideHas(*text, "<audio_indicator.png>"));

    auto film = openLocal(folder->at(2), folder);
    ASSERT_TRUE(waitShown(film));
    ASSERT_TRUE(film->moviePlayerView());
    EXPECT_FALSE(AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView());
    EXPECT_FALSE(rightSideHas(*film, "<audio_indicator.png>"));
    EXPECT_TRUE(rightSideHas(*film, "Action"));

    // The text's pane (under the movie's on the iPhone) still had the item.
    text->showPlayingMusic(nullptr);
    EXPECT_FALSE(std::dynamic_pointer_cast<NowPlayingViewController>(navigationOf(text)->topViewController()));
    EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
    EXPECT_FALSE(rightSideHas(*text, "<audio_indicator.png>"));
    workers.release();
}

INSTANTIATE_TEST_SUITE_P(Idioms, MediaViewersTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest
