// Patterns of one character (regexp/single_character.h): which patterns
// are read as one, and that a search finds what the engine finds, from
// every position, in ASCII, other and malformed text.

#include <regexp/regexp.h>
#include <regexp/single_character.h>
#include <gtest/gtest.h>
#include "search_checks.h"

namespace
{
	struct form_case_t
	{
		char const* pattern;
		int options;
		bool single;
	};

	std::ostream& operator<< (std::ostream& os, form_case_t const& c) { return os << "‘" << c.pattern << "’"; }

	class SingleCharacter : public testing::TestWithParam<form_case_t> { };

	TEST_P(SingleCharacter, FormOfThePattern)
	{
		form_case_t const& c = GetParam();
		EXPECT_EQ(regexp::single_character_form(c.pattern, c.options), c.single);
		regexp::pattern_t const ptrn(c.pattern, c.options);
		EXPECT_EQ(ptrn.single_character(), c.single && ptrn);
	}

	INSTANTIATE_TEST_SUITE_P(Forms, SingleCharacter, testing::Values(
		// literals, escaped or not; a lone closing bracket stands for itself
		form_case_t{ "\"", 0, true },
		form_case_t{ ":", 0, true },
		form_case_t{ "}", 0, true },
		form_case_t{ "]", 0, true },
		form_case_t{ "\\[", 0, true },
		form_case_t{ "\\\\", 0, true },
		// class escapes and control characters
		form_case_t{ "\\s", 0, true },
		form_case_t{ "\\W", 0, true },
		form_case_t{ "\\h", 0, true },
		form_case_t{ "\\t", 0, true },
		// bracket classes, negated, with a leading "]", ranges and escapes
		form_case_t{ "[^]\\s]", 0, true },
		form_case_t{ "[^}\\s]", 0, true },
		form_case_t{ "[]a]", 0, true },
		form_case_t{ "[a-f0-9\\-\\]]", 0, true },
		form_case_t{ "[-+]", 0, true },
		// more than one character, or a condition on what stands around it
		form_case_t{ "ab", 0, false },
		form_case_t{ "a*", 0, false },
		form_case_t{ "[ab]+", 0, false },
		form_case_t{ "[ab][cd]", 0, false },
		form_case_t{ ".", 0, false },
		form_case_t{ "^", 0, false },
		form_case_t{ "\\b", 0, false },
		form_case_t{ "\\G", 0, false },
		form_case_t{ "\\R", 0, false },
		form_case_t{ "\\X", 0, false },
		form_case_t{ "(a)", 0, false },
		// escapes of a code point, a property or a back-reference
		form_case_t{ "\\x41", 0, false },
		form_case_t{ "\\1", 0, false },
		form_case_t{ "[\\p{Alpha}]", 0, false },
		form_case_t{ "[\\x{41}b]", 0, false },
		// nested classes, POSIX brackets and class operators
		form_case_t{ "[a[bc]]", 0, false },
		form_case_t{ "[[:alpha:]]", 0, false },
		form_case_t{ "[a-z&&[^x]]", 0, false },
		// a class that does not end the pattern, or does not end at all
		form_case_t{ "[ab]c", 0, false },
		form_case_t{ "[ab", 0, false },
		// other than ASCII
		form_case_t{ "\xC3\xA9", 0, false },
		form_case_t{ "[\xC3\xA9]", 0, false },
		// ignore-case (one character can match two) and extended mode
		form_case_t{ "[a-z]", regexp::options::ignore_case, false },
		form_case_t{ "\\s", regexp::options::extend, false }
	));

	// Every group of the library's search, with a memo and without, against
	// the engine's search, from every character start: as the engine steps,
	// by the length a first byte claims, also in malformed text.
	void expect_engine_groups (regexp::pattern_t const& ptrn, std::string const& text)
	{
		regexp::search_memo_t memo;
		for(size_t from = 0, step = 0; from <= text.size(); from += step)
		{
			unsigned char const ch = from < text.size() ? text[from] : 0;
			step = ch < 0xC0 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : ch < 0xF8 ? 4 : ch < 0xFC ? 5 : ch < 0xFE ? 6 : 1;
			search_checks::expect_engine_groups_from(ptrn, text, from, memo);
		}
	}

	TEST(SingleCharacter, SearchFindsWhatTheEngineFinds)
	{
		std::vector<std::string> const texts = {
			"  \"name\": [1, 2, {\"a\": true}],\n",
			"\t\v\f\r x]y}z\\w-\n",
			"caf\xC3\xA9 \xE2\x80\x83] \xC2\xA0}\n",    // an em space and a no-break space: spaces, but not ASCII
			"\xFF] \xC3]} \xE2\x80\n",                  // malformed and truncated characters
			"", "\n", "]", "\xC3\xA9",
		};
		char const* const patterns[] = { "\"", "]", "}", "\\[", "\\s", "\\S", "\\h", "[^]\\s]", "[^}\\s]", "[^,\\s]", "[]a]", "[a-f\\-\\]]" };
		for(char const* source : patterns)
		{
			regexp::pattern_t const ptrn(source);
			ASSERT_TRUE(ptrn);
			EXPECT_TRUE(ptrn.single_character()) << source;
			for(auto const& text : texts)
				expect_engine_groups(ptrn, text);
		}
	}

	// A search that may only start up to a place finds nothing beyond it.
	TEST(SingleCharacter, LatestStartIsKept)
	{
		regexp::pattern_t const ptrn("[^}\\s]");
		std::string const text = "  } x y\n";
		char const* first = text.data();
		char const* last = first + text.size();
		EXPECT_FALSE(regexp::search(ptrn, first, last, first, first + 3));
		regexp::match_t const match = regexp::search(ptrn, first, last, first, first + 4);
		ASSERT_TRUE(match);
		EXPECT_EQ(match.begin(), 4u);
		EXPECT_EQ(match.end(), 5u);
		EXPECT_EQ(match.size(), 1u);
	}
}
