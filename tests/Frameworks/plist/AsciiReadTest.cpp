/*
 * Texts are fed to plist::read_ascii and both of its outputs are checked: the returned value and
 * the optional success flag. A refused text gives the value false, which is also what ":false"
 * reads as, so only the flag tells the two apart. One value must account for the whole text, with
 * nothing but white space and comments around it. The two tables cover the grammar; the tests
 * after them cover dates, cut-off input and nesting depth.
 */
#include <plist/ascii.h>
#include "PlistPrinter.h"
#include <gtest/gtest.h>

namespace
{
	using plist::value_t;
	using plist::dict_t;
	using plist::list_t;

	// Making the std::string here keeps a bare char pointer away from value_t, since a pointer
	// also converts to bool.
	value_t str (char const* text) { return value_t(std::string(text)); }
	value_t num (int32_t n)        { return value_t(n); }
}

TEST(PlistReadAscii, AcceptedTexts)
{
	struct { char const* text; value_t expected; } const cases[] = {
		{ "{ name = 'Fixtures Bundle'; }",               value_t(dict_t{ { "name", str("Fixtures Bundle") } }) },
		{ "{ a = 1; b = ( x, 'y', \"z\", ); c = :true; }", value_t(dict_t{ { "a", num(1) }, { "b", value_t(list_t{ str("x"), str("y"), str("z") }) }, { "c", value_t(true) } }) },
		{ "  abc  ",                                     str("abc") },
		{ "_a-b.c9",                                     str("_a-b.c9") },
		{ "'it''s'",                                     str("it's") },
		{ "'ab''",                                       str("ab'") },
		{ "''",                                          str("") },
		{ "\"a\\\"b\"",                                  str("a\"b") },
		{ "\"a\\\\b\"",                                  str("a\\b") },
		{ "\"a\\tb\"",                                   str("a\\tb") },
		{ "\"line\nbreak \xC3\xA9\"",                    str("line\nbreak \xC3\xA9") },
		{ "'no \\escapes'",                              str("no \\escapes") },
		{ "0x10",                                        num(16) },
		{ "0777",                                        num(511) },
		{ "+5",                                          num(5) },
		{ "-5",                                          num(-5) },
		{ "2147483647",                                  num(2147483647) },
		{ "-2147483648",                                 num(INT32_MIN) },
		{ "4294967296",                                  value_t(uint64_t(4294967296ULL)) },
		{ "-2147483649",                                 value_t(uint64_t(18446744071562067967ULL)) },
		{ "18446744073709551615",                        value_t(uint64_t(18446744073709551615ULL)) },
		{ ":true",                                       value_t(true) },
		{ ":false",                                      value_t(false) },
		{ "{}",                                          value_t(dict_t()) },
		{ "{ }",                                         value_t(dict_t()) },
		{ "()",                                          value_t(list_t()) },
		{ "( a, )",                                      value_t(list_t{ str("a") }) },
		{ "( ( 1, 2 ), { k = v; } )",                    value_t(list_t{ value_t(list_t{ num(1), num(2) }), value_t(dict_t{ { "k", str("v") } }) }) },
		{ "{ a = 1; a = 2; }",                           value_t(dict_t{ { "a", num(1) } }) },
		{ "{ 10 = x; :true = y; \"q k\" = z; }",         value_t(dict_t{ { "10", str("x") }, { "1", str("y") }, { "q k", str("z") } }) },
		{ "// comment\n1",                               num(1) },
		{ "1 // trailing comment",                       num(1) },
		{ "/* x ***/ 1",                                 num(1) },
		{ "/* x */ ( /* y */ a /**/, b )",               value_t(list_t{ str("a"), str("b") }) },
		{ "\t{\n\ta = b;\n}\n",                          value_t(dict_t{ { "a", str("b") } }) },
	};
	for(auto const& c : cases)
	{
		// Starts as the opposite of what is expected, so a reader that never wrote the flag would
		// fail the test.
		bool success = false;
		value_t const res = plist::read_ascii(c.text, &success);
		EXPECT_TRUE(success) << c.text;
		EXPECT_EQ(res, c.expected) << c.text << " read as " << plist::write_ascii(res);
	}
}

TEST(PlistReadAscii, RefusedTexts)
{
	// No partial result is handed out: "( a" has read an element and "{ a = 1; b }" a full entry,
	// yet both give plain false. Text left over after a complete value is refused in the same way.
	char const* const cases[] = {
		"",
		"   ",
		"<0102>",                 // no data form
		"abc def",                // text remains
		"9abc",                   // int 9, then abc remains
		"1.5",                    // no real numbers: ".5" remains
		"-",
		"\"unterminated",
		"'unterminated",
		"\xC3\xA9t\xC3\xA9",      // an unquoted string starts with an ASCII letter or _
		"a\xC3\xA9",
		"a\r\n",                  // a carriage return is not white space
		"( , )",
		"( a b )",
		"( a",
		"{ a = 1 }",              // the incomplete entry ends the entries; "}" must follow the last complete one
		"{ a = 1; b }",
		"{ '' = x; }",            // an empty key ends the entries
		"{ ( a ) = x; }",         // a key must convert to text
		"{ a = 1; ",
		"/* x **/ 1",             // the comment does not close
		"/* never closed",
		"@2001-01-01 00:00:00 +0000", // the reference instant reads as no date
		"@2012-01-01 00:00:00",   // fewer than 25 bytes after @
		":tru",
		"1 }",
	};
	for(char const* text : cases)
	{
		// Starts as true so that the failure has to be written by the reader.
		bool success = true;
		value_t const res = plist::read_ascii(text, &success);
		EXPECT_FALSE(success) << text;
		EXPECT_EQ(res, value_t(false)) << text;
	}
}

TEST(PlistReadAscii, SuccessFlagTellsFalseFromFailure)
{
	// The two calls return the same value, and the flag is reused to show that it is set as well
	// as cleared.
	bool success = false;
	EXPECT_EQ(plist::read_ascii(":false", &success), value_t(false));
	EXPECT_TRUE(success);

	EXPECT_EQ(plist::read_ascii(":nope", &success), value_t(false));
	EXPECT_FALSE(success);

	EXPECT_EQ(plist::read_ascii("x"), str("x")); // the flag is optional
}

TEST(PlistReadAscii, Dates)
{
	bool success = false;
	// Midnight at +0100 is 23:00 UTC on the day before, hence the subtraction below.
	value_t const res = plist::read_ascii("@2012-01-01 00:00:00 +0100", &success);
	ASSERT_TRUE(success);
	// One hour before 2012-01-01 00:00:00 UTC (Unix time 1325376000).
	EXPECT_EQ(res, value_t(oak::date_t::from_unix(1325376000.0 - 3600.0)));

	// Inside an array the reader must go on right after the date's 25 bytes, at the comma. 14:05
	// at +0200 is 12:05 UTC, which is 362750700 seconds after the start of 2001 in UTC, the
	// instant date_t counts from.
	value_t const inArray = plist::read_ascii("( @2012-06-30 14:05:00 +0200, x )", &success);
	ASSERT_TRUE(success);
	EXPECT_EQ(inArray, value_t(list_t{ value_t(oak::date_t(362750700.0)), str("x") }));

	testing::internal::CaptureStderr();
	// The text after @ has 26 bytes. A date takes exactly 25, so the message quotes everything but
	// the exclamation mark.
	plist::read_ascii("@this is not a date at all!", &success);
	std::string const output = testing::internal::GetCapturedStderr();
	EXPECT_FALSE(success);
	EXPECT_EQ(output, "*** error parsing date: ‘this is not a date at all’\n");
}

TEST(PlistReadAscii, NumbersAndDatesStopAtTheEndOfTheirInput)
{
	// A text cut out of a larger buffer: the reader must not look past its end.
	std::string const buffer = "12345678";
	std::string const cut = buffer.substr(0, 3);
	EXPECT_EQ(plist::read_ascii(cut), num(123));

	// "@" and the date make 26 bytes, so the first 25 hold only 24 bytes of the date and end in
	// "+020"; the missing digit exists only in the longer buffer.
	std::string const date = std::string("@2012-06-30 14:05:00 +0200") + "9999";
	bool success = true;
	plist::read_ascii(date.substr(0, 25), &success); // one byte short of a date
	EXPECT_FALSE(success);
}

TEST(PlistReadAscii, DeepNestingIsRefusedWithoutCrashing)
{
	// Nested arrays suggest a recursive reader, and 100000 levels could exhaust the stack. Such a
	// text must be refused as an ordinary failure although its parentheses balance.
	std::string const deep = std::string(100000, '(') + std::string(100000, ')');
	bool success = true;
	EXPECT_EQ(plist::read_ascii(deep, &success), value_t(false));
	EXPECT_FALSE(success);

	// A depth of 100 must still be read, which gives a floor for any limit on nesting.
	std::string const fine = std::string(100, '(') + std::string(100, ')');
	EXPECT_EQ(plist::read_ascii(fine, &success).which(), plist::kArray);
	EXPECT_TRUE(success);
}
