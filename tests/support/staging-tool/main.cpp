// staging-tool: runs one operation that writes where the user sees it, with
// the application's own code, in a process of its own, so that a test can
// kill it in the middle of the write and look at what is left.
//
//   staging-tool --home DIR [--stall-after BYTES] COMMAND ARGS...
//
// Commands:
//   copy FROM TO          copies an item as the local browser's "Copy to" does
//   move FROM TO          moves an item as "Move to" does (across file systems
//                         when TO lies on another one)
//   unarchive ARCHIVE PARENT
//                         extracts as the local browser's "Unarchive" does
//   save-video FILE       saves a movie to the photo library
//
// --stall-after BYTES: a write past BYTES into any file prints "stalled" on
// standard output and never returns (ToolSupport.h), so the test kills the
// process at a known point of the write. Prints "done" when the operation
// ended, followed by its error when it failed. Exit 0 done, 1 failed, 2 bad
// usage.
#include "browser/FileCompressor.h"
#include "platform/media/VideoFacts.h"
#include "platform/foundation/Container.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/foundation/FileManager.h"

#include "tests/support/toolkit/ToolSupport.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::cerr << "usage: staging-tool --home DIR [--stall-after BYTES] "
                 "copy FROM TO | move FROM TO | unarchive ARCHIVE PARENT | save-video FILE\n";
    return 2;
}

int report(const platform::OptError &error)
{
    std::cout << "done" << (error ? " " + error->localizedDescription : std::string()) << std::endl;
    return error ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string home;
    unsigned long long stallAfter = 0;
    while (args.size() >= 2 && args[0].rfind("--", 0) == 0) {
        if (args[0] == "--home")
            home = args[1];
        else if (args[0] == "--stall-after")
            stallAfter = std::strtoull(args[1].c_str(), nullptr, 10);
        else
            return usage();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (home.empty() || args.empty())
        return usage();
    if (auto error = platform::Container::shared().setHome(home)) {
        std::cerr << "staging-tool: " << error->localizedDescription << "\n";
        return 2;
    }
    // One process per container, as the application itself.
    if (auto error = platform::Container::shared().claimHome()) {
        std::cerr << "staging-tool: " << error->localizedDescription << "\n";
        return 2;
    }
    if (stallAfter > 0)
        toolsupport::stallWritesPast(stallAfter);

    const std::string &command = args[0];
    if ((command == "copy" || command == "move") && args.size() == 3)
        return report(command == "copy" ? platform::fs::copyItem(args[1], args[2])
                                        : platform::fs::moveItem(args[1], args[2]));
    if (command == "unarchive" && args.size() == 3) {
        auto folder = FileCompressor().decompressFile(args[1], args[2]);
        std::cout << "done " << folder.value_or("") << std::endl;
        return folder ? 0 : 1;
    }
    if (command == "save-video" && args.size() == 2) {
        // The library knows a movie by the media layer's demuxer, as in the
        // application.
        platform::media::installVideoFactsProvider();
        std::promise<platform::OptError> saved;
        platform::ALAssetsLibrary().writeVideoAtPathToSavedPhotosAlbumCompletionBlock(
            args[1], [&saved](const std::optional<std::string> &, const platform::OptError &error) {
                saved.set_value(error);
            });
        return report(saved.get_future().get());
    }
    return usage();
}
