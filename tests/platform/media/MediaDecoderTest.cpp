// Facts read by the demuxer against ffprobe's, tags and cover pictures, and
// files that are no media at all.
#include "platform/media/FFmpegLibraries.h"
#include "platform/media/MediaDecoder.h"
#include "platform/foundation/FileManager.h"
#include "platform/photos/AssetsLibrary.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/UserFileCases.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace platform;
using namespace platform::media;
namespace fs = platform::fs;

namespace {

TEST(MediaDecoder, ReadsDurationsAsFfprobeDoes)
{
    testsupport::TempDir dir;
    struct Case {
        std::string file;
        bool audio;
        bool video;
    };
    const std::vector<Case> cases = {
        {mediatest::makeTone(dir.file("tone.mp3"), 3.3), true, false},
        {mediatest::makeTone(dir.file("tone.m4a"), 2.7), true, false},
        {mediatest::makeTone(dir.file("tone.ogg"), 1.9), true, false},
        {mediatest::makeTone(dir.file("tone.flac"), 2.2), true, false},
        {mediatest::makeTone(dir.file("tone.wav"), 1.25), true, false},
        {mediatest::makeMovie(dir.file("movie.mp4"), 2.0), true, true},
        {mediatest::makeMovie(dir.file("silent.mp4"), 1.5, false), false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        MediaInfo info;
        Error error;
        ASSERT_TRUE(probeMedia(c.file, &info, &error)) << error;
        EXPECT_NEAR(info.duration, mediatest::ffprobeDuration(c.file), 0.05);
        EXPECT_GT(info.duration, 1.0);
        EXPECT_EQ(info.hasAudio, c.audio);
        EXPECT_EQ(info.hasVideo, c.video);
    }
}

// An album movie is read from the file opened at the start, whatever
// happens to its name meanwhile: one renamed over by another recording
// plays whole as the first, never the first's start and the second's rest;
// one cut short under the reader fails, never ends early as if whole.
TEST(MediaDecoder, AnAlbumMovieIsReadFromTheFileItOpened)
{
    testsupport::ScopedContainer container;
    testsupport::TempDir dir;
    const auto album = ALAssetsLibrary::albumFolder("Clips");
    ASSERT_TRUE(album);
    const std::string movie = *album + "/MOV_1.mp4";
    const std::string url = ALAssetsLibrary::assetURLForIDExtension("MOV_1", "mp4", "Clips");
    // Decodes to the end: the last step and how far the video got.
    auto play = [](MediaDecoder &decoder) {
        std::vector<int16_t> samples;
        MediaDecoder::Step step;
        double last = 0;
        while ((step = decoder.next(samples)) != MediaDecoder::Step::End && step != MediaDecoder::Step::Failed)
            if (step == MediaDecoder::Step::Video) last = decoder.frameTime();
        return std::make_pair(step, last);
    };
    {
        // Larger than one read of the demuxer.
        ASSERT_FALSE(fs::copyItem(mediatest::makeLargeMovie(dir.file("first.mp4")), movie));
        const std::string second = mediatest::makeMovie(*album + "/../second.mp4", 4.0);
        testsupport::SwapAfterOpen swap(movie, second);
        Error error;
        auto decoder = MediaDecoder::open(url, &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_TRUE(swap.swapped());
        EXPECT_NEAR(decoder->info().duration, 10.0, 0.1);
        const auto [step, last] = play(*decoder);
        EXPECT_EQ(step, MediaDecoder::Step::End) << decoder->failure();
        EXPECT_NEAR(last, 10.0, 0.2);
    }
    {
        // Its headers first, so that what is left after the cut opens.
        ASSERT_FALSE(fs::removeItem(movie));
        ASSERT_FALSE(fs::copyItem(dir.file("first.mp4"), movie));
        const auto size = fs::fileSize(movie).value_or(0);
        ASSERT_GT(size, 100000u);
        testsupport::CutShortAfterOpen cut(movie, size / 2);
        Error error;
        auto decoder = MediaDecoder::open(url, &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_TRUE(cut.cut());
        EXPECT_EQ(play(*decoder).first, MediaDecoder::Step::Failed);
    }
}

TEST(MediaDecoder, ReadsTitleArtistAndCoverPicture)
{
    testsupport::TempDir dir;
    MediaInfo info;
    Error error;
    ASSERT_TRUE(probeMedia(mediatest::makeTone(dir.file("a b.mp3"), 1, "Song Ä", "The Band"), &info, &error)) << error;
    EXPECT_EQ(info.title, "Song Ä");
    EXPECT_EQ(info.artist, "The Band");
    EXPECT_TRUE(info.artwork.empty());

    ASSERT_TRUE(probeMedia(mediatest::makeMp3WithCover(dir.file("covered.mp3"), 1), &info, &error)) << error;
    EXPECT_EQ(info.title, "Covered");
    ASSERT_GT(info.artwork.size(), 8u);
    EXPECT_EQ(info.artwork.substr(1, 3), "PNG");
    EXPECT_TRUE(info.hasAudio);
    EXPECT_FALSE(info.hasVideo) << "a cover picture is no movie";
}

TEST(MediaDecoder, RefusesFilesThatAreNoMedia)
{
    testsupport::TempDir dir;
    std::string junk(8000, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 2654435761u) >> 13);
    const std::vector<std::string> files = {
        dir.write("text.mp4", "This is a text file, not a movie.\n"),
        dir.write("empty.mp3", ""),
        dir.write("junk.mp3", junk),
        dir.file("missing.mp3"),
        "file://" + dir.write("text file.m4a", "plain words\n"),
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file);
        MediaInfo info;
        Error error;
        EXPECT_FALSE(probeMedia(file, &info, &error));
        EXPECT_EQ(error.domain, kMediaErrorDomain);
        EXPECT_TRUE(error.code == MediaErrorCannotOpen || error.code == MediaErrorNoStreams) << error;
        EXPECT_FALSE(error.localizedDescription.empty());
    }
}

TEST(MediaDecoder, OpensOnlyTheProtocolThatTheLocationNames)
{
    testsupport::TempDir dir;
    std::string tone = mediatest::makeTone(dir.file("tone.mp3"), 1);
    // A location is a file name, never a protocol of the demuxer's own.
    MediaInfo info;
    Error error;
    EXPECT_FALSE(probeMedia("subfile,,start,0,end,0,,:" + tone, &info, &error));
    EXPECT_FALSE(probeMedia("concat:" + tone + "|" + tone, &info, &error));
    EXPECT_TRUE(probeMedia("file://" + tone, &info, &error)) << error;
}

// A machine whose FFmpeg cannot be loaded still runs the program: every open
// fails as an unreadable file does, with the error naming the library. Runs
// in a fresh process of its own, since FFmpeg is loaded once per process.
TEST(MediaDecoderDeathTest, OpensNothingWhenFFmpegCannotBeLoaded)
{
    testsupport::TempDir dir;
    const std::string movie = mediatest::makeMovie(dir.file("movie.mp4"), 0.5);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto openWithoutCodecs = [&] {
        FFmpegLibraries::Names names = FFmpegLibraries::defaultNames();
        names.avcodec = "libavcodec-that-is-not-there.so.0";
        FFmpegLibraries::useNamesBeforeFirstUse(names);
        bool allRefused = true;
        for (int attempt = 0; attempt < 3; ++attempt) {
            Error error;
            MediaInfo info;
            const bool opened = attempt == 0   ? MediaDecoder::open(movie, &error) != nullptr
                                : attempt == 1 ? MediaDecoder::openForFirstPicture(movie, &error) != nullptr
                                               : probeMedia(movie, &info, &error);
            const bool refused = !opened && error.domain == kMediaErrorDomain && error.code == MediaErrorCannotOpen &&
                                 error.localizedDescription.find("libavcodec-that-is-not-there.so.0") != std::string::npos;
            if (!refused)
                std::fprintf(stderr, "attempt %d: opened %d, error %s %d \"%s\"\n", attempt, opened, error.domain.c_str(),
                             error.code, error.localizedDescription.c_str());
            allRefused = allRefused && refused;
        }
        std::fflush(stderr);
        std::_Exit(allRefused ? 0 : 1);
    };
    EXPECT_EXIT(openWithoutCodecs(), testing::ExitedWithCode(0), "");
}

} // namespace
