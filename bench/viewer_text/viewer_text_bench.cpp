// Opening, reading the footer of and saving a large Windows-1251 text in the
// viewer pane, beside iconv on the same file.
// Usage: viewer_text_bench [megabytes[,megabytes...]] [system-version] [numbers]
// (default 50, 7.0; "numbers" shows the line-number column). The pane reads
// with the encoding fixed to Windows-1251 (as a user who chose it); the plain
// text view is used before system 7, the code editor from 7 on.
//
// For each size it prints: the time until the text shows; the main thread's
// processor time in its longest turn (a block of the main queue, as a
// person's tap waits for it) while the text is handed over and laid out, and
// in all; the console's screen of the text (its footer counts the lines);
// with the code editor, a theme change and a find, each by the main thread's
// longest turn until it is done; and a save, again by the main thread's
// longest turn until the save is done.
#include "editor/CodeEditorSearchView.h"
#include "editor/CodeEditorView.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFile.h"
#include "platform/uikit/UIKit.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "viewer/DetailViewController.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Russian-looking words in Windows-1251 with spaces and CR LF line ends.
void writeFixture(const std::string &file, std::size_t bytes)
{
    std::ofstream out(file, std::ios::binary);
    std::string line;
    unsigned seed = 7;
    std::size_t written = 0;
    while (written < bytes) {
        line.clear();
        while (line.size() < 78) {
            seed = seed * 1103515245u + 12345u;
            int word = 2 + static_cast<int>((seed >> 16) % 9);
            for (int i = 0; i < word; ++i) {
                seed = seed * 1103515245u + 12345u;
                line.push_back(static_cast<char>(0xC0 + ((seed >> 16) % 64)));
            }
            line.push_back(' ');
        }
        line += "\r\n";
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        written += line.size();
    }
}

// Pumps the main loop until `done` holds and the loop has been idle for a
// few checks in a row (no processor time between them). The loop checks
// after each block it runs, so the largest processor time between two
// checks is the longest block's.
struct Turns {
    double longest = 0;
    double total = 0;
    double wall = 0;
};

Turns pumpUntil(const std::function<bool()> &done)
{
    Turns turns;
    double last = threadCpu();
    int idle = 0;
    const auto start = std::chrono::steady_clock::now();
    platform::MainLoop::runUntil(
        [&] {
            const double now = threadCpu();
            const double used = now - last;
            last = now;
            turns.longest = std::max(turns.longest, used);
            turns.total += used;
            idle = used < 0.0005 ? idle + 1 : 0;
            return done() && idle >= 5;
        },
        3600);
    turns.wall = seconds(start);
    return turns;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::size_t> sizes;
    {
        std::istringstream list(argc > 1 ? argv[1] : "50");
        for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::strtoul(item.c_str(), nullptr, 10));
    }
    const std::string version = argc > 2 ? argv[2] : "7.0";
    const bool numbers = argc > 3 && std::string(argv[3]) == "numbers";
    auto home = platform::fs::createUniqueDirectory(platform::fs::systemTemporaryDirectory(), "viewer-text-bench-");
    if (!home) return 1;
    platform::Container::shared().setHome(*home);
    UIDevice::currentDevice().setSystemVersion(version);
    auto pref = AppPreference::sharedAppPreference();
    pref->load();
    pref->setValueForKey(platform::PlistValue(int64_t(0x0502)), "TEXT_VIEWER_SETTING_ENCODING");
    pref->setValueForKey(platform::PlistValue(numbers), "TEXT_VIEWER_SHOW_LINE_NUMBER");
    bool allShown = true;
    for (std::size_t megabytes : sizes) {
        const std::string file = CommonUtils::getDocFolderPath() + "/cp1251.txt";
        writeFixture(file, megabytes * 1024 * 1024);

        // iconv in a child process, its output thrown away.
        auto start = std::chrono::steady_clock::now();
        pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            execlp("iconv", "iconv", "-f", "CP1251", "-t", "UTF-8", file.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const double iconvTime = seconds(start);

        auto entry = std::make_shared<KQMetadata>();
        entry->path = entry->localPath = file;
        entry->name = "cp1251.txt";
        entry->isLocalFile = true;
        entry->fileType = 6;
        auto pane = DetailViewController::initWithMetadata(entry);
        pane->view();
        start = std::chrono::steady_clock::now();
        double shownAt = 0;
        // The call itself is a turn of its own (a tap's).
        double cpu = threadCpu();
        pane->showContentsOfFileWithContentsOffset(file, 0);
        const double openCall = threadCpu() - cpu;
        auto shown = [&] {
            auto view = pane->textReaderView();
            const bool in = view && view->textStorage()->length() > 0;
            if (in && shownAt == 0) shownAt = seconds(start);
            return in;
        };
        Turns open = pumpUntil(shown);
        open.longest = std::max(open.longest, openCall);
        open.total += openCall;
        allShown = allShown && shown();

        auto view = pane->textReaderView();
        std::vector<double> screens;
        std::string footer;
        for (int i = 0; i < 5; ++i) {
            const double cpu = threadCpu();
            std::string text = view ? view->consoleText() : std::string();
            screens.push_back(threadCpu() - cpu);
            footer = text.substr(text.rfind('(') == std::string::npos ? 0 : text.rfind('('));
        }
        std::sort(screens.begin(), screens.end());

        // A theme picked (the code editor only): the call is a turn of its
        // own, then whatever it queued, until the loop is idle.
        Turns theme;
        auto editor = std::dynamic_pointer_cast<CodeEditorView>(view);
        if (editor) {
            // Timed from a text laid out whole.
            pumpUntil([&] { return editor->layoutManager()->layoutIsComplete(); });
            cpu = threadCpu();
            editor->changeTheme("Midnight");
            const double call = threadCpu() - cpu;
            theme = pumpUntil([&] { return editor->layoutManager()->layoutIsComplete(); });
            theme.longest = std::max(theme.longest, call);
            theme.total += call;
        }

        // A find with the search key (the code editor only): the pattern
        // has one hit, at the start; the search itself runs on a worker.
        Turns find;
        std::size_t hits = 0;
        if (editor) {
            auto bar = CodeEditorSearchView::make(CGRectMake(0, 0, 320, 44));
            bar->setCodeEditorView(editor);
            bar->searchBar()->setText("\\A\\S+");
            cpu = threadCpu();
            bar->searchBarSearchButtonClicked(*bar->searchBar());
            const double call = threadCpu() - cpu;
            find = pumpUntil([&] { return !bar->searching() && !bar->searchResults().empty(); });
            find.longest = std::max(find.longest, call);
            find.total += call;
            hits = bar->searchResults().size();
        }

        if (view) view->replaceRangeWithText({0, 0}, "x");
        const auto before = std::filesystem::last_write_time(file);
        cpu = threadCpu();
        pane->saveFile();
        const double saveCall = threadCpu() - cpu;
        Turns save = pumpUntil([&] { return std::filesystem::last_write_time(file) != before; });
        save.longest = std::max(save.longest, saveCall);
        save.total += saveCall;

        std::printf("%zu MB Windows-1251, system %s, line numbers %s (iconv %.3f s)\n", megabytes, version.c_str(),
                    numbers ? "on" : "off", iconvTime);
        std::printf("  open: text shown after %.3f s; main thread: longest turn %.3f s, in all %.3f s (until idle %.3f s)\n",
                    shownAt, open.longest, open.total, open.wall);
        std::printf("  screen of the text: %.4f s (median of 5), footer %s\n", screens[2], footer.c_str());
        if (editor) {
            std::printf("  theme change: main thread longest turn %.3f s, in all %.3f s (done after %.3f s)\n",
                        theme.longest, theme.total, theme.wall);
            std::printf("  find: main thread longest turn %.3f s, in all %.3f s (%zu hit after %.3f s)\n", find.longest,
                        find.total, hits, find.wall);
        }
        std::printf("  save: main thread longest turn %.3f s, in all %.3f s (done after %.3f s)\n", save.longest,
                    save.total, save.wall);
        std::fflush(stdout);
        pane.reset();
        platform::MainLoop::drain();
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(*home);
    return allShown ? 0 : 1;
}
