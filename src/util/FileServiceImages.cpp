// FileService: the folders of the images kept for entries, and keeping those
// images in step when an entry is renamed, moved, copied or deleted.
#include "util/FileService.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"
#include "util/RemoteCache.h"

#include <optional>

namespace fs = platform::fs;
namespace path = platform::path;

namespace {

const char *const kImagePrefixes[] = {"screen", "thumb"};

bool isDocumentsComponentAt(const std::string &text, size_t at)
{
    const size_t end = at + std::string("/Documents").size();
    return end == text.size() || text[end] == '/';
}

// The part of a local folder's path below the documents folder: relative to
// the documents folder when the path lies in it, else what follows the first
// "/Documents" component; empty when there is neither.
std::string belowDocuments(const std::string &folder)
{
    const std::string docs = path::normalizeSlashes(CommonUtils::getDocFolderPath());
    const std::string f = path::normalizeSlashes(folder);
    if (!docs.empty() && f.compare(0, docs.size(), docs) == 0 && (f.size() == docs.size() || f[docs.size()] == '/'))
        return f.substr(docs.size());
    for (size_t at = f.find("/Documents"); at != std::string::npos; at = f.find("/Documents", at + 1))
        if (isDocumentsComponentAt(f, at))
            return f.substr(at + std::string("/Documents").size());
    return {};
}

std::string mirrorOfLocalFolder(const std::string &folder)
{
    std::string result = CommonUtils::getAppCacheFolderPath();
    if (CommonUtils::isICloudPath(folder))
        result = path::stringByAppendingPathComponent(result, "icloud_caches");
    for (const auto &part : RemoteCache::safeComponents(belowDocuments(folder)))
        result = path::stringByAppendingPathComponent(result, part);
    return result;
}

// "<prefix>_<name>" in folder, or nothing for a name that is not one
// component (it could name a file elsewhere).
std::optional<std::string> imagePath(const std::string &folder, const char *prefix, const std::string &name)
{
    // No folder (a remote entry without a cache path): no images, and never
    // a path relative to the working folder.
    if (folder.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    return path::stringByAppendingPathComponent(folder, std::string(prefix) + "_" + name);
}

enum class Transfer { Move, Copy };

void carryImages(const std::string &fromFolder, const std::string &fromName, const std::string &toFolder,
                 const std::string &toName, Transfer how)
{
    for (const char *prefix : kImagePrefixes) {
        auto from = imagePath(fromFolder, prefix, fromName);
        auto to = imagePath(toFolder, prefix, toName);
        if (!from || !to || *from == *to)
            continue;
        // Nothing to carry: the images went already (the remote layer and
        // the browser both report a rename), and what stands under the new
        // name is this item's.
        if (!fs::existsAtPath(*from))
            continue;
        // The item has just taken its new name, so an image already under
        // that name belongs to an item that is gone: it must not become this
        // item's picture.
        if (fs::existsAtPath(*to))
            (void)fs::removeItem(*to);
        if (how == Transfer::Copy) {
            (void)fs::copyItem(*from, *to);
        } else if (fs::moveItem(*from, *to)) {
            // An image that cannot follow its item would show for whatever
            // takes the old name next.
            (void)fs::removeItem(*from);
        }
    }
}

} // namespace

std::string FileService::cachePathForMetadataWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo)
{
    if (!entry)
        return CommonUtils::getAppCacheFolderPath();
    std::string folder;
    if (entry->isLocalFile) {
        folder = mirrorOfLocalFolder(path::stringByDeletingLastPathComponent(entry->path));
    } else {
        folder = RemoteCache::cachePathForMetadataWithServerInfo(entry, serverInfo);
        if (!entry->isDir)
            folder = path::stringByDeletingLastPathComponent(folder);
    }
    if (!folder.empty() && !fs::isDirectory(folder, true))
        (void)fs::createDirectory(folder, true);
    return folder;
}

std::string FileService::cachePathForLocalFolder(const std::string &folder)
{
    return mirrorOfLocalFolder(folder);
}

void FileService::renameCacheFileFromToFileWithServerInfo(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                                          const ServerInfoPtr &serverInfo)
{
    if (!oldEntry || !newEntry)
        return;
    carryImages(cachePathForMetadataWithServerInfo(oldEntry, serverInfo), oldEntry->name,
                cachePathForMetadataWithServerInfo(newEntry, serverInfo), newEntry->name, Transfer::Move);
}

void FileService::moveCacheFileFromToWithServerInfo(const KQMetadataPtr &entry, const KQMetadataPtr &newEntry,
                                                    const ServerInfoPtr &serverInfo)
{
    if (!entry || !newEntry)
        return;
    carryImages(cachePathForMetadataWithServerInfo(entry, serverInfo), entry->name,
                cachePathForMetadataWithServerInfo(newEntry, serverInfo), entry->name, Transfer::Move);
}

void FileService::copyCacheFileFromToWithServerInfo(const KQMetadataPtr &entry, const KQMetadataPtr &newEntry,
                                                    const ServerInfoPtr &serverInfo)
{
    if (!entry || !newEntry)
        return;
    carryImages(cachePathForMetadataWithServerInfo(entry, serverInfo), entry->name,
                cachePathForMetadataWithServerInfo(newEntry, serverInfo), entry->name, Transfer::Copy);
}

void FileService::removeCacheFileMetaWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo)
{
    if (!entry)
        return;
    const std::string folder = cachePathForMetadataWithServerInfo(entry, serverInfo);
    for (const char *prefix : kImagePrefixes)
        if (auto image = imagePath(folder, prefix, entry->name); image && fs::existsAtPath(*image))
            (void)fs::removeItem(*image);
}
