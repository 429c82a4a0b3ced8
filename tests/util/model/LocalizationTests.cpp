/*
 * Tests localization in three layers: the parser for ".strings" text, the choice of language with
 * its chain of fallbacks, and the application's own tables compared with the keys its sources use.
 * The middle layer works on small tables written into a container, with the resources path, the
 * stored language and the preferred languages set up afresh for each test. The last layer reads
 * the source tree itself, so a key added in code without an entry in the tables makes a test fail.
 */
#include "platform/foundation/Container.h"
#include "mordax_build_config.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/UserDefaults.h"
#include "StoreTestSupport.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/LocalizedUtils.h"
#include "util/StringsTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = platform::fs;

// ---- The ".strings" format ----

TEST(StringsTable, ParsesEntriesCommentsAndEscapes)
{
    // A doubled backslash in this literal reaches the parser as a single one, so escapes such as
    // \U00e9 are decoded by the parser and not by the compiler.
    const std::string text = "/* A block\n comment */\n"
                             "// a line comment\n"
                             "\"plain\" = \"Plain text\";\n"
                             "\"quote\"=\"Say \\\"hi\\\"\";\n"
                             "\"controls\" = \"a\\nb\\tc\\\\d\\re\";\n"
                             "\"unicode\" = \"\\U00e9t\\U00E9 \\U4e2d \\Ud83d\\Ude00\";\n"
                             "\"octal\" = \"\\101\\102\";\n"
                             "unquoted.key = Value_1;\n"
                             "\"utf8\" = \"日本語 Ünïcödé\";\n"
                             "\"self\";\n"
                             "\"dup\" = \"first\"; \"dup\" = \"second\";  /* trailing */";
    platform::Error error;
    auto table = StringsTable::parse(text, &error);
    ASSERT_TRUE(table) << error;
    // The values are spelled as UTF-8 bytes where it matters. The pair D83D DE00 must be joined
    // into one character, U+1F600, which is F0 9F 98 80. Octal 101 and 102 are 65 and 66, hence
    // "AB". A key without a value stands for itself, and a repeated key keeps its last value.
    const std::pair<const char *, const char *> expected[] = {
        {"plain", "Plain text"},
        {"quote", "Say \"hi\""},
        {"controls", "a\nb\tc\\d\re"},
        {"unicode", "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        {"octal", "AB"},
        {"unquoted.key", "Value_1"},
        {"utf8", "日本語 Ünïcödé"},
        {"self", "self"},
        {"dup", "second"},
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(table->lookup(key), std::optional<std::string>(value)) << key;
    // The text has ten statements but nine distinct keys, so the repeated one must not be stored
    // twice.
    EXPECT_EQ(table->entries().size(), std::size(expected));
    EXPECT_EQ(table->lookup("missing"), std::nullopt);
}

TEST(StringsTable, ReadsUtf16WithByteOrderMarksAndUtf8WithOne)
{
    const std::u16string text = u"\"k\" = \"v\u00e9\U0001F600\";";
    for (bool bigEndian : {false, true}) {
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t unit : text) {
            // Shifting instead of copying memory makes the bytes independent of the machine:
            // 0x00E9 becomes 00 E9 in big-endian order and E9 00 in little-endian. The strings are
            // built from character lists, which keeps the zero bytes that a C string would end at.
            char hi = char(unit >> 8), lo = char(unit & 0xFF);
            bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        auto table = StringsTable::parse(bytes);
        ASSERT_TRUE(table) << bigEndian;
        EXPECT_EQ(table->lookup("k"), std::optional<std::string>("v\xC3\xA9\xF0\x9F\x98\x80"));
    }
    // The three-byte mark has to be skipped, otherwise it would stand in front of the first key.
    auto bom = StringsTable::parse("\xEF\xBB\xBF\"a\" = \"b\";");
    ASSERT_TRUE(bom);
    EXPECT_EQ(bom->lookup("a"), std::optional<std::string>("b"));
}

TEST(StringsTable, RefusesMalformedTablesNamingTheLine)
{
    struct Case {
        std::string text;
        std::string lineMention;
    };
    const Case cases[] = {
        {"\"a\" = \"b\"\n\"c\" = \"d\";", "line 2"},         // missing semicolon
        {"\"a\" \"b\";", "line 1"},                          // missing "="
        {"\"a\" = \"unterminated;\n", "line 2"},             // string never closed
        {"\"a\" = \"b\";\n/* never closed", "line 2"},       // comment never closed
        {"\"a\" = \"\\Ud83d\";", "line 1"},                  // lone surrogate
        {"\"a\" = ;", "line 1"},                             // no value
        {"\"a\" = \"\xFF\xFE\xFD\";", "UTF-8"},             // not UTF-8
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        platform::Error error;
        EXPECT_FALSE(StringsTable::parse(c.text, &error));
        EXPECT_NE(error.localizedDescription.find(c.lineMention), std::string::npos) << error;
    }
    // Empty input and input with only comments are valid tables without entries, not errors. These
    // calls also show that the error argument can be left out.
    EXPECT_TRUE(StringsTable::parse(""));
    EXPECT_TRUE(StringsTable::parse("  /* only a comment */ \n"));
}

// ---- Language choice and lookup ----

namespace {

// A container with a resources folder of its own holding small tables.
class Localization : public ::testing::Test {
protected:
    // The container has to be declared before the resources path, because members are initialized
    // in order and the path's initializer uses it.
    testsupport::ScopedContainer container;
    std::string resources = container.dir().mkdir("resources");

    void SetUp() override
    {
        platform::Container::shared().setResourcesPath(resources);
        // A language stored by an earlier test would override the preferred languages that these
        // tests set.
        platform::UserDefaults::standard().removeObjectForKey(CURRENT_LANGUAGE_KEY);
        table("en", "\"greeting\" = \"Hello\";\n\"only.en\" = \"English only\";\n\"marked\" = \"Marked in English\";");
        // The German table lacks "only.en" and has the not-found marker as the value of "marked",
        // which gives two different reasons to fall back to English. No tables are written for
        // "ja", "sv" and "zh-Hans".
        table("de", "\"greeting\" = \"Hallo\";\n\"marked\" = \"<<<NOTFOUND>>>\";");
        table("zh-Hant", "\"greeting\" = \"你好\";");
    }
    // The override is global, so it is dropped here to keep it from reaching later tests.
    void TearDown() override { platform::Locale::setPreferredLanguagesForTesting(std::nullopt); }

    void table(const std::string &lang, const std::string &text)
    {
        container.dir().write("resources/" + lang + ".lproj/Localizable.strings", text);
    }
    static void prefer(std::vector<std::string> languages)
    {
        platform::Locale::setPreferredLanguagesForTesting(std::move(languages));
    }
};

} // namespace

TEST_F(Localization, CurrentLanguageFollowsThePreferredLanguageExactly)
{
    // Matching is by exact spelling, apart from "zh-HK", which maps to "zh-Hant"; "de-DE"
    // therefore gives English, not German. The choice does not depend on a table being present:
    // "sv" and "ja" are answered although neither has one here.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"de"}, "de"},
        {{"sv", "de"}, "sv"},
        {{"zh-Hans"}, "zh-Hans"},
        {{"zh-HK"}, "zh-Hant"},
        {{"ja"}, "ja"},
        {{"fr"}, "en"},
        {{"de-DE"}, "en"},       // a regional form not spelled as in the table
        {{"zh-Hans-CN"}, "en"},
        {{"fr", "de"}, "en"},    // only the first preference counts
        {{}, "en"},
    };
    for (const auto &[preferred, expected] : cases) {
        prefer(preferred);
        // The list may be empty, so its first element is read only after a check.
        EXPECT_EQ(LocalizedUtils::currentLanguageId(), expected) << (preferred.empty() ? "(none)" : preferred[0]);
    }
}

TEST_F(Localization, ChosenLanguageOverridesThePreferenceAndIsStored)
{
    prefer({"de"});
    LocalizedUtils::setCurrentLanguageId("ja");
    EXPECT_EQ(LocalizedUtils::currentLanguageId(), "ja");
    // Written to the user defaults file at once.
    auto stored = storetest::readPlistWithPython(platform::UserDefaults::standard().filePath());
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)[CURRENT_LANGUAGE_KEY], "ja");

    // An identifier outside the six is ignored.
    LocalizedUtils::setCurrentLanguageId("fr");
    // The preference is still "de", so this answer shows that the rejected identifier did not
    // clear the earlier choice.
    EXPECT_EQ(LocalizedUtils::currentLanguageId(), "ja");
    // A stored value that is not one of the six does not override.
    platform::UserDefaults::standard().setString(CURRENT_LANGUAGE_KEY, "klingon");
    EXPECT_EQ(LocalizedUtils::currentLanguageId(), "de");
}

TEST_F(Localization, LookupFallsBackFromTheLanguageToEnglishToTheCommentToTheKey)
{
    prefer({"de"});
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("greeting", "Hi"), "Hallo");
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("only.en", "comment"), "English only");
    // The key exists in the German table, but its value is the marker, which the lookup treats
    // like a missing entry.
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("marked", "comment"), "Marked in English");
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("nowhere", "The comment"), "The comment");
    // Without a comment the key is the last resort, so the user sees some text even for an unknown
    // key.
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("nowhere"), "nowhere");

    prefer({"zh-HK"});
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("greeting", "Hi"), "你好");
    // A missing language folder gives no table; the lookup uses English.
    prefer({"sv"});
    EXPECT_EQ(LocalizedUtils::bundleForLangId("sv"), nullptr);
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("greeting", "Hi"), "Hello");
}

TEST_F(Localization, AFolderThatAppearsLaterIsFound)
{
    // A failed lookup must not be remembered, or the call after the table is written would still
    // give null.
    EXPECT_EQ(LocalizedUtils::bundleForLangId("ja"), nullptr);
    table("ja", "\"greeting\" = \"こんにちは\";");
    // From here on the name refers to this variable and hides the fixture's method, so the file
    // has to be written before this line.
    auto table = LocalizedUtils::bundleForLangId("ja");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->lookup("greeting"), std::optional<std::string>("こんにちは"));
    // The pointers are compared: a second request has to return the same table object, not a newly
    // parsed one.
    EXPECT_EQ(LocalizedUtils::bundleForLangId("ja"), table); // cached
}

TEST_F(Localization, WithNoTablesAtAllTheCommentIsShown)
{
    // The English table goes away along with the German one. Tables already loaded from another
    // resources folder must not answer once the path has changed.
    platform::Container::shared().setResourcesPath(container.dir().mkdir("empty-resources"));
    prefer({"de"});
    EXPECT_EQ(LocalizedUtils::localizedStringForKeyComment("greeting", "Hi"), "Hi");
}

TEST(LocalizationNames, DisplayNamesOfTheSixLanguages)
{
    // The last two rows are not supported languages: an unknown identifier, even an empty one,
    // comes back unchanged. That is why there are eight rows but six languages.
    const std::pair<const char *, const char *> cases[] = {
        {"en", "English"}, {"zh-Hans", "简体中文"}, {"zh-Hant", "繁體中文"},
        {"ja", "日本語"},  {"de", "Deutsch"},       {"sv", "Svenska"},
        {"fr", "fr"},      {"", ""},
    };
    for (const auto &[id, name] : cases)
        EXPECT_EQ(LocalizedUtils::languageDisplayNameForId(id), name) << id;
    EXPECT_EQ(LocalizedUtils::languages().size(), 6u);
}

// ---- The application's own tables ----

namespace {

// The path points into the source tree named by the build configuration, so these tests need that
// tree at run time.
std::string tablePath(const std::string &lang)
{
    return std::string(MORDAX_SOURCE_DIR) + "/resources/" + lang + ".lproj/Localizable.strings";
}

std::set<std::string> keysOf(const std::string &lang)
{
    platform::Error error;
    auto table = StringsTable::load(tablePath(lang), &error);
    // A non-void function cannot use the ASSERT macros, so a failed load is recorded here and the
    // caller receives an empty set.
    EXPECT_TRUE(table) << lang << ": " << error;
    std::set<std::string> keys;
    if (table)
        for (const auto &[key, value] : table->entries())
            keys.insert(key);
    return keys;
}

// The literal keys given to the lookup in a source text.
std::vector<std::string> keysInText(const std::string &text)
{
    // The whitespace parts also match newlines, so a key on the line after the parenthesis is
    // found. Inside the quotes a backslash is taken together with the next character, so an
    // escaped quote does not end the key. The captured key stays as written in the source, with
    // its escapes undecoded.
    static const std::regex call(R"(localizedStringForKeyComment\s*\(\s*\"((?:[^\"\\]|\\.)*)\")");
    std::vector<std::string> keys;
    // A default-constructed iterator marks the end of the matches.
    for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
        keys.push_back((*it)[1].str());
    return keys;
}

// Every literal key given to the lookup anywhere in the sources.
std::map<std::string, std::string> keysLookedUpInSources()
{
    std::map<std::string, std::string> found; // key -> first file using it
    for (const auto &item : std::filesystem::recursive_directory_iterator(std::string(MORDAX_SOURCE_DIR) + "/src")) {
        auto ext = item.path().extension().string();
        if (!item.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".mm" && ext != ".hpp"))
            continue;
        std::ifstream in(item.path());
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        // An existing entry is left alone by emplace, so the first file visited is the one
        // reported. Directory order is unspecified, so that file can differ between machines. The
        // scan works on plain text, so a call inside a comment counts too.
        for (const auto &key : keysInText(text))
            found.emplace(key, item.path().string());
    }
    return found;
}

} // namespace

TEST(StringTables, TheSourceScanFindsEveryFormOfTheCall)
{
    // The fourth call passes a variable and must be skipped. Keys put together at run time are
    // therefore not covered by the check against the English table.
    const std::string source =
        "auto a = LocalizedUtils::localizedStringForKeyComment(\"one.key\", \"One\");\n"
        "auto b = LocalizedUtils::localizedStringForKeyComment(\n    \"two.key\",\n    \"Two\");\n"
        "auto c = localizedStringForKeyComment( \"three\" );\n"
        "auto d = LocalizedUtils::localizedStringForKeyComment(variable, \"Not a literal\");\n";
    EXPECT_EQ(keysInText(source), (std::vector<std::string>{"one.key", "two.key", "three"}));
}

TEST(StringTables, EverySourceKeyIsInTheEnglishTable)
{
    auto english = keysOf("en");
    // Stops here if the table could not be loaded, instead of reporting every key as missing.
    ASSERT_FALSE(english.empty());
    for (const auto &[key, file] : keysLookedUpInSources())
        EXPECT_TRUE(english.count(key)) << "\"" << key << "\" used in " << file << " is missing from en.lproj";
}

TEST(StringTables, EveryLanguageHasExactlyTheEnglishKeys)
{
    // Both directions are compared, so leftover keys are caught as well as missing ones. Only the
    // keys count: a value still written in English passes.
    auto english = keysOf("en");
    for (const char *lang : {"zh-Hans", "zh-Hant", "ja", "de", "sv"}) {
        auto keys = keysOf(lang);
        for (const auto &key : keys)
            EXPECT_TRUE(english.count(key)) << lang << " has \"" << key << "\", which English lacks";
        for (const auto &key : english)
            EXPECT_TRUE(keys.count(key)) << lang << " lacks a translation of \"" << key << "\"";
    }
}
