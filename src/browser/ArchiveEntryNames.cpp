/*
 * Turns an archive entry's stored bytes into text, and a name into the path components to write it
 * at. The RAR extraction passes what decode returns on to relativePath, while the zip extraction
 * calls relativePath on the names ZipFile lists. Neither keeps state, and an empty result makes
 * those callers skip the entry.
 */
#include "browser/ArchiveEntryNames.h"

#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/Utf8.h"

namespace ArchiveEntryNames {

namespace {

std::vector<platform::text::CFStringEncoding> legacyEncodings(const std::string &locale)
{
    namespace cf = platform::text::cf;
    if (locale == "zh_CN")
        return {cf::GB_18030_2000};
    if (locale == "ja_JP")
        return {cf::DOSJapanese, cf::EUC_JP};
    // Must come after the zh_CN test, since this prefix matches that locale too; zh_TW and zh_HK
    // end here.
    if (locale.rfind("zh", 0) == 0)
        return {cf::Big5};
    if (locale == "ko_KR")
        return {cf::EUC_KR};
    return {};
}

} // namespace

std::optional<std::string> decode(std::string_view stored, const std::string &localeIdentifier)
{
    size_t nul = stored.find('\0');
    if (nul != std::string_view::npos)
        stored = stored.substr(0, nul);
    if (platform::isValidUTF8(stored))
        return std::string(stored);
    // The first encoding whose result is valid UTF-8 wins, so EUC_JP is tried only when
    // DOSJapanese fails.
    for (auto cfEncoding : legacyEncodings(localeIdentifier)) {
        auto encoding = platform::text::convertCFToNS(cfEncoding);
        if (!encoding)
            continue;
        if (auto text = platform::text::decode(stored, *encoding); text && platform::isValidUTF8(*text))
            return text;
    }
    // Strict 7-bit ASCII is the last try; bytes that are not UTF-8 are never
    // plain ASCII, so the name stays undecoded.
    return std::nullopt;
}

std::optional<std::vector<std::string>> relativePath(const std::string &name)
{
    if (name.empty())
        return std::nullopt;
    char first = name.front(), last = name.back();
    if (first == '/' || first == '\\' || last == '/' || last == '\\')
        return std::nullopt;
    // "..": a component between any of the two separators.
    size_t start = 0;
    // Without a further separator, end becomes size() and start size() + 1, which ends the loop.
    // "a\..\b" is refused here, though the split below would see one component.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return std::nullopt;
        start = end + 1;
    }
    std::vector<std::string> parts;
    start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        // "a//b/./c" gives "a", "b", "c"; a backslash does not split, so "a\b" stays one
        // component.
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

} // namespace ArchiveEntryNames
