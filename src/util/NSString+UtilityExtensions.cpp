/*
 * Trims, counts, replaces and formats UTF-8 text, and reads dates through ICU. Trimming decodes
 * one character at a time from either end, and the emptiness test rests on it. Searching and
 * replacing work on raw bytes, which suits valid UTF-8 because one character's bytes never match
 * in the middle of another's.
 */
#include "util/NSString+UtilityExtensions.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <memory>

namespace nsstring {
namespace {

// The platform's white space and line breaks: the Unicode space separators,
// U+0009 to U+000D, U+0085 and the line and paragraph separators.
bool isWhitespaceOrNewline(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes one well-formed UTF-8 sequence of exactly `len` bytes; nothing
// when it is not one.
std::optional<char32_t> decodeSequence(std::string_view s, std::size_t at, std::size_t len)
{
    if (at + len > s.size())
        return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    unsigned char lead = byte(0);
    char32_t c;
    std::size_t need;
    if (lead < 0x80) { c = lead; need = 1; }
    else if ((lead & 0xE0) == 0xC0) { c = lead & 0x1F; need = 2; }
    else if ((lead & 0xF0) == 0xE0) { c = lead & 0x0F; need = 3; }
    else if ((lead & 0xF8) == 0xF0) { c = lead & 0x07; need = 4; }
    else return std::nullopt;
    // The length implied by the lead byte must equal the caller's. When trimming backwards over
    // "a" followed by a stray 0x80, two bytes arrive but "a" needs one, so the sequence is
    // refused.
    if (need != len)
        return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table holds the smallest value allowed for each length, which refuses overlong forms: C0
    // A0 would decode to 0x20, a space, but two bytes must give at least 0x80. Surrogates and
    // values above U+10FFFF are refused too.
    if (c < minimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

// A byte that cannot start a sequence gets length 1; decodeSequence() then refuses it, which stops
// the trimming there.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

struct IcuDateFormat {
    void operator()(UDateFormat *f) const { udat_close(f); }
};

} // namespace

std::string trimmedString(std::string_view self)
{
    std::size_t begin = 0;
    while (begin < self.size()) {
        std::size_t len = sequenceLength(static_cast<unsigned char>(self[begin]));
        auto c = decodeSequence(self, begin, len);
        if (!c || !isWhitespaceOrNewline(*c))
            break;
        begin += len;
    }
    std::size_t end = self.size();
    // U+3000 is E3 80 80, so start moves back two bytes to E3 and the three bytes are dropped
    // together. Malformed bytes end the loop and stay in the result.
    while (end > begin) {
        // Step back over up to three continuation bytes to the lead byte.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(self[start]) & 0xC0) == 0x80)
            --start;
        auto c = decodeSequence(self, start, end - start);
        if (!c || !isWhitespaceOrNewline(*c))
            break;
        end = start;
    }
    return std::string(self.substr(begin, end - begin));
}

bool isEmpty(std::string_view self)
{
    return trimmedString(self).empty();
}

std::size_t occurrencesOfString(std::string_view self, std::string_view text)
{
    // An empty text would be found at the same position forever, because the search advances by
    // the text's length.
    if (text.empty())
        return 0;
    std::size_t count = 0;
    for (std::size_t at = self.find(text); at != std::string_view::npos; at = self.find(text, at + text.size()))
        ++count;
    return count;
}

std::string replacingFirstPlaceholder(std::string_view self, std::string_view value)
{
    std::string out(self);
    if (auto at = out.find("%@"); at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

std::string_view randomSuffixAlphabet()
{
    // Every code below 128 that counts as a letter, digit or white space
    // (without line breaks), in ascending order.
    static constexpr std::string_view alphabet =
        "\t 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static_assert(alphabet.size() == 64);
    return alphabet;
}

std::string stringByAppendingRandomStringOfRandomLength(std::string_view self)
{
    const std::string_view alphabet = randomSuffixAlphabet();
    std::string out(self);
    // The length runs from 0 to 31, so the suffix may be empty and the result equal to self;
    // callers cannot count on a unique text.
    int length = std::rand() % 32;
    for (int i = 0; i < length; ++i)
        out.push_back(alphabet[static_cast<std::size_t>(std::rand()) % alphabet.size()]);
    return out;
}

std::optional<platform::Date> date(std::string_view self)
{
    // The platform's date formatter with its default settings is ICU's, in
    // the default time zone, strict about the pattern.
    std::u16string text(self.size() + 1, u'\0');
    int32_t textLength = 0;
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 has bytes, so the buffer suffices, with one unit
    // over for ICU's terminating null. Malformed UTF-8 fails here and gives no date.
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &textLength, self.data(),
                  static_cast<int32_t>(self.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.resize(static_cast<std::size_t>(textLength));

    static const std::u16string pattern = u"MM-dd-yyyy";
    std::unique_ptr<UDateFormat, IcuDateFormat> format(udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", nullptr, 0,
                                                                pattern.data(), static_cast<int32_t>(pattern.size()),
                                                                &status));
    if (U_FAILURE(status) || !format)
        return std::nullopt;
    udat_setLenient(format.get(), false);
    int32_t position = 0;
    UDate millis = udat_parse(format.get(), text.data(), static_cast<int32_t>(text.size()), &position, &status);
    // ICU can succeed on a leading part of the text, so the end position is checked as well:
    // "01-05-2013x" stops at 10 of 11 units and is refused.
    if (U_FAILURE(status) || position != static_cast<int32_t>(text.size()))
        return std::nullopt;
    // ICU counts in milliseconds: 86400000 becomes 86400 seconds.
    return platform::dateFromUnixTime(millis / 1000.0);
}

bool contains(std::string_view self, std::string_view text)
{
    return !text.empty() && self.find(text) != std::string_view::npos;
}

std::string commasForNumber(int64_t number)
{
    if (number < 1000)
        return std::to_string(number);
    // The last group loses its leading zeros as a number and gets them back below: 1005 leaves
    // "5", padded to "005", giving "1,005". Larger numbers recurse on the part above: 1234567 is
    // "1,234" followed by ",567".
    std::string rest = std::to_string(number % 1000);
    return commasForNumber(number / 1000) + "," + std::string(3 - rest.size(), '0') + rest;
}

} // namespace nsstring
