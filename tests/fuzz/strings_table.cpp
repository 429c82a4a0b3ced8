// ".strings" tables (UTF-8, or UTF-16 with a byte-order mark) through the
// table parser; a table it accepts holds only valid UTF-8.
#include "FuzzKit.h"

#include "platform/foundation/Utf8.h"
#include "util/StringsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    platform::Error error;
    auto table = StringsTable::parse(fuzzkit::text(data, size), &error);
    if (!table)
        return 0;
    for (const auto &[key, value] : table->entries()) {
        fuzzkit::check(platform::isValidUTF8(key), "a key is not UTF-8", key);
        fuzzkit::check(platform::isValidUTF8(value), "a value is not UTF-8", value);
    }
    return 0;
}
