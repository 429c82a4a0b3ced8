/*
 * Checks the hex digit lookup and the conversion of UTF-8 to UTF-16 against literal tables, where
 * ill-formed input expects one U+FFFD for each rejected byte.
 */
#include "platform/foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(HexDigits, ValueOfEveryDigitAndNothingElse)
{
    // The rejected characters include the direct neighbours of the accepted ranges: '/' and ':'
    // around the digits, '@' and '`' just before the letters, 'G' and 'g' just after 'F' and 'f'.
    // '\xC3' is negative where char is signed, so a table indexed by the plain char would be read
    // out of bounds.
    struct Case {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1},
                 {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xC3', -1}};
    for (const auto &c : cases)
        EXPECT_EQ(platform::hexDigitValue(c.c), c.value) << int(static_cast<unsigned char>(c.c));
}

TEST(Utf8ToUtf16, AsciiRunsAroundOtherBytesAtEveryPlace)
{
    struct Case {
        std::string utf8;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"abcdefghijklmnopq", u"abcdefghijklmnopq"},
        {"abcdefg\xC3\xA9hijklmnop", u"abcdefg\u00E9hijklmnop"},  // across an eight-byte block
        {"abcdefgh\xF0\x9F\x98\x80xyz", u"abcdefgh\U0001F600xyz"}, // two units
        {"abcdefgh\xFFijklmnop", u"abcdefgh\uFFFDijklmnop"},
        {"abcdefgh\xE2\x82", u"abcdefgh\uFFFD\uFFFD"},                // cut short at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                                 // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},                       // a surrogate
        {"\x7F\x01 tab\tnew\nline\r\n", u"\x7F\x01 tab\tnew\nline\r\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(platform::utf16FromUTF8(c.utf8), c.units) << c.utf8;
    // A long text: every unit in place.
    std::string longText;
    std::u16string longUnits;
    for (int i = 0; i < 1000; ++i) {
        // Seven rounds add 3 + 6 * 9 = 57 bytes, one more than seven eight-byte blocks, so each
        // euro sign starts one place later in its block than the last.
        longText += i % 7 == 0 ? "\xE2\x82\xAC" : "abcdefghi";
        longUnits += i % 7 == 0 ? u"\u20AC" : u"abcdefghi";
    }
    EXPECT_EQ(platform::utf16FromUTF8(longText), longUnits);
}
