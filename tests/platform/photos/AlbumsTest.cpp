// Albums and representations of the photo library stand-in: sub-folders are
// albums with a name, a count and a poster; sibling files of one id are one
// asset whose representations each find the whole asset again by URL;
// photos have thumbnails decoded from the file, videos take their length
// and, only when an image is asked for, their first frame from the
// installed providers.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIScreen.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/ScopedContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

using namespace platform;

namespace {

const std::string kID1 = "11111111-1111-1111-1111-111111111111";
const std::string kID2 = "22222222-2222-2222-2222-222222222222";
const std::string kID3 = "33333333-3333-3333-3333-333333333333";

struct Groups {
    std::mutex mutex;
    std::vector<ALAssetsGroupPtr> groups;
    bool ended = false;
    OptError error;
};

std::shared_ptr<Groups> enumerate(uint32_t types)
{
    auto answer = std::make_shared<Groups>();
    ALAssetsLibrary library;
    library.enumerateGroupsWithTypesUsingBlockFailureBlock(
        types,
        [answer](const ALAssetsGroupPtr &group, bool *) {
            std::lock_guard lock(answer->mutex);
            if (group)
                answer->groups.push_back(group);
            else
                answer->ended = true;
        },
        [answer](const Error &error) {
            std::lock_guard lock(answer->mutex);
            answer->error = error;
            answer->ended = true;
        });
    EXPECT_TRUE(MainLoop::runUntil(
        [&] {
            std::lock_guard lock(answer->mutex);
            return answer->ended;
        },
        10));
    return answer;
}

ALAssetPtr assetFor(const std::string &url)
{
    std::mutex mutex;
    bool done = false;
    ALAssetPtr found;
    ALAssetsLibrary().assetForURLResultBlockFailureBlock(
        url,
        [&](const ALAssetPtr &asset) {
            std::lock_guard lock(mutex);
            found = asset;
            done = true;
        },
        [&](const Error &) {
            std::lock_guard lock(mutex);
            done = true;
        });
    EXPECT_TRUE(MainLoop::runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return done;
        },
        10));
    return found;
}

class AlbumsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string root = ALAssetsLibrary::libraryFolder();
        ASSERT_TRUE(testsupport::makeJpeg(root + "/" + kID1 + ".JPG", 80, 40));
        auto holiday = ALAssetsLibrary::albumFolder("Holiday");
        ASSERT_TRUE(holiday);
        ASSERT_TRUE(testsupport::makeJpeg(*holiday + "/" + kID2 + ".JPG", 60, 60));
        // The same photo's raw file beside it: one asset, two representations.
        ASSERT_FALSE(fs::writeFileAtomically(*holiday + "/" + kID2 + ".DNG", "raw bytes"));
        ASSERT_FALSE(fs::writeFileAtomically(*holiday + "/" + kID3 + ".MOV", "movie bytes"));
        ASSERT_TRUE(ALAssetsLibrary::albumFolder("Empty"));
    }
    void TearDown() override
    {
        ALAssetsLibrary::setVideoFactsProvider(nullptr);
        ALAssetsLibrary::setVideoFrameProvider(nullptr);
    }

    testsupport::ScopedContainer container;
};

TEST_F(AlbumsTest, SavedPhotosThenAlbumsByNameWithCountsAndPosters)
{
    auto answer = enumerate(ALAssetsGroupAll);
    ASSERT_FALSE(answer->error);
    ASSERT_EQ(answer->groups.size(), 3u);
    struct Expected {
        std::string name;
        size_t count;
        bool poster;
    } expected[] = {{"Camera Roll", 1, true}, {"Empty", 0, false}, {"Holiday", 2, false}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(answer->groups[i]->name(), expected[i].name);
        EXPECT_EQ(answer->groups[i]->numberOfAssets(), expected[i].count);
        // Holiday's newest asset is the movie, whose frame nobody provides.
        EXPECT_EQ(answer->groups[i]->posterImage() != nullptr, expected[i].poster);
    }
    auto poster = answer->groups[0]->posterImage();
    EXPECT_EQ(poster->pixelWidth(), kALAssetThumbnailPixels);
    EXPECT_EQ(poster->pixelHeight(), kALAssetThumbnailPixels);

    // Only the saved photos when only they are asked for.
    auto saved = enumerate(ALAssetsGroupSavedPhotos);
    ASSERT_EQ(saved->groups.size(), 1u);
    EXPECT_EQ(saved->groups[0]->name(), "Camera Roll");
}

TEST_F(AlbumsTest, SiblingFilesAreOneAssetAndEachRepresentationFindsIt)
{
    auto holiday = enumerate(ALAssetsGroupAlbum)->groups.back();
    std::vector<ALAssetPtr> assets;
    holiday->enumerateAssetsUsingBlock([&](const ALAssetPtr &asset, size_t, bool *) { assets.push_back(asset); });
    ASSERT_EQ(assets.size(), 2u);
    const ALAssetPtr &photo = assets[0];
    EXPECT_EQ(photo->type(), ALAssetTypePhoto);
    EXPECT_EQ(photo->representationUTIs(), (std::vector<std::string>{"public.jpeg", "com.adobe.raw-image"}));
    EXPECT_EQ(photo->url(), ALAssetsLibrary::assetURLForIDExtension(kID2, "JPG", "Holiday"));
    for (const std::string &uti : photo->representationUTIs()) {
        SCOPED_TRACE(uti);
        auto representation = photo->representationForUTI(uti);
        ASSERT_TRUE(representation);
        auto found = assetFor(representation->url());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->url(), photo->url());
        EXPECT_EQ(found->representationUTIs().size(), 2u);
    }
    EXPECT_EQ(photo->representationForUTI("com.adobe.raw-image")->filename(), kID2 + ".DNG");
    auto full = photo->defaultRepresentation()->fullScreenImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixelWidth(), 60);
    EXPECT_FALSE(photo->duration());
    EXPECT_TRUE(photo->thumbnail());
}

TEST_F(AlbumsTest, AnyPhotoOrMovieFileIsAnAssetNamedByItsStem)
{
    auto folder = ALAssetsLibrary::albumFolder("Beach");
    ASSERT_TRUE(folder);
    ASSERT_TRUE(testsupport::makeJpeg(*folder + "/IMG_1.jpg", 40, 30));
    ASSERT_FALSE(fs::writeFileAtomically(*folder + "/IMG_1.DNG", "raw bytes"));
    ASSERT_TRUE(testsupport::makeJpeg(*folder + "/beach.jpg", 30, 30));
    ASSERT_TRUE(testsupport::makeJpeg(*folder + "/odd & name%?.jpeg", 20, 20));
    ASSERT_FALSE(fs::writeFileAtomically(*folder + "/holiday.mov", "movie bytes"));
    // Neither a photo nor a movie, hidden, or with no extension: not shown.
    ASSERT_FALSE(fs::writeFileAtomically(*folder + "/notes.txt", "text"));
    ASSERT_TRUE(testsupport::makeJpeg(*folder + "/.hidden.jpg", 20, 20));
    ASSERT_FALSE(fs::copyItem(*folder + "/beach.jpg", *folder + "/README"));

    ALAssetsGroupPtr beach;
    const auto albums = enumerate(ALAssetsGroupAlbum);
    for (const auto &group : albums->groups)
        if (group->name() == "Beach")
            beach = group;
    ASSERT_TRUE(beach);
    std::vector<std::string> names;
    std::vector<ALAssetPtr> assets;
    beach->enumerateAssetsUsingBlock([&](const ALAssetPtr &asset, size_t, bool *) {
        assets.push_back(asset);
        names.push_back(asset->defaultRepresentation()->filename());
    });
    // Ordered by id, whatever its case.
    EXPECT_EQ(names, (std::vector<std::string>{"beach.jpg", "holiday.mov", "IMG_1.jpg", "odd & name%?.jpeg"}));
    ASSERT_EQ(assets.size(), 4u);
    // IMG_1's two files are one photo; each of its representations, and
    // every other asset, is found again by its URL.
    EXPECT_EQ(assets[2]->representationUTIs(), (std::vector<std::string>{"public.jpeg", "com.adobe.raw-image"}));
    EXPECT_TRUE(assets[2]->thumbnail());
    EXPECT_TRUE(assets[1]->isVideo());
    for (const auto &asset : assets)
        for (const auto &representation : asset->representations()) {
            SCOPED_TRACE(representation->url());
            auto found = assetFor(representation->url());
            ASSERT_TRUE(found);
            EXPECT_EQ(found->url(), asset->url());
            EXPECT_EQ(found->representations().size(), asset->representations().size());
        }
}

TEST_F(AlbumsTest, VideoFactsComeFromTheProvider)
{
    auto holiday = enumerate(ALAssetsGroupAlbum)->groups.back();
    ALAssetPtr movie;
    holiday->enumerateAssetsUsingBlock([&](const ALAssetPtr &asset, size_t, bool *) { movie = asset; });
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->type(), ALAssetTypeVideo);
    EXPECT_FALSE(movie->duration());
    EXPECT_FALSE(movie->thumbnail());
    EXPECT_FALSE(movie->defaultRepresentation()->fullScreenImage());

    std::string asked;
    std::vector<int> framesAsked; // the longest side asked for, per frame decoded
    ALAssetsLibrary::setVideoFactsProvider([&](const std::string &path) {
        asked = path;
        return ALVideoFacts{125.4};
    });
    ALAssetsLibrary::setVideoFrameProvider([&](const std::string &path, int maxPixels) {
        EXPECT_EQ(path, asked);
        framesAsked.push_back(maxPixels);
        return UIImage::imageWithPixelSize(std::min(maxPixels, 320), std::min(maxPixels, 180), 0, 0, 255);
    });
    // The length alone decodes no frame.
    EXPECT_EQ(movie->duration(), 125.4);
    EXPECT_EQ(asked.substr(asked.size() - 40), kID3 + ".MOV");
    EXPECT_TRUE(framesAsked.empty());
    // The thumbnail asks for the frame at the size a photo's is decoded at,
    // then fills and crops the square.
    auto thumb = movie->thumbnail();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(framesAsked, std::vector<int>{4 * kALAssetThumbnailPixels});
    EXPECT_EQ(thumb->pixelWidth(), kALAssetThumbnailPixels);
    EXPECT_EQ(thumb->pixelHeight(), kALAssetThumbnailPixels);
    EXPECT_EQ(thumb->pixelAt(75, 75)[2], 255);
    // The full-screen image asks for it at the screen's size, as it is.
    const CGRect screen = UIScreen::mainScreen().bounds();
    const int side = static_cast<int>(std::max(screen.size.width, screen.size.height) * UIScreen::mainScreen().scale());
    auto full = movie->defaultRepresentation()->fullScreenImage();
    ASSERT_TRUE(full);
    EXPECT_EQ(framesAsked, (std::vector<int>{4 * kALAssetThumbnailPixels, side}));
    EXPECT_EQ(full->pixelWidth(), std::min(side, 320));

    // A frame that does not decode: no thumbnail, no image; still a video.
    ALAssetsLibrary::setVideoFrameProvider([](const std::string &, int) { return UIImagePtr(); });
    EXPECT_FALSE(movie->thumbnail());
    EXPECT_FALSE(movie->defaultRepresentation()->fullScreenImage());
    EXPECT_EQ(movie->type(), ALAssetTypeVideo);
}

TEST_F(AlbumsTest, AlbumNamesThatLeaveTheLibraryAreRefused)
{
    for (const std::string name : {"", ".", "..", "a/b", "../x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ALAssetsLibrary::albumFolder(name));
    }
}

TEST_F(AlbumsTest, BrokenImagesHaveNoThumbnail)
{
    const std::string root = ALAssetsLibrary::libraryFolder();
    for (auto kind : {testsupport::BrokenImage::Scrambled, testsupport::BrokenImage::Empty}) {
        ASSERT_TRUE(testsupport::makeBrokenJpeg(root + "/" + kID3 + ".JPG", kind));
        auto asset = assetFor(ALAssetsLibrary::assetURLForIDExtension(kID3, "JPG"));
        ASSERT_TRUE(asset);
        EXPECT_FALSE(asset->thumbnail());
        EXPECT_FALSE(asset->defaultRepresentation()->fullScreenImage());
    }
}

} // namespace

namespace {

// Two files of one stem in two places of the library, told apart by their
// sizes: a photo of the saved photos and one of an album, photos of two
// albums, and two spellings of one stem side by side. Each is an asset of
// its own; its URL finds it, and its bytes are its own file's.
TEST_F(AlbumsTest, OneStemInTwoPlacesIsTwoPhotos)
{
    struct Case {
        const char *what;
        std::string first, second; // paths below the library folder
    };
    const Case cases[] = {
        {"Camera Roll and an album", "beach.jpg", "Trip/beach.jpg"},
        {"two albums", "Spring/IMG_0001.jpg", "Autumn/IMG_0001.jpg"},
        {"two cases", "Walk/dune.jpg", "Walk/Dune.jpg"},
    };
    const std::string root = ALAssetsLibrary::libraryFolder();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &relative : {c.first, c.second}) {
            const std::string album = relative.find('/') == std::string::npos ? "" : relative.substr(0, relative.find('/'));
            if (!album.empty())
                ASSERT_TRUE(ALAssetsLibrary::albumFolder(album));
        }
        ASSERT_TRUE(testsupport::makeJpeg(root + "/" + c.first, 31, 17));
        ASSERT_TRUE(testsupport::makeJpeg(root + "/" + c.second, 23, 41));
        std::map<std::string, std::string> urlOf; // path below the library -> URL
        const auto listed = enumerate(ALAssetsGroupAll);
        for (const auto &group : listed->groups)
            group->enumerateAssetsUsingBlock([&](const ALAssetPtr &asset, size_t, bool *) {
                const std::string file = asset->defaultRepresentation()->filePath().substr(root.size() + 1);
                if (file == c.first || file == c.second) {
                    EXPECT_EQ(asset->representations().size(), 1u) << file;
                    EXPECT_TRUE(urlOf.emplace(file, asset->url()).second) << file << " listed twice";
                }
            });
        ASSERT_EQ(urlOf.size(), 2u);
        EXPECT_NE(urlOf[c.first], urlOf[c.second]);
        for (const auto &[relative, url] : urlOf) {
            SCOPED_TRACE(relative);
            auto found = assetFor(url);
            ASSERT_TRUE(found);
            auto representation = found->defaultRepresentation();
            EXPECT_EQ(representation->filePath(), root + "/" + relative);
            const std::string want = *fs::readFile(root + "/" + relative);
            std::string got(want.size(), '\0');
            EXPECT_EQ(representation->getBytesFromOffsetLengthError(reinterpret_cast<uint8_t *>(got.data()), 0,
                                                                    got.size(), nullptr),
                      want.size());
            EXPECT_EQ(got, want);
        }
    }
}

} // namespace

// An asset is found by its URL at a cost that does not grow with its album:
// the album is listed once, and its index kept while the album's folder
// stays as it was; a photo added since, or a sibling added beside one, is
// seen at the next lookup, and a photo removed is no longer found.
TEST_F(AlbumsTest, ALookupCostsTheSameInAnAlbumOfTenPhotosAsInOneOfTenThousand)
{
    struct Case {
        const char *album;
        int photos;
    };
    auto name = [](int i) {
        char text[32];
        std::snprintf(text, sizeof text, "IMG_%05d", i);
        return std::string(text);
    };
    std::map<int, uint64_t> callsOfLookups;
    for (const Case &c : {Case{"Ten", 10}, Case{"Many", 10000}}) {
        SCOPED_TRACE(c.album);
        auto folder = ALAssetsLibrary::albumFolder(c.album);
        ASSERT_TRUE(folder);
        for (int i = 0; i < c.photos; ++i) std::ofstream(*folder + "/" + name(i) + ".JPG") << "jpeg";
        // An album made an hour ago.
        const struct timespec past[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder->c_str(), past, 0), 0);
        auto url = [&](int i) { return ALAssetsLibrary::assetURLForIDExtension(name(i), "JPG", c.album); };
        ASSERT_TRUE(assetFor(url(0)));

        const uint64_t before = ALAssetsLibrary::fileSystemCallsForTesting();
        for (int i = 0; i < 10; ++i) {
            const int at = i * (c.photos / 10);
            auto found = assetFor(url(at));
            ASSERT_TRUE(found) << at;
            EXPECT_EQ(found->url(), url(at));
        }
        callsOfLookups[c.photos] = ALAssetsLibrary::fileSystemCallsForTesting() - before;

        // Changes to the album are seen at the next lookup.
        ASSERT_FALSE(fs::writeFileAtomically(*folder + "/" + name(c.photos) + ".JPG", "jpeg"));
        EXPECT_TRUE(assetFor(url(c.photos)));
        ASSERT_FALSE(fs::writeFileAtomically(*folder + "/" + name(2) + ".DNG", "raw"));
        auto withRaw = assetFor(url(2));
        ASSERT_TRUE(withRaw);
        EXPECT_EQ(withRaw->representations().size(), 2u);
        ASSERT_FALSE(fs::removeItem(*folder + "/" + name(1) + ".JPG"));
        EXPECT_FALSE(assetFor(url(1)));
    }
    EXPECT_EQ(callsOfLookups[10], callsOfLookups[10000]);
    EXPECT_LE(callsOfLookups[10000], 10u * 4u);
}
