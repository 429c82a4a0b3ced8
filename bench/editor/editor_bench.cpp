// editor_bench first-screen FILE
//   Sets FILE's text in a code editor of the iPhone's frame at 15 pt and
//   prints "first-screen SECONDS": the time from setting the text until the
//   colours of the first window (which holds the first screen) are applied,
//   then "(setting the text SECONDS, cpu SECONDS)": the part spent setting
//   the text, and the processor time of all threads over the whole span
//   (the figure a machine busy with other work changes least).
// editor_bench typing FILE [COUNT]
//   Sets the text, waits until the load's whole-text pass has ended (printing
//   "load SECONDS"), then types COUNT characters (200 unless given) in the
//   middle of the text, each timed until its window's colours are applied;
//   prints "typing median-ms MEDIAN p90-ms P90 max-ms MAX" and "peak-rss-mb N".
// editor_bench typing-during-pass FILE [COUNT]
//   Sets the text, then types COUNT characters (20 unless given) in the
//   middle of the text, each while a whole-text pass is parsing (the one of
//   the load, then the one each keystroke schedules a second later), each
//   timed until its window's colours are applied; prints
//   "typing-during-pass median-ms MEDIAN p90-ms P90 max-ms MAX".
// editor_bench syntax-during-pass FILE [COUNT]
//   Sets the text, then picks a syntax COUNT times (5 unless given; C++ and
//   C in turn), each while a whole-text pass is parsing (the one of the load,
//   then the one each pick starts), timing the pick on the main thread until
//   it returns; prints "syntax-during-pass median-s MEDIAN max-s MAX".
// editor_bench answer-during-colour FILE
//   Sets the text (named as FILE, so its extension picks the syntax), and
//   while the load's colouring runs, and again after a theme change, a
//   thread queues a block on the main queue every 20 ms (as a tap would
//   come); prints for each "answer-during-colour|answer-during-theme
//   colour-s SECONDS probes N median-ms MEDIAN max-ms MAX": how long the
//   colouring took and how long the blocks waited to run.
// editor_bench pick-turns FILE
//   Sets the text (named as FILE, so its extension picks the syntax), waits
//   until the load's colouring has ended, then picks the theme "Midnight"
//   and after that the syntax "C++", each followed until its colouring has
//   ended; prints for each "pick-turns theme|syntax longest-s SECONDS
//   colour-s SECONDS": the main thread's processor time in its longest turn
//   (the pick's own call included) and how long the colouring took.
// editor_bench one-line FILE [COUNT]
//   FILE is a text of one long line (a minified JSON). Sets it, as the viewer
//   does once it is read (too long a line to colour), with the line-number
//   column shown, prints its first screen as the console does, and pumps
//   the main loop until it is laid out whole; then COUNT times (10 unless
//   given) types a character in the middle of the text, prints the screen,
//   and pumps until the layout is whole again. Prints "one-line open-ms
//   OPEN print-ms PRINT layout-s LAYOUT longest-turn-ms LONGEST" and
//   "one-line-keys key median-ms MEDIAN max-ms MAX print median-ms MEDIAN
//   max-ms MAX longest-turn-ms LONGEST relayout-s SECONDS": the main
//   thread's processor time in the call that sets the text, in the first
//   print, in each keystroke (with the blocks it queued for the screen, such
//   as the column's update) and each print after it, and in the longest turn
//   of the loop meanwhile, with the wall time until the layout was whole.
//   FILE may end with short lines after the long one: the column then has
//   a row to place after it.
// editor_bench one-line-caret FILE
//   FILE is a text of one long line. Sets it as one-line does and, right
//   after, while it is being laid out, puts the caret in its middle, prints
//   the screen, types a character there and prints again, then pumps the
//   main loop until it is laid out whole. Prints "one-line-caret open-ms
//   OPEN select-ms SELECT print-ms PRINT key-ms KEY longest-turn-ms LONGEST
//   layout-s LAYOUT (caret line shown|not shown)": the main thread's
//   processor time in each call and in the longest turn of the loop after
//   them, with the wall time until the layout was whole and whether the
//   screen printed then still shows the character typed.
// editor_bench newline-numbers FILE [COUNT]
//   Sets the text with the line-number column shown, waits until its
//   colouring has ended, then types COUNT newlines (100 unless given) in the
//   middle of the text (after one untimed), each timed until the layout pass
//   it asks for has brought the column up to date; prints "newline-numbers
//   median-ms MEDIAN p90-ms P90 max-ms MAX (LINES lines)".
#include "editor/CodeEditorView.h"
#include "editor/LineNumberTable.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIKit.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// User and system time of the process so far.
double cpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Until the colours of a window pass asked for after `applied` passes had
// landed are applied (the wait ends right after the block that lays them),
// or no window pass is left.
bool waitWindows(CodeEditorSyntax &syntax, uint64_t applied)
{
    bool ok = platform::MainLoop::runUntil(
        [&] { return syntax.windowColoursApplied() > applied || syntax.pendingWindowPasses() == 0; }, 3600);
    // The last pass may have handed its colours over just before it ended.
    if (syntax.windowColoursApplied() == applied) platform::MainLoop::drain();
    return ok;
}

// The colouring has ended: no pass queued or running, no colours left to lay.
bool colouringEnded(const CodeEditorSyntax &syntax)
{
    return syntax.pendingWindowPasses() == 0 && syntax.pendingFullPasses() == 0 && syntax.wholeTextSlicesPending() == 0;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs pick on the main thread, then pumps the main loop until the
// colouring has ended; prints the main thread's longest turn (the processor
// time between two checks of the loop, which checks after each block it
// runs) and how long the colouring took.
void pickTurns(const char *label, CodeEditorSyntax &syntax, const std::function<void()> &pick)
{
    auto start = Clock::now();
    double last = threadCpuSeconds();
    pick();
    double longest = threadCpuSeconds() - last;
    last = threadCpuSeconds();
    platform::MainLoop::runUntil(
        [&] {
            const double now = threadCpuSeconds();
            longest = std::max(longest, now - last);
            last = now;
            return colouringEnded(syntax);
        },
        7200);
    std::printf("pick-turns %s longest-s %.3f colour-s %.2f (whole-text pass %s)\n", label, longest, since(start),
                syntax.fullSyntaxDone() ? "done" : "not done");
    std::fflush(stdout);
}

// Until the colouring of the whole text has ended, queues a block on the
// main queue every 20 ms from another thread and measures how long each
// waits to run; prints the colouring's time and the waits.
void answerDuringColour(const char *label, CodeEditorSyntax &syntax, Clock::time_point start)
{
    std::mutex mutex;
    std::vector<double> waits;
    std::atomic<bool> done{false};
    std::thread prober([&] {
        while (!done) {
            auto queued = Clock::now();
            platform::dispatch::async(platform::dispatch::main(), [&, queued] {
                std::lock_guard lock(mutex);
                waits.push_back(since(queued) * 1000);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    platform::MainLoop::runUntil([&] { return colouringEnded(syntax); }, 7200);
    double colour = since(start);
    done = true;
    prober.join();
    platform::MainLoop::drain();
    std::lock_guard lock(mutex);
    std::sort(waits.begin(), waits.end());
    if (waits.empty()) waits.push_back(0);
    std::printf("%s colour-s %.2f probes %zu median-ms %.1f max-ms %.1f (whole-text pass %s)\n", label, colour,
                waits.size(), waits[waits.size() / 2], waits.back(), syntax.fullSyntaxDone() ? "done" : "not done");
    std::fflush(stdout);
}

// Pumps the main loop until the layout is whole; answers the longest turn's
// processor time on the main thread, in ms.
double longestTurnUntilLaidOut(CodeEditorView &view)
{
    double longest = 0, last = threadCpuSeconds();
    platform::MainLoop::runUntil(
        [&] {
            const double now = threadCpuSeconds();
            longest = std::max(longest, now - last);
            last = now;
            return view.layoutManager()->layoutIsComplete();
        },
        7200);
    return longest * 1000;
}

// Sets a one-line text with the line-number column shown, decoded and given
// its editing room before, as the viewer's reader does on its worker;
// answers the main thread's processor time in the call that sets it, in ms.
double openOneLine(CodeEditorView &view, const std::string &text, std::size_t &length)
{
    std::u16string units = platform::utf16FromUTF8(text);
    NSTextStorage::giveEditingRoom(units);
    length = units.size();
    view.setShowLineNumber(true);
    view.layoutSubviews();
    const double t = threadCpuSeconds();
    view.setTextUnitsKnowingLongLines(std::move(units), true);
    return (threadCpuSeconds() - t) * 1000;
}

int oneLine(CodeEditorView &view, const std::string &text, int count)
{
    std::size_t length = 0;
    const double openMs = openOneLine(view, text, length);
    double t = threadCpuSeconds();
    std::size_t printed = view.consoleText().size();
    const double printMs = (threadCpuSeconds() - t) * 1000;
    auto start = Clock::now();
    double longest = longestTurnUntilLaidOut(view);
    std::printf("one-line open-ms %.1f print-ms %.1f layout-s %.2f longest-turn-ms %.1f (%zu units)\n", openMs, printMs,
                since(start), longest, length);
    std::fflush(stdout);
    std::vector<double> keys, prints;
    double relayout = 0;
    longest = 0;
    // Typing as the user does: with the keyboard up (its insets laid out).
    view.becomeFirstResponder();
    platform::MainLoop::drain();
    for (int i = 0; i < count; ++i) {
        view.setSelectedRange({length / 2 + static_cast<std::size_t>(i), 0});
        t = threadCpuSeconds();
        view.simulateTyping("x");
        {
            // What the keystroke queued for the screen (the column's update,
            // the layout pass), without the layout's slices.
            platform::dispatch::SliceHold hold;
            platform::MainLoop::drain();
        }
        keys.push_back((threadCpuSeconds() - t) * 1000);
        t = threadCpuSeconds();
        printed += view.consoleText().size();
        prints.push_back((threadCpuSeconds() - t) * 1000);
        start = Clock::now();
        longest = std::max(longest, longestTurnUntilLaidOut(view));
        relayout = std::max(relayout, since(start));
    }
    std::sort(keys.begin(), keys.end());
    std::sort(prints.begin(), prints.end());
    if (count > 0)
        std::printf("one-line-keys key median-ms %.1f max-ms %.1f print median-ms %.1f max-ms %.1f "
                    "longest-turn-ms %.1f relayout-s %.2f (%zu bytes printed)\n",
                    keys[keys.size() / 2], keys.back(), prints[prints.size() / 2], prints.back(), longest, relayout,
                    printed);
    return 0;
}

int oneLineCaret(CodeEditorView &view, const std::string &text)
{
    std::size_t length = 0;
    const double openMs = openOneLine(view, text, length);
    const std::size_t middle = length / 2;
    double t = threadCpuSeconds();
    view.setSelectedRange({middle, 0});
    const double selectMs = (threadCpuSeconds() - t) * 1000;
    t = threadCpuSeconds();
    std::size_t printed = view.consoleText().size();
    const double printMs = (threadCpuSeconds() - t) * 1000;
    t = threadCpuSeconds();
    view.simulateTyping("Z");
    const double typeMs = (threadCpuSeconds() - t) * 1000;
    printed += view.consoleText().size();
    const double keyMs = (threadCpuSeconds() - t) * 1000;
    auto start = Clock::now();
    const double longest = longestTurnUntilLaidOut(view);
    const double layout = since(start);
    const std::string around = text.substr(middle - 3, 3) + "Z" + text.substr(middle, 3);
    // The text lines of the screen run together: the stretch typed may wrap.
    std::string shown;
    {
        std::istringstream lines(view.consoleText());
        for (std::string line; std::getline(lines, line);)
            if (auto bar = line.find("| "); bar != std::string::npos) shown += line.substr(bar + 2);
    }
    std::printf("one-line-caret open-ms %.1f select-ms %.1f print-ms %.1f key-ms %.1f (typing %.1f) "
                "longest-turn-ms %.1f layout-s %.2f (caret line %s; %zu bytes printed)\n",
                openMs, selectMs, printMs, keyMs, typeMs, longest, layout,
                shown.find(around) != std::string::npos ? "shown" : "not shown", printed + shown.size());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: editor_bench first-screen|typing|typing-during-pass|syntax-during-pass|answer-during-colour|pick-turns|newline-numbers|one-line|one-line-caret FILE [COUNT]\n");
        return 2;
    }
    std::string mode = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "editor_bench: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string text;
    in.seekg(0, std::ios::end);
    text.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));

    auto window = std::make_shared<UIWindow>();
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    CGRect frame = UIScreen::mainScreen().applicationFrame();
    const std::string name = mode == "answer-during-colour" || mode == "pick-turns"
                                 ? std::filesystem::path(argv[2]).filename().string()
                                 : "bench.c";
    auto view = CodeEditorView::make(CGRectMake(0, 0, frame.size.width, frame.size.height), name);
    view->setFont(UIFont::systemFontOfSize(15));
    root->view()->addSubview(view);
    auto syntax = view->syntax();

    if (mode == "one-line") return oneLine(*view, text, argc > 3 ? std::atoi(argv[3]) : 10);
    if (mode == "one-line-caret") return oneLineCaret(*view, text);

    double cpuStart = cpuSeconds();
    uint64_t applied = syntax->windowColoursApplied();
    auto start = Clock::now();
    view->setText(std::move(text));
    double setTextSeconds = since(start);
    if (view->noColors()) std::fprintf(stderr, "editor_bench: a line is over 1,024 characters; nothing is coloured\n");
    if (mode == "first-screen") {
        waitWindows(*syntax, applied);
        double first = since(start);
        std::printf("first-screen %.4f (setting the text %.4f, cpu %.4f)\n", first, setTextSeconds, cpuSeconds() - cpuStart);
        syntax->setCancelledSyntax(true);
        platform::MainLoop::runUntil([&] { return syntax->pendingFullPasses() == 0; }, 3600);
        return 0;
    }
    if (mode == "newline-numbers") {
        int count = argc > 3 ? std::atoi(argv[3]) : 100;
        view->setShowLineNumber(true);
        view->layoutSubviews();
        platform::MainLoop::runUntil([&] { return colouringEnded(*syntax); }, 7200);
        platform::MainLoop::drain();
        auto storage = view->textStorage();
        std::size_t middle = 0;
        storage->getLineStartEndContentsEnd(storage->length() / 2, &middle, nullptr, nullptr);
        view->setSelectedRange(NSMakeRange(middle, 0));
        view->becomeFirstResponder();
        platform::MainLoop::drain();
        // The first edit after a large text is set costs the text view
        // tens of milliseconds with or without the column: it is not timed.
        view->simulateTyping("\n");
        platform::MainLoop::drain();
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            auto t = Clock::now();
            view->simulateTyping("\n");
            // The layout pass the new content size asks for, and the column's
            // update it queues.
            platform::MainLoop::drain();
            times.push_back(since(t) * 1000);
        }
        std::sort(times.begin(), times.end());
        std::printf("newline-numbers median-ms %.3f p90-ms %.3f max-ms %.3f (%zu lines)\n", times[times.size() / 2],
                    times[times.size() * 9 / 10], times.back(),
                    view->lineNumberTable() ? view->lineNumberTable()->lineCount() : 0);
        syntax->setCancelledSyntax(true);
        view->resignFirstResponder();
        platform::MainLoop::runUntil([&] { return syntax->pendingFullPasses() == 0 && syntax->pendingWindowPasses() == 0; }, 3600);
        return 0;
    }
    if (mode == "answer-during-colour") {
        answerDuringColour("answer-during-colour", *syntax, start);
        auto t = Clock::now();
        view->changeTheme("Midnight");
        answerDuringColour("answer-during-theme", *syntax, t);
        return 0;
    }
    if (mode == "pick-turns") {
        platform::MainLoop::runUntil([&] { return colouringEnded(*syntax); }, 7200);
        platform::MainLoop::drain();
        std::printf("load colour-s %.2f (%zu units)\n", since(start), view->textStorage()->length());
        pickTurns("theme", *syntax, [&] { view->changeTheme("Midnight"); });
        pickTurns("syntax", *syntax, [&] { view->changeSyntax("C++"); });
        return 0;
    }
    if (mode == "syntax-during-pass") {
        int picks = argc > 3 ? std::atoi(argv[3]) : 5;
        std::vector<double> times;
        for (int i = 0; i < picks; ++i) {
            if (!platform::MainLoop::runUntil([&] { return syntax->fullSyntaxParsing(); }, 3600)) {
                std::fprintf(stderr, "editor_bench: no whole-text pass started\n");
                return 1;
            }
            auto t = Clock::now();
            view->changeSyntax(i % 2 == 0 ? "C++" : "C");
            times.push_back(since(t));
        }
        std::sort(times.begin(), times.end());
        std::printf("syntax-during-pass median-s %.3f max-s %.3f (%zu bytes)\n", times[times.size() / 2], times.back(),
                    view->textStorage()->length());
        syntax->setCancelledSyntax(true);
        platform::MainLoop::runUntil([&] { return syntax->pendingFullPasses() == 0 && syntax->pendingWindowPasses() == 0; }, 3600);
        return 0;
    }
    if (mode != "typing" && mode != "typing-during-pass") return 2;
    const bool duringPass = mode == "typing-during-pass";
    int count = argc > 3 ? std::atoi(argv[3]) : duringPass ? 20 : 200;
    if (duringPass) {
        waitWindows(*syntax, applied);
        platform::MainLoop::runUntil([&] { return syntax->pendingWindowPasses() == 0; }, 3600);
    } else {
        platform::MainLoop::runUntil(
            [&] { return syntax->pendingWindowPasses() == 0 && syntax->pendingFullPasses() == 0; }, 7200);
        platform::MainLoop::drain();
        std::printf("load %.2f (whole-text pass %s)\n", since(start), syntax->fullSyntaxDone() ? "done" : "not done");
        std::fflush(stdout);
    }

    // The start of the middle line.
    auto storage = view->textStorage();
    std::size_t middle = 0;
    storage->getLineStartEndContentsEnd(storage->length() / 2, &middle, nullptr, nullptr);
    view->setSelectedRange(NSMakeRange(middle, 0));
    view->becomeFirstResponder();
    std::vector<double> times;
    int landed = 0; // keystrokes whose window's colours were applied
    const std::string keys = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < count; ++i) {
        if (duringPass && !platform::MainLoop::runUntil([&] { return syntax->fullSyntaxParsing(); }, 3600)) {
            std::fprintf(stderr, "editor_bench: no whole-text pass started\n");
            return 1;
        }
        uint64_t before = syntax->windowColoursApplied();
        auto t = Clock::now();
        view->simulateTyping(std::string(1, keys[static_cast<std::size_t>(i) % keys.size()]));
        waitWindows(*syntax, before);
        times.push_back(since(t) * 1000);
        if (syntax->windowColoursApplied() > before) ++landed;
    }
    std::sort(times.begin(), times.end());
    std::printf("%s median-ms %.3f p90-ms %.3f max-ms %.3f\n", mode.c_str(), times[times.size() / 2],
                times[times.size() * 9 / 10], times.back());
    std::printf("windows coloured %d of %d\n", landed, count);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak-rss-mb %ld\n", usage.ru_maxrss / 1024);
    syntax->setCancelledSyntax(true);
    view->resignFirstResponder();
    platform::MainLoop::runUntil([&] { return syntax->pendingFullPasses() == 0 && syntax->pendingWindowPasses() == 0; }, 3600);
    return 0;
}
