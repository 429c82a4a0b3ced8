#include "platform/dispatch/BlockWatch.h"

#include "platform/dispatch/MainLoop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>

namespace platform {
namespace {

#ifdef MORDAX_MAIN_LOOP_WATCH
constexpr bool kWatchBuilt = true;
#else
constexpr bool kWatchBuilt = false;
#endif

struct WatchState {
    std::mutex mutex; // guards report
    MainLoop::WatchReport report;
    std::atomic<double> boundSeconds{0};
};

WatchState &watchState()
{
    static auto *state = new WatchState; // never destroyed: blocks may run at exit
    return *state;
}

// The environment's wish, read once, before the first watched turn.
void readEnvironmentOnce()
{
    static const bool read = [] {
        const char *value = std::getenv(MainLoop::kWatchEnvironment);
        if (!kWatchBuilt || !value || !*value)
            return true;
        double ms = std::strcmp(value, "on") == 0 ? MainLoop::kWatchDefaultBoundMs : std::atof(value);
        if (!(ms > 0))
            ms = MainLoop::kWatchDefaultBoundMs;
        watchState().boundSeconds.store(ms / 1000.0);
        return true;
    }();
    (void)read;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A turn under way on this thread; nested turns stack up. A block that
// pumps the loop (a console command waiting for the screen) lets the loop
// run between its stretches of work: what counts is its longest stretch
// without such a break.
struct Frame {
    double stretchStart = 0; // CPU time when the current stretch began
    double longest = 0;      // the longest stretch so far
    dispatch::Origin origin;
    std::string name;
};
thread_local std::vector<Frame> tFrames;

// "src/transfer/X.cpp" out of the path the compiler was given.
std::string shortPath(const char *file)
{
    std::string path = file ? file : "";
    for (const char *root : {"/src/", "/tests/", "/Frameworks/", "/PDFReader/", "/Shared/"})
        if (auto at = path.rfind(root); at != std::string::npos)
            return path.substr(at + 1);
    return path;
}

std::string describe(const Frame &frame)
{
    if (!frame.name.empty())
        return frame.name;
    if (frame.origin.line == 0)
        return "a handler of the loop's sockets or timers";
    return "the block posted at " + shortPath(frame.origin.file) + ":" + std::to_string(frame.origin.line) + " (" +
           frame.origin.function + ")";
}

void report(const std::string &line)
{
    auto &state = watchState();
    std::lock_guard lock(state.mutex);
    if (state.report) {
        state.report(line);
        return;
    }
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

namespace detail {

LoopTurn::LoopTurn()
{
    if (!kWatchBuilt)
        return;
    readEnvironmentOnce();
    if (!(watchState().boundSeconds.load() > 0))
        return;
    watched_ = true;
    const double now = threadCpuSeconds();
    if (!tFrames.empty()) {
        // The block that pumps the loop breaks its stretch here.
        Frame &outer = tFrames.back();
        outer.longest = std::max(outer.longest, now - outer.stretchStart);
    }
    Frame frame;
    frame.stretchStart = now;
    tFrames.push_back(std::move(frame));
}

LoopTurn::~LoopTurn()
{
    if (!watched_ || tFrames.empty())
        return;
    Frame frame = std::move(tFrames.back());
    tFrames.pop_back();
    const double now = threadCpuSeconds();
    const double longest = std::max(frame.longest, now - frame.stretchStart);
    if (!tFrames.empty())
        tFrames.back().stretchStart = now; // the outer block's next stretch
    const double bound = watchState().boundSeconds.load();
    if (bound > 0 && longest > bound)
        report(std::string(MainLoop::kWatchReportPrefix) + " " + std::to_string(long(longest * 1000)) +
               " ms of CPU without a break (bound " + std::to_string(long(bound * 1000)) + " ms) in " +
               describe(frame));
}

void nameBlock(const dispatch::Origin &origin)
{
    if (!tFrames.empty() && tFrames.back().name.empty())
        tFrames.back().origin = origin;
}

} // namespace detail

bool MainLoop::watchBlocks(double boundSeconds, WatchReport report)
{
    if (!kWatchBuilt)
        return false;
    readEnvironmentOnce();
    auto &state = watchState();
    {
        std::lock_guard lock(state.mutex);
        state.report = std::move(report);
    }
    state.boundSeconds.store(boundSeconds > 0 ? boundSeconds : 0);
    return true;
}

void MainLoop::nameCurrentBlock(const std::string &name)
{
    if (!tFrames.empty())
        tFrames.back().name = name;
}

} // namespace platform
