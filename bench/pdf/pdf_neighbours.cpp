// Page images of one PDF while a slow PDF has been opened and left three
// times, against the same page images alone, as the viewer asks for them:
// each opening asks for the slow document's page image at the page view's
// and the page bar's sizes, and leaving cancels what waits.
//
//   pdf_neighbours SLOW.pdf OTHER.pdf [PAGES]
//
// Prints the wall time of OTHER's first PAGES page images (default 3) alone
// (after an untimed warm-up) and after the slow openings, and their ratio
// (target: at most 2). Page images are drawn into a fresh cache folder
// each time. Build without sanitizers (-DMORDAX_BENCH=ON, Release).
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Uuid.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/ThumbCache.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace platform;
using namespace platform::pdf;

namespace {

double otherPageImages(const std::string &path, int pages)
{
    const std::string guid = createUUIDString();
    int delivered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int page = 1; page <= pages; ++page)
        if (ThumbCache::shared().thumbRequest({path, "", guid, page, {200, 260}},
                                              [&](std::shared_ptr<UIImage>) { ++delivered; }))
            ++delivered;
    MainLoop::runUntil([&] { return delivered == pages; }, 3600);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: pdf_neighbours SLOW.pdf OTHER.pdf [PAGES]\n");
        return 2;
    }
    const std::string slow = std::filesystem::absolute(argv[1]).string();
    const std::string other = std::filesystem::absolute(argv[2]).string();
    const int pages = argc > 3 ? std::atoi(argv[3]) : 3;
    const std::string root = std::filesystem::temp_directory_path() / ("pdf-neighbours-" + createUUIDString());
    ThumbCache::setRootFolderProvider([root] { return root; });

    // Untimed first: fonts and the library's caches warm up.
    (void)otherPageImages(other, pages);
    const double alone = otherPageImages(other, pages);
    // Opened and left three times: each opening's page images are asked
    // for, then cancelled as the viewer closes.
    const std::string slowGuid = createUUIDString();
    for (int opening = 0; opening < 3; ++opening) {
        for (double side : {768.0, 40.0})
            ThumbCache::shared().thumbRequest({slow, "", slowGuid, 1, {side, side}}, {});
        MainLoop::runFor(0.5);
        ThumbCache::shared().cancelRequestsWithGUID(slowGuid);
    }
    const double after = otherPageImages(other, pages);
    std::printf("%d page images alone:                     %.2f s\n", pages, alone);
    std::printf("%d page images after 3 slow openings:     %.2f s\n", pages, after);
    std::printf("ratio: %.2f (target <= 2.00)\n", alone > 0 ? after / alone : 0.0);
    // The slow drawing still under way ends before the process does.
    MainLoop::runUntil([] { return ThumbCache::shared().pendingCount() == 0; }, 3600);
    std::filesystem::remove_all(root);
    return 0;
}
