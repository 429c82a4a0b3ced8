/*
 * Checks how a selector is read from text, matched against a context of a left and a right scope,
 * and ranked. Most tests run a table of selector texts through a fresh selector_t and its
 * matches(), which answers yes or no and, given a pointer, also stores a rank. The rank helpers
 * fold both answers into one number for the rank tables. The rest covers the cases where the
 * stored rank does not follow from matched atoms, such as empty selectors and the wildcard scope,
 * and the text a selector prints back.
 */
#include <scope/selector.h>
#include <gtest/gtest.h>

using scope::scope_t;
using scope::selector_t;
using scope::context_t;

namespace
{
	// The rank of a match, or -1 when the selector does not match.
	double rank (char const* selector, context_t const& context)
	{
		// Starts at a value no table expects, so a match that stores no rank comes out as -42 and
		// fails instead of passing for a real rank.
		double res = -42;
		return selector_t(selector).matches(context, &res) ? res : -1;
	}

	double rank (char const* selector, char const* rightScope)
	{
		return rank(selector, context_t(scope_t(rightScope)));
	}
}

TEST(SelectorRank, WorkedRanksAgainstAStringInC)
{
	// The parts of the scope weigh half as much with each step outwards from the end: double 1/2,
	// quoted 1/4, string 1/8, c 1/16, source 1/32. A rank is the sum over the parts matched, so
	// “string.quoted” gets 1/8 + 1/4 = 0.375 and “source string” gets 1/32 + 1/8 = 0.15625. A star
	// earns the weight of the part it stands for.
	struct { char const* selector; double rank; } const cases[] = {
		{ "string",              0.125   },
		{ "string.quoted",       0.375   },
		{ "string.quoted.double", 0.875  },
		{ "source",              0.03125 },
		{ "source.c",            0.09375 },
		{ "source string",       0.15625 },
		{ "*",                   0.125   },
		{ "string.*",            0.375   },
		{ "^ string",            -1      },
		{ "source.c $",          -1      },
		{ "string $",            0.125   },
		{ "^ source string $",   0.15625 },
		{ "str",                 -1      },
		{ "strings",             -1      },
		{ "comment",             -1      },
		{ "string source",       -1      },
	};
	for(auto const& c : cases)
		EXPECT_DOUBLE_EQ(c.rank, rank(c.selector, "source.c string.quoted.double")) << "‘" << c.selector << "’";
}

TEST(SelectorRank, AtomComparison)
{
	// A selector atom may stop early, but only at the end of a part, and it may not have more
	// parts than the scope's atom.
	struct { char const* selector; char const* scope; bool matches; } const cases[] = {
		{ "string",   "string",               true  },
		{ "string",   "string.quoted",        true  },
		{ "string.*", "string.quoted.double", true  },
		{ "str",      "string",               false },
		{ "str",      "strings",              false },
		{ "s*.q*",    "string.quoted",        true  },
		{ "string.quoted.double.x", "string.quoted.double", false },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.matches, selector_t(c.selector).matches(context_t(scope_t(c.scope)))) << c.selector << " vs " << c.scope;
}

TEST(SelectorMatch, OperatorsFiltersAnchorsAndChains)
{
	// Operators of one group apply from left to right, with no precedence of & over |. Plain
	// neighbours may have atoms between them, while > demands the direct parent: in “a b x b” the
	// innermost b sits under x, so the search moves out to the b under a. For $, trailing attr.
	// and dyn. atoms do not count as the end.
	struct { char const* selector; char const* left; char const* right; bool matches; } const cases[] = {
		{ "a - b",      "a b",         "a b",         false },
		{ "a - b",      "a c",         "a c",         true  },
		{ "-a",         "b",           "b",           true  },
		{ "-a",         "x a",         "x a",         false },
		{ "a | b & c",  "b c",         "b c",         true  },  // (a | b) & c
		{ "a | b & c",  "a",           "a",           false },
		{ "a & b",      "a b",         "a b",         true  },
		{ "a & b",      "a",           "a",           false },
		{ "L:a",        "a",           "b",           true  },
		{ "L:a",        "b",           "a",           false },
		{ "R:a",        "b",           "a",           true  },
		{ "a",          "a",           "b",           false },  // unfiltered tests the right side
		{ "B:a",        "a",           "x a",         true  },
		{ "B:a",        "a",           "b",           false },
		{ "L:(a | b)",  "b",           "c",           true  },
		{ "a > b",      "a b",         "a b",         true  },
		{ "a > b",      "x a b",       "x a b",       true  },
		{ "a > b",      "a x b",       "a x b",       false },
		{ "a > b",      "a b x b",     "a b x b",     true  },  // retried further out
		{ "a > b > c",  "a b c",       "a b c",       true  },
		{ "a > b > c",  "a b x c",     "a b x c",     false },
		{ "x a > b",    "x y a b",     "x y a b",     true  },
		{ "^ a",        "a b",         "a b",         true  },
		{ "^ a",        "x a b",       "x a b",       false },
		{ "b $",        "a b dyn.caret", "a b dyn.caret", true },
		{ "b $",        "a b c",       "a b c",       false },
		{ "b $",        "a b attr.x dyn.y", "a b attr.x dyn.y", true },
		{ "a $",        "a b",         "a b",         false },
		{ "$",          "attr.x",      "attr.x",      true  },
		{ "a $",        "attr.x",      "attr.x",      false },
		{ "Lorem",      "Lorem",       "Lorem",       true  },  // not a filter
		{ "text.",      "text.plain",  "text.plain",  false },  // the atom keeps its final "."
		{ "text.",      "text.",       "text.",       true  },
		{ "text.plain, source", "source.c", "source.c", true },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.matches, selector_t(c.selector).matches(context_t(scope_t(c.left), scope_t(c.right)))) << "‘" << c.selector << "’ left ‘" << c.left << "’ right ‘" << c.right << "’";
}

TEST(SelectorMatch, RankedAndUnrankedAnswersAgree)
{
	// Asking for a rank must not change the answer; 11 selectors over 7 left and 7 right scopes
	// give 539 pairs, most operators and filters among them.
	char const* selectors[] = { "a - b", "-a", "a | b & c", "a, b", "B:a", "(a | b) - c", "a > b", "^ a", "b $", "-(a)", "L:a - R:b" };
	char const* scopes[]    = { "a", "b", "a b", "b c", "a b c", "x a b", "c" };
	for(auto sel : selectors)
	{
		for(auto left : scopes)
		{
			for(auto right : scopes)
			{
				context_t context{ scope_t(left), scope_t(right) };
				double r = 0;
				EXPECT_EQ(selector_t(sel).matches(context), selector_t(sel).matches(context, &r)) << sel << " " << context.to_string();
			}
		}
	}
}

TEST(SelectorRank, CompositesAndOperandsGiveTheLargest)
{
	EXPECT_DOUBLE_EQ(rank("b", "b"), rank("a, b", "b"));
	EXPECT_DOUBLE_EQ(0.5, rank("b", "b"));
	EXPECT_DOUBLE_EQ(0.25, rank("a", "a b"));
	EXPECT_DOUBLE_EQ(0.5, rank("a, b", "a b")) << "both match, the larger wins";
	// A negation that holds has no matched atom to weigh, so it ranks 0, which still differs from
	// the helper's -1 for no match.
	EXPECT_DOUBLE_EQ(0, rank("-a", "b"));
	EXPECT_DOUBLE_EQ(0.5, rank("a - b", "a c") * 2) << "rank of a at depth 2";
	EXPECT_DOUBLE_EQ(0.5, rank("B:a", context_t(scope_t("a"), scope_t("x a")))) << "larger of left 0.5 and right 0.25";
	EXPECT_DOUBLE_EQ(0.25, rank("L:a", context_t(scope_t("a b"), scope_t("z"))));
}

TEST(SelectorRank, AnAtomWithoutMatchLeavesTheRankAlone)
{
	// The rank is written only on success, so a caller's earlier value survives a failed match.
	double r = 7;
	EXPECT_FALSE(selector_t("a, b").matches(context_t(scope_t("c")), &r));
	EXPECT_EQ(7, r);
}

TEST(SelectorMatch, EmptyAndDefaultSelectorsMatchEverything)
{
	double r = 9;
	EXPECT_TRUE(selector_t("").matches(context_t(scope_t("a b")), &r));
	EXPECT_EQ(0, r);
	r = 9;
	EXPECT_TRUE(selector_t().matches(context_t(scope_t()), &r));
	EXPECT_EQ(0, r);
	EXPECT_EQ("", selector_t().to_string());
	EXPECT_EQ("", selector_t("").to_string());

	// Text that yields no selector at all behaves as the empty one: it matches everything, ranks 0
	// and prints as nothing.
	for(char const* unreadable : { "(", ")", "  (  " })
	{
		r = 9;
		EXPECT_TRUE(selector_t(unreadable).matches(context_t(scope_t("q")), &r)) << unreadable;
		EXPECT_EQ(0, r);
		EXPECT_EQ("", selector_t(unreadable).to_string());
	}
}

TEST(SelectorMatch, WildcardContextMatchesEverySelector)
{
	// The wildcard on either side is enough, even for a negation, or for anchors that the other
	// side fails. No rank is stored then, so callers must set theirs beforehand.
	double r = 3.5;
	EXPECT_TRUE(selector_t("comment").matches(context_t(scope::any_scope()), &r));
	EXPECT_EQ(3.5, r) << "the rank keeps its earlier value";
	EXPECT_TRUE(selector_t("-source").matches(context_t(scope_t("a"), scope::any_scope())));
	EXPECT_TRUE(selector_t("^ z $").matches(context_t(scope::any_scope(), scope_t("a"))));

	r = 3.5;
	EXPECT_TRUE(selector_t().matches(context_t(scope::any_scope()), &r));
	EXPECT_EQ(0, r) << "a default selector still stores 0";
}

TEST(SelectorText, PrintsBack)
{
	// Printing works from what was read, so spacing is made uniform while parentheses, filters and
	// anchors are kept.
	struct { char const* text; char const* printed; } const cases[] = {
		{ "a b, -c & (d | e)",  "a b, -c & (d | e)" },
		{ "L:x",                "L:x" },
		{ "a>b",                "a > b" },
		{ "text. ",             "text." },
		{ "^ a b $",            "^ a b $" },
		{ "  a  ,b|c  ",        "a, b | c" },
		{ "B: (a)",             "B:(a)" },
		{ "a - b",              "a - b" },
		{ "a ) b",              "a" },             // stops at the first byte that does not fit
		{ "source.c++ x_y",     "source.c++ x_y" },
		{ "R:^ a",              "R:^ a" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.printed, selector_t(c.text).to_string()) << "‘" << c.text << "’";
}

TEST(SelectorText, DanglingChildMarkerStaysConsumed)
{
	// With no atom after it, the marker is dropped from the printed form and asks for no parent or
	// child: the lone atom a still matches.
	selector_t sel("a >");
	EXPECT_EQ("a", sel.to_string());
	EXPECT_TRUE(sel.matches(context_t(scope_t("a"))));
}
