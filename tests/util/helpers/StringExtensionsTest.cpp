/*
 * Checks the nsstring text helpers, and the smaller error and folder helpers, by calling them with
 * fixed inputs and comparing exact results. Much of the work sits in tables: a local Case array
 * pairs inputs with expected values, one loop runs the rows, and the streamed input names the row
 * that failed. Text is UTF-8 spelled as byte escapes, so a row can hold malformed bytes or
 * characters whose two cases differ in length. The tests share no variables of their own, though
 * the random suffix test reseeds the process-wide C generator.
 */
#include "util/NSError+Vantrel.h"
#include "util/NSFileManager+Vantrel.h"
#include "util/NSString+Vantrel.h"
#include "util/NSString+cppstring_additions.h"

#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

#include "platform/foundation/Container.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

using namespace nsstring;

// --- Trimming and emptiness -------------------------------------------------

TEST(StringExtensions, TrimRemovesWhiteSpaceAndLineBreaksAtBothEndsOnly)
{
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {"\t\n\r abc \r\n\t", "abc"},
        {" a b ", "a b"},
        {"\v\fx\v\f", "x"},
        {"\xC2\xA0no-break\xC2\xA0", "no-break"},          // U+00A0
        {"\xE3\x80\x80ideographic\xE3\x80\x80", "ideographic"}, // U+3000
        {"\xE2\x80\xA8line\xE2\x80\xA9", "line"},           // U+2028, U+2029
        {"\xC2\x85next", "next"},                           // U+0085
        {"  \xC3\xA9t\xC3\xA9  ", "\xC3\xA9t\xC3\xA9"},      // é kept
        {" \xFF ", "\xFF"},                                 // a stray byte is content
        {" \n\t ", ""},
    };
    for (const auto &c : cases) {
        // Both functions run over the same rows, so a change to what counts as white space in one
        // must be made in the other too.
        EXPECT_EQ(trim(c.in), c.out) << "input: " << c.in;
        EXPECT_EQ(trimmedString(c.in), c.out) << "input: " << c.in;
    }
}

TEST(StringExtensions, IsEmptyCountsTextOfOnlyWhiteSpaceAsEmpty)
{
    struct Case {
        const char *in;
        bool empty;
    } cases[] = {
        {"", true},
        {"   ", true},
        {" \t\n", true},
        {"\r\n", true},
        {" a ", false},
        {".", false},
        {"\xE2\x80\x83", true}, // em space
    };
    for (const auto &c : cases)
        EXPECT_EQ(isEmpty(c.in), c.empty) << "input: [" << c.in << "]";
}

// --- Prefix, suffix and case ------------------------------------------------

TEST(StringExtensions, PrefixAndSuffixTests)
{
    // A missing text and an empty one give the same answer: false in all four columns, although an
    // empty string is by usual logic a prefix of anything. In the last row the bytes C3 84 and C3
    // A4 differ, so the exact tests fail, while the folded text covers the whole string and is
    // both prefix and suffix.
    struct Case {
        const char *self;
        std::optional<std::string_view> text;
        bool starts, startsIgnoreCase, ends, endsIgnoreCase;
    } cases[] = {
        {"ftp://host/a", "ftp://", true, true, false, false},
        {"FTP://host/a", "ftp://", false, true, false, false},
        {"sftp://host", "ftp://", false, false, false, false},
        {"file.TXT", ".txt", false, false, false, true},
        {"file.txt", ".txt", false, false, true, true},
        {"abc", "abc", true, true, true, true},
        {"ab", "abc", false, false, false, false},
        {"abc", std::nullopt, false, false, false, false},
        {"abc", "", false, false, false, false},
        {"\xC3\x84RGER", "\xC3\xA4rger", false, true, false, true}, // Ä / ä
    };
    for (const auto &c : cases) {
        // Four expectations share one row, so the trace names it for whichever fails. The optional
        // is tested before it is dereferenced, because one row holds no text.
        SCOPED_TRACE(std::string(c.self) + " / " + (c.text ? std::string(*c.text) : "(none)"));
        EXPECT_EQ(startsWith(c.self, c.text), c.starts);
        EXPECT_EQ(startsWithIgnoreCase(c.self, c.text), c.startsIgnoreCase);
        EXPECT_EQ(endsWith(c.self, c.text), c.ends);
        EXPECT_EQ(endsWithIgnoreCase(c.self, c.text), c.endsIgnoreCase);
    }
}

TEST(StringExtensions, EqualityWithoutRegardToCase)
{
    EXPECT_TRUE(isEqualToStringIgnoreCase("NO", "no"));
    // The literal is split after \x9F because a hex escape takes as many hex digits as follow; "e"
    // and "E" would otherwise become part of the byte's value.
    EXPECT_TRUE(isEqualToStringIgnoreCase("Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E")); // ß has no simple upper form
    // The last letter pair is D0 A0 against D1 80: the lead byte changes as well, so folding has
    // to work on decoded characters and cannot flip a bit in single bytes.
    EXPECT_TRUE(isEqualToStringIgnoreCase("\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80")); // МИР / мир
    EXPECT_TRUE(isEqualToStringIgnoreCase("", ""));
    EXPECT_FALSE(isEqualToStringIgnoreCase("no", "non"));
    EXPECT_FALSE(isEqualToStringIgnoreCase("yes", "no"));
    // Only letters have a case: "@" and "`", "[" and "{" differ by the same bit as "A" and "a".
    EXPECT_FALSE(isEqualToStringIgnoreCase("@[", "`{"));
    // Three bytes equal one byte here, so unequal byte lengths cannot be used as a quick reason to
    // answer false.
    EXPECT_TRUE(isEqualToStringIgnoreCase("\xE2\x84\xAA", "k")); // the Kelvin sign folds to an ASCII letter
    // The matched prefix takes four bytes of the string although the text has two, so cutting the
    // string at the text's byte length would miss it.
    EXPECT_TRUE(startsWithIgnoreCase("\xE2\x84\xAA" "B", "kb"));
    // Bytes that are not UTF-8 only equal themselves.
    EXPECT_TRUE(isEqualToStringIgnoreCase("a\xFF", "A\xFF"));
    EXPECT_FALSE(isEqualToStringIgnoreCase("a\xFF", "a\xFE"));
}

TEST(StringExtensions, ContainsWithoutRegardToCase)
{
    EXPECT_TRUE(containsIgnoreCase("Quarterly Report.pdf", "REP"));
    EXPECT_TRUE(containsIgnoreCase("\xC3\x84pfel.txt", "\xC3\xA4pf")); // Äpfel / äpf
    EXPECT_TRUE(containsIgnoreCase("x\xC3\xA4", "\xC3\x84"));
    // The empty text is found nowhere, the same rule that the prefix and suffix tests keep.
    EXPECT_FALSE(containsIgnoreCase("report", ""));
    EXPECT_FALSE(containsIgnoreCase("rep", "report"));
    EXPECT_FALSE(containsIgnoreCase("Apfel", "\xC3\xA4"));
    // A finder holds the text to look for, so one object can be asked about many names.
    CaseInsensitiveFinder finder("rEp");
    EXPECT_TRUE(finder.foundIn("prepare"));
    EXPECT_FALSE(finder.foundIn("r e p"));
}

TEST(StringExtensions, TheFinderFoldsTheTextAsTheNamesWhateverTheirScript)
{
    // Folding removes case but not accents: "é" is found in "cafÉ" but not in "cafe". In the row
    // that looks for "e" in "cafÉe", the match is the plain letter at the end, not the accented
    // one.
    struct Case {
        const char *text, *name;
        bool found;
    };
    const Case cases[] = {
        {"REP", "prepare.TXT", true},
        {"txt", "prepare.TXT", true},
        {"prepare.txtx", "prepare.txt", false},
        {"\xE2\x84\xAA", "kelvin.txt", true},          // the Kelvin sign folds to "k"
        {"\xE2\x84\xAA" "el", "KELVIN", true},
        {"\xC3\xA9", "cafe.txt", false},                // "é" is not "e"
        {"\xC3\xA9", "caf\xC3\x89.txt", true},         // "é" in "cafÉ"
        {"e", "caf\xC3\x89" "e", true},
        {"a\xFF", "xA\xFFy", true},                     // bytes that are not UTF-8 equal themselves
        {"a\xFE", "xA\xFFy", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CaseInsensitiveFinder(c.text).foundIn(c.name), c.found) << c.text << " in " << c.name;
}

TEST(StringExtensions, ALongerTextNarrowsTheTextItHolds)
{
    // a.narrows(b) holds when b's text, case folded, lies anywhere inside a's, not just at its
    // start. A name that contains the longer text must then contain the shorter one, so names
    // found by a are among those found by b.
    EXPECT_TRUE(CaseInsensitiveFinder("Rep").narrows(CaseInsensitiveFinder("re")));
    EXPECT_TRUE(CaseInsensitiveFinder("report").narrows(CaseInsensitiveFinder("EPO")));
    EXPECT_TRUE(CaseInsensitiveFinder("rep").narrows(CaseInsensitiveFinder("rep")));
    // The direction matters: "ep" is the shorter text, and a name such as "step" holds it without
    // holding "rep".
    EXPECT_FALSE(CaseInsensitiveFinder("ep").narrows(CaseInsensitiveFinder("rep")));
    EXPECT_FALSE(CaseInsensitiveFinder("rex").narrows(CaseInsensitiveFinder("rep")));
    // An empty text does not count as held, in line with containsIgnoreCase, which does not find
    // it.
    EXPECT_FALSE(CaseInsensitiveFinder("rep").narrows(CaseInsensitiveFinder("")));
}

TEST(StringExtensions, ContainsComparesExactlyAndNeverFindsTheEmptyText)
{
    EXPECT_FALSE(contains("abc", "B"));
    EXPECT_TRUE(contains("abc", "b"));
    EXPECT_TRUE(contains("assets-library://asset", "assets-library://"));
    EXPECT_FALSE(contains("abc", ""));
    // std::string's own find reports an empty text at position 0, even in an empty string, so this
    // answer needs a case of its own.
    EXPECT_FALSE(contains("", ""));
    EXPECT_FALSE(contains("ab", "abc"));
}

TEST(StringExtensions, MatchPatternLetsDotCrossLineBreaksAndRefusesBadPatterns)
{
    EXPECT_TRUE(matchPattern("first\nsecond", "first.second"));
    // The pattern may match any part of the text: "\d+" is satisfied by the "123" in "abc123". A
    // caller that wants the whole text matched must add the anchors itself.
    EXPECT_TRUE(matchPattern("abc123", "\\d+"));
    EXPECT_TRUE(matchPattern("x-report-2013.pdf", "report-\\d{4}"));
    EXPECT_FALSE(matchPattern("abc", "\\d"));
    // A pattern that cannot be compiled gives false, the same answer as no match, and no exception
    // reaches the caller.
    EXPECT_FALSE(matchPattern("abc", "(unclosed"));
    EXPECT_FALSE(matchPattern("abc", "[z-a]"));
    EXPECT_TRUE(matchPattern("\xE6\x97\xA5\xE6\x9C\xAC", "^..$")); // two characters, six bytes
}

// --- Occurrences, numbers, dates, random suffix ------------------------------

TEST(StringExtensions, OccurrencesAreCountedWithoutOverlapFromTheLeft)
{
    // The search resumes after the end of a match. In "aaaa" it finds "aa" at 0 and at 2, giving
    // 2, where overlapping matches would give 3; in "aaa" one letter is left over, giving 1. An
    // empty text counts as 0, which also avoids a search that would not advance.
    struct Case {
        const char *self, *text;
        std::size_t n;
    } cases[] = {
        {"aaaa", "aa", 2}, {"aaa", "aa", 1}, {"a,b,,c", ",", 3}, {"abc", "x", 0}, {"", "a", 0}, {"abc", "", 0},
        {"abcabc", "abc", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(occurrencesOfString(c.self, c.text), c.n) << c.self << " / " << c.text;
}

TEST(StringExtensions, ThePlaceholderIsReplacedOnceAndTheValueIsNotSearched)
{
    // Only the first "%@" is replaced, and a value that is itself "%@" stays as inserted. "% @"
    // with a space between is ordinary text and is passed over.
    struct Case {
        const char *self, *value, *expected;
    } cases[] = {
        {"Check out %@", "mordax", "Check out mordax"},
        {"%@ and %@", "a", "a and %@"},
        {"no placeholder", "x", "no placeholder"},
        {"", "x", ""},
        {"'%@' exists", "%@", "'%@' exists"},
        {"100%@", "", "100"},
        {"% @ %@", "v", "% @ v"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(replacingFirstPlaceholder(c.self, c.value), c.expected) << c.self << " / " << c.value;
}

TEST(StringExtensions, CommasGroupThousands)
{
    // Grouping applies to positive numbers from 1000 up; negative ones are written as plain
    // digits. INT64_MIN has no positive counterpart in int64_t, so code that negates the number
    // first would overflow on that row.
    struct Case {
        int64_t n;
        const char *text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1005, "1,005"},
        {1000000, "1,000,000"},
        {1234567, "1,234,567"},
        {100010, "100,010"},
        {-1234567, "-1234567"},
        {INT64_MAX, "9,223,372,036,854,775,807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(commasForNumber(c.n), c.text) << c.n;
}

TEST(StringExtensions, DateReadsMonthDayYearAtLocalMidnight)
{
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 113 and 11 stand for December 2013.
    tm.tm_year = 2013 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    // A negative value lets mktime work out whether daylight saving applies. It reads the fields
    // in the local time zone, so the expected value follows the machine that runs the test.
    tm.tm_isdst = -1;
    const double expectedUnix = static_cast<double>(std::mktime(&tm));

    auto parsed = date("12-31-2013");
    // This has to stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*parsed), expectedUnix);

    // The shape alone is not enough: "02-30-2013" and "13-01-2013" have the right digits and
    // dashes but name no real day, and "12-31-2013x" has text left over after a valid date.
    for (const char *bad : {"2013-12-31", "12/31/2013", "", "12-31-2013x", "02-30-2013", "13-01-2013", "abc"})
        EXPECT_FALSE(date(bad).has_value()) << bad;
}

TEST(StringExtensions, RandomSuffixComesFromTheAlphabetWithLengthsBelow32)
{
    EXPECT_EQ(randomSuffixAlphabet(), "\t 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // A fixed seed makes the draws repeatable, so the coverage checks after the loop do not pass
    // on one run and fail on the next.
    std::srand(20131231);
    std::set<std::size_t> lengths;
    std::set<char> used;
    // With 32 possible lengths, evenly spread draws would give each about 94 times in 3000 rounds,
    // and the suffixes would average 15.5 characters, about 46,500 in all. A much smaller count
    // could leave a length or character unseen.
    for (int i = 0; i < 3000; ++i) {
        std::string out = stringByAppendingRandomStringOfRandomLength("name");
        ASSERT_EQ(out.substr(0, 4), "name");
        std::string suffix = out.substr(4);
        ASSERT_LT(suffix.size(), 32u);
        lengths.insert(suffix.size());
        for (char c : suffix) {
            // The character is printed as a number because a tab or another control character
            // would be hard to see in the message.
            ASSERT_NE(randomSuffixAlphabet().find(c), std::string_view::npos) << int(c);
            used.insert(c);
        }
    }
    // Every length from 0 to 31 and every character of the alphabet turns up.
    EXPECT_EQ(lengths.size(), 32u);
    // Tab and space, 10 digits and two sets of 26 letters make 64.
    EXPECT_EQ(used.size(), 64u);

    // The same seed gives the same suffix.
    std::srand(7);
    std::string a = stringByAppendingRandomStringOfRandomLength("");
    std::srand(7);
    EXPECT_EQ(stringByAppendingRandomStringOfRandomLength(""), a);
}

// --- Paths and URLs ------------------------------------------------------------

TEST(StringExtensions, AppendingAComponentKeepsExactlyOneSlashAndNeverNormalises)
{
    // Leading slashes of the component are dropped and one slash joins the parts, using the one at
    // the end of the string if it is there. A component of just "/" is kept as a name, so "folder"
    // and "folder/" both become "folder//". Double slashes already inside the string stay, as in
    // "//abs".
    struct Case {
        const char *self, *component, *out;
    } cases[] = {
        {"ftp://host/folder", "file.txt", "ftp://host/folder/file.txt"},
        {"ftp://host/folder", "/file.txt", "ftp://host/folder/file.txt"},
        {"ftp://host/folder", "///file.txt", "ftp://host/folder/file.txt"},
        {"ftp://host/", "file.txt", "ftp://host/file.txt"},
        {"ftp://host/", "//file.txt", "ftp://host/file.txt"},
        {"ftp://host/folder", "/", "ftp://host/folder//"},
        {"ftp://host/folder/", "/", "ftp://host/folder//"},
        {"ftp://host/", "/", "ftp://host//"},
        {"sftp://h:22//abs", "x", "sftp://h:22//abs/x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringByAppendingPathComponentDirectly(c.self, c.component), c.out) << c.self << " + " << c.component;
}

TEST(StringExtensions, DeletingTheLastComponentCutsAtTheLastSlash)
{
    struct Case {
        const char *self, *out;
    } cases[] = {
        {"ftp://host/folder/file.txt", "ftp://host/folder"},
        {"ftp://host/file.txt", "ftp://host"},
        {"ftp://host/", "ftp://host"},
        {"ftp://host/folder/", "ftp://host/folder"},
        {"/a/b", "/a"},
        {"/a", ""},
        {"name", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringByDeletingLastPathComponentDirectly(c.self), c.out) << c.self;
}

TEST(StringExtensions, SchemeRemovalAndPathOfAUrlText)
{
    EXPECT_EQ(stringByDeletingProtocolSymbol("ftp://host/a"), "host/a");
    // The cut is made after the first "://"; a later one is part of the remaining text.
    EXPECT_EQ(stringByDeletingProtocolSymbol("ftp://x://host/a"), "host/a");
    EXPECT_EQ(stringByDeletingProtocolSymbol("/local/path"), "/local/path");

    // The path starts at the first slash after the host, and no slash there gives nullopt, which
    // differs from "/" for the root. One trailing slash is removed, but not the last remaining
    // one: "//" becomes "/", and "//root//" becomes "//root/".
    struct Case {
        const char *url;
        std::optional<std::string> path;
    } cases[] = {
        {"ftp://host:2100/pub/folder/", "/pub/folder"},
        {"ftp://host/pub/file.txt", "/pub/file.txt"},
        {"ftp://host/", "/"},
        {"ftp://host", std::nullopt},
        {"sftp://user@host:22", std::nullopt},
        {"ftps://host//", "/"},
        {"ftp://host//root//", "//root/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(relativePath(c.url), c.path) << c.url;
}

TEST(StringExtensions, UrlEscapingEscapesEveryByteOutsideTheKeptSet)
{
    // Slash, colon and "@" are kept, so a whole path can be passed without losing its separators.
    // The percent sign is escaped, so escaping twice changes the text again: "%20" becomes
    // "%2520". Characters outside ASCII are escaped byte by byte, two escapes for "é" and three
    // for "日".
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"abcXYZ019-_.~*/:@", "abcXYZ019-_.~*/:@"},
        {"a b", "a%20b"},
        {"!'();&=+$,?%#[]", "%21%27%28%29%3B%26%3D%2B%24%2C%3F%25%23%5B%5D"},
        {"100%", "100%25"},
        {"%20", "%2520"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xE6\x97\xA5", "%E6%97%A5"},
        {"a\"<>\\^`{|}", "a%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringByEscapingForURL(c.in), c.out) << c.in;
}

TEST(StringExtensions, TemporaryFilePathsLieInTheApplicationsOwnTemporaryFolder)
{
    testsupport::ScopedContainer container;
    std::string a = pathForTemporaryFileWithPrefix("upload");
    std::string b = pathForTemporaryFileWithPrefix("upload");
    const std::string tmp = platform::Container::shared().tmpPath();
    // Checked with an assertion that ends the test, since substr below throws if the path is
    // shorter than the folder's name plus a slash.
    ASSERT_EQ(a.substr(0, tmp.size() + 1), tmp + "/");
    std::string name = a.substr(tmp.size() + 1);
    ASSERT_EQ(name.size(), std::string("upload-").size() + 36);
    EXPECT_EQ(name.substr(0, 7), "upload-");
    EXPECT_NE(a, b);
    // The call only makes up a path and creates no file; that is left to the caller.
    EXPECT_FALSE(std::filesystem::exists(a));
}

// --- Plain unit strings -----------------------------------------------------

TEST(StringExtensions, UnitStringsRoundTripEveryPlane)
{
    // The four characters take 1, 2, 3 and 4 bytes in UTF-8, so each encoded length is exercised.
    const std::string text = "A\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"; // A é 日 😀
    EXPECT_EQ(getstring(text), text);
    EXPECT_EQ(getu32string(text), std::u32string(U"A\u00E9\u65E5\U0001F600"));
    // The wide literal is encoded by the compiler for the platform's own wchar_t, so the
    // expectation holds whether that type has 16 or 32 bits.
    EXPECT_EQ(getwstring(text), std::wstring(L"A\u00E9\u65E5\U0001F600"));
    EXPECT_EQ(getu16string(text), std::u16string(u"A\u00E9\u65E5\U0001F600"));
    EXPECT_EQ(getu16string(text).size(), 5u); // the emoji is a surrogate pair

    EXPECT_EQ(stringWithu32string(getu32string(text)), text);
    EXPECT_EQ(stringWithwstring(getwstring(text)), text);
    EXPECT_EQ(stringWithu16string(getu16string(text)), text);
    EXPECT_EQ(stringWithstring(text.c_str()), text);
}

TEST(StringExtensions, UnitStringsRefuseWhatTheyCannotConvert)
{
    // 8-bit units stop at the first zero.
    const char withZero[] = "ab\0cd";
    EXPECT_EQ(stringWithstring(withZero), "ab");
    EXPECT_EQ(stringWithstring(nullptr), std::nullopt);
    // C3 opens a two-byte sequence and the string ends before its second byte.
    EXPECT_EQ(stringWithstring("\xC3"), std::nullopt);

    const char16_t lone[] = {u'a', 0xD800, u'b'};
    // A high surrogate must be followed by a low one, and here "b" follows. The single bad unit
    // refuses the whole text, including the good letters around it.
    EXPECT_EQ(stringWithu16string(std::u16string_view(lone, 3)), std::nullopt);
    const char16_t trailing[] = {0xDC00};
    EXPECT_EQ(stringWithu16string(std::u16string_view(trailing, 1)), std::nullopt);
    const char32_t tooLarge[] = {0x110000};
    // The largest code point is 0x10FFFF, so this is the first value past the end.
    EXPECT_EQ(stringWithu32string(std::u32string_view(tooLarge, 1)), std::nullopt);
    const char32_t surrogate[] = {0xDFFF};
    EXPECT_EQ(stringWithu32string(std::u32string_view(surrogate, 1)), std::nullopt);

    // Text that is not UTF-8 cannot be encoded: empty.
    EXPECT_TRUE(getu16string("ab\xFF").empty());
    EXPECT_TRUE(getu32string("ab\xFF").empty());
    // Failure in this direction shows as an empty string, not as nullopt. These three bytes would
    // decode to D800, which UTF-8 does not allow.
    EXPECT_TRUE(getwstring("\xED\xA0\x80").empty()); // an encoded surrogate
}

// --- Errors ---------------------------------------------------------------------

TEST(ErrorExtensions, ErrorsCarryTheSmbDomainTheCodeAndTheMessageWhenGiven)
{
    platform::Error withText = nserror::errorWithDescriptionErrorCode("Cannot open file to write", nserror::kSMBErrorLocalFile);
    EXPECT_EQ(withText.domain, "SMB");
    // The literal number fixes the value of the constant, so renumbering it fails here.
    EXPECT_EQ(withText.code, 1004);
    EXPECT_EQ(withText.localizedDescription, "Cannot open file to write");

    platform::Error bare = nserror::errorWithDescriptionErrorCode(std::nullopt, 67);
    EXPECT_EQ(bare.domain, "SMB");
    EXPECT_EQ(bare.code, nserror::kSMBErrorLoginDenied);
    EXPECT_TRUE(bare.localizedDescription.empty());

    platform::Error negative = nserror::errorWithDescriptionErrorCode("x", -5);
    // The code is passed through unchanged, with no check that it is one of the named constants.
    EXPECT_EQ(negative.code, -5);
}

// --- File manager -------------------------------------------------------------

TEST(FileManagerExtensions, OnlyARealFolderIsADirectory)
{
    testsupport::TempDir dir;
    std::string folder = dir.mkdir("folder");
    std::string file = dir.write("file.txt", "x");
    // Creating the links must succeed: isDirectory also answers false for a missing path, so a
    // link that was not made would let the checks below pass without testing anything.
    ASSERT_EQ(::symlink(folder.c_str(), dir.file("link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("missing").c_str(), dir.file("dangling").c_str()), 0);

    EXPECT_TRUE(nsfilemanager::isDirectory(folder));
    EXPECT_TRUE(nsfilemanager::isDirectory(folder + "/"));
    EXPECT_FALSE(nsfilemanager::isDirectory(file));
    // The link itself is judged, not its target, so the lookup must not follow links as stat does.
    // Code that walks folders with this answer does not descend through a link.
    EXPECT_FALSE(nsfilemanager::isDirectory(dir.file("link-to-folder")));
    EXPECT_FALSE(nsfilemanager::isDirectory(dir.file("dangling")));
    EXPECT_FALSE(nsfilemanager::isDirectory(dir.file("missing")));
    EXPECT_FALSE(nsfilemanager::isDirectory(""));
}

} // namespace
