// The console with a web view: a page longer than the screen shows a
// screenful of its lines and where they stand, and scroll up|down|<line>
// brings every line of it on screen.
#include "platform/console/Console.h"
#include "platform/dispatch/MainLoop.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

namespace {

class WebViewConsoleTest : public ::testing::Test, protected testsupport::ConsoleScreen {
protected:
    void SetUp() override
    {
        root = std::make_shared<UIViewController>();
        show(root);
        // 10 lines of 12 points a screenful.
        web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 10 * UIWebView::kLineHeight));
        root->view()->addSubview(web);
    }

    // A page of `count` paragraphs "line 1" ... "line N".
    void loadPage(int count)
    {
        std::string html = "<html><head><title>Long</title></head><body>";
        for (int i = 1; i <= count; ++i) html += "<p>line " + std::to_string(i) + "</p>";
        html += "</body></html>";
        web->loadHTMLStringBaseURL(html, "");
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !web->isLoading(); }, 60));
    }

    // The page's lines the screen after the command shows.
    static std::vector<int> linesShown(const std::string &transcript)
    {
        std::vector<int> lines;
        const auto from = transcript.rfind("\n> ");
        std::istringstream in(transcript.substr(from == std::string::npos ? 0 : from));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("line ", 0) == 0) lines.push_back(std::stoi(line.substr(5)));
        return lines;
    }
    static std::vector<int> range(int first, int last)
    {
        std::vector<int> out;
        for (int i = first; i <= last; ++i) out.push_back(i);
        return out;
    }

    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIWebView> web;
};

TEST_F(WebViewConsoleTest, ScrollBringsEveryLineOfALongPageOnScreen)
{
    loadPage(25);
    struct Step {
        const char *command;
        int first, last;
        const char *footer;
    };
    const Step steps[] = {
        {"screen", 1, 10, "(lines 1-10 of 25)"},
        {"scroll down", 11, 20, "(lines 11-20 of 25)"},
        {"scroll down", 16, 25, "(lines 16-25 of 25)"}, // stops at the end
        {"scroll down", 16, 25, "(lines 16-25 of 25)"},
        {"scroll up", 6, 15, "(lines 6-15 of 25)"},
        {"scroll up", 1, 10, "(lines 1-10 of 25)"}, // and at the start
        {"scroll 13", 13, 22, "(lines 13-22 of 25)"},
        {"scroll 100", 16, 25, "(lines 16-25 of 25)"},
    };
    std::string all;
    for (const auto &step : steps) {
        auto t = drive(std::string(step.command) + "\n");
        all += t;
        EXPECT_EQ(refused, 0) << t;
        EXPECT_EQ(linesShown(t), range(step.first, step.last)) << step.command << "\n" << all;
        EXPECT_NE(t.find(std::string("\n") + step.footer), std::string::npos) << step.command << "\n" << t;
        EXPECT_NE(t.find("title: Long"), std::string::npos) << t;
    }
    drive("scroll 0\n");
    EXPECT_EQ(refused, 1);
}

TEST_F(WebViewConsoleTest, APageThatFitsShowsWholeWithoutAFooterAndANewPageStartsAtItsTop)
{
    loadPage(25);
    drive("scroll down\n");
    loadPage(10);
    auto t = drive("screen\n");
    EXPECT_EQ(linesShown(t), range(1, 10)) << t;
    EXPECT_EQ(t.find("(lines "), std::string::npos) << t;
}

} // namespace
