// Property lists (XML and binary) through the platform layer's reader; a
// value it accepts must serialise again in both forms and read back, and the
// binary form must read back equal. Dates may move by a microsecond: libplist
// keeps them as seconds and microseconds and truncates the microseconds when
// it reads one back.
#include "FuzzKit.h"

#include "platform/foundation/PropertyList.h"

#include <cmath>

namespace {

bool same(const platform::PlistValue &a, const platform::PlistValue &b)
{
    if (a.value.index() != b.value.index())
        return false;
    if (auto *x = std::get_if<double>(&a.value)) {
        const double y = std::get<double>(b.value);
        return *x == y || (std::isnan(*x) && std::isnan(y));
    }
    if (auto *x = std::get_if<platform::PlistDate>(&a.value))
        return std::fabs(x->value - std::get<platform::PlistDate>(b.value).value) <= 1.5e-6;
    if (auto *x = a.asArray()) {
        const auto &y = *b.asArray();
        if (x->size() != y.size())
            return false;
        for (size_t i = 0; i < x->size(); ++i)
            if (!same((*x)[i], y[i]))
                return false;
        return true;
    }
    if (auto *x = a.asDict()) {
        const auto &y = *b.asDict();
        if (x->size() != y.size())
            return false;
        for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second))
                return false;
        return true;
    }
    return a == b;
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
            fuzzkit::check(same(*value, *again), "a property list changed on a round trip", *bytes);
    }
    return 0;
}
