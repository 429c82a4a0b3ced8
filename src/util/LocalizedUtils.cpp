/*
 * Finds user-visible texts in string tables cached per language folder, falling back from the
 * current language to English and then to the caller's wording. The current language is worked out
 * again at each lookup, from the stored choice and then the system's preferences, so a new choice
 * takes effect at the next lookup with no cache to clear. The language list decides which
 * identifiers are accepted from either source.
 */
#include "util/LocalizedUtils.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"

#include <map>
#include <mutex>

namespace {

constexpr const char *kNotFound = "<<<NOTFOUND>>>";

bool isKnownLanguage(const std::string &langId)
{
    for (const auto &[id, name] : LocalizedUtils::languages())
        if (id == langId)
            return true;
    return false;
}

// Text of key in the language's table, treating the "<<<NOTFOUND>>>" marker
// as missing.
std::optional<std::string> lookupIn(const std::string &langId, const std::string &key)
{
    // A null table (no folder for the language) ends like a missing key, so the caller simply
    // moves on to its next fallback.
    auto table = LocalizedUtils::bundleForLangId(langId);
    if (!table)
        return std::nullopt;
    auto text = table->lookup(key);
    if (!text || *text == kNotFound)
        return std::nullopt;
    return text;
}

} // namespace

const std::vector<std::pair<std::string, std::string>> &LocalizedUtils::languages()
{
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"en", "English"},           {"zh-Hans", "简体中文"}, {"zh-Hant", "繁體中文"},
        {"ja", "日本語"},            {"de", "Deutsch"},       {"sv", "Svenska"},
    };
    return table;
}

std::string LocalizedUtils::localizedStringForKeyComment(const std::string &key,
                                                         const std::optional<std::string> &comment)
{
    if (auto text = lookupIn(currentLanguageId(), key))
        return *text;
    if (auto text = lookupIn("en", key))
        return *text;
    return comment ? *comment : key;
}

std::string LocalizedUtils::currentLanguageId()
{
    // A stored identifier outside the list, such as "fr", is passed over and the system's
    // preference decides instead.
    std::string chosen = platform::UserDefaults::standard().stringForKey(CURRENT_LANGUAGE_KEY);
    if (isKnownLanguage(chosen))
        return chosen;
    auto preferred = platform::Locale::preferredLanguages();
    if (preferred.empty())
        return "en";
    std::string first = preferred.front();
    if (first == "zh-HK")
        first = "zh-Hant";
    // Only the first preference is tried, and only as a whole: "ja" is accepted, while "de-AT"
    // gives "en" even when "de" comes second.
    return isKnownLanguage(first) ? first : "en";
}

std::shared_ptr<const StringsTable> LocalizedUtils::bundleForLangId(const std::string &langId)
{
    // Keyed by the folder's full path, so a different resources folder
    // (tests, --resources) never answers a table read from another one.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const StringsTable>> cache;

    if (langId.empty())
        return nullptr;
    std::string folder = platform::Resources::pathForResource(langId, "lproj");
    if (folder.empty() || !platform::fs::isDirectory(folder, true))
        return nullptr;
    // Held through the load as well, so two threads asking for the same new folder cannot both
    // read the file; the second finds the first one's entry.
    std::lock_guard lock(mutex);
    auto it = cache.find(folder);
    if (it != cache.end())
        return it->second;
    std::string file = platform::path::stringByAppendingPathComponent(folder, "Localizable.strings");
    auto table = StringsTable::load(file);
    // A failed load is cached as an empty table, so the file is not tried again for this folder
    // and lookups fall through to the next source.
    auto shared = std::make_shared<const StringsTable>(table ? std::move(*table) : StringsTable());
    cache.emplace(folder, shared);
    return shared;
}

void LocalizedUtils::setCurrentLanguageId(const std::string &langId)
{
    if (!isKnownLanguage(langId))
        return;
    auto &defaults = platform::UserDefaults::standard();
    defaults.setString(CURRENT_LANGUAGE_KEY, langId);
    defaults.synchronize();
}

std::string LocalizedUtils::languageDisplayNameForId(const std::string &langId)
{
    for (const auto &[id, name] : languages())
        if (id == langId)
            return name;
    return langId;
}
