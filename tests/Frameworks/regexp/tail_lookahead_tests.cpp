// A pattern that ends in a look-ahead to the line's end (regexp/tail_lookahead.h):
// which patterns are split and how, and that a search with a memo finds
// what the engine finds, from every position, on texts where the split
// applies and on texts where it must not.

#include <regexp/regexp.h>
#include <regexp/tail_lookahead.h>
#include <gtest/gtest.h>
#include "engine_search.h"

namespace
{
	struct split_case_t
	{
		char const* pattern;
		bool splits;
		char const* head;
		char const* tail;
		bool negative;
	};

	std::ostream& operator<< (std::ostream& os, split_case_t const& c) { return os << "‘" << c.pattern << "’"; }

	class Split : public testing::TestWithParam<split_case_t> { };

	TEST_P(Split, HeadAndTailOfThePattern)
	{
		split_case_t const& c = GetParam();
		regexp::tail_split_t split;
		ASSERT_EQ(regexp::split_tail_lookahead(c.pattern, split), c.splits);
		if(!c.splits)
			return;
		EXPECT_EQ(split.head, c.head);
		EXPECT_EQ(split.tail, c.tail);
		EXPECT_EQ(split.negative, c.negative);
	}

	INSTANTIATE_TEST_SUITE_P(Forms, Split, testing::Values(
		// the forms that split
		split_case_t{ "(?<![!=])(=)(?!=)(?=\\s*\\S)(?!\\s*.*=>\\s*$)", true, "(?<![!=])(=)(?!=)(?=\\s*\\S)", "=>\\s*$", true },
		split_case_t{ "a(?=.*b)",                   true,  "a",              "b",        false },
		split_case_t{ "a(?!.*?b)",                  true,  "a",              "b",        true },
		split_case_t{ "a(?!\\s*?.*\\s*(?:b|c)$)",   true,  "a",              "(?:b|c)$", true },
		split_case_t{ "[a-z]{3}\\b(?!.*x)",         true,  "[a-z]{3}\\b",    "x",        true },
		split_case_t{ "(?:ab|cd)(?<x>e)(?!.*f)",    true,  "(?:ab|cd)(?<x>e)", "f",      true },
		split_case_t{ "[]a](?!.*[\\]x])",           true,  "[]a]",           "[\\]x]",   true },
		split_case_t{ "(?!.*a)",                    true,  "",               "a",        true },
		// the head's width is not fixed
		split_case_t{ "a+(?!.*b)",                  false, "", "", false },
		split_case_t{ "(?:a|bc)(?!.*b)",            false, "", "", false },
		split_case_t{ "a{1,2}(?!.*b)",              false, "", "", false },
		split_case_t{ "(a)\\1(?!.*b)",              false, "", "", false },
		split_case_t{ "\\Ga(?!.*b)",                false, "", "", false },
		split_case_t{ "(?i)a(?!.*b)",               false, "", "", false },
		split_case_t{ "a\\Kb(?!.*c)",               false, "", "", false },
		// the look-ahead is not last, not alone, or not to the end
		split_case_t{ "a(?!.*b)c",                  false, "", "", false },
		split_case_t{ "a|b(?!.*c)",                 false, "", "", false },
		split_case_t{ "a(?!.*b)?",                  false, "", "", false },
		split_case_t{ "a(?!b.*c)",                  false, "", "", false },
		split_case_t{ "a(?!\\s*b)",                 false, "", "", false },
		split_case_t{ "a(?!.+b)",                   false, "", "", false },
		split_case_t{ "a(?!.*+b)",                  false, "", "", false },
		split_case_t{ "a(?!.*)",                    false, "", "", false },
		// the tail captures, branches at its top or refers back
		split_case_t{ "a(?!.*(b))",                 false, "", "", false },
		split_case_t{ "a(?!.*b|c)",                 false, "", "", false },
		split_case_t{ "(a)(?!.*\\1)",               false, "", "", false },
		// not understood
		split_case_t{ "a(?!.*[b)",                  false, "", "", false },
		split_case_t{ "a(?!.*b",                    false, "", "", false },
		split_case_t{ "(?x) a (?!.*b)",             false, "", "", false }
	));

	// Every match the engine finds from each position, against a search
	// with one memo for the text, made from the text's start on (as the
	// line parser searches), and one made from its end back.
	void expect_engine_results (char const* source, std::string const& text, int* split = nullptr)
	{
		regexp::pattern_t const ptrn(source);
		ASSERT_TRUE(ptrn) << source;
		if(split)
			*split += ptrn.tail() ? 1 : 0;

		regexp::search_memo_t forward, backward;
		std::vector<int> expected(text.size() + 1), found(text.size() + 1);
		for(size_t from = 0; from <= text.size(); ++from)
		{
			if(from < text.size() && (text[from] & 0xC0) == 0x80)
				continue; // inside a character
			size_t end = 0, ourEnd = 0;
			expected[from] = engine_search::search(ptrn, text, from, true, &end);
			regexp::match_t const ours = regexp::search(ptrn, text.data(), text.data() + text.size(), text.data() + from, nullptr, 0, &forward);
			EXPECT_EQ(ours ? int(ours.begin()) : -1, expected[from]) << "‘" << source << "’ from " << from << " in ‘" << text << "’";
			if(ours)
			{
				ourEnd = ours.end();
				EXPECT_EQ(ourEnd, end) << "‘" << source << "’ from " << from;
				for(size_t group = 1; group < ours.size(); ++group)
					EXPECT_LE(ours.end(group), text.size());
			}
		}
		for(size_t from = text.size() + 1; from-- > 0; )
		{
			if(from < text.size() && (text[from] & 0xC0) == 0x80)
				continue;
			regexp::match_t const ours = regexp::search(ptrn, text.data(), text.data() + text.size(), text.data() + from, nullptr, 0, &backward);
			EXPECT_EQ(ours ? int(ours.begin()) : -1, expected[from]) << "‘" << source << "’ back from " << from << " in ‘" << text << "’";
		}
	}

	TEST(TailLookahead, SearchFindsWhatTheEngineFinds)
	{
		std::vector<std::string> const texts = {
			"a = b; c = d => e\n",           // the arrow ends the line: no assignment stands
			"a = b; c = () => e; f == g\n",  // an arrow, but not at the end
			"x = 1; y = 2 => \n",            // trailing spaces after the arrow
			"x = 1; y = 2 =>",               // no line break
			"a = b\nc = d =>\n",             // a line break inside: the split is not used
			"\xC3\xA9 = \xE2\x84\xAA; k =>\n", // characters of several bytes
			"\xFF = 1; \xC3 = 2 =>\n",       // malformed text: the split is not used
			"\n", "", "=>", "==>\n", "a=>=b\n",
		};
		int split = 0;
		for(char const* source : { "(?<![!=])(=)(?!=)(?=\\s*\\S)(?!\\s*.*=>\\s*$)", "(=)(?=.*=>)", "\\w(?!.*?\\w\\s*$)", "(?!.*=)", "=(?!.*=>)(?!.*;)", "[=;](?!\\s*.*(?<=\\w) =>)" })
		{
			for(auto const& text : texts)
				expect_engine_results(source, text, &split);
		}
		EXPECT_EQ(split, 6 * int(texts.size())) << "every pattern above splits";
	}

	// The search stops at `to`, also when a match of the head does not stand.
	TEST(TailLookahead, StartsStayWithinTheRange)
	{
		std::string const text = "a=b=c= d => e=f\n";
		regexp::pattern_t const ptrn("=(?!.*=>)");
		ASSERT_TRUE(ptrn.tail());
		char const* first = text.data();
		char const* last  = first + text.size();
		regexp::search_memo_t memo;
		struct { size_t from, to; int begin; } const cases[] = {
			{ 0, 15, 9 }, { 0, 8, -1 }, { 0, 9, 9 }, { 10, 15, 13 }, { 13, 13, 13 }, { 14, 15, -1 },
		};
		for(auto const& c : cases)
		{
			regexp::match_t const match = regexp::search(ptrn, first, last, first + c.from, first + c.to, 0, &memo);
			EXPECT_EQ(match ? int(match.begin()) : -1, c.begin) << "from " << c.from << " to " << c.to;
		}
	}

	// Groups of the head come out as the whole pattern's, names included.
	TEST(TailLookahead, GroupsOfTheMatchAreThePatterns)
	{
		std::string const text = "let x = 1;\n";
		regexp::pattern_t const ptrn("(?<name>\\w)\\s(=)(?!.*=>)");
		ASSERT_TRUE(ptrn.tail());
		regexp::search_memo_t memo;
		regexp::match_t const match = regexp::search(ptrn, text.data(), text.data() + text.size(), nullptr, nullptr, 0, &memo);
		ASSERT_TRUE(match);
		EXPECT_EQ(match.size(), 3u);
		EXPECT_EQ(match.begin(), 4u);
		EXPECT_EQ(match.end(2), 7u);
		EXPECT_EQ(match.captures().at("name"), "x");
		EXPECT_EQ(match.captures().at("2"), "=");
	}
}
