/*
 * Pins down scopes as values: chains of atoms linked from the innermost outwards, in which copies
 * share their nodes. Text goes in through the constructor or atom by atom through push_atom, and
 * comes back through to_string or a walk along parent(). The ownership tests compare nodes and
 * count live ones, since equal text would not show what is shared. Later tests cover what is built
 * on the chains: order, markup, left/right contexts and the wildcard.
 */
#include <scope/scope.h>
#include <oak/debug/OakWatchLeaks.h>
#include <gtest/gtest.h>
#include <thread>

using scope::scope_t;

TEST(Scope, PushAndPopAtoms)
{
	scope_t scope("source.c string");
	EXPECT_EQ("string", scope.last_atom());
	EXPECT_EQ(2u, scope.size());
	scope.pop_atom();
	EXPECT_EQ("source.c", scope.to_string());
	scope.pop_atom();
	EXPECT_FALSE(scope);
	EXPECT_EQ("", scope.to_string());
}

TEST(Scope, TextIsSplitAtSpacesOnly)
{
	struct { char const* text; std::vector<std::string> atoms; } const cases[] = {
		{ "  a   b  ",  { "a", "b" } },
		{ "a  b",       { "a", "b" } },
		{ "a\tb",       { "a\tb" } },
		{ "",           { } },
		{ "   ",        { } },
		{ "source.c string.quoted.double punctuation.definition.string.begin", { "source.c", "string.quoted.double", "punctuation.definition.string.begin" } },
	};
	for(auto const& c : cases)
	{
		std::vector<std::string> atoms;
		scope_t const scope(c.text);
		// The walk runs from the innermost atom outwards, so each atom is put at the front to get
		// back the order of the text.
		for(auto node = scope.innermost(); node; node = node->parent())
			atoms.insert(atoms.begin(), node->atom());
		EXPECT_EQ(c.atoms, atoms) << "‘" << c.text << "’";
	}
	EXPECT_EQ(scope_t("a b"), scope_t("  a   b  "));
	EXPECT_EQ(scope_t(), scope_t(static_cast<char const*>(nullptr)));
}

TEST(Scope, PushedAtomIsKeptWhole)
{
	scope_t scope;
	scope.push_atom("two words");
	EXPECT_EQ(1u, scope.size());
	EXPECT_EQ("two words", scope.last_atom());
	EXPECT_NE(scope_t(scope.to_string()), scope) << "the text form splits it again";
}

TEST(Scope, CopiesShareNodesAndAreIndependentValues)
{
	scope_t original("a b");
	scope_t copy = original;
	EXPECT_EQ(copy.innermost(), original.innermost());

	// Pushing adds a node to the shared chain without changing it, so the copy, which still starts
	// at b, does not see c.
	original.push_atom("c");
	EXPECT_EQ("a b", copy.to_string());
	EXPECT_EQ("a b c", original.to_string());
	EXPECT_EQ(copy.innermost(), original.innermost()->parent()) << "the outer part stays shared";

	original.pop_atom();
	original.pop_atom();
	EXPECT_EQ("a b", copy.to_string());
	EXPECT_EQ("a", original.to_string());

	scope_t moved(std::move(copy));
	EXPECT_FALSE(copy);
	EXPECT_EQ("a b", moved.to_string());
	moved.swap(original);
	EXPECT_EQ("a", moved.to_string());
	EXPECT_EQ("a b", original.to_string());
	// The const reference makes the next line a copy assignment, which must not lose the chain it
	// is about to take.
	scope_t const& same = moved;
	moved = same; // self-assignment keeps the value
	EXPECT_EQ("a", moved.to_string());
}

TEST(Scope, NodesAreFreedWithTheirLastScope)
{
#if !OAK_WATCH_LEAKS
	GTEST_SKIP() << "the live-instance counters are left out of this build";
#endif
	// Counts are compared with this baseline because scopes outside the test may hold nodes too.
	ssize_t before = oak_debug::watch_leaks_t::count("scope_t::node_t");
	{
		scope_t a("x y z");
		scope_t b = a;
		b.pop_atom();
		b.push_atom("w");
		// The nodes are x, y, z and w: popping b only steps back to the shared y, and w then hangs
		// beside z. Clearing a frees z alone, as b still holds the other three.
		EXPECT_EQ(before + 4, oak_debug::watch_leaks_t::count("scope_t::node_t"));
		a = scope_t();
		EXPECT_EQ(before + 3, oak_debug::watch_leaks_t::count("scope_t::node_t"));
	}
	EXPECT_EQ(before, oak_debug::watch_leaks_t::count("scope_t::node_t"));
}

TEST(Scope, LongChainIsFreedWithoutRecursion)
{
	ssize_t before = oak_debug::watch_leaks_t::count("scope_t::node_t");
	{
		scope_t deep;
		// Freeing each parent through a nested call would take a stack frame per node, and 200000
		// of them can exhaust the stack.
		for(int i = 0; i < 200000; ++i)
			deep.push_atom("a");
	}
	EXPECT_EQ(before, oak_debug::watch_leaks_t::count("scope_t::node_t"));
}

TEST(Scope, CopiesLiveOnSeveralThreads)
{
	scope_t shared("source.c string.quoted");
	std::vector<std::thread> threads;
	for(int t = 0; t < 4; ++t)
	{
		// Capture by value gives each thread a scope of its own over the same nodes, so copying
		// and dropping them changes shared ownership from four threads at once.
		threads.emplace_back([shared](){
			for(int i = 0; i < 20000; ++i)
			{
				scope_t copy = shared;
				copy.push_atom("x");
				copy.pop_atom();
			}
		});
	}
	for(auto& th : threads)
		th.join();
	EXPECT_EQ("source.c string.quoted", shared.to_string());
}

TEST(Scope, EqualityAndOrder)
{
	scope_t pushed;
	pushed.push_atom("a");
	pushed.push_atom("b");
	EXPECT_EQ(scope_t("a b"), pushed);
	EXPECT_NE(scope_t("a b"), scope_t("b"));
	EXPECT_EQ(scope_t(), scope_t(""));

	// A scope that runs out first is the lesser: “b” and “a b” agree on b, then only the second
	// has an atom left.
	struct { char const* lhs; char const* rhs; bool less; } const cases[] = {
		{ "a b", "a c", true  },
		{ "a c", "a b", false },
		{ "b",   "a b", true  },
		{ "a b", "b",   false },
		{ "",    "a",   true  },
		{ "a",   "",    false },
		{ "a b", "a b", false },
		{ "z a", "a b", true  }, // innermost atoms decide first
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.less, scope_t(c.lhs) < scope_t(c.rhs)) << "‘" << c.lhs << "’ < ‘" << c.rhs << "’";
}

TEST(ScopeDeathTest, PopAndLastAtomOfEmptyScope)
{
	EXPECT_DEATH(scope_t().pop_atom(), "ASSERTION FAILURE: node\n");
	EXPECT_DEATH(scope_t().last_atom(), "ASSERTION FAILURE: node\n");
}

TEST(ScopeAtoms, AuxiliaryAndParts)
{
	EXPECT_TRUE(scope::is_auxiliary("attr.os-version"));
	EXPECT_TRUE(scope::is_auxiliary("dyn.caret"));
	EXPECT_FALSE(scope::is_auxiliary("attribute.x"));
	EXPECT_FALSE(scope::is_auxiliary("dynamic"));
	EXPECT_FALSE(scope::is_auxiliary("dyn"));

	EXPECT_EQ(3u, scope::number_of_parts("string.quoted.double"));
	EXPECT_EQ(1u, scope::number_of_parts("source"));
	// An empty part counts too: two dots make three parts.
	EXPECT_EQ(3u, scope::number_of_parts("a..b"));
}

TEST(ScopeMarkup, TransitionLeavesInnermostFirstAndEntersOutermostFirst)
{
	// From “a b c” to “a d” the common a stays open: c and b are closed, then d is opened.
	struct { char const* from; char const* to; char const* expected; } const cases[] = {
		{ "a b c", "a d",   "</c></b><d>" },
		{ "",      "a b",   "<a><b>" },
		{ "a b",   "",      "</b></a>" },
		{ "a b",   "a b",   "" },
		{ "x",     "y",     "</x><y>" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.expected, scope::markup_transition(scope_t(c.from), scope_t(c.to), "<", ">")) << c.from << " → " << c.to;
	EXPECT_EQ("[/b][c]", scope::markup_transition(scope_t("a b"), scope_t("a c"), "[", "]"));
}

TEST(ScopeContext, EqualityAndText)
{
	scope::context_t one(scope_t("source.c"));
	EXPECT_EQ("(l/r ‘source.c’)", one.to_string());
	scope::context_t two(scope_t("source.c"), scope_t("source.c string"));
	EXPECT_EQ("(left ‘source.c’, right ‘source.c string’)", two.to_string());
	EXPECT_EQ(one, scope::context_t(scope_t("source.c"), scope_t("source.c")));
	EXPECT_NE(one, two);
}

TEST(ScopeWildcard, IsTheSingleAtomXAny)
{
	EXPECT_EQ(1u, scope::any_scope().size());
	EXPECT_EQ("x-any", scope::any_scope().to_string());
	EXPECT_EQ(&scope::any_scope(), &scope::any_scope());
}
