/*
 * Pins down two ways of ordering texts: compare, whose result depends on option bits, and
 * localizedCaseInsensitiveCompare, which follows the current locale. Both are expected to return
 * exactly -1, 0 or 1. The last test ties the locale comparison to the keys of
 * LocalizedCaseInsensitiveKeys, which must give the same order. The locale set by a test outlives
 * it, so the tests that set one end by passing nullopt, and they use EXPECT checks so that a
 * failure still reaches that last call.
 */
#include "platform/foundation/StringCompare.h"

#include "platform/foundation/Locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace platform::text;

namespace {

TEST(StringCompare, OptionsOfTheFolderPickerOrder)
{
    const unsigned all = CompareCaseInsensitive | CompareNumeric | CompareWidthInsensitive | CompareForcedOrdering;
    ASSERT_EQ(all, 833u);
    struct Case {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"A", "b", -1},
        {"b", "A", 1},
        {"Folder 2", "Folder 10", -1},
        {"Folder 010", "Folder 9", 1},
        {"file1", "file01", 1},      // equal as numbers: the literal order decides
        {"abc", "ABC", 1},           // equal but for case: literal order ("A" < "a")
        {"ＡＢＣ", "abc", 1},        // full-width forms are equal but for the literal tie-break
        {"ＡＢＣ１０", "abc9", 1},    // full-width digits count as digits
        {"x", "x", 0},
        {"a", "ab", -1},
        {"/docs/Inbox", "/docs/inbox2", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(compare(c.a, c.b, all), c.expected);
        // Swapping the arguments must flip the sign, and 0 stays 0. Exact values are wanted: a
        // result of -5 would fail here although it sorts the same way.
        EXPECT_EQ(compare(c.b, c.a, all), -c.expected);
    }
    // Without the forced ordering, texts equal under the other options are equal.
    EXPECT_EQ(compare("abc", "ABC", CompareCaseInsensitive), 0);
    EXPECT_EQ(compare("ＡＢＣ", "abc", CompareCaseInsensitive | CompareWidthInsensitive), 0);
    EXPECT_EQ(compare("f10", "f9", 0), -1); // literally, "1" < "9"

    std::vector<std::string> names{"Folder 10", "b", "Folder 2", "A"};
    // std::sort needs a strict order, so only a negative result counts as less; with <= 0 two
    // equal names would each come before the other.
    std::sort(names.begin(), names.end(), [&](const auto &x, const auto &y) { return compare(x, y, all) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "Folder 2", "Folder 10"}));
}

TEST(StringCompare, LocalizedCaseInsensitiveFollowsTheCurrentLocale)
{
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("en_US"));
    EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "APPLE"), 0);
    EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "Banana"), -1);
    EXPECT_EQ(localizedCaseInsensitiveCompare("résumé", "resume"), 1); // accents still count
    EXPECT_EQ(localizedCaseInsensitiveCompare("Äpfel", "Zebra"), -1);
    // Swedish sorts Ä after Z.
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("sv_SE"));
    EXPECT_EQ(localizedCaseInsensitiveCompare("Äpfel", "Zebra"), 1);
    // The C and POSIX locales order as people read too, never capitals first.
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("en_US_POSIX"));
    EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "Banana"), -1);
    EXPECT_EQ(localizedCaseInsensitiveCompare("zeta", "Zeta"), 0);
    // Accents weigh less than letters: a and p match, then f comes before p, so the Ä does not
    // decide.
    EXPECT_EQ(localizedCaseInsensitiveCompare("Äpfel", "apple"), -1);
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::nullopt);
}

TEST(StringCompare, SortKeysOrderTextsAsTheLocalizedComparisonDoes)
{
    // Two of the texts are not valid UTF-8, and keys and comparison must agree on those too. The
    // literal is split before "bad" because b, a and d are hexadecimal digits and would be read as
    // part of the escape.
    const std::vector<std::string> texts{"apple", "APPLE", "Banana", "résumé", "resume", "Äpfel", "Zebra", "zeta",
                                         "Zeta", "", "a", "file10", "file9", "日本", "\xff\xfe" "bad", "ok\xc3",
                                         "😀 smile", "ＡＢＣ", "abc"};
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const char *locale : {"en_US", "sv_SE", "de_DE", "en_US_POSIX"}) {
        SCOPED_TRACE(locale);
        platform::Locale::setCurrentLocaleIdentifierForTesting(std::string(locale));
        // Built anew after each locale change, so that the keys and the comparison work under the
        // same locale.
        const LocalizedCaseInsensitiveKeys keys;
        for (const auto &a : texts)
            for (const auto &b : texts)
                EXPECT_EQ(sign(keys.key(a).compare(keys.key(b))), localizedCaseInsensitiveCompare(a, b))
                    << "\"" << a << "\" against \"" << b << "\"";
    }
    platform::Locale::setCurrentLocaleIdentifierForTesting(std::nullopt);
}

} // namespace
