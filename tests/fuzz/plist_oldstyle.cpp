// Old-style property-list text through the engine's reader, and what it
// reads through the writer when its strings are valid UTF-8 (the writer's
// precondition; the reader keeps other bytes as they are). The two are not
// inverses (the reader knows no escapes but \" and \\), so only crashes,
// hangs and sanitizer reports count.
#include "FuzzKit.h"

#include <plist/ascii.h>

namespace {

bool textIsUtf8(const plist::value_t &value)
{
    if (auto *text = boost::get<std::string>(&value))
        return plist::is_valid_utf8(*text);
    if (auto *list = boost::get<plist::list_t>(&value)) {
        for (const auto &item : *list)
            if (!textIsUtf8(item))
                return false;
    }
    if (auto *dict = boost::get<plist::dict_t>(&value)) {
        for (const auto &[key, item] : *dict)
            if (!plist::is_valid_utf8(key) || !textIsUtf8(item))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    bool success = false;
    const plist::value_t value = plist::read_ascii(std::string(fuzzkit::text(data, size)), &success);
    if (!success || !textIsUtf8(value))
        return 0;
    (void)plist::write_ascii(value);
    (void)plist::write_ascii(value, plist::kPreferSingleQuotedStrings, {"name", "b"});
    return 0;
}
