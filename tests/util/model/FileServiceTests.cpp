/*
 * Runs the shared file service over real files in a temporary container and checks the record it
 * builds for a path, then the folder and status queries that need only a path. The container has
 * to exist before the document or cache folder is asked for, so it is the first object in every
 * test here. Some paths are left uncreated on purpose, to separate what is read from disk from
 * what is worked out from the path text.
 */
#include "platform/foundation/FileManager.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"

#include <gtest/gtest.h>

namespace fs = platform::fs;

TEST(FileService, EntryOfALocalDocument)
{
    testsupport::ScopedContainer container;
    std::string file = CommonUtils::getDocFolderPath() + "/Report Final.PDF";
    // The file calls return an error that tests as false on success, so ASSERT_FALSE here means
    // the write worked.
    ASSERT_FALSE(fs::writeFileAtomically(file, std::string(1234, 'x')));
    // The date is set after the write, since writing would stamp the file with the current time.
    ASSERT_FALSE(fs::setModificationDate(file, 500000000.0));

    auto entry = FileService::sharedFileService()->getMetadataFromFilePath(file);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->path, file);
    EXPECT_EQ(entry->localPath, file);
    EXPECT_EQ(entry->name, "Report Final.PDF");
    // The extension keeps the spelling of the name, while the type on the next line is matched
    // regardless of case.
    EXPECT_EQ(entry->fileExtension, "PDF");
    EXPECT_EQ(entry->fileType, KQFileTypePDF);
    EXPECT_EQ(entry->fileSizeInBytes, 1234u);
    ASSERT_TRUE(entry->timestamp.has_value());
    EXPECT_DOUBLE_EQ(*entry->timestamp, 500000000.0);
    EXPECT_TRUE(entry->isLocalFile);
    EXPECT_FALSE(entry->isDir);
    EXPECT_TRUE(entry->serverID.empty());
}

TEST(FileService, FilesInTheCacheAreNotLocalDocuments)
{
    testsupport::ScopedContainer container;
    std::string cache = CommonUtils::getAppCacheFolderPath();
    std::string cached = cache + "/SERVER/host/dir/song.mp3";
    ASSERT_FALSE(fs::createDirectory(cache + "/SERVER/host/dir"));
    ASSERT_FALSE(fs::writeFileAtomically(cached, "abc"));
    auto entry = FileService::sharedFileService()->getMetadataFromFilePath(cached);
    EXPECT_FALSE(entry->isLocalFile);
    EXPECT_EQ(entry->fileType, KQFileTypeAudio);

    // A sibling whose name merely starts like the cache folder is local.
    std::string sibling = cache + "Other/x.txt";
    // The missing slash makes the path ".../myCacheOther/x.txt", which a bare prefix comparison
    // would count as cached. The file is never created, so the answer comes from the path alone.
    EXPECT_TRUE(FileService::sharedFileService()->getMetadataFromFilePath(sibling)->isLocalFile);
}

TEST(FileService, EntryOfAMissingPathHasNoSizeOrDate)
{
    testsupport::ScopedContainer container;
    auto entry = FileService::sharedFileService()->getMetadataFromFilePath(CommonUtils::getDocFolderPath() + "/gone.txt");
    EXPECT_EQ(entry->fileSizeInBytes, 0u);
    EXPECT_FALSE(entry->timestamp.has_value());
    // Type and name are derived from the path text, so they are filled in even with nothing on
    // disk.
    EXPECT_EQ(entry->fileType, KQFileTypeText);
    EXPECT_EQ(entry->name, "gone.txt");
}

TEST(FileService, EntryOfANameWithoutExtension)
{
    testsupport::ScopedContainer container;
    auto entry = FileService::sharedFileService()->getMetadataFromFilePath(CommonUtils::getDocFolderPath() + "/README");
    EXPECT_EQ(entry->fileExtension, "");
    EXPECT_EQ(entry->fileType, KQFileTypeUnknown);
}

TEST(FileService, FoldersAndFiles)
{
    testsupport::ScopedContainer container;
    std::string dir = container.dir().mkdir("folder");
    std::string file = container.dir().write("file.txt", "x");
    EXPECT_TRUE(FileService::isFolder(dir));
    EXPECT_FALSE(FileService::isFolder(file));
    EXPECT_FALSE(FileService::isFolder(container.dir().file("missing")));
    EXPECT_EQ(FileService::fileStatus(file), 1);
    // Status 1 stands for an existing file and 2 for a path where nothing exists.
    EXPECT_EQ(FileService::fileStatus(container.dir().file("missing")), 2);

    Folder parsed = FileService::parseFolderPath("/cloud/Docs/Sub");
    EXPECT_EQ(parsed.folderName, "Sub");
    EXPECT_EQ(parsed.cloudFolderPath, "/cloud/Docs/Sub");
}
