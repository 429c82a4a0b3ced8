/*
 * Converts between UTF-8 text and strings of 8-, 16- and 32-bit units. Text coming in is checked
 * unit by unit or as a whole, and one bad unit rejects the entire string rather than being
 * replaced. Text going out passes isValidUTF8 before codePoints decodes it, since that decoder
 * does no checking of its own; getstring alone copies its bytes unchecked.
 */
#include "util/NSString+cppstring_additions.h"

#include "platform/foundation/Utf8.h"

#include <cstring>

namespace nsstring {
namespace {

bool isScalar(char32_t c)
{
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// The code points of valid UTF-8 text (checked by the caller).
std::u32string codePoints(std::string_view s)
{
    // The byte count is an upper bound for the code points, so the reserve suffices. The lead byte
    // gives the length and each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 =
    // U+00E9. Malformed input could make the inner loop read past the end.
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto lead = static_cast<unsigned char>(s[i]);
        std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += len;
    }
    return out;
}

template <typename Units>
std::optional<std::string> fromScalars(Units units)
{
    std::string out;
    out.reserve(units.size());
    for (auto unit : units) {
        char32_t c = static_cast<char32_t>(unit);
        // Surrogates and values past U+10FFFF stop the conversion, dropping what was already
        // appended.
        if (!isScalar(c))
            return std::nullopt;
        platform::appendUTF8(out, c);
    }
    return out;
}

} // namespace

std::optional<std::string> stringWithstring(const char *units)
{
    if (!units)
        return std::nullopt;
    std::string_view bytes(units, std::strlen(units));
    if (!platform::isValidUTF8(bytes))
        return std::nullopt;
    return std::string(bytes);
}

std::optional<std::string> stringWithwstring(std::wstring_view units)
{
    static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32 units here");
    return fromScalars(units);
}

std::optional<std::string> stringWithu32string(std::u32string_view units)
{
    return fromScalars(units);
}

std::optional<std::string> stringWithu16string(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return std::nullopt;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra increment then
            // skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        platform::appendUTF8(out, c);
    }
    return out;
}

std::string getstring(std::string_view self)
{
    return std::string(self);
}

std::u32string getu32string(std::string_view self)
{
    // Invalid text and empty text both answer an empty string, so a caller cannot tell them apart
    // here.
    if (!platform::isValidUTF8(self))
        return {};
    return codePoints(self);
}

std::wstring getwstring(std::string_view self)
{
    std::u32string points = getu32string(self);
    return std::wstring(points.begin(), points.end());
}

std::u16string getu16string(std::string_view self)
{
    if (!platform::isValidUTF8(self))
        return {};
    std::u16string out;
    out.reserve(self.size());
    for (char32_t c : codePoints(self)) {
        if (c >= 0x10000) {
            // The reverse of the pairing in stringWithu16string: U+1F600 leaves 0xF600, which
            // splits into D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

} // namespace nsstring
