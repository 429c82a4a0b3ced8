// Facts read by the demuxer against ffprobe's, tags and cover pictures, and
// files that are no media at all.
#include "platform/media/FFmpegLibraries.h"
#include "platform/media/MediaDecoder.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace platform;
using namespace platform::media;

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
