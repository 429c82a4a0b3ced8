// Random edits against fresh parses: after every edit the incrementally
// parsed buffer must hold exactly the scopes that parsing the same text
// from scratch gives.

#include "buffer_parse_support.h"
#include "mordax_build_config.h"
#include <gtest/gtest.h>
#include <parse/parse.h>
#include <mutex>
#include <random>

namespace
{
	// Pieces that open and close comments, strings, blocks, heredocs and
	// quotes, so that edits change the state at line ends often.
	std::vector<std::string> const kPieces = {
		"/*", "*/", "\"", "'", "\\", "\n", "\n\n", "{", "}", "(", ")", "#if 0\n", "#endif\n", "//", " ",
		"int", "x", "return", "<<EOF\n", "EOF\n", "> ", ">", "`", "a+b", "=", ";", "\t", "é", "0x1F",
	};

	// The scope changes a buffer holding `text` stores after parsing it
	// from scratch with `grammar`: each line's changes at their positions,
	// those at or past a line's end dropped except on the last line.
	std::string fresh_scope_changes (parse::grammar_t& grammar, std::string const& text)
	{
		std::map<size_t, scope::scope_t> all;
		std::lock_guard<std::mutex> lock(grammar.mutex());
		parse::stack_ptr stack = grammar.initial_stack();
		for(size_t from = 0; ; )
		{
			size_t const eol = text.find('\n', from);
			bool const last = eol == std::string::npos;
			size_t const to = last ? text.size() : eol + 1;
			std::map<size_t, scope::scope_t> scopes;
			stack = parse::parse_line(stack, text.data() + from, text.data() + to, scopes, from == 0);
			for(auto const& pair : scopes)
			{
				if(last || from + pair.first < to)
					all[from + pair.first] = pair.second;
			}
			if(last)
				break;
			from = to;
		}

		std::string res;
		for(auto const& pair : all)
			res += std::to_string(pair.first) + ":" + pair.second.to_string() + "\n";
		return res;
	}

	class Differential : public testing::TestWithParam<char const*>
	{
	protected:
		void TearDown () override { grammar_testkit::clear_grammars(); }

		bundles::item_ptr grammar ()
		{
			std::string const name = GetParam();
			if(name == "hand-written")
			{
				return grammar_testkit::add_grammar_texts({ R"({ scopeName = 'source.hand'; patterns = (
					{ name = 'comment.block'; begin = '/\*'; end = '\*/'; },
					{ name = 'comment.line'; match = '//.*$\n?'; },
					{ name = 'string.$1'; contentName = 'content'; begin = '(["''`])'; end = '\1';
					  patterns = ( { name = 'escape'; match = '\\.'; } ); },
					{ name = 'heredoc'; begin = '<<(\w+)$'; end = '^\1$'; beginCaptures = { 1 = { name = 'marker'; }; }; },
					{ name = 'quote'; begin = '^>'; while = '^>'; patterns = ( { include = '$self'; } ); },
					{ name = 'block'; begin = '\{'; end = '\}'; patterns = ( { include = '$self'; } ); },
					{ name = 'call'; match = '(\w+)\(([^()]*)\)';
					  captures = { 1 = { name = 'name'; }; 2 = { patterns = ( { include = '$self'; } ); }; }; },
					{ name = 'keyword'; match = '\b(?:int|return|if|endif)\b'; },
				); })" }).front();
			}
			std::string error;
			bundles::item_ptr res = grammar_testkit::load_grammar(MORDAX_DEFAULT_RESOURCES, name, &error);
			EXPECT_TRUE(res) << error;
			return res;
		}
	};

	TEST_P(Differential, IncrementalParseEqualsAFreshParse)
	{
		bundles::item_ptr item = grammar();
		ASSERT_TRUE(item);

		std::mt19937 rng(20240601);
		auto pick = [&](size_t n){ return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

		std::string start;
		for(size_t i = 0; i < 300; ++i)
			start += kPieces[pick(kPieces.size())];

		ng::buffer_t buffer;
		buffer.replace(0, 0, start);
		ASSERT_TRUE(buffer.install_grammar(item));
		buffer.parse_dirty_lines();

		for(size_t round = 0; round < 150; ++round)
		{
			size_t const size = buffer.size();
			size_t const from = pick(size + 1);
			size_t const to = std::min(size, from + (pick(3) == 0 ? pick(40) : 0));
			std::string text;
			for(size_t n = pick(4); n > 0; --n)
				text += kPieces[pick(kPieces.size())];
			// Keep edits on character boundaries, as the editor's are.
			auto boundary = [&](size_t pos){
				while(pos > 0 && pos < buffer.size() && (static_cast<unsigned char>(buffer.substr(pos, pos + 1)[0]) & 0xC0) == 0x80)
					--pos;
				return pos;
			};
			buffer.replace(boundary(from), std::max(boundary(from), boundary(to)), text);
			if(round % 3 == 0)
			{
				size_t const revision = buffer.next_revision();
				buffer.set_next_revision(revision + 1);
				buffer.set_revision(revision);
			}
			buffer.parse_dirty_lines();
			ASSERT_TRUE(buffer.dirty().empty());

			std::string const all = buffer.substr(0, buffer.size());
			ASSERT_EQ(buffer_parse_test::scope_changes(buffer), fresh_scope_changes(*buffer.grammar(), all)) << "after edit " << round << " of the text:\n" << all;
		}
	}

	INSTANTIATE_TEST_SUITE_P(Grammars, Differential, testing::Values("hand-written", "C", "JavaScript", "Markdown"));
}
