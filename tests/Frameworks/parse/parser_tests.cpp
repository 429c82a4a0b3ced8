// The line parser against small hand-written grammars: each case is a
// grammar (old-style property-list text), an input and the expected scopes,
// written into the text as <atom> ... </atom> (the root scope left out).

#include "../../support/tokenize/grammar_testkit.h"
#include <parse/parse.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <unistd.h>

namespace
{
	// A case holds plain pointers and owns no text, so its strings must outlive the test run;
	// literals do. grammars must not be empty, because the test takes the first item the list
	// yields as the grammar to parse with.
	struct parse_case_t
	{
		char const* title;
		std::vector<char const*> grammars; // the first is parsed; the others are there to be included or to inject
		char const* input;
		char const* expected;
	};

	// gtest finds this through the type's own namespace and uses it when it prints a parameter;
	// without it a failing case would be shown as raw bytes.
	std::ostream& operator<< (std::ostream& os, parse_case_t const& c) { return os << c.title; }

	class ParserCase : public testing::TestWithParam<parse_case_t>
	{
	protected:
		// Many grammars here share the scope name 'test', so what one case registered must be gone
		// before the next case registers its own.
		void TearDown () override { grammar_testkit::clear_grammars(); }
	};

	TEST_P(ParserCase, GivesTheScopesOfEachRun)
	{
		parse_case_t const& c = GetParam();
		// The whole list is registered before the first grammar is made, so an include or an
		// injection that points at a later text has something to find.
		std::vector<std::string> texts(c.grammars.begin(), c.grammars.end());
		auto items = grammar_testkit::add_grammar_texts(texts);
		parse::grammar_ptr grammar = parse::make_grammar(items.front());
		EXPECT_EQ(grammar_testkit::markup(*grammar, c.input), c.expected);
	}

	// The raw literal and the single quotes of the property list both leave backslashes alone, so
	// a pattern reaches the regular expression engine exactly as it reads here.
	char const* kKeywords = R"({ scopeName = 'test'; patterns = (
		{ name = 'keyword'; match = '\b(?:if|else)\b'; },
		{ name = 'number'; match = '\d+'; },
	); })";

	// The name covers the quotes and contentName covers what lies between them. The escape rule
	// takes a backslash together with the character after it: in "b\"c" it matches one position
	// before the inner quote, so the end pattern never gets to see that quote.
	char const* kString = R"({ scopeName = 'test'; patterns = (
		{ name = 'string'; contentName = 'content'; begin = '"'; end = '"';
		  beginCaptures = { 0 = { name = 'punct.begin'; }; };
		  endCaptures = { 0 = { name = 'punct.end'; }; };
		  patterns = ( { name = 'escape'; match = '\\.'; } );
		},
	); })";

	// The named group also counts as group 1, which makes '=' group 2 and the digits group 3, and
	// one captures dictionary mixes both kinds of key. In "b=" the optional third group takes no
	// part, so no value scope is written.
	char const* kNamedCaptures = R"({ scopeName = 'test'; patterns = (
		{ name = 'pair'; match = '(?<key>\w+)(=)(\d+)?';
		  captures = { key = { name = 'key'; }; 2 = { name = 'eq'; }; 3 = { name = 'value'; }; };
		},
	); })";

	// For "f(x1, 2)" group 2 is "x1, 2", without the parentheses. The lookbehind of 'first' needs
	// the "(" just outside that range, so x is marked only if the second parse searches the range
	// within the whole line and not in a cut-out copy.
	char const* kCaptureReparse = R"({ scopeName = 'test'; patterns = (
		{ match = '(\w+)\((.*)\)';
		  captures = {
		    1 = { name = 'fn'; };
		    2 = { name = 'args'; patterns = (
		      { name = 'first'; match = '(?<=\()\w'; },
		      { name = 'num'; match = '\d+'; },
		    ); };
		  };
		},
	); })";

	// With "<b>" group 1 is b: the name becomes tag.b, the content name goes through the upcase
	// format to in.B, and the end pattern becomes </b>.
	char const* kDollarNames = R"({ scopeName = 'test'; patterns = (
		{ name = 'keyword.$1'; match = '\b(if|for)\b'; },
		{ name = 'tag.$1'; contentName = 'in.${1:/upcase}'; begin = '<(\w+)>'; end = '</\1>'; },
	); })";

	// The character class lets a plus sign into group 1, so the captured text can hold a regular
	// expression operator. With a+b captured, the end must act as ^a\+b$; pasted in unescaped it
	// would match the line "aab" and close the heredoc too early.
	char const* kHeredoc = R"({ scopeName = 'test'; patterns = (
		{ name = 'heredoc'; begin = '<<([\w+]+)$'; end = '^\1$'; },
	); })";

	// Instead of an end pattern, the while pattern decides at the start of a later line whether
	// the quote goes on. The paren rule can stay open across lines: in "> (a", "b)" the second
	// line lacks the ">", yet the quote survives because the paren on top of it is still open. The
	// next line, "c", meets the check and closes the quote at its start.
	char const* kQuote = R"({ scopeName = 'test'; patterns = (
		{ name = 'quote'; begin = '^>'; while = '^>';
		  patterns = (
		    { name = 'x'; match = 'x'; },
		    { name = 'paren'; begin = '\('; end = '\)'; },
		  );
		},
	); })";

	// In "{a}}" both the end pattern and 'double' match at offset 2. On such a tie the end pattern
	// wins, so the block closes there and the last brace is plain text.
	char const* kEndFirst = R"({ scopeName = 'test'; patterns = (
		{ name = 'block'; begin = '\{'; end = '\}'; patterns = ( { name = 'double'; match = '\}\}'; } ); },
	); })";

	// Same rule and input as kEndFirst, but the end pattern now ranks after the patterns. 'double'
	// takes both braces, nothing is left to close the block, and the newline therefore falls
	// inside it.
	char const* kEndLast = R"({ scopeName = 'test'; patterns = (
		{ name = 'block'; begin = '\{'; end = '\}'; applyEndPatternLast = 1; patterns = ( { name = 'double'; match = '\}\}'; } ); },
	); })";

	// Reaches the second grammar in two ways: source.other#num takes a single rule from its
	// repository, source.other takes its root patterns. The bracket rule includes nothing of this
	// grammar directly, so a plain kw inside brackets gets no scope.
	char const* kMain = R"({ scopeName = 'source.main'; patterns = (
		{ include = '#kw'; },
		{ name = 'paren'; begin = '\('; end = '\)'; patterns = ( { include = '$self'; } ); },
		{ include = 'source.other#num'; },
		{ name = 'bracket'; begin = '\['; end = '\]'; patterns = ( { include = 'source.other'; } ); },
	); repository = { kw = { name = 'keyword'; match = '\bkw\b'; }; }; })";

	// Tells $base from $self when entered from kMain. $base is the grammar the parse began with,
	// so kw between bars is a keyword; $self is this grammar, so kw between slashes stays plain
	// while 2 is still a number.
	char const* kOther = R"({ scopeName = 'source.other'; patterns = (
		{ include = '#num'; },
		{ name = 'bar'; begin = '\|'; end = '\|'; patterns = ( { include = '$base'; } ); },
		{ name = 'slash'; begin = '/'; end = '/'; patterns = ( { include = '$self'; } ); },
	); repository = { num = { name = 'number'; match = '\d+'; }; }; })";

	// Three rules match the same brace, which shows their rank: the left-side injection first,
	// then the end pattern, then the block's own patterns. As the injected rule takes the brace,
	// the block stays open past the newline.
	char const* kLeftInjection = R"({ scopeName = 'test'; patterns = (
		{ name = 'block'; begin = '\{'; end = '\}'; patterns = ( { name = 'from-patterns'; match = '\}'; } ); },
	); injections = { 'L:block' = { patterns = ( { name = 'left'; match = '\}'; } ); }; }; })";

	// The injection includes a rule the block's own patterns hold: that rule
	// keeps its place after the end pattern and is not injected again.
	char const* kInjectionOfOwnRule = R"({ scopeName = 'test'; patterns = (
		{ name = 'block'; begin = '\{'; end = '\}'; patterns = ( { include = '#close'; } ); },
	); repository = { close = { name = 'close'; match = '\}'; }; };
	injections = { 'L:block' = { patterns = ( { include = '#close'; }, { name = 'left'; match = 'x'; } ); }; }; })";

	// Without the L: prefix the injection ranks after the end pattern. Its pattern can match
	// either character of "x}": it gets the x, where nothing competes, and loses the brace.
	char const* kRightInjection = R"({ scopeName = 'test'; patterns = (
		{ name = 'block'; begin = '\{'; end = '\}'; },
	); injections = { 'block' = { patterns = ( { name = 'right'; match = '\}|x'; } ); }; }; })";

	// A rule entered in two scopes, where the injection's selector holds in
	// only one of them, on one line and again on the next.
	char const* kInjectionByScope = R"({ scopeName = 'test'; patterns = (
		{ name = 'block'; begin = '\{'; end = '\}'; patterns = ( { include = '$self'; } ); },
		{ name = 'comment'; begin = '#'; end = '$'; patterns = ( { include = '$self'; } ); },
	); injections = { 'comment block' = { patterns = ( { name = 'hit'; match = 'x'; } ); }; }; })";

	// The $ matches before the newline, so the comment closes on its own line and the newline is
	// outside it.
	char const* kComment = R"({ scopeName = 'test'; patterns = (
		{ name = 'comment'; begin = '#'; end = '$'; },
	); })";

	char const* kTodoInjection = R"({ scopeName = 'inject.todo'; injectionSelector = 'comment'; patterns = (
		{ name = 'todo'; match = 'TODO'; },
	); })";

	// The begin pattern may swallow the newline, which gives two places for \G to hold: right
	// after x on the same line, or at offset 0 of the next line. 'first' is listed before 'z', so
	// it wins where \G matches, and the second z shows that the anchor holds at one position only.
	char const* kAnchor = R"({ scopeName = 'test'; patterns = (
		{ name = 'x'; begin = 'x\n?'; end = 'y'; patterns = ( { name = 'first'; match = '\Gz'; }, { name = 'z'; match = 'z'; } ); },
	); })";

	// In "[a(b]" the capture is "a(b", so the paren opened in it finds no end. It is closed where
	// the capture ends, and the later "c(d)" stays plain because the paren rule belongs to the
	// capture alone.
	char const* kCaptureOpensBlock = R"({ scopeName = 'test'; patterns = (
		{ match = '\[([^\]]*)\]';
		  captures = { 1 = { name = 'inner'; patterns = (
		    { name = 'paren'; contentName = 'inside'; begin = '\('; end = '\)'; },
		  ); }; };
		},
	); })";

	// A named capture whose re-parse ends a word where the capture ends and
	// leaves a block open; an unnamed one that leaves a block with a content
	// name open.
	char const* kCaptureEndsCrowded = R"({ scopeName = 'test'; patterns = (
		{ match = '\[(\w*\(\w*)\]<(\w*\{[\w ]*)>';
		  captures = {
		    1 = { name = 'inner'; patterns = (
		      { name = 'paren'; contentName = 'inside'; begin = '\('; end = '\)'; patterns = ( { name = 'word'; match = '\w+'; } ); },
		      { name = 'word'; match = '\w+'; },
		    ); };
		    2 = { patterns = (
		      { name = 'brace'; contentName = 'body'; begin = '\{'; end = '\}'; patterns = ( { name = 'word'; match = '\w+'; } ); },
		    ); };
		  };
		},
	); })";

	// One letter of "abcde" for each question. For a, the disabled rule and the empty one are
	// passed over and disabled = 0 counts as enabled. Since match wins over begin, b is plain and
	// c is marked; scopeName wins over name for d. For e, one rule has an array as its match and
	// the other a pattern that does not compile, so neither applies and the rest of the grammar
	// still works.
	char const* kDisabled = R"({ scopeName = 'test'; patterns = (
		{ name = 'off'; match = 'a'; disabled = 1; },
		{ },
		{ name = 'on'; match = 'a'; disabled = 0; },
		{ name = 'match-wins'; begin = 'b'; match = 'c'; },
		{ name = 'name'; scopeName = 'scope-name-wins'; match = 'd'; },
		{ name = 'broken'; match = ( 'e' ); },
		{ name = 'bad-pattern'; match = '(e'; },
	); })";

	// The includes inside 'inner' search outwards from where they stand. '#value' stops at the
	// repository of 'outer', so the root's rule of that name is not used and r stays plain;
	// '#other' is missing there and is found at the root.
	char const* kNearestRepository = R"({ scopeName = 'test'; patterns = ( { include = '#outer'; } );
		repository = {
		  value = { name = 'root-value'; match = 'r'; };
		  other = { name = 'root-other'; match = 'x'; };
		  outer = {
		    patterns = ( { include = '#inner'; } );
		    repository = {
		      value = { name = 'outer-value'; match = 'o'; };
		      inner = { patterns = ( { include = '#value'; }, { include = '#other'; } ); };
		    };
		  };
		};
	})";

	// The markup does not escape the input, so in cases such as "<b>x</b>" the input's own tags
	// stand beside the scope tags. Where the newline falls in the expected text matters: before a
	// closing tag it means the scope was still open at the line's end.
	INSTANTIATE_TEST_SUITE_P(Grammars, ParserCase, testing::Values(
		parse_case_t{ "match rules", { kKeywords }, "if 12 else\n", "<keyword>if</keyword> <number>12</number> <keyword>else</keyword>\n" },
		parse_case_t{ "a line without matches", { kKeywords }, "nothing here\n", "nothing here\n" },
		parse_case_t{ "begin and end with captures and content", { kString }, "a \"b\\\"c\" d\n", "a <string><punct.begin>\"</punct.begin><content>b<escape>\\\"</escape>c</content><punct.end>\"</punct.end></string> d\n" },
		parse_case_t{ "an open string runs on into the next line", { kString }, "\"a\nb\" c\n", "<string><punct.begin>\"</punct.begin><content>a\nb</content><punct.end>\"</punct.end></string> c\n" },
		parse_case_t{ "captures by name and number; a group that took no part", { kNamedCaptures }, "a=1 b=\n", "<pair><key>a</key><eq>=</eq><value>1</value></pair> <pair><key>b</key><eq>=</eq></pair>\n" },
		parse_case_t{ "a capture parsed again sees the text before it", { kCaptureReparse }, "f(x1, 2)\n", "<fn>f</fn>(<args><first>x</first><num>1</num>, <num>2</num></args>)\n" },
		parse_case_t{ "$n in names, with a format in the content name", { kDollarNames }, "if for <b>x</b>\n", "<keyword.if>if</keyword.if> <keyword.for>for</keyword.for> <tag.b><b><in.B>x</in.B></b></tag.b>\n" },
		parse_case_t{ "an end pattern made from the begin's capture", { kHeredoc }, "<<EOF\na\nEOF\nb\n", "<heredoc><<EOF\na\nEOF</heredoc>\nb\n" },
		parse_case_t{ "a captured a+b is matched literally by the end", { kHeredoc }, "<<a+b\naab\na+b\nc\n", "<heredoc><<a+b\naab\na+b</heredoc>\nc\n" },
		parse_case_t{ "a while rule continues while its pattern matches", { kQuote }, "> a\n> x\nb\n", "<quote>> a\n> <x>x</x>\n</quote>b\n" },
		parse_case_t{ "a while rule under an open begin rule is not checked", { kQuote }, "> (a\nb)\nc\n", "<quote>> <paren>(a\nb)</paren>\n</quote>c\n" },
		parse_case_t{ "the end pattern beats the rule's patterns", { kEndFirst }, "{a}}\n", "<block>{a}</block>}\n" },
		parse_case_t{ "applyEndPatternLast lets the patterns win", { kEndLast }, "{a}}\n", "<block>{a<double>}}</double>\n</block>" },
		parse_case_t{ "includes: repository, $self, another grammar's root and rule, $base", { kMain, kOther }, "kw (kw 1) [1 |kw| kw /kw 2/]\n", "<keyword>kw</keyword> <paren>(<keyword>kw</keyword> <number>1</number>)</paren> <bracket>[<number>1</number> <bar>|<keyword>kw</keyword>|</bar> kw <slash>/kw <number>2</number>/</slash>]</bracket>\n" },
		parse_case_t{ "a left-side injection beats the end pattern", { kLeftInjection }, "{a}\n", "<block>{a<left>}</left>\n</block>" },
		parse_case_t{ "an injection does not add a rule the patterns hold again", { kInjectionOfOwnRule }, "{x} {ax}}\n", "<block>{<left>x</left>}</block> <block>{a<left>x</left>}</block>}\n" },
		parse_case_t{ "a right-side injection loses to the end pattern", { kRightInjection }, "{x}\n", "<block>{<right>x</right>}</block>\n" },
		parse_case_t{ "an injection applies in the scopes its selector names only", { kInjectionByScope }, "{x} #{x}\n{x} #{{x}}\n", "<block>{x}</block> <comment>#<block>{<hit>x</hit>}</block></comment>\n<block>{x}</block> <comment>#<block>{<block>{<hit>x</hit>}</block>}</block></comment>\n" },
		parse_case_t{ "an injection grammar applies where its selector matches", { kComment, kTodoInjection }, "TODO # TODO\n", "TODO <comment># <todo>TODO</todo></comment>\n" },
		parse_case_t{ "\\G matches right after the begin", { kAnchor }, "xzz\n", "<x>x<first>z</first><z>z</z>\n</x>" },
		parse_case_t{ "\\G matches at the next line's start after a begin at the line's end", { kAnchor }, "x\nzz\n", "<x>x\n<first>z</first><z>z</z>\n</x>" },
		parse_case_t{ "a block opened inside a capture closes with the capture", { kCaptureOpensBlock }, "[a(b] c(d)\n", "[<inner>a<paren>(<inside>b</inside></paren></inner>] c(d)\n" },
		parse_case_t{ "blocks left open by captures close before what else ends there", { kCaptureEndsCrowded }, "[a(b]<c{d >\n", "[<inner><word>a</word><paren>(<inside><word>b</word></inside></paren></inner>]<c<brace>{<body><word>d</word> </body></brace>>\n" },
		parse_case_t{ "a repository include finds the nearest repository that has the name", { kNearestRepository }, "rox\n", "r<outer-value>o</outer-value><root-other>x</root-other>\n" },
		parse_case_t{ "rule dictionaries: disabled, empty, begin and match, name and scopeName, bad values", { kDisabled }, "abcde\n", "<on>a</on>b<match-wins>c</match-wins><scope-name-wins>d</scope-name-wins>e\n" }
	), [](auto const& info){
		// gtest accepts only letters, digits and underscores in a parameter name and requires the
		// names to differ. Other characters are dropped and the letter after one is raised, so
		// "match rules" becomes MatchRules. Two titles that differ in punctuation alone would
		// therefore clash.
		std::string res;
		bool upper = true;
		for(char const* ch = info.param.title; *ch; ++ch)
		{
			if(isalnum(*ch))
				res += upper ? toupper(*ch) : *ch;
			upper = !isalnum(*ch);
		}
		return res;
	});

	// ==========================
	// = Direct uses of the API =
	// ==========================

	class Parser : public testing::Test
	{
	protected:
		// Runs after the test body's locals are destroyed, so its lock on the grammar's mutex is
		// already released.
		void TearDown () override { grammar_testkit::clear_grammars(); }

		parse::grammar_ptr grammar (char const* text)
		{
			// Registers one text and makes a grammar of it; the new item is the first and only one
			// in the returned list.
			return parse::make_grammar(grammar_testkit::add_grammar_texts({ text }).front());
		}

		// Parses one line and returns its scope map as "offset:scope" items.
		static std::string scopes_text (std::map<size_t, scope::scope_t> const& scopes)
		{
			// A scope holds from its offset up to the next entry. The map is ordered by offset, so
			// equal maps give equal text; an empty map gives an empty string.
			std::string res;
			for(auto const& pair : scopes)
				res += (res.empty() ? "" : ", ") + std::to_string(pair.first) + ":" + pair.second.to_string();
			return res;
		}
	};

	TEST_F(Parser, EmptyLineGivesTheStateScopeAndDropsTheAnchor)
	{
		auto g = grammar(kKeywords);
		// The mutex is held from before the initial stack is fetched until the last use of the
		// states; the other direct uses of parse_line below do the same.
		std::lock_guard<std::mutex> lock(g->mutex());
		parse::stack_ptr initial = g->initial_stack();
		// The root starts with its anchor at 0. Checking this first gives the later comparison
		// with SIZE_MAX its meaning: the value really changed during the line.
		ASSERT_EQ(initial->anchor_offset, 0u);

		std::string const line = "\n";
		std::map<size_t, scope::scope_t> scopes;
		// The last argument tells whether this is the first line of the text; later tests pass
		// false for a line that continues from an earlier state.
		parse::stack_ptr res = parse::parse_line(initial, line.data(), line.data() + line.size(), scopes, true);
		EXPECT_EQ(scopes_text(scopes), "0:test");
		// SIZE_MAX stands for no anchor, so \G has no position to match on the following line.
		EXPECT_EQ(res->anchor_offset, SIZE_MAX);
		EXPECT_EQ(initial->anchor_offset, 0u) << "the state the line started from was changed";
	}

	TEST_F(Parser, MatchRuleGivesScopeChangesAtItsEnds)
	{
		auto g = grammar(R"({ scopeName = 'S'; patterns = ( { name = 'keyword.control'; match = 'else'; } ); })");
		std::lock_guard<std::mutex> lock(g->mutex());
		std::string const line = "xx, else, yy\n";
		std::map<size_t, scope::scope_t> scopes;
		parse::parse_line(g->initial_stack(), line.data(), line.data() + line.size(), scopes, true);
		// "else" covers offsets 4 to 7, so the scope changes at 4 and falls back at 8, the first
		// offset after the match.
		EXPECT_EQ(scopes_text(scopes), "0:S, 4:S keyword.control, 8:S");
	}

	TEST_F(Parser, ParsingALineAgainFromTheSameStateGivesTheSameResult)
	{
		// Line 1 ends inside a begin that consumed the newline, so the next
		// line starts at the anchor; every parse of line 2 must see it there.
		auto g = grammar(kAnchor);
		std::lock_guard<std::mutex> lock(g->mutex());

		std::string const line1 = "x\n", line2 = "zz\n";
		std::map<size_t, scope::scope_t> scopes1;
		parse::stack_ptr state1 = parse::parse_line(g->initial_stack(), line1.data(), line1.data() + line1.size(), scopes1, true);
		// The begin took the newline, so its anchor lies at the line's end, which is carried over
		// as offset 0 of the next line.
		ASSERT_EQ(state1->anchor_offset, 0u);
		// Copied out before the repeated parses, so that a change made through state1 would show
		// in the comparison at the end.
		scope::scope_t const scope1 = state1->entry_scope;

		std::vector<std::string> results;
		parse::stack_ptr first;
		// Each pass starts from the same state1. If a parse consumed the anchor in place, the
		// first pass would still look right and only the later ones would lose 'first'.
		for(int i = 0; i < 3; ++i)
		{
			std::map<size_t, scope::scope_t> scopes2;
			parse::stack_ptr state2 = parse::parse_line(state1, line2.data(), line2.data() + line2.size(), scopes2, false);
			results.push_back(scopes_text(scopes2));
			if(!first)
				first = state2;
			// The first pass compares a state with itself; the check gains its force from the
			// second pass on.
			EXPECT_TRUE(parse::equal(first, state2));
		}
		EXPECT_EQ(results[0], "0:test x first, 1:test x z, 2:test x");
		EXPECT_EQ(results[1], results[0]);
		EXPECT_EQ(results[2], results[0]);
		EXPECT_EQ(state1->anchor_offset, 0u);
		EXPECT_EQ(state1->entry_scope, scope1);
	}

	TEST_F(Parser, WhileEntriesAreCopiedNotChanged)
	{
		auto g = grammar(kQuote);
		std::lock_guard<std::mutex> lock(g->mutex());
		std::string const line1 = "> a\n", line2 = "> x\n", line3 = "b\n";
		std::map<size_t, scope::scope_t> scopes;
		parse::stack_ptr state1 = parse::parse_line(g->initial_stack(), line1.data(), line1.data() + line1.size(), scopes, true);
		size_t const anchor = state1->anchor_offset;

		// The map is used again, so it is emptied to keep the previous line's entries out of later
		// checks.
		scopes.clear();
		parse::stack_ptr state2 = parse::parse_line(state1, line2.data(), line2.data() + line2.size(), scopes, false);
		EXPECT_EQ(state1->anchor_offset, anchor);
		// The lines differ but both leave one open quote, which makes the states equal.
		EXPECT_TRUE(parse::equal(state1, state2));

		scopes.clear();
		parse::stack_ptr state3 = parse::parse_line(state2, line3.data(), line3.data() + line3.size(), scopes, false);
		// The quote ends before any text of "b" is scoped, so offset 0 already has the root scope
		// alone.
		EXPECT_EQ(scopes_text(scopes), "0:test");
		EXPECT_EQ(state3->parent, nullptr) << "the while rule closes at the line's start";
	}

	TEST_F(Parser, StateEquality)
	{
		auto g = grammar(kString);
		std::lock_guard<std::mutex> lock(g->mutex());
		// The variable shares its name with the namespace. A name before :: is looked up among
		// namespaces and types only, so parse::equal still reaches the library. Each call starts
		// again from the initial stack.
		auto parse = [&](std::string const& line){
			std::map<size_t, scope::scope_t> scopes;
			return parse::parse_line(g->initial_stack(), line.data(), line.data() + line.size(), scopes, true);
		};
		EXPECT_TRUE(parse::equal(parse("\"a\n"), parse("\"b\n"))) << "equal entries";
		// The open string leaves one more entry on the stack than plain text does.
		EXPECT_FALSE(parse::equal(parse("\"a\n"), parse("a\n"))) << "different depth";
		EXPECT_TRUE(parse::equal(parse("a\n"), parse("b\n")));
		parse::stack_ptr s = parse("x\n");
		EXPECT_TRUE(parse::equal(s, s));
		// A null state equals another null state but not a real one, so callers may compare before
		// any line has been parsed.
		EXPECT_FALSE(parse::equal(s, parse::stack_ptr()));
		EXPECT_TRUE(parse::equal(parse::stack_ptr(), parse::stack_ptr()));
	}

	// Parses one line with the trace channels on (set before the process
	// first asks for them), its standard error going into a file; ends the
	// process with 0 when the trace holds every step, else 1 after writing
	// what is missing.
	[[noreturn]] void trace_a_line (parse::grammar_ptr const& g)
	{
		FILE* log = tmpfile();
		int const saved = dup(STDERR_FILENO);
		// The redirection is made on the descriptor, so it catches output whether or not it is
		// written through stdio.
		dup2(fileno(log), STDERR_FILENO);
		{
			std::lock_guard<std::mutex> lock(g->mutex());
			std::string const line = "{a}\n";
			std::map<size_t, scope::scope_t> scopes;
			parse::parse_line(g->initial_stack(), line.data(), line.data() + line.size(), scopes, true);
		}
		// Anything still buffered must reach the file before the descriptor is switched back, or
		// it would end up on the real standard error.
		fflush(stderr);
		dup2(saved, STDERR_FILENO);

		std::string text;
		// The duplicated descriptor shares its file offset with log, which therefore stands at the
		// end of what was written.
		rewind(log);
		char buf[4096];
		for(size_t n; (n = fread(buf, 1, sizeof(buf), log)) > 0; )
			text.append(buf, n);

		// Each entry: path, function, line, then the message.
		char const* const expected[] = {
			R"(\tparse_line\t\d+\ttest\n)",                                       // the scope the line starts in
			R"(\tcollect_rules\t\d+\t0 rules before collecting\n)",
			R"(\tgather_injections\t\d+\t\(left ‘test’, right ‘’\)\n)",        // the context of the left-side injections
			R"(\tcollect_rules\t\d+\t1 rules \(out of 1\), parse: \{a\}\n)",
			R"(\tcollect_rules\t\d+\t\t0-1, block\n)",                           // the candidate: where it matched, its rule
			R"(\trun\t\d+\toffset: 0\n)",
			R"(\trun\t\d+\toffset: 1\n)",
		};
		int missing = 0;
		for(char const* pattern : expected)
		{
			// Each pattern is searched for in the whole trace, so the presence of the steps is
			// checked but not their order.
			if(!std::regex_search(text, std::regex(pattern)))
			{
				fprintf(stderr, "missing: %s\n", pattern);
				++missing;
			}
		}
		if(missing)
			fprintf(stderr, "trace:\n%s", text.c_str());
		// The count is reduced to 0 or 1, and exit is called because the death test judges the
		// process by its exit code.
		exit(missing ? 1 : 0);
	}

	// The trace of the "Parser" and "Parser_Flow" channels holds every step
	// the parser writes, checked in a fresh process (which reads DebugFlags
	// anew).
	TEST_F(Parser, TraceChannelsWriteEachStep)
	{
		// In this style gtest runs the test program anew for the death test instead of only
		// forking, so the child has no flags remembered from earlier tests.
		GTEST_FLAG_SET(death_test_style, "threadsafe");
		// Must come before EXPECT_EXIT, because the child inherits the environment as it is when
		// it is started.
		setenv("DebugFlags", "Parser,Parser_Flow", 1);
		// The statement runs in the child, so the grammar is made there too. The empty pattern
		// accepts any error output; the exit code alone decides.
		EXPECT_EXIT(trace_a_line(grammar(kLeftInjection)), testing::ExitedWithCode(0), "");
		unsetenv("DebugFlags");
	}

	TEST(ParserText, EscapeAndBackReferences)
	{
		EXPECT_EQ(parse::escape_regexp("a+b"), "a\\+b");
		// Each operator gets a backslash in front while the final x, an ordinary character, is
		// left alone.
		EXPECT_EQ(parse::escape_regexp("\\|([{}]).?*+^$x"), "\\\\\\|\\(\\[\\{\\}\\]\\)\\.\\?\\*\\+\\^\\$x");

		regexp::pattern_t const begin("<<(\\w+)(-)?(x)?");
		std::string const text = "<<a_b-";
		// \w takes "a_b" but not the hyphen, which goes to group 2; the text then ends, so group 3
		// stays unset.
		regexp::match_t const m = regexp::search(begin, text.data(), text.data() + text.size());
		ASSERT_TRUE(bool(m));
		// An escaped backslash is consumed as a pair, so the digit after it is not read as a group
		// number. The captured texts here need no escaping; the a+b case of kHeredoc covers that.
		struct { char const* in; char const* out; } const cases[] = {
			{ "^\\1$",     "^a_b$" },   // group 1
			{ "\\2\\3x",   "-x" },       // group 2 is "-", group 3 took no part
			{ "\\n\\\\1",  "\\n\\\\1" }, // other escapes and an escaped backslash are copied
			{ "end\\",     "end" },      // a backslash at the end is dropped
			{ "\\9",       "" },         // a group that does not exist gives nothing
		};
		for(auto const& c : cases)
			EXPECT_EQ(parse::expand_back_references(c.in, m), c.out) << c.in;
	}
}
