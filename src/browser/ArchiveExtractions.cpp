#include "browser/ArchiveExtractions.h"

#include "browser/FileCompressor.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

namespace dispatch = platform::dispatch;

ArchiveExtractions &ArchiveExtractions::shared()
{
    static ArchiveExtractions *const instance = new ArchiveExtractions;
    return *instance;
}

namespace {

// One spelling per folder, whichever screen names it.
std::string folderKey(const std::string &folder)
{
    return platform::path::stringByStandardizingPath(folder);
}

} // namespace

bool ArchiveExtractions::start(const std::string &archive, const std::string &parentFolder,
                               std::function<void(bool noSpace)> done)
{
    if (!running_.emplace(archive, folderKey(parentFolder)).second)
        return false;
    // The lists of the folder cover themselves before the work starts, so no
    // tap reaches the archive meanwhile.
    platform::NotificationCenter::defaultCenter().postNotification(kArchiveExtractionsDidChangeNotification, parentFolder);
    dispatch::async(dispatch::global(dispatch::Priority::High), [archive, parentFolder, done = std::move(done)] {
        bool noSpace = false;
        platform::FileCoordinator().coordinateReadingItemAtURL(archive, 0, [&](const std::string &path) {
            FileCompressor compressor;
            compressor.decompressFile(path, parentFolder);
            noSpace = compressor.ranOutOfSpace();
        });
        dispatch::async(dispatch::main(), [archive, parentFolder, noSpace, done] {
            shared().running_.erase(archive);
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
    return running_.count(archive) != 0;
}

bool ArchiveExtractions::isWritingInto(const std::string &folder) const
{
    const std::string key = folderKey(folder);
    for (const auto &[archive, written] : running_)
        if (written == key)
            return true;
    return false;
}
