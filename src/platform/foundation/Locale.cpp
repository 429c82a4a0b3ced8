/*
 * Turns the POSIX locale environment variables into a list of preferred languages and a locale
 * identifier. A locale name is split into language, territory and modifier, rebuilt as a full tag,
 * then reduced to the short form that goes into the list; the identifier skips the tag and joins
 * language and territory directly. The environment is read afresh on each call, with nothing
 * cached. Two process-wide overrides, guarded by one mutex, are looked at first and win when set.
 */
#include "platform/foundation/Locale.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex &overrideMutex()
{
    static std::mutex m;
    return m;
}

// Callers hold overrideMutex() for as long as they use the returned reference. As a function-local
// static it is built on first use, so it does not depend on the order in which other statics are
// initialised.
std::optional<std::vector<std::string>> &overrideLanguages()
{
    static std::optional<std::vector<std::string>> languages;
    return languages;
}

std::optional<std::string> &overrideIdentifier()
{
    static std::optional<std::string> identifier;
    return identifier;
}

struct PosixParts {
    std::string language;
    std::string territory;
    std::string modifier;
};

// Cuts from the right, modifier before encoding, so a '.' or '_' after the '@' is never taken for
// a separator. "sr_RS.UTF-8@latin" gives "sr", "RS" and "latin". "C.UTF-8" gives nullopt, because
// the encoding is gone by the time the language is compared with "C".
std::optional<PosixParts> splitPosix(std::string_view name)
{
    PosixParts parts;
    size_t at = name.find('@');
    if (at != std::string_view::npos) {
        parts.modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    size_t dot = name.find('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    size_t underscore = name.find('_');
    std::string_view language = name.substr(0, underscore);
    std::string_view territory = underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
    if (language.empty() || language == "C" || language == "POSIX")
        return std::nullopt;
    for (char c : language) {
        // The cast matters: a plain char may be negative for bytes above 0x7F, and std::isalpha is
        // undefined for such values.
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return std::nullopt;
        parts.language += char(std::tolower(static_cast<unsigned char>(c)));
    }
    for (char c : territory) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
        parts.territory += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return parts;
}

// The first of LC_ALL, LC_MESSAGES, LANG that is set and not empty.
std::string localeVariable()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

// Takes the whole name with its encoding still attached, hence the "C." prefix test for names such
// as "C.UTF-8". An unset locale arrives as an empty string and counts as "C".
bool isCLocale(std::string_view name)
{
    return name.empty() || name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}

} // namespace

std::optional<std::string> Locale::languageTagFromPOSIX(std::string_view posixName)
{
    auto parts = splitPosix(posixName);
    if (!parts)
        return std::nullopt;
    std::string script;
    // Chinese takes its script from the territory. With another territory or none the tag has no
    // script here, and preferredLanguageForm later settles on "zh-Hans".
    if (parts->language == "zh") {
        const std::string &t = parts->territory;
        if (t == "TW" || t == "HK" || t == "MO")
            script = "Hant";
        else if (t == "CN" || t == "SG")
            script = "Hans";
    }
    // Comes after the territory so that an explicit modifier wins. "sr_RS@latin" becomes
    // "sr-Latn-RS"; other modifiers, such as "euro", leave no trace in the tag.
    if (parts->modifier == "latin")
        script = "Latn";
    else if (parts->modifier == "cyrillic")
        script = "Cyrl";
    std::string tag = parts->language;
    if (!script.empty())
        tag += "-" + script;
    if (!parts->territory.empty())
        tag += "-" + parts->territory;
    return tag;
}

std::string Locale::preferredLanguageForm(std::string_view tag)
{
    // The platform release the application targets lists preferred languages
    // by language alone ("de", "ja"), Chinese by script ("zh-Hans",
    // "zh-Hant") and Hong Kong as "zh-HK"; the application's language tables
    // are named the same way, so regions are dropped here.
    std::string_view language = tag.substr(0, tag.find('-'));
    if (language != "zh")
        return std::string(language);
    // Tested before the script, since "zh-Hant-HK" would match both and must come out as "zh-HK".
    if (tag.size() >= 3 && tag.substr(tag.size() - 3) == "-HK")
        return "zh-HK";
    if (tag.find("-Hant") != std::string_view::npos)
        return "zh-Hant";
    return "zh-Hans";
}

std::vector<std::string> Locale::preferredLanguages()
{
    {
        std::lock_guard lock(overrideMutex());
        if (overrideLanguages())
            return *overrideLanguages();
    }
    std::vector<std::string> out;
    // Duplicates are judged on the reduced form and the first position is kept: "de_AT:de_DE:fr"
    // adds "de", then "fr". Names that cannot be parsed, including the empty entry in "de::fr",
    // are skipped.
    auto add = [&out](std::string_view name) {
        auto full = languageTagFromPOSIX(name);
        if (!full)
            return;
        auto tag = std::optional<std::string>(preferredLanguageForm(*full));
        for (const auto &existing : out) {
            if (existing == *tag)
                return;
        }
        out.push_back(*tag);
    };
    std::string locale = localeVariable();
    // GNU gettext ignores LANGUAGE when the locale is "C"; so do we.
    const char *language = std::getenv("LANGUAGE");
    if (language && *language && !isCLocale(locale)) {
        std::string_view list(language);
        while (!list.empty()) {
            size_t colon = list.find(':');
            add(list.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            list.remove_prefix(colon + 1);
        }
    }
    // Added last, so it ranks behind the LANGUAGE entries: LANGUAGE="fr" with LANG="de_DE.UTF-8"
    // gives "fr", "de".
    add(locale);
    if (out.empty())
        out.push_back("en");
    return out;
}

std::string Locale::currentLocaleIdentifier()
{
    {
        std::lock_guard lock(overrideMutex());
        if (overrideIdentifier())
            return *overrideIdentifier();
    }
    std::string locale = localeVariable();
    auto parts = splitPosix(locale);
    if (!parts)
        return "en_US_POSIX";
    // Encoding and modifier were split off above, so "de_DE.UTF-8@euro" answers "de_DE" and a bare
    // "de" stays "de".
    return parts->territory.empty() ? parts->language : parts->language + "_" + parts->territory;
}

void Locale::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages)
{
    std::lock_guard lock(overrideMutex());
    overrideLanguages() = std::move(languages);
}

void Locale::setCurrentLocaleIdentifierForTesting(std::optional<std::string> identifier)
{
    std::lock_guard lock(overrideMutex());
    overrideIdentifier() = std::move(identifier);
}

} // namespace platform
