// The photo library as a transfer end: downloads of images and movies saved
// into it (and files it cannot take refused without leftovers), and library
// items copied out and uploaded under the name they were queued with.
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Uuid.h"
#include "platform/media/VideoFacts.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/transfer/engines/EngineTestKit.h"
#include "transfer/FileTransferDownload.h"
#include "transfer/FileTransferUpload.h"
#include "transfer/PhotoLibrarySaving.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/UserFileCases.h"
#include "transfer/TransmissionInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>

using namespace enginetest;
namespace fs = platform::fs;
using platform::ALAssetsLibrary;

namespace {

class PhotoLibraryEngineTest : public ::testing::Test {
protected:
    static KQMetadataPtr cameraRoll()
    {
        auto folder = std::make_shared<KQMetadata>();
        folder->path = kTransferToCameraRoll;
        folder->isDir = true;
        return folder;
    }

    static std::string savedBytes()
    {
        auto assets = ALAssetsLibrary::savedAssets();
        if (assets.size() != 1)
            return "<" + std::to_string(assets.size()) + " assets>";
        auto representation = assets[0]->defaultRepresentation();
        std::string bytes(static_cast<size_t>(representation->size()), '\0');
        representation->getBytesFromOffsetLengthError(reinterpret_cast<uint8_t *>(bytes.data()), 0, bytes.size(),
                                                      nullptr);
        return bytes;
    }

    // An asset put straight into the library; answers its URL.
    static std::string addAsset(const std::string &bytes, const std::string &extension)
    {
        const std::string id = platform::createUUIDString();
        EXPECT_FALSE(fs::writeFileAtomically(ALAssetsLibrary::libraryFolder() + "/" + id + "." + extension, bytes));
        return ALAssetsLibrary::assetURLForIDExtension(id, extension);
    }

    EngineHome home;
};

TEST_F(PhotoLibraryEngineTest, DownloadsGoIntoThePhotoLibraryOnlyWhenItCanTakeThem)
{
    Peer peer(Kind::Pyftpd, home);
    // Movies are known by the media layer's demuxer, as at the
    // application's start.
    platform::media::installVideoFactsProvider();
    struct Uninstall {
        ~Uninstall() { platform::media::uninstallVideoFactsProvider(); }
    } uninstall;
    testsupport::TempDir made;
    const auto image = UIImage::imageWithPixelSize(16, 8, 200, 30, 40)->pngData();
    const std::string png(image.begin(), image.end());
    const std::string movie = fs::readFile(mediatest::makeMovie(made.file("clip.mp4"), 1)).value_or("");
    ASSERT_GT(movie.size(), 1000u);
    // A JPEG above the 100-megapixel bound of a full decode (kept small by
    // its low quality), and an ordinary one.
    auto jpeg = [&](const std::string &name, const std::string &size) {
        return fs::readFile(mediatest::makeWithFfmpeg(made.file(name), {"-f", "lavfi", "-i", "color=c=gray:s=" + size,
                                                                         "-frames:v", "1", "-q:v", "31"}))
            .value_or("");
    };
    const std::string huge = jpeg("huge.jpg", "12000x9000");
    const std::string photo = jpeg("photo.jpg", "2000x1500");
    ASSERT_FALSE(huge.empty());
    ASSERT_FALSE(photo.empty());
    const struct {
        std::string name;
        std::string bytes;
        bool saved;
    } cases[] = {
        {"picture.png", png, true},
        {"clip.mp4", movie, true},
        {"huge.jpg", huge, true},
        {"photo.jpg", photo, true},
        {"empty.mp4", "", false},
        {"cut.mp4", movie.substr(0, movie.size() / 2), false},
        {"notes.mov", "this is a text, not a movie\n", false},
        {"noise.mp4", randomBytes(4096, 81), false},
        {"not really.png", "plain text\n", false},
        {"clip.avi", randomBytes(4096, 82), false},
        {"notes.txt", "text\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &asset : ALAssetsLibrary::savedAssets())
            (void)fs::removeItem(ALAssetsLibrary::libraryFolder() + "/" + asset->defaultRepresentation()->filename());
        peer.folder->write(c.name, c.bytes);
        auto engine = FileTransferDownload::initWithSourceServerIDWithTargetServerID(peer.serverID, std::nullopt);
        auto run = runEngine(engine, peer.fileEntry(c.name), cameraRoll());
        ASSERT_EQ(run->completions().size(), 1u);
        EXPECT_EQ(!run->completions()[0], c.saved);
        if (c.saved) {
            EXPECT_EQ(savedBytes(), c.bytes);
        } else {
            EXPECT_TRUE(ALAssetsLibrary::savedAssets().empty());
            if (run->completions()[0])
                EXPECT_EQ(run->completions()[0]->localizedDescription,
                          "The photo library cannot take \"" + c.name + "\"");
        }
        EXPECT_TRUE(stagingLeftovers(home).empty());
    }
}

TEST_F(PhotoLibraryEngineTest, ALibraryItemIsCopiedOutAndUploadedUnderItsQueuedName)
{
    Peer peer(Kind::Pyftpd, home);
    // 2.5 MiB: copied out in three pieces.
    const std::string bytes = std::string("\xFF\xD8\xFF\xE0", 4) + randomBytes(5 * 512 * 1024 - 4, 91);
    auto item = std::make_shared<KQMetadata>();
    item->path = addAsset(bytes, "JPG");
    item->name = "IMG_0001.JPG";
    RefreshRecorder refreshes;

    auto engine = FileTransferUpload::initWithSourceServerIDWithTargetServerID(std::nullopt, peer.serverID);
    auto run = runEngine(engine, item, peer.folderEntry(""));

    EXPECT_TRUE(engine->isPhotoLibraryItem());
    ASSERT_FALSE(run->completions().at(0)) << run->completions()[0]->localizedDescription;
    EXPECT_EQ(peer.folder->read("IMG_0001.JPG"), bytes);
    EXPECT_EQ(refreshes.posts(), (std::vector<std::vector<std::string>>{{peer.url("")}}));
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// An album photo renamed over by another (as a photo editor or a sync tool
// saves) once its copy has begun reaches the server whole in the version
// the copy opened, never as a mix of the two.
TEST_F(PhotoLibraryEngineTest, AnAlbumPhotoRenamedOverWhileItIsCopiedOutArrivesWholeInOneVersion)
{
    Peer peer(Kind::Pyftpd, home);
    const auto album = ALAssetsLibrary::albumFolder("Trip");
    ASSERT_TRUE(album);
    // 2.5 MiB, copied out in three pieces; the new version is larger.
    const std::string before = std::string("\xFF\xD8\xFF\xE0", 4) + randomBytes(5 * 512 * 1024 - 4, 93);
    const std::string after = std::string("\xFF\xD8\xFF\xE0", 4) + randomBytes(3 * 1024 * 1024 - 4, 94);
    const std::string photo = *album + "/IMG_0007.JPG";
    ASSERT_FALSE(fs::writeFileAtomically(photo, before));
    const std::string edited = ALAssetsLibrary::libraryFolder() + "/../IMG_0007 edited.JPG";
    ASSERT_FALSE(fs::writeFileAtomically(edited, after));
    auto item = std::make_shared<KQMetadata>();
    item->path = ALAssetsLibrary::assetURLForIDExtension("IMG_0007", "JPG", "Trip");
    item->name = "IMG_0007.JPG";

    testsupport::SwapAfterOpen swap(photo, edited);
    auto engine = FileTransferUpload::initWithSourceServerIDWithTargetServerID(std::nullopt, peer.serverID);
    auto run = runEngine(engine, item, peer.folderEntry(""));

    EXPECT_TRUE(swap.swapped());
    ASSERT_FALSE(run->completions().at(0)) << run->completions()[0]->localizedDescription;
    const std::string arrived = peer.folder->read("IMG_0007.JPG");
    // Compared without printing: the bytes are random.
    EXPECT_TRUE(arrived == before) << arrived.size() << " bytes arrived, not the " << before.size()
                                   << " of the version the copy opened";
    EXPECT_TRUE(fs::readFile(photo).value_or("") == after);
    EXPECT_TRUE(stagingLeftovers(home).empty());
}

// A movie saved to the photo library is checked and copied from the one
// file opened for it: another movie renamed over its name once it has been
// opened (as an editor or a sync tool saves) is not what lands in the
// library; the movie that was checked does, whole. Both roads: the save of a
// downloaded file, and the library's own save of a movie at a path.
TEST_F(PhotoLibraryEngineTest, AMovieRenamedOverBetweenItsCheckAndItsCopyIsSavedAsTheMovieThatWasChecked)
{
    platform::media::installVideoFactsProvider();
    struct Uninstall {
        ~Uninstall() { platform::media::uninstallVideoFactsProvider(); }
    } uninstall;
    const std::string docs = home.tempFolder();
    auto library = std::make_shared<ALAssetsLibrary>();
    using Save = void (*)(const std::shared_ptr<ALAssetsLibrary> &library, const std::string &path,
                          std::function<void(const platform::OptError &error)> done);
    const struct {
        const char *road;
        Save save;
    } roads[] = {
        {"saved as a downloaded file",
         [](const std::shared_ptr<ALAssetsLibrary> &library, const std::string &path,
            std::function<void(const platform::OptError &)> done) {
             saveFileToPhotoLibrary(library, path, [done](const platform::OptError &error, bool refused) {
                 EXPECT_FALSE(refused);
                 done(error);
             });
         }},
        {"saved by the library from its path",
         [](const std::shared_ptr<ALAssetsLibrary> &library, const std::string &path,
            std::function<void(const platform::OptError &)> done) {
             library->writeVideoAtPathToSavedPhotosAlbumCompletionBlock(
                 path, [done](const std::optional<std::string> &, const platform::OptError &error) { done(error); });
         }},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        for (const auto &asset : ALAssetsLibrary::savedAssets())
            (void)fs::removeItem(ALAssetsLibrary::libraryFolder() + "/" + asset->defaultRepresentation()->filename());
        const std::string movie = mediatest::makeMovie(docs + "/clip.mp4", 1);
        const std::string checked = fs::readFile(movie).value_or("");
        ASSERT_GT(checked.size(), 1000u);
        // Another movie, that the library would take as well.
        const std::string other = mediatest::makeMovie(docs + "/other.mp4", 2);
        const std::string replacement = fs::readFile(other).value_or("");
        ASSERT_FALSE(replacement.empty());
        ASSERT_NE(replacement, checked);

        std::mutex lock;
        std::atomic<bool> done{false};
        platform::OptError error;
        {
            testsupport::SwapAfterOpen swap(movie, other);
            road.save(library, movie, [&](const platform::OptError &e) {
                std::lock_guard<std::mutex> hold(lock);
                error = e;
                done = true;
            });
            ASSERT_TRUE(platform::MainLoop::runUntil([&] { return done.load(); }, 120));
            EXPECT_TRUE(swap.swapped());
        }
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_FALSE(error) << error->localizedDescription;
        const std::string saved = savedBytes();
        // Compared without printing: the bytes are a movie's.
        EXPECT_TRUE(saved == checked) << saved.size() << " bytes saved, not the " << checked.size()
                                      << " of the movie that was checked";
        EXPECT_TRUE(fs::readFile(movie).value_or("") == replacement);
        ASSERT_FALSE(fs::removeItem(movie));
    }
}

TEST_F(PhotoLibraryEngineTest, ItemsListedWhateverTheCaseOfTheirFileNameAreCopiedOut)
{
    Peer peer(Kind::Pyftpd, home);
    const std::string id = platform::createUUIDString();
    auto lowerId = id;
    for (char &c : lowerId)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        std::string album; // empty: the saved photos
        std::string file;
    } cases[] = {
        {"", id + ".jpg"},
        {"", lowerId + ".JPG"},
        {"Holiday", lowerId + ".Jpg"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder =
            c.album.empty() ? ALAssetsLibrary::libraryFolder() : ALAssetsLibrary::albumFolder(c.album).value_or("");
        ASSERT_FALSE(folder.empty());
        const std::string bytes = std::string("\xFF\xD8\xFF\xE0", 4) + randomBytes(2048, 100 + n);
        ASSERT_FALSE(fs::writeFileAtomically(folder + "/" + c.file, bytes));
        // The URL as the album listing hands it out.
        auto listed = ALAssetsLibrary::assetsInFolder(folder);
        ASSERT_EQ(listed.size(), 1u);
        auto item = std::make_shared<KQMetadata>();
        item->path = listed[0]->url();
        item->name = "photo-" + std::to_string(++n) + ".jpg";

        auto run = runEngine(FileTransferUpload::initWithSourceServerIDWithTargetServerID(std::nullopt, peer.serverID),
                             item, peer.folderEntry(""));
        ASSERT_FALSE(run->completions().at(0)) << run->completions()[0]->localizedDescription;
        EXPECT_EQ(peer.folder->read(item->name), bytes);
        EXPECT_TRUE(stagingLeftovers(home).empty());
        ASSERT_FALSE(fs::removeItem(folder + "/" + c.file));
    }
}

TEST_F(PhotoLibraryEngineTest, AMissingOrRefusedLibraryItemEndsTheRowWithAnError)
{
    Peer peer(Kind::Pyftpd, home);
    const std::string existing = addAsset(std::string("\x89PNG\r\n\x1A\n", 8) + "x", "PNG");
    const struct {
        const char *what;
        std::string url;
        bool accessAllowed;
        int code;
    } cases[] = {
        {"asset gone", ALAssetsLibrary::assetURLForIDExtension(platform::createUUIDString(), "PNG"), true,
         kFileTransferErrorPhotoLibrary},
        // The library's own refusal is passed on.
        {"access refused", existing, false, platform::ALAssetsLibraryAccessUserDeniedError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ALAssetsLibrary::setAccessAllowed(c.accessAllowed);
        auto item = std::make_shared<KQMetadata>();
        item->path = c.url;
        item->name = "IMG_0002.PNG";
        auto run = runEngine(FileTransferUpload::initWithSourceServerIDWithTargetServerID(std::nullopt, peer.serverID),
                             item, peer.folderEntry(""));
        ALAssetsLibrary::setAccessAllowed(true);
        ASSERT_TRUE(run->completions().at(0));
        EXPECT_EQ(run->completions()[0]->code, c.code);
        EXPECT_EQ(peer.pyftpd->countCommands("STOR"), 0);
        EXPECT_TRUE(stagingLeftovers(home).empty());
    }
}

// Save to Camera Roll reads the picture through the file it opened and
// within the library's bound: a sparse picture of 64 GB is refused with an
// error naming it before a byte is read (the memory stays where it was), a
// named pipe is refused at its open, and a small picture is saved whole.
TEST_F(PhotoLibraryEngineTest, SavingAPictureKeepsTheLibrarysBoundAndReadsOnlyARegularFile)
{
    const std::string docs = home.tempFolder();
    struct Case {
        const char *name;
        bool (*make)(const std::string &path);
        bool saved;
        const char *says;
    };
    const Case cases[] = {
        {"huge.jpg",
         [](const std::string &path) {
             return testsupport::makeJpeg(path, 64, 48) && ::truncate(path.c_str(), off_t(64) << 30) == 0;
         },
         false, "larger than the photo library takes"},
        {"pipe.jpg", [](const std::string &path) { return ::mkfifo(path.c_str(), 0600) == 0; }, false,
         "pipe.jpg"},
        {"small.jpg", [](const std::string &path) { return testsupport::makeJpeg(path, 64, 48); }, true, ""},
    };
    auto peakKiB = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0L;
    };
    auto library = std::make_shared<ALAssetsLibrary>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = docs + "/" + c.name;
        ASSERT_TRUE(c.make(path));
        const size_t before = ALAssetsLibrary::savedAssets().size();
        const long peakBefore = peakKiB();
        std::mutex lock;
        std::atomic<bool> done{false};
        platform::OptError error;
        bool refused = false;
        saveFileToPhotoLibrary(library, path, [&](const platform::OptError &e, bool r) {
            std::lock_guard<std::mutex> hold(lock);
            error = e;
            refused = r;
            done = true;
        });
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return done.load(); }, 120));
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_FALSE(refused);
        EXPECT_EQ(ALAssetsLibrary::savedAssets().size(), before + (c.saved ? 1 : 0));
        if (c.saved) {
            EXPECT_FALSE(error);
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->localizedDescription.find(c.says), std::string::npos) << error->localizedDescription;
            EXPECT_LT(peakKiB() - peakBefore, 256L * 1024);
        }
    }
}

} // namespace
