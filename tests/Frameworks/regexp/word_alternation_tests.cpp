// Word lists written as trees of their common beginnings
// (regexp/word_alternation.h): which patterns are rewritten and how, and
// that a search finds what the engine finds with the pattern as written,
// every group from every position, also on text where one character
// matches two of a word's under ignore-case.

#include <regexp/regexp.h>
#include <regexp/word_alternation.h>
#include <gtest/gtest.h>
#include "search_checks.h"

namespace
{
	struct tree_case_t
	{
		char const* pattern;
		int options;
		char const* tree;   // null: not rewritten
		bool ascii_only;
	};

	std::ostream& operator<< (std::ostream& os, tree_case_t const& c) { return os << "‘" << c.pattern << "’"; }

	class WordTree : public testing::TestWithParam<tree_case_t> { };

	TEST_P(WordTree, FormOfThePattern)
	{
		tree_case_t const& c = GetParam();
		regexp::word_tree_t tree;
		ASSERT_EQ(regexp::word_tree_form(c.pattern, c.options, tree), c.tree != nullptr);
		if(!c.tree)
			return;
		EXPECT_EQ(tree.text, c.tree);
		EXPECT_EQ(tree.ascii_only, c.ascii_only);
	}

	int const kIgnoreCase = regexp::options::ignore_case;

	INSTANTIATE_TEST_SUITE_P(Forms, WordTree, testing::Values(
		// words of one beginning grouped, in the order their first characters appear
		tree_case_t{ "\\b(abs|all|bin|any|and|bool)\\b", 0, "\\b(a(?:bs|ll|n(?:y|d))|b(?:in|ool))\\b", false },
		tree_case_t{ "(?<![.])(?:zip|abs|all|bin|any|and)(?!=)", 0, "(?<![.])(?:zip|a(?:bs|ll|n(?:y|d))|bin)(?!=)", false },
		// a word that is another's beginning keeps its place before or after it
		tree_case_t{ "(?:all|allow|also|beta|bet|alpha)", 0, "(?:al(?:l(?:|ow)|so|pha)|bet(?:a|))", false },
		// named groups, look-aheads and atomic groups; a quantifier after the group
		tree_case_t{ "(?<kw>if|in|is|or|on|of)+", 0, "(?<kw>i(?:f|n|s)|o(?:r|n|f))+", false },
		tree_case_t{ "x(?=(?:if|in|is|or|on|of)\\b)(?>aa|ab|ac|ad|ae|af)", 0, "x(?=(?:i(?:f|n|s)|o(?:r|n|f))\\b)(?>a(?:a|b|c|d|e|f))", false },
		// classes and quantified characters stay where they are, and only
		// the words between them are grouped
		tree_case_t{ "(?:ax|[ab]y|ab|ac|ad|ae)", 0, "(?:ax|[ab]y|a(?:b|c|d|e))", false },
		tree_case_t{ "(?:rx??|ry|rz|r[xy]|s|t)", 0, "(?:r(?:x??|y|z|[xy])|s|t)", false },
		tree_case_t{ "(?:pos-[xy]|pos|pos-x{2,3}|p|q|r)", 0, "(?:p(?:os(?:-[xy]||-x{2,3})|)|q|r)", false },
		// ignore-case: letters of either case group together; ASCII text only
		tree_case_t{ "(?i)(?<![-\\w])(?:Color|cursor|clip|CLEAR|dir|Display)", 0, "(?i)(?<![-\\w])(?:C(?:olor|ursor|l(?:ip|EAR))|di(?:r|splay))", true },
		tree_case_t{ "(?:Color|cursor|clip|CLEAR|dir|Display)", kIgnoreCase, "(?:C(?:olor|ursor|l(?:ip|EAR))|di(?:r|splay))", true },
		tree_case_t{ "(?:Color|cursor|clip|CLEAR|dir|Display)", 0, "(?:C(?:olor|LEAR)|c(?:ursor|lip)|dir|Display)", false },
		// escapes and classes of the rest of the pattern are passed over
		tree_case_t{ "\\((?:aa|ab|ac|ad|ae|af)[(|]\\)", 0, "\\((?:a(?:a|b|c|d|e|f))[(|]\\)", false },
		// other inline options change nothing
		tree_case_t{ "(?m)(?:ab|ac|ad|ae|af|ag)", 0, "(?m)(?:a(?:b|c|d|e|f|g))", false },
		// not rewritten: too few words, anything but words, an empty word at
		// the top, inside a look-behind or an option group, extended mode
		tree_case_t{ "(?:ab|ac|ad|ae|af)", 0, nullptr, false },
		tree_case_t{ "(?:ab|ac|a.|ae|af|ag)", 0, nullptr, false },
		tree_case_t{ "(?:ab|ac|\\w|ae|af|ag)", 0, nullptr, false },
		tree_case_t{ "(?:ab|ac||ae|af|ag)", 0, nullptr, false },
		tree_case_t{ "(?<=(?:ab|ac|ad|ae|af|ag))x", 0, nullptr, false },
		tree_case_t{ "(?i:(?:ab|ac|ad|ae|af|ag))", 0, nullptr, false },
		// nor where some part compares case and another ignores it: the
		// words group differently in each
		tree_case_t{ "(?:Abc|abd|ab|ac|ad|ae)(?i)q", 0, nullptr, false },
		tree_case_t{ "(?i)(?:Abc|abd|ab|ac|ad|ae)(?-i)q", 0, nullptr, false },
		tree_case_t{ "(?-i:(?:Abc|abd|ab|ac|ad|ae))", kIgnoreCase, nullptr, false },
		tree_case_t{ "(?x)(?:ab|ac|ad|ae|af|ag)", 0, nullptr, false },
		tree_case_t{ "(?:ab|ac|ad|ae|af|ag)", regexp::options::extend, nullptr, false },
		tree_case_t{ "[(?:ab|ac|ad|ae|af|ag)]", 0, nullptr, false },
		tree_case_t{ "(?:ab|bc|cd|de|ef|fg)", 0, nullptr, false } // no common beginnings
	));

	// Every group of the library's search (with a memo, as the line parser
	// searches, and without) against the engine's search of the pattern as
	// written, from every character start.
	void expect_engine_groups (regexp::pattern_t const& ptrn, std::string const& text)
	{
		regexp::search_memo_t memo;
		for(size_t from = 0; from <= text.size(); ++from)
		{
			if(from < text.size() && (text[from] & 0xC0) == 0x80)
				continue; // a search starts at a character's start
			search_checks::expect_engine_groups_from(ptrn, text, from, memo);
		}
	}

	TEST(WordTree, SearchFindsWhatTheEngineFinds)
	{
		std::vector<std::string> const texts = {
			"allow all also alpha bet beta alphabet\n",
			"color: red; CURSOR:pointer; clip-path; clear display\n",
			"pos-x pos-xx pos-xxx posy p q r\n",
			"if x in y or z is w on v of u iff\n",
			"cla\xC3\x9F a\xC3\x9F asterisk ass \xEF\xAC\x86op st\n", // sharp s and the "st" ligature fold to two letters
			"\xE2\x84\xAA" "eep \xC5\xBF" "tyle \xC3\xA9t\xC3\xA9\n",  // Kelvin sign and long s fold to one
			"\xFF" "all \xC3 allow\n",                                 // malformed
			"", "\n", "a", "all",
		};
		struct { char const* source; int options; } const patterns[] = {
			{ "\\b(all|allow|also|alpha|beta|bet)\\b", 0 },
			{ "(?i)(?<![-\\w])(?:color|cursor|clip|clip-path|clear|display|keep|style)(?![-\\w])", 0 },
			{ "(?i)(?:class|ass|asterisk|assert|stop|st|step)", 0 },
			{ "(?:class|ass|asterisk|assert|stop|st|step)", kIgnoreCase },
			{ "(pos-[xy]|pos|pos-x{2,3}|posy|p|q)(\\s)", 0 },
			{ "(?<w>if|in|is|iff|or|on|of)(?=\\s)|(?<w>\\w+)", 0 },
			{ "(?:(al|be)(l|t)|(?:all|alpha|allow|also|beta|bet)+)", 0 },
		};
		for(auto const& p : patterns)
		{
			regexp::pattern_t const ptrn(p.source, p.options);
			ASSERT_TRUE(ptrn);
			EXPECT_TRUE(ptrn.word_tree()) << p.source;
			for(auto const& text : texts)
				expect_engine_groups(ptrn, text);
		}
	}

	// Under ignore-case the tree is not used on text with other than ASCII
	// bytes, where one character matches two letters of a word ("ß" and
	// "ss", which the tree splits in "a(?:s(?:s|terisk))").
	TEST(WordTree, IgnoreCaseTreeOnlyOnAsciiText)
	{
		regexp::pattern_t const ptrn("(?i)(?:ass|asterisk|abc|abd|b|c)");
		ASSERT_TRUE(ptrn.word_tree());
		EXPECT_TRUE(ptrn.word_tree_ascii_only());
		std::string const text = "a\xC3\x9F!\n";
		regexp::search_memo_t memo;
		regexp::match_t const match = regexp::search(ptrn, text.data(), text.data() + text.size(), nullptr, nullptr, 0, &memo);
		ASSERT_TRUE(match) << "the engine matches ‘ass’ to ‘aß’";
		EXPECT_EQ(match.begin(), 0u);
		EXPECT_EQ(match.end(), 3u);
	}
}
