// Where downloaded remote files are cached, and the image folders of local
// and remote entries beside them.
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/WrapperPorxy.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = platform::fs;

namespace {

// The identifier becomes the name of the server's cache folder. The protocol stays FTP even where
// a test uses an sftp address.
ServerInfoPtr server(const std::string &id)
{
    auto info = ServerInfo::init();
    info->setServerID(id);
    info->setProtocolType(ServerProtocolFTP);
    return info;
}

// Takes the name from the address and leaves localPath unset, so a test that needs one sets it
// itself.
KQMetadataPtr remoteEntry(const std::string &url, bool isDir)
{
    auto e = std::make_shared<KQMetadata>();
    e->path = url;
    e->isDir = isDir;
    e->name = platform::path::lastPathComponent(url);
    return e;
}

// Tells whether a path is the folder itself or lies below it. The path is standardised first, so
// ".." cannot pass as part of a longer name. The character after the prefix must be a slash, or
// "/c/S10" would count as inside "/c/S1".
bool isInside(const std::string &path, const std::string &folder)
{
    const std::string f = platform::path::normalizeSlashes(folder);
    const std::string p = platform::path::stringByStandardizingPath(path);
    return p.compare(0, f.size(), f) == 0 && (p.size() == f.size() || p[f.size()] == '/');
}

// Replaces the contents if the file exists. It makes no folders and reports no failure, so the
// parent must exist already. The stream closes at the end of the statement, so the next line can
// read the file.
void touch(const std::string &path, const std::string &contents = "img")
{
    std::ofstream(path) << contents;
}

class RemoteCacheTest : public ::testing::Test {
protected:
    // Must stay declared before the cache path: members are initialised in this order, and the
    // path has to be looked up once the scoped container is in place.
    testsupport::ScopedContainer home;
    std::string cache = CommonUtils::getAppCacheFolderPath();
};

TEST_F(RemoteCacheTest, ServerFolderIsItsIdentifierInsideMyCache)
{
    EXPECT_EQ(WrapperPorxy::cacheRootFolderWithServerInfo(server("S1")), cache + "/S1");
    EXPECT_EQ(platform::path::lastPathComponent(cache), "myCache");
    EXPECT_TRUE(fs::isDirectory(cache));
}

TEST_F(RemoteCacheTest, FileIsCachedUnderItsUrlWithoutSchemeAndOnlyItsFoldersAreCreated)
{
    const std::string path =
        WrapperPorxy::cachePathForMetadataWithServerInfo(remoteEntry("ftp://h/d1/d2/d3/a.txt", false), server("S1"));
    // The host is the first folder under the server's own, followed by the folders of the address.
    EXPECT_EQ(path, cache + "/S1/h/d1/d2/d3/a.txt");
    EXPECT_TRUE(fs::isDirectory(cache + "/S1/h/d1/d2/d3"));
    // Asking for the path prepares its folders but leaves the file itself to whoever downloads it.
    EXPECT_FALSE(fs::existsAtPath(path));

    const std::string folder =
        WrapperPorxy::cachePathForMetadataWithServerInfo(remoteEntry("sftp://h:22/x/y/", true), server("S1"));
    // The port stays in the folder name and the trailing slash goes. For a folder entry the folder
    // itself is created, not just its parents.
    EXPECT_EQ(folder, cache + "/S1/h:22/x/y");
    EXPECT_TRUE(fs::isDirectory(folder));
}

// Hostile addresses must still map to a path below the server's folder.
TEST_F(RemoteCacheTest, NothingAServerSendsLeavesTheServerFolder)
{
    // In the cases below, ".." is dropped, not resolved: "h/d/../../../../x" gives "h/d/x" and not
    // a path higher up. Empty and "." components vanish as well. The string with a zero byte is
    // given its length of 10, or it would end at that byte, and the component holding the byte is
    // dropped whole. With a second scheme inside, only what follows the last one counts.
    const std::string root = cache + "/S1";
    struct Case {
        std::string url;
        std::string expected;
    } cases[] = {
        {"ftp://h/../../../etc/passwd", root + "/h/etc/passwd"},
        {"ftp://h/d/../../../../x", root + "/h/d/x"},
        {"ftp://h/./d//e/./f", root + "/h/d/e/f"},
        {"ftp://../..", root},
        {"ftp://h/a/..", root + "/h/a"},
        {"ftp://h/" + std::string("a\0/../../b", 10), root + "/h/b"},
        {"ftp://x/ftp://../../y", root + "/y"},
    };
    for (const auto &c : cases) {
        const std::string path = WrapperPorxy::cachePathForMetadataWithServerInfo(remoteEntry(c.url, false), server("S1"));
        EXPECT_EQ(path, c.expected) << c.url;
        // Checked apart from the expected string, so a mistake in the table cannot let an outside
        // path through.
        EXPECT_TRUE(isInside(path, root)) << c.url;
    }
    // A record identifier cannot step out of "myCache" either.
    EXPECT_TRUE(isInside(WrapperPorxy::cacheRootFolderWithServerInfo(server("../../etc")), cache));
}

// With no server there is no cache folder to choose, so the path is returned as it stands and no
// folder is made for it.
TEST_F(RemoteCacheTest, WithoutServerTheEntrysOwnLocalPathIsAnswered)
{
    auto e = remoteEntry("ftp://h/a.txt", false);
    e->localPath = "/somewhere/else/a.txt";
    EXPECT_EQ(WrapperPorxy::cachePathForMetadataWithServerInfo(e, nullptr), "/somewhere/else/a.txt");
    EXPECT_FALSE(fs::existsAtPath("/somewhere/else"));
}

// --- Image folders ---

KQMetadataPtr localEntry(const std::string &path, bool isDir = false)
{
    // Unlike a remote entry, this one has the same path in both fields and is marked as local.
    auto e = std::make_shared<KQMetadata>();
    e->path = path;
    e->localPath = path;
    e->name = platform::path::lastPathComponent(path);
    e->isDir = isDir;
    e->isLocalFile = true;
    return e;
}

// Images for a local file go to the folder under the cache that matches the file's folder under
// Documents.
TEST_F(RemoteCacheTest, LocalEntriesMirrorTheirFolderBelowDocuments)
{
    const std::string docs = CommonUtils::getDocFolderPath();
    // A file directly in Documents has no folder part left, so its images go in the cache root.
    EXPECT_EQ(FileService::cachePathForMetadataWithServerInfo(localEntry(docs + "/a.txt"), nullptr), cache);

    const std::string deep = FileService::cachePathForMetadataWithServerInfo(localEntry(docs + "/one/two/b.png"), nullptr);
    EXPECT_EQ(deep, cache + "/one/two");
    EXPECT_TRUE(fs::isDirectory(deep));

    // A folder entry's images lie in its parent's mirror too.
    EXPECT_EQ(FileService::cachePathForMetadataWithServerInfo(localEntry(docs + "/one/two", true), nullptr),
              cache + "/one");

    // The folder mirror of a folder is the folder itself, and not created.
    EXPECT_EQ(FileService::cachePathForLocalFolder(docs + "/three/four"), cache + "/three/four");
    // Only the path was worked out. The check needs a name that no earlier call here has created.
    EXPECT_FALSE(fs::existsAtPath(cache + "/three"));
    EXPECT_EQ(FileService::cachePathForLocalFolder(docs), cache);

    // ".." in a local path does not climb out of the cache.
    EXPECT_TRUE(isInside(FileService::cachePathForLocalFolder(docs + "/../../../x"), cache));
}

// A remote folder keeps its images in its own cached folder, while a local folder uses its
// parent's.
TEST_F(RemoteCacheTest, RemoteEntriesKeepImagesBesideTheirCachedCopy)
{
    auto s = server("S1");
    EXPECT_EQ(FileService::cachePathForMetadataWithServerInfo(remoteEntry("ftp://h/d/a.jpg", false), s),
              cache + "/S1/h/d");
    EXPECT_EQ(FileService::cachePathForMetadataWithServerInfo(remoteEntry("ftp://h/d/sub", true), s),
              cache + "/S1/h/d/sub");
    EXPECT_TRUE(fs::isDirectory(cache + "/S1/h/d/sub"));
}

TEST_F(RemoteCacheTest, RenameMovesOnlyTheImagesThatExist)
{
    auto s = server("S1");
    auto oldEntry = remoteEntry("ftp://h/d/a.jpg", false);
    auto newEntry = remoteEntry("ftp://h/d/b.jpg", false);
    // This call also creates the folder, which the file written next needs.
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(oldEntry, s);
    // Only the thumbnail is made, so the rename meets one image that exists and one that does not.
    touch(folder + "/thumb_a.jpg", "thumbnail");

    FileService::renameCacheFileFromToFileWithServerInfo(oldEntry, newEntry, s);
    EXPECT_FALSE(fs::existsAtPath(folder + "/thumb_a.jpg"));
    // A missing file reads as an empty string here, so it fails the comparison instead of reading
    // an empty optional.
    EXPECT_EQ(fs::readFile(folder + "/thumb_b.jpg").value_or(""), "thumbnail");
    // The missing screen image is skipped, and no empty file appears under the new name.
    EXPECT_FALSE(fs::existsAtPath(folder + "/screen_b.jpg"));
}

// Runs copy, remove and move on the same pair of entries, each step starting from the files the
// one before left.
TEST_F(RemoteCacheTest, MoveCopyAndRemoveCarryBothImages)
{
    const std::string docs = CommonUtils::getDocFolderPath();
    auto entry = localEntry(docs + "/from/p.png");
    auto moved = localEntry(docs + "/to/p.png");
    const std::string from = FileService::cachePathForMetadataWithServerInfo(entry, nullptr);
    touch(from + "/screen_p.png", "screen");
    touch(from + "/thumb_p.png", "thumb");

    // Nothing here has made the "to" folder yet, so the copy has to provide it.
    FileService::copyCacheFileFromToWithServerInfo(entry, moved, nullptr);
    EXPECT_EQ(fs::readFile(cache + "/to/screen_p.png").value_or(""), "screen");
    EXPECT_EQ(fs::readFile(cache + "/to/thumb_p.png").value_or(""), "thumb");
    EXPECT_TRUE(fs::existsAtPath(from + "/screen_p.png"));

    // Clears the copies, so what is found after the move must have been put there by the move.
    FileService::removeCacheFileMetaWithServerInfo(moved, nullptr);
    EXPECT_FALSE(fs::existsAtPath(cache + "/to/screen_p.png"));
    EXPECT_FALSE(fs::existsAtPath(cache + "/to/thumb_p.png"));

    FileService::moveCacheFileFromToWithServerInfo(entry, moved, nullptr);
    EXPECT_FALSE(fs::existsAtPath(from + "/screen_p.png"));
    EXPECT_FALSE(fs::existsAtPath(from + "/thumb_p.png"));
    EXPECT_EQ(fs::readFile(cache + "/to/thumb_p.png").value_or(""), "thumb");

    // Removing images that are not there changes nothing and fails nothing.
    FileService::removeCacheFileMetaWithServerInfo(entry, nullptr);
    // The entry's images have moved away by now, and removing them again leaves those of the other
    // entry alone.
    EXPECT_TRUE(fs::existsAtPath(cache + "/to/thumb_p.png"));
}

// Image names are built from the entry's name, so a name with slashes could lead to another
// folder. Rename and remove must both leave such a name alone.
TEST_F(RemoteCacheTest, ANameThatIsNotOneComponentTouchesNoImage)
{
    const std::string docs = CommonUtils::getDocFolderPath();
    auto entry = localEntry(docs + "/d/p.png");
    const std::string folder = FileService::cachePathForMetadataWithServerInfo(entry, nullptr);
    touch(folder + "/thumb_p.png", "keep");
    // Lies one level above the image folder, where the crafted name would lead.
    touch(cache + "/thumb_x", "outside");
    // With a folder "thumb_x" beside the images, "thumb_" + "x/../../thumb_x"
    // would resolve to the file in "myCache" itself.
    ASSERT_FALSE(fs::createDirectory(folder + "/thumb_x"));

    auto renamed = localEntry(docs + "/d/p.png");
    // The path still points at the same folder, so only the name differs from a normal rename.
    renamed->name = "x/../../thumb_y";
    FileService::renameCacheFileFromToFileWithServerInfo(entry, renamed, nullptr);
    // The image also keeps its old name: a refused target does not cost the source.
    EXPECT_EQ(fs::readFile(folder + "/thumb_p.png").value_or(""), "keep");
    EXPECT_FALSE(fs::existsAtPath(cache + "/thumb_y"));

    auto hostile = localEntry(docs + "/d/p.png");
    hostile->name = "x/../../thumb_x";
    FileService::removeCacheFileMetaWithServerInfo(hostile, nullptr);
    EXPECT_EQ(fs::readFile(cache + "/thumb_x").value_or(""), "outside");
}

} // namespace
