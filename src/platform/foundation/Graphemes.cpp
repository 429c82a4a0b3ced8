#include "platform/foundation/Graphemes.h"

#include <unicode/ubrk.h>

#include <memory>

namespace platform {

std::size_t previousGraphemeBoundary(std::u16string_view units, std::size_t offset)
{
    offset = std::min(offset, units.size());
    if (offset == 0) return 0;
    auto fallback = [&] {
        // One code point: both halves of a surrogate pair.
        std::size_t at = offset - 1;
        if (at > 0 && units[at] >= 0xDC00 && units[at] <= 0xDFFF && units[at - 1] >= 0xD800 && units[at - 1] <= 0xDBFF)
            --at;
        return at;
    };
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar *>(units.data()), static_cast<int32_t>(units.size()),
                  &status),
        &ubrk_close);
    if (U_FAILURE(status) || !it) return fallback();
    int32_t at = ubrk_preceding(it.get(), static_cast<int32_t>(offset));
    if (at == UBRK_DONE || at < 0) return fallback();
    return static_cast<std::size_t>(at);
}

} // namespace platform
