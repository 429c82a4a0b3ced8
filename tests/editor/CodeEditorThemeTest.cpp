// Themes: colour texts, prefix and cache rules, the shipped palettes, and
// lookups racing name changes.
#include "editor/CodeEditorTheme.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/Resources.h"
#include "tests/support/common/ScopedContainer.h"

#include "ThemeNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;

// Checks the colour parser, then scope lookups in small hand-made themes, then the shipped theme
// files themselves. The hand-made themes are property lists written to a scoped folder, and the
// shared container's resources path points there from SetUp until TearDown. A theme object reads
// its colours through that path, so the path has to be in place before the object is made. The
// shipped files are parsed directly to check colour format, contrast and scope names, and are then
// loaded through a theme object.
struct HexCase {
    const char *name;
    const char *text;
    double r, g, b, a;
};

class HexColourTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexColourTest, ReadsAsExpected)
{
    auto &c = GetParam();
    auto colour = CodeEditorTheme::colorFromHexString(std::string(c.text));
    ASSERT_TRUE(colour);
    EXPECT_DOUBLE_EQ(colour->red, c.r);
    EXPECT_DOUBLE_EQ(colour->green, c.g);
    EXPECT_DOUBLE_EQ(colour->blue, c.b);
    EXPECT_DOUBLE_EQ(colour->alpha, c.a);
}

// Digits are read as one hexadecimal number up to the first non-digit, so "#FFF" is 0x000FFF (red
// 0, green 15, blue 255) and "#12g456" is 0x12, all in blue. With eight digits the last two are an
// alpha in hundredths: 0x32 is 50 and gives 0.5, while 0x80 is 128 and is capped at 1.
INSTANTIATE_TEST_SUITE_P(
    Theme, HexColourTest,
    ::testing::Values(HexCase{"red", "#FF0000", 1, 0, 0, 1}, HexCase{"red_without_hash", "FF0000", 1, 0, 0, 1},
                      HexCase{"alpha_0x80_is_over_100_so_opaque", "#00FF0080", 0, 1, 0, 1},
                      HexCase{"alpha_0x32_is_half", "#00FF0032", 0, 1, 0, 0.5},
                      HexCase{"short_form_is_a_number", "#FFF", 0, 15.0 / 255, 1, 1},
                      HexCase{"no_digits_is_black", "#zz", 0, 0, 0, 1},
                      HexCase{"digits_stop_at_a_non_digit", "#12g456", 0, 0, 0x12 / 255.0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Theme, NoTextIsNoColour)
{
    // Absent text is kept apart from unreadable text, which gives opaque black, as "#zz" shows.
    EXPECT_FALSE(CodeEditorTheme::colorFromHexString(std::nullopt));
}

// A resources folder with two hand-made themes.
class ThemeFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = container_.home() + "/res";
        std::filesystem::create_directories(dir_);
        platform::Container::shared().setResourcesPath(dir_);
        // "entity" and "entity.name.function" compete for the same scopes, and the spaces around
        // "comment" and "string" test the splitting and trimming of a list.
        write("Default", "#FFFFFF", "#111111",
              {{"entity", "#00AA00"}, {"entity.name.function", "#0000AA"}, {" comment , string ", "#AA0000"},
               {"keyword.control", "#123456"}});
        // Names "keyword" where Default names "keyword.control", so one scope gets a different
        // colour from each theme.
        write("Midnight", "#000022", "#EEEEEE", {{"keyword", "#FFAA00"}});
    }
    void TearDown() override { platform::Container::shared().resetResourcesPath(); }

    // The first entry has no scope and holds the theme's background and text colour; the later
    // ones pair a scope list with a foreground. A failed ASSERT leaves just this helper, and SetUp
    // carries on.
    void write(const std::string &name, const char *bg, const char *fg,
               std::vector<std::pair<std::string, std::string>> scopes)
    {
        PlistArray settings{PlistDict{{"settings", PlistDict{{"background", bg}, {"foreground", fg}}}}};
        for (auto &[scope, colour] : scopes)
            settings.push_back(PlistDict{{"scope", scope}, {"settings", PlistDict{{"foreground", colour}}}});
        ASSERT_FALSE(platform::writePropertyList(dir_ + "/" + name + ".plist", PlistDict{{"settings", settings}}));
    }

    testsupport::ScopedContainer container_;
    std::string dir_;
};

// Dereferences without a check. That holds for the texts used here, since even one without digits
// yields a colour.
UIColor hex(const char *text) { return *CodeEditorTheme::colorFromHexString(std::string(text)); }

TEST_F(ThemeFilesTest, TheShortestNamedPrefixOfTheInnermostAtomDecides)
{
    CodeEditorTheme theme;
    EXPECT_EQ(theme.themeName(), "Default");
    // Prefixes are tried from the shortest, so "entity" answers before the closer match
    // "entity.name.function" is reached.
    EXPECT_EQ(theme.lookupForeColorForScope("entity.name.function.c"), hex("#00AA00"));
    EXPECT_EQ(theme.foregroundColorForScope("source.c string.quoted.double.c"), hex("#AA0000"));
    // The last atom alone is looked up. The enclosing string atom has a colour but is not used as
    // a fallback.
    EXPECT_EQ(theme.foregroundColorForScope("source.c string.quoted.double.c punctuation.definition.string.begin.c"),
              hex("#111111"))
        << "no punctuation prefix named: the default text colour";
    EXPECT_EQ(theme.foregroundColorForScope("source.c comment.line.c"), hex("#AA0000")) << "trimmed scope names";
    EXPECT_EQ(theme.lookupForeColorForScope("keyword.control.c"), hex("#123456"));
    EXPECT_EQ(theme.lookupForeColorForScope("keyword.other"), hex("#111111"));
    EXPECT_TRUE(theme.settingsForScope("string"));
    // settingsForScope wants the exact name: "entity" is named and is a prefix of this scope, yet
    // nothing is returned.
    EXPECT_FALSE(theme.settingsForScope("entity.name"));
}

TEST_F(ThemeFilesTest, ANameChangeDropsTheCacheAndAMissingFileFallsBack)
{
    CodeEditorTheme theme;
    EXPECT_EQ(theme.backgroundColor(), hex("#FFFFFF"));
    // Looks the scope up before the change so that its answer can be cached; a stale entry would
    // show in the same lookup under Midnight.
    EXPECT_EQ(theme.lookupForeColorForScope("keyword.control.c"), hex("#123456"));
    theme.setThemeName("Midnight");
    EXPECT_EQ(theme.backgroundColor(), hex("#000022"));
    EXPECT_EQ(theme.lookupForeColorForScope("keyword.control.c"), hex("#FFAA00"));
    theme.setThemeName("Slush"); // no file in this folder
    EXPECT_FALSE(theme.plist());
    EXPECT_EQ(theme.backgroundColor(), UIColor::whiteColor());
    EXPECT_EQ(theme.foregroundColor(), UIColor::blackColor());
    EXPECT_EQ(theme.lookupForeColorForScope("keyword.control.c"), UIColor::blackColor());
}

TEST_F(ThemeFilesTest, LookupsDuringNameChangesAnswerColoursOfOneTheme)
{
    CodeEditorTheme theme;
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                UIColor c = theme.foregroundColorForScope("source.c keyword.control.c");
                // Both themes colour this scope explicitly, so any third colour, such as a default
                // text colour, means a lookup mixed two themes. Readers count such answers, and
                // the check follows once they have joined.
                if (!(c == hex("#123456") || c == hex("#FFAA00"))) ++odd;
                theme.backgroundColor();
            }
        });
    for (int i = 0; i < 2000; ++i) theme.setThemeName(i % 2 ? "Midnight" : "Default");
    theme.reloadThemeFiles();
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(odd, 0);
}

// --- The shipped themes

double luminance(const UIColor &c)
{
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.red) + 0.7152 * lin(c.green) + 0.0722 * lin(c.blue);
}

// The order of the colours does not matter. Black on white gives 1.05 / 0.05 = 21, the highest
// value, and equal colours give 1.
double contrast(const UIColor &a, const UIColor &b)
{
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ShippedThemeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedThemeTest, ColoursAreRRGGBBReadableAndNoEntryShadowsAnother)
{
    auto path = platform::Resources::pathForResource(GetParam(), "plist");
    ASSERT_FALSE(path.empty());
    auto value = platform::readPropertyList(path);
    ASSERT_TRUE(value && value->asDict());
    auto *settings = value->find("settings") ? value->find("settings")->asArray() : nullptr;
    ASSERT_TRUE(settings && settings->size() > 1);
    // Demands seven characters and upper-case digits, so "#FFF" and "#ffaa00" both fail. The
    // length matters because the parser would read a short form as a plain number.
    auto rrggbb = [](const std::string &t) {
        return t.size() == 7 && t[0] == '#' && t.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos;
    };
    auto *global = settings->front().find("settings");
    ASSERT_TRUE(global);
    UIColor bg = hex(global->find("background")->asString()->c_str());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < settings->size(); ++i) {
        auto *s = (*settings)[i].find("settings");
        ASSERT_TRUE(s && s->asDict());
        for (auto &[key, colour] : *s->asDict())
            EXPECT_TRUE(rrggbb(*colour.asString())) << key << " " << *colour.asString();
        // The first entry holds the global colours and no scope. Its colour format has been
        // checked by now, and its text contrast is tested after the loop.
        if (i == 0) continue;
        std::string scopes = *(*settings)[i].find("scope")->asString();
        UIColor fg = hex(s->find("foreground")->asString()->c_str());
        // A scope list that begins with "comment" may be fainter, at a ratio of 3; the others need
        // 4.5.
        double needed = scopes.rfind("comment", 0) == 0 ? 3 : 4.5;
        EXPECT_GE(contrast(fg, bg), needed) << scopes;
        std::stringstream list(scopes);
        for (std::string name; std::getline(list, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            names.push_back(name);
            // The shortest prefix wins, so a bare "entity" would take over all scopes below it,
            // such as "entity.name.function".
            for (auto forbidden : {"punctuation", "entity", "meta", "source", "markup"})
                EXPECT_NE(name, forbidden);
        }
    }
    UIColor fg = hex(global->find("foreground")->asString()->c_str());
    EXPECT_GE(contrast(fg, bg), 4.5);
    for (auto &a : names)
        for (auto &b : names)
            if (&a != &b) {
                // The added dot limits this to whole components: "keyword" shadows
                // "keyword.control" but not "keywords". Comparing addresses skips an entry against
                // itself while still catching the same name listed twice.
                EXPECT_FALSE(b.rfind(a + ".", 0) == 0 || a == b) << a << " shadows " << b;
            }
}

INSTANTIATE_TEST_SUITE_P(Resources, ShippedThemeTest,
                         themetest::themeNames(), themetest::testName);

TEST(ShippedThemes, AllTenLoadAndLightOnesHaveLightBackgrounds)
{
    CodeEditorTheme theme;
    for (auto &name : theme.themeFileNames()) {
        theme.setThemeName(name);
        ASSERT_TRUE(theme.plist()) << name;
        bool light = name == "Default" || name == "Mac Classic" || name == "IDLE" || name == "LAZY" || name == "Dawn";
        // Works in both directions, so a dark theme with a bright background fails as well as a
        // light one with a dark background.
        EXPECT_EQ(luminance(theme.backgroundColor()) > 0.5, light) << name;
    }
}

} // namespace
