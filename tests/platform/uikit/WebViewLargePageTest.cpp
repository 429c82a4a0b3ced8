// A web view showing a page near the largest it reads (16 MB, 400,000
// lines): the page is read and parsed on a worker, and neither its showing
// nor its leaving holds the main loop for a block that grows with the page,
// as a copy of its lines on the main thread did (a quarter to half a second
// in the sanitizer build), under the main-loop watch at a bound such a copy
// passes many times over while a hand-over costs microseconds.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIWebView.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kBound = 0.1;
constexpr size_t kLines = 400000;

} // namespace

TEST(WebViewLargePage, ShowingAndLeavingA16MBPageHoldsTheMainLoopNoLongerThanASmallOne)
{
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/large.html";
    {
        std::ofstream page(path);
        page << "<html><head><title>Large</title></head><body>\n";
        for (size_t i = 0; i < kLines; ++i) page << "<p>line " << i << " of the long page</p>\n";
        page << "</body></html>\n";
    }
    platform::MainLoop::drain();
    std::vector<std::string> reports;
    if (!platform::MainLoop::watchBlocks(kBound, [&](const std::string &line) { reports.push_back(line); }))
        GTEST_SKIP() << "this build has no main-loop watch";

    auto view = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
    view->loadRequest("file://" + path);
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return !view->isLoading(); }, 120));
    EXPECT_EQ(view->pageTitle(), "Large");
    ASSERT_EQ(view->pageLines().size(), kLines);
    EXPECT_EQ(view->pageLines().back(), "line " + std::to_string(kLines - 1) + " of the long page");
    // Left: the view goes in a block of the main loop, as a screen does.
    platform::dispatch::async(platform::dispatch::main(), [&view] { view.reset(); });
    platform::MainLoop::drain();
    platform::MainLoop::watchBlocks(0);
    EXPECT_TRUE(reports.empty()) << reports.front();
}
