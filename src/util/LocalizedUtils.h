// LocalizedUtils: the one lookup of user-visible texts. A text is asked for by
// a dotted key with its English wording, which is the last fallback:
//   LocalizedUtils::localizedStringForKeyComment("serverfolder.login.title", "Login")
// Tables: resources/<language>.lproj/Localizable.strings for "en",
// "zh-Hans", "zh-Hant", "ja", "de" and "sv". Every key looked up in src/ must
// be in the English table (a test scans the sources for this call).
//
// Threads: any thread; the cache of loaded tables is guarded by a lock, so a
// language's table is read once.
#pragma once

#include "util/StringsTable.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// User-default key of a chosen language identifier.
inline constexpr const char *CURRENT_LANGUAGE_KEY = "CURRENT_LANGUAGE_KEY";

class LocalizedUtils {
public:
    // The text of key in the current language, else in English, else the
    // given English text, else the key itself. A table text that is
    // literally "<<<NOTFOUND>>>" counts as missing.
    static std::string localizedStringForKeyComment(const std::string &key,
                                                    const std::optional<std::string> &comment = std::nullopt);

    // CURRENT_LANGUAGE_KEY when it names one of the six; else the system's
    // first preferred language ("zh-HK" read as "zh-Hant") when it is one of
    // them exactly; else "en".
    static std::string currentLanguageId();
    // The string table of a language ("<id>.lproj/Localizable.strings" among
    // the resources), loaded once per folder and cached; null when the
    // folder does not exist (nothing is cached then, so a later call looks
    // again). A folder without a readable table gives an empty table.
    static std::shared_ptr<const StringsTable> bundleForLangId(const std::string &langId);
    // Stores a language identifier under CURRENT_LANGUAGE_KEY and writes the
    // user defaults; does nothing for an identifier outside the six.
    static void setCurrentLanguageId(const std::string &langId);
    // The language's display name, or the identifier itself.
    static std::string languageDisplayNameForId(const std::string &langId);

    // The six languages, identifier and display name, in table order.
    static const std::vector<std::pair<std::string, std::string>> &languages();
};

// Shorthand of LocalizedUtils::localizedStringForKeyComment for the screens'
// texts: key's text in the current language, else english, else the key.
inline std::string localized(const std::string &key, const std::optional<std::string> &english = std::nullopt)
{
    return LocalizedUtils::localizedStringForKeyComment(key, english);
}

