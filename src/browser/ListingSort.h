// Sorting a listing of many entries. The collation keys of every entry's
// name (and extension, for the kind order) are made once, so a sort costs
// one collation step per entry instead of one per comparison; the entries
// are then sorted stably by their positions.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/StringCompare.h"
#include "util/KQMetadata.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

// By position in the listing sorted. Two keys compare as their texts do
// under platform::text::localizedCaseInsensitiveCompare.
struct ListingSortKeys {
    std::vector<std::string> names;
    std::vector<std::string> extensions; // empty unless asked for
};

// -1, 0 or 1 as key a orders before, with or after key b.
inline int compareSortKeys(const std::string &a, const std::string &b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// How many listings of platform::kLargeModelElements entries or more were
// sorted on the main thread: none should be (tests read it).
inline std::atomic<int> &largeListingSortsOnMainThread()
{
    static std::atomic<int> count{0};
    return count;
}

// The entries sorted stably by less(a, b, keys), where a and b are
// positions in entries. No entry may be null.
template <typename Less>
KQMetadataList sortListing(const KQMetadataList &entries, bool withExtensions, Less less)
{
    if (entries.size() >= platform::kLargeModelElements && platform::dispatch::isMainThread())
        ++largeListingSortsOnMainThread();
    const platform::text::LocalizedCaseInsensitiveKeys collation;
    ListingSortKeys keys;
    keys.names.reserve(entries.size());
    for (const auto &entry : entries)
        keys.names.push_back(collation.key(entry->name));
    if (withExtensions) {
        keys.extensions.reserve(entries.size());
        for (const auto &entry : entries)
            keys.extensions.push_back(collation.key(entry->fileExtension));
    }
    std::vector<uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(a, b, keys); });
    KQMetadataList sorted;
    sorted.reserve(entries.size());
    for (uint32_t position : order)
        sorted.push_back(entries[position]);
    return sorted;
}

// A sort picked in a browser: its type and order.
using ListingOrder = std::pair<int32_t, int32_t>;

// Sorts a browser's listing by a sort just picked and hands the sorted list
// to apply, on the main thread: a listing of fewer than
// platform::kLargeModelElements entries at once, a longer one from a worker
// once sorted (its sort grows with it), so that the screen answers
// meanwhile. apply then finds out whether the sorted list is still wanted
// (no newer listing or sort since). sortBy(entries) runs on the worker and
// may touch nothing but its argument and what it holds.
template <typename SortBy, typename Apply>
void sortListingToShow(const std::shared_ptr<KQMetadataList> &listing, SortBy sortBy, Apply apply)
{
    if (listing->size() < platform::kLargeModelElements) {
        apply(platform::shareLargeModel(sortBy(*listing)));
        return;
    }
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High), [listing, sortBy, apply] {
        auto sorted = platform::shareLargeModel(sortBy(*listing));
        platform::dispatch::async(platform::dispatch::main(), [sorted, apply] { apply(sorted); });
    });
}
