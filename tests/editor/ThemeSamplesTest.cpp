// Samples of C, Python, HTML and Markdown parsed by the syntax buffer with
// each shipped theme: comments and strings (their delimiters included),
// keywords and numbers each take their role's colour, and the role colours
// differ from one another and from the default text colour.
#include "editor/CodeEditorSyntax.h"

#include "platform/foundation/Utf8.h"

#include "ThemeNames.h"

#include <gtest/gtest.h>

namespace {

// Checks highlighting from theme to coloured text: each theme's role colours are compared with one
// another, then every sample is parsed and its marked pieces are looked up in the resulting
// blocks. The expected colour comes from the same theme object the syntax was built with, so no
// colour values are written down here. One test instance runs per theme, and all share the sample
// table.
struct Mark {
    const char *role; // the root scope whose colour the text must take
    const char *text; // a piece of the sample, first occurrence
};

struct Sample {
    const char *syntax;
    const char *text;
    std::vector<Mark> marks;
};

const std::vector<Sample> &samples()
{
    static const std::vector<Sample> list = {
        {"C",
         "/* block */ int main(void) { // line\n  char *s = \"hi\"; return 42; }\n",
         {{"comment", "/* block */"}, {"comment", "// line"}, {"string", "\"hi\""}, {"keyword", "return"},
          {"constant", "42"}}},
        {"Python",
         "# note\ndef f(x):\n    return 'a' + \"b\" if x else 3.5\n",
         {{"comment", "# note"}, {"string", "'a'"}, {"string", "\"b\""}, {"keyword", "return"}, {"keyword", "else"},
          {"constant", "3.5"}}},
        {"HTML", "<!-- c --><p class=\"x\">hi</p>\n", {{"comment", "<!-- c -->"}, {"string", "\"x\""}}},
        {"Markdown",
         "# Title\n\n<!-- hidden -->\n\n```python\nreturn 'a' # n\n```\n",
         {{"comment", "<!-- hidden -->"}, {"keyword", "return"}, {"string", "'a'"}, {"comment", "# n"}}},
    };
    return list;
}

// Builds the failure message, one line per block with its text and scope; a block without a scope
// shows nothing after the arrow.
std::string describe(const std::vector<SyntaxBlock> &blocks, const std::u16string &text)
{
    std::string out;
    for (auto &b : blocks)
        out += platform::utf8FromUTF16(text.substr(b.location, b.length)) + " => " + (b.scope ? b.scope->to_string() : std::string()) + "\n";
    return out;
}

class ThemeSampleTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ThemeSampleTest, RolesTakeDistinctRoleColours)
{
    auto theme = std::make_shared<CodeEditorTheme>();
    theme->setThemeName(GetParam());
    ASSERT_TRUE(theme->plist());
    std::vector<UIColor> roles;
    for (auto role : {"comment", "string", "keyword", "constant"}) roles.push_back(theme->lookupForeColorForScope(role));
    roles.push_back(theme->foregroundColor());
    // Compares each pair once: four roles plus the default at index 4 make ten pairs. Were two
    // colours equal, the block checks below could not tell those roles apart.
    for (std::size_t i = 0; i < roles.size(); ++i)
        for (std::size_t j = i + 1; j < roles.size(); ++j) EXPECT_FALSE(roles[i] == roles[j]) << i << " " << j;

    CodeEditorSyntax syntax("x", theme);
    syntax.loadSyntaxFileWithName(std::string("Python")); // for the fenced block in Markdown
    for (auto &sample : samples()) {
        auto buffer = syntax.loadSyntaxFileWithName(std::string(sample.syntax));
        ASSERT_TRUE(buffer) << sample.syntax;
        // Converted to UTF-16 because block locations and lengths are used as offsets into this
        // string.
        std::u16string text = platform::utf16FromUTF8(sample.text);
        auto blocks = buffer->parse(text);
        for (auto &mark : sample.marks) {
            std::u16string piece = platform::utf16FromUTF8(mark.text);
            std::size_t at = text.find(piece);
            // Without this stop a missing piece would pass unnoticed: npos plus a length of 7
            // wraps to 6, so the loop below would never run.
            ASSERT_NE(at, std::u16string::npos);
            UIColor expected = theme->lookupForeColorForScope(mark.role);
            // Every unit is looked up separately, so a piece may span several blocks, and a quote
            // mark coloured differently from its string still fails.
            for (std::size_t unit = at; unit < at + piece.size(); ++unit) {
                auto block = std::find_if(blocks.begin(), blocks.end(), [&](const SyntaxBlock &b) {
                    return unit >= std::size_t(b.location) && unit < std::size_t(b.location + b.length);
                });
                // A unit that no block covers fails here, before the iterator is dereferenced.
                ASSERT_NE(block, blocks.end());
                ASSERT_EQ(block->fgcolor, expected)
                    << sample.syntax << ": " << mark.text << " unit " << unit - at << " as " << mark.role << "\n"
                    << describe(blocks, text);
            }
        }
    }
}

// Spaces are not allowed in test names, so "Mac Classic" runs as Mac_Classic while GetParam still
// gives the name with its space.
INSTANTIATE_TEST_SUITE_P(Themes, ThemeSampleTest,
                         themetest::themeNames(), themetest::testName);

} // namespace
