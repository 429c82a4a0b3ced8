// editor_bench first-screen FILE
//   Sets FILE's text in a code editor of the iPhone's frame at 15 pt and
//   prints "first-screen SECONDS": the time from setting the text until the
//   colours of the first window (which holds the first screen) are applied.
// editor_bench typing FILE [COUNT]
//   Sets the text, waits until the load's whole-text pass has ended (printing
//   "load SECONDS"), then types COUNT characters (200 unless given) in the
//   middle of the text, each timed until its window's colours are applied;
//   prints "typing median-ms MEDIAN p90-ms P90 max-ms MAX" and "peak-rss-mb N".
#include "editor/CodeEditorView.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIKit.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool waitWindows(CodeEditorSyntax &syntax)
{
    bool ok = platform::MainLoop::runUntil([&] { return syntax.pendingWindowPasses() == 0; }, 3600);
    platform::MainLoop::drain();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: editor_bench first-screen|typing FILE [COUNT]\n");
        return 2;
    }
    std::string mode = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "editor_bench: cannot read %s\n", argv[2]);
        return 1;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();

    auto window = std::make_shared<UIWindow>();
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    CGRect frame = UIScreen::mainScreen().applicationFrame();
    auto view = CodeEditorView::make(CGRectMake(0, 0, frame.size.width, frame.size.height), "bench.c");
    view->setFont(UIFont::systemFontOfSize(15));
    root->view()->addSubview(view);
    auto syntax = view->syntax();

    auto start = Clock::now();
    view->setText(text);
    if (view->noColors()) std::fprintf(stderr, "editor_bench: a line is over 1,024 characters; nothing is coloured\n");
    if (mode == "first-screen") {
        waitWindows(*syntax);
        std::printf("first-screen %.4f\n", since(start));
        syntax->setCancelledSyntax(true);
        platform::MainLoop::runUntil([&] { return syntax->pendingFullPasses() == 0; }, 3600);
        return 0;
    }
    if (mode != "typing") return 2;
    int count = argc > 3 ? std::atoi(argv[3]) : 200;
    platform::MainLoop::runUntil(
        [&] { return syntax->pendingWindowPasses() == 0 && syntax->pendingFullPasses() == 0; }, 7200);
    platform::MainLoop::drain();
    std::printf("load %.2f (whole-text pass %s)\n", since(start), syntax->fullSyntaxDone() ? "done" : "not done");
    std::fflush(stdout);

    // The start of the middle line.
    auto storage = view->textStorage();
    std::size_t middle = 0;
    storage->getLineStartEndContentsEnd(storage->length() / 2, &middle, nullptr, nullptr);
    view->setSelectedRange(NSMakeRange(middle, 0));
    view->becomeFirstResponder();
    std::vector<double> times;
    const std::string keys = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < count; ++i) {
        auto t = Clock::now();
        view->simulateTyping(std::string(1, keys[static_cast<std::size_t>(i) % keys.size()]));
        waitWindows(*syntax);
        times.push_back(since(t) * 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("typing median-ms %.3f p90-ms %.3f max-ms %.3f\n", times[times.size() / 2],
                times[times.size() * 9 / 10], times.back());
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-rss-mb %ld\n", usage.ru_maxrss / 1024);
    syntax->setCancelledSyntax(true);
    view->resignFirstResponder();
    platform::MainLoop::runUntil([&] { return syntax->pendingFullPasses() == 0 && syntax->pendingWindowPasses() == 0; }, 3600);
    return 0;
}
