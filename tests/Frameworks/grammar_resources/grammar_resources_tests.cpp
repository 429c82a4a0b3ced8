// The grammars the code editor ships, as they are in the build's resources:
// every one builds with the grammars it includes without a message, the
// converted files hold what the grammar reader expects, and each colours a
// typical line of its language. Also the tokenize tool.

#include "../../support/tokenize/grammar_testkit.h"
#include "mordax_build_config.h"
#include <parse/parse.h>
#include <plist/load.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
	std::string const kResources = MORDAX_DEFAULT_RESOURCES;

	// The syntax names, and the grammars loaded only as dependencies.
	std::vector<std::string> const kGrammars = {
		"Plain text", "JavaScript", "Objective-C", "Objective-C++", "PHP", "C#", "Perl", "C++", "C", "CSS",
		"Python", "HTML", "JSON", "JSP", "Ruby", "SQL", "Java", "Shell-Unix-Bash", "Textile", "Markdown",
		"XML", "XSL", "Postscript", "Lua", "Regex(JavaScript)", "Regex(Python)", "AppleScript", "PHP Source",
	};

	// The grammar's name is used unchanged as the file name, with its spaces, parentheses, + and
	// #.
	std::string path_of (std::string const& name) { return kResources + "/" + name + ".plist.syn"; }

	// Loading a grammar leaves it registered beyond the test, so each test clears what it loaded.
	// TearDown also runs after a failed ASSERT, which a call at the end of the test body would
	// not.
	class ShippedGrammar : public testing::TestWithParam<std::string>
	{
	protected:
		void TearDown () override { grammar_testkit::clear_grammars(); }
	};

	TEST_P(ShippedGrammar, BuildsWithItsIncludesWithoutAMessage)
	{
		std::string error;
		// Capturing starts before the load so that messages from both loading and building are
		// seen. It has to end before the first ASSERT: an early return would leave the capture
		// open, and the next test that starts one would abort.
		testing::internal::CaptureStderr();
		bundles::item_ptr item = grammar_testkit::load_grammar(kResources, GetParam(), &error);
		// A failed load gives a null grammar here, and the ASSERT below ends the test before that
		// pointer is used.
		parse::grammar_ptr grammar = item ? parse::make_grammar(item) : parse::grammar_ptr();
		std::string const messages = testing::internal::GetCapturedStderr();
		ASSERT_TRUE(item) << error;
		EXPECT_EQ(messages, "") << "bad patterns or includes that find nothing";
		EXPECT_FALSE(grammar->root()->patterns.empty());

		// The scope that every line starts in has to be the scope name written in the file.
		std::string scope;
		ASSERT_TRUE(plist::get_key_path(item->property_list(), "scopeName", scope));
		EXPECT_EQ(grammar->initial_stack()->entry_scope.to_string(), scope);
	}

	INSTANTIATE_TEST_SUITE_P(Resources, ShippedGrammar, testing::ValuesIn(kGrammars), [](auto const& info){
		std::string res;
		// Test names may hold only letters, digits and underscores, and must be unique. C, C++ and
		// C# become C, CPP and CS.
		for(char ch : info.param)
			res += isalnum(ch) ? ch : (ch == '+' ? 'P' : (ch == '#' ? 'S' : '_'));
		return res;
	});

	// Walks every value of a property list.
	template <typename F>
	void walk (plist::value_t const& value, std::string const& key, F const& f)
	{
		// The value itself is reported before its children. An element of a list has no key, so it
		// is given the key of the list: each rule in a patterns array is reported as patterns. The
		// root is passed with an empty key.
		f(key, value);
		if(plist::dict_t const* dict = boost::get<plist::dict_t>(&value))
		{
			for(auto const& pair : *dict)
				walk(pair.second, pair.first, f);
		}
		else if(plist::list_t const* list = boost::get<plist::list_t>(&value))
		{
			for(auto const& element : *list)
				walk(element, key, f);
		}
	}

	TEST(ConvertedGrammars, HoldWhatTheReaderExpects)
	{
		// Counts the flag over all grammars. Without the check after the loop, the type check
		// would also pass if the key were never found.
		size_t endLast = 0;
		for(auto const& name : kGrammars)
		{
			plist::dict_t const grammar = plist::load_file(path_of(name));
			ASSERT_FALSE(grammar.empty()) << name << ": missing or unreadable";
			walk(grammar, "", [&](std::string const& key, plist::value_t const& value){
				if(key == "applyEndPatternLast")
				{
					EXPECT_EQ(value.which(), plist::kInt) << name << ": written as an integer";
					++endLast;
				}
				std::string const* text = boost::get<std::string>(&value);
				if(text && (key == "name" || key == "contentName" || key == "scopeName"))
				{
					// The bytes are read as unsigned, since those of a UTF-8 sequence are 0x80 and
					// up and would be negative, and so below 0x20, as signed characters.
					for(unsigned char ch : *text)
						EXPECT_GE(ch, 0x20) << name << ": a control character in the name ‘" << *text << "’";
				}
			});
		}
		EXPECT_GT(endLast, 5u);

		// The Objective-C++ grammar writes this flag as a boolean upstream.
		plist::dict_t const objcpp = plist::load_file(path_of("Objective-C++"));
		bool sawOne = false;
		walk(objcpp, "", [&](std::string const& key, plist::value_t const& value){
			// The pointer form of get is tested first, so a value that is not an integer ends the
			// condition before the reference form could throw.
			if(key == "applyEndPatternLast" && boost::get<int32_t>(&value) && boost::get<int32_t>(value) == 1)
				sawOne = true;
		});
		EXPECT_TRUE(sawOne);
	}

	TEST(ConvertedGrammars, ShipTheirLicenceNotices)
	{
		for(char const* file : { "tm-grammars-LICENSE.txt", "tm-grammars-NOTICE.txt" })
		{
			std::ifstream in(kResources + "/" + file);
			ASSERT_TRUE(in.good()) << file;
			// The extra parentheses around the first iterator keep this from being parsed as the
			// declaration of a function.
			std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			EXPECT_NE(text.find("MIT"), std::string::npos) << file;
		}
	}

	// A typical line of each language and the scope one piece of it gets.
	struct sample_t
	{
		char const* grammar;
		char const* text;
		// The piece is chosen so that its first occurrence is the wanted one: in the Python sample
		// f( skips the f of def, and in AppleScript greet with a newline skips the handler's first
		// line. Only the position of its first byte is looked up.
		char const* piece;  // its first occurrence in the text
		char const* scope;  // an atom of the piece's scope path
	};

	std::ostream& operator<< (std::ostream& os, sample_t const& s) { return os << s.grammar << ": " << s.text; }

	class Colouring : public testing::TestWithParam<sample_t>
	{
	protected:
		void TearDown () override { grammar_testkit::clear_grammars(); }
	};

	TEST_P(Colouring, GivesThePieceItsScope)
	{
		sample_t const& s = GetParam();
		std::string error;
		bundles::item_ptr item = grammar_testkit::load_grammar(kResources, s.grammar, &error);
		ASSERT_TRUE(item) << error;
		auto grammar = parse::make_grammar(item);
		std::string const text = s.text;
		auto tokens = grammar_testkit::tokenize(*grammar, text);

		size_t pos = text.find(s.piece), line = 1, lineStart = 0;
		ASSERT_NE(pos, std::string::npos);
		for(size_t i = 0; i < pos; ++i)
		{
			if(text[i] == '\n')
			{
				++line;
				lineStart = i + 1;
			}
		}
		size_t const column = pos - lineStart;
		std::string path;
		for(auto const& token : tokens)
		{
			// A token covers its begin but not its end, so a column on the border of two tokens
			// belongs to the second. If no token covers the piece, the path stays empty and the
			// check below fails.
			if(token.line == line && token.begin <= column && column < token.end)
				path = token.scope;
		}
		// The spaces on both sides make the scope match a whole atom of the path: keyword.control
		// would not be found in keyword.control.c.
		EXPECT_NE((" " + path + " ").find(std::string(" ") + s.scope + " "), std::string::npos) << "‘" << s.piece << "’ has " << path;
	}

	INSTANTIATE_TEST_SUITE_P(Resources, Colouring, testing::Values(
		sample_t{ "Plain text", "see https://example.org/a.\n", "https", "markup.underline.link.text" },
		sample_t{ "C", "int main (void) { return 0; }\n", "return", "keyword.control.c" },
		sample_t{ "C++", "class A { };\n", "A", "entity.name.type.class.cpp" },
		sample_t{ "Objective-C", "@interface A\n@end\n", "interface", "storage.type.objc" },
		sample_t{ "JavaScript", "const s = 'x';\n", "'x'", "string.quoted.single.js" },
		sample_t{ "HTML", "<script>var a = 1;</script>\n", "var", "storage.type.js" },
		sample_t{ "CSS", "a { color: red; }\n", "red", "support.constant.color.w3c-standard-color-name.css" },
		sample_t{ "Python", "def f(x):\n    return x\n", "f(", "entity.name.function.python" },
		sample_t{ "Ruby", "def f\nend\n", "def", "keyword.control.def.ruby" },
		sample_t{ "Markdown", "# Title\n\n```c\nint x;\n```\n", "int", "storage.type.built-in.primitive.c" },
		sample_t{ "JSON", "{\"a\": [1, true]}\n", "true", "constant.language.json" },
		sample_t{ "XML", "<a x=\"1\"/>\n", "x", "entity.other.attribute-name.localname.xml" },
		sample_t{ "Shell-Unix-Bash", "echo $HOME\n", "HOME", "variable.other.normal.shell" },
		sample_t{ "SQL", "SELECT 1;\n", "SELECT", "keyword.other.DML.sql" },
		sample_t{ "Lua", "local x = 1\n", "local", "keyword.local.lua" },
		sample_t{ "Perl", "my $x = 1;\n", "my", "storage.modifier.perl" },
		sample_t{ "JSP", "<%@ page import=\"a\" %>\n<% if (x) { %>\n", "if", "keyword.control.java" },
		sample_t{ "JSP", "<p class=\"${user.name}\">\n", "user", "variable.other.el.jsp" },
		sample_t{ "Textile", "h1. Head *b*\n\nbq. quoted\n", "b*", "markup.bold.textile" },
		sample_t{ "Textile", "h1. Head *b*\n\nbq. quoted\n", "quoted", "markup.quote.textile" },
		sample_t{ "Postscript", "/a 0 moveto (s (t)) show %c\n", "t)", "string.other.postscript" },
		sample_t{ "Postscript", "/a 0 moveto (s (t)) show %c\n", "show", "keyword.operator.postscript" },
		sample_t{ "Regex(JavaScript)", "(?<n>a)+\\k<n>[^a-z]\n", "a-z", "constant.other.character-class.range.regexp" },
		sample_t{ "AppleScript", "on greet(x)\n  say x\nend greet\nsay 1\n", "greet\n", "entity.name.function.handler.applescript" },
		sample_t{ "AppleScript", "on greet(x)\n  say x\nend greet\nsay 1\n", "say 1", "support.function.built-in.applescript" }
	), [](auto const& info){
		std::string res;
		for(char const* ch = info.param.grammar; *ch; ++ch)
			res += isalnum(*ch) ? *ch : (*ch == '+' ? 'P' : '_');
		// Some grammars have more than one sample, so the index is added to keep the test names
		// unique.
		return res + "_" + std::to_string(info.index);
	});

	// ===================
	// = The tokenize tool =
	// ===================

	// Runs the tool; returns its exit status and standard output.
	std::pair<int, std::string> run_tokenize (std::vector<std::string> const& args)
	{
		// The single quotes let the shell pass on names with spaces, parentheses and # as one
		// argument. An argument must therefore not contain a single quote itself.
		std::string command = "'" TOKENIZE_TOOL "'";
		for(auto const& arg : args)
			command += " '" + arg + "'";
		command += " 2>/dev/null";
		std::string output;
		FILE* pipe = popen(command.c_str(), "r");
		if(!pipe)
			return { -1, output };
		char buf[4096];
		// Reads to the end of the output before pclose, which waits for the process; a tool with
		// much to print would otherwise be cut off.
		for(size_t n; (n = fread(buf, 1, sizeof(buf), pipe)) > 0; )
			output.append(buf, n);
		// pclose returns a wait status, not the exit code. A process that did not exit normally
		// gives -1, which none of the tests expects.
		int const status = pclose(pipe);
		return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, output };
	}

	// The file exists as long as the object does, so the object has to stay in scope until the
	// tool has run.
	struct temp_file_t
	{
		temp_file_t (std::string const& text)
		{
			// mkstemp writes the name it picks over the X characters, so this must be an array
			// that can be changed and not a pointer to a literal.
			char name[] = "/tmp/tokenize-test-XXXXXX";
			int fd = mkstemp(name);
			path = name;
			if(fd != -1)
			{
				// An ASSERT cannot be used in a constructor, because it returns from the function
				// with a value expression.
				EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
				close(fd);
			}
		}
		~temp_file_t () { unlink(path.c_str()); }
		std::string path;
	};

	TEST(TokenizeTool, PrintsOneRowPerToken)
	{
		temp_file_t file("go to http://a.b now\n\nx\n");
		auto [status, output] = run_tokenize({ kResources, "Plain text", file.path });
		EXPECT_EQ(status, 0);
		EXPECT_EQ(output,
			"1\t0\t6\ttext.plain\n"
			"1\t6\t16\ttext.plain markup.underline.link.text\n"
			"1\t16\t20\ttext.plain\n"
			"3\t0\t1\ttext.plain\n");

		auto byScope = run_tokenize({ kResources, "text.plain", file.path });
		EXPECT_EQ(byScope.second, output) << "the scope name finds the same grammar";
	}

	TEST(TokenizeTool, LoadsIncludedGrammars)
	{
		temp_file_t file("<style>a { color: red; }</style>\n");
		auto [status, output] = run_tokenize({ kResources, "HTML", file.path });
		EXPECT_EQ(status, 0);
		// The path has HTML scopes followed by CSS ones, which shows that the included grammar was
		// loaded and took over inside the style element.
		EXPECT_NE(output.find("text.html.basic meta.embedded.block.html source.css meta.property-list.css"), std::string::npos) << output;
	}

	TEST(TokenizeTool, ReportsBadArguments)
	{
		temp_file_t file("x\n");
		// A missing argument gives status 2; a grammar, file or folder that cannot be found gives
		// 1.
		EXPECT_EQ(run_tokenize({ kResources, "Plain text" }).first, 2);
		EXPECT_EQ(run_tokenize({ kResources, "No Such Grammar", file.path }).first, 1);
		EXPECT_EQ(run_tokenize({ kResources, "Plain text", file.path + ".missing" }).first, 1);
		EXPECT_EQ(run_tokenize({ "/nonexistent-folder", "Plain text", file.path }).first, 1);
	}
}

namespace
{
	// The body goes straight into the outermost dictionary, so a scopeName in it is the grammar's
	// own unless the body nests it deeper.
	std::string xml_plist (std::string const& body)
	{
		return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body + "</dict>\n</plist>\n";
	}

	struct peek_case_t
	{
		std::string text;
		char const* scope; // "" when only parsing tells
	};

	std::ostream& operator<< (std::ostream& os, peek_case_t const& c) { return os << c.text; }

	class PeekScopeName : public testing::TestWithParam<peek_case_t> { };

	// An empty result covers both a text without a scope name and one where the name is written in
	// a form left to the property list reader, such as a&amp;b.
	TEST_P(PeekScopeName, ReadsOnlyWhatIsPlain)
	{
		EXPECT_EQ(grammar_testkit::peek_scope_name(GetParam().text), GetParam().scope);
	}

	INSTANTIATE_TEST_SUITE_P(Texts, PeekScopeName, testing::Values(
		peek_case_t{ xml_plist("\t<key>name</key>\n\t<string>x</string>\n\t<key>scopeName</key>\n\t<string>source.x</string>\n"), "source.x" },
		peek_case_t{ xml_plist("\t<key>scopeName</key>\r\n\t\t<string>source.x.y</string>\n"), "source.x.y" },
		// the key of a rule inside the grammar is not the grammar's
		peek_case_t{ xml_plist("\t<key>patterns</key>\n\t<array><dict><key>scopeName</key><string>inner</string></dict></array>\n\t<key>scopeName</key>\n\t<string>source.outer</string>\n"), "source.outer" },
		peek_case_t{ xml_plist("\t<key>patterns</key>\n\t<array><dict><key>scopeName</key><string>inner</string></dict></array>\n"), "" },
		// twice at the top, an entity, a comment, character data, an empty value
		peek_case_t{ xml_plist("\t<key>scopeName</key><string>a</string>\n\t<key>scopeName</key><string>b</string>\n"), "" },
		peek_case_t{ xml_plist("\t<key>scopeName</key><string>a&amp;b</string>\n"), "" },
		peek_case_t{ xml_plist("\t<!-- <key>scopeName</key><string>a</string> -->\n\t<key>scopeName</key><string>b</string>\n"), "" },
		peek_case_t{ xml_plist("\t<key>scopeName</key><string><![CDATA[a]]></string>\n"), "" },
		peek_case_t{ xml_plist("\t<key>scopeName</key><string></string>\n"), "" },
		// a value that is not a string, no key, not XML
		peek_case_t{ xml_plist("\t<key>scopeName</key><integer>1</integer>\n"), "" },
		peek_case_t{ xml_plist("\t<key>name</key><string>x</string>\n"), "" },
		peek_case_t{ "{ scopeName = 'source.x'; }", "" },
		peek_case_t{ "", "" }
	));

	// Every shipped grammar whose scope name is read without parsing has the
	// scope name that parsing gives.
	TEST(PeekScopeName, AgreesWithTheReaderOnShippedGrammars)
	{
		// Counts the grammars really compared. A function that returned an empty name for each
		// file would skip every comparison and pass without the check at the end.
		size_t peeked = 0;
		for(auto const& name : kGrammars)
		{
			std::ifstream in(path_of(name), std::ios::binary);
			std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			std::string const scope = grammar_testkit::peek_scope_name(text);
			if(scope.empty())
				continue;
			++peeked;
			std::string expected;
			EXPECT_TRUE(plist::get_key_path(plist::load_file(path_of(name)), "scopeName", expected)) << name;
			EXPECT_EQ(scope, expected) << name;
		}
		EXPECT_GT(peeked, 0u);
	}

	// A folder of grammar files of its own, removed with everything in it.
	struct temp_folder_t
	{
		temp_folder_t ()
		{
			char name[] = "/tmp/grammar-folder-XXXXXX";
			// When no folder can be made the path is empty, which the test checks before it adds
			// files.
			path = mkdtemp(name) ? name : "";
		}
		~temp_folder_t ()
		{
			// rmdir removes only an empty folder, so the files go first. Only those written
			// through add are known here.
			for(auto const& file : files)
				unlink((path + "/" + file).c_str());
			rmdir(path.c_str());
		}
		void add (std::string const& file, std::string const& text)
		{
			// The stream is a temporary that is closed at the end of the statement, so the text is
			// on disk before a grammar is loaded from it.
			std::ofstream(path + "/" + file, std::ios::binary) << text;
			files.push_back(file);
		}
		std::string path;
		std::vector<std::string> files;
	};

	// The included grammars are found by scope name whether their file's
	// scope name can be read without parsing it or not; of two files with
	// one scope name the first in name order counts.
	TEST(LoadGrammar, FindsIncludedGrammarsByScopeName)
	{
		temp_folder_t folder;
		ASSERT_FALSE(folder.path.empty());
		// Builds a grammar whose marker is both the text it matches and the start of the scope it
		// gives: m in source.main gets m.source.main. The scope of a character thus tells which
		// grammar matched it.
		auto grammar = [](std::string const& scope, std::string const& marker, std::string const& include){
			return xml_plist("\t<key>scopeName</key>\n\t<string>" + scope + "</string>\n\t<key>patterns</key>\n\t<array>\n"
				"\t\t<dict><key>match</key><string>" + marker + "</string><key>name</key><string>" + marker + "." + scope + "</string></dict>\n" +
				(include.empty() ? "" : "\t\t<dict><key>include</key><string>" + include + "</string></dict>\n") + "\t</array>\n");
		};
		folder.add("Main.plist.syn", grammar("source.main", "m", "source.b"));
		folder.add("A.plist.syn", grammar("source.b", "a", "source.c"));            // the first of source.b
		folder.add("B.plist.syn", grammar("source.b", "b", ""));
		std::string withComment = grammar("source.c", "c", "");                     // read by parsing
		// A comment makes peek_scope_name return an empty name, so this file can only be found by
		// parsing it.
		withComment.insert(withComment.find("<plist"), "<!-- a comment -->\n");
		folder.add("C.plist.syn", withComment);
		folder.add("D.plist.syn", grammar("source.d", "d", ""));                    // not included
		folder.add("Other.txt", "not a grammar");

		std::string error;
		bundles::item_ptr item = grammar_testkit::load_grammar(folder.path, "Main", &error);
		ASSERT_TRUE(item) << error;
		parse::grammar_ptr main = parse::make_grammar(item);
		// Main matches m and takes a from A.plist.syn, which in turn includes source.c for c. The
		// b stays plain because B.plist.syn loses to A.plist.syn, and d because nothing includes
		// source.d. The newline is in no token, so the last one ends at 5.
		std::vector<grammar_testkit::token_t> const tokens = grammar_testkit::tokenize(*main, "mabcd\n");
		std::vector<grammar_testkit::token_t> const expected = {
			{ 1, 0, 1, "source.main m.source.main" },
			{ 1, 1, 2, "source.main a.source.b" },
			{ 1, 2, 3, "source.main" },
			{ 1, 3, 4, "source.main c.source.c" },
			{ 1, 4, 5, "source.main" },
		};
		EXPECT_EQ(grammar_testkit::dump(tokens), grammar_testkit::dump(expected));
		// This test has no fixture, so it clears the loaded grammars itself, after letting go of
		// the one it built and again between the loads below.
		main.reset();
		grammar_testkit::clear_grammars();

		EXPECT_TRUE(grammar_testkit::load_grammar(folder.path, "source.d", &error)) << "by scope name: " << error;
		grammar_testkit::clear_grammars();
		// An unknown name must give no item and an error that repeats the name asked for.
		EXPECT_FALSE(grammar_testkit::load_grammar(folder.path, "source.none", &error));
		EXPECT_NE(error.find("no grammar named source.none"), std::string::npos) << error;
		grammar_testkit::clear_grammars();
	}
}
