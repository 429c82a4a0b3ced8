// The built program, `mordax --browsers`, opens a text of the documents
// folder, takes an edit, saves it with the editor's save key and shows the
// saved text when the file is opened again.
#include "platform/foundation/Container.h"
#include "platform/uikit/SlicedTextCopy.h"
#include "tests/support/common/MainLoopWatch.h"
#include "util/AppPreference.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/ProgramScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text lines of a printed screen run together (each after its bar and
// the line number before it, if any), so that a stretch of a long line is
// found wherever its fragments wrap.
std::string joinedLines(const std::string &screen)
{
    std::string joined;
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        const auto bar = line.find("| ");
        if (bar != std::string::npos && line.find_first_not_of(" 0123456789") == bar) joined += line.substr(bar + 2);
    }
    return joined;
}

// The built program in a fresh container whose documents folder the test
// fills; run() drives it with a script and answers its transcript.
class TextScript : public ::testing::Test {
protected:
    TextScript() { fs::create_directories(docs); }
    testsupport::ProgramResult run(const std::string &script,
                                   const std::vector<std::string> &idiom = {"--idiom", "iphone"})
    {
        std::ofstream(dir.file("script.txt")) << script;
        return testsupport::runBrowsersScriptFile(home.string(), dir.file("script.txt"), idiom);
    }

    // The script lines that open a file of the documents folder from the
    // first screen and wait until its text shows `shown`.
    static std::string openText(const std::string &name, const std::string &shown, const std::string &timeout = "")
    {
        return "tap Local\nwaitfor " + name + "\ntap " + name + "\nwaitfor | " + shown +
               (timeout.empty() ? "" : " " + timeout) + "\n";
    }

    // Shows the line-number column, or not, in the container's settings.
    void showLineNumbers(bool numbers)
    {
        platform::Container::shared().setHome(home);
        auto pref = AppPreference::sharedAppPreference();
        pref->load();
        pref->setValueForKey(platform::PlistValue(numbers), "TEXT_VIEWER_SHOW_LINE_NUMBER");
        EXPECT_TRUE(pref->save());
    }

    // A one-line minified JSON of at least `megabytes`.
    static std::string minifiedJson(std::size_t megabytes)
    {
        std::string text;
        const std::size_t size = megabytes * 1024 * 1024;
        text.reserve(size + 64);
        for (int i = 1; text.size() < size; ++i)
            text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item" + std::to_string(i) + "\",\"tags\":[\"a\",\"b\"]},";
        return text;
    }

    testsupport::TempDir dir;
    const fs::path home = dir.file("home");
    const fs::path docs = home / "Documents";
};

TEST_F(TextScript, OpensEditsSavesAndReopensAText)
{
    std::ofstream(docs / "notes.txt", std::ios::binary) << "first line\r\nsecond line\r\n";
    const std::string script = "tap Local\n"
                               "waitfor notes.txt\n"
                               "tap notes.txt\n"
                               "waitfor | first line\n"
                               "select 10\n"
                               "edit  and more\n"
                               "key -30001\n"
                               "back\n"
                               "waitfor notes.txt\n"
                               "tap notes.txt\n"
                               "waitfor | first line and more\n"
                               "settle\n"
                               "screen\n";
    auto result = run(script);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    EXPECT_EQ(slurp(docs / "notes.txt"), "first line and more\r\nsecond line\r\n");
    const auto last = result.out.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("# notes.txt", last), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("second line", last), std::string::npos) << result.out;
}

// A caret asked for between the two halves of an emoji (select counts
// UTF-16 units) sits before it: the newline and the letter typed there go
// in front, and the saved file keeps the emoji's four bytes.
TEST_F(TextScript, TypingWhereSelectPointsInsideAnEmojiKeepsItWhole)
{
    std::ofstream(docs / "smile.txt", std::ios::binary) << "\U0001F600 smile\n";
    // A refused command would end the run with 1.
    auto result = run(openText("smile.txt", "\U0001F600 smile") + "select 1\nedit !\\n\nkey -30001\nsettle\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(slurp(docs / "smile.txt"), "!\n\U0001F600 smile\n");
}

// A line of two thousand flags: a caret asked for inside a flag near the
// line's end sits before that flag (the pairs of regional indicators are
// counted from the run's start), so the letter typed there and saved goes
// between two whole flags and every later flag keeps its pair.
TEST_F(TextScript, TypingInsideAFlagFarIntoARunOfFlagsKeepsEveryFlagWhole)
{
    testsupport::MainLoopWatch watch;
    const std::string flag = "\U0001F1EB\U0001F1F7";
    std::string before, after;
    for (int i = 0; i < 1990; ++i) before += flag;
    for (int i = 0; i < 10; ++i) after += flag;
    std::ofstream(docs / "flags.txt", std::ios::binary) << "a" << before << after << "\n";
    // Four units a flag: the middle of the flag after the first 1,990.
    const std::string inside = std::to_string(1 + 4 * 1990 + 2);
    auto result = run(openText("flags.txt", "a" + flag + flag) + "select " + inside + "\nedit X\nkey -30001\nsettle\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_TRUE(slurp(docs / "flags.txt") == "a" + before + "X" + after + "\n");
}

// A session that opened a C file (coloured through the editor engine) and
// quit leaves nothing on the error stream: the screens are freed before the
// process ends, so the engine's count of live objects finds none left.
TEST_F(TextScript, QuitAfterOpeningACFilePrintsNothingOnTheErrorStream)
{
    std::ofstream(docs / "hello.c", std::ios::binary) << "int main(void)\n{\n    return 0; /* done */\n}\n";
    auto result = run(openText("hello.c", "int main(void)") +
                      "settle\n"
                      "quit\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.err, "");
}

// A text of 50 MB, made here: the first screen shows while the rest is laid
// out, the console answers every command, a theme and a syntax picked for it
// leave it whole and editable, and an edit saved at its start is written
// whole behind "Saving..." while the screen still answers. With the
// line-number column on as well: its rows are placed for what shows.
class LargeTextScript : public TextScript, public ::testing::WithParamInterface<bool> {};

TEST_P(LargeTextScript, ALargeTextShowsAnswersAndSavesWhole)
{
    const bool numbers = GetParam();
    showLineNumbers(numbers);
    // No main-loop block may grow with the text.
    testsupport::MainLoopWatch watch;
    std::string line = "line of a large text, with words enough to fill it out\n";
    std::string text;
    text.reserve(50u * 1024 * 1024 + line.size());
    for (int i = 1; text.size() < 50u * 1024 * 1024; ++i) text += std::to_string(i) + " " + line;
    std::ofstream(docs / "large.txt", std::ios::binary) << text;
    // The exact count of lines shows once the whole text is laid out; the
    // column numbers its rows on the turn after.
    const auto lines = std::count(text.begin(), text.end(), '\n');
    std::ofstream(dir.file("script.txt")) << openText("large.txt", "1 line of a large text", "600") +
                                                 "screen\n"
                                                 "waitfor , " + std::to_string(lines) + " lines 600\n"
                                                 "screen\n"
                                                 "button <settings_bar.png>\n"
                                                 "tap Theme\n"
                                                 "waitfor Midnight\n"
                                                 "tap Midnight\n"
                                                 "tap Syntax Definiation\n"
                                                 "waitfor Objective-C++\n"
                                                 "tap C\n"
                                                 "button Done\n"
                                                 "waitgone Syntax Definiation\n"
                                                 "select 0\n"
                                                 "edit !\n"
                                                 "key -30001\n"
                                                 "waitgone Saving... 600\n"
                                                 "screen\n";
    auto result = testsupport::runBrowsersScriptFile(home.string(), dir.file("script.txt"), {"--idiom", "iphone"});
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    const auto shown = result.out.find("> screen\n");
    ASSERT_NE(shown, std::string::npos) << result.out.substr(0, 4000);
    EXPECT_NE(result.out.find("| 2 line of a large text", shown), std::string::npos) << result.out.substr(shown, 3000);
    EXPECT_NE(result.out.find("(caret 1:1, ", shown), std::string::npos) << result.out.substr(shown, 3000);
    const auto last = result.out.rfind("> screen\n");
    EXPECT_NE(result.out.find("| !1 line of a large text", last), std::string::npos) << result.out.substr(last, 3000);
    EXPECT_NE(result.out.find(", " + std::to_string(lines) + " lines", last), std::string::npos)
        << result.out.substr(last, 3000);
    const std::string saved = slurp(docs / "large.txt");
    EXPECT_EQ(saved.size(), text.size() + 1);
    EXPECT_TRUE(saved == "!" + text) << "the saved file is the edited text, whole";
}

INSTANTIATE_TEST_SUITE_P(LineNumbers, LargeTextScript, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "NumbersOn" : "NumbersOff"; });

// The last line of a 50 MB text, gone to as soon as its first screen shows,
// while the rest is still being laid out: the screen answers throughout and
// shows that line.
TEST_F(TextScript, GoingToTheLastLineOfALargeTextAsItOpensLeavesTheScreenAnswering)
{
    testsupport::MainLoopWatch watch;
    std::string text;
    text.reserve(50u * 1024 * 1024 + 64);
    std::size_t lines = 0;
    while (text.size() < 50u * 1024 * 1024) text += std::to_string(++lines) + " line far down a large text\n";
    std::ofstream(docs / "far.txt", std::ios::binary) << text;
    auto result = run(openText("far.txt", "1 line far down", "600") +
                      "scroll " + std::to_string(lines) + "\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    const auto last = result.out.rfind("> screen\n");
    ASSERT_NE(last, std::string::npos) << result.out.substr(0, 4000);
    EXPECT_NE(result.out.find("| " + std::to_string(lines) + " line far down", last), std::string::npos)
        << result.out.substr(last, 3000);
}

// A text of one line (a minified JSON) of 8 MB and of 32 MB: it opens, takes
// a keystroke and a line break in its middle and prints its screen with
// the main loop answering throughout, with the line-number column off and
// on: its layout is made and mended a slice at a time, and the caret's line
// and the column ask only for what shows. The screen shows the keystroke
// where it went, the caret on the new second line and, once laid out, the
// two lines.
struct OneLineCase {
    const char *name;
    std::size_t megabytes;
    bool numbers;
};

class OneLineTextScript : public TextScript, public ::testing::WithParamInterface<OneLineCase> {
protected:
    // Sets the line-number column as the case says and writes the case's
    // one-line text as minified.json; answers the text.
    std::string writeOneLineText()
    {
        showLineNumbers(GetParam().numbers);
        const std::string text = minifiedJson(GetParam().megabytes);
        std::ofstream(docs / "minified.json", std::ios::binary) << text;
        return text;
    }
};

TEST_P(OneLineTextScript, AOneLineTextOpensTakesKeysAndPrintsWithTheScreenAnswering)
{
    testsupport::MainLoopWatch watch;
    const std::string text = writeOneLineText();
    const std::size_t middle = text.size() / 2;
    auto result = run(openText("minified.json", "{\"id\":1,\"name\":\"item1\"", "600") +
                      "screen\n"
                      "select " + std::to_string(middle) + "\n"
                      "edit Z\n"
                      "waitfor \"(caret 1:" + std::to_string(middle + 2) + ",\"\n"
                      "screen\n"
                      "edit \\n\n"
                      "waitfor \"(caret 2:1,\"\n"
                      "screen\n"
                      "waitfor \", 2 lines)\" 600\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    const auto keyed = result.out.find("(caret 1:" + std::to_string(middle + 2) + ",");
    ASSERT_NE(keyed, std::string::npos) << result.out.substr(0, 4000);
    // The line on screen holds the keystroke, with the text that was on
    // either side of it.
    const std::string around = text.substr(middle - 3, 3) + "Z" + text.substr(middle, 3);
    EXPECT_NE(result.out.rfind(around, keyed), std::string::npos) << result.out.substr(0, 4000);
    const auto last = result.out.rfind("> screen\n");
    EXPECT_NE(result.out.find("(caret 2:1, 2 lines)", last), std::string::npos) << result.out.substr(last, 3000);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OneLineTextScript,
                         ::testing::Values(OneLineCase{"eight_megabytes", 8, false},
                                           OneLineCase{"eight_megabytes_numbered", 8, true},
                                           OneLineCase{"thirty_two_megabytes", 32, false},
                                           OneLineCase{"thirty_two_megabytes_numbered", 32, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same one-line texts, with a keystroke put in their middle right
// after the first screen shows, long before the slices reach it: the screen
// answers throughout, shows the keystroke between the text that was on
// either side of it, and still does once the whole text is laid out, when
// the count of lines reads one, exactly.
class OneLineCaretScript : public OneLineTextScript {};

TEST_P(OneLineCaretScript, AKeystrokeInTheMiddleRightAfterTheOpenStaysWhereItWentOnceLaidOut)
{
    testsupport::MainLoopWatch watch;
    const std::string text = writeOneLineText();
    const std::size_t middle = text.size() / 2;
    const std::string caret = "(caret 1:" + std::to_string(middle + 2) + ", ";
    auto result = run(openText("minified.json", "{\"id\":1,\"name\":\"item1\"", "600") +
                      "select " + std::to_string(middle) + "\n"
                      "edit Z\n"
                      "screen\n"
                      "waitfor \"" + caret + "1 line)\" 600\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    const std::string around = text.substr(middle - 3, 3) + "Z" + text.substr(middle, 3);
    // The screen printed right after the keystroke, while the text is being
    // laid out ("about" the count).
    const auto keyed = result.out.find("> screen\n");
    ASSERT_NE(keyed, std::string::npos) << result.out.substr(0, 4000);
    const auto keyedEnd = result.out.find(caret + "about ", keyed);
    ASSERT_NE(keyedEnd, std::string::npos) << result.out.substr(keyed, 3000);
    EXPECT_NE(result.out.substr(keyed, keyedEnd - keyed).find(around), std::string::npos)
        << result.out.substr(keyed, 3000);
    // Once laid out whole.
    const auto last = result.out.rfind("> screen\n");
    ASSERT_NE(last, keyed) << result.out.substr(0, 4000);
    EXPECT_NE(result.out.find(around, last), std::string::npos) << result.out.substr(last, 3000);
    EXPECT_NE(result.out.find(caret + "1 line)", last), std::string::npos) << result.out.substr(last, 3000);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OneLineCaretScript,
                         ::testing::Values(OneLineCase{"eight_megabytes", 8, false},
                                           OneLineCase{"eight_megabytes_numbered", 8, true},
                                           OneLineCase{"thirty_two_megabytes", 32, false},
                                           OneLineCase{"thirty_two_megabytes_numbered", 32, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A one-line text of 8 and of 32 MB with a short line after it, laid out
// whole, takes a keystroke in its middle or near its start: the rest of the
// long line goes back to the slices, and with the line-number column on the
// row of the short line is placed from the layout's index meanwhile instead
// of laying the long line out to its end. The screen answers throughout and
// shows the keystroke, and the count reads two lines again once laid out.
struct FollowedLineCase {
    const char *name;
    std::size_t megabytes;
    bool numbers;
    bool middle; // else near the start
};

class FollowedLineScript : public TextScript, public ::testing::WithParamInterface<FollowedLineCase> {};

TEST_P(FollowedLineScript, AKeystrokeInALongLineWithALineAfterItLeavesTheScreenAnswering)
{
    const FollowedLineCase &c = GetParam();
    showLineNumbers(c.numbers);
    testsupport::MainLoopWatch watch;
    std::string text = minifiedJson(c.megabytes);
    const std::size_t lineLength = text.size();
    text += "\nend\n";
    std::ofstream(docs / "followed.json", std::ios::binary) << text;
    const std::size_t at = c.middle ? lineLength / 2 : 1000;
    const std::string caret = "(caret 1:" + std::to_string(at + 2) + ", ";
    auto result = run(openText("followed.json", "{\"id\":1,\"name\":\"item1\"", "600") +
                      "waitfor \", 2 lines)\" 600\n"
                      "select " + std::to_string(at) + "\n"
                      "edit Z\n"
                      "waitfor \"" + caret + "\"\n"
                      "screen\n"
                      "waitfor \"" + caret + "2 lines)\" 600\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    const std::string around = text.substr(at - 3, 3) + "Z" + text.substr(at, 3);
    const auto keyed = result.out.find("> screen\n");
    ASSERT_NE(keyed, std::string::npos) << result.out.substr(0, 4000);
    const auto last = result.out.rfind("> screen\n");
    ASSERT_NE(last, keyed) << result.out.substr(0, 4000);
    EXPECT_NE(joinedLines(result.out.substr(keyed, last - keyed)).find(around), std::string::npos)
        << result.out.substr(keyed, 3000);
    EXPECT_NE(joinedLines(result.out.substr(last)).find(around), std::string::npos) << result.out.substr(last, 3000);
    EXPECT_NE(result.out.find(caret + "2 lines)", last), std::string::npos) << result.out.substr(last, 3000);
}

INSTANTIATE_TEST_SUITE_P(Cases, FollowedLineScript,
                         ::testing::Values(FollowedLineCase{"eight_megabytes_middle", 8, false, true},
                                           FollowedLineCase{"eight_megabytes_start", 8, false, false},
                                           FollowedLineCase{"eight_megabytes_numbered_middle", 8, true, true},
                                           FollowedLineCase{"eight_megabytes_numbered_start", 8, true, false},
                                           FollowedLineCase{"thirty_two_megabytes_middle", 32, false, true},
                                           FollowedLineCase{"thirty_two_megabytes_start", 32, false, false},
                                           FollowedLineCase{"thirty_two_megabytes_numbered_middle", 32, true, true},
                                           FollowedLineCase{"thirty_two_megabytes_numbered_start", 32, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A caret put far down a 32 MB one-line text while it is still being laid
// out, and a key typed there, then again farther on and back, cost about a
// slice each time: the screen answers throughout and shows each key typed
// between the text that was on either side of it.
TEST_F(TextScript, ACaretSetFarDownALongLineWhileItIsLaidOutLeavesTheScreenAnswering)
{
    testsupport::MainLoopWatch watch;
    const std::string text = minifiedJson(32);
    std::ofstream(docs / "far.json", std::ios::binary) << text;
    // Each place in the text as it is when the key goes there.
    const std::size_t far = text.size() / 4 * 3, farther = text.size() - 5000, back = text.size() / 2;
    std::string script = openText("far.json", "{\"id\":1,\"name\":\"item1\"", "600");
    for (const std::size_t at : {far, farther, back})
        script += "select " + std::to_string(at) + "\nedit Z\nwaitfor \"(caret 1:" + std::to_string(at + 2) +
                  ",\"\nscreen\n";
    auto result = run(script);
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    std::size_t from = 0;
    std::string edited = text;
    for (const std::size_t at : {far, farther, back}) {
        const std::string around = edited.substr(at - 3, 3) + "Z" + edited.substr(at, 3);
        edited.insert(at, "Z");
        const auto shown = result.out.find("> screen\n", from);
        ASSERT_NE(shown, std::string::npos) << result.out.substr(0, 4000);
        const auto footer = result.out.find("(caret 1:" + std::to_string(at + 2) + ", ", shown);
        ASSERT_NE(footer, std::string::npos) << result.out.substr(shown, 3000);
        EXPECT_NE(joinedLines(result.out.substr(shown, footer - shown)).find(around), std::string::npos)
            << result.out.substr(shown, 3000);
        from = footer;
    }
}

// On a 32 MB one-line text, the key row's line-end and line-start keys,
// scrolls past its line (to its end) and to it, and `runs` after a find that marks over a hundred
// thousand hits answer from the layout's index and from what shows: the
// screen answers throughout, the caret goes to the line's end and back to
// its start, and `runs` prints the runs of the lines on screen with a
// count for the rest.
TEST_F(TextScript, LineKeysScrollAndRunsOnALongLineLeaveTheScreenAnswering)
{
    testsupport::MainLoopWatch watch;
    const std::string text = minifiedJson(32);
    std::ofstream(docs / "keys.json", std::ios::binary) << text;
    auto result = run(openText("keys.json", "{\"id\":1,\"name\":\"item1\"", "600") +
                      "select " + std::to_string(text.size() / 2) + "\n"
                      "key -10000 5\n"
                      "waitfor \"(caret 1:" + std::to_string(text.size() + 1) + ",\"\n"
                      "key -10000 4\n"
                      "waitfor \"(caret 1:1,\"\n"
                      "scroll 2\n"
                      "screen\n"
                      "scroll 1\n"
                      "button <search_bar.png>\n"
                      "type 1 item1\n"
                      "waitfor \" marked)\" 600\n"
                      "runs\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    // Past the last line: the text's end.
    const auto end = result.out.find("> screen\n");
    ASSERT_NE(end, std::string::npos) << result.out.substr(0, 4000);
    const std::string atEnd = joinedLines(result.out.substr(end, result.out.find("(caret", end) - end));
    EXPECT_NE(atEnd.find(text.substr(text.size() - 8)), std::string::npos) << result.out.substr(end, 3000);
    const auto runs = result.out.rfind("> runs\n");
    ASSERT_NE(runs, std::string::npos) << result.out.substr(0, 4000);
    const auto printed = result.out.find("> screen\n", runs);
    ASSERT_NE(printed, std::string::npos) << result.out.substr(runs, 3000);
    std::istringstream lines(result.out.substr(runs, printed - runs));
    std::size_t marks = 0;
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" bg=#") != std::string::npos) ++marks;
        if (line.rfind("(", 0) == 0 && rest.empty()) rest = line;
    }
    // item1 and item10 to item19 are on the first screen, each found in
    // its name.
    EXPECT_GE(marks, 11u) << result.out.substr(runs, 3000);
    EXPECT_LT(marks, 200u) << result.out.substr(runs, 3000);
    EXPECT_NE(rest.find(" more runs elsewhere)"), std::string::npos) << result.out.substr(runs, 3000);
}

// A find with over half a million hits marks them a slice at a time, to
// the text's last line, and the search after it, which finds nothing, takes
// them all off the same way: the screen answers throughout.
TEST_F(TextScript, AFindWithHalfAMillionHitsAndTheSearchAfterItLeaveTheScreenAnswering)
{
    testsupport::MainLoopWatch watch;
    std::string text;
    std::size_t lines = 0;
    for (; text.size() < 8u * 1024 * 1024; ++lines) text += "hit of a find, hit of a find, hit of a find, hit of a find\n";
    std::ofstream(docs / "hits.txt", std::ios::binary) << text;
    const std::string last = std::to_string(lines - 1);
    auto result = run(openText("hits.txt", "hit of a find", "600") +
                      "button <search_bar.png>\n"
                      "type 1 hit\n"
                      "waitfor \" marked)\" 600\n"
                      "screen\n"
                      "scroll " + last + "\n"
                      "waitfor \" marked)\" 600\n"
                      "screen\n"
                      "scroll 1\n"
                      "type 1 no such words\n"
                      "waitgone \" marked)\" 600\n"
                      "scroll " + last + "\n"
                      "waitgone \" marked)\" 600\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    const auto marked = result.out.find("> screen\n");
    ASSERT_NE(marked, std::string::npos) << result.out.substr(0, 4000);
    EXPECT_NE(result.out.find(" marked)", marked), std::string::npos) << result.out.substr(marked, 3000);
    const auto after = result.out.rfind("> screen\n");
    EXPECT_NE(result.out.find("| hit of a find", after), std::string::npos) << result.out.substr(after, 3000);
    EXPECT_EQ(result.out.find(" marked)", after), std::string::npos) << result.out.substr(after, 3000);
}

// A text of 200 MB, made here: a find and a save each copy all of it, a
// part per turn of the main loop, and a theme picked for it colours it where
// it stands, so the console answers throughout; the find marks its one hit,
// the save writes the file again, whole, and the text stays whole after the
// pick. (A syntax pick is walked with the 50 MB text above.)
TEST_F(TextScript, AFindAThemeAndASaveOfAVeryLargeTextLeaveTheScreenAnswering)
{
    testsupport::MainLoopWatch watch;
    std::string line = "line of a very large text, with words enough to fill it out\n";
    std::string text;
    text.reserve(200u * 1024 * 1024 + line.size());
    for (int i = 1; text.size() < 200u * 1024 * 1024; ++i) text += std::to_string(i) + " " + line;
    const fs::path file = docs / "huge.txt";
    std::ofstream(file, std::ios::binary) << text;
    const auto lines = std::count(text.begin(), text.end(), '\n');
    // An old time on the file: a save gives it a new one.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(file, old);
    auto result = run(openText("huge.txt", "1 line of a very large text", "900") +
                      "button <search_bar.png>\n"
                      "type 1 ^1 line\n"
                      "waitfor \"1 marked\" 900\n"
                      "screen\n"
                      "button Done\n"
                      "button <settings_bar.png>\n"
                      "tap Theme\n"
                      "waitfor Midnight\n"
                      "tap Midnight\n"
                      "button Done\n"
                      "waitgone Theme\n"
                      "key -30001\n"
                      "waitgone Saving... 900\n"
                      "waitfor \", " + std::to_string(lines) + " lines\" 900\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out.substr(0, 4000);
    const auto found = result.out.find("> screen\n");
    ASSERT_NE(found, std::string::npos) << result.out.substr(0, 4000);
    EXPECT_NE(result.out.find("| 1 line of a very large text", found), std::string::npos)
        << result.out.substr(found, 3000);
    const auto last = result.out.rfind("> screen\n");
    EXPECT_NE(result.out.find("| 1 line of a very large text", last), std::string::npos)
        << result.out.substr(last, 3000);
    EXPECT_NE(fs::last_write_time(file), old) << "the save wrote the file";
    const std::string saved = slurp(file);
    EXPECT_EQ(saved.size(), text.size());
    EXPECT_TRUE(saved == text) << "the saved file is the text, whole";
}

// A quit right after a save of a text longer than a part of the save's copy
// waits for the save: the file is the edited text, whole, and no other file
// is left beside it.
TEST_F(TextScript, AQuitWhileALargeTextIsSavedLeavesItSavedWhole)
{
    std::string text;
    for (int i = 1; text.size() < 3 * SlicedTextCopy::kSliceUnits; ++i)
        text += std::to_string(i) + " line of a text saved as the program quits\n";
    const fs::path file = docs / "quit.txt";
    std::ofstream(file, std::ios::binary) << text;
    auto result = run(openText("quit.txt", "1 line of a text saved", "300") + "select 0\nedit X\nkey -30001\nquit\n");
    EXPECT_EQ(result.exitCode, 0) << result.out.substr(0, 4000);
    const std::string saved = slurp(file);
    EXPECT_EQ(saved.size(), text.size() + 1);
    EXPECT_TRUE(saved == "X" + text) << "the saved file is the edited text, whole";
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(docs))
        if (entry.path().filename().string()[0] != '.') names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"quit.txt"});
}

// Texts another program wrote in Latin 9 and in the Windows form of
// Shift_JIS open with automatic detection showing every character: the euro
// sign and the ligatures, the circled digits of the NEC extension.
TEST_F(TextScript, DetectedLatin9AndWindowsJapaneseShowTheirOwnCharacters)
{
    const std::string writer = "import sys\nopen(sys.argv[1], 'wb').write(sys.argv[2].encode(sys.argv[3]))\n";
    struct Fixture {
        const char *name;
        const char *text;
        const char *codec;
    };
    const Fixture fixtures[] = {
        {"euro.txt",
         "Le cœur de l'œuvre coûte 25 € : Ève et Noël ont mangé des crêpes à la fête. Où est passé l'ŒUVRE de Müller ? "
         "Ça déçoit énormément les élèves français, même à Noël, après l'été.",
         "iso8859_15"},
        {"maru.txt", "①②③ 日本語のテキストです。これは文字コードの判定を確認するための文章です。吾輩は猫である。", "cp932"},
    };
    for (const auto &f : fixtures) {
        std::string text = std::string(f.text) + "\n" + f.text + "\n";
        auto wrote = testsupport::runProgramCollecting(
            {"/usr/bin/env", "LC_ALL=C.UTF-8", "/usr/bin/python3", "-c", writer,
             (docs / f.name).string(), text, f.codec});
        ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
    }
    const std::string script = "tap Local\n"
                               "waitfor maru.txt\n"
                               "tap euro.txt\n"
                               "waitfor | Le cœur de l'œuvre coûte 25 € 60\n"
                               "back\n"
                               "waitfor maru.txt\n"
                               "tap maru.txt\n"
                               "waitfor | ①②③ 60\n"
                               "settle\n"
                               "screen\n";
    auto result = run(script);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("doesn't match"), std::string::npos) << result.out;
    const auto last = result.out.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("# maru.txt", last), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("| 日本語のテキストです。", last), std::string::npos) << result.out;
}

// The iPad, whose one viewer pane stays while the browser renames, moves and
// deletes: a documents folder holding report.txt (and the folders given),
// the script's transcript and the folder afterwards.
class IPadPaneScript : public TextScript {
protected:
    void SetUp() override { std::ofstream(docs / "report.txt", std::ios::binary) << "old text\n"; }
    testsupport::ProgramResult run(const std::string &script)
    {
        return TextScript::run(script, {"--idiom", "ipad", "--orientation", "landscape"});
    }

    // Types at the start of the shown text and saves with the editor's key.
    static inline const std::string kEditAndSave = "select 0\nedit new-\nkey -30001\nsettle\nscreen\n";
};

TEST_F(IPadPaneScript, SaveWritesTheShownFileWhereARenameAndAMoveTookIt)
{
    fs::create_directories(docs / "Archive");
    const std::string script = "tap Local\n"
                               "waitfor report.txt\n"
                               "tap report.txt\n"
                               "waitfor | old text\n"
                               "button Edit\n"
                               "accessory 0.1\n"
                               "type 1 report-final.txt\n"
                               "alert Save\n"
                               "waitfor {check_box.png} report-final.txt\n"
                               "tap report-final.txt\n"
                               "button Move to\n"
                               "tap Archive\n"
                               "button Save\n"
                               "waitfor [Edit]\n" +
                               kEditAndSave;
    auto result = run(script);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    EXPECT_EQ(slurp(docs / "Archive" / "report-final.txt"), "new-old text\n");
    EXPECT_FALSE(fs::exists(docs / "report.txt")) << slurp(docs / "report.txt");
    EXPECT_FALSE(fs::exists(docs / "report-final.txt"));
}

TEST_F(IPadPaneScript, DeletingTheShownFileAfterARelistingClearsThePaneAndSaveBringsNothingBack)
{
    // The new folder makes a new listing: its records are not the one the
    // pane was given.
    const std::string script = "tap Local\n"
                               "waitfor report.txt\n"
                               "tap report.txt\n"
                               "waitfor | old text\n"
                               "button <add_item_bar.png>\n"
                               "alert New Folder\n"
                               "waitfor == Alert: New Folder ==\n"
                               "type 1 Fresh\n"
                               "alert Save\n"
                               "waitfor Fresh\n"
                               "button Edit\n"
                               "tap report.txt\n"
                               "button Delete\n"
                               "alert Delete\n"
                               "waitfor #  [Action]\n" +
                               kEditAndSave;
    auto result = run(script);
    // The pane emptied itself (its title went) when the file was deleted.
    EXPECT_EQ(result.out.find("! \"#  [Action]\" did not show"), std::string::npos) << result.out;
    EXPECT_FALSE(fs::exists(docs / "report.txt")) << slurp(docs / "report.txt");
    const auto last = result.out.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("old text", last), std::string::npos) << result.out;
}

TEST_F(TextScript, WithShowLineNumberOnTheNumbersStandBesideTheLinesOnScreen)
{
    std::string text;
    for (int i = 1; i <= 3000; ++i) text += "text of line " + std::to_string(i) + "\n";
    std::ofstream(docs / "long.txt", std::ios::binary) << text;
    // "Show Line Number" is on from the start; off and on again, it stays.
    // Each change reads the text again into a new view: the script waits
    // for the view of each setting before it goes on.
    const std::string script = "tap Local\n"
                               "waitfor long.txt\n"
                               "tap long.txt\n"
                               "waitfor \"1 | text of line 1\"\n"
                               "screen\n"
                               "button <settings_bar.png>\n"
                               "tap Show Line Number\n"
                               "button Done\n"
                               "waitgone \"1 | text of line 1\"\n"
                               "button <settings_bar.png>\n"
                               "tap Show Line Number\n"
                               "button Done\n"
                               "waitfor \"1 | text of line 1\"\n"
                               "scroll 2900\n";
    auto result = run(script);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const auto first = result.out.find("> screen\n");
    ASSERT_NE(first, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n 1 | text of line 1\n 2 | text of line 2\n", first), std::string::npos) << result.out;
    const auto scrolled = result.out.find("> scroll 2900\n");
    ASSERT_NE(scrolled, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n2900 | text of line 2900\n2901 | text of line 2901\n", scrolled), std::string::npos)
        << result.out.substr(scrolled);
}

// The numbers the screen printed after a command, in order: the "N | "
// lines of its text view.
std::string numberedLines(const std::string &out, const std::string &command)
{
    const auto at = out.rfind("> " + command + "\n");
    if (at == std::string::npos) return {};
    const auto end = out.find("\n> ", at + 1);
    std::istringstream screen(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
    std::string line, numbered;
    while (std::getline(screen, line))
        if (line.find(" | ") != std::string::npos && line.find_first_not_of(' ') < line.find(" | ")) numbered += line + "\n";
    return numbered;
}

// With the keyboard up, lines typed in take numbers at once, and a font
// change kept over the edit ("Keep Changes") leaves each number level with
// its own line.
TEST_F(TextScript, LineNumbersFollowAnEditAndAFontChangeKeptOverIt)
{
    std::ofstream(docs / "t.txt", std::ios::binary) << "alpha\nbeta\ngamma\n";
    auto result = run("tap Local\n"
                      "waitfor t.txt\n"
                      "tap t.txt\n"
                      "waitfor \"1 | alpha\"\n"
                      "select 5\n"
                      "edit \\nnew one\\nnew two\n"
                      "screen\n"
                      "button <settings_bar.png>\n"
                      "tap Font Size\n"
                      "tap 20 pt\n"
                      "waitfor == Alert: Unsaved Changes ==\n"
                      "alert Keep Changes\n"
                      "button Done\n"
                      "waitgone Show Line Number\n"
                      "edit !\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::string expected = "1 | alpha\n2 | new one\n3 | new two\n4 | beta\n5 | gamma\n";
    EXPECT_EQ(numberedLines(result.out, "screen"), expected) << result.out;
    EXPECT_EQ(numberedLines(result.out, "edit !"), "1 | alpha\n2 | new one\n3 | new two!\n4 | beta\n5 | gamma\n")
        << result.out;
    EXPECT_EQ(slurp(docs / "t.txt"), "alpha\nbeta\ngamma\n") << "nothing saved";
}

// Switching line numbers over an unsaved edit and keeping the edit shows at
// once: the column goes and comes back with no further typing, and the edit
// stays unsaved.
TEST_F(TextScript, LineNumberSwitchKeptOverAnEditShowsAtOnce)
{
    std::ofstream(docs / "t.txt", std::ios::binary) << "alpha\nbeta\n";
    auto result = run("tap Local\n"
                      "waitfor t.txt\n"
                      "tap t.txt\n"
                      "waitfor \"1 | alpha\"\n"
                      "select 5\n"
                      "edit x\n"
                      "button <settings_bar.png>\n"
                      "tap Show Line Number\n"
                      "waitfor == Alert: Unsaved Changes ==\n"
                      "alert Keep Changes\n"
                      "button Done\n"
                      "waitgone \"1 | alphax\"\n"
                      "screen\n"
                      "button <settings_bar.png>\n"
                      "tap Show Line Number\n"
                      "waitfor == Alert: Unsaved Changes ==\n"
                      "alert Keep Changes\n"
                      "button Done\n"
                      "waitfor \"2 | beta\"\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const auto off = result.out.rfind("> screen\n");
    ASSERT_NE(off, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n| alphax\n| beta\n", off), std::string::npos) << result.out.substr(off);
    EXPECT_NE(result.out.find("1 | alphax\n2 | beta\n", off), std::string::npos) << result.out.substr(off);
    EXPECT_EQ(slurp(docs / "t.txt"), "alpha\nbeta\n") << "nothing saved";
}

// The settings screen acts on the editor that shows the text now: after two
// changes on one screen, each reading the text again into a new editor, the
// syntax and theme picked there apply to the editor shown and stay through a
// later change; a find typed into the find bar marks its hits.
TEST_F(TextScript, SyntaxAndThemePickedAfterTwoChangesApplyAndStayAndTheFindBarFinds)
{
    std::ofstream(docs / "code.txt", std::ios::binary) << "% a comment\n/x 42 def\n(text) show\n";
    auto result = run("tap Local\n"
                      "waitfor code.txt\n"
                      "tap code.txt\n"
                      "waitfor \"1 | % a comment\"\n"
                      "button <settings_bar.png>\n"
                      "tap Show Line Number\n"
                      "tap Show Line Number\n"
                      "tap Syntax Definiation\n"
                      "waitfor Objective-C++\n"
                      "tap C\n"
                      "tap Theme\n"
                      "waitfor Midnight\n"
                      "tap Midnight\n"
                      "button Done\n"
                      "waitfor \"1 | % a comment\"\n"
                      "waitgone (Loading...)\n"
                      "button <settings_bar.png>\n"
                      "tap Show Line Number\n"
                      "button Done\n"
                      "waitgone \"1 | % a comment\"\n"
                      "waitgone (Loading...)\n"
                      "button <settings_bar.png>\n"
                      "screen\n"
                      "button Done\n"
                      "waitgone Syntax Definiation\n"
                      "button <search_bar.png>\n"
                      "type 1 \\d+\n"
                      "waitfor \"1 marked\"\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    // A new settings screen, after the later change, reads the editor shown
    // then: it keeps both picks.
    const auto screen = result.out.find("> screen\n");
    ASSERT_NE(screen, std::string::npos) << result.out;
    const std::string settings = result.out.substr(screen, result.out.find("> button Done", screen) - screen);
    EXPECT_NE(settings.find("Syntax Definiation — C  >"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Theme — Midnight"), std::string::npos) << settings;
    EXPECT_NE(result.out.find("bar field: [", result.out.find("> type 1")), std::string::npos) << result.out;
}

// A large JSON is coloured slice by slice after it shows; commands typed
// meanwhile are answered in order, each with its screen, while that work
// goes on.
TEST_F(TextScript, CommandsWhileALargeJsonIsColouredAreAnsweredInOrderWithTheirScreens)
{
    // No main-loop block may grow with the text.
    testsupport::MainLoopWatch watch;
    {
        std::ofstream json(docs / "big.json", std::ios::binary);
        json << "[\n";
        for (int i = 0; i < 20000; ++i)
            json << "  {\"id\": " << i << ", \"name\": \"item " << i << "\", \"ok\": true, \"none\": null},\n";
        json << "  {\"last\": 424242}\n]\n";
    }
    auto result = run("tap Local\n"
                      "waitfor big.json\n"
                      "tap big.json\n"
                      "waitfor \"| [\"\n"
                      "screen\n"
                      "select 3\n"
                      "screen\n"
                      "back\n"
                      "waitfor big.json\n"
                      "screen\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.find("\n! "), std::string::npos) << result.out;
    std::size_t at = 0;
    for (const char *answer : {"> screen\n[< My Documents] # big.json", "> select 3\n[< My Documents] # big.json",
                               "> screen\n[< My Documents] # big.json",
                               "> back\n", "> screen\n[< Corblin] # My Documents"}) {
        at = result.out.find(answer, at);
        ASSERT_NE(at, std::string::npos) << answer << "\n" << result.out;
        ++at;
    }
    EXPECT_NE(result.out.find("(caret 2:2", result.out.find("> select 3")), std::string::npos) << result.out;
}

} // namespace
