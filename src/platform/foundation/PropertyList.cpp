/*
 * Converts between PlistValue trees and libplist node trees, and carries them to and from bytes
 * and files. Reading passes the bytes through a scan of the raw binary form, then libplist's
 * parser, then the recursive fromNode. Writing goes through the recursive toNode and libplist's
 * serialiser to an atomic file write. A failure at any depth abandons the whole conversion, so
 * callers get a complete tree or none. The dictionary update runs a read, a merge and a write
 * under one folder lock.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Utf8.h"

#include <plist/plist.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr const char *kPlistErrorDomain = "PropertyList";
constexpr int kCorruptCode = 3840;      // malformed document
constexpr int kUnsupportedCode = 3851;  // value a property list cannot hold
// Deeper documents are refused rather than risking the stack.
constexpr int kMaxDepth = 512;

// Frees a whole libplist tree. unique_ptr skips the deleter for null, so the result of a failed
// parse or conversion can be held as well.
struct PlistDeleter {
    void operator()(void *p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

Error plistError(int code, std::string message)
{
    return Error{kPlistErrorDomain, code, std::move(message)};
}

// libplist keeps one integer node type; a value above INT64_MAX is either a
// negative number or a large unsigned one, which only its XML form tells.
bool isLargeUnsigned(plist_t node)
{
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    // Without XML to inspect, the node counts as negative and the caller keeps it as int64_t.
    if (!xml)
        return false;
    std::string_view text(xml, length);
    // The same 64 bits can print as -1 or as 18446744073709551615; a minus sign right after the
    // tag settles which one is meant.
    bool negative = text.find("<integer>-") != std::string_view::npos;
    plist_to_xml_free(xml);
    return !negative;
}

// Copies a node and its children into a PlistValue; the nodes stay owned by the caller's tree. The
// root has depth 0, so a node at depth 512 still passes and one at 513 is refused. On nullopt the
// error is already set, and the outer calls pass it on unchanged.
std::optional<PlistValue> fromNode(plist_t node, int depth, Error &error)
{
    if (depth > kMaxDepth) {
        error = plistError(kCorruptCode, "The property list is nested too deeply.");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PlistValue(v != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The size test comes first so that ordinary integers skip the costly trip through XML.
        if (v > uint64_t(std::numeric_limits<int64_t>::max()) && isLargeUnsigned(node))
        {
            PlistValue big;
            big.value = v;
            return big;
        }
        PlistValue out;
        // A negative number arrives as its two's-complement bits and the cast restores it:
        // 18446744073709551615 becomes -1.
        out.value = static_cast<int64_t>(v);
        return out;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PlistValue(v);
    }
    case PLIST_STRING: {
        // By pointer and length: libplist's copying getter ends the process
        // on a string with a NUL character inside.
        uint64_t length = 0;
        const char *s = plist_get_string_ptr(node, &length);
        std::string text = s ? std::string(s, length) : std::string();
        if (!isValidUTF8(text) || text.find('\0') != std::string::npos) {
            error = plistError(kCorruptCode, "The property list holds a string that is not valid UTF-8.");
            return std::nullopt;
        }
        return PlistValue(std::move(text));
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The bytes are copied because libplist's buffer is freed just below. A null buffer gives
        // an empty range whatever length says.
        PlistData data(reinterpret_cast<uint8_t *>(bytes), reinterpret_cast<uint8_t *>(bytes) + (bytes ? length : 0));
        free(bytes);
        return PlistValue(std::move(data));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist answers a negative date as its truncated seconds and the
        // magnitude of the fraction: -12345.5 comes back as (-12345, 500000).
        double fraction = double(usec) / 1e6;
        return PlistValue(PlistDate{sec < 0 ? double(sec) - fraction : double(sec) + fraction});
    }
    case PLIST_ARRAY: {
        PlistArray array;
        uint32_t n = plist_array_get_size(node);
        array.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            // The item is borrowed from the array node and must not be freed here.
            auto item = fromNode(plist_array_get_item(node, i), depth + 1, error);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
        PlistDict dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // Failures leave the loop through this flag instead of returning, so that the iterator is
        // freed on each path.
        bool ok = true;
        for (;;) {
            char *key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            // A null child marks the end of the dictionary. The key is a copy made by libplist, so
            // it is freed here as well as on the normal path.
            if (!child) {
                free(key);
                break;
            }
            std::string keyText = key ? key : "";
            free(key);
            if (!isValidUTF8(keyText)) {
                error = plistError(kCorruptCode, "The property list holds a key that is not valid UTF-8.");
                ok = false;
                break;
            }
            auto value = fromNode(child, depth + 1, error);
            if (!value) {
                ok = false;
                break;
            }
            dict.insert_or_assign(std::move(keyText), std::move(*value));
        }
        free(it);
        if (!ok)
            return std::nullopt;
        return PlistValue(std::move(dict));
    }
    default:
        error = plistError(kCorruptCode, "The property list holds a value of an unknown type.");
        return std::nullopt;
    }
}

plist_t largeUnsignedNode(uint64_t v)
{
    // libplist creates large unsigned integers only when it parses them.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>" +
                      std::to_string(v) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), uint32_t(xml.size()), &node);
    return node;
}

// Builds a libplist tree that the caller owns. A null result makes each enclosing call give up and
// free what it has built.
plist_t toNode(const PlistValue &value, int depth, Error &error)
{
    if (depth > kMaxDepth) {
        error = plistError(kUnsupportedCode, "The value is nested too deeply for a property list.");
        return nullptr;
    }
    return std::visit(
        [&](const auto &v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                error = plistError(kUnsupportedCode, "A property list cannot hold an empty value.");
                return nullptr;
            } else if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return plist_new_uint(static_cast<uint64_t>(v));
            } else if constexpr (std::is_same_v<T, uint64_t>) {
                if (v <= uint64_t(std::numeric_limits<int64_t>::max()))
                    return plist_new_uint(v);
                plist_t node = largeUnsignedNode(v);
                if (!node)
                    error = plistError(kUnsupportedCode, "Cannot store the integer " + std::to_string(v) + ".");
                return node;
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (!isValidUTF8(v)) {
                    error = plistError(kUnsupportedCode, "A property-list string must be valid UTF-8.");
                    return nullptr;
                }
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<T, PlistData>) {
                return plist_new_data(reinterpret_cast<const char *>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, PlistDate>) {
                // libplist keeps dates as 32-bit seconds from the reference date.
                double whole = std::floor(v.value);
                // The floor is tested because it becomes the seconds: -12345.5 splits into -12346
                // and 500000 microseconds. NaN and infinities must be refused before the casts
                // below, which would be undefined for them.
                if (!std::isfinite(v.value) || whole < double(std::numeric_limits<int32_t>::min()) ||
                    whole > double(std::numeric_limits<int32_t>::max())) {
                    error = plistError(kUnsupportedCode, "The date is outside the range a property list can hold.");
                    return nullptr;
                }
                int32_t usec = int32_t(std::llround((v.value - whole) * 1e6));
                int32_t sec = int32_t(whole);
                // Rounding can reach a full second: 5.9999999 gives 5 and 1000000 microseconds,
                // which the carry turns into 6 and 0.
                if (usec >= 1000000 && sec < std::numeric_limits<int32_t>::max()) {
                    sec += 1;
                    usec -= 1000000;
                }
                return plist_new_date(sec, usec);
            } else if constexpr (std::is_same_v<T, PlistArray>) {
                // The smart pointer owns the half-built array, so a failing item frees everything
                // appended so far. release() hands the finished array to the caller.
                PlistPtr array(plist_new_array());
                for (const auto &item : v) {
                    plist_t child = toNode(item, depth + 1, error);
                    if (!child)
                        return nullptr;
                    // The array takes ownership of the child here, so nothing else may free it.
                    plist_array_append_item(array.get(), child);
                }
                return array.release();
            } else if constexpr (std::is_same_v<T, PlistDict>) {
                PlistPtr dict(plist_new_dict());
                for (const auto &[key, item] : v) {
                    // Keys are passed as C strings, which end at the first NUL. Without this test
                    // a key of "a", NUL, "b" would be stored as "a" and could replace a real "a".
                    if (!isValidUTF8(key) || key.find('\0') != std::string::npos) {
                        error = plistError(kUnsupportedCode, "A property-list key must be valid UTF-8.");
                        return nullptr;
                    }
                    plist_t child = toNode(item, depth + 1, error);
                    if (!child)
                        return nullptr;
                    plist_dict_set_item(dict.get(), key.c_str(), child);
                }
                return dict.release();
            }
        },
        value.value);
}

} // namespace

// Any nonzero number is true, fractions included: 0.5 reads as true although asInt gives 0 for it.
std::optional<bool> PlistValue::asBool() const
{
    if (auto b = std::get_if<bool>(&value))
        return *b;
    if (auto i = std::get_if<int64_t>(&value))
        return *i != 0;
    if (auto u = std::get_if<uint64_t>(&value))
        return *u != 0;
    if (auto d = std::get_if<double>(&value))
        return *d != 0.0;
    return std::nullopt;
}

std::optional<int64_t> PlistValue::asInt() const
{
    if (auto b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (auto i = std::get_if<int64_t>(&value))
        return *i;
    // This alternative normally holds values above INT64_MAX, which wrap to negative:
    // 9223372036854775808 reads as INT64_MIN.
    if (auto u = std::get_if<uint64_t>(&value))
        return static_cast<int64_t>(*u);
    if (auto d = std::get_if<double>(&value)) {
        // Out-of-range and NaN reals would be undefined to convert.
        if (std::isnan(*d))
            return 0;
        // As a double this literal rounds up to 2^63, one more than INT64_MAX, so the comparison
        // has to include equality. Anything smaller fits the cast below.
        if (*d >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (*d <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        // Truncates towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<uint64_t> PlistValue::asUInt() const
{
    if (auto u = std::get_if<uint64_t>(&value))
        return *u;
    if (auto d = std::get_if<double>(&value)) {
        if (std::isnan(*d) || *d <= 0)
            return 0;
        if (*d >= 18446744073709551615.0)
            return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(*d);
    }
    // Booleans and signed integers keep their 64 bits, so an integer -1 reads as
    // 18446744073709551615, while a real -1.0 was clamped to 0 above.
    if (auto i = asInt())
        return static_cast<uint64_t>(*i);
    return std::nullopt;
}

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
std::optional<double> PlistValue::asDouble() const
{
    if (auto d = std::get_if<double>(&value))
        return *d;
    if (auto b = std::get_if<bool>(&value))
        return *b ? 1.0 : 0.0;
    if (auto i = std::get_if<int64_t>(&value))
        return double(*i);
    if (auto u = std::get_if<uint64_t>(&value))
        return double(*u);
    return std::nullopt;
}

// Only a date node answers; a plain number is not taken for seconds.
std::optional<Date> PlistValue::asDate() const
{
    if (auto d = std::get_if<PlistDate>(&value))
        return d->value;
    return std::nullopt;
}

// The result points into this value's own map, so it must not be used after that entry is erased
// or this value is reassigned or destroyed.
const PlistValue *PlistValue::find(const std::string &key) const
{
    auto dict = asDict();
    if (!dict)
        return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

// Goes through the offset table object by object instead of walking the tree from its top, so it
// needs no recursion and cannot circle on references that point back. Positions and counts come
// from the input and are checked against the buffer before they are used.
bool binaryPlistHasKeyWithNul(std::string_view b)
{
    // Layout: "bplist", objects, the offset table, and a 32-byte trailer
    // (offset size, reference size, object count, top object, table offset).
    // Anything that does not add up is left to libplist, which refuses it.
    constexpr size_t kTrailer = 32;
    if (b.size() < 8 + kTrailer || b.substr(0, 6) != "bplist")
        return false;
    const size_t end = b.size() - kTrailer; // objects and table lie before it
    // Reads a big-endian integer of 1 to 8 bytes that must end before the trailer: the bytes 01 02
    // give 258. Comparing width with end - at, after at is known to be within end, avoids an
    // overflow in at + width.
    auto number = [&](size_t at, size_t width, uint64_t &out) {
        if (width == 0 || width > 8 || at > end || width > end - at)
            return false;
        out = 0;
        for (size_t i = 0; i < width; ++i)
            out = out << 8 | uint8_t(b[at + i]);
        return true;
    };
    // Widths sit at trailer bytes 6 and 7, the object count at 8 and the table offset at 24. The
    // top object at 16 is not needed, since all objects are scanned.
    const size_t offsetSize = uint8_t(b[end + 6]), refSize = uint8_t(b[end + 7]);
    uint64_t count = 0, table = 0;
    for (size_t i = 0; i < 8; ++i) {
        count = count << 8 | uint8_t(b[end + 8 + i]);
        table = table << 8 | uint8_t(b[end + 24 + i]);
    }
    // Dividing keeps a huge count from overflowing a multiplication. Once this holds, the table
    // entry of any reference below count lies before the trailer, and count is bounded by the
    // input's size, which also limits the vector allocated below.
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || table > end ||
        count > (end - table) / offsetSize)
        return false;
    // Turns an object reference into a byte position. With table 100 and offsetSize 2, reference 3
    // is read from bytes 106 and 107. The position found must lie before the trailer, so the
    // marker there can be read.
    auto object = [&](uint64_t ref, size_t &at) {
        uint64_t offset = 0;
        if (ref >= count || !number(size_t(table + ref * offsetSize), offsetSize, offset) || offset >= end)
            return false;
        at = size_t(offset);
        return true;
    };
    // An object's element count: the marker's low nibble, or 15 and an
    // integer object after the marker. data is where the elements start.
    auto elements = [&](size_t at, uint64_t &n, size_t &data) {
        data = at + 1;
        n = uint8_t(b[at]) & 0xF;
        if (n != 0xF)
            return true;
        // The count must be an integer object of 1, 2, 4 or 8 bytes. For DF 10 14 the nibble F
        // leads to marker 10, so width is 1, n is 20 and data ends up at at + 3.
        if (data >= end || (uint8_t(b[data]) & 0xF0) != 0x10 || (uint8_t(b[data]) & 0xF) > 3)
            return false;
        const size_t width = size_t(1) << (uint8_t(b[data]) & 0xF);
        if (!number(data + 1, width, n))
            return false;
        data += 1 + width;
        return true;
    };
    std::vector<bool> checked(size_t(count), false); // each key string once
    auto hasNul = [&](uint64_t ref) {
        size_t at = 0;
        // A reference seen before can answer false: had its first check found a NUL, the whole
        // scan would have ended there.
        if (!object(ref, at) || checked[size_t(ref)])
            return false;
        checked[size_t(ref)] = true;
        const unsigned kind = uint8_t(b[at]) >> 4; // 5 ASCII, 6 UTF-16, 7 UTF-8
        uint64_t n = 0;
        size_t data = 0;
        if ((kind != 5 && kind != 6 && kind != 7) || !elements(at, n, data) || data > end)
            return false;
        // For UTF-16, n counts two-byte units, and only a unit with both bytes zero is a NUL. The
        // letter A is stored as 00 41 and must not match.
        const size_t unit = kind == 6 ? 2 : 1;
        // Guards the loop below, which then reads only bytes before the trailer.
        if (n > (end - data) / unit)
            return false;
        for (uint64_t i = 0; i < n; ++i) {
            const size_t p = data + size_t(i) * unit;
            if (b[p] == 0 && (unit == 1 || b[p + 1] == 0))
                return true;
        }
        return false;
    };
    for (uint64_t i = 0; i < count; ++i) {
        size_t at = 0;
        uint64_t n = 0;
        size_t refs = 0;
        // Objects that are not dictionaries (marker 0xD0 to 0xDF) or do not add up are passed
        // over, not reported.
        if (!object(i, at) || (uint8_t(b[at]) & 0xF0) != 0xD0 || !elements(at, n, refs) || refs > end)
            continue;
        // The first n references of a dictionary are its keys.
        for (uint64_t k = 0; k < n && k < (end - refs) / refSize; ++k) {
            // The loop's second bound stops at the last whole reference before the trailer,
            // however large a count the dictionary claims.
            uint64_t ref = 0;
            if (number(refs + size_t(k) * refSize, refSize, ref) && hasNul(ref))
                return true;
        }
    }
    return false;
}

std::optional<PlistValue> parsePropertyList(std::string_view bytes, Error *error)
{
    Error failure;
    if (bytes.empty()) {
        failure = plistError(kCorruptCode, "The property list is empty.");
    } else if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        // libplist takes a 32-bit length, and the cast below would silently shorten anything
        // larger.
        failure = plistError(kCorruptCode, "The property list is too large.");
    } else if (binaryPlistHasKeyWithNul(bytes)) {
        // This test has to come before fromNode, whose dictionary loop asks libplist for the text
        // of each key. XML input passes it untouched because it lacks the binary header.
        failure = plistError(kCorruptCode, "The property list holds a key that is not valid UTF-8.");
    } else {
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
        // Frees the libplist tree on success and failure alike; the returned value is a full copy
        // and does not refer to it.
        PlistPtr owner(root);
        if (!root) {
            failure = plistError(kCorruptCode, "The data is not a valid property list.");
        } else if (auto value = fromNode(root, 0, failure)) {
            return value;
        }
    }
    if (error)
        *error = failure;
    return std::nullopt;
}

std::optional<PlistValue> readPropertyList(const std::string &path, Error *error)
{
    // A file error goes straight to the caller's error, while a parse failure below keeps its
    // domain and code and gains the path in its message.
    auto bytes = fs::readFile(path, error);
    if (!bytes)
        return std::nullopt;
    Error failure;
    auto value = parsePropertyList(*bytes, &failure);
    if (!value && error)
        *error = Error{failure.domain, failure.code, "Cannot read \"" + path + "\": " + failure.localizedDescription};
    return value;
}

std::optional<std::string> serializePropertyList(const PlistValue &value, PlistFormat format, Error *error)
{
    Error failure;
    // Holds null when toNode gives up; otherwise it frees the tree once the text has been copied
    // out.
    PlistPtr root(toNode(value, 0, failure));
    if (!root) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    std::string out;
    if (format == PlistFormat::XML) {
        plist_to_xml(root.get(), &bytes, &length);
        if (bytes)
            out.assign(bytes, length);
        // The buffer belongs to libplist and goes back through the free function that matches its
        // format.
        plist_to_xml_free(bytes);
    } else {
        plist_to_bin(root.get(), &bytes, &length);
        if (bytes)
            out.assign(bytes, length);
        plist_to_bin_free(bytes);
    }
    // A serialiser that fails leaves out empty, and a real document has at least its header, so
    // emptiness serves as the failure test for both formats.
    if (out.empty()) {
        if (error)
            *error = plistError(kUnsupportedCode, "Cannot serialise the property list.");
        return std::nullopt;
    }
    return out;
}

OptError writePropertyList(const std::string &path, const PlistValue &value, PlistFormat format)
{
    Error failure;
    // Serialising comes first, so a value that cannot be stored fails before the existing file is
    // touched.
    auto bytes = serializePropertyList(value, format, &failure);
    if (!bytes)
        return Error{failure.domain, failure.code, "Cannot write \"" + path + "\": " + failure.localizedDescription};
    return fs::writeFileAtomically(path, *bytes);
}

std::optional<PlistDict> updatePropertyListDictionary(const std::string &path, const PlistDict &changes, PlistFormat format,
                                                      Error *error, const std::function<OptError()> &unreadable)
{
    auto fail = [&](Error e) -> std::optional<PlistDict> {
        if (error)
            *error = std::move(e);
        return std::nullopt;
    };
    // A bare name such as "a.plist" has no folder part and gives an empty string, which means the
    // current directory.
    std::string folder = path::stringByDeletingLastPathComponent(path);
    if (folder.empty())
        folder = ".";
    // The folder, not the file: the write renames a new file over the old
    // one, and a lock on the old one would not hold the next writer back.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return fail(fs::posixError(errno, "Cannot write \"" + path + "\""));
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); } // closing drops the flock
    } unlock{folderFd};
    // flock belongs to the open file, and each call opens the folder anew, so threads of one
    // process exclude each other too. For the same reason the unreadable callback must not update
    // a file in this folder through this function: it would wait for the lock held here. A wait
    // broken by a signal is tried again.
    while (::flock(folderFd, LOCK_EX) != 0)
        if (errno != EINTR)
            return fail(fs::posixError(errno, "Cannot write \"" + path + "\""));

    // Reading has to follow the lock; a copy read earlier could lack keys that another writer
    // stored while this call was waiting.
    PlistDict current;
    if (auto value = readPropertyList(path); value && value->isDict()) {
        current = std::move(*value->asDict());
    } else if (fs::existsAtPath(path) && unreadable) {
        // The callback runs under the lock. If it succeeds, current stays empty and the write
        // below stores only the changes.
        if (auto e = unreadable())
            return fail(*e);
    }
    for (const auto &[key, value] : changes) {
        // A none value marks a removal and must not reach the map, since toNode refuses it.
        // Removing a key that is absent does nothing.
        if (value.isNone())
            current.erase(key);
        else
            current.insert_or_assign(key, value);
    }
    // The lock is dropped when unlock goes out of scope, after the write has finished. current is
    // copied here because it is also the answer.
    if (auto e = writePropertyList(path, PlistValue(current), format))
        return fail(*e);
    return current;
}

} // namespace platform
