// The console with a web view: a page longer than the screen shows a
// screenful of its lines and where they stand, and scroll up|down|<line>
// brings every line of it on screen; while a page is parsed the screen
// answers and shows it loading.
#include "platform/console/Console.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/HtmlText.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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
    static std::string page(int count)
    {
        std::string html = "<html><head><title>Long</title></head><body>";
        for (int i = 1; i <= count; ++i) html += "<p>line " + std::to_string(i) + "</p>";
        return html + "</body></html>";
    }
    void loadPage(int count)
    {
        web->loadHTMLStringBaseURL(page(count), "");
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

// Holds every page parse at its start until let go, and records whether
// one started on the main thread (which it never holds: nothing would be
// left to let it go). A parse keeps what it waits on alive.
class ParseGate {
public:
    ParseGate()
    {
        setHtmlTextGateForTesting([state = state_] {
            std::unique_lock lock(state->mutex);
            ++state->entered;
            if (platform::dispatch::isMainThread()) {
                state->onMainThread = true;
                return;
            }
            state->changed.wait(lock, [&] { return state->open; });
        });
    }
    ~ParseGate()
    {
        setHtmlTextGateForTesting({});
        open();
    }
    ParseGate(const ParseGate &) = delete;
    ParseGate &operator=(const ParseGate &) = delete;

    int entered() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->entered;
    }
    bool enteredOnMainThread() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->onMainThread;
    }
    void open()
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int entered = 0;
        bool onMainThread = false;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The page is parsed and its lines built on a worker: while the parse is
// held there, the main loop answers console commands and the screen shows
// the page loading; let go, its lines show.
TEST_F(WebViewConsoleTest, WhileAPageIsParsedTheScreenAnswersAndShowsItLoading)
{
    ParseGate gate;
    web->loadHTMLStringBaseURL(page(30), "");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return gate.entered() > 0; }, 60));
    EXPECT_FALSE(gate.enteredOnMainThread());
    auto t = drive("screen\nscreen\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_NE(t.rfind("<web view: about:blank (loading)>"), std::string::npos) << t;
    EXPECT_EQ(t.find("line 1\n"), std::string::npos) << t;
    EXPECT_TRUE(web->isLoading());
    gate.open();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !web->isLoading(); }, 60));
    t = drive("screen\n");
    EXPECT_NE(t.find("title: Long\nline 1\n"), std::string::npos) << t;
    EXPECT_NE(t.find("(lines 1-10 of 30)"), std::string::npos) << t;
}

} // namespace
