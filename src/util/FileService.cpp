/*
 * Describes local files as KQMetadata entries. The one-argument getMetadataFromFilePath looks up
 * the cache folder and passes it to the two-argument form, which reads the file's attributes,
 * takes the type from getFileType and decides whether the entry counts as local. The remaining
 * methods are small queries on a path and share no state with these.
 */
#include "util/FileService.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"

namespace fs = platform::fs;

std::shared_ptr<FileService> FileService::sharedFileService()
{
    static const auto shared = std::make_shared<FileService>();
    return shared;
}

int32_t FileService::getFileType(const std::string &ext)
{
    // The first test that accepts the extension decides, so one accepted by two tests gets the
    // code of the earlier.
    if (CommonUtils::isPDF(ext))
        return KQFileTypePDF;
    if (CommonUtils::isImage(ext))
        return KQFileTypeImage;
    if (CommonUtils::isMovie(ext))
        return KQFileTypeMovie;
    if (CommonUtils::isAudio(ext))
        return KQFileTypeAudio;
    if (CommonUtils::isText(ext))
        return KQFileTypeText;
    // Six office tests share one code, so fileType alone cannot tell a Word file from an Excel
    // one.
    if (CommonUtils::isWord(ext) || CommonUtils::isExcel(ext) || CommonUtils::isPPT(ext) ||
        CommonUtils::isKeynote(ext) || CommonUtils::isNumbers(ext) || CommonUtils::isPages(ext))
        return KQFileTypeOffice;
    return KQFileTypeUnknown;
}

KQMetadataPtr FileService::getMetadataFromFilePath(const std::string &path) const
{
    return getMetadataFromFilePath(path, platform::path::normalizeSlashes(CommonUtils::getAppCacheFolderPath()));
}

KQMetadataPtr FileService::getMetadataFromFilePath(const std::string &path, const std::string &appCacheFolder) const
{
    // A file that cannot be read still yields an entry, never null; its size is 0 and its
    // timestamp is left as constructed.
    auto attributes = fs::attributesOfItem(path);
    auto entry = std::make_shared<KQMetadata>();
    entry->path = path;
    entry->localPath = path;
    entry->name = platform::path::lastPathComponent(path);
    entry->fileExtension = platform::path::pathExtension(path);
    entry->fileType = getFileType(entry->fileExtension);
    entry->fileSizeInBytes = attributes ? attributes->size : 0;
    if (attributes)
        entry->timestamp = attributes->modificationDate;
    // Files under the application cache (cached remote copies, thumbnails)
    // are not the user's documents.
    const std::string &cache = appCacheFolder;
    // The slash test stops a longer sibling name from matching: with the cache at "/x/Caches",
    // "/x/Caches/a" is inside and "/x/Caches2/a" is not. The path is compared as given, without
    // normalising.
    bool inCache = path.size() >= cache.size() && path.compare(0, cache.size(), cache) == 0 &&
                   (path.size() == cache.size() || path[cache.size()] == '/');
    entry->isLocalFile = !inCache;
    return entry;
}

bool FileService::isFolder(const std::string &path)
{
    return fs::isDirectory(path, true);
}

int FileService::fileStatus(const std::string &path)
{
    return fs::existsAtPath(path) ? 1 : 2;
}

Folder FileService::parseFolderPath(const std::string &path)
{
    Folder folder;
    folder.folderName = platform::path::lastPathComponent(path);
    folder.cloudFolderPath = path;
    return folder;
}
