/*
 * A request stamps the folder, compares that with the kept stamp under the mutex, and on a
 * mismatch reads the folder and passes the result to keep, which stores or drops it. The disk is
 * read with mutex_ released, so a slow folder holds up no other thread. Two threads may therefore
 * read the same folder at once, and the later call to keep decides what stays.
 */
#include "browser/FolderListingCache.h"

#include "platform/foundation/LargeMemory.h"

namespace fs = platform::fs;

std::optional<FolderListingCache::Stamp> FolderListingCache::stampOf(const std::string &folder)
{
    auto attributes = fs::attributesOfItem(folder, nullptr, true);
    if (!attributes || !attributes->isDirectory)
        return std::nullopt;
    return Stamp{attributes->modificationDate, attributes->creationDate, attributes->inode, attributes->device};
}

FolderListingCache::Listing FolderListingCache::read(const std::string &folder)
{
    // The folder's stamp is read before its entries: a change between the
    // two leaves a stamp older than the listing, which the next request
    // finds changed and reads again.
    Listing listing{folder, stampOf(folder), platform::dateNow(), nullptr};
    if (auto listed = fs::directoryEntries(folder))
        listing.entries = platform::shareLargeModel(std::move(*listed));
    return listing;
}

FolderListingCache::EntriesPtr FolderListingCache::entries(const std::string &folder)
{
    if (auto stamp = stampOf(folder)) {
        std::lock_guard lock(mutex_);
        auto kept = kept_.find(folder);
        if (kept != kept_.end() && kept->second.stamp == *stamp)
            return kept->second.entries;
    }
    Listing listing = read(folder);
    keep(listing);
    return listing.entries;
}

void FolderListingCache::keep(const Listing &listing)
{
    std::lock_guard lock(mutex_);
    // With a window of 2, a folder modified at 100 and read at 101 fails (100 < 99), so even its
    // older listing is dropped; read at 103 it passes (100 < 101).
    if (listing.entries && listing.stamp && listing.stamp->modified < listing.readAt - kRacyWindow)
        kept_[listing.folder] = Kept{*listing.stamp, listing.entries};
    else
        kept_.erase(listing.folder);
}
