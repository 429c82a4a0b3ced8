/*
 * Runs tables of formats through the expansion and replacement functions and compares the results
 * with fixed texts. A format is expanded against named variables, and a transformation inside it
 * applies a pattern whose captures join those variables while its replacement is expanded. The
 * free function expand() takes the format as text, while format_string_t holds it for repeated
 * use. The case-mapping functions are also tested on their own. Non-ASCII text is written as UTF-8
 * bytes, and several rows check that malformed bytes come back unchanged.
 */
#include <format_string/format_string.h>
#include <format_string/text_case.h>
#include <regexp/regexp.h>
#include <oak/no_string.h>
#include <gtest/gtest.h>
#include <clocale>
#include <locale.h>
#include <thread>

using format_string::variables_t;

TEST(FormatStringExpand, Variables)
{
	// Three kinds of nothing: 2 is present but holds no_string, 3 is missing, and empty holds an
	// empty text. The first two count as unset and take the fallback after ":-"; the third is set,
	// so "${empty:-none}" gives an empty result.
	variables_t const variables{ { "1", "a" }, { "2", no_string }, { "name", "Value" }, { "empty", "" } };
	struct { char const* format; char const* expected; } const cases[] = {
		{ "$1-$2",                      "a-" },
		{ "$3|${3}|$name",              "||Value" },
		{ "${1:-none}",                 "a" },
		{ "${2:-none}",                 "none" },
		{ "${3:-none}",                 "none" },
		{ "${3:none $1}",               "none a" },
		{ "${empty:-none}",             "" },
		{ "${1:+set}|${2:+set}",        "set|" },
		{ "${1:?yes:no}|${2:?yes:no}",  "yes|no" },
		{ "(?1:yes:no)(?2:yes:no)",     "yesno" },
		{ "(?1:yes)(?2:yes)",           "yes" },
		{ "${name:/upcase}",            "VALUE" },
		{ "${name:/downcase}",          "value" },
		{ "${2:/upcase}",               "" },
		{ "literal \\$1 \\\\",          "literal $1 \\" },
	};
	for(auto const& c : cases)
	{
		// The held format and the free function have to agree on each row.
		EXPECT_EQ(format_string::format_string_t(c.format).expand(variables), c.expected) << c.format;
		EXPECT_EQ(format_string::expand(c.format, variables), c.expected) << c.format;
	}
}

TEST(FormatStringExpand, CaseChanges)
{
	struct { char const* format; char const* value; char const* expected; } const cases[] = {
		{ "\\U$1\\E!",           "abc",          "ABC!" },
		{ "\\u$1",               "\xC3\xA9" "a", "\xC3\x89" "a" },       // éa gives Éa
		{ "\\u\\L$1",            "ABC",          "abc" },                // \u reaches an empty segment
		{ "\\L\\u$1",            "ABC",          "ABC" },                // \L reaches an empty segment
		{ "\\l$1",               "ABC",          "aBC" },
		{ "\\U$1\\E-$1",         "ab",           "AB-ab" },
		{ "\\L$1 \\U$1",         "MiXeD",        "mixed MIXED" },
		{ "x\\u",                "",             "x" },
		{ "\\U$1",               "stra\xC3\x9F" "e", "STRASSE" },        // full mapping: ß gives SS
		{ "\\u$1",               "\xC3\x9F" "x", "SSx" },
		{ "\\ue\xCC\x81z",       "",             "E\xCC\x81z" },         // the mark goes with its base
		{ "\\U$1",               "\xC3(",        "\xC3(" },              // not UTF-8: left as it is
		{ "${1:/upcase/downcase}", "MiXeD",      "mixed" },
		{ "${1:/downcase/upcase}", "MiXeD",      "mixed" },              // upcase always runs first
		{ "\\U${1:/downcase}",   "MiXeD",        "MIXED" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(format_string::expand(c.format, { { "1", c.value } }), c.expected) << c.format;
}

TEST(FormatStringExpand, Capitalize)
{
	// Small words such as of and the stay in lower case unless they come first, as in "The Lord of
	// the Rings". The last word of "a tale from over there" gets its capital. A title all in
	// capitals gives the same result, so the old case does not matter there, and leading blanks
	// are kept.
	struct { char const* value; char const* expected; } const cases[] = {
		{ "the lord of the rings",      "The Lord of the Rings" },
		{ "THE LORD OF THE RINGS",      "The Lord of the Rings" },
		{ "a tale from over there",     "A Tale from over There" },
		{ "when then else",             "When then Else" },
		{ "  leading space and more",   "  Leading Space and More" },
		{ "x",                          "X" },
		{ "",                           "" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(format_string::expand("${1:/capitalize}", { { "1", c.value } }), c.expected) << c.value;
}

TEST(FormatStringExpand, Asciify)
{
	// Accents are dropped and curly quotes become straight ones.
	struct { char const* value; char const* expected; } const cases[] = {
		{ "caf\xC3\xA9",                       "cafe" },
		{ "na\xC3\xAFve fa\xC3\xA7" "ade",     "naive facade" },
		{ "\xE2\x80\x9Cquoted\xE2\x80\x9D",    "\"quoted\"" },
		{ "plain",                             "plain" },
		{ "\xC3(",                             "\xC3(" },        // not UTF-8: left as it is
	};
	for(auto const& c : cases)
		EXPECT_EQ(format_string::expand("${1:/asciify}", { { "1", c.value } }), c.expected) << c.value;

	// A long text grows the output buffer several times.
	std::string longText, longExpected;
	// Each round adds 6 bytes of input and 4 of output, 3000 and 2000 bytes in all.
	for(int i = 0; i < 500; ++i)
	{
		longText += "\xC3\xA9t\xC3\xA9 ";
		longExpected += "ete ";
	}
	EXPECT_EQ(format_string::expand("${1:/asciify}", { { "1", longText } }), longExpected);
}

TEST(FormatStringExpand, AsciifyLeavesTheProcessLocaleAlone)
{
	// A null argument only asks for the current locale. The answer is copied into a string because
	// a later setlocale() call may overwrite the buffer it points to.
	std::string const before = setlocale(LC_ALL, nullptr);
	EXPECT_EQ(format_string::expand("${1:/asciify}", { { "1", "caf\xC3\xA9" } }), "cafe");
	EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
	// Passing 0 asks for the thread's locale without changing it. LC_GLOBAL_LOCALE means that the
	// thread has no locale of its own, so none was left set by the conversion.
	EXPECT_EQ(uselocale((locale_t)0), LC_GLOBAL_LOCALE);
}

TEST(FormatStringExpand, Transformations)
{
	// The variable 2 serves two rows. In "${1/${2}/0/g}" the pattern is itself expanded first and
	// becomes o. In "${1/(hello)/$1-$2/}" the pattern has only one group, so $2 falls through to
	// the variable and gives "hello-o". Without the g flag only the first match is replaced.
	variables_t const variables{ { "1", "hello world" }, { "2", "o" }, { "file", "main.cpp" }, { "upper", "ABC" } };
	struct { char const* format; char const* expected; } const cases[] = {
		{ "${1/o/0/}",                               "hell0 world" },
		{ "${1/o/0/g}",                              "hell0 w0rld" },
		{ "${1/${2}/0/g}",                           "hell0 w0rld" },
		{ "${1/(\\w+)/\\u$1/g}",                     "Hello World" },
		{ "${file/(\\w+)\\.(\\w+)/$2-$1/g}",         "cpp-main" },
		{ "${upper/abc/x/}",                         "ABC" },
		{ "${upper/abc/x/i}",                        "x" },
		{ "${1/^(\\w+).*$/$1/}",                     "hello" },
		{ "${1/(?<first>\\w+) (?<second>\\w+)/${second} ${first}/}", "world hello" },
		{ "${1/l+/(?0:<$0>)/g}",                     "he<ll>o wor<l>d" },
		{ "${missing/^$/empty/}",                    "empty" },          // an unset variable is the empty text
		{ "${missing/x/y/}",                         "" },
		{ "\\U${1/o/0/g}",                           "HELL0 W0RLD" },
		{ "${1/o/\\U$0/g}d",                         "hellO WORLDD" },   // a mark reaches to the next one or the end
		{ "${1/world/$file/}",                       "hello main.cpp" }, // outer variables are seen too
		{ "${1/(hello)/$1-$2/}",                     "hello-o world" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(format_string::expand(c.format, variables), c.expected) << c.format;
}

TEST(FormatStringExpand, PatternThatDoesNotCompileNeverMatches)
{
	// Captured so that the message about the pattern can be checked below.
	testing::internal::CaptureStderr();
	// The pattern is a lone opening bracket, which does not compile. The text contains that
	// character too, so treating the pattern as plain text would give "axb" and fail the test.
	std::string const res = format_string::expand("${1/(/x/g}", { { "1", "a(b" } });
	std::string const output = testing::internal::GetCapturedStderr();
	EXPECT_EQ(res, "a(b");
	EXPECT_NE(output.find("ERROR"), std::string::npos) << output;
}

TEST(FormatStringReplace, EmptyMatchesAdvanceOneCharacter)
{
	// After an empty match the search must move on by one whole character, or it would stay in
	// place forever or cut a UTF-8 sequence. For "bab" with a* the matches are empty before b,
	// then a, then empty before the second b and empty at the end, which gives x b x x b x.
	struct { char const* text; char const* pattern; char const* format; bool global; char const* expected; } const cases[] = {
		{ "bab",                  "a*",  "x",  true,  "xbxxbx" },
		{ "bab",                  "a*",  "x",  false, "xbab" },
		{ "",                     "a*",  "x",  true,  "x" },
		{ "\xC3\xA9\xE2\x82\xAC", "x*",  "|",  true,  "|\xC3\xA9|\xE2\x82\xAC|" },
		{ "\xF0\x9F\x98\x80" "a", "",    "-",  true,  "-\xF0\x9F\x98\x80-a-" },
		{ "aaa",                  "a",   "b",  true,  "bbb" },
		{ "aaa",                  "a",   "b",  false, "baa" },
		{ "abc",                  "z",   "y",  true,  "abc" },
		{ "one two",              "(\\w+)", "<$1>", true, "<one> <two>" },
		{ "ab",                   "\\Gb", "x", true,  "ab" },   // \G sits at the search start
		{ "aab",                  "\\Ga", "x", true,  "xxb" },
	};
	for(auto const& c : cases)
		EXPECT_EQ(format_string::replace(c.text, regexp::pattern_t(c.pattern), format_string::format_string_t(c.format), c.global), c.expected) << c.text << " / " << c.pattern;
}

TEST(FormatStringReplace, CapturesWinOverVariables)
{
	variables_t const variables{ { "1", "variable" }, { "other", "outer" } };
	// The captures 1 and 2 hide the variable 1, while other is still found outside. $3 is neither
	// a capture nor a variable and gives nothing, hence the colon at the end.
	EXPECT_EQ(format_string::replace("key=value", regexp::pattern_t("(\\w+)=(\\w+)"), format_string::format_string_t("$2:$1:$other:$3"), true, variables), "value:key:outer:");

	// A group that took no part is no capture, so the variable shows through.
	EXPECT_EQ(format_string::replace("b", regexp::pattern_t("(a)|b"), format_string::format_string_t("[$1]"), true, variables), "[variable]");
}

TEST(FormatStringReplace, AnchorsSeeTheWholeText)
{
	// The search goes on at the second a, but ^ still looks at the character before it, so only
	// the first a is replaced. Searching in a cut-off rest of the text would give "xxx".
	EXPECT_EQ(format_string::replace("aaa", regexp::pattern_t("^a"), format_string::format_string_t("x"), true), "xaa");
	// $ matches before the line break as well as at the end, so there are two insertions.
	EXPECT_EQ(format_string::replace("a\nb", regexp::pattern_t("$"), format_string::format_string_t(";"), true), "a;\nb;");
}

TEST(TextCase, FullMappingsWithoutLocale)
{
	// Mapping can change the length: ß becomes SS in upper case and stays ß in lower case. In the
	// last row a single bad byte leaves the whole text unchanged, including the plain letters
	// before it.
	struct { char const* text; char const* upper; char const* lower; } const cases[] = {
		{ "abc XYZ",                    "ABC XYZ",         "abc xyz" },
		{ "stra\xC3\x9F" "e",           "STRASSE",         "stra\xC3\x9F" "e" },
		{ "\xC3\xA9t\xC3\xA9",          "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9" },
		{ "I\xC4\xB1",                  "II",              "i\xC4\xB1" },          // no Turkish rules
		{ "\xCE\xA3\xCE\x91",           "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1" },
		{ "",                           "",                "" },
		{ "bad \xFF",                   "bad \xFF",        "bad \xFF" },
	};
	for(auto const& c : cases)
	{
		EXPECT_EQ(text::uppercase(c.text), c.upper) << c.text;
		EXPECT_EQ(text::lowercase(c.text), c.lower) << c.text;
	}
}

TEST(FormatStringExpand, OneFormatFromSeveralThreads)
{
	// One const object is shared by all the threads, so expand() must not keep state in it between
	// or during calls.
	format_string::format_string_t const format("${1:/capitalize/asciify} \\U$2\\E ${1/(\\w+)/<$1>/g}");
	std::string const expected = format.expand({ { "1", "caf\xC3\xA9 of the world" }, { "2", "x" } });
	// Checks the reference against a fixed text first. Otherwise the threads could agree with a
	// wrong result.
	ASSERT_EQ(expected, "Cafe of the World X <caf\xC3\xA9> <of> <the> <world>");

	std::vector<std::string> results(8);
	std::vector<std::thread> threads;
	for(size_t i = 0; i < results.size(); ++i)
	{
		// Each thread writes only its own slot, and the slot ends up with the last of the 50
		// results. The index i is copied because the loop goes on changing it.
		threads.emplace_back([&, i]{
			for(int n = 0; n < 50; ++n)
				results[i] = format.expand({ { "1", "caf\xC3\xA9 of the world" }, { "2", "x" } });
		});
	}
	// The results may be compared only after the joins, when nothing writes to them any more.
	for(auto& thread : threads)
		thread.join();
	for(auto const& result : results)
		EXPECT_EQ(result, expected);
}
