// The buffer's parsing driver: installing a grammar, parsing dirty lines,
// stopping as soon as a line's end state is the one stored, the pending
// request, and reinstalling when the grammar changes.

#include "buffer_parse_support.h"
#include <buffer/parser.h>
#include <parse/parse.h>
#include <gtest/gtest.h>

namespace
{
	using buffer_parse_test::markup;
	using buffer_parse_test::parse_recorder_t;

	// No rule here has patterns of its own, so text inside a comment or a string gets no further
	// scopes. The last rule may take the newline along and so end its scope exactly at the end of
	// a line: in "ab\nab" it covers 1 to 3 and then 4 to 5.
	char const* kCGrammar = R"({ scopeName = 'source.test'; patterns = (
		{ name = 'comment.block'; begin = '/\*'; end = '\*/'; },
		{ name = 'keyword'; match = '\b(?:if|else)\b'; },
		{ name = 'string'; begin = '"'; end = '"'; },
		{ name = 'tail'; match = 'b\n?'; },
	); })";

	// The grammar is registered anew for each test and taken out afterwards. Tests that look at
	// the buffer before its first parse set it up themselves instead of calling load.
	class BufferParsing : public testing::Test
	{
	protected:
		void SetUp () override { item = grammar_testkit::add_grammar_texts({ kCGrammar }).front(); }
		void TearDown () override { grammar_testkit::clear_grammars(); }

		// Sets the text, installs the grammar and parses everything.
		void load (ng::buffer_t& buffer, std::string const& text)
		{
			buffer.replace(0, buffer.size(), text);
			ASSERT_TRUE(buffer.install_grammar(item));
			buffer.parse_dirty_lines();
			ASSERT_TRUE(buffer.dirty().empty());
		}

		static std::string lines (size_t n, std::string const& line)
		{
			std::string res;
			for(size_t i = 0; i < n; ++i)
				res += line;
			return res;
		}

		bundles::item_ptr item;
	};

	TEST_F(BufferParsing, InstallingAGrammarParsesFromTheStart)
	{
		ng::buffer_t buffer("if x /* a\nb */ \"s\"\n");
		ASSERT_TRUE(buffer.install_grammar(item));
		EXPECT_EQ(buffer.scopes().begin()->second.to_string(), "source.test");
		// One entry stands for the whole text, although that has several lines to parse.
		EXPECT_EQ(buffer.dirty().size(), 1u);
		EXPECT_EQ(buffer.scopes_in_range(0, buffer.size()).size(), 1u) << "before any parse: the root scope alone";

		buffer.parse_dirty_lines();
		EXPECT_EQ(markup(buffer), "<keyword>if</keyword> x <comment.block>/* a\nb */</comment.block> <string>\"s\"</string>\n");
		EXPECT_TRUE(buffer.dirty().empty());
	}

	TEST_F(BufferParsing, TypingInsideALineParsesThatLineOnly)
	{
		ng::buffer_t buffer;
		load(buffer, "if a\nelse b\nc\n");
		parse_recorder_t recorder;
		buffer.add_callback(&recorder);

		// The line grows from 5-12 to 5-13. It ends in the root state as it did before the edit,
		// so the line after it is not parsed again.
		buffer.replace(6, 7, "xs"); // "else b" → "exsse b"
		buffer.parse_dirty_lines();
		EXPECT_EQ(recorder.ranges, (std::vector<std::pair<size_t, size_t>>{ { 5, 13 } }));
		EXPECT_EQ(markup(buffer), "<keyword>if</keyword> a\nexsse <tail>b\n</tail>c\n");
		// The recorder is declared after the buffer and so is destroyed first; it has to be taken
		// off before that.
		buffer.remove_callback(&recorder);
	}

	TEST_F(BufferParsing, OpeningACommentRunsToTheEndOfTheText)
	{
		ng::buffer_t buffer;
		load(buffer, lines(100, "a\n"));
		parse_recorder_t recorder;
		buffer.add_callback(&recorder);

		// No line closes this comment, so each line from here on ends in another state than the
		// stored one, which sends the parse on to the next line.
		buffer.replace(2, 2, "/*");
		buffer.parse_dirty_lines();
		ASSERT_EQ(recorder.ranges.size(), 100u) << "line 2, every line after it, and the empty last line";
		EXPECT_EQ(recorder.ranges.front(), (std::pair<size_t, size_t>(2, 6)));
		// The ranges must abut: a gap would be a skipped line, an overlap a line parsed twice.
		for(size_t i = 1; i < recorder.ranges.size(); ++i)
			EXPECT_EQ(recorder.ranges[i].first, recorder.ranges[i - 1].second);
		EXPECT_EQ(buffer.scopes_in_range(0, buffer.size()).rbegin()->second.to_string(), "source.test comment.block");
		buffer.remove_callback(&recorder);
	}

	TEST_F(BufferParsing, ParsingStopsWhereTheEndStateIsTheStoredOne)
	{
		std::string text = lines(100, "a\n");
		text.replace(2 * 49, 2, "*/\n"); // line 50 closes a comment that is not open yet
		ng::buffer_t buffer;
		load(buffer, text);
		parse_recorder_t recorder;
		buffer.add_callback(&recorder);

		buffer.replace(2, 2, "/*");
		buffer.parse_dirty_lines();
		EXPECT_EQ(recorder.ranges.size(), 49u) << "lines 2 to 50";
		EXPECT_EQ(recorder.ranges.back().first, buffer.begin(49));

		recorder.ranges.clear();
		buffer.erase(2, 4);
		buffer.parse_dirty_lines();
		EXPECT_EQ(recorder.ranges.size(), 49u) << "back to the stored state after line 50";
		EXPECT_EQ(markup(buffer), text);
		buffer.remove_callback(&recorder);
	}

	TEST_F(BufferParsing, TheLastLineKeepsScopeChangesAtItsEnd)
	{
		ng::buffer_t buffer;
		load(buffer, "ab\nab");
		auto scopes = buffer.scopes_in_range(0, buffer.size());
		// Position 5 is the size of the text. The match on the first line also ends at its line's
		// end, at 3, but there the next line supplies the scope; after the last line none follows
		// to do so.
		ASSERT_EQ(scopes.count(5), 1u) << buffer_parse_test::scope_changes(buffer);
		EXPECT_EQ(scopes[5].to_string(), "source.test");
		EXPECT_EQ(markup(buffer), "a<tail>b\n</tail>a<tail>b</tail>");
	}

	TEST_F(BufferParsing, WithoutAGrammarNothingIsParsed)
	{
		ng::buffer_t buffer("if x\n");
		buffer.parse_dirty_lines();
		EXPECT_EQ(buffer.dirty().size(), 1u);
		EXPECT_EQ(buffer_parse_test::scope_changes(buffer), "0:text\n");
		EXPECT_FALSE(buffer.parser);
	}

	TEST_F(BufferParsing, MissingStateStopsWithAMessage)
	{
		ng::buffer_t buffer;
		load(buffer, "a\nb\nc\n");
		// All states go, the one at 0 included, so the line at 4 to 6, marked dirty by hand, has
		// nothing to start from.
		buffer.parser_states().remove(buffer.parser_states().lower_bound(0), buffer.parser_states().end());
		buffer.dirty().set(4, true);

		testing::internal::CaptureStderr();
		buffer.parse_dirty_lines();
		std::string const messages = testing::internal::GetCapturedStderr();
		// With position 0, rfind accepts a match at the very start only, which makes this a prefix
		// test. The digits after "0x" are not compared.
		EXPECT_EQ(messages.rfind("*** no parser state for 4-6 (0x", 0), 0u) << messages;
		EXPECT_NE(messages.find(")\na\nb\nc\n\n"), std::string::npos) << "then the whole text: " << messages;
		EXPECT_EQ(buffer.dirty().size(), 1u) << "the line stays dirty";

		testing::internal::CaptureStderr();
		buffer.initiate_repair(10);
		std::string const repair = testing::internal::GetCapturedStderr();
		EXPECT_EQ(repair.rfind("no parser state for 4-6 (0x", 0), 0u) << repair;
		EXPECT_FALSE(buffer.parser);
	}

	TEST_F(BufferParsing, AtMostOneRequestWaitsPerBuffer)
	{
		ng::buffer_t buffer;
		ASSERT_TRUE(buffer.install_grammar(item));
		ASSERT_TRUE(buffer.parser) << "installing starts a repair";
		// The key is kept because the buffer gets another parser below, and the old client's queue
		// is looked up by its key.
		size_t const key = buffer.parser->client_key();
		EXPECT_EQ(ng::parser_server().queued_requests(key), 1u);

		buffer.replace(0, 0, "a\nb\nc\n");
		size_t const revision = buffer.next_revision();
		buffer.set_next_revision(revision + 1);
		buffer.set_revision(revision);
		ASSERT_TRUE(buffer.parser);
		EXPECT_EQ(ng::parser_server().queued_requests(key), 0u) << "the earlier request was dropped with its client";
		EXPECT_EQ(ng::parser_server().queued_requests(buffer.parser->client_key()), 1u);

		buffer.parse_dirty_lines();
		EXPECT_FALSE(buffer.parser) << "the last update found nothing dirty";
		// Without a key the count covers the requests of all clients, not just this buffer's.
		EXPECT_EQ(ng::parser_server().queued_requests(), 0u);
	}

	TEST_F(BufferParsing, InstallWithoutAScopeNameOrWithoutAnItem)
	{
		auto nameless = grammar_testkit::add_grammar_texts({ "{ patterns = ( { name = 'x'; match = 'x'; } ); }" }).front();
		ng::buffer_t buffer("x\n");
		// A missing scopeName does not prevent the install: a marker value becomes the root scope
		// and the rules work as usual. The markup leaves the root scope out, so the marker does
		// not show there.
		EXPECT_TRUE(buffer.install_grammar(nameless));
		EXPECT_EQ(buffer.scopes().begin()->second.to_string(), "\xEF\xBF\xBF");
		buffer.parse_dirty_lines();
		EXPECT_EQ(markup(buffer), "<x>x</x>\n");

		// An empty item is refused, yet the call has an effect: the installed grammar and the
		// parser states are dropped.
		EXPECT_FALSE(buffer.install_grammar(bundles::item_ptr()));
		EXPECT_FALSE(buffer.grammar());
		EXPECT_TRUE(buffer.parser_states().empty());
	}

	TEST_F(BufferParsing, GrammarChangeReinstallsIt)
	{
		char const* uuid = "9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D";
		// Both texts share the uuid and scope name and differ only in the name given to x, so the
		// markup tells which grammar did the parsing.
		std::string const before = std::string("{ scopeName = 'source.test'; uuid = '") + uuid + "'; patterns = ( { name = 'old'; match = 'x'; } ); }";
		std::string const after  = std::string("{ scopeName = 'source.test'; uuid = '") + uuid + "'; patterns = ( { name = 'new'; match = 'x'; } ); }";

		ng::buffer_t buffer;
		auto first = grammar_testkit::add_grammar_texts({ before }).front();
		buffer.replace(0, 0, "x\n");
		ASSERT_TRUE(buffer.install_grammar(first));
		buffer.parse_dirty_lines();
		EXPECT_EQ(markup(buffer), "<old>x</old>\n");
		// A weak_ptr watches the grammar without owning it; a shared_ptr here would keep it alive
		// and the check for expiry would fail.
		std::weak_ptr<parse::grammar_t> old = buffer.grammar();

		// The grammar rebuilds and tells the buffer, which drops it for a
		// new one while the old one is still notifying.
		grammar_testkit::clear_grammars();
		grammar_testkit::add_grammar_texts({ after });
		EXPECT_TRUE(old.expired());
		ASSERT_TRUE(buffer.grammar());
		EXPECT_EQ(buffer.dirty().size(), 1u);
		EXPECT_EQ(buffer.parser_states().size(), 1u);
		buffer.parse_dirty_lines();
		EXPECT_EQ(markup(buffer), "<new>x</new>\n");
	}

	TEST(BufferParsingServer, RegistersSendsAndDropsRequests)
	{
		// A minimal client for the server template. Its reply handler is empty because the test
		// only counts what is queued.
		struct client_t
		{
			struct request_t { int value; };
			struct result_t { int value; };
			void handle_reply (result_t const&) { }
		};

		oak::server_t<client_t> server;
		client_t a, b;
		size_t const keyA = server.register_client(&a);
		size_t const keyB = server.register_client(&b);
		EXPECT_EQ(keyA, 1u);
		EXPECT_EQ(keyB, 2u);
		server.send_request(keyA, { 1 });
		server.send_request(keyA, { 2 });
		server.send_request(keyB, { 3 });
		EXPECT_EQ(server.queued_requests(keyA), 2u);
		EXPECT_EQ(server.queued_requests(), 3u);

		// Dropping requests leaves the client registered, while unregistering, further down, takes
		// the client's requests along. That is why one client remains at the end.
		server.remove_requests(keyA);
		EXPECT_EQ(server.queued_requests(keyA), 0u);
		EXPECT_EQ(server.queued_requests(keyB), 1u);

		server.unregister_client(keyB);
		EXPECT_EQ(server.queued_requests(), 0u);
		EXPECT_EQ(server.registered_clients(), 1u);
	}
}
