// The parser's guards against rules that consume nothing, and its cost on
// long lines.

#include "../../support/tokenize/grammar_testkit.h"
#include <parse/parse.h>
#include <gtest/gtest.h>
#include <mutex>

namespace
{
	class ParserGuard : public testing::Test
	{
	protected:
		void TearDown () override { grammar_testkit::clear_grammars(); }

		parse::grammar_ptr grammar (char const* text)
		{
			return parse::make_grammar(grammar_testkit::add_grammar_texts({ text }).front());
		}

		// The markup of `text` and what the parse wrote to the standard error stream.
		std::pair<std::string, std::string> parse (parse::grammar_ptr const& g, std::string const& text)
		{
			testing::internal::CaptureStderr();
			std::string markup = grammar_testkit::markup(*g, text);
			return { markup, testing::internal::GetCapturedStderr() };
		}

		static size_t count (std::string const& haystack, std::string const& needle)
		{
			size_t res = 0;
			for(size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size()))
				++res;
			return res;
		}
	};

	TEST_F(ParserGuard, MatchRuleThatMatchesNothingIsDroppedForTheLine)
	{
		auto g = grammar(R"({ scopeName = 'test'; patterns = (
			{ name = 'xs'; match = 'x*'; },
			{ name = 'p'; begin = '\('; end = '\)'; },
		); })");
		auto [markup, messages] = parse(g, "a(b)c(d)\nxx\n");
		EXPECT_EQ(markup, "a<p>(b)</p>c<p>(d)</p>\n<xs>xx</xs>\n");
		EXPECT_EQ(count(messages, "*** no bytes parsed by rule ‘xs’, match = ‘x*’, position 0 for line: a(b)c(d)\n"), 1u) << messages;
		EXPECT_EQ(count(messages, "no bytes"), 2u) << "once on the first line, once on the second after its match: " << messages;
	}

	TEST_F(ParserGuard, EmptyEndAfterEmptyBeginStopsTheLine)
	{
		auto g = grammar(R"({ scopeName = 'test'; patterns = (
			{ name = 'e'; begin = '(?=a)'; end = '(?=a)'; },
			{ name = 'k'; match = 'k'; },
		); })");
		auto [markup, messages] = parse(g, "kak\nk\n");
		EXPECT_EQ(markup, "<k>k</k>ak\n<k>k</k>\n") << "what was found before stays; the next line parses";
		EXPECT_EQ(messages, "*** no bytes parsed by rule ‘e’, begin = ‘(?=a)’, end = ‘(?=a)’, position 1 for line: kak\n\n");
	}

	TEST_F(ParserGuard, RecursiveEmptyBeginStopsTheLine)
	{
		auto g = grammar(R"({ scopeName = 'test'; patterns = (
			{ name = 'r'; begin = '(?=a)'; end = 'b'; patterns = ( { include = '$self'; } ); },
		); })");
		auto [markup, messages] = parse(g, "ab\n");
		EXPECT_EQ(markup, "<r>ab\n</r>");
		EXPECT_EQ(count(messages, "*** no bytes matched and recursive include of rule ‘r’, begin = ‘(?=a)’, end = ‘b’, position 0 for line: ab\n"), 1u) << messages;
	}

	TEST_F(ParserGuard, RecursionThroughSeveralEmptyBeginsStopsTheLine)
	{
		// A opens B opens A at the same place: without a guard that sees
		// through B, this would open entries forever.
		auto g = grammar(R"({ scopeName = 'test'; patterns = ( { include = '#a'; } );
			repository = {
			  a = { name = 'A'; begin = '(?=x)'; end = 'z'; patterns = ( { include = '#b'; } ); };
			  b = { name = 'B'; begin = '(?=x)'; end = 'z'; patterns = ( { include = '#a'; } ); };
			};
		})");
		auto [markup, messages] = parse(g, "x\n");
		EXPECT_EQ(markup, "<A><B>x\n</B></A>");
		EXPECT_EQ(count(messages, "recursive include of rule ‘A’"), 1u) << messages;
	}

	TEST_F(ParserGuard, LongLineCostsSearchesInProportionToItsMatches)
	{
		// Twenty rules match only at the line's two ends; between them
		// thousands of blocks open and close. Each rule is searched again only
		// when the parse has passed its last match, not after every block.
		std::string grammarText = "{ scopeName = 'test'; patterns = ( { name = 'block'; begin = '\\('; end = '\\)'; },";
		std::string head, tail;
		for(char ch = 'A'; ch < 'A' + 20; ++ch)
		{
			grammarText += std::string(" { name = 'letter.$0'; match = '") + ch + "'; },";
			head += ch;
			tail += ch;
		}
		grammarText += " ); }";
		auto g = grammar(grammarText.c_str());

		size_t const blocks = 2000;
		std::string line = head;
		for(size_t i = 0; i < blocks; ++i)
			line += "(a) ";
		line += tail + "\n";

		size_t const before = parse::search_count();
		std::string const markup = grammar_testkit::markup(*g, line);
		size_t const searches = parse::search_count() - before;

		EXPECT_EQ(markup.substr(0, 40), "<letter.A>A</letter.A><letter.B>B</lette");
		EXPECT_EQ(count(markup, "<block>(a)</block> "), blocks);
		EXPECT_EQ(markup.substr(markup.size() - 23), "<letter.T>T</letter.T>\n");
		// About three searches per block (the begin again, the end, the begin
		// after the end) plus a few per letter rule: far from blocks × rules.
		EXPECT_LT(searches, 4 * blocks + 10 * 20) << searches;
	}
}
