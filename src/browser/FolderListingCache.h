// FolderListingCache: the listings of local folders read during one search
// session, so that the keystrokes after the first filter what was read
// instead of reading every folder of the documents tree again.
//
// A kept listing is handed out only while its folder looks unchanged: the
// same modification and status-change times, inode and device as when it
// was read (adding, removing or renaming an entry changes the folder's
// times). File-system times are coarse: a change in the same clock tick as
// the reading leaves them as they were. So a listing is kept only when the
// folder's modification time lies more than kRacyWindow seconds before the
// reading began; a folder changed more recently than that is read again on
// every request, and a file added to it while a person types is still found.
//
// Entries are exactly what platform::fs::directoryEntries gives, in its
// order. Nothing is kept for a folder that cannot be read or looked up. The
// entries are a large model (platform::shareLargeModel): whoever lets go of
// a large folder's entries last gives their memory back.
//
// Threads: any; the search's walks and the main thread share one instance.
#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class FolderListingCache {
public:
    using Entries = std::vector<platform::fs::DirectoryEntry>;
    using EntriesPtr = std::shared_ptr<const Entries>;

    // Wider than the coarsest file-system time (two seconds) and than the
    // lag of the kernel's coarse clock behind the wall clock.
    static constexpr double kRacyWindow = 2.0;

    // What tells a folder's state: its times, inode and device.
    struct Stamp {
        platform::Date modified = 0;
        platform::Date changed = 0;
        uint64_t inode = 0;
        uint64_t device = 0;
        bool operator==(const Stamp &) const = default;
    };
    // A folder as read at one time: its stamp just before (none when it
    // could not be looked up), when the reading began, and its entries (null
    // when it could not be listed).
    struct Listing {
        std::string folder;
        std::optional<Stamp> stamp;
        platform::Date readAt = 0;
        EntriesPtr entries;
    };

    // Reads the folder (a link to a folder lists the folder). Any thread.
    static Listing read(const std::string &folder);

    // The folder's entries, from the kept listing while the folder is
    // unchanged, else read now; null when the folder cannot be listed. The
    // same pointer is answered as long as the kept listing stands.
    EntriesPtr entries(const std::string &folder);

    // Keeps a listing read elsewhere (by the browser showing the folder) by
    // the same rule as one read here.
    void keep(const Listing &listing);

private:
    static std::optional<Stamp> stampOf(const std::string &folder);

    struct Kept {
        Stamp stamp;
        EntriesPtr entries;
    };

    std::mutex mutex_;
    std::unordered_map<std::string, Kept> kept_;
};
