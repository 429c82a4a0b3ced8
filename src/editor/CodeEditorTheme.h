// The code editor's colours: the ten themes shipped among the resources
// ("<name>.plist"), read once when the theme is made, and the colours of
// the current one (background, default text, and a text colour per scope).
//
// A scope atom takes the colour of the shortest of its dot-prefixes that the
// theme names, else the default text colour; a scope text takes the colour
// of its innermost atom. Colours worked out for the current theme are cached
// per atom until the name changes or the files are read again.
//
// Threads: asked for colours from the main thread and from the queues that
// parse at the same time; the current name, the loaded files and the cache
// are guarded by one mutex, taken once per public call.
#pragma once

#include "platform/foundation/PropertyList.h"
#include "platform/uikit/UIColor.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CodeEditorTheme {
public:
    CodeEditorTheme();
    CodeEditorTheme(const CodeEditorTheme &) = delete;
    CodeEditorTheme &operator=(const CodeEditorTheme &) = delete;

    // "Default", "Midnight", "Mac Classic", "Slush", "Blackboard", "IDLE",
    // "Sunburst", "LAZY", "Twilight", "Dawn".
    const std::vector<std::string> &themeFileNames() const { return themeFileNames_; }

    // Reads every theme file again (a missing or unreadable one is left
    // out) and drops the cache.
    void reloadThemeFiles();
    // Any name is taken, also one without a file; drops the cache.
    void setThemeName(const std::string &name);
    std::string themeName() const;

    // The current theme's file, its "settings" array and the "settings" of
    // that array's first element; none when missing.
    std::optional<platform::PlistDict> plist() const;
    std::optional<platform::PlistArray> settings() const;
    std::optional<platform::PlistDict> globalSettings() const;
    // The "settings" of the first element whose "scope" list holds exactly
    // this name (names trimmed of white space).
    std::optional<platform::PlistDict> settingsForScope(const std::string &scopeName) const;

    // The global colours; white and black when the theme has none.
    UIColor backgroundColor();
    UIColor foregroundColor();
    // The colour of one scope atom ("keyword.control.c").
    UIColor lookupForeColorForScope(const std::string &atom);
    // The colour of a scope text: atoms separated by single spaces.
    UIColor foregroundColorForScope(const std::string &scope);

    // "#RRGGBB" or "#RRGGBBAA" (alpha read as a percentage, capped at 1);
    // "#" may be left out; any other length reads the low 24 bits as RGB.
    // None for no text.
    static std::optional<UIColor> colorFromHexString(const std::optional<std::string> &text);

private:
    const platform::PlistDict *currentPlist() const;
    const platform::PlistArray *currentSettings() const;
    const platform::PlistDict *settingsForScopeLocked(const std::string &scopeName) const;
    UIColor globalColourLocked(const char *cacheKey, const char *key, const UIColor &fallback);
    UIColor atomColourLocked(const std::string &atom);

    mutable std::mutex mutex_;
    std::vector<std::string> themeFileNames_;
    std::string themeName_ = "Default";
    std::map<std::string, platform::PlistDict> themes_;
    std::optional<std::map<std::string, UIColor>> colorCache_;
};
