// SearchTask: walks one folder tree, depth first, on the background-priority
// global queue, and hands the entries whose names contain a text (without
// regard to case) to a target on the main queue, in batches of 1, 2, 4 ...
// 256, 256 ... hits, then a last batch (possibly empty) that says the walk is
// complete. Hidden entries (names beginning with ".") are neither found nor
// entered; links are found by name but never followed.
//
// Each batch is handed over synchronously: the walk waits until the main queue
// has run the target, so hits arrive in walk order and the walk is never more
// than one batch ahead. The cancelled flag is read before each entry and, on
// the main queue, again before each delivery, so no batch reaches the target
// once the flag is set on the main queue. Releasing the task sets its flag.
//
// A folder can be left out of the hits while it is still walked through: its
// own entries are then neither hits nor described (a caller that lists that
// folder itself).
//
// A walk given a FolderListingCache reads each folder through it, so that
// the walks of one search session list a folder only while it changes.
//
// Threads: create, start, cancel and release on the main thread; the target
// runs on the main thread.
#pragma once

#include "browser/FolderListingCache.h"
#include "util/KQMetadata.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class SearchTask {
public:
    // The target operation: takes one batch of hits.
    using Target = std::function<void(const KQMetadataList &)>;

    static constexpr size_t kMaxBatch = 256;

    SearchTask() = default;
    ~SearchTask();
    SearchTask(const SearchTask &) = delete;
    SearchTask &operator=(const SearchTask &) = delete;

    // Answers, on the walking thread, whether a folder's own entries can be
    // hits; one that answers false is still entered.
    using FolderFilter = std::function<bool(const std::string &folder)>;

    // Returns at once; the walk runs in the background. Call once. Without a
    // filter every folder's entries can be hits; without a cache every
    // folder is listed afresh.
    void startSearchFromPath(const std::string &root, const std::string &key, Target target,
                             FolderFilter hitsIn = nullptr, std::shared_ptr<FolderListingCache> listings = nullptr);

    bool cancelled() const { return cancelled_->load(); }
    void setCancelled(bool cancelled) { cancelled_->store(cancelled); }

    // A hit for the item at path: path and localPath, name, isLocalFile,
    // fileExtension, fileSizeInBytes, timestamp and isDir from the item itself
    // (a link described as the link). Nothing when the item is gone.
    static KQMetadataPtr metaDataFromNSURL(const std::string &path);

private:
    // The batch as an immutable copy for the target, handed over on the main
    // queue while the caller waits, unless the flag is set by then.
    static void sendFiles(const KQMetadataList &batch, const std::shared_ptr<std::atomic<bool>> &cancelled,
                          const Target &target);

    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
