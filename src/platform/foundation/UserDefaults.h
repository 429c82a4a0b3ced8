// Per-application settings kept as one XML property-list dictionary in
// "<container>/Library/Preferences/defaults.plist".
//
// Every change (set or remove) is written to the file at once, atomically,
// and only the keys changed are written, over what the file holds then
// (updatePropertyListDictionary): another writer's keys are never undone by
// this copy. A change whose write failed stays pending and goes with the
// next write; synchronize() writes the pending keys (and reports the error,
// if any) and takes in what the file holds.
// A missing or unreadable file reads as empty. An unreadable file is kept:
// the first write moves it aside to "defaults.plist.unreadable" (or
// "...unreadable-2" and so on) before the new file takes its place.
//
// Thread-safe: every method takes the object's lock, so a reader on a work
// queue never sees a change half made. Values registered with
// registerDefaults() answer for keys the file does not hold; they are never
// written to the file.
#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

class UserDefaults {
public:
    // The shared instance backed by the current container's preferences
    // folder. When the container's home changes (tests), the next access
    // loads the file of the new home.
    static UserDefaults &standard();

    // An instance backed by the given file (loaded now).
    explicit UserDefaults(std::string filePath);

    std::string filePath() const;

    // nullopt (or the registered default) when the key is absent.
    std::optional<PlistValue> objectForKey(const std::string &key) const;
    // Readers that convert as the platform does: absent or of another type
    // reads as "", 0, 0.0, false, or an empty array/dictionary.
    std::string stringForKey(const std::string &key) const;
    int64_t integerForKey(const std::string &key) const;
    double doubleForKey(const std::string &key) const;
    bool boolForKey(const std::string &key) const;
    std::optional<Date> dateForKey(const std::string &key) const;
    PlistArray arrayForKey(const std::string &key) const;
    PlistDict dictionaryForKey(const std::string &key) const;

    // Setters write the file; the returned error says whether that worked
    // (the value is kept in memory either way). A none PlistValue removes
    // the key.
    OptError setObject(const std::string &key, PlistValue value);
    OptError setString(const std::string &key, std::string value);
    OptError setInteger(const std::string &key, int64_t value);
    OptError setDouble(const std::string &key, double value);
    OptError setBool(const std::string &key, bool value);
    OptError setDate(const std::string &key, Date value);
    OptError setArray(const std::string &key, PlistArray value);
    OptError setDictionary(const std::string &key, PlistDict value);
    OptError removeObjectForKey(const std::string &key);

    // Fallback values for absent keys (kept in memory only).
    void registerDefaults(const PlistDict &defaults);

    // Writes the keys changed and not yet written, and reads the rest of the
    // file again.
    OptError synchronize();

    // Re-reads the file, dropping in-memory values not yet written.
    void reload();

    // A copy of the stored dictionary (without registered defaults).
    PlistDict dictionaryRepresentation() const;

private:
    OptError saveLocked();
    void loadLocked();
    const PlistValue *lookupLocked(const std::string &key) const;

    mutable std::mutex mutex_;
    std::string path_;
    PlistDict values_;
    PlistDict pending_; // changed keys not yet written (a none value: removed)
    PlistDict registered_;
};

} // namespace platform
