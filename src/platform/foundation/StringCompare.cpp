#include "platform/foundation/StringCompare.h"

#include "platform/foundation/Locale.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <memory>
#include <string>
#include <vector>

namespace platform::text {

namespace {

// One element of a text prepared for comparison: a character (folded as the
// options say) or, under CompareNumeric, a whole run of digits.
struct Unit {
    bool number = false;
    UChar32 c = 0;           // the character (a run's first digit); a byte that is not UTF-8 as 0x110000 + its value
    std::string digits;      // the run's digit values without leading zeros
};

UChar32 widthFolded(UChar32 c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFEE0; // full-width ASCII forms
    if (c == 0x3000)
        return 0x20; // ideographic space
    return c;
}

std::vector<Unit> units(std::string_view s, unsigned options)
{
    std::vector<Unit> out;
    int32_t i = 0, n = int32_t(s.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c < 0) {
            out.push_back({false, 0x110000 + bytes[start], {}});
            i = start + 1;
            continue;
        }
        if (options & CompareWidthInsensitive)
            c = widthFolded(c);
        int digit = u_charDigitValue(c);
        if ((options & CompareNumeric) && u_isdigit(c) && digit >= 0) {
            if (!out.empty() && out.back().number) {
                auto &run = out.back().digits;
                if (!(run.empty() && digit == 0))
                    run += char('0' + digit);
            } else {
                out.push_back({true, UChar32('0' + digit), digit == 0 ? std::string() : std::string(1, char('0' + digit))});
            }
            continue;
        }
        if (options & CompareCaseInsensitive)
            c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        out.push_back({false, c, {}});
    }
    return out;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

struct CollatorCloser {
    void operator()(UCollator *c) const { ucol_close(c); }
};

// The locale whose collation serves the identifier. ICU's "en_US_POSIX"
// orders every capital before every small letter, as strcmp does; the
// platform's devices always run under a language, so under the C and POSIX
// locales names collate by the root collation (the common order that English
// and most languages share), with case ignored like everywhere else.
std::string collationLocale(const std::string &identifier)
{
    return identifier == "en_US_POSIX" ? std::string() : identifier;
}

// The collator of localizedCaseInsensitiveCompare for a locale identifier;
// none when ICU cannot open one (texts then compare by their bytes).
std::unique_ptr<UCollator, CollatorCloser> openCaseInsensitiveCollator(const std::string &identifier)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, CollatorCloser> collator(ucol_open(collationLocale(identifier).c_str(), &status));
    if (U_FAILURE(status) || !collator)
        return nullptr;
    ucol_setStrength(collator.get(), UCOL_SECONDARY);
    return collator;
}

} // namespace

int compare(std::string_view a, std::string_view b, unsigned options)
{
    auto ua = units(a, options), ub = units(b, options);
    size_t n = std::min(ua.size(), ub.size());
    for (size_t i = 0; i < n; i++) {
        const Unit &x = ua[i], &y = ub[i];
        if (x.number && y.number) {
            if (x.digits.size() != y.digits.size())
                return x.digits.size() < y.digits.size() ? -1 : 1;
            if (int c = x.digits.compare(y.digits))
                return sign(c);
            continue;
        }
        // A digit run meets a character as its first digit would.
        if (x.c != y.c)
            return x.c < y.c ? -1 : 1;
    }
    if (ua.size() != ub.size())
        return ua.size() < ub.size() ? -1 : 1;
    if (options & CompareForcedOrdering)
        return sign(a.compare(b));
    return 0;
}

struct LocalizedCaseInsensitiveKeys::Collator {
    std::unique_ptr<UCollator, CollatorCloser> collator;
};

LocalizedCaseInsensitiveKeys::LocalizedCaseInsensitiveKeys()
    : collator_(new Collator{openCaseInsensitiveCollator(Locale::currentLocaleIdentifier())})
{
}

LocalizedCaseInsensitiveKeys::~LocalizedCaseInsensitiveKeys() = default;

std::string LocalizedCaseInsensitiveKeys::key(std::string_view text) const
{
    if (!collator_->collator)
        return std::string(text);
    // Ill-formed UTF-8 reads as U+FFFD, as the comparison reads it.
    std::u16string units(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), int32_t(units.size()), &length, text.data(), int32_t(text.size()), 0xFFFD,
                         nullptr, &status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string key(64, '\0');
    int32_t needed = ucol_getSortKey(collator_->collator.get(), units.data(), length,
                                     reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    if (needed > int32_t(key.size())) {
        key.resize(size_t(needed));
        needed = ucol_getSortKey(collator_->collator.get(), units.data(), length,
                                 reinterpret_cast<uint8_t *>(key.data()), int32_t(key.size()));
    }
    // The key ends with a zero byte, which no other byte of it is.
    key.resize(needed > 0 ? size_t(needed - 1) : 0);
    return key;
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b)
{
    thread_local std::string locale;
    thread_local std::unique_ptr<UCollator, CollatorCloser> collator;
    std::string current = Locale::currentLocaleIdentifier();
    if (!collator || current != locale) {
        collator = openCaseInsensitiveCollator(current);
        if (!collator)
            return sign(a.compare(b));
        locale = current;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = ucol_strcollUTF8(collator.get(), a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &status);
    if (U_FAILURE(status))
        return sign(a.compare(b));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

} // namespace platform::text
