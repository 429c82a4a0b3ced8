// Thumbnails of real JPEG and PNG files (made by ffmpeg) and the image
// folders of entries in the application cache.
#include "browser/ThumbnailGenerator.h"
#include "util/CommonUtils.h"
#include "util/EntryImageFolders.h"
#include "util/KQMetadata.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/UserFile.h"
#include "platform/uikit/UIImage.h"

#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An image made by ffmpeg's test pattern, so the files come from a real
// encoder other than ours.
std::string makeImage(const testsupport::TempDir &dir, const std::string &name, int width, int height)
{
    // The name's extension decides the format ffmpeg writes. An existing file of that name is
    // overwritten because of -y.
    std::string path = dir.file(name);
    pid_t pid = fork();
    if (pid == 0) {
        std::string size = "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height);
        execlp("ffmpeg", "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", size.c_str(), "-frames:v", "1",
               path.c_str(), (char *)nullptr);
        // Reached only if execlp fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers; 127 is the shell's code for a command not
        // found.
        _exit(127);
    }
    int status = 0;
    // Waits for the encoder to end, so the file is complete when the path is returned.
    waitpid(pid, &status, 0);
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
    // the test goes on.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ffmpeg could not make " << name;
    return path;
}

std::string bytesOf(const std::string &path)
{
    // A file that cannot be opened gives an empty string, so callers check for emptiness where the
    // difference matters.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isJpeg(const std::string &path)
{
    std::string b = bytesOf(path);
    // A JPEG starts with FF D8, followed by the FF of the next marker. The casts are needed
    // because char may be signed, and then 0xFF would compare as -1.
    return b.size() > 3 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8 && uint8_t(b[2]) == 0xFF;
}

std::pair<int, int> pixelSize(const std::string &path)
{
    // An image that is missing or cannot be decoded gives 0 by 0, so a size check fails with a
    // readable message and not with a null pointer.
    auto image = UIImage::imageWithContentsOfFile(path);
    if (!image)
        return {0, 0};
    return {image->pixelWidth(), image->pixelHeight()};
}

} // namespace

TEST(ThumbnailGenerator, ScreenCopyAndSquareThumbnailOfRealImages)
{
    testsupport::TempDir dir;
    struct Case {
        std::string name;
        int width, height;
        std::pair<int, int> screen;
    };
    // The screen copy keeps the proportions and its longer side is at most 480 pixels. 4000x3000
    // shrinks by 0.12 to 480x360, and 300x900 by 480/900 to 160x480. 200x100 already fits and is
    // not enlarged.
    for (const auto &c : std::vector<Case>{{"photo.jpg", 4000, 3000, {480, 360}},
                                           {"tall.png", 300, 900, {160, 480}},
                                           {"small.png", 200, 100, {200, 100}}}) {
        SCOPED_TRACE(c.name);
        std::string image = makeImage(dir, c.name, c.width, c.height);
        std::string folder = dir.file("cache/a/b");
        ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
        // The copies keep the image's full name behind a prefix, so the three cases can share one
        // folder.
        std::string screen = folder + "/screen_" + c.name, thumb = folder + "/thumb_" + c.name;
        EXPECT_EQ(pixelSize(screen), c.screen);
        // 52 points on a screen of scale 2.
        EXPECT_EQ(pixelSize(thumb), std::make_pair(104, 104));
        // The PNG cases are the telling ones: their copies end in .png but hold JPEG data.
        EXPECT_TRUE(isJpeg(screen)) << "JPEG data whatever the name says";
        EXPECT_TRUE(isJpeg(thumb));
    }
}

TEST(ThumbnailGenerator, ASecondCallReusesTheScreenCopyAndWritesTheThumbnailAgain)
{
    testsupport::TempDir dir;
    std::string image = makeImage(dir, "pic.jpg", 1600, 1200);
    std::string folder = dir.file("cache");
    ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
    // Kept to compare after the second call; asserted non-empty because two missing files would
    // also compare equal.
    std::string screenBefore = bytesOf(folder + "/screen_pic.jpg");
    ASSERT_FALSE(screenBefore.empty());
    const auto screenTime = fs::last_write_time(folder + "/screen_pic.jpg");
    // The same image again: the screen copy is what later thumbnails come
    // from, so it is neither decoded from the image nor written again.
    fs::remove(folder + "/thumb_pic.jpg");
    ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
    EXPECT_EQ(bytesOf(folder + "/screen_pic.jpg"), screenBefore);
    EXPECT_EQ(fs::last_write_time(folder + "/screen_pic.jpg"), screenTime);
    // The thumbnail was removed before the call, so its presence shows that this call wrote it.
    EXPECT_EQ(pixelSize(folder + "/thumb_pic.jpg"), std::make_pair(104, 104));

    // A screen copy of this very image that cannot be read stops the
    // operation: no thumbnail.
    std::ofstream(folder + "/screen_pic.jpg", std::ios::trunc) << "not an image";
    // Overwriting the copy gave it a new date. Setting the image's date back makes it count as
    // current, so the generator tries to read it; with another date it would be made afresh and
    // the failure never reached.
    fs::last_write_time(folder + "/screen_pic.jpg", fs::last_write_time(image));
    fs::remove(folder + "/thumb_pic.jpg");
    ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
    // An unreadable screen copy is not bypassed by going back to the image.
    EXPECT_FALSE(fs::exists(folder + "/thumb_pic.jpg"));
}

// A file replaced by another of the same name (a new download, an
// overwrite) gets copies of its own: the copies carry the date of the file
// they were made from, and any other date, later or earlier (a download
// that keeps the server's date), marks them as another file's.
TEST(ThumbnailGenerator, CopiesOfAnEarlierFileOfTheSameNameAreMadeAgain)
{
    // With replace false the image stays as it is and secondsFromOld is not used.
    struct Case {
        const char *name;
        bool replace;
        int secondsFromOld; // the new file's date against the old one's
        std::pair<int, int> screen;
    };
    // The second image is 500x2000, which shrinks by 0.24 to 120x480, so its screen copy cannot be
    // mistaken for the first one's 480x360. The dates lie one hour after and one day before the
    // old one.
    for (const auto &c : std::vector<Case>{{"newer", true, 3600, {120, 480}},
                                           {"older", true, -86400, {120, 480}},
                                           {"untouched", false, 0, {480, 360}}}) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no copies carry over from the one before.
        testsupport::TempDir dir;
        std::string folder = dir.file("cache");
        std::string image = makeImage(dir, "pic.png", 1600, 1200);
        // Taken before the replacement, so the new file's date is set against it and does not
        // depend on how fast the test runs.
        const auto oldTime = fs::last_write_time(image);
        ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
        const std::string screen = ThumbnailGenerator::screenImagePath(image, folder);
        const std::string thumb = ThumbnailGenerator::thumbnailPath(image, folder);
        ASSERT_EQ(pixelSize(screen), std::make_pair(480, 360));
        // Right after generation both copies count as current, which gives the later negative
        // checks their meaning.
        EXPECT_TRUE(ThumbnailGenerator::isCurrentCopy(screen, image));
        EXPECT_TRUE(ThumbnailGenerator::isCurrentCopy(thumb, image));
        const std::string thumbBefore = bytesOf(thumb);
        if (c.replace) {
            fs::remove(image);
            makeImage(dir, "pic.png", 500, 2000);
            // The encoder stamps the file with the present time, so the date under test has to be
            // set afterwards.
            fs::last_write_time(image, oldTime + std::chrono::seconds(c.secondsFromOld));
            // The copies are still on disk at this point; they are rejected by their date alone.
            EXPECT_FALSE(ThumbnailGenerator::isCurrentCopy(screen, image));
            EXPECT_FALSE(ThumbnailGenerator::isUsableCopy(thumb, image)) << "a list shows no other file's thumbnail";
        }
        // For a replaced image this makes both copies again; for the untouched one the result must
        // stay the same.
        ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
        EXPECT_EQ(pixelSize(screen), c.screen);
        EXPECT_TRUE(ThumbnailGenerator::isCurrentCopy(screen, image));
        EXPECT_TRUE(ThumbnailGenerator::isCurrentCopy(thumb, image));
        if (c.replace) {
            // Thumbnails are 104x104 whatever the image, so a size check would not tell old from
            // new; the bytes do.
            EXPECT_NE(bytesOf(thumb), thumbBefore);
        }
    }
}

// A replaced file that is no image any more leaves no copy of the earlier
// one; copies of a file not on the device (a remote entry not fetched) stay.
TEST(ThumbnailGenerator, StaleCopiesAreDroppedAndCopiesOfAbsentFilesKept)
{
    testsupport::TempDir dir;
    std::string folder = dir.file("cache");
    std::string image = makeImage(dir, "pic.jpg", 320, 240);
    ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
    const std::string screen = ThumbnailGenerator::screenImagePath(image, folder);
    const std::string thumb = ThumbnailGenerator::thumbnailPath(image, folder);
    ASSERT_TRUE(fs::exists(screen) && fs::exists(thumb));

    // Same file name in another place, so it maps to the same copies, but no such file exists.
    const std::string absent = dir.file("elsewhere/pic.jpg");
    ThumbnailGenerator::dropStaleImages(absent, folder);
    EXPECT_TRUE(fs::exists(screen) && fs::exists(thumb));
    // With no file to compare dates with, the copy counts as usable: a list can show a thumbnail
    // for an entry that is not on the device.
    EXPECT_TRUE(ThumbnailGenerator::isUsableCopy(thumb, absent));

    fs::remove(image);
    std::ofstream(image) << "no longer an image";
    // The copies carry the date of the image they came from, so a date an hour earlier marks them
    // as stale even though the new file looks older.
    fs::last_write_time(image, fs::last_write_time(thumb) - std::chrono::hours(1));
    // No new copies can be made from text, and the old ones must still go, or the entry would keep
    // showing the earlier picture.
    ThumbnailGenerator::genThumbnailForImageToFolder(image, folder);
    EXPECT_FALSE(fs::exists(screen));
    EXPECT_FALSE(fs::exists(thumb));
}

TEST(ThumbnailGenerator, NothingForFilesThatAreNoImagesOrMissingArguments)
{
    testsupport::TempDir dir;
    // The contents decide, not the extension.
    std::string text = dir.write("notes.jpg", "plain text under an image name");
    std::string folder = dir.file("cache/x");
    ThumbnailGenerator::genThumbnailForImageToFolder(text, folder);
    // The folder is made before the image turns out to be unreadable, so it exists but stays
    // empty.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    std::string image = makeImage(dir, "ok.png", 64, 64);
    // An empty image path or an empty folder makes the call do nothing; the valid image shows that
    // the missing folder alone is enough.
    ThumbnailGenerator::genThumbnailForImageToFolder("", folder);
    ThumbnailGenerator::genThumbnailForImageToFolder(image, "");
    EXPECT_TRUE(fs::is_empty(folder));

    // This variant makes the thumbnail straight from the image and leaves no screen copy.
    ThumbnailGenerator::genSingleThumbnailForImageToFolder(image, folder);
    EXPECT_FALSE(fs::exists(folder + "/screen_ok.png"));
    // Unlike the screen copy, a thumbnail is enlarged when the image is smaller: 64x64 becomes
    // 104x104.
    EXPECT_EQ(pixelSize(folder + "/thumb_ok.png"), std::make_pair(104, 104));
}

// The part of the path below the documents folder is repeated below the cache folder, without the
// file name.
TEST(EntryImageFolders, LocalEntriesMirrorTheirFolderInTheCache)
{
    testsupport::ScopedContainer container;
    std::string docs = CommonUtils::getDocFolderPath();
    std::string cache = CommonUtils::getAppCacheFolderPath();
    KQMetadata top;
    top.isLocalFile = true;
    top.name = "a.jpg";
    top.path = docs + "/a.jpg";
    // A file directly in the documents folder has no subfolder to repeat, so its images go in the
    // cache folder itself.
    EXPECT_EQ(EntryImageFolders::cachePathForMetadataWithServerInfo(top, nullptr), cache);

    KQMetadata deep;
    deep.isLocalFile = true;
    deep.name = "b.jpg";
    deep.path = docs + "/One/Two/b.jpg";
    std::string folder = EntryImageFolders::cachePathForMetadataWithServerInfo(deep, nullptr);
    EXPECT_EQ(folder, cache + "/One/Two");
    // Asking for the path also creates the folder, so callers can write into it straight away.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(EntryImageFolders::cachePathForLocalFolder(docs + "/One"), cache + "/One");

    KQMetadata sneaky;
    sneaky.isLocalFile = true;
    sneaky.name = "c.jpg";
    // The path climbs two levels above the documents folder. The result must still begin with the
    // cache path; rfind with position 0 matches only at the start, which makes it a prefix test.
    sneaky.path = docs + "/../../c.jpg";
    EXPECT_EQ(EntryImageFolders::cachePathForMetadataWithServerInfo(sneaky, nullptr).rfind(cache, 0), 0u);
}

TEST(EntryImageFolders, ImagesFollowRenamesMovesAndDeletes)
{
    testsupport::ScopedContainer container;
    std::string docs = CommonUtils::getDocFolderPath();
    std::string cache = CommonUtils::getAppCacheFolderPath();
    // Builds records alone and puts no file in the documents folder: the cache calls work from the
    // entries' paths and names.
    auto entry = [&](const std::string &rel) {
        KQMetadata e;
        e.isLocalFile = true;
        e.path = docs + "/" + rel;
        e.name = fs::path(rel).filename().string();
        return e;
    };
    KQMetadata old = entry("Pics/old.jpg"), renamed = entry("Pics/new.jpg");
    // The lookup creates the Pics folder in the cache, which the stream below needs in order to
    // write its file.
    std::string folder = EntryImageFolders::cachePathForMetadataWithServerInfo(old, nullptr);
    std::ofstream(folder + "/thumb_old.jpg") << "thumb";
    // Only the thumbnail exists: only it moves.
    EntryImageFolders::renameCacheFileFromToFileWithServerInfo(old, renamed, nullptr);
    EXPECT_FALSE(fs::exists(folder + "/thumb_old.jpg"));
    EXPECT_EQ(bytesOf(folder + "/thumb_new.jpg"), "thumb");
    // A missing screen copy is skipped and does not stop the thumbnail from being renamed.
    EXPECT_FALSE(fs::exists(folder + "/screen_new.jpg"));

    std::ofstream(folder + "/screen_new.jpg") << "screen";
    KQMetadata moved = entry("Elsewhere/new.jpg");
    // Nothing in the test has made the Elsewhere folder in the cache, so the move has to create
    // it.
    EntryImageFolders::moveCacheFileFromToWithServerInfo(renamed, moved, nullptr);
    EXPECT_EQ(bytesOf(cache + "/Elsewhere/thumb_new.jpg"), "thumb");
    EXPECT_EQ(bytesOf(cache + "/Elsewhere/screen_new.jpg"), "screen");

    // Copies back to Pics while the originals stay in Elsewhere, which leaves two independent sets
    // for the removal below.
    EntryImageFolders::copyCacheFileFromToWithServerInfo(moved, renamed, nullptr);
    EXPECT_EQ(bytesOf(folder + "/thumb_new.jpg"), "thumb");
    EntryImageFolders::removeCacheFileMetaWithServerInfo(moved, nullptr);
    EXPECT_FALSE(fs::exists(cache + "/Elsewhere/thumb_new.jpg"));
    EXPECT_FALSE(fs::exists(cache + "/Elsewhere/screen_new.jpg"));
    // The removal goes by the entry's folder as well as its name, so the file of the same name in
    // Pics remains.
    EXPECT_TRUE(fs::exists(folder + "/thumb_new.jpg"));
}

// The cache path is made of the server's ID, the host and the remote folder; the scheme is left
// out.
TEST(EntryImageFolders, RemoteEntriesLieBesideTheirCachedCopy)
{
    testsupport::ScopedContainer container;
    std::string cache = CommonUtils::getAppCacheFolderPath();
    KQMetadata file;
    file.path = "ftp://host/d/a.jpg";
    file.name = "a.jpg";
    KQMetadata folderEntry;
    folderEntry.path = "ftp://host/d/sub";
    folderEntry.isDir = true;
    // Without a server record a remote entry has no cache path: no folder.
    EXPECT_EQ(EntryImageFolders::cachePathForMetadataWithServerInfo(file, nullptr), "");
    auto server = ServerInfo::init();
    server->setServerID("S1");
    EXPECT_EQ(EntryImageFolders::cachePathForMetadataWithServerInfo(file, server), cache + "/S1/host/d");
    EXPECT_EQ(EntryImageFolders::cachePathForMetadataWithServerInfo(folderEntry, server), cache + "/S1/host/d/sub");
    EXPECT_TRUE(fs::is_directory(cache + "/S1/host/d/sub"));
}

// A delete does not wait for a thumbnail job reading its image: it takes
// effect while the job holds its read, and the copies the job then makes of
// the image that is gone are removed.
TEST(ThumbnailGenerator, ADeleteDuringAJobTakesEffectAtOnceAndLeavesNoCopies)
{
    testsupport::TempDir dir;
    std::string image = makeImage(dir, "read.png", 200, 100);
    std::string folder = dir.file("cache");
    // Guards the two flags. The job sets reading and waits for deleted, while the test waits for
    // reading and sets deleted, which fixes the order of both threads.
    std::mutex m;
    std::condition_variable cv;
    bool reading = false, deleted = false;
    platform::fs::UserFile::setOpenedHookForTesting([&](const std::string &path) {
        // The hook sees other opened files too; only the read of this image may be held.
        if (path != image) return;
        std::unique_lock lock(m);
        reading = true;
        cv.notify_all();
        // Waiting lets go of the mutex, so the test can take it while the job stays stopped inside
        // its read.
        cv.wait(lock, [&] { return deleted; });
    });
    std::thread job([&] { ThumbnailGenerator::genThumbnailForImageToFolder(image, folder); });
    {
        std::unique_lock lock(m);
        // Without this wait the delete could run before the job opens the image, and the test
        // would check a different order.
        cv.wait(lock, [&] { return reading; });
    }
    // The job holds its read of the image here, until the delete is done.
    platform::FileCoordinator().coordinateWritingItemAtURL(image, platform::FileCoordinator::WritingForDeleting,
                                                           [&](const std::string &path) { fs::remove(path); });
    {
        // Getting here already proves the point: deleted is set only now, so a delete that waited
        // for the job would hang the test.
        std::lock_guard lock(m);
        deleted = true;
        cv.notify_all();
    }
    // The job has to finish before the checks, because it may write its copies and remove them
    // again after being released.
    job.join();
    // The hook is global and refers to this test's local variables, so it must be cleared before
    // they go out of scope.
    platform::fs::UserFile::setOpenedHookForTesting({});
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(ThumbnailGenerator::thumbnailPath(image, folder)));
    EXPECT_FALSE(fs::exists(ThumbnailGenerator::screenImagePath(image, folder)));
}

// A thumbnail job reads its image under a coordinated read: while a delete
// holds the image, the job waits, and then finds nothing to read.
TEST(ThumbnailGenerator, AJobWaitsForADeleteOfItsImage)
{
    testsupport::TempDir dir;
    std::string image = makeImage(dir, "held.png", 200, 100);
    std::string folder = dir.file("cache");
    std::mutex m;
    std::condition_variable cv;
    // entered tells that the delete holds the image; open lets it go on and finish.
    bool entered = false, open = false;
    std::thread deleter([&] {
        platform::FileCoordinator().coordinateWritingItemAtURL(image, platform::FileCoordinator::WritingForDeleting,
                                                               [&](const std::string &path) {
                                                                   std::unique_lock lock(m);
                                                                   entered = true;
                                                                   cv.notify_all();
                                                                   // Keeps the coordinated access open: the image still
                                                                   // exists on disk but is held until the test sets
                                                                   // open.
                                                                   cv.wait(lock, [&] { return open; });
                                                                   fs::remove(path);
                                                               });
    });
    {
        std::unique_lock lock(m);
        // The job is started only once the delete holds the image; otherwise it might read first
        // and make its copies.
        cv.wait(lock, [&] { return entered; });
    }
    std::thread job([&] { ThumbnailGenerator::genThumbnailForImageToFolder(image, folder); });
    // The blocked job cannot signal by itself, so the coordinator's count of waiting accesses is
    // polled. From 1 on, the job is known to be waiting.
    while (platform::FileCoordinator::waitingAccesses() < 1)
        std::this_thread::yield();
    {
        std::lock_guard lock(m);
        // The image is removed within the delete's access, so when the job gets its turn the file
        // is already gone.
        open = true;
        cv.notify_all();
    }
    deleter.join();
    job.join();
    // The job's lack of copies shows it did not read the image before the delete, when the file
    // was still there.
    EXPECT_FALSE(fs::exists(ThumbnailGenerator::thumbnailPath(image, folder)));
    EXPECT_FALSE(fs::exists(ThumbnailGenerator::screenImagePath(image, folder)));
}
