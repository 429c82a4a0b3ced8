#include "util/EntryImageFolders.h"

#include "util/CommonUtils.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::mutex &providerMutex()
{
    static std::mutex m;
    return m;
}

EntryImageFolders::RemoteCachePathProvider &provider()
{
    static EntryImageFolders::RemoteCachePathProvider p;
    return p;
}

std::string parentOf(const std::string &path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The cache folder mirroring a local folder: what follows the first
// "/Documents" in its path, below "myCache".
std::string mirrorOf(const std::string &folder)
{
    std::string cache = CommonUtils::getAppCacheFolderPath();
    auto at = folder.find("/Documents");
    if (at == std::string::npos)
        return cache;
    std::string rest = folder.substr(at + std::string("/Documents").size());
    // Only a whole component counts ("/Documents2" is another folder).
    if (!rest.empty() && rest.front() != '/')
        return cache;
    // Never let ".." in a name lead out of the cache folder.
    std::string cleaned;
    for (const auto &part : fs::path(rest)) {
        std::string p = part.string();
        if (p.empty() || p == "/" || p == "." || p == "..")
            continue;
        cleaned += "/" + p;
    }
    return cache + cleaned;
}

void transfer(const std::string &from, const std::string &to, bool copy)
{
    std::error_code ec;
    if (!fs::exists(from, ec))
        return;
    fs::create_directories(parentOf(to), ec);
    if (copy) {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    } else {
        fs::rename(from, to, ec);
    }
}

} // namespace

void EntryImageFolders::setRemoteCachePathProvider(RemoteCachePathProvider p)
{
    std::lock_guard<std::mutex> lock(providerMutex());
    provider() = std::move(p);
}

std::string EntryImageFolders::cachePathForLocalFolder(const std::string &folderPath) { return mirrorOf(folderPath); }

std::string EntryImageFolders::cachePathForMetadataWithServerInfo(const KQMetadata &entry, const ServerInfoPtr &server)
{
    std::string folder;
    if (entry.isLocalFile.load()) {
        folder = mirrorOf(parentOf(entry.path));
    } else {
        RemoteCachePathProvider p;
        {
            std::lock_guard<std::mutex> lock(providerMutex());
            p = provider();
        }
        if (!p)
            return std::string();
        std::string cachePath = p(entry, server);
        if (cachePath.empty())
            return cachePath;
        folder = entry.isDir ? cachePath : parentOf(cachePath);
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

void EntryImageFolders::renameCacheFileFromToFileWithServerInfo(const KQMetadata &oldEntry, const KQMetadata &newEntry,
                                                                const ServerInfoPtr &server)
{
    std::string from = cachePathForMetadataWithServerInfo(oldEntry, server);
    std::string to = cachePathForMetadataWithServerInfo(newEntry, server);
    if (from.empty() || to.empty())
        return;
    transfer(from + "/" + screenImageName(oldEntry.name), to + "/" + screenImageName(newEntry.name), false);
    transfer(from + "/" + thumbImageName(oldEntry.name), to + "/" + thumbImageName(newEntry.name), false);
}

void EntryImageFolders::moveCacheFileFromToWithServerInfo(const KQMetadata &entry, const KQMetadata &newEntry,
                                                          const ServerInfoPtr &server)
{
    std::string from = cachePathForMetadataWithServerInfo(entry, server);
    std::string to = cachePathForMetadataWithServerInfo(newEntry, server);
    if (from.empty() || to.empty())
        return;
    transfer(from + "/" + screenImageName(entry.name), to + "/" + screenImageName(entry.name), false);
    transfer(from + "/" + thumbImageName(entry.name), to + "/" + thumbImageName(entry.name), false);
}

void EntryImageFolders::copyCacheFileFromToWithServerInfo(const KQMetadata &entry, const KQMetadata &newEntry,
                                                          const ServerInfoPtr &server)
{
    std::string from = cachePathForMetadataWithServerInfo(entry, server);
    std::string to = cachePathForMetadataWithServerInfo(newEntry, server);
    if (from.empty() || to.empty())
        return;
    transfer(from + "/" + screenImageName(entry.name), to + "/" + screenImageName(entry.name), true);
    transfer(from + "/" + thumbImageName(entry.name), to + "/" + thumbImageName(entry.name), true);
}

void EntryImageFolders::removeCacheFileMetaWithServerInfo(const KQMetadata &entry, const ServerInfoPtr &server)
{
    std::string folder = cachePathForMetadataWithServerInfo(entry, server);
    if (folder.empty())
        return;
    std::error_code ec;
    fs::remove(folder + "/" + screenImageName(entry.name), ec);
    fs::remove(folder + "/" + thumbImageName(entry.name), ec);
}
