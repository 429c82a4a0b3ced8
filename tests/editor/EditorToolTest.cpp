// editor-tool driven by a console script: open a C file, type, find and
// step, change theme and font, save with the key row; the file and the
// transcript are checked. Also its refusals and exit codes.
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

struct Run {
    int status;
    std::string out;
};

Run runTool(const std::vector<std::string> &args)
{
    std::string command = std::string("'") + EDITOR_TOOL + "'";
    for (auto &a : args) command += " '" + a + "'";
    command += " 2>&1";
    Run run{-1, {}};
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The runs printed by the last "runs" before a marker line.
std::string section(const std::string &out, const std::string &from, const std::string &to)
{
    auto a = out.find(from);
    auto b = out.find(to, a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return {};
    return out.substr(a, b - a);
}

} // namespace

TEST(EditorTool, AScriptTypesFindsStepsChangesThemeAndFontAndSaves)
{
    testsupport::TempDir dir;
    std::string file = dir.path() + "/hello.c";
    writeFile(file, "int main(void) {\n    return 0;\n}\n");
    std::string script = dir.path() + "/script.txt";
    writeFile(script, "select 27\n"
                      "edit \\n  x = 1;\n"
                      "key -9999 5\n"
                      "key -10000 1\n"
                      "wait 0.5\n"
                      "runs\n"
                      "# find: both hits of the pattern, then step to the second\n"
                      "button Find\n"
                      "type 1 \\d\n"
                      "wait 1.5\n"
                      "button <search_next>\n"
                      "button <search_next>\n"
                      "runs\n"
                      "button Done\n"
                      "button Theme\n"
                      "tap Midnight\n"
                      "wait 0.5\n"
                      "runs\n"
                      "button Font\n"
                      "tap 20 pt\n"
                      "button Font\n"
                      "back\n"
                      "key -30001\n");
    auto run = runTool({"--home", dir.path() + "/home", "--script", script, file});
    ASSERT_EQ(run.status, 0) << run.out;
    // Typed with auto-indent, then "]" from the key row's pop-up, then a tab.
    EXPECT_EQ(readFile(file), "int main(void) {\n    return\n      x = 1;]\t 0;\n}\n");
    EXPECT_NE(run.out.find("# hello.c [Find] [Syntax] [Theme] [Font]"), std::string::npos);
    EXPECT_NE(run.out.find("(saved hello.c)"), std::string::npos);

    std::string typed = section(run.out, "> runs", "> button Find");
    EXPECT_NE(typed.find("2 5+6 fg="), std::string::npos) << "\"return\" coloured as a keyword:\n" << typed;
    std::string found = section(run.out, "> button <search_next>", "> button Done");
    found = found.substr(std::min(found.size(), found.find("> runs")));
    // "\d" finds "1" and "0" on line 3; two steps make the second current
    // (orange) and the first a plain hit again (yellow).
    EXPECT_NE(found.find("3 11+1 fg=#2020DF bg=#FFFF00"), std::string::npos) << found;
    EXPECT_NE(found.find("3 16+1 fg=#2020DF bg=#FF8000"), std::string::npos) << found;
    std::string midnight = section(run.out, "> tap Midnight", "> button Font");
    midnight = midnight.substr(std::min(midnight.size(), midnight.find("> runs")));
    std::string keywordBefore = typed.substr(typed.find("2 5+6 fg="), 16);
    EXPECT_EQ(midnight.find(keywordBefore), std::string::npos) << "the keyword takes Midnight's colour";
    EXPECT_EQ(midnight.find("bg="), std::string::npos) << "Done cleared the marks";
    // The font picker shows the size picked last.
    auto fonts = run.out.rfind("> button Font");
    EXPECT_NE(run.out.find("20 pt  \u2713", fonts), std::string::npos);
    // The theme was stored for the next editor.
    EXPECT_NE(readFile(dir.path() + "/home/Library/Preferences/defaults.plist").find("Midnight"), std::string::npos);
}

TEST(EditorTool, BadFilesAndUsageEndWithTheirCodes)
{
    testsupport::TempDir dir;
    std::string latin1 = dir.path() + "/latin1.c";
    writeFile(latin1, "char *s = \"caf\xe9\";\n");
    auto run = runTool({"--home", dir.path() + "/home", latin1});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("not UTF-8"), std::string::npos);
    EXPECT_EQ(readFile(latin1), "char *s = \"caf\xe9\";\n") << "the file is left alone";

    EXPECT_EQ(runTool({dir.path() + "/missing.c"}).status, 1);
    EXPECT_EQ(runTool({}).status, 2);
    EXPECT_EQ(runTool({"--font", "huge", latin1}).status, 2);
    EXPECT_EQ(runTool({"--idiom", "watch", latin1}).status, 2);

    std::string file = dir.path() + "/ok.c";
    writeFile(file, "int x;\n");
    std::string script = dir.path() + "/bad.txt";
    writeFile(script, "key -1234\nkey -9999 9\n");
    run = runTool({"--home", dir.path() + "/home", "--script", script, file});
    EXPECT_EQ(run.status, 1) << "refused commands in a script";
    EXPECT_NE(run.out.find("! no key -1234 in the key row"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("! key <tag> [<choice 1 to 5>]"), std::string::npos) << run.out;
    EXPECT_EQ(readFile(file), "int x;\n");
}

TEST(EditorTool, TheLineNumberColumnPrintsBesideTheVisibleLinesOnly)
{
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/long.txt";
    std::string text;
    for (int i = 1; i <= 125000; ++i) text += "text of line " + std::to_string(i) + "\n";
    writeFile(file, text);
    const std::string script = dir.path() + "/numbers.txt";
    // The column numbers its rows once the long text is laid out (a slice
    // a turn).
    writeFile(script, "waitfor 1 | text of line 1 60\nscreen\nscroll 120000\n");
    auto run = runTool({"--line-numbers", file, "--script", script});
    ASSERT_EQ(run.status, 0) << run.out;
    // Each number stands level with its own line, at the start and after
    // the scroll, right-aligned to the widest number on screen.
    EXPECT_NE(run.out.find("\n 1 | text of line 1\n 2 | text of line 2\n"), std::string::npos) << run.out.substr(0, 2000);
    const auto scrolled = run.out.find("> scroll 120000\n");
    ASSERT_NE(scrolled, std::string::npos);
    const std::string after = run.out.substr(scrolled);
    EXPECT_NE(after.find("\n120000 | text of line 120000\n120001 | text of line 120001\n"), std::string::npos)
        << after.substr(0, 3000);
    // Only the rows on screen print: a few dozen, never every line.
    size_t lines = 0;
    for (size_t at = after.find(" | text of line "); at != std::string::npos; at = after.find(" | text of line ", at + 1)) ++lines;
    EXPECT_GT(lines, 5u);
    EXPECT_LT(lines, 200u);
    // Without the column the lines print as before.
    writeFile(script, "screen\nscroll 120000\n");
    run = runTool({file, "--script", script});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("\n| text of line 120000\n"), std::string::npos) << run.out.substr(0, 2000);
}

// With the keyboard up, lines typed in take their numbers at once, and after
// a new font each number stays level with its own line.
TEST(EditorTool, TheLineNumberColumnFollowsAnEditAndAFontChange)
{
    testsupport::TempDir dir;
    const std::string file = dir.path() + "/t.txt";
    writeFile(file, "alpha\nbeta\ngamma\n");
    const std::string script = dir.path() + "/numbers.txt";
    writeFile(script, "select 5\nedit \\nnew one\\nnew two\nscreen\nbutton Font\ntap 20 pt\nedit !\n");
    auto run = runTool({"--line-numbers", file, "--script", script});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string typed = section(run.out, "> screen\n", "> button Font");
    EXPECT_NE(typed.find("\n1 | alpha\n2 | new one\n3 | new two\n4 | beta\n5 | gamma\n"), std::string::npos) << typed;
    const auto after = run.out.find("> edit !\n");
    ASSERT_NE(after, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n1 | alpha\n2 | new one\n3 | new two!\n4 | beta\n5 | gamma\n", after), std::string::npos)
        << run.out.substr(after);
}

// One backspace removes one character as the user sees it, and the save
// writes what is left: CR LF goes as one line break (no lone CR is left),
// an emoji with its skin tone, a letter with its combining accent and a
// flag go whole. The caret is placed in UTF-16 units.
TEST(EditorTool, BackspaceRemovesOneWholeCharacterAndTheSaveKeepsTheRest)
{
    struct Case {
        const char *name;
        std::string text;
        int caret;
        std::string saved;
    };
    const std::vector<Case> cases = {
        {"plain ASCII", "ab\ncd\n", 2, "a\ncd\n"},
        {"CR LF at a line start", "one\r\ntwo\r\n", 5, "onetwo\r\n"},
        {"CR LF at the end", "one\r\n", 5, "one"},
        {"emoji with skin tone", "a\U0001F44D\U0001F3FDb\n", 5, "ab\n"},
        {"joined family emoji", "x\U0001F469\u200D\U0001F469\u200D\U0001F467\n", 9, "x\n"},
        {"combining accent", "cafe\u0301!\n", 5, "caf!\n"},
        {"two flags, the last goes", "\U0001F1F8\U0001F1EA\U0001F1EB\U0001F1EE\n", 8, "\U0001F1F8\U0001F1EA\n"},
    };
    testsupport::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.path() + "/t.txt";
        writeFile(file, c.text);
        const std::string script = dir.path() + "/backspace.txt";
        writeFile(script, "select " + std::to_string(c.caret) + "\nedit \\b\nkey -30001\n");
        auto run = runTool({"--home", dir.path() + "/home", "--script", script, file});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("(saved t.txt)"), std::string::npos) << run.out;
        EXPECT_EQ(readFile(file), c.saved);
    }
}

// A caret or selection asked for inside a character (select counts UTF-16
// units, an emoji takes two) moves to the nearest boundary: what is typed
// there goes beside the character or replaces it whole, and the save keeps
// every other character intact (no U+FFFD in the file).
TEST(EditorTool, SelectInsideACharacterTypesBesideItAndTheSaveKeepsItWhole)
{
    struct Case {
        const char *name;
        const char *select;
        const char *edit;
        std::string saved;
    };
    const std::vector<Case> cases = {
        {"newline inside the emoji", "1", "\\n", "\n\U0001F600 smile\n"},
        {"letter inside the emoji", "1", "x", "x\U0001F600 smile\n"},
        {"range from inside the emoji", "1 2", "x", "xsmile\n"},
        {"inside the second emoji", "4", "-", "\U0001F600 -\U0001F642\n"},
    };
    testsupport::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.path() + "/smile.txt";
        writeFile(file, c.select == std::string("4") ? "\U0001F600 \U0001F642\n" : "\U0001F600 smile\n");
        const std::string script = dir.path() + "/select.txt";
        writeFile(script, std::string("select ") + c.select + "\nedit " + c.edit + "\nkey -30001\n");
        auto run = runTool({"--home", dir.path() + "/home", "--script", script, file});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("(saved smile.txt)"), std::string::npos) << run.out;
        EXPECT_EQ(readFile(file), c.saved);
        EXPECT_EQ(run.out.find("OakWatchLeaks"), std::string::npos) << "the editor is freed before the exit:\n" << run.out;
    }
}
