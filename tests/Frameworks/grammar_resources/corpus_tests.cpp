// The tokenizer against dumps made by an earlier build of the engine: every
// shipped grammar over its sample and real files of the system (C, Python,
// JSON, HTML, shell, Markdown and more), row for row. The dumps, the list of
// files and the script that made them are in corpus/; a system file whose
// size or hash differs from the one the dumps were made from is skipped,
// since its rows cannot be compared. The messages about rules that matched
// nothing are compared too.

#include "../../support/tokenize/grammar_testkit.h"
#include "mordax_build_config.h"
#include <gtest/gtest.h>
#include <zlib.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{
	std::string const kCorpus = std::string(MORDAX_SOURCE_DIR) + "/tests/Frameworks/grammar_resources/corpus";

	struct entry_t
	{
		std::string grammar, file, dump;
		size_t size;
		uint64_t hash;

		std::string path () const { return file[0] == '/' ? file : kCorpus + "/samples/" + file; }
	};

	std::ostream& operator<< (std::ostream& os, entry_t const& e) { return os << e.grammar << ": " << e.file; }

	std::vector<entry_t> manifest ()
	{
		std::vector<entry_t> res;
		std::ifstream in(kCorpus + "/manifest.txt");
		for(std::string line; std::getline(in, line); )
		{
			if(line.empty() || line[0] == '#')
				continue;
			std::istringstream fields(line);
			entry_t e;
			std::string size, hash;
			if(std::getline(fields, e.grammar, '\t') && std::getline(fields, e.file, '\t') && std::getline(fields, size, '\t') && std::getline(fields, hash, '\t') && std::getline(fields, e.dump, '\t'))
			{
				e.size = std::stoull(size);
				e.hash = std::stoull(hash, nullptr, 16);
				res.push_back(e);
			}
		}
		return res;
	}

	uint64_t fnv1a64 (std::string const& data)
	{
		uint64_t h = 0xcbf29ce484222325ULL;
		for(unsigned char ch : data)
			h = (h ^ ch) * 0x100000001b3ULL;
		return h;
	}

	bool read_file (std::string const& path, std::string& res)
	{
		std::ifstream in(path, std::ios::binary);
		if(!in)
			return false;
		std::stringstream text;
		text << in.rdbuf();
		res = text.str();
		return true;
	}

	// The text of a gzip file; "" when there is none.
	std::string gunzip (std::string const& path)
	{
		std::string res;
		if(access(path.c_str(), R_OK) != 0)
			return res;
		if(gzFile file = gzopen(path.c_str(), "rb"))
		{
			char buf[1 << 16];
			for(int n; (n = gzread(file, buf, sizeof(buf))) > 0; )
				res.append(buf, n);
			gzclose(file);
		}
		return res;
	}

	// The first line where two dumps differ, both versions, for the message.
	std::string first_difference (std::string const& expected, std::string const& actual)
	{
		std::istringstream lhs(expected), rhs(actual);
		std::string l, r;
		for(size_t n = 1; ; ++n)
		{
			bool const moreL = (bool)std::getline(lhs, l), moreR = (bool)std::getline(rhs, r);
			if(!moreL && !moreR)
				return "no difference";
			if(!moreL || !moreR || l != r)
				return "row " + std::to_string(n) + ": expected ‘" + (moreL ? l : "(end)") + "’, got ‘" + (moreR ? r : "(end)") + "’";
		}
	}

	class Corpus : public testing::TestWithParam<entry_t>
	{
	protected:
		void TearDown () override { grammar_testkit::clear_grammars(); }
	};

	TEST(CorpusManifest, NamesEveryShippedGrammar)
	{
		std::set<std::string> grammars;
		for(auto const& e : manifest())
			grammars.insert(e.grammar);
		for(auto const& name : { "Plain text", "JavaScript", "Objective-C", "Objective-C++", "PHP", "PHP Source", "C#", "Perl", "C++", "C", "CSS",
			"Python", "HTML", "JSON", "JSP", "Ruby", "SQL", "Java", "Shell-Unix-Bash", "Textile", "Markdown",
			"XML", "XSL", "Postscript", "Lua", "Regex(JavaScript)", "Regex(Python)", "AppleScript" })
			EXPECT_EQ(grammars.count(name), 1u) << name;
	}

	TEST_P(Corpus, RowsEqualTheDump)
	{
		entry_t const& e = GetParam();
		std::string text;
		if(!read_file(e.path(), text) || text.size() != e.size || fnv1a64(text) != e.hash)
			GTEST_SKIP() << e.path() << " is missing or not the file the dump was made from";

		std::string const expected = gunzip(kCorpus + "/dumps/" + e.dump);
		ASSERT_FALSE(expected.empty()) << "no dump " << e.dump;

		std::string error;
		bundles::item_ptr item = grammar_testkit::load_grammar(MORDAX_DEFAULT_RESOURCES, e.grammar, &error);
		ASSERT_TRUE(item) << error;
		parse::grammar_ptr grammar = parse::make_grammar(item);
		testing::internal::CaptureStderr();
		std::string const actual = grammar_testkit::dump(grammar_testkit::tokenize(*grammar, text));
		std::string const messages = testing::internal::GetCapturedStderr();
		EXPECT_TRUE(actual == expected) << e << ": " << first_difference(expected, actual);
		std::string const expectedMessages = gunzip(kCorpus + "/dumps/" + e.dump.substr(0, e.dump.find(".tsv")) + ".err.gz");
		EXPECT_TRUE(messages == expectedMessages) << e << ": messages " << first_difference(expectedMessages, messages);
	}

	INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(manifest()), [](auto const& info){
		std::string res = info.param.dump.substr(0, info.param.dump.find(".tsv"));
		for(char& ch : res)
			ch = isalnum(ch) ? ch : '_';
		return res;
	});

} /* namespace */
