/*
 * Values are written by plist::write_ascii and compared character for character with the expected
 * text, so quoting, key order, tabs and line breaks are all part of what is fixed here. The layout
 * depends on the content: empty and small containers stay on one line, while several entries or
 * nested containers are spread over lines. The round-trip test sends the text back through
 * plist::read_ascii, which ties the writer's quoting of strings and keys to what the reader
 * accepts. Strings and keys must be valid UTF-8; otherwise an assertion ends the process.
 */
#include <plist/ascii.h>
#include "PlistPrinter.h"
#include <gtest/gtest.h>

namespace
{
	using plist::value_t;
	using plist::dict_t;
	using plist::list_t;

	// Takes a std::string so that a text with a zero byte inside arrives whole; from a char
	// pointer it would end at that byte.
	value_t str (std::string const& text) { return value_t(text); }
	value_t num (int32_t n)               { return value_t(n); }
}

TEST(PlistWriteAscii, Scalars)
{
	// Dates are written in UTC with whole seconds, the fraction cut and not rounded: .9 gives the
	// same text as .0. Data is grouped by four bytes with a space between groups, so six bytes
	// give 01020304 0506 and nine end in a group of one.
	struct { value_t value; char const* expected; } const cases[] = {
		{ value_t(true),                                      ":true" },
		{ value_t(false),                                     ":false" },
		{ num(-42),                                           "-42" },
		{ value_t(uint64_t(18446744073709551615ULL)),         "18446744073709551615" },
		{ value_t(oak::date_t(362750700.0)),                  "@2012-06-30 12:05:00 +0000" },
		{ value_t(oak::date_t(362750700.9)),                  "@2012-06-30 12:05:00 +0000" },
		{ value_t(plist::data_t{ 1, 2, 3, 4, 5, 6 }),         "<01020304 0506>" },
		{ value_t(plist::data_t{ 1, 2, 3, 4 }),               "<01020304>" },
		{ value_t(plist::data_t{ char(0xAB), 0, 0, 0, 0, 0, 0, char(0xFF), 9 }), "<AB000000 000000FF 09>" },
		{ value_t(plist::data_t()),                           "<>" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(plist::write_ascii(c.value), c.expected);
}

TEST(PlistWriteAscii, DoubleQuotedStringEscapes)
{
	// Zero and escape are written in octal, other control and format characters with \x, and
	// private, unassigned and non-characters with \U. The hexadecimal digits come in pairs: U+0378
	// gives 0378 and U+F0000 gives 0F0000. Work goes by cluster, not by code point: an ordinary
	// base keeps its mark, but once the base is escaped the mark after it is dropped, as in the
	// last case.
	struct { std::string text; std::string expected; } const cases[] = {
		{ "plain text",                  "\"plain text\"" },
		{ "",                            "\"\"" },
		{ std::string("a\0b", 3),        "\"a\\000b\"" },
		{ "\t\n\f\r\x1B",                "\"\\t\\n\\f\\r\\033\"" },
		{ "say \"hi\"",                  "\"say \\\"hi\\\"\"" },
		{ "back\\slash",                 "\"back\\\\slash\"" },
		{ "\x01\x7F",                    "\"\\x01\\x7F\"" },
		{ "\xC2\x85",                    "\"\\x85\"" },              // U+0085, a control character
		{ "zero\xE2\x80\x8Bwidth",       "\"zero\\x200Bwidth\"" },   // U+200B, a format character
		{ "\xEE\x80\x80",                "\"\\UE000\"" },            // private use
		{ "\xF3\xB0\x80\x80",            "\"\\U0F0000\"" },          // private use plane 15
		{ "\xF4\x8F\xBF\xBD",            "\"\\U10FFFD\"" },          // private use plane 16
		{ "\xCD\xB8",                    "\"\\U0378\"" },            // unassigned
		{ "\xEF\xBF\xBF",                "\"\\UFFFF\"" },            // a non-character
		{ "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"" },
		{ "e\xCC\x81",                   "\"e\xCC\x81\"" },          // a base and its mark stay together
		{ "\"\xCC\x81x",                 "\"\\\"x\"" },              // an escaped cluster loses its marks
	};
	for(auto const& c : cases)
		EXPECT_EQ(plist::write_ascii(str(c.text)), c.expected) << c.text;
}

TEST(PlistWriteAscii, SingleQuoteFlag)
{
	// The flag is a preference. A text that holds a single quote but nothing double quotes would
	// escape is still written in double quotes, which avoids doubling; as soon as both forms need
	// some change, single quotes win.
	struct { std::string text; std::string expected; } const cases[] = {
		{ "abc",       "'abc'" },
		{ "it's",      "\"it's\"" },          // a single quote and nothing double quotes would escape
		{ "it's\\",    "'it''s\\'" },         // the backslash would be escaped, so single quotes
		{ "a\nb",      "'a\nb'" },            // single quotes keep everything as it is
		{ "say \"x\"", "'say \"x\"'" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(plist::write_ascii(str(c.text), plist::kPreferSingleQuotedStrings), c.expected) << c.text;
}

TEST(PlistWriteAscii, Dictionaries)
{
	EXPECT_EQ(plist::write_ascii(value_t(dict_t())), "{ }");
	EXPECT_EQ(plist::write_ascii(value_t(dict_t{ { "name", str("Fixtures Bundle") } }), plist::kPreferSingleQuotedStrings), "{ name = 'Fixtures Bundle'; }");
	// With more than one entry the brace is followed by a tab, which lines the first key up with
	// those on the following lines.
	EXPECT_EQ(plist::write_ascii(value_t(dict_t{ { "a", num(1) }, { "b", num(2) } })), "{\ta = 1;\n\tb = 2;\n}");

	// Holds one inner dictionary with two entries and one with a single entry, to show that each
	// picks its own layout.
	value_t const nested(dict_t{
		{ "a", value_t(dict_t{ { "x", num(1) }, { "y", num(2) } }) },
		{ "b", value_t(dict_t{ { "only", str("one") } }) },
	});
	// After a key, a dictionary with several entries breaks the line right after its brace and
	// indents one level deeper; one with a single simple entry stays on the key's line.
	EXPECT_EQ(plist::write_ascii(nested),
		"{\ta = {\n"
		"\t\tx = 1;\n"
		"\t\ty = 2;\n"
		"\t};\n"
		"\tb = { only = \"one\"; };\n"
		"}");
}

TEST(PlistWriteAscii, Arrays)
{
	EXPECT_EQ(plist::write_ascii(value_t(list_t())), "( )");
	EXPECT_EQ(plist::write_ascii(value_t(list_t{ str("a"), num(2), value_t(true) })), "( \"a\", 2, :true )");
	// A lone container inside an array does not force line breaks.
	EXPECT_EQ(plist::write_ascii(value_t(list_t{ value_t(list_t{ num(1), num(2) }) })), "( ( 1, 2 ) )");

	// Several containers: one element per line, dictionaries open with a tab.
	value_t const records(list_t{
		value_t(dict_t{ { "k", str("v") } }),
		value_t(dict_t{ { "a", num(1) }, { "b", num(2) } }),
		value_t(list_t{ num(3) }),
	});
	// In this form the last element is followed by a comma too, unlike in the one-line form. A
	// dictionary's later entries are indented one tab further than the element itself, and its
	// closing brace returns to the element's level.
	EXPECT_EQ(plist::write_ascii(records),
		"(\n"
		"\t{\tk = \"v\"; },\n"
		"\t{\ta = 1;\n"
		"\t\tb = 2;\n"
		"\t},\n"
		"\t( 3 ),\n"
		")");

	// The same layout one level deeper: the elements get two tabs, and the closing parenthesis
	// returns to the level of the key.
	value_t const inDict(dict_t{ { "list", value_t(list_t{ value_t(list_t{ num(1) }), value_t(list_t{ num(2) }) }) }, { "z", num(0) } });
	EXPECT_EQ(plist::write_ascii(inDict),
		"{\tlist = (\n"
		"\t\t( 1 ),\n"
		"\t\t( 2 ),\n"
		"\t);\n"
		"\tz = 0;\n"
		"}");
}

TEST(PlistWriteAscii, LongSimpleArraysBreakAfterEightyCharacters)
{
	// Each of the first ten words, with its quotes, comma and space, takes nine characters. Nine
	// of them make 81, which passes eighty, so the line breaks after word8. Once an array has been
	// broken, its closing parenthesis goes on a line of its own.
	list_t words;
	for(int i = 0; i < 12; ++i)
		words.push_back(str("word" + std::to_string(i)));

	std::string const text = plist::write_ascii(value_t(dict_t{ { "list", value_t(words) }, { "x", num(1) } }));
	EXPECT_EQ(text,
		"{\tlist = ( \"word0\", \"word1\", \"word2\", \"word3\", \"word4\", \"word5\", \"word6\", \"word7\", \"word8\",\n"
		"\t\t\"word9\", \"word10\", \"word11\"\n"
		"\t);\n"
		"\tx = 1;\n"
		"}");
}

TEST(PlistWriteAscii, KeysAndKeyOrder)
{
	value_t const plist(dict_t{ { "a", num(1) }, { "b", num(2) } });
	// Keys named in the list come first, in the list's order, and the rest follow in their usual
	// order. A listed key the dictionary lacks, such as zz below, is passed over.
	EXPECT_EQ(plist::write_ascii(plist, 0, { "b" }), "{\tb = 2;\n\ta = 1;\n}");
	EXPECT_EQ(plist::write_ascii(plist, 0, { "b", "a" }), "{\tb = 2;\n\ta = 1;\n}");
	EXPECT_EQ(plist::write_ascii(plist, 0, { "zz", "a" }), "{\ta = 1;\n\tb = 2;\n}");

	// Keys that are numbers sort by value, so 9 precedes 10 although "10" is the smaller text.
	// 10^20 does not fit in 64 bits, so that key is handled as text and quoted.
	value_t const numbers(dict_t{ { "10", num(1) }, { "9", num(2) }, { "100000000000000000000", num(3) }, { "b", num(4) } });
	EXPECT_EQ(plist::write_ascii(numbers), "{\t9 = 2;\n\t10 = 1;\n\t\"100000000000000000000\" = 3;\n\tb = 4;\n}");

	// A key goes unquoted when it is made of letters, underscores, hyphens and dots and starts
	// with a letter or underscore, or when it is a number whose digits survive being read. A digit
	// among letters is enough to bring the quotes back, as in a1.
	struct { char const* key; char const* written; } const keys[] = {
		{ "plain",   "plain" },
		{ "a-b.c_d", "a-b.c_d" },
		{ "_x",      "_x" },
		{ "a1",      "\"a1\"" },
		{ "-a",      "\"-a\"" },
		{ ".a",      "\".a\"" },
		{ "two words", "\"two words\"" },
		{ "42",      "42" },
		{ "0",       "0" },
		{ "007",     "\"007\"" },   // would read back as 7
		{ "",        "" },
	};
	for(auto const& k : keys)
		EXPECT_EQ(plist::write_ascii(value_t(dict_t{ { k.key, num(1) } })), std::string("{ ") + k.written + " = 1; }") << k.key;
}

TEST(PlistWriteAscii, WrittenTextReadsBackEqual)
{
	// Picks values whose written form could lose something: both kinds of quote and a backslash in
	// one string, an integer above the int32_t range, the key 007, which must stay text, and empty
	// containers deep inside others. The date has whole seconds because a fraction would not be
	// written.
	value_t const plist(dict_t{
		{ "name",     str("Round \"Trip\" \\ 'test'") },
		{ "uuid",     str("6F6E1E0A-4B59-4E5F-8F3F-6C0D3B1C2A11") },
		{ "count",    num(-3) },
		{ "big",      value_t(uint64_t(18446744071562067967ULL)) },
		{ "enabled",  value_t(true) },
		{ "when",     value_t(oak::date_t(362750700.0)) },
		{ "007",      str("leading zero key") },
		{ "12",       str("digit key") },
		{ "fileTypes", value_t(list_t{ str("c"), str("h"), str("caf\xC3\xA9") }) },
		{ "settings", value_t(dict_t{ { "foreground", str("#000") }, { "nested", value_t(list_t{ value_t(dict_t{ { "a", num(1) }, { "b", value_t(list_t()) } }), value_t(dict_t()) }) } }) },
	});

	// Both quoting styles must read back to the same value, though their texts differ.
	for(int flags : { 0, int(plist::kPreferSingleQuotedStrings) })
	{
		std::string const text = plist::write_ascii(plist, flags);
		bool success = false;
		value_t const back = plist::read_ascii(text, &success);
		EXPECT_TRUE(success) << text;
		EXPECT_EQ(back, plist) << text;
	}
}

TEST(PlistWriteAscii, InvalidUTF8IsABrokenInvariant)
{
	// 0xC3 announces a sequence of two bytes and the text ends after one.
	EXPECT_DEATH(plist::write_ascii(str("cut \xC3")), "ASSERTION FAILURE: str.size\\(\\) >= mb_length");
	// Here the second byte is there but is no continuation byte: "(" is 0x28, and 0x28 & 0xC0 is
	// 0, not 0x80.
	EXPECT_DEATH(plist::write_ascii(str("\xC3(")), "ASSERTION FAILURE: \\(str\\[i\\] & 0xC0\\) == 0x80");
	// 0xFF cannot start a sequence; masked with 0xFE it gives 0xFE, the value the assertion rules
	// out.
	EXPECT_DEATH(plist::write_ascii(str("\xFF")), "ASSERTION FAILURE: \\(value & 0xFE\\) != 0xFE");
	// Keys are held to the same rule as string values.
	EXPECT_DEATH(plist::write_ascii(value_t(dict_t{ { "k\xFE", num(1) } })), "ASSERTION FAILURE");
}
