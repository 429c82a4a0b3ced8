/*
 * Maps a server and a remote entry to a local path below the application's cache folder. Both the
 * server identifier and the entry's path go through safeComponents and are joined one component at
 * a time, so neither can climb out with "..". The folder that will hold the entry is created on
 * the way.
 */
#include "util/RemoteCache.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"

namespace fs = platform::fs;
namespace path = platform::path;

std::vector<std::string> RemoteCache::safeComponents(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Dropped components are skipped, not resolved: "a/../b" gives a and b, so it shares a
        // cache path with "a/b".
        if (!part.empty() && part != "." && part != ".." && part.find('\0') == std::string::npos)
            parts.push_back(std::move(part));
        if (slash == std::string::npos)
            break;
        // After a final "/" start equals the text's size; the loop then reads one empty part and
        // ends.
        start = slash + 1;
    }
    return parts;
}

std::string RemoteCache::cacheRootFolderWithServerInfo(const ServerInfoPtr &serverInfo)
{
    std::string result = CommonUtils::getAppCacheFolderPath();
    // Joined component by component, so an identifier can never point the
    // cache outside "myCache".
    for (const auto &part : safeComponents(serverInfo ? serverInfo->serverID() : std::string()))
        result = path::stringByAppendingPathComponent(result, part);
    return result;
}

std::string RemoteCache::cachePathForMetadataWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo)
{
    if (!serverInfo)
        return entry ? entry->localPath : std::string();
    std::string result = cacheRootFolderWithServerInfo(serverInfo);
    if (!entry)
        return result;

    std::string rest = entry->path;
    if (auto scheme = rest.rfind("://"); scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    for (const auto &part : safeComponents(rest))
        result = path::stringByAppendingPathComponent(result, part);

    const std::string folder = entry->isDir ? result : path::stringByDeletingLastPathComponent(result);
    if (!fs::isDirectory(folder, true))
        (void)fs::createDirectory(folder, true);
    return result;
}
