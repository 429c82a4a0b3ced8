// The file audio player decodes for real: as many samples as ffmpeg makes of
// the same file, damaged frames skipped to the end, seeks to the sample, and
// no player at all for files without sound.
#include "platform/dispatch/MainLoop.h"
#include "platform/media/AVAudioPlayer.h"
#include "tests/platform/media/PlayerTestSupport.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform;
using namespace platform::media;

namespace {

// Counts the reports instead of only noting them, so that a test can tell one end report from a
// repeated one. The flag is that of the latest report.
struct Recorder : AVAudioPlayerDelegate {
    int finished = 0;
    bool successfully = false;
    int decodeErrors = 0;
    void audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<AVAudioPlayer> &, bool flag) override
    {
        ++finished;
        successfully = flag;
    }
    void audioPlayerDecodeErrorDidOccurError(const std::shared_ptr<AVAudioPlayer> &, const Error &) override
    {
        ++decodeErrors;
    }
};

// Plays a file to its end (or its decode error); answers the frames written.
int64_t playToEnd(mediatest::InstantPlayback &playback, const std::string &file, Recorder &recorder)
{
    OptError error;
    auto player = AVAudioPlayer::initWithContentsOfURLError(file, &error);
    EXPECT_TRUE(player) << (error ? error->localizedDescription : "");
    // EXPECT_TRUE lets the function go on, so a null player has to be turned away before it is
    // used. No frame count is negative, so -1 cannot pass for a file that played silently.
    if (!player)
        return -1;
    // The caller owns the recorder, usually on its stack, so the deleter does nothing. The pointer
    // is kept in a local so that it lasts through the playback however the player holds its
    // delegate.
    auto delegate = std::shared_ptr<Recorder>(&recorder, [](Recorder *) {});
    player->setDelegate(delegate);
    // Read before the player starts, so that it is the index of the WAV file this run will write.
    // One playback serves several files in turn, and each gets its own index.
    int sink = playback.sinks();
    EXPECT_TRUE(player->prepareToPlay());
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    // Either report ends the wait, so a file that fails to decode does not run into the time
    // limit.
    EXPECT_TRUE(MainLoop::runUntil([&] { return recorder.finished + recorder.decodeErrors > 0; }, 120));
    EXPECT_FALSE(player->isPlaying());
    player.reset(); // closes the WAV file
    return mediatest::wavFrames(playback.wavPath(sink));
}

TEST(AVAudioPlayer, DeliversAsManySamplesAsFfmpegMakes)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    const std::vector<std::string> files = {
        mediatest::makeTone(dir.file("tone.mp3"), 3.3),
        mediatest::makeTone(dir.file("tone.m4a"), 2.1),
        mediatest::makeTone(dir.file("tone.ogg"), 1.7),
        mediatest::makeWithFfmpeg(dir.file("mono22k.wav"), {"-f", "lavfi", "-i", "sine=duration=1.5", "-ac", "1", "-ar", "22050"}),
        mediatest::makeMovie(dir.file("movie.mp4"), 2.0),
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file);
        // A recorder that was used before would already have finished at 1, and the wait in
        // playToEnd would end before this file had played.
        Recorder recorder;
        int64_t frames = playToEnd(playback, file, recorder);
        EXPECT_EQ(recorder.finished, 1);
        EXPECT_TRUE(recorder.successfully);
        EXPECT_EQ(recorder.decodeErrors, 0);
        EXPECT_NEAR(double(frames), double(mediatest::ffmpegFrames(file)), double(mediatest::kFrameTolerance));
    }
}

TEST(AVAudioPlayer, DamagedFramesAreSkippedAndTheFilePlaysToItsEnd)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    // The undamaged tone is the measure for both damaged ones, which are made with the same
    // length.
    std::string whole = mediatest::makeTone(dir.file("whole.mp3"), 6);
    int64_t wholeFrames = mediatest::ffmpegFrames(whole);

    std::string scrambled = mediatest::makeTone(dir.file("scrambled.mp3"), 6);
    mediatest::scramble(scrambled, 5);
    Recorder recorder;
    int64_t frames = playToEnd(playback, scrambled, recorder);
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_TRUE(recorder.successfully);
    EXPECT_EQ(recorder.decodeErrors, 0);
    // Skipped frames may cost some sound, but less than a fifth: of 264600 whole frames more than
    // 211680 must arrive. The upper bound catches damage that is filled in with more sound than it
    // replaced.
    EXPECT_GT(frames, wholeFrames * 8 / 10);
    EXPECT_LE(frames, wholeFrames + mediatest::kFrameTolerance);

    std::string cut = mediatest::makeTone(dir.file("cut.mp3"), 6);
    mediatest::truncateTo(cut, 0.5);
    // Fresh again: the first recorder has already finished once, which would end the wait at once.
    Recorder cutRecorder;
    frames = playToEnd(playback, cut, cutRecorder);
    EXPECT_EQ(cutRecorder.finished, 1);
    EXPECT_TRUE(cutRecorder.successfully);
    // Half the file need not hold exactly half the sound, so the margin is a tenth of the whole:
    // for 264600 frames, 132300 give or take 26460.
    EXPECT_NEAR(double(frames), double(wholeFrames) / 2, 0.1 * double(wholeFrames));
}

TEST(AVAudioPlayer, ReportsADecodeErrorOnlyWhenNothingDecodes)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string file = mediatest::makeTone(dir.file("junk.m4a"), 3);
    // The file must still open, as playToEnd expects a player; the error is to come from decoding,
    // once play() has been called. It then takes the place of the finish report and does not come
    // on top of it.
    mediatest::scrambleMediaData(file);
    Recorder recorder;
    playToEnd(playback, file, recorder);
    EXPECT_EQ(recorder.decodeErrors, 1);
    EXPECT_EQ(recorder.finished, 0);
}

TEST(AVAudioPlayer, GivesNoPlayerForAFileWithoutSound)
{
    testsupport::TempDir dir;
    struct Case {
        std::string file;
        int code;
    };
    // The code tells a file that opens but has no sound from one that cannot be opened. The text
    // file carries a movie's extension, so the name alone must not decide.
    const std::vector<Case> cases = {
        {mediatest::makeMovie(dir.file("silent.mp4"), 1, false), MediaErrorNoAudio},
        {dir.write("text.mp4", "words, not sound\n"), MediaErrorCannotOpen},
        {dir.write("empty.mp3", ""), MediaErrorCannotOpen},
        {dir.file("missing.mp3"), MediaErrorCannotOpen},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        OptError error;
        EXPECT_FALSE(AVAudioPlayer::initWithContentsOfURLError(c.file, &error));
        // An ASSERT, because the next line dereferences the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, c.code) << *error;
    }
}

TEST(AVAudioPlayer, CurrentTimeSeeksToTheSampleAndCountsDeliveredAudio)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string file = mediatest::makeTone(dir.file("tone.flac"), 4);
    int64_t whole = mediatest::ffmpegFrames(file);

    OptError error;
    auto player = AVAudioPlayer::initWithContentsOfURLError(file, &error);
    ASSERT_TRUE(player);
    EXPECT_NEAR(player->duration(), 4.0, 0.05);
    EXPECT_EQ(player->currentTime(), 0);
    auto recorder = std::make_shared<Recorder>();
    player->setDelegate(recorder);
    player->setCurrentTime(1.5);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);
    // A negative time goes to the start. Had it been ignored, the position would still be 1.5. The
    // seek is then repeated so that playback begins at 1.5.
    player->setCurrentTime(-3);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0);
    player->setCurrentTime(1.5);
    player->play();
    ASSERT_TRUE(MainLoop::runUntil([&] { return recorder->finished > 0; }, 120));
    EXPECT_DOUBLE_EQ(player->currentTime(), 0) << "a player that finished starts over";
    player.reset();
    // The seek leaves out 1.5 * 44100 = 66150 frames, so a whole of 176400 would leave 110250. The
    // index is 0 because this playback has had only one player.
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(0))), double(whole) - 1.5 * 44100,
                double(mediatest::kFrameTolerance));
}

TEST(AVAudioPlayer, PauseAndPlayGoOnFromTheSameSample)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string file = mediatest::makeTone(dir.file("tone.ogg"), 2);
    OptError error;
    auto player = AVAudioPlayer::initWithContentsOfURLError(file, &error);
    ASSERT_TRUE(player);
    auto recorder = std::make_shared<Recorder>();
    player->setDelegate(recorder);
    {
        // Waiting until work is held makes sure that the pause falls in the middle of the file.
        // Without it the short tone could be over before pause() is reached.
        mediatest::HeldWorkers workers;
        player->play();
        ASSERT_TRUE(MainLoop::runUntil([&] { return workers.held() > 0; }, 120));
        player->pause();
        EXPECT_FALSE(player->isPlaying());
        double paused = player->currentTime();
        // Strictly between the start and the two-second end: some audio has been delivered and
        // some is left for the second play().
        EXPECT_GT(paused, 0);
        EXPECT_LT(paused, 2);
        // The held work is let go only after the pause, and drain() then runs what it has queued
        // on the main loop. Such late work must neither finish the player nor move its position.
        workers.release();
        MainLoop::drain();
        EXPECT_EQ(recorder->finished, 0) << "a paused player does not run to its end";
        EXPECT_EQ(player->currentTime(), paused);
    }
    player->play();
    ASSERT_TRUE(MainLoop::runUntil([&] { return recorder->finished > 0; }, 120));
    player.reset();
    // Both parts of the playback go to the first WAV file, so its length is compared with the
    // whole tone. A gap or an overlap beyond the tolerance would show in the count.
    EXPECT_NEAR(double(mediatest::wavFrames(playback.wavPath(0))), double(mediatest::ffmpegFrames(file)),
                double(mediatest::kFrameTolerance))
        << "nothing lost or played twice across the pause";
}

TEST(AVAudioPlayer, VolumeScalesTheSamples)
{
    testsupport::TempDir dir;
    mediatest::InstantPlayback playback(dir.path());
    std::string file = mediatest::makeTone(dir.file("tone.wav"), 0.5);
    // Each pass has its own player, which is destroyed at the end of the pass, so the WAV files 0
    // and 1 are closed before they are read. At volume 0 the player must still run to its end.
    for (float volume : {1.0f, 0.0f}) {
        OptError error;
        auto player = AVAudioPlayer::initWithContentsOfURLError(file, &error);
        ASSERT_TRUE(player);
        auto recorder = std::make_shared<Recorder>();
        player->setDelegate(recorder);
        player->setVolume(volume);
        EXPECT_EQ(player->volume(), volume);
        player->play();
        ASSERT_TRUE(MainLoop::runUntil([&] { return recorder->finished > 0; }, 120));
    }
    auto peak = [](const std::string &wav) {
        std::string bytes = testsupport::readFile(wav);
        int peakValue = 0;
        // Skips the 44-byte header of a plain PCM WAV file and joins two bytes, low one first,
        // into a signed sample. Without the uint8_t casts a low byte such as 0xFF could be
        // sign-extended and overwrite the high one. The bytes 00 80 give -32768, which is widened
        // to int so that abs can return 32768.
        for (size_t i = 44; i + 1 < bytes.size(); i += 2)
            peakValue = std::max(peakValue, std::abs(int(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8))));
        return peakValue;
    };
    EXPECT_GT(peak(playback.wavPath(0)), 1000);
    // Exactly 0: silence may hold no stray sample.
    EXPECT_EQ(peak(playback.wavPath(1)), 0);
}

} // namespace
