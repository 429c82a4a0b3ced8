#include "util/UploadBackup.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"
#include "util/RemoteCache.h"

namespace fs = platform::fs;
namespace path = platform::path;

std::string UploadBackup::backupFolderPath()
{
    return path::stringByAppendingPathComponent(CommonUtils::getDocFolderPath(), kFolderName);
}

std::string UploadBackup::backupPathForEntry(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo)
{
    std::string result = backupFolderPath();
    for (const auto &part : RemoteCache::safeComponents(serverInfo ? serverInfo->serverID() : std::string()))
        result = path::stringByAppendingPathComponent(result, part);
    std::string rest = entry ? entry->path : std::string();
    if (auto scheme = rest.rfind("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
    for (const auto &part : RemoteCache::safeComponents(rest))
        result = path::stringByAppendingPathComponent(result, part);
    return result;
}

platform::OptError UploadBackup::saveBackup(const std::string &source, const std::string &backupPath)
{
    platform::Error error;
    auto bytes = fs::readFile(source, &error);
    if (!bytes) return error;
    if (auto failed = fs::createDirectory(path::stringByDeletingLastPathComponent(backupPath), true)) return failed;
    return fs::writeFileAtomically(backupPath, *bytes);
}

void UploadBackup::removeBackup(const std::string &backupPath)
{
    const std::string root = backupFolderPath();
    if (backupPath.size() <= root.size() + 1 || backupPath.compare(0, root.size() + 1, root + "/") != 0) return;
    (void)fs::removeItem(backupPath);
    // Folders this backup leaves empty go too; one still holding another
    // file's backup stops the walk.
    std::string folder = path::stringByDeletingLastPathComponent(backupPath);
    while (folder.size() >= root.size()) {
        // Only a folder seen empty is removed: removal is recursive, and a
        // folder that cannot be listed may hold other backups.
        auto names = fs::contentsOfDirectory(folder);
        if (!names || !names->empty()) break;
        (void)fs::removeItem(folder);
        if (folder == root) break;
        folder = path::stringByDeletingLastPathComponent(folder);
    }
}
