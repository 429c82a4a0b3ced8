// The photo library's video facts read by the demuxer: a movie saved to the
// library gets its length once the provider is installed, and a damaged one
// or a file that is not a movie gets none.
#include "platform/dispatch/MainLoop.h"
#include "platform/media/VideoFacts.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;

namespace {

class VideoFactsTest : public ::testing::Test {
protected:
    void TearDown() override { ALAssetsLibrary::setVideoFactsProvider(nullptr); }

    // Saves the movie into the library; answers the asset.
    ALAssetPtr save(const std::string &movie)
    {
        ALAssetsLibrary library;
        bool done = false;
        std::optional<std::string> url;
        library.writeVideoAtPathToSavedPhotosAlbumCompletionBlock(
            movie, [&](const std::optional<std::string> &assetURL, const OptError &error) {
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
