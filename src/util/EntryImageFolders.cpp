/*
 * Passes cache-folder work for entries on to FileService, turning plain references into the shared
 * pointers that service takes. It keeps no state and makes no checks: paths come back exactly as
 * FileService answers them.
 */
#include "util/EntryImageFolders.h"

#include "util/FileService.h"

namespace {

// Copies the entry into a new object for each call, so FileService never holds a pointer to the
// caller's own entry and the copy may outlive it. Fields FileService sets on the copy do not come
// back to the caller.
KQMetadataPtr shared(const KQMetadata &entry)
{
    return std::make_shared<KQMetadata>(entry);
}

} // namespace

std::string EntryImageFolders::cachePathForLocalFolder(const std::string &folderPath)
{
    return FileService::cachePathForLocalFolder(folderPath);
}

std::string EntryImageFolders::cachePathForMetadataWithServerInfo(const KQMetadata &entry, const ServerInfoPtr &server)
{
    return FileService::cachePathForMetadataWithServerInfo(shared(entry), server);
}

void EntryImageFolders::renameCacheFileFromToFileWithServerInfo(const KQMetadata &oldEntry, const KQMetadata &newEntry,
                                                                const ServerInfoPtr &server)
{
    FileService::renameCacheFileFromToFileWithServerInfo(shared(oldEntry), shared(newEntry), server);
}

void EntryImageFolders::moveCacheFileFromToWithServerInfo(const KQMetadata &entry, const KQMetadata &newEntry,
                                                          const ServerInfoPtr &server)
{
    FileService::moveCacheFileFromToWithServerInfo(shared(entry), shared(newEntry), server);
}

void EntryImageFolders::copyCacheFileFromToWithServerInfo(const KQMetadata &entry, const KQMetadata &newEntry,
                                                          const ServerInfoPtr &server)
{
    FileService::copyCacheFileFromToWithServerInfo(shared(entry), shared(newEntry), server);
}

void EntryImageFolders::removeCacheFileMetaWithServerInfo(const KQMetadata &entry, const ServerInfoPtr &server)
{
    FileService::removeCacheFileMetaWithServerInfo(shared(entry), server);
}
