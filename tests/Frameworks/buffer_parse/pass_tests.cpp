// A parse that gives way: parse_dirty_lines asks between lines whether it is
// superseded and stops at once when it is; it can be bounded to the lines
// before a position (the visible ones); an edit made while a pass is
// stopped and the rest of the pass afterwards leave the same scopes as a
// fresh parse of the final text.

#include "buffer_parse_support.h"
#include <gtest/gtest.h>
#include <parse/parse.h>
#include <cstring>

namespace
{
	using buffer_parse_test::scope_changes;

	char const* kGrammar = R"({ scopeName = 'source.pass'; patterns = (
		{ name = 'comment.block'; begin = '/\*'; end = '\*/'; },
		{ name = 'keyword'; match = '\b(?:if|else)\b'; },
		{ name = 'string'; begin = '"'; end = '"'; },
	); })";

	class ParsePass : public testing::Test
	{
	protected:
		void SetUp () override { item = grammar_testkit::add_grammar_texts({ kGrammar }).front(); }
		void TearDown () override { grammar_testkit::clear_grammars(); }

		// The scope changes a buffer holding `text` has after a plain full parse.
		std::string fresh (std::string const& text)
		{
			ng::buffer_t buffer;
			buffer.replace(0, 0, text);
			EXPECT_TRUE(buffer.install_grammar(item));
			buffer.parse_dirty_lines();
			return scope_changes(buffer);
		}

		static std::string lines (size_t n)
		{
			std::string res;
			for(size_t i = 0; i < n; ++i)
				res += "if x \"s\" /* c */ else\n";
			return res;
		}

		bundles::item_ptr item;
	};

	TEST_F(ParsePass, StopsBetweenLinesWhenSuperseded)
	{
		std::string const text = lines(50);
		ng::buffer_t buffer;
		buffer.replace(0, 0, text);
		ASSERT_TRUE(buffer.install_grammar(item));

		size_t asked = 0;
		EXPECT_FALSE(buffer.parse_dirty_lines(SIZE_MAX, [&](){ return ++asked > 10; }));
		EXPECT_EQ(asked, 11u) << "asked before each line";
		ASSERT_FALSE(buffer.dirty().empty());
		EXPECT_EQ(buffer.dirty().begin()->first, buffer.begin(10)) << "ten lines parsed, the rest left dirty";

		EXPECT_TRUE(buffer.parse_dirty_lines(SIZE_MAX, [](){ return false; }));
		EXPECT_TRUE(buffer.dirty().empty());
		EXPECT_EQ(scope_changes(buffer), fresh(text));
	}

	TEST_F(ParsePass, ParsesOnlyTheLinesBeforeItsEnd)
	{
		std::string const text = lines(30);
		ng::buffer_t buffer;
		buffer.replace(0, 0, text);
		ASSERT_TRUE(buffer.install_grammar(item));

		EXPECT_TRUE(buffer.parse_dirty_lines(buffer.begin(5), nullptr));
		ASSERT_FALSE(buffer.dirty().empty());
		EXPECT_EQ(buffer.dirty().begin()->first, buffer.begin(5));

		// A bound inside a line takes that whole line.
		EXPECT_TRUE(buffer.parse_dirty_lines(buffer.begin(7) + 3, nullptr));
		EXPECT_EQ(buffer.dirty().begin()->first, buffer.begin(8));

		buffer.parse_dirty_lines();
		EXPECT_TRUE(buffer.dirty().empty());
		EXPECT_EQ(scope_changes(buffer), fresh(text));
	}

	TEST_F(ParsePass, EditsWhileAPassIsStoppedEndLikeAFreshParse)
	{
		std::string text;
		for(size_t i = 0; i < 2000; ++i)
			text += "if x = 1; else y\n";
		ng::buffer_t buffer;
		buffer.replace(0, 0, text);
		ASSERT_TRUE(buffer.install_grammar(item));
		ASSERT_FALSE(buffer.parse_dirty_lines(SIZE_MAX, [n = 0]() mutable { return ++n > 120; }));

		// Keys typed at the start of line 40 (parsed already): "/*" opens a
		// comment that changes the state at the end of every later line,
		// "*/" closes it again.
		size_t pos = buffer.begin(40);
		for(char const* key : { "/", "*", " ", "*", "/" })
		{
			buffer.insert(pos, key);
			pos += strlen(key);
			size_t const line = buffer.convert(pos).line;
			EXPECT_TRUE(buffer.parse_dirty_lines(buffer.begin(line + 5), nullptr));
			ASSERT_FALSE(buffer.dirty().empty()) << "the rest is left to the pass";
			EXPECT_GE(buffer.dirty().begin()->first, buffer.begin(line + 5));

			size_t lines = 0;
			EXPECT_FALSE(buffer.parse_dirty_lines(SIZE_MAX, [&](){ return ++lines > 30; })) << "the pass goes on, then gives way again";
		}

		EXPECT_TRUE(buffer.parse_dirty_lines(SIZE_MAX, nullptr));
		EXPECT_TRUE(buffer.dirty().empty());
		EXPECT_EQ(scope_changes(buffer), fresh(buffer.substr(0, buffer.size())));
	}

	TEST_F(ParsePass, WithoutAGrammarThereIsNothingToParse)
	{
		ng::buffer_t buffer("if x\n");
		bool asked = false;
		EXPECT_TRUE(buffer.parse_dirty_lines(SIZE_MAX, [&](){ asked = true; return true; }));
		EXPECT_FALSE(asked);
	}
}
