// What the photo screens get at start: a video saved to the photo library
// has its length, the slideshow's music plays the music library's songs one
// after another and round again (decoded into WAV files), the music picker
// answers the settings screen, and the local file chooser's "Photo Library"
// row opens the photo picker.
#include "browser/local/LocalPickerViewController.h"
#include "photos/MyImagePickerController.h"
#include "photos/PhotosInstaller.h"
#include "photos/SlideshowMusic.h"
#include "photos/SlideshowSettingsViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/media/MPMusicPlayerController.h"
#include "platform/photos/AssetsLibrary.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/media/MediaFixtures.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace platform;

namespace {

// Base of the tests below. Google Test builds a new one for each test, so each starts with its own
// container and no window, while the preferences, the music player and the current device are
// reached through shared objects that outlive a test and are put back in TearDown.
class PhotosInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The container member already exists here, since members are built before SetUp runs. The
        // preferences are loaded before the installer runs.
        AppPreference::sharedAppPreference()->load();
        PhotosInstaller::install();
    }
    void TearDown() override
    {
        // The player is shared by the whole process, so it is stopped and its queue emptied;
        // otherwise one test's songs would still be queued in the next.
        MPMusicPlayerController::applicationMusicPlayer()->stop();
        MPMusicPlayerController::applicationMusicPlayer()->setQueueWithPersistentIDs({});
        // Tests that never call show() have no window, hence the check.
        if (window)
            window->setRootViewController(nullptr);
        // Work still queued for the main thread runs now, while the installed hooks and this
        // test's container are still there.
        MainLoop::drain();
        PhotosInstaller::uninstall();
        UIDevice::currentDevice().reset();
    }

    // A song of the music library; answers its ID.
    uint64_t song(const std::string &name, double seconds)
    {
        // The name is a path relative to the library folder, and the ID is asked for by that same
        // relative path once the file has been made.
        const std::string folder = MPMediaLibrary::libraryFolder();
        std::filesystem::create_directories(folder);
        mediatest::makeTone(folder + "/" + name, seconds);
        return MPMediaLibrary::persistentIDForRelativePath(name);
    }

    // The fixture holds the window, so the screens stay up until TearDown. A second call replaces
    // the window of the first.
    void show(UIViewControllerPtr root)
    {
        window = std::make_shared<UIWindow>();
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
    }

    testsupport::ScopedContainer container;
    std::shared_ptr<UIWindow> window;
};

TEST_F(PhotosInstallerTest, AVideoInThePhotoLibraryGetsItsLength)
{
    const std::string movie = mediatest::makeMovie(container.dir().file("clip.mp4"), 2);
    ALAssetsLibrary library;
    bool saved = false;
    library.writeVideoAtPathToSavedPhotosAlbumCompletionBlock(
        movie, [&](const std::optional<std::string> &, const OptError &error) {
            EXPECT_FALSE(error);
            saved = true;
        });
    // The completion block sets the flag, so the main loop is turned until it has run, for at most
    // 60 seconds.
    ASSERT_TRUE(MainLoop::runUntil([&] { return saved; }, 60));
    auto assets = ALAssetsLibrary::savedAssets();
    ASSERT_EQ(assets.size(), 1u);
    ASSERT_TRUE(assets[0]->isVideo());
    auto duration = assets[0]->duration();
    // The length is optional, so it must be known to be present before it is dereferenced below.
    ASSERT_TRUE(duration);
    // The expected length is measured from the movie itself instead of taken as the 2 seconds
    // asked for, and may differ by 0.05 seconds.
    EXPECT_NEAR(*duration, mediatest::ffprobeDuration(movie), 0.05);
}

TEST_F(PhotosInstallerTest, TheSlideshowMusicPlaysTheChosenSongsRoundAgain)
{
    mediatest::InstantPlayback playback(container.dir().path());
    const uint64_t first = song("first.mp3", 0.6);
    const uint64_t second = song("second.m4a", 0.4);
    auto music = SlideshowMusic::installed();
    ASSERT_TRUE(music);
    // Only IDs the library holds are kept.
    auto held = music->itemsWithPersistentIDs({second, 12345, first});
    // The order of the answer is not part of what is checked, so both sides are put in ascending
    // order. Of the three IDs asked for, 12345 belongs to no song made here, which leaves two.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<uint64_t>{std::min(first, second), std::max(first, second)}));

    music->playItemsRepeatingAll({first, second});
    auto player = MPMusicPlayerController::applicationMusicPlayer();
    EXPECT_EQ(player->repeatMode(), MPMusicRepeatMode::All);
    EXPECT_EQ(player->queuedPersistentIDs(), (std::vector<uint64_t>{first, second}));
    // The first song, the second, then the first again.
    ASSERT_TRUE(MainLoop::runUntil([&] { return playback.sinks() >= 3; }, 120));
    // Stopping is needed because a queue that repeats all songs has no end of its own.
    music->stop();
    EXPECT_EQ(player->playbackState(), MPMusicPlaybackState::Stopped);
    EXPECT_EQ(player->nowPlayingPersistentID(), 0u);
    const std::string files[] = {MPMediaLibrary::libraryFolder() + "/first.mp3",
                                 MPMediaLibrary::libraryFolder() + "/second.m4a"};
    // Only the first two outputs are measured, as the third may have been cut short by the stop.
    // The tolerance of 44100 * 0.05 is 2205 frames, or 0.05 seconds at 44100 frames a second.
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(i))), double(mediatest::ffmpegFrames(files[i])),
                    44100 * 0.05)
            << i;
}

TEST_F(PhotosInstallerTest, SongsThatDoNotOpenAreSkippedAndNoneLeavesThePlayerStopped)
{
    mediatest::InstantPlayback playback(container.dir().path());
    const std::string folder = MPMediaLibrary::libraryFolder();
    const uint64_t good = song("good.mp3", 0.5);
    const uint64_t broken = song("broken.mp3", 0.5);
    // A song gone from the library is left out of the queue.
    std::filesystem::remove(folder + "/broken.mp3");
    auto player = MPMusicPlayerController::applicationMusicPlayer();
    // The missing file is dropped when the queue is set, before anything plays: {broken, good}
    // becomes {good}.
    player->setQueueWithPersistentIDs({broken, good});
    EXPECT_EQ(player->queuedPersistentIDs(), (std::vector<uint64_t>{good}));

    // Every queued song is gone when it is to play: nothing plays, nothing
    // loops.
    player->setQueueWithPersistentIDs({good});
    // This removal comes after the queue was set, so the song passes that first filter and fails
    // only when it is to be opened. Repeating all makes it the hard case, since going round again
    // would meet the same missing song each time.
    std::filesystem::remove(folder + "/good.mp3");
    player->setRepeatMode(MPMusicRepeatMode::All);
    player->play();
    // The song is tried on a worker; what it answers comes to the main queue.
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueuesToFinish(120));
    // The order matters: once the workers have finished, their answers are already in the main
    // queue and this runs them. Draining first could miss them, and the checks would look too
    // early.
    MainLoop::drain();
    EXPECT_EQ(player->playbackState(), MPMusicPlaybackState::Stopped);
    EXPECT_EQ(player->nowPlayingPersistentID(), 0u);
    EXPECT_EQ(playback.sinks(), 0);
}

TEST_F(PhotosInstallerTest, ASongAnotherRoadWritesPlaysOnceTheWriteEnds)
{
    mediatest::InstantPlayback playback(container.dir().path());
    const uint64_t id = song("held.mp3", 0.4);
    const std::string file = MPMediaLibrary::libraryFolder() + "/held.mp3";
    auto player = MPMusicPlayerController::applicationMusicPlayer();
    player->setQueueWithPersistentIDs({id});
    player->setRepeatMode(MPMusicRepeatMode::None);
    // The write is held from before play() until release(), so the player meets a file that is
    // still being written.
    testsupport::HeldWrite held(file);
    testsupport::MainThreadWaitGuard guard(held);
    player->play();
    // Any of three things ends the wait: the main thread froze, a reader is queued behind the
    // write, or something played. Only the second is the wanted one; the checks that follow fail
    // on the others.
    ASSERT_TRUE(MainLoop::runUntil(
        [&] { return guard.frozen() || platform::FileCoordinator::waitingAccesses() > 0 || playback.sinks() > 0; }, 120));
    MainLoop::drain();
    EXPECT_EQ(player->nowPlayingPersistentID(), 0u) << "nothing is read while the write goes on";
    EXPECT_EQ(playback.sinks(), 0);

    held.release();
    EXPECT_FALSE(guard.stop()) << "the main thread waited for the write";
    // The ID must be seen first, because 0 is also its value before playback starts. Waiting for 0
    // alone would succeed at once.
    ASSERT_TRUE(MainLoop::runUntil([&] { return player->nowPlayingPersistentID() == id; }, 120));
    // It plays to its end, and the queue ends there.
    ASSERT_TRUE(MainLoop::runUntil([&] { return player->nowPlayingPersistentID() == 0; }, 120));
    // With repeat off, one song gives exactly one output, and output 0 must exist before it is
    // measured.
    ASSERT_EQ(playback.sinks(), 1);
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(0))), double(mediatest::ffmpegFrames(file)), 44100 * 0.05);
}

TEST_F(PhotosInstallerTest, ThePickedSongsAreStoredByTheSettingsScreen)
{
    const uint64_t first = song("first.mp3", 0.3);
    const uint64_t second = song("second.mp3", 0.3);
    auto screen = std::make_shared<SlideshowSettingsViewController>(UITableViewStyle::Grouped);
    show(UINavigationController::create(screen));
    SlideshowMusic::installed()->presentPicker(screen);
    auto picker = std::dynamic_pointer_cast<MPMediaPickerController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->allowsPickingMultipleItems());
    // The songs are picked in the reverse of the order they were made; the check on the stored
    // text counts two IDs and does not look at their order.
    ASSERT_TRUE(picker->pickItemsForTesting({second, first}));
    EXPECT_FALSE(screen->presentedViewController());
    const std::string stored = AppPreference::sharedAppPreference()->stringForKey(kPrefSlideshowMusics);
    EXPECT_EQ(SlideshowMusic::parseMusicIDs(stored).size(), 2u) << stored;

    // Cancelling closes the picker and keeps the choice.
    SlideshowMusic::installed()->presentPicker(screen);
    // Each presentation is looked up anew, as the first picker was closed by the pick.
    picker = std::dynamic_pointer_cast<MPMediaPickerController>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    picker->cancelForTesting();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(AppPreference::sharedAppPreference()->stringForKey(kPrefSlideshowMusics), stored);
}

// Counts cancels only; the delegate's other calls keep their inherited behaviour.
struct FileChoiceRecorder : LocalFilePickViewControllerDelegate {
    int cancels = 0;
    void didCancelFilePicker() override { ++cancels; }
};

TEST_F(PhotosInstallerTest, TheFileChoosersPhotoLibraryRowOpensThePhotoPicker)
{
    auto recorder = std::make_shared<FileChoiceRecorder>();
    auto chooser = std::make_shared<LocalPickerViewController>();
    chooser->pickerType = LocalPickerViewController::kFilePicker;
    chooser->filePickerDelegate = recorder;
    auto nav = UINavigationController::create(chooser);
    show(nav);
    // In file picker mode, index path {0, 1} is the "Photo Library" row. The selection is made by
    // calling the table's handler directly.
    chooser->tableViewDidSelectRowAtIndexPath(*chooser->tableView(), NSIndexPath{0, 1});
    auto picker = std::dynamic_pointer_cast<MyImagePickerController>(nav->topViewController());
    ASSERT_TRUE(picker);
    // The photo picker is handed the chooser's own delegate, which is how its cancel below reaches
    // the recorder.
    EXPECT_EQ(picker->delegate(), recorder);
    ASSERT_TRUE(picker->assetsLibrary());
    // The groups are not expected at once, so the main loop turns until at least one is there.
    ASSERT_TRUE(MainLoop::runUntil([&] { return !picker->assetsGroups().empty(); }, 60));
    picker->cancel();
    EXPECT_EQ(recorder->cancels, 1);

    // Without the installed maker the row opens nothing.
    PhotosInstaller::uninstall();
    auto plain = std::make_shared<LocalPickerViewController>();
    plain->pickerType = LocalPickerViewController::kFilePicker;
    auto plainNav = UINavigationController::create(plain);
    show(plainNav);
    plain->tableViewDidSelectRowAtIndexPath(*plain->tableView(), NSIndexPath{0, 1});
    // The chooser is still on top, so nothing was pushed.
    EXPECT_EQ(plainNav->topViewController(), plain);
}

} // namespace
