/*
 * Checks the text buffer by editing it through replace and erase and comparing the returned
 * position, the text, and the maps of line ends, dirty marks, scopes and parser states that move
 * with it. Positions are byte offsets, and an entry at -1 lies before the text, so edits leave it
 * in place. An edit is first trimmed to the part that differs, and that trimmed range is what
 * observers and maps see. Observers must be removed before the buffer is destroyed. The last test
 * compares random edits with a plain string.
 */
#include <buffer/buffer.h>
#include <gtest/gtest.h>
#include <random>

using ng::buffer_t;
using scope::scope_t;

namespace
{
	// Writes each callback as a line of text, so one vector comparison covers the order, the range
	// and the inserted string. The quotes make an empty string visible.
	struct recorder_t : ng::callback_t
	{
		std::vector<std::string> events;

		void did_parse (size_t from, size_t to) override                                  { events.push_back("parse " + std::to_string(from) + "-" + std::to_string(to)); }
		void before_replace (size_t from, size_t to, std::string const& str) override { events.push_back("before " + std::to_string(from) + "-" + std::to_string(to) + " ‘" + str + "’"); }
		void after_replace (size_t from, size_t to, std::string const& str) override  { events.push_back("after " + std::to_string(from) + "-" + std::to_string(to) + " ‘" + str + "’"); }
	};

	template <typename T>
	std::vector<ssize_t> keys (ng::indexed_map_t<T> const& map)
	{
		std::vector<ssize_t> res;
		for(auto it = map.begin(); it != map.end(); ++it)
			res.push_back(it->first);
		return res;
	}

	// A plain scan that serves as the reference for the buffer's hardlines map, which has to reach
	// the same positions by shifting entries.
	std::vector<ssize_t> newline_positions (std::string const& str)
	{
		std::vector<ssize_t> res;
		for(size_t i = 0; i < str.size(); ++i)
		{
			if(str[i] == '\n')
				res.push_back(i);
		}
		return res;
	}

	// Parser states are opaque to the buffer; a distinct pointer per value.
	parse::stack_ptr state (int id)
	{
		static int anchors[16];
		// The aliasing constructor owns a fresh int but points at anchors[id], so two calls with
		// the same id compare equal. The id must be 0 to 15, and the pointer must not be followed,
		// as there is no stack_t behind it.
		return parse::stack_ptr(std::make_shared<int>(id), reinterpret_cast<parse::stack_t*>(&anchors[id]));
	}
}

TEST(Buffer, InsertIntoEmptyBuffer)
{
	buffer_t buffer;
	EXPECT_EQ(3u, buffer.replace(0, 0, "abc"));
	EXPECT_EQ(3u, buffer.size());
	// The line count is the number of newlines plus one, so text without a newline is one line.
	EXPECT_EQ(1u, buffer.lines());
	EXPECT_EQ((std::vector<ssize_t>{ 0 }), keys(buffer.dirty()));
	EXPECT_EQ("abc", buffer.substr(0, 3));
}

TEST(Buffer, ConstructedWithTextOrWithout)
{
	buffer_t empty;
	EXPECT_EQ(0u, empty.size());
	EXPECT_TRUE(empty.dirty().empty());
	// A fresh buffer has one scope entry, at -1, so a scope exists before there is any text.
	EXPECT_EQ((std::vector<ssize_t>{ -1 }), keys(empty.scopes()));
	EXPECT_EQ(scope_t("text"), empty.scopes().begin()->second);
	EXPECT_TRUE(empty.parser_states().empty());
	EXPECT_FALSE(empty.grammar());

	buffer_t text("a\nb");
	EXPECT_EQ(3u, text.size());
	EXPECT_EQ(2u, text.lines());
	// Text given to the constructor is marked dirty from 0, as if it had been inserted, while the
	// empty buffer above has no mark.
	EXPECT_EQ((std::vector<ssize_t>{ 0 }), keys(text.dirty()));
	EXPECT_EQ(8u, text.indent()._tab_size);
	EXPECT_EQ("en", text.spelling_language());
}

TEST(Buffer, ReplaceTrimsToTheDifferingCharacters)
{
	buffer_t buffer("h\xC3\xA9llo");
	recorder_t recorder;
	buffer.add_callback(&recorder);
	EXPECT_EQ(6u, buffer.replace(0, 6, "h\xC3\xA8llo"));
	buffer.remove_callback(&recorder);

	// The two accented letters are C3 A9 and C3 A8, so they share their first byte. Trimming by
	// bytes alone would give 2-3, but the edit keeps whole characters and covers 1-3.
	EXPECT_EQ((std::vector<std::string>{ "before 1-3 ‘\xC3\xA8’", "after 1-3 ‘\xC3\xA8’" }), recorder.events);
	EXPECT_EQ("h\xC3\xA8llo", buffer.substr(0, 6));
	// The mark at 0 is from the construction, and the one at 1 from the trimmed edit's start.
	EXPECT_EQ((std::vector<ssize_t>{ 0, 1 }), keys(buffer.dirty()));
}

TEST(Buffer, ReplaceTrimmingCases)
{
	// In the first case "bcde" becomes "bxxe": the shared b and e are cut off, which leaves "xx"
	// for 2-4. The common start is taken before the common end, so "aaa" to "aaaa" is an insertion
	// at 3 and not at 0.
	struct { char const* text; size_t from, to; char const* str; char const* edit; char const* result; } const cases[] = {
		{ "abcdef",  1, 5, "bxxe",   "before 2-4 ‘xx’",   "abxxef" },
		{ "abcdef",  0, 6, "abcdef", "before 6-6 ‘’",     "abcdef" },  // identical: an empty edit at to
		{ "abc",     0, 3, "abcde",  "before 3-3 ‘de’",   "abcde" },
		{ "abcde",   0, 5, "abc",    "before 3-5 ‘’",     "abc" },
		{ "abc",     0, 3, "xbc",    "before 0-1 ‘x’",    "xbc" },
		{ "aaa",     0, 3, "aaaa",   "before 3-3 ‘a’",    "aaaa" },
		{ "abc",     1, 1, "Q",      "before 1-1 ‘Q’",    "aQbc" },
		{ "abc",     0, 3, "",       "before 0-3 ‘’",     "" },
		{ "\xE2\x82\xAC" "x", 0, 4, "\xE2\x82\xAB" "x", "before 0-3 ‘\xE2\x82\xAB’", "\xE2\x82\xAB" "x" },
	};
	for(auto const& c : cases)
	{
		buffer_t buffer(c.text);
		recorder_t recorder;
		buffer.add_callback(&recorder);
		// The returned position is the end of the whole given string, not of the trimmed edit: the
		// first case gives 1 + 4 = 5, though the edit itself ends at 4.
		EXPECT_EQ(c.from + strlen(c.str), buffer.replace(c.from, c.to, c.str)) << c.text << " → " << c.str;
		buffer.remove_callback(&recorder);
		// An ASSERT, because the next line reads events[0] and must not run on an empty vector.
		ASSERT_EQ(2u, recorder.events.size());
		EXPECT_EQ(c.edit, recorder.events[0]) << c.text << " [" << c.from << ", " << c.to << ") → " << c.str;
		EXPECT_EQ(c.result, buffer.substr(0, buffer.size()));
	}
}

TEST(Buffer, IdenticalReplacementMarksTheEndDirty)
{
	buffer_t buffer("abcdef");
	// Removes the mark left at 0 by the construction, so what remains afterwards comes from the
	// replacement alone.
	buffer.dirty().clear();
	EXPECT_EQ(5u, buffer.replace(2, 5, "cde"));
	EXPECT_EQ((std::vector<ssize_t>{ 5 }), keys(buffer.dirty()));
}

TEST(Buffer, NewlinesShiftWithEdits)
{
	buffer_t buffer("0123456789\nabc");
	buffer.replace(5, 5, "x\ny");
	// The inserted newline lands at 5 + 1 = 6, and the old one moves by three bytes from 10 to 13.
	EXPECT_EQ((std::vector<ssize_t>{ 6, 13 }), keys(buffer.hardlines()));
	EXPECT_EQ(3u, buffer.lines());
	// The end is exclusive, so 14 is needed to take in the newline at 13.
	buffer.erase(6, 14);
	EXPECT_EQ((std::vector<ssize_t>{ }), keys(buffer.hardlines()));
	EXPECT_EQ(1u, buffer.lines());
}

TEST(Buffer, LineBeginEndAndConvert)
{
	buffer_t buffer("ab\ncde\n\nf");
	ASSERT_EQ(4u, buffer.lines());
	struct { size_t line, begin, end; } const lines[] = { { 0, 0, 3 }, { 1, 3, 7 }, { 2, 7, 8 }, { 3, 8, 9 } };
	for(auto const& l : lines)
	{
		EXPECT_EQ(l.begin, buffer.begin(l.line)) << l.line;
		EXPECT_EQ(l.end, buffer.end(l.line)) << l.line;
	}
	EXPECT_EQ(buffer.size(), buffer.end(buffer.lines() - 1));

	struct { size_t pos, line, column; } const positions[] = {
		{ 0, 0, 0 }, { 2, 0, 2 }, { 3, 1, 0 }, { 6, 1, 3 }, { 7, 2, 0 }, { 8, 3, 0 }, { 9, 3, 1 },
	};
	for(auto const& p : positions)
	{
		auto lp = buffer.convert(p.pos);
		EXPECT_EQ(p.line, lp.line) << p.pos;
		EXPECT_EQ(p.column, lp.column) << p.pos;
		EXPECT_EQ(0u, lp.offset);
	}
}

TEST(BufferDeathTest, LineOutOfRange)
{
	buffer_t buffer("a\nb");
	EXPECT_DEATH(buffer.begin(2), "Frameworks/buffer/src/buffer:[0-9]+: Expected \\(n < lines\\(\\)\\), found \\(2 >= 2\\)");
	EXPECT_DEATH(buffer.end(2), "Expected \\(n < lines\\(\\)\\)");
}

TEST(BufferDeathTest, RangesOutsideTheText)
{
	buffer_t buffer("abc");
	EXPECT_DEATH(buffer.apply_replace(2, 1, "x"), "Frameworks/buffer/src/buffer:[0-9]+: Expected \\(from <= to\\), found \\(2 > 1\\)");
	EXPECT_DEATH(buffer.replace(1, 4, "x"), "Frameworks/buffer/src/buffer:[0-9]+: Expected \\(to <= size\\(\\)\\), found \\(4 > 3\\)");
	EXPECT_DEATH(buffer.replace(3, 1, "abc"), "Frameworks/buffer/src/buffer:[0-9]+: Expected \\(from <= to\\), found \\(3 > 1\\)");
	EXPECT_DEATH(buffer.scopes_in_range(0, 4), "Expected \\(to <= size\\(\\)\\), found \\(4 > 3\\)");
	EXPECT_DEATH(buffer.scopes_in_range(2, 1), "Expected \\(from <= to\\)");
	// This range is checked in the storage below the buffer, so the report also carries the
	// storage's annotation.
	EXPECT_DEATH(buffer.substr(0, 5), "Expected \\(last <= size\\(\\)\\), found \\(5 > 3\\)\nCrash annotation: storage access 0-5, size 3");
}

TEST(Buffer, Revisions)
{
	buffer_t buffer;
	size_t const revision = buffer.next_revision();
	// The next revision has to be raised first, because set_revision accepts only numbers below
	// it.
	buffer.set_next_revision(revision + 1);
	buffer.set_revision(revision);
	EXPECT_EQ(revision, buffer.revision());
	buffer.set_revision(buffer.next_revision() - 1);
	EXPECT_EQ(buffer.next_revision() - 1, buffer.revision());
}

TEST(BufferDeathTest, RevisionMustHaveBeenHandedOut)
{
	buffer_t buffer;
	// A new buffer's next revision is 1, so 1 itself is just out of range.
	EXPECT_DEATH(buffer.set_revision(buffer.next_revision()), "Expected \\(newRevision < _next_revision\\), found \\(1 >= 1\\)");
}

TEST(Buffer, ScopesInRangeOfAFreshBuffer)
{
	buffer_t buffer("some text");
	auto scopes = buffer.scopes_in_range(0, buffer.size());
	ASSERT_EQ(1u, scopes.size());
	// The scope entry lies at -1, but the result is relative to the start of the range and the
	// scope already in force there is reported at 0.
	EXPECT_EQ(0u, scopes.begin()->first);
	EXPECT_EQ(scope_t("text"), scopes.begin()->second);
}

TEST(Buffer, ScopesInRangeIncludeTheEntryAtTo)
{
	buffer_t buffer("int x = 1;");
	buffer.scopes().set(0, scope_t("source.c storage.type"));
	buffer.scopes().set(3, scope_t("source.c"));
	buffer.scopes().set(8, scope_t("source.c constant.numeric"));
	buffer.scopes().set(9, scope_t("source.c"));

	// Keys count from 2: the scope begun at 0 is still in force and gets key 0, the one at 3 gets
	// 1, and the one at 8, right at the end, gets 6. The entry at 9 is left out.
	auto scopes = buffer.scopes_in_range(2, 8);
	std::map<size_t, scope_t> const expected = {
		{ 0, scope_t("source.c storage.type") },
		{ 1, scope_t("source.c") },
		{ 6, scope_t("source.c constant.numeric") },
	};
	EXPECT_EQ(expected, scopes);
	// Even an empty range yields the scope at its position.
	EXPECT_EQ(scope_t("source.c"), buffer.scopes_in_range(3, 3).at(0));
}

TEST(Buffer, ScopeMarkupWritesTransitions)
{
	buffer_t buffer("int x;");
	// Replaces the default scope at -1, so source.c encloses the text and storage.type opens
	// inside it.
	buffer.scopes().set(-1, scope_t("source.c"));
	buffer.scopes().set(0, scope_t("source.c storage.type"));
	buffer.scopes().set(3, scope_t("source.c"));
	EXPECT_EQ("[source.c][storage.type]int[/storage.type] x;[/source.c]", buffer.scope_markup());
	// A part of the text is marked up on its own: the scopes in force at 1 are opened first, and
	// those still open at 4 are closed.
	EXPECT_EQ("[source.c][storage.type]nt[/storage.type] [/source.c]", buffer.scope_markup(1, 4));
	EXPECT_EQ("[source.c] x;[/source.c]", buffer.scope_markup(3));
}

TEST(Buffer, EditsKeepTheScopeThatEndsTheReplacedRange)
{
	buffer_t buffer("abcdefghij");
	buffer.scopes().set(2, scope_t("x"));
	buffer.scopes().set(4, scope_t("y"));
	buffer.scopes().set(8, scope_t("z"));
	// Three bytes become one, so the text after the edit moves back by 2. The entry at 4 held the
	// scope in force at 6, so it moves to the end of the new text, 3 + 1 = 4, and z goes from 8 to
	// 6.
	buffer.replace(3, 6, "Q");
	EXPECT_EQ((std::vector<ssize_t>{ -1, 2, 4, 6 }), keys(buffer.scopes()));
	EXPECT_EQ(scope_t("y"), buffer.scopes().find(4)->second) << "the last scope of the range continues after the new text";
	EXPECT_EQ(scope_t("z"), buffer.scopes().find(6)->second);
}

TEST(Buffer, EraseAllOfAParsedBuffer)
{
	buffer_t buffer("int x;\nint y;\n");
	buffer.scopes().set(-1, scope_t("source.c"));
	buffer.scopes().set(0, scope_t("source.c storage.type"));
	buffer.scopes().set(3, scope_t("source.c"));
	buffer.scopes().set(7, scope_t("source.c storage.type"));
	buffer.scopes().set(10, scope_t("source.c"));
	buffer.parser_states().set(-1, state(0));
	buffer.parser_states().set(7, state(1));
	buffer.parser_states().set(14, state(2));
	buffer.dirty().clear();

	// The scope begun at 10 is in force at the end and so collapses to 0. Parser states have no
	// such rule: those at 7 and 14 both go, and only the one before the text stays.
	buffer.erase(0, buffer.size());
	EXPECT_EQ(0u, buffer.size());
	EXPECT_EQ(1u, buffer.lines());
	EXPECT_EQ((std::vector<ssize_t>{ -1, 0 }), keys(buffer.scopes()));
	EXPECT_EQ(scope_t("source.c"), buffer.scopes().find(-1)->second);
	EXPECT_EQ(scope_t("source.c"), buffer.scopes().find(0)->second) << "the last scope entry survives at 0";
	EXPECT_EQ((std::vector<ssize_t>{ -1 }), keys(buffer.parser_states()));
	EXPECT_EQ(state(0), buffer.parser_states().begin()->second);
	EXPECT_EQ((std::vector<ssize_t>{ 0 }), keys(buffer.dirty()));
}

TEST(Buffer, ParserStatesInsideTheEditGo)
{
	buffer_t buffer("aa\nbb\ncc\n");
	buffer.parser_states().set(-1, state(0));
	buffer.parser_states().set(3, state(1));
	buffer.parser_states().set(6, state(2));
	buffer.parser_states().set(9, state(3));
	// The replaced "bb\n" and the new text end in the same newline, so the edit shrinks to 3-5.
	// The state at 6 then lies after it and moves by 3 to 9, and the one at 9 moves to 12.
	buffer.replace(3, 6, "XX\nYY\n");
	EXPECT_EQ((std::vector<ssize_t>{ -1, 3, 9, 12 }), keys(buffer.parser_states())) << "the state at the start stays, the one at the end goes";
	EXPECT_EQ(state(2), buffer.parser_states().find(9)->second);
}

TEST(Buffer, ObserversSeeEveryEditAndParse)
{
	buffer_t buffer("abc");
	recorder_t first, second;
	buffer.add_callback(&first);
	buffer.add_callback(&second);
	buffer.replace(1, 2, "XY");
	// Called by hand here, since no grammar is set. It passes the range on to the observers.
	buffer.did_parse(0, 4);
	buffer.remove_callback(&first);
	buffer.erase(0, 1);
	buffer.remove_callback(&second);

	EXPECT_EQ((std::vector<std::string>{ "before 1-2 ‘XY’", "after 1-2 ‘XY’", "parse 0-4" }), first.events);
	EXPECT_EQ((std::vector<std::string>{ "before 1-2 ‘XY’", "after 1-2 ‘XY’", "parse 0-4", "before 0-1 ‘’", "after 0-1 ‘’" }), second.events);
}

TEST(BufferDeathTest, ObserverMustBeRemovedBeforeTheBufferDies)
{
	// The recorder is declared first and so outlives the buffer. The failure comes from the
	// buffer's destruction at the end of the block.
	EXPECT_DEATH({
		recorder_t recorder;
		buffer_t buffer;
		buffer.add_callback(&recorder);
	}, "ASSERTION FAILURE: _callbacks.empty\\(\\) \\|\\| AllowNonEmpty");
}

TEST(Buffer, RandomEditsKeepTextAndLinesInStep)
{
	// A fixed seed makes a failure come back at the same step.
	std::mt19937 rng(11);
	char const* pieces[] = { "", "a", "\n", "xy\nz", "\xC3\xA9", "\xE2\x82\xAC\n", "hello world", "\n\n" };
	buffer_t buffer;
	std::string model;
	for(int step = 0; step < 1500; ++step)
	{
		size_t const from = rng() % (model.size() + 1);
		// The end stays within the text and at most 11 bytes past from: with 5 bytes and from at 3
		// it is 3, 4 or 5. Such ranges may cut through a multi-byte character, which the buffer
		// must also survive.
		size_t const to = from + rng() % std::min<size_t>(model.size() - from + 1, 12);
		std::string const str = pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
		ASSERT_EQ(from + str.size(), buffer.replace(from, to, str));
		model.replace(from, to - from, str);

		ASSERT_EQ(model.size(), buffer.size());
		ASSERT_EQ(newline_positions(model), keys(buffer.hardlines())) << "after step " << step;
		ASSERT_EQ(newline_positions(model).size() + 1, buffer.lines());
		ASSERT_TRUE(buffer.hardlines().structural_integrity());
	}
	EXPECT_EQ(model, buffer.substr(0, buffer.size()));
	for(size_t n = 0; n < buffer.lines(); ++n)
	{
		size_t const b = buffer.begin(n), e = buffer.end(n);
		EXPECT_EQ(n, buffer.convert(b).line);
		// The last line is empty when the text ends in a newline. For it, e - 1 would be on the
		// line before, or would wrap around in an empty buffer.
		if(e > b)
		{
			EXPECT_EQ(n, buffer.convert(e - 1).line) << "the newline is the last byte of its line";
		}
	}
}
