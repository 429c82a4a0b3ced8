// Marks, pairs and the symbol list of a text buffer: how they follow edits,
// and how symbols are rebuilt from the parsed scopes and the bundle settings
// "showInSymbolList" and "symbolTransformation".

#include "buffer_parse_support.h"
#include <buffer/marks.h>
#include <buffer/pairs.h>
#include <buffer/symbols.h>
#include <oak/no_string.h>
#include <gtest/gtest.h>

namespace
{
	// ==========
	// = Marks =
	// ==========

	TEST(Marks, EditsKeepTheLastMarkOfTheReplacedRange)
	{
		// The rule works on the marks in (from, to]: the last of them moves to from plus the
		// length of the new text, the others go. Marks after the range shift by the change in
		// length. In the first case the new end is 4 + 2 = 6, and d moves by 2 - 5 = -3, from 13
		// to 10.
		struct { size_t from, to; char const* text; std::map<size_t, std::string> expected; } const cases[] = {
			{ 4, 9, "xy",  { { 2, "a" }, { 6, "c" }, { 10, "d" } } },             // b at 5 goes, c at 8 moves to the new end, d shifts
			{ 2, 9, "",    { { 2, "c" }, { 6, "d" } } },                          // c, the last of (2, 9], lands on `from` and replaces a there
			{ 5, 5, "xyz", { { 2, "a" }, { 5, "b" }, { 11, "c" }, { 16, "d" } } }, // an insertion: marks at `from` stay, later ones shift
			{ 0, 13, "",   { { 0, "d" } } },                                      // d at 13 is the last of (0, 13]
		};
		for(auto const& c : cases)
		{
			ng::buffer_t buffer("0123456789abcdef");
			ng::marks_t& marks = buffer.marks();
			marks.set(2, "bookmark", "a");
			marks.set(5, "bookmark", "b");
			marks.set(8, "bookmark", "c");
			marks.set(13, "bookmark", "d");
			buffer.apply_replace(c.from, c.to, c.text);
			EXPECT_EQ(marks.get("bookmark"), c.expected) << c.from << "-" << c.to;
		}
	}

	TEST(Marks, TypesAreKeptApartAndTheMarkerValueIsNotMoved)
	{
		ng::buffer_t buffer("0123456789");
		ng::marks_t& marks = buffer.marks();
		marks.set(3, "error", "e");
		marks.set(6, "warning", no_string);
		// The range is (2, 7] and its new end is 2 + 1 = 3. The error mark is the last of its own
		// type there and so lands on 3 again; if the types were handled together, the warning at 6
		// would be the last and the error mark would go.
		buffer.apply_replace(2, 7, "x");
		EXPECT_EQ(marks.get("error"), (std::map<size_t, std::string>{ { 3, "e" } }));
		EXPECT_TRUE(marks.get("warning").empty()) << "a last mark holding the marker value goes like the others";

		marks.remove(3, "error");
		EXPECT_TRUE(marks.get("error").empty());
	}

	// =========
	// = Pairs =
	// =========

	TEST(Pairs, AnEditThatTouchesOneEndRemovesBoth)
	{
		// The expected maps go from a position to the index of a pair's end. Unlike a mark, an end
		// that sits right at an insertion point moves: inserting "zz" at 4 takes the end at 4 to
		// 6, and the ones at 7 and 10 to 9 and 12.
		struct { size_t from, to; char const* text; std::map<size_t, size_t> expected; } const cases[] = {
			{ 1, 3, "",    { { 2, 2 }, { 5, 3 } } },                      // pair 0's end at 2 is erased: its end at 10 goes too
			{ 9, 11, "y",  { { 4, 2 }, { 7, 3 } } },                      // pair 0's end at 10 is replaced: its end at 2 goes too
			{ 4, 4, "zz",  { { 2, 0 }, { 6, 2 }, { 9, 3 }, { 12, 1 } } }, // an end at the insertion point moves with the new text
			{ 11, 12, "ab", { { 2, 0 }, { 4, 2 }, { 7, 3 }, { 10, 1 } } }, // beside every end: nothing moves
			{ 0, 1, "",    { { 1, 0 }, { 3, 2 }, { 6, 3 }, { 9, 1 } } },  // before every end: all shift
			{ 0, 16, "",   { } },
		};
		for(auto const& c : cases)
		{
			ng::buffer_t buffer("0123456789abcdef");
			ng::pairs_t& pairs = buffer.pairs();
			// The result is the index of the pair's first end, and the second end has the next
			// one. The ends at 2 and 10 thus get 0 and 1, those at 4 and 7 get 2 and 3.
			EXPECT_EQ(pairs.add_pair(2, 10), 0u);
			EXPECT_EQ(pairs.add_pair(4, 7), 2u);
			buffer.apply_replace(c.from, c.to, c.text);
			EXPECT_EQ(pairs.entries(), c.expected) << c.from << "-" << c.to;
		}
	}

	// ===========
	// = Symbols =
	// ===========

	class Symbols : public testing::Test
	{
	protected:
		void TearDown () override { grammar_testkit::clear_grammars(); }

		// Parses `text` with a grammar that marks "def NAME" names and
		// "= heading =" lines, with the given settings items installed.
		std::map<size_t, std::string> symbols (std::string const& text, std::vector<std::string> const& settings)
		{
			// The settings are installed before the text is parsed, so that they are in place when
			// the symbols are built.
			grammar_testkit::add_items(bundles::kItemTypeSettings, settings);
			auto item = grammar_testkit::add_grammar_texts({ R"({ scopeName = 'source.sym'; patterns = (
				{ match = '\b(def)\s+(\w+)(\w*?)(_\w+)?'; captures = {
				    1 = { name = 'keyword'; };
				    2 = { name = 'entity.name.function'; };
				    4 = { name = 'entity.name.function.suffix'; };
				  };
				},
				{ match = '^= (.+)$\n?'; name = 'entity.name.section'; },
			); })" }).front();
			ng::buffer_t buffer(text.c_str());
			EXPECT_TRUE(buffer.install_grammar(item));
			buffer.parse_dirty_lines();
			// The map is returned by value, as the buffer it comes from ends with this function.
			return buffer.symbols().symbols();
		}
	};

	TEST_F(Symbols, ScopesShownInTheSymbolListGiveSymbols)
	{
		// The value is pasted into the settings text as it stands, to cover numbers, strings and
		// booleans. A string need not be a number to switch the list on, as 'yes' shows, while '0'
		// switches it off like the number 0.
		struct { char const* show; bool shown; } const cases[] = {
			{ "1", true }, { "'1'", true }, { "''", true }, { "'yes'", true }, { ":true", true },
			{ "0", false }, { "'0'", false }, { ":false", false },
		};
		for(auto const& c : cases)
		{
			std::string const setting = std::string("{ scope = 'entity.name.function'; settings = { showInSymbolList = ") + c.show + "; }; }";
			auto res = symbols("def foo\nx def bar\n", { setting });
			// The keys are the positions of the names, not of "def": the second line starts at 8
			// and its name at 14.
			if(c.shown)
				EXPECT_EQ(res, (std::map<size_t, std::string>{ { 4, "foo" }, { 14, "bar" } })) << c.show;
			else
				EXPECT_TRUE(res.empty()) << c.show;
			// Every case needs a clean start; a setting left from a case that shows symbols could
			// otherwise decide the result of one that hides them.
			grammar_testkit::clear_grammars();
		}
		EXPECT_TRUE(symbols("def foo\n", { }).empty()) << "no setting";
	}

	TEST_F(Symbols, AdjacentSymbolScopesMakeOneSymbol)
	{
		auto res = symbols("def foo_bar(x)\n", { "{ scope = 'entity.name.function'; settings = { showInSymbolList = 1; }; }" });
		EXPECT_EQ(res, (std::map<size_t, std::string>{ { 4, "foo_bar" } }));
	}

	TEST_F(Symbols, NewlinesAndTransformations)
	{
		// The selector is the common start of both scope names, so it covers headings as well as
		// functions.
		char const* shown = "{ scope = 'entity.name'; settings = { showInSymbolList = 1; }; }";
		EXPECT_EQ(symbols("= Intro\n", { shown }), (std::map<size_t, std::string>{ { 0, "= Intro " } })) << "the newline becomes a space";

		auto res = symbols("= Intro\ndef foo\n", {
			"{ scope = 'entity.name'; settings = { showInSymbolList = 1; symbolTransformation = 's/^= //; s/o/\\n/g'; }; }",
		});
		// The heading's own newline has already become a space when the transformation runs; only
		// newlines that the transformation puts in show as ↵. So "= Intro " turns into "Intro "
		// and then "Intr↵ ". The name foo keeps its position in the buffer, 8 + 4 = 12, however
		// its text is changed.
		EXPECT_EQ(res, (std::map<size_t, std::string>{ { 0, "Intr↵ " }, { 12, "f↵↵" } }));
	}

	TEST_F(Symbols, SymbolsFollowEditsAndReparses)
	{
		grammar_testkit::add_items(bundles::kItemTypeSettings, { "{ scope = 'entity.name.function'; settings = { showInSymbolList = 1; }; }" });
		auto item = grammar_testkit::add_grammar_texts({ R"({ scopeName = 'source.sym'; patterns = (
			{ match = '\bdef\s+(\w+)'; captures = { 1 = { name = 'entity.name.function'; }; }; },
		); })" }).front();
		ng::buffer_t buffer("def a\ndef b\n");
		ASSERT_TRUE(buffer.install_grammar(item));
		buffer.parse_dirty_lines();
		EXPECT_EQ(buffer.symbols().symbols(), (std::map<size_t, std::string>{ { 4, "a" }, { 10, "b" } }));

		buffer.replace(0, 0, "\n\n");
		// No parse has been asked for since the edit, so the positions must already be right here,
		// both moved by 2.
		EXPECT_EQ(buffer.symbols().symbols(), (std::map<size_t, std::string>{ { 6, "a" }, { 12, "b" } })) << "shifted by the edit";

		buffer.replace(6, 7, "xyz");
		buffer.parse_dirty_lines();
		EXPECT_EQ(buffer.symbols().symbols(), (std::map<size_t, std::string>{ { 6, "xyz" }, { 14, "b" } })) << "rebuilt by the parse";
	}

	TEST(SymbolTransformations, Parsing)
	{
		// The count is the number of rules read before the first mistake: "s/a/b/ sx" still gives
		// one. An offset may lie at the end of the text, as in "s/abc", where the 5 is its length
		// and the closing slash is due. In the last case the escaped slash belongs to the pattern
		// and does not end it.
		struct { char const* text; size_t count; char const* message; } const cases[] = {
			{ "s/a/b/; s/c/d/g",   2, "" },
			{ "# comment\ns/a/b/", 1, "" },
			{ "  \ts/a/b/i\n",      1, "" },
			{ "x/a/b/",            0, "malformed symbol transformation at offset 0 (expected ‘s’, ‘#’, or space, found x (0x78)): x/a/b/\n" },
			{ "s/abc",             0, "malformed symbol transformation at offset 5 (expected ‘/’): s/abc\n" },
			{ "s/a/b",             0, "malformed symbol transformation at offset 4 (expected /format string/): s/a/b\n" },
			{ "s/a/b/ sx",         1, "malformed symbol transformation at offset 8 (expected ‘s’, ‘#’, or space, found x (0x78)): s/a/b/ sx\n" },
			{ "s/\\//-/",          1, "" },
		};
		for(auto const& c : cases)
		{
			testing::internal::CaptureStderr();
			auto list = ng::symbols_t::parse_transformations(c.text);
			std::string const messages = testing::internal::GetCapturedStderr();
			EXPECT_EQ(list.size(), c.count) << c.text;
			// Comparing the whole output also requires that well-formed text prints nothing.
			EXPECT_EQ(messages, c.message) << c.text;
		}

		auto list = ng::symbols_t::parse_transformations("s/a/b/; s/c/d/g");
		// The list is indexed below, so the test must stop here if it is too short.
		ASSERT_EQ(list.size(), 2u);
		EXPECT_FALSE(list[0].global);
		EXPECT_TRUE(list[1].global);
		// The rules run in order, each on the result of the one before: "aacc" becomes "bacc",
		// then "badd".
		EXPECT_EQ(ng::symbols_t::transform("aacc", list), "badd") << "the first only, then every match";
		EXPECT_EQ(ng::symbols_t::transform("a/b", ng::symbols_t::parse_transformations("s/\\//-/")), "a-b");
	}
}
