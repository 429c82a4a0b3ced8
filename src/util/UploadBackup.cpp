#include "util/UploadBackup.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnd.h"
#include "util/CommonUtils.h"
#include "util/RemoteCache.h"

#include <functional>
#include <mutex>
#include <set>

namespace fs = platform::fs;
namespace path = platform::path;

namespace {

std::mutex runningMutex;
// The backups whose uploads run now; a file saved twice in two panes is
// counted twice.
std::multiset<std::string> &runningUploads()
{
    static auto *const running = new std::multiset<std::string>;
    return *running;
}

} // namespace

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

namespace {

std::function<void(const std::string &)> &copyHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

// The bytes of from over to in one step: copied block by block under a
// staging name beside to, then renamed over it, so to holds the old file or
// the new one whole, and a file of any size costs a block of memory. A quit
// does not cut it short: the backup is the only whole copy of an edit the
// server may not have, and the save's hold has the quit wait for it.
platform::OptError copyReplacing(const std::string &from, const std::string &to)
{
    platform::FinishWhole whole;
    if (auto &hook = copyHook()) hook(from);
    const std::string staged =
        fs::stagingPathFor(path::stringByDeletingLastPathComponent(to), path::lastPathComponent(to));
    if (auto failed = fs::copyUserFileContents(from, staged)) return failed;
    if (auto failed = fs::replaceItem(staged, to)) {
        (void)fs::removeItem(staged);
        return failed;
    }
    return std::nullopt;
}

} // namespace

platform::OptError UploadBackup::saveBackup(const std::string &source, const std::string &backupPath)
{
    if (auto failed = fs::createDirectory(path::stringByDeletingLastPathComponent(backupPath), true)) return failed;
    return copyReplacing(source, backupPath);
}

platform::OptError UploadBackup::restoreBackup(const std::string &backupPath, const std::string &target)
{
    return copyReplacing(backupPath, target);
}

void UploadBackup::setCopyHookForTesting(std::function<void(const std::string &)> hook)
{
    copyHook() = std::move(hook);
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

void UploadBackup::beginUpload(const std::string &backupPath)
{
    std::lock_guard lock(runningMutex);
    runningUploads().insert(backupPath);
}

void UploadBackup::endUpload(const std::string &backupPath)
{
    std::lock_guard lock(runningMutex);
    auto &running = runningUploads();
    if (auto it = running.find(backupPath); it != running.end())
        running.erase(it);
}

bool UploadBackup::isPending(const std::string &backupPath)
{
    {
        std::lock_guard lock(runningMutex);
        if (runningUploads().count(backupPath))
            return false;
    }
    return fs::isRegularFile(backupPath, true);
}

platform::OptError UploadBackup::setAside(const std::string &backupPath, std::string *newPath)
{
    const std::string target = CommonUtils::getUniqueFileNameFilename(path::stringByDeletingLastPathComponent(backupPath),
                                                                      path::lastPathComponent(backupPath));
    if (target.empty() || target == backupPath)
        return platform::makeError("UploadBackup", 1, "No free name for the backup beside " + backupPath);
    if (auto failed = fs::moveItem(backupPath, target))
        return failed;
    if (newPath)
        *newPath = target;
    return std::nullopt;
}
