#include "browser/ArchiveExtractions.h"

#include "browser/FileCompressor.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace dispatch = platform::dispatch;

ArchiveExtractions &ArchiveExtractions::shared()
{
    static ArchiveExtractions *const instance = new ArchiveExtractions;
    return *instance;
}

namespace {

// A folder or an archive is known by its real path, as file coordination
// knows it, so every spelling that reaches it (a link to the folder, "..",
// "./") names the one extraction.
std::string realKey(const std::string &path) { return platform::fs::realPathOf(path); }

} // namespace

bool ArchiveExtractions::start(const std::string &archive, const std::string &parentFolder,
                               std::function<void(bool noSpace)> done)
{
    const std::string archiveKey = realKey(archive);
    if (!running_.emplace(archiveKey, realKey(parentFolder)).second)
        return false;
    // The lists of the folder cover themselves before the work starts, so no
    // tap reaches the archive meanwhile.
    platform::NotificationCenter::defaultCenter().postNotification(kArchiveExtractionsDidChangeNotification, parentFolder);
    dispatch::async(dispatch::global(dispatch::Priority::High), [archive, archiveKey, parentFolder, done = std::move(done)] {
        bool noSpace = false;
        // The archive is read, and the new folder written, under file
        // coordination (FileCompressor).
        FileCompressor compressor;
        compressor.decompressFile(archive, parentFolder);
        noSpace = compressor.ranOutOfSpace();
        dispatch::async(dispatch::main(), [archiveKey, parentFolder, noSpace, done] {
            shared().running_.erase(archiveKey);
            platform::NotificationCenter::defaultCenter().postNotification(kArchiveExtractionsDidChangeNotification,
                                                                           parentFolder);
            if (done)
                done(noSpace);
        });
    });
    return true;
}

bool ArchiveExtractions::isExtracting(const std::string &archive) const
{
    return running_.count(realKey(archive)) != 0;
}

bool ArchiveExtractions::isWritingInto(const std::string &folder) const
{
    if (running_.empty())
        return false;
    const std::string key = realKey(folder);
    for (const auto &[archive, written] : running_)
        if (written == key)
            return true;
    return false;
}

bool ArchiveExtractions::isWritingWithin(const std::string &item) const
{
    if (running_.empty())
        return false;
    const std::string key = realKey(item);
    for (const auto &[archive, written] : running_)
        if (written == key || written.rfind(key + "/", 0) == 0 || key == "/")
            return true;
    return false;
}
