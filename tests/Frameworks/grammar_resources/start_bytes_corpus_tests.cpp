// A search passes over the positions where a pattern's match cannot begin
// (regexp/start_bytes.h). Here every pattern of every shipped grammar is
// run by the engine itself over lines of the grammar's own files and some
// awkward lines: every position where the engine finds a match beginning
// must be one the pattern's start bytes allow, and the search of the
// regexp library must give the engine's match from each position.
// Likewise every pattern that ends in a look-ahead to the line's end
// (regexp/tail_lookahead.h), searched with one memo per line as the line
// parser searches.

#include "mordax_build_config.h"
#include "../regexp/engine_search.h"
#include <regexp/regexp.h>
#include <plist/load.h>
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
	std::string const kResources = MORDAX_DEFAULT_RESOURCES;
	std::string const kCorpus = std::string(MORDAX_SOURCE_DIR) + "/tests/Frameworks/grammar_resources/corpus";

	std::vector<std::string> const kGrammars = {
		"Plain text", "JavaScript", "Objective-C", "Objective-C++", "PHP", "PHP Source", "C#", "Perl", "C++", "C", "CSS",
		"Python", "HTML", "JSON", "JSP", "Ruby", "SQL", "Java", "Shell-Unix-Bash", "Textile", "Markdown",
		"XML", "XSL", "Postscript", "Lua", "Regex(JavaScript)", "Regex(Python)", "AppleScript",
	};

	// Lines every grammar meets: none, blank, non-ASCII letters that fold to
	// ASCII under ignore-case (Kelvin sign, long s, sharp s), malformed UTF-8,
	// a line without its newline.
	std::vector<std::string> const kAwkward = {
		"\n", "", "   \t \n", "\xE2\x84\xAA" "elvin \xC5\xBF" "ss \xC3\x9F \xC3\xA9t\xC3\xA9 = 1;\n", "KELVIN k = \xE2\x84\xAA;\n",
		"\xFF\xFE broken \xC3 text\n", "x = \"a\\\"b\" + 'c' // d /* e */ #f\n", "  return x;", "<a href=\"x\">&amp;</a>\n",
	};

	void walk (plist::value_t const& value, std::string const& key, std::vector<std::string>& patterns)
	{
		if(std::string const* text = boost::get<std::string>(&value))
		{
			if(key == "match" || key == "begin" || key == "end" || key == "while")
				patterns.push_back(*text);
		}
		else if(plist::dict_t const* dict = boost::get<plist::dict_t>(&value))
		{
			for(auto const& pair : *dict)
				walk(pair.second, pair.first, patterns);
		}
		else if(plist::list_t const* list = boost::get<plist::list_t>(&value))
		{
			for(auto const& element : *list)
				walk(element, key, patterns);
		}
	}

	// Up to `most` lines shorter than 200 bytes of each file the corpus
	// lists for `grammar`, with their newlines.
	std::vector<std::string> lines_of (std::string const& grammar, size_t most)
	{
		std::vector<std::string> res;
		std::ifstream manifest(kCorpus + "/manifest.txt");
		for(std::string entry; std::getline(manifest, entry); )
		{
			if(entry.compare(0, grammar.size() + 1, grammar + "\t") != 0)
				continue;
			std::string file = entry.substr(grammar.size() + 1);
			file = file.substr(0, file.find('\t'));
			std::ifstream in(file[0] == '/' ? file : kCorpus + "/samples/" + file, std::ios::binary);
			std::string line;
			for(size_t n = 0; n < most && std::getline(in, line); )
			{
				// Each match is searched for again from the next position,
				// so long lines are left to the differential test.
				if(line.size() < 200)
				{
					res.push_back(line + "\n");
					++n;
				}
			}
		}
		return res;
	}

	// Calls f(pattern, source, lines) for every pattern of every shipped
	// grammar that compiles, with up to `most` lines of the grammar's
	// files, the awkward lines and `extra`.
	template <typename F>
	void for_each_shipped_pattern (size_t most, std::vector<std::string> const& extra, F const& f)
	{
		for(auto const& name : kGrammars)
		{
			plist::dict_t const grammar = plist::load_file(kResources + "/" + name + ".plist.syn");
			std::vector<std::string> patterns;
			walk(grammar, "", patterns);

			std::vector<std::string> lines = lines_of(name, most);
			lines.insert(lines.end(), kAwkward.begin(), kAwkward.end());
			lines.insert(lines.end(), extra.begin(), extra.end());

			for(auto const& source : patterns)
			{
				testing::internal::CaptureStderr();
				regexp::pattern_t const ptrn(source);
				testing::internal::GetCapturedStderr(); // end patterns with back-references do not compile
				if(ptrn)
					f(ptrn, source, lines);
			}
		}
	}

	size_t engine_char_length (unsigned char ch) { return ch < 0xC0 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : ch < 0xF8 ? 4 : ch < 0xFC ? 5 : ch < 0xFE ? 6 : 1; }

	// Whether the start bytes allow a match to begin at `pos` of `text`.
	bool allowed (regexp::start_bytes_t const& start, std::string const& text, size_t pos)
	{
		if(pos == text.size() ? !start.at_end : !start.contains(text[pos]))
			return false;
		if(start.line_start && pos != 0 && text[pos-1] != '\n')
			return false;
		if(pos != 0 && start.ruled_out_after(text[pos-1]))
			return false;
		for(size_t n = 0; n < start.required_count; ++n)
		{
			if(text.find(char(start.required[n]), pos) == std::string::npos)
				return false;
		}
		if(start.has_required_pair && text.find(std::string(start.required_pair, start.required_pair + 2), pos) == std::string::npos)
			return false;
		return true;
	}

	class StartBytes : public testing::TestWithParam<std::string> { };

	TEST_P(StartBytes, EveryMatchTheEngineFindsBeginsWhereTheyAllow)
	{
		plist::dict_t const grammar = plist::load_file(kResources + "/" + GetParam() + ".plist.syn");
		ASSERT_FALSE(grammar.empty());
		std::vector<std::string> patterns;
		walk(grammar, "", patterns);
		ASSERT_FALSE(patterns.empty());

		std::vector<std::string> lines = lines_of(GetParam(), 12);
		lines.insert(lines.end(), kAwkward.begin(), kAwkward.end());

		size_t checked = 0, filtered = 0;
		for(auto const& source : patterns)
		{
			testing::internal::CaptureStderr();
			regexp::pattern_t const ptrn(source);
			testing::internal::GetCapturedStderr(); // end patterns with back-references do not compile
			if(!ptrn)
				continue;
			regexp::start_bytes_t const& start = ptrn.start_bytes();
			filtered += !start.every_byte() || start.line_start || start.required_count;

			for(auto const& line : lines)
			{
				// Without ‘\G’ the anchor changes nothing.
				for(bool anchor : { true, false })
				{
					if(!anchor && !start.uses_anchor)
						continue;
					for(size_t from = 0; from <= line.size(); )
					{
						size_t end = 0;
						int const r = engine_search::search(ptrn, line, from, anchor, &end);
						regexp::match_t const ours = regexp::search(ptrn, line.data(), line.data() + line.size(), line.data() + from, nullptr, anchor ? 0 : regexp::options::no_anchor);
						ASSERT_EQ(ours ? int(ours.begin()) : -1, r) << "‘" << source << "’ from " << from << " in ‘" << line << "’";
						if(r < 0)
							break;
						ASSERT_EQ(ours.end(), end) << "‘" << source << "’ from " << from << " in ‘" << line << "’";
						EXPECT_TRUE(allowed(start, line, r)) << "‘" << source << "’ matches at " << r << " in ‘" << line << "’";
						++checked;
						if(size_t(r) == line.size())
							break;
						from = r + engine_char_length(line[r]);
					}
				}
			}
		}
		EXPECT_GT(checked, 0u);
		EXPECT_GT(filtered, 0u) << "no pattern has start bytes";
	}

	TEST(TailLookahead, EveryPatternThatSplitsFindsWhatTheEngineFinds)
	{
		size_t split = 0, checked = 0;
		for_each_shipped_pattern(40, { "a = b; c = d => e\n", "a = () => b; c = d\n" }, [&](regexp::pattern_t const& ptrn, std::string const& source, std::vector<std::string> const& lines){
			if(!ptrn.tail())
				return;
			++split;
			for(auto const& line : lines)
			{
				regexp::search_memo_t memo;
				for(size_t from = 0; from <= line.size(); )
				{
					size_t end = 0;
					int const r = engine_search::search(ptrn, line, from, true, &end);
					regexp::match_t const ours = regexp::search(ptrn, line.data(), line.data() + line.size(), line.data() + from, nullptr, 0, &memo);
					ASSERT_EQ(ours ? int(ours.begin()) : -1, r) << "‘" << source << "’ from " << from << " in ‘" << line << "’";
					if(r < 0)
						break;
					ASSERT_EQ(ours.end(), end) << "‘" << source << "’ from " << from << " in ‘" << line << "’";
					++checked;
					if(size_t(r) == line.size())
						break;
					from = r + engine_char_length(line[r]);
				}
			}
		});
		EXPECT_GT(split, 0u) << "no shipped pattern ends in a look-ahead to the line's end";
		EXPECT_GT(checked, 0u);
	}

	// Word lists written as trees (regexp/word_alternation.h), searched with
	// one memo per line as the line parser searches (under ignore-case the
	// tree is used on the ASCII lines only): every group of every match
	// from every character start is the engine's, with the pattern as
	// written.
	TEST(WordTree, EveryPatternWithWordListsFindsWhatTheEngineFinds)
	{
		size_t trees = 0, ignoringCase = 0, checked = 0;
		for_each_shipped_pattern(40, { }, [&](regexp::pattern_t const& ptrn, std::string const& source, std::vector<std::string> const& lines){
			if(!ptrn.word_tree())
				return;
			++trees;
			ignoringCase += ptrn.word_tree_ascii_only();
			for(auto const& line : lines)
			{
				regexp::search_memo_t memo;
				for(size_t from = 0; from <= line.size(); from += from < line.size() ? engine_char_length(line[from]) : 1)
				{
					std::vector<int> const expected = engine_search::groups(ptrn, line, from, true);
					regexp::match_t const ours = regexp::search(ptrn, line.data(), line.data() + line.size(), line.data() + from, nullptr, 0, &memo);
					ASSERT_EQ(engine_search::groups(ours), expected) << "‘" << source << "’ from " << from << " in ‘" << line << "’";
					checked += !expected.empty();
				}
			}
		});
		EXPECT_GT(trees, 0u) << "no shipped pattern has a word list";
		EXPECT_GT(ignoringCase, 0u) << "no shipped word list ignores case";
		EXPECT_GT(checked, 0u);
	}

	INSTANTIATE_TEST_SUITE_P(Resources, StartBytes, testing::ValuesIn(kGrammars), [](auto const& info){
		std::string res;
		for(char ch : info.param)
			res += isalnum(ch) ? ch : (ch == '+' ? 'P' : (ch == '#' ? 'S' : '_'));
		return res;
	});
}
