// The photo library's video facts read by the media layer: a movie saved to
// the library gets its length and its first frame (as thumbnail and
// full-screen image, at the photos' sizes) once the providers are
// installed; a damaged movie, a cut one or a file that is not a movie gets
// no image, and stays in the library.
#include "platform/dispatch/MainLoop.h"
#include "platform/media/VideoFacts.h"
#include "platform/uikit/UIScreen.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform;

namespace {

// Whether the pixel is near the colour (video is coded in YUV, so a few
// levels off).
::testing::AssertionResult pixelNear(const UIImagePtr &image, int x, int y, int r, int g, int b)
{
    auto p = image->pixelAt(x, y);
    if (std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << p[0] << "," << p[1] << ","
                                         << p[2] << ", not " << r << "," << g << "," << b;
}

// Overwrites count bytes of the file from offset with fixed junk.
void overwrite(const std::string &path, int64_t offset, int64_t count)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (int64_t i = 0; i < count; ++i) {
        file.seekp(offset + i);
        file.put(char((i * 73 + 11) & 0xff));
    }
}

class VideoFactsTest : public ::testing::Test {
protected:
    void TearDown() override { media::uninstallVideoFactsProvider(); }

    // Saves the movie into the library, which knows a movie by the media
    // layer's demuxer: the providers are installed (and stay so). Answers
    // the asset; none, with the error in *refusal, when the library refuses
    // the file (a failure of the test unless refusal is given).
    ALAssetPtr save(const std::string &movie, OptError *refusal = nullptr)
    {
        media::installVideoFactsProvider();
        ALAssetsLibrary library;
        bool done = false;
        std::optional<std::string> url;
        library.writeVideoAtPathToSavedPhotosAlbumCompletionBlock(
            movie, [&](const std::optional<std::string> &assetURL, const OptError &error) {
                if (refusal)
                    *refusal = error;
                else
                    EXPECT_FALSE(error);
                url = assetURL;
                done = true;
            });
        EXPECT_TRUE(MainLoop::runUntil([&] { return done; }, 60));
        if (!url)
            return nullptr;
        for (const auto &asset : ALAssetsLibrary::savedAssets())
            if (asset->url() == *url)
                return asset;
        ADD_FAILURE() << "no saved asset " << *url;
        return nullptr;
    }

    testsupport::ScopedContainer container;
};

TEST_F(VideoFactsTest, ASavedMovieGetsItsLengthFromTheInstalledProvider)
{
    const std::string movie = mediatest::makeMovie(container.dir().file("clip.mp4"), 2.5);
    auto asset = save(movie);
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->isVideo());
    // Nothing installed: the library knows no length.
    media::uninstallVideoFactsProvider();
    EXPECT_FALSE(asset->duration());

    media::installVideoFactsProvider();
    auto duration = asset->duration();
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, mediatest::ffprobeDuration(movie), 0.05);
    EXPECT_NEAR(*duration, 2.5, 0.2);
}

TEST_F(VideoFactsTest, FilesThatDoNotOpenAsVideoHaveNoLength)
{
    media::installVideoFactsProvider();
    const std::string junk = container.dir().file("junk.mov");
    std::ofstream(junk) << "not a movie at all";
    const std::string tone = mediatest::makeTone(container.dir().file("tone.mp3"), 1);
    for (const std::string &path : {junk, tone, container.dir().file("missing.mp4")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(media::videoFactsForFile(path).duration);
        EXPECT_FALSE(ALAssetsLibrary::videoFactsForFile(path).duration);
    }
}

} // namespace

namespace {

TEST_F(VideoFactsTest, TheFirstFrameIsTheImageScaledDownNeverUp)
{
    // The first frame is one colour, every later one blue: only the first
    // may show. Pixels twice as wide as high show at twice the width.
    struct Case {
        const char *file;
        const char *encoder;
        const char *colour;
        int r, g, b;
        int codedWidth;
        const char *filters;
    } cases[] = {
        {"h264.mp4", "libx264", "red", 255, 0, 0, 320, ""},
        {"mpeg4.mov", "mpeg4", "red", 255, 0, 0, 320, ""},
        {"mjpeg.mov", "mjpeg", "red", 255, 0, 0, 320, ""},
        {"wide.mp4", "libx264", "lime", 0, 255, 0, 160, "setsar=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string movie = mediatest::makeColourMovie(container.dir().file(c.file), c.colour, "blue",
                                                             c.codedWidth, 240, c.encoder, c.filters);
        ASSERT_FALSE(movie.empty());
        auto whole = media::firstFrameForFile(movie, 1000);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->pixelWidth(), 320);
        EXPECT_EQ(whole->pixelHeight(), 240);
        for (auto [x, y] : {std::pair{160, 120}, std::pair{2, 2}, std::pair{317, 237}})
            EXPECT_TRUE(pixelNear(whole, x, y, c.r, c.g, c.b));
        auto small = media::firstFrameForFile(movie, 160);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->pixelWidth(), 160);
        EXPECT_EQ(small->pixelHeight(), 120);
        EXPECT_TRUE(pixelNear(small, 80, 60, c.r, c.g, c.b));
    }
}

TEST_F(VideoFactsTest, AMovieRecordedOnItsSideIsTurnedAsFfmpegShowsIt)
{
    // Left half red, right half blue; the display matrix turns it.
    const std::string flat = mediatest::makeWithFfmpeg(
        container.dir().file("flat.mp4"),
        {"-f", "lavfi", "-i", "color=c=red:s=320x240:r=10:d=0.5,drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill",
         "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(flat.empty());
    for (const char *rotate : {"90", "180", "270"}) {
        SCOPED_TRACE(rotate);
        const std::string turned = mediatest::makeWithFfmpeg(
            container.dir().file(std::string("turned") + rotate + ".mp4"),
            {"-i", flat, "-c", "copy", "-metadata:s:v:0", std::string("rotate=") + rotate});
        ASSERT_FALSE(turned.empty());
        // ffmpeg turns the picture by the same matrix when it decodes it.
        const std::string reference = mediatest::makeWithFfmpeg(
            container.dir().file(std::string("turned") + rotate + ".png"), {"-i", turned, "-frames:v", "1", "-update", "1"});
        ASSERT_FALSE(reference.empty());
        auto expected = UIImage::imageWithContentsOfFile(reference);
        ASSERT_TRUE(expected);
        auto image = media::firstFrameForFile(turned, 1000);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->pixelWidth(), expected->pixelWidth());
        ASSERT_EQ(image->pixelHeight(), expected->pixelHeight());
        const int w = image->pixelWidth(), h = image->pixelHeight();
        for (auto [x, y] : {std::pair{w / 2, 10}, std::pair{w / 2, h - 10}, std::pair{10, h / 2}, std::pair{w - 10, h / 2}}) {
            auto want = expected->pixelAt(x, y);
            EXPECT_TRUE(pixelNear(image, x, y, want[0], want[1], want[2]));
        }
    }
}

TEST_F(VideoFactsTest, ASavedMovieShowsItsFirstFrameAsThumbnailAndFullScreenImage)
{
    const std::string movie =
        mediatest::makeColourMovie(container.dir().file("clip.mp4"), "red", "blue", 320, 240, "libx264");
    auto asset = save(movie);
    ASSERT_TRUE(asset);
    // Nothing installed: no image, the asset is there all the same.
    media::uninstallVideoFactsProvider();
    EXPECT_FALSE(asset->thumbnail());
    EXPECT_FALSE(asset->defaultRepresentation()->fullScreenImage());

    media::installVideoFactsProvider();
    auto thumb = asset->thumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->pixelWidth(), kALAssetThumbnailPixels);
    EXPECT_EQ(thumb->pixelHeight(), kALAssetThumbnailPixels);
    EXPECT_TRUE(pixelNear(thumb, 75, 75, 255, 0, 0));
    EXPECT_TRUE(pixelNear(thumb, 1, 148, 255, 0, 0));

    // Full screen: as photos, scaled to fit the screen, never enlarged.
    auto full = asset->defaultRepresentation()->fullScreenImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixelWidth(), 320);
    EXPECT_EQ(full->pixelHeight(), 240);
    EXPECT_TRUE(pixelNear(full, 160, 120, 255, 0, 0));
    const CGRect screen = UIScreen::mainScreen().bounds();
    const int side = int(std::max(screen.size.width, screen.size.height) * UIScreen::mainScreen().scale());
    const std::string large =
        mediatest::makeColourMovie(container.dir().file("large.mp4"), "red", "blue", side * 2, side, "libx264");
    auto big = save(large);
    ASSERT_TRUE(big);
    auto fitted = big->defaultRepresentation()->fullScreenImage();
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->pixelWidth(), side);
    EXPECT_EQ(fitted->pixelHeight(), side / 2);
    EXPECT_TRUE(pixelNear(fitted, side / 2, side / 4, 255, 0, 0));
}

TEST_F(VideoFactsTest, BrokenMoviesGiveNoImageAndOnlyThoseWithAVideoStreamAreTaken)
{
    media::installVideoFactsProvider();
    const std::string good =
        mediatest::makeColourMovie(container.dir().file("good.mp4"), "red", "blue", 320, 240, "libx264");
    ASSERT_FALSE(good.empty());
    const auto [keyAt, keySize] = mediatest::firstVideoPacket(good);
    ASSERT_GT(keyAt, 0);
    ASSERT_GT(keySize, 40);
    auto copyOfGood = [&](const std::string &name) {
        const std::string path = container.dir().file(name);
        std::filesystem::copy_file(good, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    };

    std::vector<std::pair<std::string, std::string>> broken; // what, file
    const std::string text = container.dir().file("text.mp4");
    std::ofstream(text) << "this is a letter, not a movie\n";
    broken.emplace_back("text named .mp4", text);
    const std::string empty = container.dir().file("empty.mp4");
    std::ofstream{empty};
    broken.emplace_back("empty file", empty);
    // The file ends inside the first picture's data.
    const std::string cutInFirst = copyOfGood("cut-in-first.mp4");
    std::filesystem::resize_file(cutInFirst, uint64_t(keyAt + keySize - 20));
    broken.emplace_back("cut inside the first picture", cutInFirst);
    // The file ends before any picture's data.
    const std::string cutBefore = copyOfGood("cut-before.mp4");
    std::filesystem::resize_file(cutBefore, uint64_t(keyAt));
    broken.emplace_back("cut before the first picture", cutBefore);
    // Junk over the first picture, later pictures whole: no later picture
    // stands in for it.
    const std::string damaged = copyOfGood("damaged-first.mp4");
    overwrite(damaged, keyAt + keySize / 2, keySize - keySize / 2);
    broken.emplace_back("damaged first picture", damaged);
    const std::string junkData = copyOfGood("junk-data.mp4");
    mediatest::scrambleMediaData(junkData);
    broken.emplace_back("every picture junk", junkData);
    broken.emplace_back("sound only", mediatest::makeTone(container.dir().file("tone.m4a"), 1));
    broken.emplace_back("missing", container.dir().file("missing.mp4"));

    for (const auto &[what, path] : broken) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(media::firstFrameForFile(path, 600));
    }
    // In the library: what the demuxer opens with a video stream in it
    // stays an asset, a video without an image; the rest is refused.
    size_t taken = 0;
    for (const auto &[what, path] : broken) {
        SCOPED_TRACE(what);
        const bool opens = what != "missing" && what != "sound only" && what != "text named .mp4" && what != "empty file";
        OptError refusal;
        auto asset = save(path, &refusal);
        if (!opens) {
            EXPECT_FALSE(asset);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->code, ALAssetsLibraryWriteFailedError);
            continue;
        }
        EXPECT_FALSE(refusal);
        ASSERT_TRUE(asset);
        ++taken;
        EXPECT_TRUE(asset->isVideo());
        EXPECT_FALSE(asset->thumbnail());
        EXPECT_FALSE(asset->defaultRepresentation()->fullScreenImage());
    }
    EXPECT_EQ(ALAssetsLibrary::savedAssets().size(), taken);
    EXPECT_EQ(taken, broken.size() - 4);
    // The good movie still decodes: the damage above was the fixtures'.
    EXPECT_TRUE(media::firstFrameForFile(good, 600));
}

TEST_F(VideoFactsTest, PicturesAboveTheImageLimitAreNotDecoded)
{
    // 10000 x 10001 pixels: just over the limit images have; one frame of
    // one colour codes small as JPEG.
    const std::string huge = mediatest::makeWithFfmpeg(
        container.dir().file("huge.mov"),
        {"-f", "lavfi", "-i", "color=c=red:s=10000x10001:r=1:d=1", "-frames:v", "1", "-c:v", "mjpeg", "-pix_fmt",
         "yuvj420p"});
    ASSERT_FALSE(huge.empty());
    EXPECT_FALSE(media::firstFrameForFile(huge, 600));
    auto asset = save(huge);
    ASSERT_TRUE(asset);
    EXPECT_FALSE(asset->thumbnail());
    EXPECT_TRUE(asset->duration());
}

} // namespace
