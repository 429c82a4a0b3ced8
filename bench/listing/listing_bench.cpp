// The local browser on a folder of 50 entries beside one of 5,000: the
// console's `screen`, `button Edit` (and back) and a search whose hits are
// every entry, each timed (wall and process CPU) on both folders in one run.
// Then `tap <photo>` (a photo on screen, ticked in edit mode) and `tap
// <name>` of a row off screen, in an album of 100 photos beside one of
// 5,000 and a folder of 100 beside one of 5,000.
// Usage: listing_bench [small] [large] [repeats] [album small] [album large]
#include "browser/SearchTask.h"
#include "browser/SearchViewController.h"
#include "browser/local/LocalFolderListViewController.h"
#include "photos/PhotoAlbumViewController.h"
#include "photos/PhotoLibraryViewController.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIKit.h"
#include "util/AppPreference.h"
#include "util/DBManager.h"
#include "util/CommonUtils.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

// A folder of count files of a few kinds (each kind its own icon), last
// changed an hour ago, as a person's folder usually is: the search keeps the
// listing of a folder changed within the last seconds for no keystroke.
std::string makeFolder(const std::string &docs, int count)
{
    const std::string folder = docs + "/f" + std::to_string(count);
    platform::fs::createDirectory(folder);
    const char *kinds[] = {".txt", ".pdf", ".doc", ".mp3", ".zip"};
    for (int i = 0; i < count; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "entry%05d%s", i, kinds[i % 5]);
        platform::fs::writeFileAtomically(folder + "/" + name, "x");
    }
    const platform::Date anHourAgo = platform::dateNow() - 3600;
    platform::fs::setModificationDate(folder, anHourAgo);
    platform::fs::setModificationDate(docs, anHourAgo);
    return folder;
}

// The browser on the folder as the root of a window, its listing shown.
struct Screen {
    std::shared_ptr<LocalFolderListViewController> browser;
    std::shared_ptr<UIWindow> window;
};

Screen show(const std::string &folder)
{
    Screen s;
    s.browser = std::make_shared<LocalFolderListViewController>(UITableViewStyle::Plain);
    s.browser->setCurrentFolderPath(folder);
    s.window = std::make_shared<UIWindow>();
    s.window->setRootViewController(UINavigationController::create(s.browser));
    s.window->makeKeyAndVisible();
    platform::MainLoop::runUntil([&] { return s.browser->listingsFinished() >= 2; }, 600);
    return s;
}

// Waits until no block runs or waits on the pool and the main queue has
// taken what the pool handed it: a search's walk to its end, a listing.
void waitIdle()
{
    platform::MainLoop::runUntil(
        [] {
            platform::MainLoop::drain();
            auto &pool = platform::dispatch::ThreadPool::shared();
            return pool.busyCount() == 0 && pool.pendingCount() == 0;
        },
        600);
    platform::MainLoop::drain();
}

// Runs a command; a refused one ends the run, since its cost says nothing
// about the command it stands for.
void run(Console &console, const std::string &command, const std::ostringstream &sink)
{
    console.execute(command);
    if (!console.lastRefused()) return;
    std::fprintf(stderr, "listing_bench: \"%s\" was refused:\n%s\n", command.c_str(), sink.str().c_str());
    std::exit(1);
}

// The median cost of running the commands (each a console line) `repeats`
// times, after one untimed run, each time up to the end of the background
// work they started; `after` runs untimed after each, and what it starts
// ends before the next run.
Cost measure(Console &console, const std::ostringstream &sink, const std::vector<std::string> &commands,
             const std::vector<std::string> &after, int repeats)
{
    std::vector<Cost> runs;
    for (int i = 0; i <= repeats; ++i) {
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (auto &c : commands) run(console, c, sink);
        waitIdle();
        Cost cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpuSeconds() - cpu0};
        for (auto &c : after) run(console, c, sink);
        waitIdle();
        if (i > 0) runs.push_back(cost);
    }
    std::sort(runs.begin(), runs.end(), [](const Cost &a, const Cost &b) { return a.wall < b.wall; });
    return runs[runs.size() / 2];
}

// The median cost of running work `repeats` times after one untimed run, up to
// the end of the background work it started.
Cost measureWork(const std::function<void()> &work, int repeats)
{
    std::vector<Cost> runs;
    for (int i = 0; i <= repeats; ++i) {
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        waitIdle();
        Cost cost{std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpuSeconds() - cpu0};
        if (i > 0) runs.push_back(cost);
    }
    std::sort(runs.begin(), runs.end(), [](const Cost &a, const Cost &b) { return a.wall < b.wall; });
    return runs[runs.size() / 2];
}

// An album of count small photos in the photo library, as the camera names
// them (<id>.JPG).
std::string makeAlbum(const std::string &name, int count, const std::vector<uint8_t> &jpeg)
{
    auto folder = platform::ALAssetsLibrary::albumFolder(name);
    if (!folder) std::exit(1);
    const std::string bytes(jpeg.begin(), jpeg.end());
    for (int i = 0; i < count; ++i) {
        char id[48];
        std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d.JPG", i);
        platform::fs::writeFileAtomically(*folder + "/" + id, bytes);
    }
    return *folder;
}

// The album's screen, in edit mode, pushed from the photo library's.
struct AlbumScreen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<PhotoAlbumViewController> album;
};

AlbumScreen showAlbum(const std::string &name, int count, const platform::ALAssetsLibraryPtr &library,
                      Console &console, const std::ostringstream &sink)
{
    AlbumScreen s;
    auto screen = std::make_shared<PhotoLibraryViewController>(UITableViewStyle::Plain);
    screen->setAssetsLibrary(library);
    auto nav = UINavigationController::create(screen);
    s.window = std::make_shared<UIWindow>();
    s.window->setRootViewController(nav);
    s.window->makeKeyAndVisible();
    screen->loadGroups();
    // The album's row: its name and its number of photos.
    const std::string row = name + " (" + std::to_string(count) + ")";
    run(console, "waitfor " + row, sink);
    run(console, "tap " + row, sink);
    waitIdle();
    s.album = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
    if (!s.album) {
        std::fprintf(stderr, "listing_bench: the album %s did not open:\n%s\n", name.c_str(), sink.str().c_str());
        std::exit(1);
    }
    run(console, "button Edit", sink);
    waitIdle();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const int small = argc > 1 ? std::atoi(argv[1]) : 50;
    const int large = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int repeats = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    auto home = platform::fs::createUniqueDirectory(platform::fs::systemTemporaryDirectory(), "listing-bench-");
    if (!home) return 1;
    platform::Container::shared().setHome(*home);
    AppPreference::sharedAppPreference()->load();
    const std::string docs = CommonUtils::getDocFolderPath();
    platform::fs::createDirectory(docs);
    // A script's timing, not a finger's: no gap between row taps.
    platform::Delay::setScale(0);

    struct Row {
        const char *name;
        std::vector<std::string> commands;
        std::vector<std::string> after;
    };
    // The search: every entry's name has "entry"; it is timed until the hits
    // in this folder show and the walk of the documents folder has ended.
    const std::vector<Row> rows = {
        {"screen", {"screen"}, {}},
        {"button Edit", {"button Edit"}, {"button Done"}},
        {"search (all hit)", {"button <search_bar.png>", "type 1 entry", "waitfor [In this folder:]"}, {"back"}},
    };
    std::vector<std::vector<Cost>> costs(rows.size());
    // Parts of the search, each on its own: a listing of the folder (the
    // browser's, which the search reuses while the folder is unchanged), and
    // a walk of the documents folder that lists every folder afresh (leaving
    // out the folder's hits, as the screen does).
    const char *parts[] = {"(folder listing)", "(walk alone)"};
    std::vector<Cost> partCosts[2];
    for (int count : {small, large}) {
        const std::string folder = makeFolder(docs, count);
        auto screen = show(folder);
        std::ostringstream sink;
        Console console(sink);
        for (size_t r = 0; r < rows.size(); ++r) costs[r].push_back(measure(console, sink, rows[r].commands, rows[r].after, repeats));
        partCosts[0].push_back(measureWork([&] { platform::fs::directoryEntries(folder); }, repeats));
        partCosts[1].push_back(measureWork(
            [&] {
                // Released at the end of the measured work, after the walk ended.
                static std::shared_ptr<SearchTask> task;
                task = std::make_shared<SearchTask>();
                task->startSearchFromPath(docs, "entry", [](const KQMetadataList &) {},
                                          [folder](const std::string &f) { return f != folder; });
            },
            repeats));
        std::printf("%d entries listed: %zu rows, %zu on screen\n", count, screen.browser->contents()->size(),
                    screen.browser->tableView()->indexPathsForVisibleRows().size());
        UIApplication::sharedApplication().reset();
        platform::MainLoop::drain();
        // The next size is measured with its own folder alone in the
        // documents folder, as this one was: the walks of both sizes see
        // the same other folders.
        platform::fs::removeItem(folder);
    }
    std::printf("\n%-18s %12s %12s %12s %12s %8s\n", "command", "wall 50", "cpu 50", "wall 5000", "cpu 5000", "ratio");
    for (size_t r = 0; r < rows.size(); ++r) {
        const Cost &a = costs[r][0], &b = costs[r][1];
        std::printf("%-18s %10.2fms %10.2fms %10.2fms %10.2fms %7.2fx\n", rows[r].name, a.wall * 1e3, a.cpu * 1e3,
                    b.wall * 1e3, b.cpu * 1e3, b.wall / a.wall);
    }
    for (int p = 0; p < 2; ++p) {
        const Cost &a = partCosts[p][0], &b = partCosts[p][1];
        std::printf("%-18s %10.2fms %10.2fms %10.2fms %10.2fms %7.2fx\n", parts[p], a.wall * 1e3, a.cpu * 1e3,
                    b.wall * 1e3, b.cpu * 1e3, b.wall / a.wall);
    }
    std::printf("(the search types 5 keys: each filters the folder as the browser listed it and starts a walk\n"
                " that the next cancels; the walks list each other folder of the documents once)\n");
    std::printf("(median of %d runs each; sizes %d and %d; ratio = wall time of the large folder over the small)\n",
                repeats, small, large);

    // `tap <name>`: a photo on screen in an album (ticked, then unticked),
    // and the last row of a folder, off screen.
    const int albumSmall = argc > 4 ? std::atoi(argv[4]) : 100;
    const int albumLarge = argc > 5 ? std::atoi(argv[5]) : 5000;
    DBManager::sharedDBManager()->openDB();
    const auto jpeg = UIImageJPEGRepresentation(UIImage::imageWithPixelSize(40, 30, 120, 90, 60), 0.8);
    auto library = std::make_shared<platform::ALAssetsLibrary>();
    std::vector<Cost> photoCosts, rowCosts;
    for (int count : {albumSmall, albumLarge}) {
        const std::string name = "Album" + std::to_string(count);
        const std::string folder = makeAlbum(name, count, jpeg);
        std::ostringstream sink;
        Console console(sink);
        auto screen = showAlbum(name, count, library, console, sink);
        // The album opens on its last photos: the last one is on screen.
        char lastPhoto[64];
        std::snprintf(lastPhoto, sizeof lastPhoto, "tap 00000000-0000-0000-0000-%012d.JPG", count - 1);
        const std::string photo = lastPhoto;
        photoCosts.push_back(measure(console, sink, {photo}, {photo}, repeats));
        screen = {};
        UIApplication::sharedApplication().reset();
        platform::MainLoop::drain();
        platform::fs::removeItem(folder);

        const std::string files = makeFolder(docs, count);
        auto browser = show(files);
        static const char *const kinds[] = {".txt", ".pdf", ".doc", ".mp3", ".zip"};
        char last[40];
        std::snprintf(last, sizeof last, "entry%05d%s", count - 1, kinds[(count - 1) % 5]);
        run(console, "button Edit", sink);
        // Ticked and unticked, each time from the top of the list, where the
        // row is off screen.
        auto table = browser.browser->tableView();
        rowCosts.push_back(measureWork(
            [&] {
                for (int i = 0; i < 2; ++i) {
                    table->setContentOffset(CGPointMake(0, 0));
                    run(console, std::string("tap ") + last, sink);
                }
            },
            repeats));
        browser = {};
        UIApplication::sharedApplication().reset();
        platform::MainLoop::drain();
        platform::fs::removeItem(files);
    }
    std::printf("\n%-22s %12s %12s %12s %12s %8s\n", "command", "wall small", "cpu small", "wall large", "cpu large", "ratio");
    const struct {
        const char *name;
        const std::vector<Cost> &costs;
    } tapRows[] = {{"tap <photo on screen>", photoCosts}, {"tap <row off screen> x2", rowCosts}};
    for (auto &row : tapRows) {
        const Cost &a = row.costs[0], &b = row.costs[1];
        std::printf("%-22s %10.2fms %10.2fms %10.2fms %10.2fms %7.2fx\n", row.name, a.wall * 1e3, a.cpu * 1e3,
                    b.wall * 1e3, b.cpu * 1e3, b.wall / a.wall);
    }
    std::printf("(album sizes %d and %d photos, folders of as many files; target ratio <= 3)\n", albumSmall, albumLarge);
    platform::fs::removeItem(*home);
    return 0;
}
