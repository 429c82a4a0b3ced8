// Property-list values and their XML and binary files (through libplist).
//
// PlistValue is a plain value type: copy it freely; it is not shared between
// threads unless the owner locks. Reading refuses invalid input with an Error
// (domain "PropertyList", code 3840 for a malformed document, 3851 for a
// value a property list cannot hold; file errors keep their POSIX domain)
// and never crashes; writing is atomic (temporary file in the same folder,
// fsync, rename over the target), so a crash leaves the old file or the new
// one, never half of one. All functions may run on any thread.
#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

struct PlistValue;

using PlistData = std::vector<uint8_t>;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;

struct PlistDate {
    Date value = 0;
    bool operator==(const PlistDate &) const = default;
};

// Integers are signed; an unsigned value above INT64_MAX keeps its own
// alternative so that nothing is lost on a round trip.
struct PlistValue {
    using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string,
                                 PlistData, PlistDate, PlistArray, PlistDict>;
    Storage value;

    PlistValue() = default;
    PlistValue(bool v) : value(v) {}
    PlistValue(int v) : value(int64_t(v)) {}
    PlistValue(long v) : value(int64_t(v)) {}
    PlistValue(long long v) : value(int64_t(v)) {}
    PlistValue(unsigned v) : value(int64_t(v)) {}
    PlistValue(unsigned long v) : value(v > uint64_t(INT64_MAX) ? Storage(uint64_t(v)) : Storage(int64_t(v))) {}
    PlistValue(unsigned long long v) : value(v > uint64_t(INT64_MAX) ? Storage(uint64_t(v)) : Storage(int64_t(v))) {}
    PlistValue(double v) : value(v) {}
    PlistValue(const char *v) : value(std::string(v)) {}
    PlistValue(std::string v) : value(std::move(v)) {}
    PlistValue(std::string_view v) : value(std::string(v)) {}
    PlistValue(PlistData v) : value(std::move(v)) {}
    PlistValue(PlistDate v) : value(v) {}
    PlistValue(PlistArray v) : value(std::move(v)) {}
    PlistValue(PlistDict v) : value(std::move(v)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(value); }
    bool isBool() const { return std::holds_alternative<bool>(value); }
    // True for both integer alternatives.
    bool isInteger() const { return std::holds_alternative<int64_t>(value) || std::holds_alternative<uint64_t>(value); }
    bool isReal() const { return std::holds_alternative<double>(value); }
    bool isNumber() const { return isInteger() || isReal() || isBool(); }
    bool isString() const { return std::holds_alternative<std::string>(value); }
    bool isData() const { return std::holds_alternative<PlistData>(value); }
    bool isDate() const { return std::holds_alternative<PlistDate>(value); }
    bool isArray() const { return std::holds_alternative<PlistArray>(value); }
    bool isDict() const { return std::holds_alternative<PlistDict>(value); }

    // Pointers into the value, null when it holds another type.
    const std::string *asString() const { return std::get_if<std::string>(&value); }
    const PlistData *asData() const { return std::get_if<PlistData>(&value); }
    const PlistArray *asArray() const { return std::get_if<PlistArray>(&value); }
    PlistArray *asArray() { return std::get_if<PlistArray>(&value); }
    const PlistDict *asDict() const { return std::get_if<PlistDict>(&value); }
    PlistDict *asDict() { return std::get_if<PlistDict>(&value); }

    // Numeric readings that convert between the number kinds as the
    // platform's number objects do (bool <-> 0/1, real truncated to integer);
    // nullopt for non-numbers. A numeric string is not a number here.
    std::optional<bool> asBool() const;
    std::optional<int64_t> asInt() const;
    std::optional<uint64_t> asUInt() const;
    std::optional<double> asDouble() const;
    std::optional<Date> asDate() const;

    // Dictionary lookup: null when this is not a dictionary or has no such key.
    const PlistValue *find(const std::string &key) const;

    bool operator==(const PlistValue &other) const { return value == other.value; }
};

enum class PlistFormat { XML, Binary };

// Parses an XML or binary property list (detected from the bytes). Refuses
// empty input, malformed documents, and strings that are not valid UTF-8 or
// hold a NUL character (the writer could not keep them).
std::optional<PlistValue> parsePropertyList(std::string_view bytes, Error *error = nullptr);

// True when bytes are a binary property list in which a dictionary key holds
// a NUL character. libplist ends the process when asked for the text of such
// a key, so every reader refuses these documents before converting them.
bool binaryPlistHasKeyWithNul(std::string_view bytes);

// Reads a file and parses it as above.
std::optional<PlistValue> readPropertyList(const std::string &path, Error *error = nullptr);

// Serialises; fails for values a property list cannot hold (a none value, a
// string that is not valid UTF-8).
std::optional<std::string> serializePropertyList(const PlistValue &value, PlistFormat format, Error *error = nullptr);

// Serialises and writes atomically; the file gets mode 0644 (minus umask)
// unless it existed, in which case its mode is kept.
OptError writePropertyList(const std::string &path, const PlistValue &value, PlistFormat format = PlistFormat::XML);

// A store that keeps a copy of a dictionary file in memory writes back only
// the keys it changed, over what the file holds at the time of the write:
// the file is read again, each key of `changes` is set (a none value removes
// it), and the result is written atomically, all under an exclusive flock on
// the file's folder, so two writers in step never lose each other's keys and
// a stale copy never undoes a change made since it was read. A missing file
// reads as empty; a file that exists but holds no dictionary is passed to
// `unreadable` first when given (which may move it aside; an error it
// answers stops the update), else it is written over. Answers the
// dictionary now in the file; on failure nothing changed and *error says why.
std::optional<PlistDict> updatePropertyListDictionary(const std::string &path, const PlistDict &changes, PlistFormat format,
                                                      Error *error = nullptr,
                                                      const std::function<OptError()> &unreadable = {});

} // namespace platform
