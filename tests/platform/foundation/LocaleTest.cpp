/*
 * Checks how the POSIX locale variables become language tags, preferred languages and a locale
 * identifier, and how the testing overrides replace those answers. Tests that read the environment
 * first build a LocaleEnv, which sets the variables and puts the former values back when its scope
 * ends. The overrides belong to the whole process, so a test that sets one clears it with nullopt
 * before it ends.
 */
#include "platform/foundation/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using platform::Locale;
using Env = std::map<std::string, std::string>;

namespace {

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnv {
public:
    // A variable missing from values is unset, not left alone, so the machine's own settings
    // cannot leak into a test.
    explicit LocaleEnv(const std::map<std::string, std::string> &values)
    {
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char *old = std::getenv(name);
            // nullopt keeps "was unset" apart from "was empty". The text is copied because the
            // setenv below may invalidate the pointer from getenv.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            auto it = values.find(name);
            if (it != values.end())
                setenv(name, it->second.c_str(), 1);
            else
                unsetenv(name);
        }
    }
    ~LocaleEnv()
    {
        for (const auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Locale, PosixNamesBecomeLanguageTags)
{
    struct Case {
        const char *posix;
        const char *tag;
    } cases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"zh_CN", "zh-Hans-CN"}, {"zh_TW", "zh-Hant-TW"},
        {"zh_HK.UTF-8", "zh-Hant-HK"}, {"zh_SG", "zh-Hans-SG"}, {"sv_SE.ISO-8859-1", "sv-SE"},
        {"ja", "ja"}, {"en_US@euro", "en-US"}, {"sr_RS@latin", "sr-Latn-RS"}, {"pt_br", "pt-BR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Locale::languageTagFromPOSIX(c.posix), c.tag) << c.posix;
    // A codeset does not make C a language, so "C.UTF-8" is refused just like "C".
    for (const char *none : {"", "C", "POSIX", "C.UTF-8", "1_2", "de_D-E"})
        EXPECT_FALSE(Locale::languageTagFromPOSIX(none)) << none;
}

TEST(Locale, PreferredLanguagesFollowThePosixPrecedence)
{
    // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty LC_ALL counts as unset. A LANGUAGE
    // list replaces the single answer: with LANG de_AT, "de_DE:zh_HK:zh_SG" gives de, zh-HK and
    // zh-Hans.
    struct Case {
        Env env;
        std::vector<std::string> expected;
    } cases[] = {
        {{{"LANG", "de_DE.UTF-8"}}, {"de"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "sv_SE.UTF-8"}}, {"sv"}},
        {{{"LANG", "de_DE"}, {"LC_MESSAGES", "sv_SE"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja"}},
        {{{"LANG", "de_DE"}, {"LANGUAGE", "zh_TW:en_GB:de_DE"}}, {"zh-Hant", "en", "de"}},
        {{{"LANG", "de_AT"}, {"LANGUAGE", "de_DE:zh_HK:zh_SG"}}, {"de", "zh-HK", "zh-Hans"}},
        {{{"LANG", "C"}, {"LANGUAGE", "de_DE"}}, {"en"}}, // LANGUAGE does not count under C
        {{{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, {"zh-Hans"}},
        {{}, {"en"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Built inside the loop, so the environment is restored before the next case starts.
        LocaleEnv env(cases[i].env);
        EXPECT_EQ(Locale::preferredLanguages(), cases[i].expected) << "case " << i;
    }
}

TEST(Locale, CurrentLocaleIdentifier)
{
    {
        LocaleEnv env(Env{{"LANG", "de_DE.UTF-8"}});
        EXPECT_EQ(Locale::currentLocaleIdentifier(), "de_DE");
    }
    {
        LocaleEnv env(Env{{"LANG", "C.UTF-8"}});
        EXPECT_EQ(Locale::currentLocaleIdentifier(), "en_US_POSIX");
    }
    {
        LocaleEnv env(Env{{"LC_ALL", "sv"}});
        EXPECT_EQ(Locale::currentLocaleIdentifier(), "sv");
    }
}

TEST(Locale, TestingOverrideWinsUntilCleared)
{
    LocaleEnv env(Env{{"LANG", "de_DE.UTF-8"}});
    Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"zh-HK", "en"});
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"zh-HK", "en"}));
    Locale::setPreferredLanguagesForTesting(std::nullopt);
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"de"}));
}

} // namespace

TEST(Locale, IdentifierOverrideWinsUntilCleared)
{
    LocaleEnv env(Env{{"LANG", "de_DE.UTF-8"}});
    Locale::setCurrentLocaleIdentifierForTesting(std::string("ja_JP"));
    EXPECT_EQ(Locale::currentLocaleIdentifier(), "ja_JP");
    Locale::setCurrentLocaleIdentifierForTesting(std::nullopt);
    EXPECT_EQ(Locale::currentLocaleIdentifier(), "de_DE");
}
