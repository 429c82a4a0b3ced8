/*
 * Compares, searches and reshapes UTF-8 texts, paths and URLs. Case-insensitive comparison goes
 * through folded(), which composes the text and then folds it to code points; where a shortcut for
 * pure ASCII exists, it lowers bytes in place and has to give the same answer. Prefix, suffix and
 * substring tests answer false for an empty search text, whereas equality accepts two empty texts.
 * Regular expressions run on UTF-16 copies, as ICU requires.
 */
#include "util/NSString+Vantrel.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Uuid.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>

namespace nsstring {
namespace {

// Declared ahead because folded() uses both before their definitions.
bool isASCII(std::string_view s);
char asciiLower(char c);

// A run of valid UTF-8 in Normalization Form C: "é" typed as one character
// and "e" followed by a combining accent (as some file systems and
// keyboards write it) become the same code points. The run unchanged when
// ICU cannot normalise it.
std::u16string composed(std::string_view run)
{
    std::u16string utf16;
    utf16.reserve(run.size());
    for (int32_t i = 0, n = static_cast<int32_t>(run.size()); i < n;) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t *>(run.data()), i, n, c);
        UChar units[2];
        int32_t length = 0;
        // This macro checks nothing, so the run must be valid UTF-8, which folded() ensures by
        // cutting at bad bytes. A code point above U+FFFF takes two units: U+1F600 becomes D83D
        // DE00.
        U16_APPEND_UNSAFE(units, length, c);
        utf16.append(reinterpret_cast<const char16_t *>(units), static_cast<std::size_t>(length));
    }
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return utf16;
    const auto *source = reinterpret_cast<const UChar *>(utf16.data());
    const auto length = static_cast<int32_t>(utf16.size());
    if (unorm2_isNormalized(nfc, source, length, &status) || U_FAILURE(status))
        return utf16;
    status = U_ZERO_ERROR;
    std::u16string out(utf16.size() + 16, u'\0');
    int32_t written = unorm2_normalize(nfc, source, length, reinterpret_cast<UChar *>(out.data()),
                                       static_cast<int32_t>(out.size()), &status);
    // On overflow ICU returns the length it needs, so the second call gets a buffer of exactly
    // that size. The status is reset first because ICU functions do nothing when handed a failing
    // one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(written), u'\0');
        status = U_ZERO_ERROR;
        written = unorm2_normalize(nfc, source, length, reinterpret_cast<UChar *>(out.data()), written, &status);
    }
    if (U_FAILURE(status))
        return utf16;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// The text as code points in Normalization Form C with Unicode simple case
// folding applied, for case-insensitive comparison as the platform's
// non-literal searches compare (canonically equivalent texts are equal).
// Bytes that are not UTF-8 are kept as values no character can fold to, so
// they only ever equal the same bytes.
std::u32string folded(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    auto appendFolded = [&out](std::string_view run) {
        // Composition leaves ASCII unchanged and simple folding only lowers A-Z there, so both ICU
        // steps can be skipped.
        if (isASCII(run)) {
            for (char c : run)
                out.push_back(static_cast<char32_t>(asciiLower(c)));
            return;
        }
        const std::u16string text = composed(run);
        for (std::size_t i = 0; i < text.size();) {
            UChar32 c = 0;
            U16_NEXT(text.data(), i, text.size(), c);
            out.push_back(static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
        }
    };
    std::size_t runStart = 0, i = 0;
    while (i < s.size()) {
        UChar32 c = 0;
        int32_t at = static_cast<int32_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), at, static_cast<int32_t>(s.size()), c);
        if (c < 0) {
            // The valid run before the bad byte goes out first to keep the order, so composition
            // never joins characters across a bad byte.
            appendFolded(s.substr(runStart, i - runStart));
            // Unicode ends at U+10FFFF, so byte 0xFF becomes 0x1100FF, which no character can
            // equal.
            out.push_back(0x110000u + static_cast<unsigned char>(s[i]));
            // U8_NEXT may have passed several bytes of a broken sequence. Moving on by one byte
            // only gives each bad byte its own value and leaves a valid character after it intact.
            i += 1;
            runStart = i;
            continue;
        }
        i = static_cast<std::size_t>(at);
    }
    appendFolded(s.substr(runStart));
    return out;
}

// The flag tells a failed conversion from an empty text, since both return an empty string.
std::u16string toUTF16(std::string_view s, bool *ok)
{
    std::u16string out(s.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, s.data(), static_cast<int32_t>(s.size()),
                  &status);
    *ok = U_SUCCESS(status);
    out.resize(*ok ? static_cast<std::size_t>(length) : 0);
    return out;
}

bool isASCII(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive equality of two ASCII texts: there folding is lowering
// A-Z, with no allocation (protocol keywords and month names take this path).
bool asciiEqualIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

struct RegexCloser {
    void operator()(URegularExpression *r) const { uregex_close(r); }
};

} // namespace

std::string trim(std::string_view self)
{
    return trimmedString(self);
}

bool startsWith(std::string_view self, std::optional<std::string_view> text)
{
    // substr() clips at the end of self, so a self shorter than the prefix compares unequal
    // without a length test.
    return text && !text->empty() && self.substr(0, text->size()) == *text;
}

bool startsWithIgnoreCase(std::string_view self, std::optional<std::string_view> text)
{
    if (!text || text->empty())
        return false;
    if (isASCII(self) && isASCII(*text))
        return self.size() >= text->size() && asciiEqualIgnoreCase(self.substr(0, text->size()), *text);
    // Lengths are compared after folding, because folding can change the byte count: the Kelvin
    // sign U+212A takes three bytes but folds to the single letter "k".
    std::u32string s = folded(self), t = folded(*text);
    return s.size() >= t.size() && s.compare(0, t.size(), t) == 0;
}

bool endsWith(std::string_view self, std::optional<std::string_view> text)
{
    // The size test has to come before the subtraction, which is unsigned: with a longer text it
    // would wrap and substr() would throw.
    return text && !text->empty() && self.size() >= text->size() &&
           self.substr(self.size() - text->size()) == *text;
}

bool endsWithIgnoreCase(std::string_view self, std::optional<std::string_view> text)
{
    if (!text || text->empty())
        return false;
    // Both texts are folded even when they are ASCII, and the last code points are compared:
    // "photo.JPG" against ".jpg" compares the last four.
    std::u32string s = folded(self), t = folded(*text);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool isEqualToStringIgnoreCase(std::string_view self, std::string_view text)
{
    if (isASCII(self) && isASCII(text))
        return asciiEqualIgnoreCase(self, text);
    // Reached as soon as one side is not ASCII, because it may still equal an ASCII text: the
    // Kelvin sign equals "k".
    return folded(self) == folded(text);
}

bool containsIgnoreCase(std::string_view self, std::string_view text)
{
    // The search text is folded again at each call; one finder kept across many texts folds it
    // once.
    return CaseInsensitiveFinder(text).foundIn(self);
}

CaseInsensitiveFinder::CaseInsensitiveFinder(std::string_view text) : needle_(folded(text))
{
    // The folded needle is tested, not the text as given: a Kelvin sign has become "k" by now and
    // can be found in ASCII text.
    asciiNeedle_ = std::all_of(needle_.begin(), needle_.end(), [](char32_t c) { return c < 0x80; });
}

bool CaseInsensitiveFinder::foundIn(std::string_view self) const
{
    if (needle_.empty())
        return false;
    // ASCII text folds to its lower-case letters alone: it is searched in
    // place, without a folded copy, and holds no needle that folds to
    // anything beyond ASCII.
    if (isASCII(self)) {
        if (!asciiNeedle_)
            return false;
        return std::search(self.begin(), self.end(), needle_.begin(), needle_.end(), [](char c, char32_t n) {
                   return static_cast<char32_t>(asciiLower(c)) == n;
               }) != self.end();
    }
    return folded(self).find(needle_) != std::u32string::npos;
}

bool CaseInsensitiveFinder::narrows(const CaseInsensitiveFinder &earlier) const
{
    // A text that holds this needle then also holds the earlier one, so searching the earlier hits
    // is enough: "report" narrows "rep". An empty earlier needle found nothing, so its hits cannot
    // serve as a starting point.
    return !earlier.needle_.empty() && needle_.find(earlier.needle_) != std::u32string::npos;
}

bool matchPattern(std::string_view self, std::string_view pattern)
{
    // The platform's regular expressions are ICU's; "." crossing line breaks
    // is UREGEX_DOTALL.
    bool ok = false;
    std::u16string pattern16 = toUTF16(pattern, &ok);
    if (!ok)
        return false;
    std::u16string text16 = toUTF16(self, &ok);
    if (!ok)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // A pattern that ICU cannot compile answers false, which the caller cannot tell from a text
    // that does not match.
    std::unique_ptr<URegularExpression, RegexCloser> regex(
        uregex_open(pattern16.data(), static_cast<int32_t>(pattern16.size()), UREGEX_DOTALL, nullptr, &status));
    if (U_FAILURE(status) || !regex)
        return false;
    // ICU keeps a pointer to the text instead of copying it, so text16 must outlive the regex;
    // being declared earlier, it is destroyed later.
    uregex_setText(regex.get(), text16.data(), static_cast<int32_t>(text16.size()), &status);
    if (U_FAILURE(status))
        return false;
    // The match may lie anywhere in the text: "b+" matches "abbc". A pattern meant for the whole
    // text needs its own anchors.
    bool found = uregex_find(regex.get(), 0, &status);
    return U_SUCCESS(status) && found;
}

std::string stringByDeletingLastPathComponentDirectly(std::string_view self)
{
    auto slash = self.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(self.substr(0, slash));
}

std::string stringByAppendingPathComponentDirectly(std::string_view self, std::string_view component)
{
    // Leading slashes of the component are dropped so that the join has a single one: "/a" and
    // "//b" give "/a/b".
    while (component.size() > 1 && component.front() == '/')
        component.remove_prefix(1);
    std::string out(self);
    // An empty self gets the slash too, so "" and "b" give "/b".
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(component);
    return out;
}

std::string stringByDeletingProtocolSymbol(std::string_view self)
{
    auto at = self.rfind("://");
    return std::string(at == std::string_view::npos ? self : self.substr(at + 3));
}

std::string stringByEscapingForURL(std::string_view self)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(self.size() * 3);
    // Bytes are taken as unsigned so that the shift below yields an index from 0 to 15 even above
    // 0x7F: "é", stored as C3 A9, becomes "%C3%A9".
    for (unsigned char c : self) {
        // "/", ":" and "@" are kept, so a whole URL holds its structure. "%" is not kept, so text
        // that is already escaped gets escaped again: "%20" becomes "%2520".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == '~' || c == '*' || c == '/' || c == ':' || c == '@';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::optional<std::string> relativePath(std::string_view self)
{
    std::string rest = stringByDeletingProtocolSymbol(self);
    auto slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    std::string path = rest.substr(slash);
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string pathForTemporaryFileWithPrefix(std::string_view prefix)
{
    // The UUID keeps two calls with the same prefix apart. Only a path is built here; creating the
    // file is left to the caller.
    std::string name = std::string(prefix) + "-" + platform::createUUIDString();
    return platform::path::stringByAppendingPathComponent(platform::Container::shared().tmpPath(), name);
}

} // namespace nsstring
