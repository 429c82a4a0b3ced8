/*
 * Checks the debugging helpers, UUIDs, the observer list and string conversion by what they show
 * outside: return values, text captured from stderr, and the status and output of child processes.
 * Code that should end the process runs inside EXPECT_DEATH or EXPECT_EXIT, so the child dies
 * while the test process goes on, and the pattern is a regular expression matched against the
 * child's stderr. Debug flags and leak counts outlive a single test, so flags are tested in new
 * processes and the leak tests use separate instance names.
 */
#include <oak/oak.h>
#include <cf/cf.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <thread>

namespace
{
	// Each notification logs id * 100 + value, so one number tells who was called and with what:
	// observer 2 notified with 5 logs 205.
	struct observer_t
	{
		std::vector<int>* log;
		int id;
		void changed (int value) { log->push_back(id * 100 + value); }
	};

	// Makes the relation 7 < 5 fail on named variables, because the report shows their source text
	// as well as their values. The _exit(0) is reached only if the check returns, and its status 0
	// would then fail the caller, which expects 255.
	[[noreturn]] void fail_index_check ()
	{
		size_t index = 7, size = 5;
		OAK_CHECK_LT(index, size);
		_exit(0);
	}
}

TEST(DebugFlags, ChannelsAreSplitAtCommasSpacesAndSemicolons)
{
	// Names must match whole: "Parser_Flow" is off although "Parser" is listed, and "ParserX" does
	// not switch on "Parser". Neighbouring separators leave empty pieces between them, which must
	// not match the empty channel name.
	struct { char const* flags; char const* channel; bool on; } const cases[] = {
		{ "Parser, FormatString;Buffer_Parsing", "Parser",         true  },
		{ "Parser, FormatString;Buffer_Parsing", "FormatString",   true  },
		{ "Parser, FormatString;Buffer_Parsing", "Buffer_Parsing", true  },
		{ "Parser, FormatString;Buffer_Parsing", "Parser_Flow",    false },
		{ "Parser, FormatString;Buffer_Parsing", "",               false },
		{ "All",                                 "Parser_Flow",    true  },
		{ "All",                                 "FormatString",   true  },
		{ "",                                    "Parser",         false },
		{ ";;, ,",                               "Parser",         false },
		{ "ParserX",                             "Parser",         false },
	};
	for(auto const& c : cases)
		EXPECT_EQ(c.on, oak::debug_flags_contain(c.flags, c.channel)) << "flags ‘" << c.flags << "’ channel ‘" << c.channel << "’";
}

TEST(DebugFlags, EnvironmentIsReadOnFirstUse)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, so the flags are read anew
	// The child folds its checks into the exit status, 0 when they all hold and 1 otherwise. The
	// first setenv must come before the first debug_enabled call, because that call fixes the
	// flags for the rest of the process.
	EXPECT_EXIT({
		setenv("DebugFlags", "Parser, FormatString;Buffer_Parsing", 1);
		bool ok = oak::debug_enabled("Parser") && oak::debug_enabled("FormatString") && oak::debug_enabled("Buffer_Parsing") && !oak::debug_enabled("Parser_Flow");
		setenv("DebugFlags", "All", 1); // read once: changing it later has no effect
		ok = ok && !oak::debug_enabled("Parser_Flow");
		_exit(ok ? 0 : 1);
	}, testing::ExitedWithCode(0), "");
	// With no variable set the channel is off. This is another child, so the flags read by the one
	// above do not carry over.
	EXPECT_EXIT({
		unsetenv("DebugFlags");
		_exit(oak::debug_enabled("Parser") ? 1 : 0);
	}, testing::ExitedWithCode(0), "");
}

TEST(DebugLog, WritesPathFunctionAndLineBeforeTheMessage)
{
	// Capturing must start before the call, or the line would go to the real stderr. The three
	// leading fields are each followed by a tab.
	testing::internal::CaptureStderr();
	oak::debug_log("Frameworks/regexp/src/format_string", "parse", 42, "value %d\n", 17);
	EXPECT_EQ("Frameworks/regexp/src/format_string\tparse\t42\tvalue 17\n", testing::internal::GetCapturedStderr());
}

TEST(DebugLog, LongMessagesAreCapped)
{
	// The argument is 1,048,576 bytes long, yet under 20,000 may come out, with a note that bytes
	// were left out.
	std::string huge(1 << 20, 'x');
	testing::internal::CaptureStderr();
	oak::debug_log("p", "f", 1, "%s", huge.c_str());
	std::string out = testing::internal::GetCapturedStderr();
	EXPECT_LT(out.size(), 20000u);
	EXPECT_NE(std::string::npos, out.find("more bytes"));
}

TEST(SourceFolder, PathStartsAtFrameworksAndDropsTheFileName)
{
	// The result begins at "Frameworks" or "Shared", wherever the checkout lies. A path with
	// neither folder gives just the file name.
	EXPECT_EQ("Frameworks/buffer/src/buffer", oak::source_folder("/work/main/Frameworks/buffer/src/buffer/buffer.cpp"));
	EXPECT_EQ("Shared/include/oak", oak::source_folder("/x/Shared/include/oak/callbacks.h"));
	EXPECT_EQ("other.cpp", oak::source_folder("/somewhere/else/other.cpp"));
}

TEST(AssertionDeathTest, ReportsBannerExpressionMessageAndBacktrace)
{
	// In the patterns "-+" stands for a ruled line of hyphens, so its length is left open. The
	// message is formatted like printf and gets a line of its own between the expression and the
	// closing rule.
	EXPECT_DEATH(oak::assertion_failed("node", "name = %s, count = %d", "scope_t", 3),
		"Frameworks/OakDebug/src/OakAssert\tOakBadAssertion\t150\t-+\nASSERTION FAILURE: node\nname = scope_t, count = 3\n-+\n");
	// Without a message the closing rule follows the expression directly. The plus sign is escaped
	// because the pattern is a regular expression.
	EXPECT_DEATH(OAK_ASSERT(1 + 1 == 3), "ASSERTION FAILURE: 1 \\+ 1 == 3\n-+\n");
}

TEST(AssertionDeathTest, ExitStatusIsMinusOne)
{
	// The parent sees only the low eight bits of an exit status, so -1 arrives as 255.
	EXPECT_EXIT(oak::assertion_failed("x"), testing::ExitedWithCode(255), "ASSERTION FAILURE");
}

TEST(AssertionDeathTest, RelationCheckShowsOperandsValuesAndLocation)
{
	// The report gives the relation as written, then the opposite one with the values: "index <
	// size" is expected and "7 >= 5" found. The line number is matched loosely so that edits above
	// the check don't break the test.
	EXPECT_EXIT(fail_index_check(), testing::ExitedWithCode(255), "Frameworks/OakDebug:[0-9]+: Expected \\(index < size\\), found \\(7 >= 5\\)\n");
	EXPECT_DEATH(oak::relation_check_failed("0", "<", "sep.size()", ">=", "0", "0", "Frameworks/text/src/parse", 11),
		"Frameworks/text/src/parse:11: Expected \\(0 < sep.size\\(\\)\\), found \\(0 >= 0\\)\n");
}

TEST(AssertionDeathTest, HugeMessageIsCapped)
{
	std::string huge(1 << 20, 'y');
	EXPECT_DEATH(oak::assertion_failed("x", "%s", huge.c_str()), "more bytes");
}

TEST(Backtrace, NamesTheCallingFunctions)
{
	// The test framework builds the test's class name from the suite and test names, so renaming
	// this test means changing the searched text too. The helper's own frame must be left out of
	// the trace.
	std::string trace = oak::backtrace_text(0);
	EXPECT_NE("error", trace);
	EXPECT_NE(std::string::npos, trace.find("Backtrace_NamesTheCallingFunctions")) << trace;
	EXPECT_EQ(std::string::npos, trace.find("backtrace_text")) << trace;
}

TEST(WatchLeaks, CountsLiveInstancesPerName)
{
	ssize_t before = oak_debug::watch_leaks_t::count("test::counted_t");
	{
		oak_debug::watch_leaks_t a("test::counted_t");
		// A copy counts as an instance of its own, under the name of the one it was copied from.
		oak_debug::watch_leaks_t b(a);
		EXPECT_EQ(before + 2, oak_debug::watch_leaks_t::count("test::counted_t"));
		EXPECT_EQ(2, oak_debug::watch_leaks_t::live_counts()["test::counted_t"]);
	}
	EXPECT_EQ(before, oak_debug::watch_leaks_t::count("test::counted_t"));
	// A name whose count has dropped to zero is absent from the map, not listed with 0.
	EXPECT_EQ(0u, oak_debug::watch_leaks_t::live_counts().count("test::counted_t"));
}

TEST(WatchLeaks, CountsFromManyThreads)
{
	std::vector<std::thread> threads;
	for(int t = 0; t < 4; ++t)
	{
		// Each thread makes and destroys 10,000 instances one at a time, so it should add nothing
		// to the final count.
		threads.emplace_back([](){
			for(int i = 0; i < 10000; ++i)
				oak_debug::watch_leaks_t w("test::threaded_t");
		});
	}
	// Made while the workers may still be running, this instance keeps the expected count at 1. A
	// lost increment or decrement would show up as another number.
	oak_debug::watch_leaks_t held("test::threaded_t");
	for(auto& th : threads)
		th.join();
	EXPECT_EQ(1, oak_debug::watch_leaks_t::count("test::threaded_t"));
}

TEST(WatchLeaksDeathTest, DestroyingMoreThanWereMadeFails)
{
	// Placement new into raw storage keeps the compiler from adding a destructor call, so the two
	// written here are the only ones. The first takes the count from 1 to 0, and the second finds
	// 0 and fails.
	EXPECT_DEATH({
		alignas(oak_debug::watch_leaks_t) unsigned char storage[sizeof(oak_debug::watch_leaks_t)];
		auto w = new (storage) oak_debug::watch_leaks_t("test::overfreed_t");
		w->~watch_leaks_t();
		w->~watch_leaks_t(); // one destruction too many
	}, "ASSERTION FAILURE: c.counts\\[name\\] > 0\nname = test::overfreed_t, count = 0\n");
}

TEST(WatchLeaksDeathTest, LiveInstancesAreListedAtExit)
{
	// The child must leave through exit, not _exit, because the list is written by a destructor
	// that runs at exit. Growing the vector may copy and destroy instances, but the count still
	// settles at 2.
	EXPECT_EXIT({
		static auto kept = new std::vector<oak_debug::watch_leaks_t>(); // never freed, still reachable
		kept->emplace_back("test::leaked_t");
		kept->emplace_back("test::leaked_t");
		exit(0);
	}, testing::ExitedWithCode(0), "Shared/include/oak/debug/OakWatchLeaks\t~helper_t\t32\t   2: test::leaked_t\n");
}

TEST(UUID, TextRoundTripsAndNilIsHyphens)
{
	oak::uuid_t nil;
	EXPECT_FALSE(nil);
	EXPECT_EQ("------------------------------------", nil.to_s());

	std::string const text = "A1B2C3D4-0000-4000-8000-0123456789AB";
	oak::uuid_t parsed(text);
	EXPECT_TRUE(parsed);
	EXPECT_EQ(text, parsed.to_s());
	// Parsing takes either letter case, while to_s writes capitals.
	EXPECT_EQ(parsed, oak::uuid_t("a1b2c3d4-0000-4000-8000-0123456789ab"));
}

TEST(UUID, ParsingNilTextIsSilentAndBadTextIsReported)
{
	// Both texts give the nil value, so the output is what tells them apart: hyphens are the
	// proper spelling of nil, and "xyz" is an error.
	testing::internal::CaptureStderr();
	oak::uuid_t nil("------------------------------------");
	EXPECT_EQ("", testing::internal::GetCapturedStderr());
	EXPECT_EQ(oak::uuid_t(), nil);

	testing::internal::CaptureStderr();
	oak::uuid_t bad("xyz");
	EXPECT_EQ("uuid_t: error parsing ‘xyz’\n", testing::internal::GetCapturedStderr());
	EXPECT_EQ(oak::uuid_t(), bad);
}

TEST(UUID, Validity)
{
	testing::internal::CaptureStderr();
	EXPECT_TRUE(oak::uuid_t::is_valid("------------------------------------"));
	EXPECT_TRUE(oak::uuid_t::is_valid("A1B2C3D4-0000-4000-8000-0123456789AB"));
	EXPECT_FALSE(oak::uuid_t::is_valid("xyz"));
	EXPECT_FALSE(oak::uuid_t::is_valid("A1B2C3D4-0000-4000-8000-0123456789ABCD"));
	EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "is_valid writes nothing";
}

TEST(UUID, GenerateGivesDistinctValuesOrderedBytewise)
{
	oak::uuid_t a, b;
	a.generate();
	b.generate();
	EXPECT_TRUE(a);
	EXPECT_NE(a, b);
	// Exactly one of the two comparisons may hold for distinct values, as a strict order needs.
	EXPECT_NE(a < b, b < a);

	// The first byte of hi is 0x80, which is negative as a signed char. Comparing signed bytes
	// would put hi before lo.
	oak::uuid_t lo("00000000-0000-0000-0000-000000000001"), hi("80000000-0000-0000-0000-000000000000");
	EXPECT_TRUE(lo < hi);
	EXPECT_FALSE(hi < lo);
	EXPECT_TRUE(oak::uuid_t() < lo);
}

TEST(Callbacks, NotifiesInRegistrationOrderAndRemoves)
{
	std::vector<int> log;
	// The log and the observers are declared before the list, so they outlive it. With b removed
	// after the first round, value 6 reaches only a and c and logs 106 and 306.
	observer_t a{ &log, 1 }, b{ &log, 2 }, c{ &log, 3 };
	oak::callbacks_t<observer_t> list;
	list.add(&a);
	list.add(&b);
	list.add(&c);
	list(&observer_t::changed, 5);
	list.remove(&b);
	list(&observer_t::changed, 6);
	list.remove(&a);
	list.remove(&c);
	EXPECT_EQ((std::vector<int>{ 105, 205, 305, 106, 306 }), log);
	EXPECT_TRUE(list.empty());
}

TEST(Callbacks, ObserverAddedDuringNotificationWaitsForTheNextOne)
{
	struct adder_t
	{
		oak::callbacks_t<adder_t>* list;
		adder_t* other;
		int* calls;
		// Clearing other after the first call keeps the same observer from being added twice,
		// which would end the process.
		void fire () { ++*calls; if(other) { list->add(other); other = nullptr; } }
	};
	oak::callbacks_t<adder_t> list;
	int calls = 0;
	adder_t second{ &list, nullptr, &calls }, first{ &list, &second, &calls };
	list.add(&first);
	list(&adder_t::fire);
	// Round one runs first alone, although it adds second on the way. Round two runs both, so the
	// count goes from 1 to 3.
	EXPECT_EQ(1, calls);
	list(&adder_t::fire);
	EXPECT_EQ(3, calls);
	list.remove(&first);
	list.remove(&second);
}

TEST(CallbacksDeathTest, BrokenUseEndsTheProcess)
{
	std::vector<int> log;
	observer_t a{ &log, 1 };
	// The three children break one rule each: adding an observer twice, removing one that is not
	// there, and destroying a list that still holds one. In the first two the failure message is
	// the observer's address, hence the "0x".
	EXPECT_DEATH({
		oak::callbacks_t<observer_t> list;
		list.add(&a);
		list.add(&a);
	}, "ASSERTION FAILURE: std::find\\(_callbacks.begin\\(\\), _callbacks.end\\(\\), callback\\) == _callbacks.end\\(\\)\n0x");
	EXPECT_DEATH({
		oak::callbacks_t<observer_t> list;
		list.remove(&a);
	}, "ASSERTION FAILURE: std::find\\(_callbacks.begin\\(\\), _callbacks.end\\(\\), callback\\) != _callbacks.end\\(\\)\n0x");
	EXPECT_DEATH({
		oak::callbacks_t<observer_t> list;
		list.add(&a);
	}, "ASSERTION FAILURE: _callbacks.empty\\(\\) \\|\\| AllowNonEmpty");
	{
		oak::callbacks_t<observer_t, true> tolerant;
		tolerant.add(&a);
	} // a list that allows it may die non-empty
}

TEST(PlatformStrings, MissingStringGivesTheNoStringMarker)
{
	// The casts pick the overload, since a bare nullptr would not say which is meant. The marker
	// is U+FFFF in UTF-8, three bytes, and so differs from an empty string.
	EXPECT_EQ(std::string("\xEF\xBF\xBF"), cf::to_string(static_cast<char const*>(nullptr)));
	EXPECT_EQ(std::string("\xEF\xBF\xBF"), cf::to_string(std::optional<std::string>()));
	EXPECT_EQ(std::string("\xEF\xBF\xBF"), cf::to_string(static_cast<std::u16string const*>(nullptr)));
	EXPECT_EQ(3u, std::string(no_string).size());
}

TEST(PlatformStrings, ConvertsToUTF8)
{
	EXPECT_EQ("h\xC3\xA9llo", cf::to_string("h\xC3\xA9llo"));
	// A string that is present but empty stays empty and does not turn into the marker.
	EXPECT_EQ("", cf::to_string(std::optional<std::string>("")));
	std::u16string text = u"é€\U0001F600";
	EXPECT_EQ("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", cf::to_string(&text));
	// 0xD800 is half of a surrogate pair with no partner, so it becomes U+FFFD. The expected
	// literal is split before "b" because b is a hex digit and would be read as part of the
	// escape.
	std::u16string broken = { u'a', char16_t(0xD800), u'b' };
	EXPECT_EQ("a\xEF\xBF\xBD" "b", cf::to_string(&broken));
}
