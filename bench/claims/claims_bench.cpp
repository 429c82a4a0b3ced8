// The claim every writer of a user file takes (FileCoordinator), timed in a
// folder of 10 entries beside one of 100,000: taking and letting go of a
// claim on one file without waiting (as the server and a small Save do),
// the same waiting for it (as a worker does), and the check a Delete or Move
// makes for a lasting write inside a folder. Each with no other claim held,
// and with 100 lasting claims of other files of the folder held meanwhile
// (uploads in progress). Its cost must not grow with the folder: no claim
// walks it.
// Usage: claims_bench [small] [large] [repeats]
#include "platform/foundation/FileCoordinator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

using platform::FileCoordinator;

namespace {

std::string makeFolder(const std::string &root, int count)
{
    const std::string folder = root + "/f" + std::to_string(count);
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i)
        std::ofstream(folder + "/file" + std::to_string(i) + ".txt") << "x";
    return folder;
}

// Microseconds per call of body, over repeats calls.
double timed(int repeats, const std::function<void(int)> &body)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i) body(i);
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / repeats;
}

} // namespace

int main(int argc, char **argv)
{
    const int small = argc > 1 ? std::atoi(argv[1]) : 10;
    const int large = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 20000;
    char pattern[] = "/tmp/claims-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    const std::string folders[] = {makeFolder(root, small), makeFolder(root, large)};

    std::printf("%-44s %12s %12s\n", "microseconds per call", (std::to_string(small) + " entries").c_str(),
                (std::to_string(large) + " entries").c_str());
    for (const bool busy : {false, true}) {
        struct Row {
            const char *what;
            double cost[2];
        };
        std::vector<Row> rows = {{"claim a file without waiting", {}},
                                 {"claim a file, waiting for it", {}},
                                 {"is a lasting write inside the folder", {}}};
        for (int side = 0; side < 2; ++side) {
            const std::string &folder = folders[side];
            const int count = side == 0 ? small : large;
            std::vector<FileCoordinator::Hold> held;
            if (busy)
                for (int i = 0; i < 100; ++i)
                    held.push_back(FileCoordinator::claimWritingItems({folder + "/upload" + std::to_string(i)}, 0));
            auto file = [&](int i) { return folder + "/file" + std::to_string(i % count) + ".txt"; };
            rows[0].cost[side] = timed(repeats, [&](int i) {
                auto claim = FileCoordinator::claimWritingItemsIfFree({file(i)}, FileCoordinator::WritingForReplacing);
                if (!claim) std::abort();
            });
            rows[1].cost[side] = timed(repeats, [&](int i) {
                FileCoordinator().coordinateWritingItemAtURL(file(i), FileCoordinator::WritingForReplacing,
                                                             [](const std::string &) {});
            });
            rows[2].cost[side] = timed(repeats, [&](int) {
                if (FileCoordinator::isHeldWithin(folder) != busy) std::abort();
            });
        }
        std::printf("%s\n", busy ? "with 100 uploads under way in the folder" : "with no other claim held");
        for (const auto &row : rows) std::printf("  %-42s %12.2f %12.2f\n", row.what, row.cost[0], row.cost[1]);
    }
    std::filesystem::remove_all(root);
    return 0;
}
