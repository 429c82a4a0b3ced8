/*
 * Checks how patterns compile, compare and share their compiled form, what a match reports about
 * its groups, and where searches may start and end. Most tests pass a text through `find`, which
 * keeps it alive and searches it, and many then turn the match into a short string with `where`.
 * Tests that need a particular buffer or a latest start call `search` themselves. The last tests
 * cover malformed text, use from several threads, and the C library's own regular expressions.
 */
#include <regexp/regexp.h>
#include <gtest/gtest.h>
#include <random>
#include <regex.h>
#include <list>
#include <mutex>
#include <atomic>
#include <thread>

using regexp::pattern_t;
using regexp::search;

namespace
{
	// A match points into the searched text, so the texts searched here are
	// kept until the test program ends.
	regexp::match_t find (pattern_t const& ptrn, std::string const& str, size_t from = 0, int options = 0)
	{
		// Guards the list, since CompiledPatternIsSharedAcrossThreads calls `find` from four
		// threads at once.
		static std::mutex mutex;
		// A list never moves its elements as it grows, so `text` stays valid after the lock is
		// released. A vector could move its strings, and with them the bytes that earlier matches
		// point into.
		static std::list<std::string> texts;
		std::string const* text;
		{
			std::lock_guard<std::mutex> lock(mutex);
			text = &texts.emplace_back(str);
		}
		return search(ptrn, text->data(), text->data() + text->size(), text->data() + from, nullptr, options);
	}

	// "begin-end" of group 0, or "none".
	std::string where (regexp::match_t const& m)
	{
		return m ? std::to_string(m.begin()) + "-" + std::to_string(m.end()) : "none";
	}
}

TEST(Pattern, InvalidPatternIsReportedOnceAndNeverMatches)
{
	testing::internal::CaptureStderr();
	pattern_t broken("(");
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ("ERROR end pattern with unmatched parenthesis (()\n", err);
	EXPECT_FALSE(broken);

	// Standard error is captured a second time to show that the search stays silent: the error is
	// printed when the pattern is built, not at each use.
	testing::internal::CaptureStderr();
	auto m = find(broken, "(((");
	EXPECT_EQ("", testing::internal::GetCapturedStderr());
	EXPECT_FALSE(m);
	EXPECT_EQ(SIZE_MAX, m.begin(0));
}

TEST(Pattern, DefaultPatternIsUncompiled)
{
	pattern_t ptrn;
	EXPECT_FALSE(ptrn);
	// This source could not match even if it were compiled: the look-ahead wants "un" at the very
	// position where "initialized" has to begin with "in".
	EXPECT_EQ("(?=un)initialized", ptrn.source());
	EXPECT_FALSE(find(ptrn, "uninitialized"));
}

TEST(Pattern, OptionLetters)
{
	struct { char const* letters; char const* text; bool matches; } const cases[] = {
		{ "xi", "ABC",     true  },  // x is ignored, i makes it case-insensitive
		{ "",   "ABC",     false },
		{ "i",  "aBc",     true  },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.matches, (bool)find(pattern_t("abc", std::string(c.letters)), c.text)) << c.letters << " " << c.text;

	EXPECT_EQ("0-3", where(find(pattern_t("a.c", "m"), "a\nc"))) << "m lets . match a newline";
	EXPECT_EQ("none", where(find(pattern_t("a.c", ""), "a\nc")));
	EXPECT_EQ("0-2", where(find(pattern_t("a b # comment", "e"), "ab"))) << "e: extended syntax";
	// The letters x and q add no bit beyond these four options.
	EXPECT_EQ(regexp::options::ignore_case | regexp::options::extend | regexp::options::multiline | regexp::options::singleline, pattern_t::options_from_letters("iemsxq"));
}

TEST(Pattern, EqualityComparesSourceTextOnly)
{
	// Equal patterns can therefore match differently: options take part in the choice of the
	// compiled expression, but not in `==`.
	EXPECT_EQ(pattern_t("abc", "i"), pattern_t("abc", 0));
	EXPECT_NE(pattern_t("abc"), pattern_t("abd"));
	pattern_t copy = pattern_t("x+");
	EXPECT_EQ("0-2", where(find(copy, "xx")));
}

TEST(Pattern, DontCaptureGroupLeavesOnlyNamedGroups)
{
	auto m = find(pattern_t("(a)(?<n>b)", regexp::options::dont_capture_group), "ab");
	ASSERT_TRUE(m);
	// With the option, "(a)" only groups, which leaves group 0 and "n". Without it, the same
	// pattern below has three groups.
	EXPECT_EQ(2u, m.size());
	EXPECT_EQ("b", m.captures().at("n"));

	auto plain = find(pattern_t("(a)(?<n>b)"), "ab");
	EXPECT_EQ(3u, plain.size()) << "capture groups are on by default, also beside named groups";
	EXPECT_EQ("a", plain.captures().at("1"));
}

TEST(Match, GroupsThatTookNoPartGiveTheEndOfTheMatch)
{
	pattern_t ptrn("(a)|(b)");
	auto m = find(ptrn, "b");
	ASSERT_TRUE(m);
	EXPECT_EQ(0u, m.begin(0));
	EXPECT_EQ(1u, m.end(0));
	// Group 1 took no part, so both its offsets are 1, the end of the match "b" at 0-1. Group 5
	// does not exist and answers the same way. Only `did_match` tells such a group from one that
	// matched empty at the end.
	EXPECT_EQ(1u, m.begin(1));
	EXPECT_EQ(1u, m.end(1));
	EXPECT_EQ(0u, m.begin(2));
	EXPECT_EQ(1u, m.begin(5));
	EXPECT_EQ(1u, m.end(5));
	EXPECT_FALSE(m.did_match(1));
	EXPECT_TRUE(m.did_match(2));

	auto none = find(ptrn, "c");
	EXPECT_FALSE(none);
	EXPECT_EQ(SIZE_MAX, none.begin(0));
	EXPECT_EQ(SIZE_MAX, none.end(0));
	EXPECT_TRUE(none.captures().empty());
}

TEST(Match, OffsetsCountFromTheStartOfTheText)
{
	std::string text = "xxabcab";
	// Starting at 3 passes over the "ab" at 2, so the match is the one at 5-7.
	auto m = search(pattern_t("ab"), text.data(), text.data() + text.size(), text.data() + 3);
	ASSERT_TRUE(m);
	EXPECT_EQ(5u, m.begin());
	EXPECT_EQ(7u, m.end());
	EXPECT_EQ(text.data(), m.buffer());

	// The latest start is 4, one short of the next "ab" at 5.
	auto limited = search(pattern_t("ab"), text.data(), text.data() + text.size(), text.data() + 3, text.data() + 4);
	EXPECT_FALSE(limited) << "no match starts at or before the range limit";
}

TEST(Match, CapturesByNumberAndName)
{
	auto m = find(pattern_t("(?<word>a+)(b)?"), "aa");
	ASSERT_TRUE(m);
	// The group "(b)?" took no part, so there is no key "2", not even with an empty value. A named
	// group is entered under both its number and its name.
	std::map<std::string, std::string> const expected = { { "0", "aa" }, { "1", "aa" }, { "word", "aa" } };
	EXPECT_EQ(expected, m.captures());

	std::multimap<std::string, std::pair<size_t, size_t>> const ranges = { { "0", { 0, 2 } }, { "1", { 0, 2 } }, { "word", { 0, 2 } } };
	EXPECT_EQ(ranges, m.capture_indices());
}

TEST(Match, NameOfSeveralGroupsJoinsThoseThatTookPart)
{
	auto m = find(pattern_t("(?<x>a)(?<x>b)?(?<x>c)"), "ac");
	ASSERT_TRUE(m);
	// The texts are joined in group order, "a" and then "c". `capture_indices` joins nothing and
	// keeps one range for each group that took part, hence the count of 2.
	EXPECT_EQ("ac", m.captures().at("x"));
	EXPECT_EQ(2u, m.capture_indices().count("x"));

	auto unnamed = find(pattern_t("(?<y>q)|z"), "z");
	EXPECT_EQ(0u, unnamed.captures().count("y")) << "a name none of whose groups took part has no entry";
}

TEST(Search, AnchorIsTheSearchStartUnlessNoAnchorIsAsked)
{
	pattern_t ptrn("\\Ga");
	std::string text = "aaxa";
	EXPECT_EQ("3-4", where(find(ptrn, text, 3)));
	EXPECT_EQ("none", where(find(ptrn, text, 3, regexp::options::no_anchor)));
	EXPECT_EQ("0-1", where(find(ptrn, text, 0)));
	// The anchor stays at 2, where "x" stands, so the "a" at 3 is not found although the search
	// may move on to it.
	EXPECT_EQ("none", where(find(ptrn, text, 2)));
}

TEST(Search, ParserFlagsDoNotChangeMatchesAndEngineFlagsPassThrough)
{
	// Each "é" takes two bytes, so the word fills 0-5 and the space is at 5-6. Offsets count
	// bytes, not characters.
	std::string text = "\xC3\xA9t\xC3\xA9 1";
	for(int flags : std::initializer_list<int>{ 0, regexp::options::parser_flag_1, regexp::options::parser_flag_2, regexp::options::parser_flag_1 | regexp::options::parser_flag_2 })
	{
		EXPECT_EQ("0-5", where(find(pattern_t("\\w+"), text, 0, flags))) << std::hex << flags;
		EXPECT_EQ("5-6", where(find(pattern_t("\\s"), text, 0, flags))) << std::hex << flags;
	}
	EXPECT_EQ("0-1", where(find(pattern_t("^a"), "a")));
	EXPECT_EQ("none", where(find(pattern_t("^a"), "a", 0, regexp::options::not_bol)));
}

TEST(Pattern, SameTextAndOptionsShareTheCompiledExpression)
{
	pattern_t const a("(AB)\\s*=");
	pattern_t const b(std::string("(AB)\\s*="));
	pattern_t const ignoringCase("(AB)\\s*=", regexp::options::ignore_case);
	ASSERT_TRUE(a);
	EXPECT_EQ(a.get(), b.get());
	EXPECT_NE(a.get(), ignoringCase.get());
	EXPECT_EQ("none", where(find(a, "ab =")));
	EXPECT_EQ("0-4", where(find(ignoringCase, "ab =")));
	EXPECT_NE(pattern_t("(AB)\\s*:").get(), a.get());
}

TEST(Search, NeverStartsInsideAMultiByteCharacter)
{
	// The characters lie at 0-2, 2-3 and 3-6. A start at 1 moves on to 2, and a start at 4 moves
	// to the end of the text, where "." has nothing left to match.
	std::string text = "\xC3\xA9" "a\xE2\x82\xAC";
	EXPECT_EQ("2-3", where(find(pattern_t("."), text, 1)));
	EXPECT_EQ("3-6", where(find(pattern_t("\\W"), text, 1)));
	EXPECT_EQ("none", where(find(pattern_t("."), text, 4)));
	EXPECT_EQ("0-2", where(find(pattern_t("."), text, 0)));
}

TEST(Search, TruncatedCharacterAtTheEndIsLeftOut)
{
	// The byte E2 announces three bytes but only two are there, so the text counts as ending at 2.
	std::string text = "ab\xE2\x82";
	EXPECT_EQ("2-2", where(find(pattern_t("$"), text)));
	EXPECT_EQ("0-2", where(find(pattern_t(".*"), text)));
	// F0 announces four bytes, so the "b" after it is left out along with it.
	std::string overlong = "a\xF0" "b";
	EXPECT_EQ("0-1", where(find(pattern_t(".+"), overlong)));
}

TEST(Search, MalformedUTF8IsSafe)
{
	std::mt19937 rng(7);
	char const* patterns[] = { ".", "\\w+", "[^a]+", "(?i)\xC3\xA9", "\\X", "\\b", "a|\\S*$" };
	for(int round = 0; round < 300; ++round)
	{
		size_t len = 1 + rng() % 12;
		std::unique_ptr<char[]> bytes(new char[len]); // exactly sized: the sanitizer sees any read past it
		// The high bit is set first and then cleared again in about a third of the bytes, which
		// mixes ASCII with stray lead and continuation bytes.
		for(size_t i = 0; i < len; ++i)
			bytes[i] = static_cast<char>(0x80 | (rng() & 0x7F)) ^ (rng() % 3 == 0 ? 0x80 : 0);
		for(auto ptrn : patterns)
		{
			auto m = search(pattern_t(ptrn), bytes.get(), bytes.get() + len);
			if(m)
			{
				// Which match is found in such text is left open; only its offsets must be ordered
				// and within the buffer.
				EXPECT_LE(m.begin(), m.end());
				EXPECT_LE(m.end(), len);
			}
		}
	}
}

TEST(Search, CompiledPatternIsSharedAcrossThreads)
{
	pattern_t ptrn("(\\d+)-(\\d+)");
	std::vector<std::thread> threads;
	std::atomic<int> found{ 0 };
	for(int t = 0; t < 4; ++t)
	{
		// `t` is captured by value because the loop changes it while the threads run. The pattern
		// and the counter are shared by reference and outlive the threads, which are joined below.
		threads.emplace_back([&ptrn, &found, t](){
			std::string text = "n " + std::to_string(t) + "-" + std::to_string(t * 7);
			for(int i = 0; i < 500; ++i)
			{
				auto m = find(ptrn, text);
				// Checking the captured number as well as the match reveals a mix-up between
				// threads: thread 3 searches "n 3-21" and has to get "3" back. Four threads with
				// 500 rounds each make the 2000 expected below.
				if(m && m.captures().at("1") == std::to_string(t))
					++found;
			}
		});
	}
	for(auto& th : threads)
		th.join();
	EXPECT_EQ(2000, found.load());
}

TEST(Engine, TheCLibrarysPosixRegularExpressionsStayItsOwn)
{
	// This has to come first, so that the calls below run with the engine already in the process.
	EXPECT_TRUE(pattern_t("a+")); // the engine is loaded
	regex_t re;
	// In a basic expression `\{2\}` is an interval, so exactly "aa" matches and "aaa" does not.
	// Under a syntax that reads `\{` as a literal brace, the first `regexec` would fail.
	ASSERT_EQ(0, regcomp(&re, "^a\\{2\\}$", 0)) << "a basic expression with an interval, as the C library reads it";
	EXPECT_EQ(0, regexec(&re, "aa", 0, nullptr, 0));
	EXPECT_EQ(REG_NOMATCH, regexec(&re, "aaa", 0, nullptr, 0));
	regfree(&re);
}
