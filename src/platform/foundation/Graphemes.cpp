#include "platform/foundation/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

namespace platform {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

using BreakIterator = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;

BreakIterator characterBreaks(std::u16string_view units)
{
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator it(ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(units.data()),
                               static_cast<int32_t>(units.size()), &status),
                     &ubrk_close);
    if (U_FAILURE(status)) it.reset();
    return it;
}

} // namespace

std::size_t previousGraphemeBoundary(std::u16string_view units, std::size_t offset)
{
    offset = std::min(offset, units.size());
    if (offset == 0) return 0;
    auto fallback = [&] {
        // One code point: both halves of a surrogate pair.
        std::size_t at = offset - 1;
        if (at > 0 && isLowSurrogate(units[at]) && isHighSurrogate(units[at - 1])) --at;
        return at;
    };
    auto it = characterBreaks(units);
    if (!it) return fallback();
    int32_t at = ubrk_preceding(it.get(), static_cast<int32_t>(offset));
    if (at == UBRK_DONE || at < 0) return fallback();
    return static_cast<std::size_t>(at);
}

std::size_t nearestGraphemeBoundary(std::u16string_view units, std::size_t offset)
{
    offset = std::min(offset, units.size());
    if (offset == 0 || offset == units.size()) return offset;
    // Between two units below U+0300 (no combining marks, joiners or
    // surrogates there) only CR LF holds together.
    const char16_t before = units[offset - 1], after = units[offset];
    if (before < 0x300 && after < 0x300) return before == u'\r' && after == u'\n' ? offset - 1 : offset;
    auto it = characterBreaks(units);
    if (!it) {
        // One code point at least: never between the halves of a surrogate pair.
        return isHighSurrogate(before) && isLowSurrogate(after) ? offset - 1 : offset;
    }
    const auto at = static_cast<int32_t>(offset);
    if (ubrk_isBoundary(it.get(), at)) return offset;
    // The character's end, then its start found back from there (an offset
    // inside a surrogate pair is taken as the pair's start by ICU).
    const int32_t end = ubrk_following(it.get(), at);
    if (end == UBRK_DONE || end < at) return offset;
    const int32_t start = ubrk_preceding(it.get(), end);
    if (start == UBRK_DONE || start < 0 || start > at) return static_cast<std::size_t>(end);
    return at - start <= end - at ? static_cast<std::size_t>(start) : static_cast<std::size_t>(end);
}

bool isGraphemeBoundaryAnywhere(char32_t before, char32_t after)
{
    auto kind = [](char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK); };
    const int32_t b = kind(before), a = kind(after);
    if (b == U_GCB_CR) return a != U_GCB_LF;
    if (b == U_GCB_LF || b == U_GCB_CONTROL) return true;
    if (a == U_GCB_CR || a == U_GCB_LF || a == U_GCB_CONTROL) return true;
    return b == U_GCB_OTHER && a != U_GCB_EXTEND && a != U_GCB_ZWJ && a != U_GCB_SPACING_MARK;
}

} // namespace platform
