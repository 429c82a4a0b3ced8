// The movie and stream player: load states 1 then 3, finish reasons 0, 1 and
// 2, files, file and photo-library addresses, and streams served by the
// application's streaming server from a real FTP server.
#include "platform/dispatch/MainLoop.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/VideoFacts.h"
#include "platform/photos/AssetsLibrary.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

using namespace platform;

namespace {

// Plays a location to its finish notification.
void playToFinish(const std::shared_ptr<MPMoviePlayerController> &player, mediatest::MovieEvents &events)
{
    // The events recorder must already exist here, or the first load state could be missed.
    player->prepareToPlay();
    player->play();
    // A timeout ends only this helper, not the calling test. The caller goes on to its own checks,
    // which then fail on the empty list of reasons.
    ASSERT_TRUE(MainLoop::runUntil([&] { return !events.reasons.empty(); }, 120));
}

TEST(MoviePlayer, LoadStatesGoToOneThenThreeAndTheEndFinishesWithReasonZero)
{
    testsupport::ScopedContainer container;
    testsupport::TempDir dir;
    // Declared before the players, so it is destroyed after them: the sink factory it installs
    // refers back to this object for the next WAV path.
    mediatest::InstantPlayback playback(dir.path());
    std::string movie = mediatest::makeMovie(dir.file("clip one.mp4"), 2);
    std::string silent = mediatest::makeMovie(dir.file("silent.mp4"), 1.5, false);
    std::string tone = mediatest::makeTone(dir.file("tone.mp3"), 1.2);
    // The second entry is the first movie again as a file URL, with its space written as %20, so
    // it plays only if the address is decoded. The last one has sound and no picture.
    const std::vector<std::string> locations = {movie, "file://" + dir.path() + "/clip%20one.mp4", silent, tone};
    for (const auto &location : locations) {
        SCOPED_TRACE(location);
        auto player = MPMoviePlayerController::initWithContentURL(location);
        // The recorder keeps a bare pointer to the player. Being declared after it, the recorder
        // goes first and removes its observers while the player still exists.
        mediatest::MovieEvents events(player);
        EXPECT_EQ(player->loadState(), MPMovieLoadStateUnknown);
        playToFinish(player, events);
        // Comparing whole lists also catches a state that is posted twice or out of order.
        EXPECT_EQ(events.loadStates, (std::vector<int>{1, 3}));
        EXPECT_EQ(events.reasons, (std::vector<int>{0}));
        EXPECT_FALSE(events.hadError);
        EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
        // ffprobe gets the plain path of the movie in place of its percent-encoded URL.
        EXPECT_NEAR(player->duration(), mediatest::ffprobeDuration(location.rfind("file:", 0) == 0 ? movie : location), 0.05);
    }
}

TEST(MoviePlayer, FilesThatDoNotPlayFinishWithReasonOne)
{
    testsupport::ScopedContainer container;
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string junk = mediatest::makeMovie(dir.file("junk.mp4"), 2);
    mediatest::scrambleMediaData(junk);
    struct Case {
        std::string location;
        std::vector<int> loadStates;
    };
    // The first three never open, so no load state is posted at all. The scrambled movie reaches
    // state 1 but must not reach 3.
    const std::vector<Case> cases = {
        {dir.write("text.mp4", "not a movie\n"), {}},
        {dir.write("empty.mp4", ""), {}},
        {dir.file("missing.mp4"), {}},
        {junk, {1}}, // opens, and nothing in it decodes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.location);
        auto player = MPMoviePlayerController::initWithContentURL(c.location);
        mediatest::MovieEvents events(player);
        playToFinish(player, events);
        EXPECT_EQ(events.loadStates, c.loadStates);
        EXPECT_EQ(events.reasons, (std::vector<int>{1}));
        EXPECT_TRUE(events.hadError);
        EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
    }
}

TEST(MoviePlayer, StopFinishesWithReasonZeroAndTheDoneButtonWithTwo)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string movie = mediatest::makeMovie(dir.file("clip.mp4"), 2);
    auto player = MPMoviePlayerController::initWithContentURL(movie);
    mediatest::MovieEvents events(player);
    // With autoplay off, preparing loads the movie without starting it, so stop() is tested on a
    // player that is ready but has never played.
    player->setShouldAutoplay(false);
    player->prepareToPlay();
    ASSERT_TRUE(MainLoop::runUntil([&] { return !events.loadStates.empty(); }, 120));
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped) << "no autoplay";
    player->stop();
    // The test does not run the main loop between stop() and this check, so the notification has
    // to be out by the time stop() returns.
    EXPECT_EQ(events.reasons, (std::vector<int>{0}));

    // The same player must be able to start again after a stop. The recorder keeps adding to its
    // list, so the next finish shows up as a second entry, 2 after 0.
    player->play();
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStatePlaying);
    player->finishByUserForTesting();
    EXPECT_EQ(events.reasons, (std::vector<int>{0, 2}));
    EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);

    // No content, nothing to play and nothing posted.
    player->setContentURL("");
    player->play();
    player->stop();
    // Lets anything that play() or stop() may have queued reach the recorder, so that a late
    // notification would be seen by the check below.
    MainLoop::drain();
    EXPECT_EQ(events.reasons, (std::vector<int>{0, 2}));
}

TEST(MoviePlayer, PlaysAPhotoLibraryVideoByItsAssetAddress)
{
    testsupport::ScopedContainer container;
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string movie = mediatest::makeMovie(dir.file("clip.mp4"), 1.5);
    // The library takes a movie its demuxer opens, as in the application.
    platform::media::installVideoFactsProvider();
    // A local object undoes the installation even when a fatal assertion leaves the test early;
    // otherwise the provider would stay installed for later tests in the same process.
    struct Uninstall {
        ~Uninstall() { platform::media::uninstallVideoFactsProvider(); }
    } uninstall;
    ALAssetsLibrary library;
    std::promise<std::optional<std::string>> saved;
    library.writeVideoAtPathToSavedPhotosAlbumCompletionBlock(
        movie, [&](const std::optional<std::string> &url, const OptError &) { saved.set_value(url); });
    // This blocks the thread without running the main loop, so the completion must come from
    // within the call or from another thread. One queued to the main loop would never arrive.
    // Waiting also keeps the promise alive until the block has used it.
    auto url = saved.get_future().get();
    ASSERT_TRUE(url);
    ASSERT_EQ(url->rfind("assets-library://", 0), 0u);

    auto player = MPMoviePlayerController::initWithContentURL(*url);
    mediatest::MovieEvents events(player);
    playToFinish(player, events);
    EXPECT_EQ(events.reasons, (std::vector<int>{0}));
    // The player is let go before its WAV file is measured. Index 0 names the file of the first
    // audio sink made since the playback object was set up.
    player.reset();
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(0))), double(mediatest::ffmpegFrames(movie)),
                double(mediatest::kFrameTolerance));

    // A well-formed library address whose id belongs to no saved asset: it must fail like a
    // missing file.
    auto unknown = MPMoviePlayerController::initWithContentURL(
        ALAssetsLibrary::assetURLForIDExtension("00000000-0000-0000-0000-000000000000", "MP4"));
    mediatest::MovieEvents unknownEvents(unknown);
    playToFinish(unknown, unknownEvents);
    EXPECT_EQ(unknownEvents.reasons, (std::vector<int>{1}));
}

// Serves one file of a pyftpdlib folder through the application's streaming
// server (stream-tool) and answers the local URL.
struct ServedStream {
    // The FTP server is declared before the tool that reads from it, so it is started first and
    // destroyed last.
    testsupport::PyFtpServer ftp;
    testsupport::ChildProcess tool;
    std::string url;

    explicit ServedStream(const std::string &name, const std::string &bytes, testsupport::PyFtpOptions options = {})
        : ftp(std::move(options))
    {
        // The file has to be in the folder before the tool starts, since the tool is given its
        // path at once.
        ftp.folder().write(name, bytes);
        // Port 0 lets the system choose a free port, so the address is known only from the line
        // the tool prints.
        tool.start({STREAM_TOOL_PATH, "--port", "0", ftp.url(), ftp.user(), ftp.password(), "/" + name});
        // A constructor cannot use the fatal assertions of the test library. On failure the URL
        // stays empty, and the tests check it before they play anything.
        EXPECT_TRUE(tool.waitForOutput("\n", 120)) << tool.output();
        const std::string marker = "stream-tool serving ";
        auto out = tool.output();
        auto at = out.find(marker);
        // Takes the text between the marker and the end of its line. The marker has 20 characters,
        // so if it starts at 0 and the newline is at 50, the 30 characters from position 20 are
        // the URL.
        if (at != std::string::npos)
            url = out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
    }
};

TEST(MoviePlayer, StreamsFromTheStreamingServerAndSeeks)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string movie = mediatest::makeMovie(dir.file("clip.mp4"), 3);
    ServedStream stream("clip.mp4", testsupport::readFile(movie));
    ASSERT_EQ(stream.url.rfind("http://127.0.0.1:", 0), 0u) << stream.tool.output();

    auto player = MPMoviePlayerController::initWithContentURL(stream.url);
    player->setMovieSourceType(MPMovieSourceTypeStreaming);
    mediatest::MovieEvents events(player);
    playToFinish(player, events);
    EXPECT_EQ(events.loadStates, (std::vector<int>{1, 3}));
    EXPECT_EQ(events.reasons, (std::vector<int>{0}));
    EXPECT_NEAR(player->duration(), 3.0, 0.05);
    // Frames ffmpeg decodes from the local file, the measure for both the full and the shortened
    // playback.
    int64_t whole = mediatest::ffmpegFrames(movie);

    auto seeking = MPMoviePlayerController::initWithContentURL(stream.url);
    mediatest::MovieEvents seekEvents(seeking);
    // Set before the player is prepared, so playback starts there: of the 3 seconds only the last
    // one, about 44100 frames, should reach the WAV file.
    seeking->setCurrentPlaybackTime(2.0);
    playToFinish(seeking, seekEvents);
    EXPECT_EQ(seekEvents.reasons, (std::vector<int>{0}));
    player.reset();
    seeking.reset();
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(0))), double(whole), double(mediatest::kFrameTolerance));
    // The first player had finished before the second began, so the sinks were numbered in that
    // order and index 1 is the seeking player's.
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(1))), double(whole) - 2.0 * 44100,
                double(mediatest::kFrameTolerance));
}

TEST(MoviePlayer, AStreamThatIsNoMediaFinishesWithReasonOne)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    // The name promises music but the bytes are plain text, so the player has to judge by the
    // content.
    ServedStream stream("notes.mp3", "These are notes, not music.\n");
    ASSERT_FALSE(stream.url.empty()) << stream.tool.output();
    auto player = MPMoviePlayerController::initWithContentURL(stream.url);
    mediatest::MovieEvents events(player);
    playToFinish(player, events);
    EXPECT_TRUE(events.loadStates.empty());
    EXPECT_EQ(events.reasons, (std::vector<int>{1}));
}

// A stream whose server goes away part-way is a playback error, not the end:
// the FTP server hangs at 3 MB of the file (the streaming server reads it in
// chunks of some 1.5 MB, so the first one comes whole and plays) and is
// killed while the rest is awaited.
TEST(MoviePlayer, AStreamWhoseServerIsKilledMidWayFinishesWithReasonOne)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    // Some 5 MB each.
    const std::vector<std::string> media = {mediatest::makeLargeMovie(dir.file("movie.mp4")),
                                            mediatest::makeTone(dir.file("song.wav"), 30)};
    for (const auto &path : media) {
        SCOPED_TRACE(path);
        const std::string bytes = testsupport::readFile(path);
        // The file must be clearly larger than the 3000000 bytes at which the server stalls, or
        // the transfer could complete and there would be nothing left to wait for.
        ASSERT_GT(bytes.size(), 4000000u);
        testsupport::PyFtpOptions options;
        options.stallsAtByte = {{"RETR", 3000000}};
        const std::string name = std::filesystem::path(path).filename();
        ServedStream stream(name, bytes, options);
        ASSERT_FALSE(stream.url.empty()) << stream.tool.output();

        auto player = MPMoviePlayerController::initWithContentURL(stream.url);
        player->setMovieSourceType(MPMovieSourceTypeStreaming);
        mediatest::MovieEvents events(player);
        player->prepareToPlay();
        player->play();
        // Waiting for a finish reason as well lets an early failure show at once in the next
        // check, not only after the time limit.
        ASSERT_TRUE(MainLoop::runUntil([&] { return events.loadStates.size() == 2 || !events.reasons.empty(); }, 120));
        ASSERT_EQ(events.loadStates, (std::vector<int>{1, 3})) << "it plays what came";
        // Playback may not have finished yet: missing data alone must not count as the end of the
        // movie.
        ASSERT_TRUE(events.reasons.empty());
        // Only the FTP server is stopped. The streaming tool keeps running, so the player learns
        // of the loss through the stream it is reading.
        stream.ftp.stop();
        ASSERT_TRUE(MainLoop::runUntil([&] { return !events.reasons.empty(); }, 120));
        EXPECT_EQ(events.reasons, (std::vector<int>{1}));
        EXPECT_TRUE(events.hadError);
        EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
    }
}

} // namespace
