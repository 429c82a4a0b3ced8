/*
 * Answers colour questions from the property list of the current theme. Public calls take the
 * mutex and hand over to helpers that expect it held, because one thread must not lock a
 * std::mutex twice. A scope text is cut to its last atom, the atom is looked up prefix by prefix
 * in the "settings" array, and the hex text found there becomes a UIColor. Helpers pass pointers
 * into the loaded themes, so the lookups that give out dictionaries or arrays copy them before the
 * lock is released.
 */
#include "editor/CodeEditorTheme.h"

#include "platform/foundation/Resources.h"

#include <cctype>

namespace {

// These keys share the cache map with scope atoms; the marks around them keep the two global
// colours apart from atoms such as "keyword".
constexpr const char *kBackgroundKey = "###backgroundColor###";
constexpr const char *kForegroundKey = "###foregroundColor###";

std::string trimmed(const std::string &s)
{
    // The unsigned char parameter matters: std::isspace is undefined for negative values, which
    // bytes of non-ASCII text can be as plain char.
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

const std::string *stringAt(const platform::PlistDict &dict, const std::string &key)
{
    auto it = dict.find(key);
    return it == dict.end() ? nullptr : it->second.asString();
}

} // namespace

CodeEditorTheme::CodeEditorTheme()
    : themeFileNames_{"Default", "Midnight", "Mac Classic", "Slush", "Blackboard",
                      "IDLE",    "Sunburst", "LAZY",        "Twilight", "Dawn"}
{
    reloadThemeFiles();
}

void CodeEditorTheme::reloadThemeFiles()
{
    // Files are read into a local map before the lock is taken, so a colour lookup on another
    // thread waits for the swap and not for the disk.
    std::map<std::string, platform::PlistDict> loaded;
    for (auto &name : themeFileNames_) {
        std::string path = platform::Resources::pathForResource(name, "plist");
        if (path.empty()) continue;
        auto value = platform::readPropertyList(path);
        if (value && value->asDict()) loaded[name] = *value->asDict();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    themes_ = std::move(loaded);
    // Dropped under the same lock as the swap; otherwise a lookup in between could answer with a
    // colour of the old files.
    colorCache_.reset();
}

void CodeEditorTheme::setThemeName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    themeName_ = name;
    colorCache_.reset();
}

std::string CodeEditorTheme::themeName() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return themeName_;
}

// --- Unlocked helpers: the caller holds mutex_.

const platform::PlistDict *CodeEditorTheme::currentPlist() const
{
    // A name without a loaded file gives null, which the colour lookups turn into their fallbacks.
    // The pointer holds only while the mutex does, since a reload replaces the map.
    auto it = themes_.find(themeName_);
    return it == themes_.end() ? nullptr : &it->second;
}

const platform::PlistArray *CodeEditorTheme::currentSettings() const
{
    auto *plist = currentPlist();
    if (!plist) return nullptr;
    auto it = plist->find("settings");
    return it == plist->end() ? nullptr : it->second.asArray();
}

const platform::PlistDict *CodeEditorTheme::settingsForScopeLocked(const std::string &scopeName) const
{
    auto *settings = currentSettings();
    if (!settings) return nullptr;
    for (auto &element : *settings) {
        auto *dict = element.asDict();
        if (!dict) continue;
        auto *scopes = stringAt(*dict, "scope");
        if (!scopes) continue;
        // Walks the comma-separated names: "comment, string" gives "comment" (0 to the comma at
        // 7), then " string" from 8, which is trimmed before comparing.
        std::size_t start = 0;
        for (;;) {
            std::size_t comma = scopes->find(',', start);
            if (trimmed(scopes->substr(start, comma == std::string::npos ? std::string::npos : comma - start)) == scopeName) {
                // The first element naming the scope ends the search, even when it has no
                // "settings" to give.
                auto it = dict->find("settings");
                return it == dict->end() ? nullptr : it->second.asDict();
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return nullptr;
}

// The fallback is cached like a found colour, so each cache key must go with one fallback; both
// users of the foreground key pass black.
UIColor CodeEditorTheme::globalColourLocked(const char *cacheKey, const char *key, const UIColor &fallback)
{
    if (!colorCache_) colorCache_.emplace();
    auto cached = colorCache_->find(cacheKey);
    if (cached != colorCache_->end()) return cached->second;
    std::optional<UIColor> colour;
    auto *settings = currentSettings();
    if (settings && !settings->empty())
        if (auto *first = settings->front().asDict()) {
            auto it = first->find("settings");
            if (it != first->end() && it->second.asDict())
                if (auto *text = stringAt(*it->second.asDict(), key)) colour = colorFromHexString(*text);
        }
    UIColor result = colour.value_or(fallback);
    (*colorCache_)[cacheKey] = result;
    return result;
}

UIColor CodeEditorTheme::atomColourLocked(const std::string &atom)
{
    if (!colorCache_) colorCache_.emplace();
    auto cached = colorCache_->find(atom);
    if (cached != colorCache_->end()) return cached->second;
    // Every dot-prefix is tried, longest first; a later (shorter) hit wins.
    std::optional<UIColor> candidate;
    // For "keyword.control.c", end goes 17, 15, 7, so "keyword" is tried last and overrides
    // "keyword.control". A prefix without a "foreground" leaves the earlier candidate standing.
    std::size_t end = atom.size();
    for (;;) {
        std::string prefix = atom.substr(0, end);
        if (auto *settings = settingsForScopeLocked(prefix))
            if (auto *text = stringAt(*settings, "foreground"))
                if (auto colour = colorFromHexString(*text)) candidate = colour;
        std::size_t dot = prefix.rfind('.');
        if (dot == std::string::npos) break;
        end = dot;
    }
    // The default is stored under the atom too, so an atom the theme doesn't name is walked only
    // once.
    UIColor result = candidate ? *candidate : globalColourLocked(kForegroundKey, "foreground", UIColor::blackColor());
    (*colorCache_)[atom] = result;
    return result;
}

// --- Public lookups

std::optional<platform::PlistDict> CodeEditorTheme::plist() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *p = currentPlist();
    return p ? std::optional(*p) : std::nullopt;
}

std::optional<platform::PlistArray> CodeEditorTheme::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *s = currentSettings();
    return s ? std::optional(*s) : std::nullopt;
}

std::optional<platform::PlistDict> CodeEditorTheme::globalSettings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *s = currentSettings();
    // The empty test must come before front(), which is undefined on an empty array.
    if (!s || s->empty() || !s->front().asDict()) return std::nullopt;
    auto it = s->front().asDict()->find("settings");
    if (it == s->front().asDict()->end() || !it->second.asDict()) return std::nullopt;
    return *it->second.asDict();
}

std::optional<platform::PlistDict> CodeEditorTheme::settingsForScope(const std::string &scopeName) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto *s = settingsForScopeLocked(scopeName);
    return s ? std::optional(*s) : std::nullopt;
}

UIColor CodeEditorTheme::backgroundColor()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return globalColourLocked(kBackgroundKey, "background", UIColor::whiteColor());
}

UIColor CodeEditorTheme::foregroundColor()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return globalColourLocked(kForegroundKey, "foreground", UIColor::blackColor());
}

UIColor CodeEditorTheme::lookupForeColorForScope(const std::string &atom)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return atomColourLocked(atom);
}

UIColor CodeEditorTheme::foregroundColorForScope(const std::string &scope)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The innermost atom always answers (its own colour or the default).
    std::size_t space = scope.rfind(' ');
    return atomColourLocked(space == std::string::npos ? scope : scope.substr(space + 1));
}

std::optional<UIColor> CodeEditorTheme::colorFromHexString(const std::optional<std::string> &text)
{
    if (!text) return std::nullopt;
    std::string digits;
    for (char c : *text)
        if (c != '#') digits.push_back(c);
    uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        // Only the last eight digits survive in 32 bits.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    // The length counts the "#": "#FF000032" gives red 1 and, from 0x32 = 50, alpha 0.5.
    if (text->size() == 9)
        return UIColor::colorWithRedGreenBlueAlpha(((v >> 24) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0,
                                                   ((v >> 8) & 0xFF) / 255.0, std::min(1.0, (v & 0xFF) / 100.0));
    // "#336699" gives 51, 102 and 153 over 255, that is 0.2, 0.4 and 0.6; text without digits
    // gives opaque black.
    return UIColor::colorWithRedGreenBlueAlpha(((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0,
                                               (v & 0xFF) / 255.0, 1);
}
