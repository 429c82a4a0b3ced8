// Backups of edited remote files in the documents folder.
#include "util/CommonUtils.h"
#include "util/RemoteCache.h"
#include "util/UploadBackup.h"

#include "platform/foundation/ProcessEnd.h"

#include "tests/support/common/ScopedContainer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace stdfs = std::filesystem;

// A missing file reads as an empty string, just like an empty one.
std::string slurp(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Missing parent folders are created and an older file is overwritten. The temporary stream closes
// at the end of its statement, so the bytes are written out before the caller goes on.
void spit(const std::string &file, const std::string &bytes)
{
    stdfs::create_directories(stdfs::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

ServerInfoPtr server(const std::string &id)
{
    auto info = std::make_shared<ServerInfo>();
    info->setServerID(id);
    return info;
}

KQMetadataPtr entry(const std::string &url)
{
    auto e = std::make_shared<KQMetadata>();
    e->path = url;
    e->name = stdfs::path(url).filename().string();
    return e;
}

class UploadBackupTest : public ::testing::Test {
protected:
    testsupport::ScopedContainer container;
    std::string root() const { return UploadBackup::backupFolderPath(); }
};

TEST_F(UploadBackupTest, BackupPathMirrorsTheCachePathBelowTheBackupFolder)
{
    EXPECT_EQ(root(), CommonUtils::getDocFolderPath() + "/~UploadBackupFolder");
    auto s1 = server("S1");
    auto e = entry("ftp://host/docs/a.txt");
    const std::string cache = RemoteCache::cachePathForMetadataWithServerInfo(e, s1);
    const std::string cacheRoot = CommonUtils::getAppCacheFolderPath();
    ASSERT_EQ(cache.compare(0, cacheRoot.size(), cacheRoot), 0);
    // Only the root differs between the two paths: what follows the cache root is appended to the
    // backup root. Here that is the server's identifier, the host and the remote path, without the
    // scheme.
    EXPECT_EQ(UploadBackup::backupPathForEntry(e, s1), root() + cache.substr(cacheRoot.size()));
    EXPECT_EQ(UploadBackup::backupPathForEntry(e, s1), root() + "/S1/host/docs/a.txt");
}

TEST_F(UploadBackupTest, HostileComponentsStayInsideTheBackupFolder)
{
    // Components "..", "." and empty ones are dropped, not resolved. So "h/a/.." stays "h/a", and
    // the climbing parts of the first address vanish while "host" remains.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ftp://host/../../../etc/passwd", "/S/host/etc/passwd"},
        {"ftp://host//./x/./y.txt", "/S/host/x/y.txt"},
        {"sftp://h/a/..", "/S/h/a"},
    };
    for (const auto &[url, below] : cases)
        EXPECT_EQ(UploadBackup::backupPathForEntry(entry(url), server("S")), root() + below) << url;
    // The identifier goes through the same filter. Nothing of "../.." is left, so the path begins
    // with the host.
    EXPECT_EQ(UploadBackup::backupPathForEntry(entry("ftp://h/a.txt"), server("../..")), root() + "/h/a.txt");
}

TEST_F(UploadBackupTest, SameNamedFilesOfOtherServersAndFoldersKeepTheirOwnBackups)
{
    const std::string cached = container.home() + "/edit.txt";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"S1", "ftp://h/one/a.txt"}, {"S2", "ftp://h/one/a.txt"}, {"S1", "ftp://h/two/a.txt"}};
    std::set<std::string> paths;
    for (const auto &[id, url] : files) {
        // One cached file serves all three saves, and its text names the server and address it
        // stands for. The contents are compared only after the last save, so a backup overwritten
        // by a later one would show.
        spit(cached, id + url);
        const auto backup = UploadBackup::backupPathForEntry(entry(url), server(id));
        // saveBackup answers an error, so an empty result means success.
        ASSERT_FALSE(UploadBackup::saveBackup(cached, backup));
        paths.insert(backup);
    }
    ASSERT_EQ(paths.size(), 3u);
    for (const auto &[id, url] : files) EXPECT_EQ(slurp(UploadBackup::backupPathForEntry(entry(url), server(id))), id + url);
}

TEST_F(UploadBackupTest, ASecondSaveReplacesTheBackupWithTheLatestEdit)
{
    const std::string cached = container.home() + "/edit.txt";
    const auto backup = UploadBackup::backupPathForEntry(entry("ftp://h/a.txt"), server("S1"));
    // The first text is longer on purpose: writing over it without cutting the file short would
    // leave its tail behind "second".
    spit(cached, "first edit, a longer text than the second");
    ASSERT_FALSE(UploadBackup::saveBackup(cached, backup));
    spit(cached, "second");
    ASSERT_FALSE(UploadBackup::saveBackup(cached, backup));
    EXPECT_EQ(slurp(backup), "second");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(stdfs::path(backup).parent_path()), stdfs::directory_iterator()), 1);
}

// A quit right after a save waits for the save's backup: the process's end,
// which cuts other copies short, leaves the backup whole, and with it the
// only copy of the edit the server may not have. Other copies still stop.
TEST_F(UploadBackupTest, TheBackupOfASaveIsMadeWholeWhileTheProcessEnds)
{
    const std::string cached = container.home() + "/edit.txt";
    // 9 << 20 is 9,437,184 bytes, so a backup cut short shows up in its size.
    const std::string edit(9 << 20, 'e');
    spit(cached, edit);
    const std::string backup = UploadBackup::backupPathForEntry(entry("ftp://h/edit.txt"), server("S"));
    platform::setProcessEnding(true);
    const auto failed = UploadBackup::saveBackup(cached, backup);
    // Read before the flag is reset: the backup must finish without clearing the process-wide flag
    // that other work relies on.
    const bool othersStop = platform::processEnding();
    // Reset ahead of the checks so that later tests in this process do not run as if it were
    // ending.
    platform::setProcessEnding(false);
    EXPECT_FALSE(failed) << failed->localizedDescription;
    // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of text.
    EXPECT_TRUE(slurp(backup) == edit) << "the backup holds " << slurp(backup).size() << " bytes";
    EXPECT_TRUE(othersStop) << "work outside the backup still sees the process's end";
}

TEST_F(UploadBackupTest, AFailedCopyKeepsTheOlderBackup)
{
    const auto backup = UploadBackup::backupPathForEntry(entry("ftp://h/a.txt"), server("S1"));
    spit(backup, "older");
    // The source does not exist, so an error comes back. The older backup may therefore not be
    // given up before a new copy is complete.
    EXPECT_TRUE(UploadBackup::saveBackup(container.home() + "/missing.txt", backup));
    EXPECT_EQ(slurp(backup), "older");
}

TEST_F(UploadBackupTest, RemovingABackupPrunesOnlyFoldersItLeavesEmpty)
{
    const auto a = UploadBackup::backupPathForEntry(entry("ftp://h/one/deep/a.txt"), server("S1"));
    const auto b = UploadBackup::backupPathForEntry(entry("ftp://h/two/b.txt"), server("S1"));
    spit(a, "a");
    spit(b, "b");
    // Pruning climbs from the removed file: "deep" and "one" are empty and go, while "h" still
    // holds "two" and stays.
    UploadBackup::removeBackup(a);
    EXPECT_FALSE(stdfs::exists(a));
    EXPECT_FALSE(stdfs::exists(root() + "/S1/h/one"));
    EXPECT_EQ(slurp(b), "b");
    EXPECT_TRUE(stdfs::is_directory(root() + "/S1/h"));
    UploadBackup::removeBackup(b);
    // With the last backup gone the climb takes the backup folder too, but stops below the
    // documents folder.
    EXPECT_FALSE(stdfs::exists(root()));
    EXPECT_TRUE(stdfs::is_directory(CommonUtils::getDocFolderPath()));
}

TEST_F(UploadBackupTest, RemoveLeavesPathsOutsideTheBackupFolderAlone)
{
    const std::string outside = CommonUtils::getDocFolderPath() + "/keep.txt";
    spit(outside, "keep");
    UploadBackup::removeBackup(outside);
    UploadBackup::removeBackup(root());
    // This path begins with the root's text yet lies in a different folder, so a prefix comparison
    // has to include the separator.
    UploadBackup::removeBackup(root() + "x/keep.txt");
    EXPECT_EQ(slurp(outside), "keep");
}

} // namespace
