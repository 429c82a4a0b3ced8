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
    // Preferred languages in order: LANGUAGE (a ":" list), then LC_ALL,
    // LC_MESSAGES, LANG (first one set and non-empty), each in the platform's
    // preferred-language form (see preferredLanguageForm): "de_DE.UTF-8" ->
    // "de"; "zh_CN" -> "zh-Hans"; "zh_TW" -> "zh-Hant"; "zh_HK" -> "zh-HK";
    // "C"/"POSIX" -> "en". Never empty: "en" when nothing usable is set.
    static std::vector<std::string> preferredLanguages();

    // The current locale's identifier, "de_DE" style (no encoding or
    // modifier), from LC_ALL, LC_MESSAGES or LANG; "en_US_POSIX" for C/POSIX.
    static std::string currentLocaleIdentifier();

    // Overrides currentLocaleIdentifier() (tests and test tools); nullopt
    // restores the environment reading.
    static void setCurrentLocaleIdentifierForTesting(std::optional<std::string> identifier);

    // A full language tag reduced to the preferred-language form: the
    // language alone, except Chinese, which keeps its script ("zh-Hans",
    // "zh-Hant") or is "zh-HK".
    static std::string preferredLanguageForm(std::string_view tag);

    // Converts one POSIX locale name to a language tag; nullopt for empty.
    static std::optional<std::string> languageTagFromPOSIX(std::string_view posixName);

    // Overrides preferredLanguages() (tests); nullopt restores the
    // environment reading.
    static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);
};

} // namespace platform
