// Building grammars from grammar items: reading rule dictionaries, resolving
// includes across grammars, compiling patterns, injection grammars, the
// messages for broken grammars, and rebuilding when the bundle index
// changes.

#include "../../support/tokenize/grammar_testkit.h"
#include <grammar/grammar.h>
#include <parse/parse.h>
#include <plist/ascii.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace
{
	// Builds grammars from property-list text and checks the rule trees, messages and markup that
	// result. Tests of the reader pass a plist value straight to convert_rule; tests of whole
	// grammars put items into the bundle index through grammar_testkit, call make_grammar on one
	// of them, then inspect root() or parse text. Includes and injections are found through that
	// shared index, and the rebuild tests replace an item under an unchanged uuid and watch the
	// existing grammar object change. Calls of parse_line are made with the grammar's mutex held.
	class Grammar : public testing::Test
	{
	protected:
		// Runs even when an ASSERT ends a test early, so an item left by one test cannot become an
		// include target or an injection in the next.
		void TearDown () override { grammar_testkit::clear_grammars(); }

		// The text must hold a dictionary: boost::get by value throws for another type. The table
		// of cases below includes a list, so it calls read_ascii itself.
		static plist::dict_t dict (char const* text)
		{
			return boost::get<plist::dict_t>(plist::read_ascii(text));
		}

		// The messages a call writes to the standard error stream.
		template <typename F>
		static std::string stderr_of (F const& f)
		{
			// GoogleTest allows one capture of the stream at a time, so f must not start its own.
			// Results other than the messages leave f through variables it captures by reference.
			testing::internal::CaptureStderr();
			f();
			return testing::internal::GetCapturedStderr();
		}
	};

	// Puts the uuid where the first "%s" stands, so that two versions of an item can share one
	// uuid. The format must contain "%s": without it find gives npos and replace throws.
	std::string text_format_uuid (char const* format, char const* uuid)
	{
		std::string res = format;
		res.replace(res.find("%s"), 2, uuid);
		return res;
	}

	// Counts notifications, so a test can tell a rebuild from an index change that left the
	// grammar alone.
	struct observer_t : parse::grammar_t::callback_t
	{
		void grammar_changed () override { ++changes; }
		size_t changes = 0;
	};

	TEST_F(Grammar, ReadsTextFieldsFromStringsAndIntegers)
	{
		// Two pairs of keys share a field: name and scopeName both give name_text, begin and match
		// both give match_text. With both present the expected values are those of scopeName ('b')
		// and match ('y'). The integer 1 arrives as the text "1", and the unknown key comment does
		// no harm.
		parse::rule_ptr rule = parse::convert_rule(dict(R"({ name = 'a'; scopeName = 'b'; begin = 'x'; match = 'y'; end = 'z'; while = 'w'; contentName = 'c'; applyEndPatternLast = 1; include = '#i'; comment = 'ignored'; })"));
		ASSERT_TRUE(rule);
		EXPECT_EQ(rule->name_text, "b");
		EXPECT_EQ(rule->match_text, "y");
		EXPECT_EQ(rule->end_text, "z");
		EXPECT_EQ(rule->while_text, "w");
		EXPECT_EQ(rule->content_name_text, "c");
		EXPECT_EQ(rule->end_last_text, "1");
		EXPECT_EQ(rule->include_text, "#i");
	}

	TEST_F(Grammar, RuleDictionariesThatGiveNoRule)
	{
		// A value of the wrong type costs the whole rule, not just that key. A boolean counts as
		// wrong for applyEndPatternLast, although the integer 1 is accepted in the test above. For
		// disabled the value decides, not its presence: 0 keeps the rule.
		struct { char const* text; bool rule; } const cases[] = {
			{ "{ name = 'a'; }",                       true  },
			{ "{ }",                                   false },
			{ "( 'not', 'a', 'dictionary' )",          false },
			{ "{ match = 'a'; disabled = 1; }",        false },
			{ "{ match = 'a'; disabled = 0; }",        true  },
			{ "{ name = ( 'a' ); }",                   false },
			{ "{ patterns = 'a'; }",                   false },
			{ "{ captures = ( ); }",                   false },
			{ "{ applyEndPatternLast = :true; }",      false },
		};
		for(auto const& c : cases)
		{
			bool ok = false;
			// Parsing success is checked apart from the conversion, so a typing error in a case
			// cannot pass as a dictionary that gives no rule.
			plist::value_t const value = plist::read_ascii(c.text, &ok);
			ASSERT_TRUE(ok) << c.text;
			EXPECT_EQ(bool(parse::convert_rule(value)), c.rule) << c.text;
		}
	}

	TEST_F(Grammar, ListsAndMapsLeaveOutElementsThatGiveNoRule)
	{
		// Of the five patterns, the empty dictionary, the disabled rule and the plain string drop
		// out, so 'c' moves from index 4 to index 1. Of the three repository entries only a
		// remains.
		parse::rule_ptr rule = parse::convert_rule(dict(R"({
			patterns = ( { match = 'a'; }, { }, { match = 'b'; disabled = 1; }, 'text', { match = 'c'; } );
			repository = { a = { match = 'a'; }; empty = { }; off = { disabled = 1; match = 'x'; }; };
			captures = { 1 = { name = 'one'; }; };
		})"));
		ASSERT_TRUE(rule);
		ASSERT_EQ(rule->patterns.size(), 2u);
		EXPECT_EQ(rule->patterns[0]->match_text, "a");
		EXPECT_EQ(rule->patterns[1]->match_text, "c");
		ASSERT_TRUE(rule->repository_map);
		EXPECT_EQ(rule->repository_map->size(), 1u);
		ASSERT_TRUE(rule->captures_map);
		EXPECT_EQ(rule->captures_map->at("1")->name_text, "one");
		// A map whose key is absent stays null rather than empty, so it must be tested before use.
		EXPECT_FALSE(rule->end_captures_map);
		EXPECT_NE(rule->patterns[0]->id, rule->patterns[1]->id);
	}

	TEST_F(Grammar, CompilesPatternsUnlessTheyHoldBackReferences)
	{
		// The raw literal passes backslashes on unchanged. Thus '\1' is a back-reference, while
		// '\\1' is an escaped backslash followed by the digit 1. The same distinction separates
		// the anchor '\Ga' from '\\Ga'.
		auto item = grammar_testkit::add_grammar_texts({ R"({ scopeName = 'test'; patterns = (
			{ begin = 'a'; end = '\1'; },
			{ begin = 'a'; end = '\\1'; },
			{ begin = 'a'; while = '\2'; },
			{ match = '\Ga'; },
			{ match = '\\Ga'; },
			{ match = 'a'; },
		); })" }).front();
		auto g = parse::make_grammar(item);
		auto const& p = g->root()->patterns;
		ASSERT_EQ(p.size(), 6u);
		EXPECT_FALSE(p[0]->end_regex) << "built from each begin match instead";
		EXPECT_TRUE(p[1]->end_regex) << "an escaped backslash before a digit is no back-reference";
		EXPECT_FALSE(p[2]->while_regex);
		EXPECT_TRUE(p[3]->uses_anchor);
		EXPECT_FALSE(p[4]->uses_anchor);
		EXPECT_FALSE(p[5]->uses_anchor);
		EXPECT_TRUE(p[5]->match_regex);
	}

	TEST_F(Grammar, BadPatternsAreReportedAndNeverMatch)
	{
		// Each rule has one pattern with an unbalanced bracket, in a different role, and its own
		// name, so each message can be traced to its rule. The last also has a valid inner
		// pattern, which must not become reachable when its begin fails to compile.
		auto item = grammar_testkit::add_grammar_texts({ R"({ scopeName = 'test'; patterns = (
			{ name = 'm'; match = '(a'; },
			{ name = 'e'; begin = 'q'; end = '[b'; },
			{ name = 'w'; begin = 'z'; while = 'b)'; },
			{ name = 'b'; begin = '(a'; end = 'x'; patterns = ( { name = 'inner'; match = 'a'; } ); },
		); })" }).front();
		parse::grammar_ptr g;
		std::string const messages = stderr_of([&](){ g = parse::make_grammar(item); });
		EXPECT_NE(messages.find("bad begin/match pattern for m\n"), std::string::npos) << messages;
		EXPECT_NE(messages.find("bad end pattern for e\n"), std::string::npos) << messages;
		EXPECT_NE(messages.find("bad while pattern for w\n"), std::string::npos) << messages;
		EXPECT_NE(messages.find("ERROR "), std::string::npos) << "the regexp layer's own line";
		EXPECT_NE(messages.find("bad begin/match pattern for b\n"), std::string::npos) << messages;
		// The text contains both the literal characters of the bad begin and an 'a' for the inner
		// rule, so a match by either would add tags to the markup.
		EXPECT_EQ(grammar_testkit::markup(*g, "(a\n"), "(a\n") << "neither the rule nor its patterns match";
	}

	TEST_F(Grammar, AnotherGrammarIsBuiltOnceWithTheIncludingBase)
	{
		// The main grammar includes the other one three times, twice through the same repository
		// rule, and the other refers back to its includer. Building must therefore reuse a grammar
		// already loaded, or the cycle would not end.
		auto items = grammar_testkit::add_grammar_texts({
			R"({ scopeName = 'source.main'; patterns = ( { include = 'source.other#num'; }, { include = 'source.other#num'; }, { include = 'source.other'; } ); })",
			R"({ scopeName = 'source.other'; patterns = ( { include = '$base'; }, { include = '$self'; } ); repository = { num = { match = '\d'; }; }; })",
		});
		auto g = parse::make_grammar(items.front());
		// One entry per scope name, the root's own included, however many includes lead there.
		ASSERT_EQ(g->grammars().size(), 2u);
		parse::rule_ptr main = g->grammars().at("source.main"), other = g->grammars().at("source.other");
		EXPECT_EQ(main, g->root());
		auto const& p = main->patterns;
		EXPECT_EQ(p[0]->include_target, other->repository_map->at("num").get());
		EXPECT_EQ(p[1]->include_target, p[0]->include_target);
		EXPECT_EQ(p[2]->include_target, other.get());
		EXPECT_EQ(other->patterns[0]->include_target, main.get()) << "$base of an included grammar is the including root";
		EXPECT_EQ(other->patterns[1]->include_target, other.get()) << "$self is its own root";
	}

	TEST_F(Grammar, IncludesThatFindNothingAreReported)
	{
		// Covers a missing grammar, a missing local rule, and a missing rule in a grammar that
		// exists. The include of source.other succeeds and gets no message of its own, but leads
		// to a failure one level down.
		auto items = grammar_testkit::add_grammar_texts({
			R"({ scopeName = 'source.main'; patterns = ( { include = 'source.missing'; }, { include = '#nowhere'; }, { include = 'source.other'; }, { include = 'source.other#absent'; } ); })",
			R"({ scopeName = 'source.other'; patterns = ( { include = 'source.missing#rule'; } ); })",
		});
		parse::grammar_ptr g;
		std::string const messages = stderr_of([&](){ g = parse::make_grammar(items.front()); });
		EXPECT_NE(messages.find("source.main: include not found ‘source.missing’\n"), std::string::npos) << messages;
		EXPECT_NE(messages.find("source.main: include not found ‘#nowhere’\n"), std::string::npos) << messages;
		EXPECT_NE(messages.find("source.main: include not found ‘source.other#absent’\n"), std::string::npos) << messages;
		// For a failure inside an included grammar the message gives the path of includes from the
		// root, so the same missing name can be told apart by where it was asked for.
		EXPECT_NE(messages.find("source.main → source.other: include not found ‘source.missing#rule’\n"), std::string::npos) << messages;
		// An unresolved include stays in the list with a null target, so the parser has to pass
		// over it; the markup below checks that.
		EXPECT_EQ(g->root()->patterns[0]->include_target, nullptr);
		EXPECT_EQ(grammar_testkit::markup(*g, "x\n"), "x\n");
	}

	TEST_F(Grammar, MissingGrammarGivesAnEmptyRoot)
	{
		// A string for patterns makes the whole dictionary give no rule, as in the table of cases
		// above, so the item exists but there is no root rule to build from.
		auto item = grammar_testkit::add_grammars({ plist::dict_t{ { "name", std::string("Broken") }, { "patterns", std::string("not a list") } } }).front();
		parse::grammar_ptr g;
		std::string const messages = stderr_of([&](){ g = parse::make_grammar(item); });
		EXPECT_EQ(messages, "*** grammar missing for ‘Broken’\n");
		ASSERT_TRUE(g->root());
		EXPECT_TRUE(g->root()->patterns.empty());
		EXPECT_TRUE(g->root()->grammar_root);

		std::lock_guard<std::mutex> lock(g->mutex());
		parse::stack_ptr initial = g->initial_stack();
		EXPECT_EQ(initial->rule, g->root().get());
		EXPECT_EQ(initial->entry_scope.to_string(), "\xEF\xBF\xBF") << "the root without a name gives the no-string atom";
		std::string const line = "text\n";
		std::map<size_t, scope::scope_t> scopes;
		parse::parse_line(initial, line.data(), line.data() + line.size(), scopes, true);
		// A single entry means the scope was set once and nothing in the line changed it.
		EXPECT_EQ(scopes.size(), 1u);
	}

	TEST_F(Grammar, InitialStackHoldsTheRootAndItsScope)
	{
		// The space in scopeName separates two atoms, text.html and basic, which is why the entry
		// scope has size 2.
		auto item = grammar_testkit::add_grammar_texts({ R"({ scopeName = 'text.html basic'; uuid = 'B2D1A7E4-5C3F-4E1A-9B8D-7F6E5D4C3B2A'; patterns = ( ); })" }).front();
		auto g = parse::make_grammar(item);
		EXPECT_EQ(g->uuid(), oak::uuid_t("B2D1A7E4-5C3F-4E1A-9B8D-7F6E5D4C3B2A"));
		parse::stack_ptr initial = g->initial_stack();
		EXPECT_EQ(initial->rule, g->root().get());
		EXPECT_EQ(initial->parent, nullptr);
		EXPECT_EQ(initial->entry_scope.size(), 2u);
		EXPECT_EQ(initial->entry_scope.last_atom(), "basic");
		EXPECT_EQ(initial->anchor_offset, 0u);
		EXPECT_NE(g->initial_stack(), initial) << "a new state each time";
	}

	TEST_F(Grammar, InjectionGrammarsFollowTheRootsOwnInjections)
	{
		// The third grammar has no injectionSelector, so it must stay out of the list: two
		// injections of the root plus one injected grammar make three.
		auto items = grammar_testkit::add_grammar_texts({
			R"({ scopeName = 'source.main'; patterns = ( ); injections = { 'L:string' = { match = 'a'; }; 'comment' = { match = 'b'; }; }; })",
			R"({ scopeName = 'inject.one'; injectionSelector = 'source.main comment'; patterns = ( { match = 'c'; } ); })",
			R"({ scopeName = 'plain.other'; patterns = ( { match = 'd'; } ); })",
		});
		auto g = parse::make_grammar(items.front());
		auto const& list = g->root()->injection_list;
		ASSERT_EQ(list.size(), 3u);
		EXPECT_EQ(list[0].first.to_string(), "L:string");
		EXPECT_EQ(list[1].first.to_string(), "comment");
		EXPECT_EQ(list[2].first.to_string(), "source.main comment");
		EXPECT_EQ(list[2].second->patterns.front()->match_text, "c");
		EXPECT_FALSE(g->root()->injections_map) << "moved into the list";
		// An injected grammar is reached through the injection list and is not registered among
		// the included grammars.
		EXPECT_EQ(g->grammars().count("inject.one"), 0u);
	}

	TEST_F(Grammar, NullItemIsABrokenInvariant)
	{
		// The statement runs in a child process, so the abort does not end the test run; the text
		// is matched against what the child wrote to standard error.
		EXPECT_DEATH(parse::make_grammar(bundles::item_ptr()), "ASSERTION FAILURE: grammarItem");
	}

	// ==============
	// = Rebuilding =
	// ==============

	TEST_F(Grammar, ChangedItemRebuildsAndNotifies)
	{
		char const* uuid = "0D6C5B4A-3928-4716-8F5E-4D3C2B1A0F9E";
		auto first = grammar_testkit::add_grammar_texts({ text_format_uuid(R"({ scopeName = 'test'; uuid = '%s'; patterns = ( { name = 'old'; match = 'a'; } ); })", uuid) }).front();
		auto g = parse::make_grammar(first);
		observer_t observer;
		// Registered by address. The observer is declared after g and so destroyed before it,
		// which is why the test removes it at the end while both still exist.
		g->add_callback(&observer);

		// An unrelated item: nothing to rebuild.
		grammar_testkit::add_grammar_texts({ R"({ scopeName = 'other'; patterns = ( ); })" });
		EXPECT_EQ(observer.changes, 0u);
		EXPECT_EQ(grammar_testkit::markup(*g, "a\n"), "<old>a</old>\n");

		// The same UUID with another property list: rebuilt from the item
		// that the index returns for the UUID (the first in the list).
		grammar_testkit::clear_grammars();
		grammar_testkit::add_grammar_texts({ text_format_uuid(R"({ scopeName = 'test'; uuid = '%s'; patterns = ( { name = 'new'; match = 'a'; } ); })", uuid) });
		// Emptying the index and adding the new item are two index changes but give one
		// notification, since the first leaves no item to rebuild from. The pointer g stays valid:
		// its contents are replaced in place.
		EXPECT_EQ(observer.changes, 1u);
		EXPECT_EQ(grammar_testkit::markup(*g, "a\n"), "<new>a</new>\n");

		// The item gone: nothing happens.
		grammar_testkit::clear_grammars();
		EXPECT_EQ(observer.changes, 1u);
		EXPECT_EQ(grammar_testkit::markup(*g, "a\n"), "<new>a</new>\n");

		g->remove_callback(&observer);
	}

	TEST_F(Grammar, StatesKeepTheRulesOfTheirBuild)
	{
		char const* uuid = "5E4D3C2B-1A09-4F8E-8D7C-6B5A49382716";
		auto item = grammar_testkit::add_grammar_texts({ text_format_uuid(R"({ scopeName = 'test'; uuid = '%s'; patterns = ( { name = 'string'; begin = '"'; end = '"'; } ); })", uuid) }).front();
		auto g = parse::make_grammar(item);

		// Declared outside the block so it outlives the lock, which is released before the index
		// changes below and the rebuild they cause.
		parse::stack_ptr state;
		{
			std::lock_guard<std::mutex> lock(g->mutex());
			// The quote is not closed on this line, so the returned state is inside the string
			// rule, a rule the rebuilt grammar no longer has.
			std::string const line = "\"open\n";
			std::map<size_t, scope::scope_t> scopes;
			state = parse::parse_line(g->initial_stack(), line.data(), line.data() + line.size(), scopes, true);
		}

		grammar_testkit::clear_grammars();
		grammar_testkit::add_grammar_texts({ text_format_uuid(R"({ scopeName = 'test'; uuid = '%s'; patterns = ( ); })", uuid) });
		EXPECT_TRUE(g->root()->patterns.empty()) << "rebuilt";

		// The old state still parses with its own rules.
		std::lock_guard<std::mutex> lock(g->mutex());
		std::string const line = "still\" x\n";
		std::map<size_t, scope::scope_t> scopes;
		parse::stack_ptr next = parse::parse_line(state, line.data(), line.data() + line.size(), scopes, false);
		// The quote after "still" ends the string by the old end pattern, so the rest of the line
		// is back in the root scope and the returned state has no parent. With the new, empty
		// rules nothing could have closed it.
		EXPECT_EQ(scopes.rbegin()->second.to_string(), "test");
		EXPECT_EQ(next->parent, nullptr);
	}

	// An observer that lets go of the grammar while the grammar notifies it,
	// as a buffer does when it reinstalls its grammar.
	struct releasing_observer_t : parse::grammar_t::callback_t
	{
		void grammar_changed () override
		{
			// The order matters: removal needs the pointer that reset then gives up. After the
			// last observer's reset, only the running notification can be keeping the grammar
			// alive.
			grammar->remove_callback(this);
			grammar.reset();
		}
		parse::grammar_ptr grammar;
	};

	TEST_F(Grammar, StaysAliveWhileItsNotificationRuns)
	{
		char const* uuid = "7A6B5C4D-3E2F-4A1B-8C9D-0E1F2A3B4C5D";
		auto item = grammar_testkit::add_grammar_texts({ text_format_uuid(R"({ scopeName = 'test'; uuid = '%s'; patterns = ( ); })", uuid) }).front();
		// The two observers hold the test's only strong references to the grammar. Two are needed
		// to show that the first removing itself during the notification does not make the grammar
		// skip the second.
		releasing_observer_t first, second;
		first.grammar = parse::make_grammar(item);
		second.grammar = first.grammar;
		// Watches the grammar's lifetime without extending it, so expiry at the end shows that no
		// owner is left.
		std::weak_ptr<parse::grammar_t> weak = first.grammar;
		first.grammar->add_callback(&first);
		first.grammar->add_callback(&second);

		grammar_testkit::clear_grammars();
		grammar_testkit::add_grammar_texts({ text_format_uuid(R"({ scopeName = 'test'; uuid = '%s'; patterns = ( { match = 'x'; } ); })", uuid) });

		EXPECT_FALSE(first.grammar);
		EXPECT_FALSE(second.grammar) << "both observers were told";
		EXPECT_TRUE(weak.expired()) << "released once the notification returned";
	}
}
