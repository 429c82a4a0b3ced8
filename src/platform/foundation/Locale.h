// The user's language preferences, read from the POSIX locale variables.
// Any thread; the testing override is guarded by a lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Locale {
public:
    // BCP-47 style tags in order of preference: LANGUAGE (a ":" list), then
    // LC_ALL, LC_MESSAGES, LANG (first one set and non-empty). "de_DE.UTF-8"
    // -> "de-DE"; "zh_CN" -> "zh-Hans-CN"; "zh_TW" -> "zh-Hant-TW";
    // "C"/"POSIX" -> "en". Never empty: "en" when nothing usable is set.
    static std::vector<std::string> preferredLanguages();

    // The current locale's identifier, "de_DE" style (no encoding or
    // modifier), from LC_ALL, LC_MESSAGES or LANG; "en_US_POSIX" for C/POSIX.
    static std::string currentLocaleIdentifier();

    // Converts one POSIX locale name to a language tag; nullopt for empty.
    static std::optional<std::string> languageTagFromPOSIX(std::string_view posixName);

    // Overrides preferredLanguages() (tests); nullopt restores the
    // environment reading.
    static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);
};

} // namespace platform
