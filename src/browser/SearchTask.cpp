/*
 * Walks a folder tree on a background queue with an explicit stack of folders still to read, and
 * collects matching entries into batches. Each batch crosses to the main queue through
 * sendFiles(), which blocks the walk until the target has run. The task and its walk share only
 * the cancelled flag, so the task may go away while the walk is still finishing. A cancelled walk
 * ends without the final delivery.
 */
#include "browser/SearchTask.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/NSString+Vantrel.h"

#include <algorithm>
#include <vector>

namespace fs = platform::fs;

SearchTask::~SearchTask()
{
    setCancelled(true);
}

KQMetadataPtr SearchTask::metaDataFromNSURL(const std::string &path)
{
    auto attributes = fs::attributesOfItem(path);
    if (!attributes)
        return nullptr;
    auto hit = std::make_shared<KQMetadata>();
    hit->path = path;
    hit->localPath = path;
    hit->name = platform::path::lastPathComponent(path);
    hit->isLocalFile = true;
    hit->fileExtension = platform::path::pathExtension(path);
    hit->fileSizeInBytes = attributes->size;
    hit->timestamp = attributes->modificationDate;
    hit->isDir = attributes->isDirectory;
    return hit;
}

void SearchTask::sendFiles(const KQMetadataList &batch, const std::shared_ptr<std::atomic<bool>> &cancelled,
                           const Target &target)
{
    const KQMetadataList copy = batch;
    // Must not be called on the main queue: a synchronous hand-over to the queue one is running on
    // would never return. Waiting also makes it valid to capture by reference.
    platform::dispatch::sync(platform::dispatch::main(), [&] {
        if (!cancelled->load())
            target(copy);
    });
}

void SearchTask::startSearchFromPath(const std::string &root, const std::string &key, Target target,
                                     FolderFilter hitsIn, std::shared_ptr<FolderListingCache> listings)
{
    // The walk gets its own share of the flag and does not capture this, so it can read the flag
    // after the task is destroyed.
    auto cancelled = cancelled_;
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Background),
                              [root, key, target = std::move(target), hitsIn = std::move(hitsIn),
                               listings = std::move(listings), cancelled] {
        const nsstring::CaseInsensitiveFinder finder(key);
        std::vector<std::string> stack{root};
        KQMetadataList batch;
        batch.reserve(kMaxBatch);
        // The first hit is delivered at once, hits 2 and 3 together, then 4 to 7. Small early
        // batches show results soon, larger later ones cost fewer trips to the main queue.
        size_t threshold = 1;
        for (;;) {
            if (stack.empty()) {
                // The last delivery, empty or not, says the walk is complete.
                sendFiles(batch, cancelled, target);
                return;
            }
            if (cancelled->load())
                return;
            // Taking from the back makes the walk depth first: of the subfolders found in one
            // folder, the last listed is entered first.
            std::string folder = std::move(stack.back());
            stack.pop_back();
            FolderListingCache::EntriesPtr entries;
            if (listings) {
                entries = listings->entries(folder);
            } else if (auto listed = fs::directoryEntries(folder)) {
                entries = std::make_shared<const FolderListingCache::Entries>(std::move(*listed));
            }
            // A folder that cannot be listed is passed over, and the walk goes on with the rest.
            if (!entries)
                continue;
            // Asked once per folder, as the answer holds for all its entries.
            const bool hitsHere = !hitsIn || hitsIn(folder);
            for (const auto &entry : *entries) {
                if (cancelled->load())
                    return;
                if (entry.name.empty() || entry.name.front() == '.')
                    continue;
                const bool isDir = entry.type == fs::FileType::Directory;
                const bool found = hitsHere && finder.foundIn(entry.name);
                // Directories go on even without a match, because they must still be entered;
                // other entries drop out before a path is built for them.
                if (!isDir && !found)
                    continue;
                std::string path = platform::path::stringByAppendingPathComponent(folder, entry.name);
                // Pushed before the match is considered, so a directory whose name matches is both
                // a hit and searched inside.
                if (isDir)
                    stack.push_back(path);
                if (!found)
                    continue;
                auto hit = metaDataFromNSURL(path);
                // The item may have vanished since the folder was listed.
                if (!hit)
                    continue;
                batch.push_back(std::move(hit));
                if (batch.size() >= threshold) {
                    sendFiles(batch, cancelled, target);
                    // Clearing is fine here, as the target was given a copy.
                    batch.clear();
                    // Doubles up to the cap: 128 becomes 256, and 256 stays 256.
                    threshold = std::min(threshold * 2, kMaxBatch);
                }
            }
        }
    });
}
