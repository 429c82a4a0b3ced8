/*
 * Feeds format strings to the parser and compares the trees that come back with one-line texts, so
 * a failure shows both trees side by side. The tables hold one row per form of the syntax, and
 * node_text turns the parsed nodes into the text to compare. Further tests cover where parsing
 * stops, how neighbouring text is joined and how NUL bytes are read. The last test runs in child
 * processes, because it checks what a fresh process writes to standard error.
 */
#include "NodeText.h"
#include <format_string/format_string.h>
#include <gtest/gtest.h>

TEST(FormatStringParser, Constructs)
{
	// Backslashes are doubled for C++. The number in change is a sum of bits: upcase is 1 and
	// asciify 8, which gives 9, all four names give 15, and an unknown name adds nothing.
	// Transform flags are 1 without options; g adds 2, i adds 4, and all five options together
	// make 63.
	struct { char const* format; char const* tree; } const cases[] = {
		// Variables
		{ "$1\\u$2",                          "[var(1), case(1), var(2)]" },
		{ "$01",                              "[var(1)]" },
		{ "$000",                             "[var(0)]" },
		{ "$1a",                              "[var(1), \"a\"]" },
		{ "$name_1 x",                        "[var(name_1), \" x\"]" },
		{ "${name}",                          "[var(name)]" },
		{ "${TM_FILE NAME}",                  "[var(TM_FILE NAME)]" },
		{ "$99999999999999999999",            "[var(99999999999999999999)]" },
		// Conditions
		{ "${1:?$1\\u$2:\\u$0}",              "[cond(1, [var(1), case(1), var(2)], [case(1), var(0)])]" },
		{ "${1:+yes}",                        "[cond(1, [\"yes\"], [])]" },
		{ "${1:?a\\:b:c\\}d}",                "[cond(1, [\"a:b\"], [\"c}d\"])]" },
		{ "(?1:yes)",                         "[cond(1, [\"yes\"], [])]" },
		{ "(?1:yes:no)",                      "[cond(1, [\"yes\"], [\"no\"])]" },
		{ "(?02:a\\)b)",                      "[cond(2, [\"a)b\"], [])]" },
		{ "(?1:(?2:x:y):z)",                  "[cond(1, [cond(2, [\"x\"], [\"y\"])], [\"z\"])]" },
		// Fallbacks
		{ "${x:default}",                     "[fallback(x, [\"default\"])]" },
		{ "${x:-default}",                    "[fallback(x, [\"default\"])]" },
		{ "${x:--y}",                         "[fallback(x, [\"-y\"])]" },
		{ "${x:-$y}",                         "[fallback(x, [var(y)])]" },
		{ "${x:}",                            "[fallback(x, [])]" },
		// Changes
		{ "${x:/upcase/asciify}",             "[change(x, 9)]" },
		{ "${x:/asciify/capitalize/downcase/upcase}", "[change(x, 15)]" },
		{ "${x:/bogus}",                      "[change(x, 0)]" },
		{ "${x:/upcase/}",                    "[change(x, 1)]" },
		// Transformations
		{ "${name/(\\w+)\\.(\\w+)/$2-$1/g}",  "[transform(name, [\"(\\w+)\\.(\\w+)\"], [var(2), \"-\", var(1)], 3)]" },
		{ "${1/a\\/b\\\\c/x/}",               "[transform(1, [\"a/b\\c\"], [\"x\"], 1)]" },
		{ "${1/${2}$3(/x/}",                  "[transform(1, [var(2), \"$3(\"], [\"x\"], 1)]" },
		{ "${1/a/b/giems}",                   "[transform(1, [\"a\"], [\"b\"], 63)]" },
		{ "${1/a/b/i}",                       "[transform(1, [\"a\"], [\"b\"], 5)]" },
		{ "${1/a/(?1:x)\\/\\u$0/}",           "[transform(1, [\"a\"], [cond(1, [\"x\"], []), \"/\", case(1), var(0)], 1)]" },
		// Case changes
		{ "\\U\\L\\E\\u\\l",                  "[case(3), case(4), case(0), case(1), case(2)]" },
		// Escapes
		{ "\\n\\r\\t",                        "[\"\n\r\t\"]" },
		{ "\\x41",                            "[\"A\"]" },
		{ "\\x{41}",                          "[\"A\"]" },
		{ "\\x{80}",                          "[\"\xC2\x80\"]" },
		{ "\\x{800}",                         "[\"\xE0\xA0\x80\"]" },
		{ "\\x{1F600}",                       "[\"\xF0\x9F\x98\x80\"]" },
		// Without its closing brace the two characters after the brace are a byte
		{ "\\x{41",                           "[\"A\"]" },
		{ "\\x{41zz",                         "[\"Azz\"]" },
		{ "\\x{414",                          "[\"A4\"]" },
		{ "\\x{200000}",                      "[\"\xF8\x88\x80\x80\x80\"]" },
		{ "\\x{4000000}",                     "[\"\xFC\x84\x80\x80\x80\x80\"]" },
		{ "\\x{FFFFFFFF}",                    "[\"\xFD\xBF\xBF\xBF\xBF\xBF\"]" },
		{ "\\\\ \\$ \\(",                     "[\"\\ $ (\"]" },
		{ "a\\qb",                            "[\"a\\qb\"]" },
		// Literal text
		{ "$",                                "[\"$\"]" },
		{ "$ x",                              "[\"$ x\"]" },
		{ "${x",                              "[\"${x\"]" },
		{ "${x:/upcase",                      "[\"${x:/upcase\"]" },
		{ "${1/a/b}",                         "[\"${1/a/b}\"]" },
		{ "${1/a/b/q}",                       "[\"${1/a/b/q}\"]" },
		{ "${1:?a}",                          "[\"${1:?a}\"]" },
		{ "(?x:yes)",                         "[\"(?x:yes)\"]" },
		{ "(?1:yes",                          "[\"(?1:yes\"]" },
		{ "(?1yes)",                          "[\"(?1yes)\"]" },
		{ "\\x{123456789}",                   "[\"\\x{123456789}\"]" },
		{ "\\x{}",                            "[\"\\x{}\"]" },
		{ "\\x4",                             "[\"\\x4\"]" },
		{ "\\x{4",                            "[\"\\x{4\"]" },
		{ "\\x{4z",                           "[\"\\x{4z\"]" },
		{ "\\xZZ",                            "[\"\\xZZ\"]" },
		{ "caf\xC3\xA9 $\xC3\xA9",            "[\"caf\xC3\xA9 $\xC3\xA9\"]" },
		{ "",                                 "[]" },
	};
	// EXPECT_EQ only records a failure, so the remaining rows still run; the format is printed to
	// tell which row it was.
	for(auto const& c : cases)
		EXPECT_EQ(node_text(parser::parse_format(c.format)), c.tree) << c.format;
}

TEST(FormatStringParser, StopCharactersAndConsumedLength)
{
	// The length counts the bytes consumed, including the stop character: in a\/b/c the escaped
	// slash is text and the fifth byte ends the parse. A slash inside a construct does not stop
	// it, so ${1:/x}/ is read to its eighth byte. When stop characters are given but none is met,
	// the length is 0 although the tree holds the whole text; with no stop characters it is the
	// size of the format.
	struct { char const* format; char const* stops; size_t length; char const* tree; } const cases[] = {
		{ "a/b",          "/",  2, "[\"a\"]" },
		{ "ab",           "/",  0, "[\"ab\"]" },
		{ "a\\/b/c",      "/",  5, "[\"a/b\"]" },
		{ "${1:/x}/",     "/",  8, "[change(1, 0)]" },
		{ "$1:rest",      ":/", 3, "[var(1)]" },
		{ "/",            "/",  1, "[]" },
		{ "",             "/",  0, "[]" },
		{ "abc",          "",   3, "[\"abc\"]" },
		{ "",             "",   0, "[]" },
	};
	for(auto const& c : cases)
	{
		// No row expects 99, so a call that leaves the variable untouched fails, even in the rows
		// that expect 0.
		size_t length = 99;
		EXPECT_EQ(node_text(parser::parse_format(c.format, c.stops, &length)), c.tree) << c.format;
		EXPECT_EQ(length, c.length) << c.format;

		// The class must report the same length and nodes as the free function does for the same
		// arguments.
		format_string::format_string_t const format(c.format, c.stops);
		EXPECT_EQ(format.length(), c.length) << c.format;
		EXPECT_EQ(node_text(format.nodes()), c.tree) << c.format;
	}
}

TEST(FormatStringParser, ConsecutiveTextIsOneNode)
{
	// An escaped dollar, a hex escape for A and a parenthesis that opens no condition all join the
	// plain text around them.
	parser::nodes_t const nodes = parser::parse_format("a\\$b\\x41(c");
	ASSERT_EQ(nodes.size(), 1u);
	// The pointer form of get gives null for another node type, so the test ends here instead of
	// in the exception the reference form below would throw.
	ASSERT_NE(boost::get<parser::text_t>(&nodes[0]), nullptr);
	EXPECT_EQ(boost::get<parser::text_t>(nodes[0]).text, "a$bA(c");

	// text_node extends the last node when that is text and otherwise adds one: x and y are
	// joined, while z follows a case change and starts a node of its own.
	parser::nodes_t appended;
	parser::parse_context_t::text_node(appended, "x");
	parser::parse_context_t::text_node(appended, "y");
	appended.push_back(parser::case_change_t(parser::case_change::upper));
	parser::parse_context_t::text_node(appended, "z");
	EXPECT_EQ(node_text(appended), "[\"xy\", case(3), \"z\"]");
}

TEST(FormatStringParser, EmbeddedNulBytesAreText)
{
	// The explicit sizes, 4 here and 14 for the expected tree, keep the bytes after the NUL; a
	// string built from the pointer alone would end there.
	std::string const format("a\0$1", 4);
	EXPECT_EQ(node_text(parser::parse_format(format)), std::string("[\"a\0\", var(1)]", 14));
	size_t length = 0;
	// A NUL byte is not a stop character, though a strchr search of the stop list would match its
	// terminator. No slash is met, so the length is 0.
	parser::parse_format(format, "/", &length);
	EXPECT_EQ(length, 0u);
}

TEST(FormatStringParser, DebugChannelLogsTheText)
{
	// Each check runs in a fresh process, which reads DebugFlags anew.
	GTEST_FLAG_SET(death_test_style, "threadsafe");

	// The threadsafe style runs this test again from its start in the child, so the variable is
	// set there too, and the later setenv has to overwrite it.
	setenv("DebugFlags", "Parser, FormatString;Buffer_Parsing", 1);
	EXPECT_EXIT({
		{ format_string::format_string_t const format("$1-logged"); }
		exit(0);
	}, testing::ExitedWithCode(0), "^Frameworks/regexp/src/format_string\tinit\t275\t\\$1-logged\n$");

	setenv("DebugFlags", "Parser", 1);
	// The word done shows that the child got past the constructor, and the anchored pattern that
	// nothing else was written.
	EXPECT_EXIT({
		{ format_string::format_string_t const format("$1-not-logged"); }
		fputs("done", stderr);
		exit(0);
	}, testing::ExitedWithCode(0), "^done$");
	unsetenv("DebugFlags");
}
