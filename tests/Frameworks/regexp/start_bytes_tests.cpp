// The start bytes of a pattern (regexp/start_bytes.h): what the analysis
// makes of each construct, and that a search with them finds what the
// engine finds.

#include <regexp/regexp.h>
#include <gtest/gtest.h>
#include "engine_search.h"

using regexp::start_bytes_t;

namespace
{
	struct case_t
	{
		char const* pattern;
		int options;
		char const* in;       // bytes in the set
		char const* out;      // bytes not in it ("" with `every`)
		bool every;           // every byte: nothing is skipped by byte
		bool at_end;
		bool line_start;
		char const* required; // the required bytes, in their order
	};

	std::ostream& operator<< (std::ostream& os, case_t const& c) { return os << "‘" << c.pattern << "’"; }

	std::string required_of (start_bytes_t const& start)
	{
		return std::string(start.required, start.required + start.required_count);
	}

	class Analysis : public testing::TestWithParam<case_t> { };

	TEST_P(Analysis, SetsOfThePattern)
	{
		case_t const& c = GetParam();
		start_bytes_t const start(c.pattern, c.options);
		for(char const* p = c.in; *p; ++p)
			EXPECT_TRUE(start.contains(*p)) << "byte " << int((unsigned char)*p);
		for(char const* p = c.out; *p; ++p)
			EXPECT_FALSE(start.contains(*p)) << "byte " << int((unsigned char)*p);
		EXPECT_EQ(start.every_byte(), c.every);
		EXPECT_EQ(start.at_end, c.at_end);
		EXPECT_EQ(start.line_start, c.line_start);
		EXPECT_EQ(required_of(start), c.required);
	}

	int const I = regexp::options::ignore_case;

	INSTANTIATE_TEST_SUITE_P(Constructs, Analysis, testing::Values(
		// literals, alternatives, sequences
		case_t{ "abc",                   0, "a",          "bcA\xC3",   false, false, false, "abc" },
		case_t{ "\\bfoo|bar",            0, "fb",         "oar",       false, false, false, "" },
		case_t{ "foo|fa",                0, "f",          "oa",        false, false, false, "f" },
		case_t{ "x?y",                   0, "xy",         "z",         false, false, false, "y" },
		case_t{ "x*",                    0, "",           "",          true,  true,  false, "" },
		case_t{ "a{0,3}b",               0, "ab",         "c",         false, false, false, "b" },
		case_t{ "a{,2}b",                0, "ab",         "c",         false, false, false, "b" },
		case_t{ "a{2}b",                 0, "a",          "b",         false, false, false, "ab" },
		case_t{ "x{,}",                  0, "x",          "{,}",       false, false, false, ",{}x" },
		case_t{ "(?:ab)+c",              0, "a",          "bc",        false, false, false, "abc" },
		case_t{ "é",                     0, "\xC3",       "e",         false, false, false, "" },
		// classes
		case_t{ "[a-c]x",                0, "abc",        "dx",        false, false, false, "x" },
		case_t{ "[]a]",                  0, "]a",         "b",         false, false, false, "" },
		case_t{ "[(]",                   0, "(",          ")",         false, false, false, "(" },
		case_t{ "[^a]",                  0, "",           "",          true,  false, false, "" },
		case_t{ "[\\w-]",                0, "aZ_9-\xC3",  "+",         false, false, false, "" },
		case_t{ "[[:alpha:]]",           0, "",           "",          true,  false, false, "" },
		case_t{ "[\\x41-\\x43]",         0, "ABC",        "D",         false, false, false, "" },
		case_t{ "[a[0-9]]",              0, "a5",         "b",         false, false, false, "" },
		// escapes
		case_t{ "\\d",                   0, "07\xD9",     "a",         false, false, false, "" },
		case_t{ "\\s",                   0, " \t\n\xC2",  "a",         false, false, false, "" },
		case_t{ "\\h",                   0, "09afAF",     "gG",        false, false, false, "" },
		case_t{ "\\W",                   0, "",           "",          true,  false, false, "" },
		case_t{ "\\x41\\u0042",          0, "A",          "B",         false, false, false, "AB" },
		case_t{ "\\.\\(",                0, ".",          "(",         false, false, false, "(." },
		case_t{ "\\p{Alpha}",            0, "",           "",          true,  true,  false, "" },
		case_t{ "(a)\\1",                0, "a",          "b",         false, false, false, "a" },
		case_t{ "\\1a",                  0, "",           "",          true,  false, false, "a" },
		// anchors and look-around
		case_t{ "^\\s*#",                0, "# \t",       "a",         false, false, true,  "#" },
		case_t{ "^a|b",                  0, "ab",         "c",         false, false, false, "" },
		case_t{ "(?=//)",                0, "/",          "a",         false, false, false, "/" },
		case_t{ "(?!//)",                0, "",           "",          true,  true,  false, "" },
		case_t{ "(?<!\\w)\\d+",          0, "5",          "a",         false, false, false, "" },
		case_t{ "(?<=a)b",               0, "b",          "a",         false, false, false, "b" },
		case_t{ "$",                     0, "",           "",          true,  true,  false, "" },
		case_t{ "\\b(?=[A-Z_a-z]\\w*\\()", 0, "aZ_",      "9(",        false, false, false, "(" },
		// ignore-case: both cases and whatever Unicode folds to a letter
		case_t{ "k",                     I, "kK\xE2",     "j",         false, false, false, "" },
		case_t{ "(?i)k",                 0, "kK\xE2",     "j",         false, false, false, "" },
		case_t{ "(?i:a)b",               0, "aA",         "bB",        false, false, false, "b" },
		case_t{ "(?i:[a-c])",            0, "aCb\xC3",    "d",         false, false, false, "" },
		case_t{ "(?i)\xC3\x9F",          0, "",           "",          true,  false, false, "" },
		// what is not followed: every byte
		case_t{ "(?x) a",                0, "",           "",          true,  true,  false, "" },
		case_t{ "a b",                   regexp::options::extend, "", "", true,  true,  false, "" },
		case_t{ "(?~a)",                 0, "",           "",          true,  true,  false, "" },
		case_t{ "\\Ka",                  0, "",           "",          true,  true,  false, "" },
		case_t{ "(*FAIL)",               0, "",           "",          true,  true,  false, "" },
		case_t{ "(?(1)a|b)",             0, "",           "",          true,  true,  false, "" }
	));

	TEST(StartBytes, AnchorIsToldAndDefaultSkipsNothing)
	{
		EXPECT_TRUE(start_bytes_t("\\Ga", 0).uses_anchor);
		EXPECT_FALSE(start_bytes_t("a\\b", 0).uses_anchor);

		start_bytes_t const none;
		EXPECT_TRUE(none.every_byte());
		EXPECT_TRUE(none.at_end);
		EXPECT_FALSE(none.line_start);
		EXPECT_EQ(none.required_count, 0u);
		EXPECT_TRUE(regexp::pattern_t().start_bytes().every_byte());
	}

	// A pattern that starts with a look-behind of one character class: the
	// ASCII bytes after which no match begins, exactly the class's for a
	// negative one and exactly the others for a positive one (none when the
	// class is not read exactly or not every branch has it).
	TEST(StartBytes, LookBehindOfOneClassRulesOutThePositionsAfterIt)
	{
		struct { char const* pattern; char const* after; char const* not_after; } const cases[] = {
			{ "(?<![-\\w])(?:ab|cd)",          "-aZ_09",     " .:$\xC3" },
			{ "(?<![$_[:alnum:]])x",           "$_aZ9",      "-. " },
			{ "(?i)(?<![a-c])x",               "abcABC",     "dD" },
			{ "(?<!\\.)(?<!:)x",               ".:",         "a" },
			{ "(?<!\\w)a|(?<![-\\w])b",          "a_",         "-" },
			{ "(?<![^a])x",                    "",           "ab" },
			{ "(?<!ab)x",                      "",           "ab" },
			{ "a(?<!\\w)",                     "",           "a" },
			{ "(?<!\\w)a|b",                   "",           "a" },
			{ "(?:(?<!\\w)a)?b",                "",           "a" },
			{ "(?i)(?<![\\x{212A}])k",           "",           "k" },
			{ "(?<=\\))(?!\\()",                  "a(; \n",     ")\xC3\x80" },
			{ "(?<=[:=])\\s*\\(",                 "a( ",        ":=\xC3" },
			{ "(?i)(?<=k)x",                   "aj ",        "kK\xE2" },
			{ "(?<=\\))(?<![a-c])x",              "a(d",        ")" },
			{ "(?<=\\))x|(?<=:)y",                "a( ",        "):\xC3" },
			{ "(?:(?<=\\)))?x",                    "",           "a" },
			{ "(?<=ab)x",                      "",           "ab" },
		};
		for(auto const& c : cases)
		{
			start_bytes_t const start(c.pattern, 0);
			EXPECT_EQ(start.has_not_after(), *c.after != 0) << c.pattern;
			for(char const* p = c.after; *p; ++p)
				EXPECT_TRUE(start.ruled_out_after(*p)) << c.pattern << " after ‘" << *p << "’";
			for(char const* p = c.not_after; *p; ++p)
				EXPECT_FALSE(start.ruled_out_after(*p)) << c.pattern << " after byte " << int((unsigned char)*p);
		}
	}

	// A search from every position of a text, with and without the anchor,
	// against the engine's own search from there.
	TEST(StartBytes, SearchFindsWhatTheEngineFinds)
	{
		std::string const text = "int x = 10; // \xE2\x84\xAA" "elvin\n#define A(b) b\n  foo(bar) \xC3\xA9\n-ab cd:ab \xFF" "ab \xC3\xA9" "cd";
		for(char const* source : { "k", "(?i)k", "\\d+", "^\\s*#", "(?=\\()", "\\Gi", "\\G\\s", "[A-Z]\\(", "b\\)$", "(?<![a-z])b", "\\bfoo\\b(?=\\()", "(?<![-\\w])(?:ab|cd)", "(?i)(?<![:a-c])(?:AB|cd|b)", "(?<!\\w)\\w+\\b", "(?<=\\))\\s*(?!\\w)", "(?<=[ :])(?:ab|cd)", "(?i)(?<=k)e" })
		{
			regexp::pattern_t const ptrn(source);
			for(size_t from = 0; from <= text.size(); ++from)
			{
				if((text[from] & 0xC0) == 0x80)
					continue; // inside a character
				for(bool anchor : { true, false })
				{
					int const r = engine_search::search(ptrn, text, from, anchor, nullptr);
					regexp::match_t const ours = regexp::search(ptrn, text.data(), text.data() + text.size(), text.data() + from, nullptr, anchor ? 0 : regexp::options::no_anchor);
					EXPECT_EQ(ours ? int(ours.begin()) : -1, r) << source << " from " << from << (anchor ? "" : " without anchor");
				}
			}
		}
	}
}

namespace
{
	// A search of a pattern with many groups finds where a match starts with
	// its capture-free form and takes the groups from one match there; a
	// pattern that starts
	// with a look-behind and can begin at a few bytes is tried only at
	// those. Every group of every search, from every position, against the
	// engine's own search.
	TEST(StartBytes, GroupsOfEverySearchAreTheEnginesOwn)
	{
		std::string const text = "a = (b, c) => d; /x+/g.test(e) ++ -- f /= 2 return /y/ \xE2\x84\xAA" "(g)\n  h(i)\xFF/z/ \xC3\xA9(j, k) =>";
		struct case_t { char const* pattern; bool locator; bool each_start; };
		for(case_t const& c : std::initializer_list<case_t>{
			{ "(\\w+)(\\s*)(=)(\\s*)(\\()(\\w)(,)(\\s)", true, false },                     // plain groups
			{ "(?:(\\w)|(\\d)|(\\()|(\\))|(,)|(=)|(>))+(\\s)?", true, false },             // groups that take no part, repeated
			{ "((\\()([^()]*)(\\)))\\s*(?=((=)(>))|(;))", true, false },                      // groups in a look-ahead
			{ "(?<!\\+\\+|--)(?<=[(,=]|return)((\\s*))((/)(?![*/])(([^/])+)(/)(\\w*))", true, true }, // look-behinds first, few start bytes
			{ "((?<![\\w)])\\s*)(/)(?![*/=])((([\\w+])+)((/)))(\\w*)", true, true },          // inside a group
			{ "(?<=[a-z])(\\s*)(\\()", false, true },                                      // few groups: no capture-free form
			{ "(?<=\\w)(\\w)(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?", true, false },        // many start bytes
			{ "(?<name>\\w)(\\s)(\\w)(\\w)(\\w)(\\w)(\\w)(\\w)", false, false },          // named groups capture all the same
			{ "(\\w)(\\s)?(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?\\s*\\1", false, false },  // a back-reference
			{ "(\\w)(\\s)?(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?(?(1)x|y)", false, false }, // a condition on a group
			{ "\\G(\\s*)(\\w)(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?(\\w)?", false, false },      // the anchor
			{ "\\w+", false, false },                                                    // no groups
		})
		{
			regexp::pattern_t const ptrn(c.pattern);
			ASSERT_TRUE(ptrn) << c.pattern;
			EXPECT_EQ(ptrn.locator() != nullptr, c.locator) << c.pattern;
			EXPECT_EQ(ptrn.each_start(), c.each_start) << c.pattern;
			for(size_t from = 0; from <= text.size(); ++from)
			{
				if((text[from] & 0xC0) == 0x80)
					continue; // inside a character
				for(bool anchor : { true, false })
				{
					std::vector<int> const expected = engine_search::groups(ptrn, text, from, anchor);
					regexp::match_t const ours = regexp::search(ptrn, text.data(), text.data() + text.size(), text.data() + from, nullptr, anchor ? 0 : regexp::options::no_anchor);
					std::vector<int> found;
					for(size_t i = 0; i < ours.size(); ++i)
					{
						found.push_back(ours.offsets(i)[0]);
						found.push_back(ours.offsets(i)[1]);
					}
					EXPECT_EQ(found, expected) << c.pattern << " from " << from << (anchor ? "" : " without anchor");
				}
			}
		}
	}
}

namespace
{
	// Two bytes side by side that every match needs from its start on ("=>"
	// after an arrow's parameters): the pair the analysis finds, and a
	// search that gives up where the rest of the text lacks it, against the
	// engine's own search from every position.
	TEST(StartBytes, RequiredPairOfAdjacentBytes)
	{
		struct case_t { char const* pattern; int options; char const* pair; };
		for(case_t const& c : std::initializer_list<case_t>{
			{ "(\\w+)\\s*=>",                      0, "=>" },
			{ "\\((?=[^()]*\\)\\s*=>)",            0, "=>" },  // in a look-ahead
			{ "(?:a=>|b=>c)",                      0, "=>" },  // in every alternative
			{ "x(?:=>|->)",                        0, "" },    // in one alternative only
			{ "=?>",                               0, "" },    // a quantified byte
			{ "=+>",                               0, "" },
			{ "(=)>",                              0, "" },    // a group is not one byte
			{ "=\\b>",                             0, "" },    // something between
			{ "(?<==>)x",                          0, "" },    // before the match
			{ "(?!=>)x",                           0, "" },    // must not stand
			{ "(?i)ab",                            0, "" },    // letters of either case
			{ "(?i)a;:",                           0, ";:" },
			{ "a\\(\\)",                           0, "()" },  // the rarer bytes: punctuation first
			{ "\xC3\xA9=",                         0, "" },    // no pair with a byte of a longer character
		})
		{
			regexp::pattern_t const ptrn(c.pattern, c.options);
			ASSERT_TRUE(ptrn) << c.pattern;
			start_bytes_t const& start = ptrn.start_bytes();
			EXPECT_EQ(start.has_required_pair ? std::string(start.required_pair, start.required_pair + 2) : std::string(), c.pair) << c.pattern;
			for(std::string const text : { "a => b; (c) => d; x->y\n", "f(a) = b; c => ; x=>\n", "a=>c (d)x => b=>c A;:\n", "(x) (y) = > ; a() b=\xC3\xA9=\n", "" })
			{
				for(size_t from = 0; from <= text.size(); ++from)
				{
					if(from < text.size() && (text[from] & 0xC0) == 0x80)
						continue; // inside a character
					std::vector<int> const expected = engine_search::groups(ptrn, text, from, true);
					regexp::match_t const ours = regexp::search(ptrn, text.data(), text.data() + text.size(), text.data() + from);
					EXPECT_EQ(engine_search::groups(ours), expected) << c.pattern << " from " << from << " in ‘" << text << "’";
				}
			}
		}
	}
}

namespace
{
	// A word boundary before anything the pattern consumes, where every
	// match begins with an ASCII word character: no match begins after an
	// ASCII word character (what comes after one of several bytes may be
	// either). The bytes ruled out by construct, then searches against the
	// engine's own from every position.
	TEST(StartBytes, WordBoundaryFirstRulesOutThePositionsAfterWordCharacters)
	{
		struct case_t { char const* pattern; int options; char const* after; char const* not_after; };
		std::initializer_list<case_t> const cases = {
			{ "\\b(?:abs|all|bin)\\b",            0, "aZ_09",  " .-(\xC3\x80" },
			{ "(?<!\\.)\\b(?:if|in)",             0, "aZ_9.",  " -" },
			{ "\\b(?<!\\.)(?:if|in)",             0, "aZ_9.",  " -" },
			// under ignore-case a letter also matches characters of several bytes
			{ "(?i)\\b(?:k|s)",                   0, "",       "a " },
			{ "\\b(?:k|s)",                       regexp::options::ignore_case, "", "a " },
			{ "\\b\\w+",                          0, "",       "a " },   // \w also matches letters of other scripts
			{ "\\b[_[:alpha:]]\\w*",              0, "",       "a " },
			{ "\\b(?:a|-)",                       0, "",       "a " },   // "-" is no word character
			{ "\\ba?",                            0, "",       "a " },   // may match empty
			{ "a\\b",                             0, "",       "a " },   // after something it consumes
			{ "\\Ba",                             0, "",       "a " },
			{ "\\ba|b",                           0, "",       "a " },   // in one branch only
			{ "(?:\\ba)c",                        0, "aZ_9",   " " },    // inside a group
		};
		for(auto const& c : cases)
		{
			start_bytes_t const start(c.pattern, c.options);
			EXPECT_EQ(start.has_not_after(), *c.after != 0) << c.pattern;
			for(char const* p = c.after; *p; ++p)
				EXPECT_TRUE(start.ruled_out_after(*p)) << c.pattern << " after ‘" << *p << "’";
			for(char const* p = c.not_after; *p; ++p)
				EXPECT_FALSE(start.ruled_out_after(*p)) << c.pattern << " after byte " << int((unsigned char)*p);
		}

		std::string const text = "absall bin.if in_if 9in \xC3\xA9in \xE2\x86\x92" "all -a a-b \xE2\x84\xAA k \xC5\xBF" "s S\xFF" "abs if\n";
		for(auto const& c : cases)
		{
			regexp::pattern_t const ptrn(c.pattern, c.options);
			ASSERT_TRUE(ptrn) << c.pattern;
			for(size_t from = 0; from <= text.size(); ++from)
			{
				if(from < text.size() && (text[from] & 0xC0) == 0x80)
					continue; // inside a character
				std::vector<int> const expected = engine_search::groups(ptrn, text, from, true);
				regexp::match_t const ours = regexp::search(ptrn, text.data(), text.data() + text.size(), text.data() + from);
				EXPECT_EQ(engine_search::groups(ours), expected) << c.pattern << " from " << from;
			}
		}
	}
}
