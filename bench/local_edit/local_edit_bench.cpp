// The local browser's edit mode on a folder of 2,000 files beside one of
// 20,000: Select All then Delete, and Select All then Move to and the
// picker's Save, each driven through the console and timed (wall and
// process CPU) up to the end of the job it starts. A cost that grows with
// the rows alone gives a per-file ratio near 1.
// Usage: local_edit_bench [small] [large]
#include "browser/local/LocalFolderListViewController.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIKit.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

struct Cost {
    double wall = 0;
    double cpu = 0;
};

void makeFiles(const std::string &folder, int count)
{
    platform::fs::createDirectory(folder);
    for (int i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "file%06d.txt", i);
        platform::fs::writeFileAtomically(folder + "/" + name, "x");
    }
}

// Waits until no block runs or waits on the pool and the main queue has
// taken what the pool handed it.
void waitIdle()
{
    platform::MainLoop::runUntil(
        [] {
            platform::MainLoop::drain();
            auto &pool = platform::dispatch::ThreadPool::shared();
            return pool.busyCount() == 0 && pool.pendingCount() == 0;
        },
        3600);
    platform::MainLoop::drain();
}

void run(Console &console, const std::string &command, const std::ostringstream &sink)
{
    console.execute(command);
    if (!console.lastRefused()) return;
    std::fprintf(stderr, "local_edit_bench: \"%s\" was refused:\n%s\n", command.c_str(), sink.str().c_str());
    std::exit(1);
}

// The browser on the folder as the root of a window, its listing shown;
// then the commands, timed up to the end of the work they started.
Cost measure(const std::string &folder, size_t rows, const std::vector<std::string> &commands)
{
    auto browser = std::make_shared<LocalFolderListViewController>(UITableViewStyle::Plain);
    browser->setCurrentFolderPath(folder);
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(browser));
    window->makeKeyAndVisible();
    platform::MainLoop::runUntil([&] { return browser->listingsFinished() >= 2; }, 3600);
    waitIdle();
    if (browser->contents()->size() != rows) {
        std::fprintf(stderr, "local_edit_bench: %zu rows listed, %zu expected\n", browser->contents()->size(), rows);
        std::exit(1);
    }
    std::ostringstream sink;
    Console console(sink);
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto &c : commands) run(console, c, sink);
    waitIdle();
    Cost cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpuSeconds() - cpu0};
    UIApplication::sharedApplication().reset();
    platform::MainLoop::drain();
    return cost;
}

} // namespace

int main(int argc, char **argv)
{
    const int small = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 20000;
    auto home = platform::fs::createUniqueDirectory(platform::fs::systemTemporaryDirectory(), "local-edit-bench-");
    if (!home) return 1;
    platform::Container::shared().setHome(*home);
    AppPreference::sharedAppPreference()->load();
    const std::string docs = CommonUtils::getDocFolderPath();
    platform::fs::createDirectory(docs);
    platform::Delay::setScale(0);

    struct Row {
        const char *name;
        std::vector<std::string> commands;
    };
    const std::vector<Row> rows = {
        {"Select All + Delete", {"button Edit", "button Select All", "button Delete", "alert Delete"}},
        {"Select All + Move to", {"button Edit", "button Select All", "button Move to", "tap box", "button Save"}},
    };
    std::vector<std::vector<Cost>> costs(rows.size());
    for (int count : {small, large}) {
        for (size_t r = 0; r < rows.size(); ++r) {
            const std::string folder = docs + "/files";
            makeFiles(folder, count);
            platform::fs::createDirectory(docs + "/box");
            costs[r].push_back(measure(folder, size_t(count), rows[r].commands));
            const auto entries = platform::fs::directoryEntries(folder);
            const size_t left = entries ? entries->size() : 0;
            if (left != 0) {
                std::fprintf(stderr, "local_edit_bench: %s left %zu of %d files\n", rows[r].name, left, count);
                return 1;
            }
            platform::fs::removeItem(folder);
            platform::fs::removeItem(docs + "/box");
        }
    }
    std::printf("%-22s %12s %12s %12s %12s %14s\n", "operation", "wall small", "cpu small", "wall large", "cpu large",
                "per-file ratio");
    for (size_t r = 0; r < rows.size(); ++r) {
        const Cost &a = costs[r][0], &b = costs[r][1];
        const double ratio = (b.wall / large) / (a.wall / small);
        std::printf("%-22s %10.3fs %10.3fs %10.3fs %10.3fs %13.2fx\n", rows[r].name, a.wall, a.cpu, b.wall, b.cpu, ratio);
    }
    std::printf("(sizes %d and %d files; per-file ratio = (large wall / large) over (small wall / small))\n", small,
                large);
    platform::fs::removeItem(*home);
    return 0;
}
