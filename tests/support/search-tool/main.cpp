// search-tool [--batches] ROOT KEY
//
// Runs the file-name search's background walk over ROOT for KEY with the main
// loop running, and prints the path of each hit as its batch reaches the main
// queue; with --batches, "# batch N" (N counting from 1) before each batch.
// Prints "done" after the last delivery. Exit 0; 2 on bad usage.
#include "browser/SearchTask.h"
#include "platform/dispatch/MainLoop.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool batches = false;
    if (!args.empty() && args[0] == "--batches") {
        batches = true;
        args.erase(args.begin());
    }
    if (args.size() != 2 || args[0].empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: search-tool [--batches] ROOT KEY\n");
        return 2;
    }
    SearchTask task;
    size_t expected = 1; // a regular batch holds exactly this many; the last one fewer
    int number = 0;
    task.startSearchFromPath(args[0], args[1], [&](const KQMetadataList &batch) {
        if (batches)
            std::printf("# batch %d\n", ++number);
        for (const auto &hit : batch)
            std::printf("%s\n", hit->path.c_str());
        if (batch.size() < expected) {
            std::printf("done\n");
            platform::MainLoop::stop();
        }
        expected = std::min(expected * 2, SearchTask::kMaxBatch);
    });
    platform::MainLoop::run();
    std::fflush(stdout);
    return 0;
}
