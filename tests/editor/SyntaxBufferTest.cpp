// Syntax definitions, the grammar index and the syntax buffer, on the
// grammars shipped in the build's resources.
#include "editor/BundleIndex.h"
#include "editor/CodeEditorSyntax.h"
#include "editor/SyntaxBuffer.h"

#include "mordax_build_config.h"
#include "platform/dispatch/Delay.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Utf8.h"
#include "tests/support/common/ScopedContainer.h"

#include <bundles/index.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <shared_mutex>
#include <sstream>
#include <thread>

namespace {

// Runs `load` and returns the scopes of the items it appended to the shared index. The index
// belongs to the process and keeps what earlier tests loaded, so the result is the tail past the
// old size, in the order of insertion. It relies on `load` adding at the end: an insert further
// forward would shift old items into the result.
std::vector<std::string> scopesAddedBy(const std::function<void()> &load)
{
    // A reference, because the loop below must see the list after `load` has grown it.
    auto &items = vantrel::bundle_index_t::shared().items;
    std::size_t before = items.size();
    load();
    std::vector<std::string> out;
    for (std::size_t i = before; i < items.size(); ++i) out.push_back(items[i]->value_for_field("scopeName"));
    return out;
}

// One file name and the syntax name the guess must give for it. The pointers are to string
// literals, so copies of a case stay valid.
struct GuessCase {
    const char *file;
    const char *syntax;
};

class GuessTest : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessTest, ExtensionChoosesTheSyntax)
{
    // The name given here has no part in the result: the guess works on its own argument.
    CodeEditorSyntax syntax("x.txt", std::make_shared<CodeEditorTheme>());
    EXPECT_EQ(syntax.guessSyntaxNameByFileName(GetParam().file), GetParam().syntax);
}

// "Plain text", with a space, is a syntax with its own grammar, while "PlainText" is the answer
// when nothing matches. Case matters for some extensions: .c and .C differ, as do .m and .M, yet
// .PL still finds Perl. The last extension alone decides, so style.css.erb does not become CSS,
// and in .bashrc the part after the leading dot counts as the extension.
INSTANTIATE_TEST_SUITE_P(
    Syntax, GuessTest,
    ::testing::Values(GuessCase{"main.c", "C"}, GuessCase{"main.cpp", "C++"}, GuessCase{"notes.txt", "Plain text"},
                      GuessCase{"README", "PlainText"}, GuessCase{"data.bin", "PlainText"},
                      GuessCase{"Rakefile", "PlainText"}, GuessCase{"script.PL", "Perl"}, GuessCase{"main.C", "C++"},
                      GuessCase{"view.M", "Objective-C++"}, GuessCase{"view.m", "Objective-C"},
                      GuessCase{"shared.h", "Objective-C"}, GuessCase{"page.jsp", "JSP"},
                      GuessCase{"build.SConstruct", "Python"}, GuessCase{".bashrc", "Shell-Unix-Bash"},
                      GuessCase{"style.css.erb", "PlainText"}, GuessCase{"archive.tar.gz", "PlainText"}),
    [](const auto &info) {
        // gtest accepts letters, digits and underscores in a test name and needs each name to be
        // unique. "main.c" becomes main_c and "main.C" becomes main_C, so case keeps them apart.
        // The cast is needed because isalnum is undefined for negative char values.
        std::string n;
        for (char c : std::string(info.param.file)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST(Syntax, LoadsTheListInStoredOrderIntoTheIndex)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    std::shared_ptr<CodeEditorSyntax> syntax;
    // Constructing the syntax already loads: the file name picks C++, whose own grammar enters the
    // index first and the one it depends on after it.
    auto added = scopesAddedBy([&] { syntax = std::make_shared<CodeEditorSyntax>("main.cpp", theme); });
    EXPECT_EQ(added, (std::vector<std::string>{"source.cpp", "source.c"}));
    EXPECT_EQ(syntax->syntaxName(), "C++");
    ASSERT_TRUE(syntax->buf());

    added = scopesAddedBy([&] { syntax->setSyntaxName("PHP"); });
    EXPECT_EQ(added, (std::vector<std::string>{"text.html.php", "source.php", "text.html.basic", "source.sql", "source.css",
                                               "source.json", "text.xml", "source.python", "source.regexp.python"}));
    // text.xml came in with PHP just before and is expected again, so a load does not look for
    // scopes the index already has.
    added = scopesAddedBy([&] { syntax->setSyntaxName("C#"); });
    EXPECT_EQ(added, (std::vector<std::string>{"source.cs", "text.xml"})) << "C# keeps its later list";
    added = scopesAddedBy([&] {
        syntax->setSyntaxName("C");
        syntax->setSyntaxName("C");
    });
    EXPECT_EQ(added, (std::vector<std::string>{"source.c", "source.c"})) << "every load adds items again";
    // The first item is the bundle itself. It was there before the first load above, or its entry
    // would have shown up in that list.
    EXPECT_EQ(vantrel::bundle_index_t::shared().items.front()->name(), "Fixtures Bundle");
    EXPECT_EQ(vantrel::bundle_index_t::shared().items.front(), vantrel::bundle_index_t::shared().bundle);

    // A name that is not a syntax loads nothing and keeps the syntax.
    auto buffer = syntax->buf();
    added = scopesAddedBy([&] { syntax->setSyntaxName("PlainText"); });
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(syntax->syntaxName(), "C");
    // Comparing the pointers checks that it is the same buffer object, not an equal one built
    // anew.
    EXPECT_EQ(syntax->buf(), buffer);
}

TEST(Syntax, AMissingDependencyIsSkippedAndAMissingOwnFileLoadsNothing)
{
    testsupport::ScopedContainer container;
    // This directory gets just the three files copied below, so a load that asks for any other
    // syntax finds no file.
    std::string dir = container.home() + "/res";
    std::filesystem::create_directories(dir);
    for (auto name : {"Shell-Unix-Bash", "Textile", "Markdown"})
        std::filesystem::copy_file(std::string(MORDAX_DEFAULT_RESOURCES) + "/" + name + ".plist.syn",
                                   dir + "/" + name + ".plist.syn");
    // The resources path is shared by the whole process and has to be reset at the end, or later
    // tests would look in this directory. The checks in between are EXPECTs, which do not return
    // on failure, so a failed one still reaches the reset.
    platform::Container::shared().setResourcesPath(dir);
    auto theme = std::make_shared<CodeEditorTheme>();
    std::shared_ptr<CodeEditorSyntax> syntax;
    auto added = scopesAddedBy([&] { syntax = std::make_shared<CodeEditorSyntax>("run.sh", theme); });
    EXPECT_EQ(added, (std::vector<std::string>{"source.shell", "text.html.textile", "text.html.markdown"}));
    EXPECT_EQ(syntax->syntaxName(), "Shell-Unix-Bash");
    EXPECT_TRUE(syntax->buf());
    // "C" is a real syntax whose file is absent here, and nullopt is no name at all. Both give an
    // empty result.
    EXPECT_FALSE(syntax->loadSyntaxFileWithName(std::string("C")));
    EXPECT_FALSE(syntax->loadSyntaxFileWithName(std::nullopt));
    platform::Container::shared().resetResourcesPath();
}

// --- Every shipped syntax

const std::map<std::string, std::string> kRootScopes = {
    {"Plain text", "text.plain"}, {"JavaScript", "source.js"}, {"Objective-C", "source.objc"},
    {"Objective-C++", "source.objcpp"}, {"PHP", "text.html.php"}, {"C#", "source.cs"}, {"Perl", "source.perl"},
    {"C++", "source.cpp"}, {"C", "source.c"}, {"CSS", "source.css"}, {"Python", "source.python"},
    {"HTML", "text.html.basic"}, {"JSON", "source.json"}, {"JSP", "text.html.jsp"}, {"Ruby", "source.ruby"},
    {"SQL", "source.sql"}, {"Java", "source.java"}, {"Shell-Unix-Bash", "source.shell"},
    {"Textile", "text.html.textile"}, {"Markdown", "text.html.markdown"}, {"XML", "text.xml"},
    {"XSL", "text.xml.xsl"}, {"Postscript", "source.postscript"}, {"Lua", "source.lua"}};

TEST(Syntax, EverySyntaxLoadsWithItsRootScopeAndNoGrammarOrPatternError)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    CodeEditorSyntax syntax("x", theme);
    // The count matches the entries of kRootScopes. A new syntax needs a row there too, since at()
    // throws for a name it does not hold.
    ASSERT_EQ(syntax.syntaxFileNames().size(), 24u);
    for (auto &name : syntax.syntaxFileNames()) {
        // The capture spans the load and a first parse, so messages from either step are seen.
        testing::internal::CaptureStderr();
        auto buffer = syntax.loadSyntaxFileWithName(name);
        ASSERT_TRUE(buffer) << name;
        auto blocks = buffer->parse(u"x = 1\n");
        std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(messages.find("grammar missing"), std::string::npos) << name << ": " << messages;
        EXPECT_EQ(messages.find("bad "), std::string::npos) << name << ": " << messages;
        ASSERT_FALSE(blocks.empty()) << name;
        ASSERT_TRUE(blocks.front().scope);
        // The path lists its scopes from the root inwards, separated by spaces, and the part
        // before the first space is the root. With a single scope find() gives npos and substr
        // keeps the whole string.
        std::string const path = blocks.front().scope->to_string();
        EXPECT_EQ(path.substr(0, path.find(' ')), kRootScopes.at(name)) << name;
    }
}

// --- The syntax buffer

std::shared_ptr<SyntaxBuffer> bufferFor(const std::string &name, std::shared_ptr<CodeEditorTheme> theme)
{
    // The syntax object dies on return, and the shared pointer keeps the buffer alive without it.
    CodeEditorSyntax syntax("x", theme);
    return syntax.loadSyntaxFileWithName(name);
}

// Walks the blocks with the offset where the next must start. Blocks of 3, 1 and 2 units have to
// start at 0, 3 and 4 and end at 6. A gap, an overlap or an empty block fails, and an empty list
// passes only for length 0.
void expectContiguous(const std::vector<SyntaxBlock> &blocks, int32_t length)
{
    int32_t at = 0;
    for (auto &b : blocks) {
        EXPECT_EQ(b.location, at);
        EXPECT_GT(b.length, 0);
        at += b.length;
    }
    EXPECT_EQ(at, length);
}

TEST(SyntaxBufferParse, BlocksCoverTheTextInUnitsWithoutGaps)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    auto buffer = bufferFor("C", theme);
    ASSERT_TRUE(buffer);
    auto blocks = buffer->parse(u"int x;");
    expectContiguous(blocks, 6);
    EXPECT_NE(blocks.front().scope->to_string().find("storage.type"), std::string::npos);

    // Units above 127 are one byte each: offsets stay the text's units.
    auto wide = buffer->parse(u"é = 1 /* ü */");
    // The text has 13 units but 15 bytes in UTF-8. Were offsets counted in UTF-8 bytes, the
    // two-byte é would move the digit from 4 to 5, which the search below would notice.
    expectContiguous(wide, 13);
    EXPECT_EQ(wide.back().location + wide.back().length, 13);
    EXPECT_NE(wide.back().scope->to_string().find("comment"), std::string::npos);
    bool numberAt4 = false;
    for (auto &b : wide)
        if (b.location == 4 && b.scope->to_string().find("constant.numeric") != std::string::npos) numberAt4 = true;
    EXPECT_TRUE(numberAt4);

    EXPECT_TRUE(buffer->parse(u"").empty());
    // Built in pieces because a literal with the NUL inside would be cut there when converted to a
    // string. The result has 13 units, of which the parse covers the 6 before the NUL.
    std::u16string withNul = u"int a;";
    withNul += char16_t(0);
    withNul += u"int b;";
    expectContiguous(buffer->parse(withNul), 6);

    // Each parse sees only its own text: a window inside a comment is code.
    buffer->parse(u"/* open");
    auto after = buffer->parse(u"int y;");
    EXPECT_EQ(after.front().scope->to_string().find("comment"), std::string::npos);
}

// A PHP file is HTML with PHP islands: the HTML around the islands takes
// HTML's scopes, the code inside <?php ... ?> and <?= ... ?> (also in an
// attribute value) PHP's, and the island's tags are its own punctuation.
TEST(SyntaxBufferParse, APhpFileIsHtmlWithPhpIslands)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    CodeEditorSyntax syntax("page.php", theme);
    ASSERT_EQ(syntax.syntaxName(), "PHP");
    ASSERT_TRUE(syntax.buf());
    // The page is plain ASCII, so an offset found in this byte string is also the offset in units
    // that the blocks use.
    const std::string text = "<html>\n<body class=\"main\">\n<h1>Hello</h1>\n"
                             "<?php if ($count > 1) { echo \"many\"; } ?>\n"
                             "<p title=\"<?= $title ?>\">x + y</p>\n</body>\n</html>\n";
    const std::u16string units = platform::utf16FromUTF8(text);
    auto blocks = syntax.buf()->parse(units);
    expectContiguous(blocks, static_cast<int32_t>(units.size()));
    // The scope path of the block holding an offset.
    auto scopeAt = [&](std::size_t at) {
        // The two fallback strings are not scope paths, so a probe that lands on either fails the
        // root check below and shows the reason in its message.
        for (auto &b : blocks)
            if (at >= static_cast<std::size_t>(b.location) && at < static_cast<std::size_t>(b.location + b.length))
                return b.scope ? b.scope->to_string() : std::string("(none)");
        return std::string("(outside)");
    };
    auto has = [](const std::string &path, const std::string &atom) { return path.find(atom) != std::string::npos; };
    // A probe looks at the block holding the first character of its needle.
    struct Probe {
        std::string needle;
        std::size_t from; // where the search starts
        const char *within; // "": the page's text, with no scope of its own
        bool php;           // inside an island (its code, not its tags)
    };
    // Needles are chosen so that the first match from `from` is the wanted place. "1)" finds the
    // number in the condition, where a bare "1" would stop at the h1 tag.
    const std::vector<Probe> probes = {
        {"html", 0, "entity.name.tag", false},
        {"class", 0, "entity.other.attribute-name", false},
        {"main", 0, "string.quoted.double", false},
        {"h1", 0, "entity.name.tag", false},
        {"Hello", 0, "", false},
        {"<?php", 0, "punctuation.section.embedded.begin.php", false},
        {"if", text.find("<?php"), "keyword.control", true},
        {"$count", 0, "variable", true},
        {"1)", 0, "constant.numeric", true},
        {"\"many\"", 0, "string", true},
        {"?>", 0, "punctuation.section.embedded.end.php", false},
        {"<?=", 0, "punctuation.section.embedded.begin.php", false},
        {"$title", 0, "variable", true},
        {"x + y", 0, "", false},
        {"body>", text.find("x + y"), "entity.name.tag", false},
    };
    for (auto &probe : probes) {
        const std::size_t at = text.find(probe.needle, probe.from);
        ASSERT_NE(at, std::string::npos) << probe.needle;
        const std::string path = scopeAt(at);
        // rfind with position 0 tries the start alone, which makes this a test for a prefix:
        // islands too stay under the page's root scope.
        EXPECT_EQ(path.rfind("text.html.php", 0), 0u) << probe.needle << ": " << path;
        if (*probe.within) EXPECT_TRUE(has(path, probe.within)) << probe.needle << ": " << path;
        else EXPECT_EQ(path, "text.html.php") << probe.needle;
        // Checked both ways: island code must carry source.php, while the HTML and the island's
        // own tags must not.
        EXPECT_EQ(has(path, "source.php"), probe.php) << probe.needle << ": " << path;
        if (probe.php) EXPECT_FALSE(has(path, "entity.name.tag")) << probe.needle << ": " << path;
    }
}

TEST(SyntaxBufferParse, WithoutAThemeEveryBlockIsBlueWithNoScope)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    auto buffer = bufferFor("C", theme);
    // The test's own reference goes first, then the buffer's theme is replaced by an empty one, so
    // nothing here still supplies colours.
    theme.reset();
    buffer->setTheme({});
    auto blocks = buffer->parse(u"int x; // c");
    ASSERT_FALSE(blocks.empty());
    for (auto &b : blocks) {
        EXPECT_EQ(b.fgcolor, UIColor::blueColor());
        EXPECT_FALSE(b.scope);
    }
}

// --- Whole texts

// The colour of every unit, as the blocks or the runs give it.
std::vector<UIColor> unitColours(const std::vector<SyntaxBlock> &blocks)
{
    // Spreads blocks into one colour per unit, so two results can be compared even when they split
    // the text differently. A block with no colour counts as a default UIColor.
    std::vector<UIColor> out;
    for (auto &b : blocks) out.insert(out.end(), static_cast<std::size_t>(b.length), b.fgcolor.value_or(UIColor{}));
    return out;
}

// The same expansion for runs, whose colour is an index into the palette. It also checks the form
// of the runs: none is empty, and neighbours have different indices.
std::vector<UIColor> unitColours(const ColourRuns &runs)
{
    std::vector<UIColor> out;
    for (std::size_t i = 0; i < runs.runs.size(); ++i) {
        EXPECT_GT(runs.runs[i].length, 0u);
        if (i > 0) {
            EXPECT_NE(runs.runs[i].colour, runs.runs[i - 1].colour) << "runs of one colour are merged";
        }
        out.insert(out.end(), runs.runs[i].length, runs.palette.at(runs.runs[i].colour));
    }
    return out;
}

// Drops the flag that tells whether a NUL cut the text, so it suits texts without one.
std::string engineBytes(const std::u16string &text)
{
    std::string bytes;
    SyntaxBuffer::appendEngineBytes(bytes, text);
    return bytes;
}

std::u16string readUnits(const std::string &path)
{
    // Binary mode keeps line ends as they are in the file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return platform::utf16FromUTF8(bytes.str());
}

TEST(SyntaxBufferWholeText, GivesTheColoursOfAParseOfTheSameText)
{
    struct Case {
        const char *syntax;
        std::u16string text;
    };
    std::vector<Case> cases = {
        {"C", u"int x;"},
        {"C", u"/* a comment\n   over lines */\nint main(void) { return \"s\"[0]; }\n"},
        {"C", u"#define A 1\r\nchar *s = \"é ü\";\r\n/* open"}, // CR LF, wide units, no final newline
        {"C", u"\n\n\nint\n"},
        {"Python", u"def f(x):\n    '''doc\n    string'''\n    return x  # c\n"},
        {"JSON", u"{\"a\": [1, 2.5, true, null, \"s\"]}\n"},
        {"HTML", u"<html><body class=\"x\">\n<script>var a = 1;</script>\n</body></html>"},
        {"Shell-Unix-Bash", u"for i in 1 2; do\n  echo \"$i\" # c\ndone\n"},
    };
    // Real headers of the system, where present.
    for (const char *header : {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/string.h"})
        if (std::filesystem::exists(header)) cases.push_back({"C", readUnits(header)});
    auto theme = std::make_shared<CodeEditorTheme>();
    for (auto &c : cases) {
        auto buffer = bufferFor(c.syntax, theme);
        ASSERT_TRUE(buffer) << c.syntax;
        // The same text goes in by two routes: here as bytes, one per unit, and below as units
        // through parse(). Comments and strings that run over line ends show whether state carries
        // from line to line in the same way.
        auto runs = buffer->parseWholeText(engineBytes(c.text));
        ASSERT_TRUE(runs) << c.syntax;
        auto expected = unitColours(buffer->parse(c.text));
        // Makes sure the reference itself covers the text, so that two equally short results
        // cannot pass as equal.
        EXPECT_EQ(expected.size(), c.text.size());
        // The comparison is wrapped in EXPECT_TRUE so that a failure names the syntax and the
        // first 60 bytes instead of printing the colour lists.
        EXPECT_TRUE(unitColours(*runs) == expected) << c.syntax << ": " << platform::utf8FromUTF16(c.text).substr(0, 60);
    }
}

TEST(SyntaxBufferWholeText, EmptyNulCutNoThemeAndSuperseded)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    auto buffer = bufferFor("C", theme);
    ASSERT_TRUE(buffer);
    // Empty text gives a result without runs, which differs from the missing result of a stopped
    // parse further down.
    auto empty = buffer->parseWholeText("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->runs.empty());

    std::u16string withNul = u"int a;";
    withNul += char16_t(0);
    withNul += u"int b;";
    std::string bytes;
    EXPECT_FALSE(SyntaxBuffer::appendEngineBytes(bytes, withNul)) << "a NUL ends the units";
    EXPECT_EQ(bytes, "int a;");
    // The call appends to what is already there, and é, a single unit, adds the single byte 0x7f.
    EXPECT_TRUE(SyntaxBuffer::appendEngineBytes(bytes, u"é"));
    EXPECT_EQ(bytes, "int a;\x7f");

    // Asked between lines: stopped before the third line.
    int asked = 0;
    // The callback answers false twice and true the third time. The parse then gives no result at
    // all, not the lines done so far, and a count of exactly 3 shows it does not ask again.
    EXPECT_FALSE(buffer->parseWholeText("int a;\nint b;\nint c;\n", [&] { return ++asked > 2; }));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(buffer->parseWholeText("int a;\n", [] { return false; }));

    theme.reset();
    buffer->setTheme({});
    auto blue = buffer->parseWholeText("int x; // c\n");
    ASSERT_TRUE(blue);
    ASSERT_EQ(blue->runs.size(), 1u);
    // The 12 units include the final newline. With one colour throughout, everything merges into a
    // single run.
    EXPECT_EQ(blue->runs.front().length, 12u);
    EXPECT_EQ(blue->palette.at(blue->runs.front().colour), UIColor::blueColor());
}

TEST(SyntaxBufferParse, ASecondCallerWaitsUntilTheFirstHasAnswered)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    auto buffer = bufferFor("C", theme);
    // Both callers block on the index lock held here, so whichever comes
    // second sees the buffer busy and waits in steps of 100 ms.
    std::unique_lock<std::shared_mutex> installing(bundles::index_mutex());
    std::mutex m;
    std::condition_variable cv;
    std::vector<double> waits;
    // The observer runs on whichever thread is waiting, so the mutex guards the list it shares
    // with this thread.
    platform::Delay::setObserver([&](double seconds) {
        std::lock_guard<std::mutex> lock(m);
        waits.push_back(seconds);
        cv.notify_all();
    });
    std::vector<SyntaxBlock> a, b;
    std::thread first([&] { a = buffer->parse(u"int x;"); });
    std::thread second([&] { b = buffer->parse(u"return 10;"); });
    {
        // The index lock may be released only once a wait has been recorded. Released earlier, the
        // first parse could finish before the second starts, and nobody would wait. The predicate
        // also covers a notification sent before this thread gets here.
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return !waits.empty(); });
    }
    // Must come before the joins, as both threads need this lock to finish.
    installing.unlock();
    first.join();
    second.join();
    // Removed after the joins, when neither thread can call it, and before the locals it captures
    // by reference go away.
    platform::Delay::setObserver({});
    EXPECT_EQ(waits.front(), 0.1);
    // Either thread may have been the one that waited, so each result is checked against its own
    // text: 6 units for the first and 10 for the second.
    expectContiguous(a, 6);
    expectContiguous(b, 10);
}

TEST(SyntaxBufferParse, ParsesOnTwoThreadsWhileTheMainThreadLoads)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    auto c = bufferFor("C", theme), python = bufferFor("Python", theme);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, parses{0};
    // Buffer and text are taken by value, so each thread has its own. The counters and the stop
    // flag are captured by reference, which is why both threads must be joined before the test
    // returns.
    auto run = [&](std::shared_ptr<SyntaxBuffer> buffer, std::u16string text) {
        while (!stop) {
            // Counted before the parse, so the number tells how many parses have begun, not how
            // many have ended.
            ++parses;
            auto blocks = buffer->parse(text);
            int32_t at = 0;
            // A block that does not start where the last one ended sets the offset to -1. Later
            // blocks then fail to match as well, and the final comparison with the text's size
            // counts the parse as bad.
            for (auto &b : blocks) at = b.location == at ? at + b.length : -1;
            if (at != static_cast<int32_t>(text.size())) ++bad;
        }
    };
    std::thread t1(run, c, u"int main() { return 0; } // done\n");
    std::thread t2(run, python, u"def f(x):\n    return 'a' # b\n");
    while (parses < 2) std::this_thread::yield();
    // At least two parses have begun by now, so the loads and theme changes below run against
    // working threads. The theme is the one both buffers were made with.
    CodeEditorSyntax syntax("x.c", theme);
    for (int i = 0; i < 5; ++i) {
        syntax.setSyntaxName(i % 2 ? "Python" : "C");
        theme->setThemeName(i % 2 ? "Midnight" : "Default");
    }
    // Waits for two more parses to begin after the last load, so the finished index is parsed
    // against as well.
    int seen = parses;
    while (parses < seen + 2) std::this_thread::yield();
    // Has to precede the joins, since the threads loop until they see it. A parse under way still
    // completes and is checked before `bad` is read.
    stop = true;
    t1.join();
    t2.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
