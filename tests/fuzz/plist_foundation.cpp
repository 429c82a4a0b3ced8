// Property lists (XML and binary) through the platform layer's reader; a
// value it accepts must serialise again in both forms and read back, and the
// binary form (which keeps every bit of numbers and dates) must read back
// equal.
#include "FuzzKit.h"

#include "platform/foundation/PropertyList.h"

#include <cmath>

namespace {

// NaN is never equal to itself, so a tree holding one cannot compare equal
// after a round trip.
bool holdsNaN(const platform::PlistValue &value)
{
    if (auto *d = std::get_if<double>(&value.value))
        return std::isnan(*d);
    if (auto *date = std::get_if<platform::PlistDate>(&value.value))
        return std::isnan(date->value);
    if (auto *array = value.asArray())
        for (const auto &item : *array)
            if (holdsNaN(item))
                return true;
    if (auto *dict = value.asDict())
        for (const auto &[key, item] : *dict)
            if (holdsNaN(item))
                return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto value = platform::parsePropertyList(fuzzkit::text(data, size));
    if (!value)
        return 0;
    for (auto format : {platform::PlistFormat::XML, platform::PlistFormat::Binary}) {
        auto bytes = platform::serializePropertyList(*value, format);
        fuzzkit::check(bytes.has_value(), "an accepted property list does not serialise");
        auto again = platform::parsePropertyList(*bytes);
        fuzzkit::check(again.has_value(), "a serialised property list does not read back", *bytes);
        if (format == platform::PlistFormat::Binary)
            fuzzkit::check(holdsNaN(*value) || *again == *value, "a property list changed on a round trip", *bytes);
    }
    return 0;
}
