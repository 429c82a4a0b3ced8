#include "browser/FolderListingCache.h"

#include <optional>

namespace fs = platform::fs;

FolderListingCache::EntriesPtr FolderListingCache::entries(const std::string &folder)
{
    // The folder's stamp is read before its entries: a change between the
    // two leaves a stamp older than the listing, which the next request
    // finds changed and reads again.
    auto attributes = fs::attributesOfItem(folder, nullptr, true);
    std::optional<Stamp> stamp;
    if (attributes && attributes->isDirectory)
        stamp = Stamp{attributes->modificationDate, attributes->creationDate, attributes->inode, attributes->device};
    if (stamp) {
        std::lock_guard lock(mutex_);
        auto kept = kept_.find(folder);
        if (kept != kept_.end() && kept->second.stamp == *stamp)
            return kept->second.entries;
    }
    const platform::Date readAt = platform::dateNow();
    auto listed = fs::directoryEntries(folder);
    std::lock_guard lock(mutex_);
    if (!listed) {
        kept_.erase(folder);
        return nullptr;
    }
    auto entries = std::make_shared<const Entries>(std::move(*listed));
    if (stamp && stamp->modified < readAt - kRacyWindow)
        kept_[folder] = Kept{*stamp, entries};
    else
        kept_.erase(folder);
    return entries;
}
