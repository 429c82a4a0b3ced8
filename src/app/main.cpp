// Entry point of the mordax file manager.
#include "BrowsersDelegate.h"
#include "DemoScreens.h"
#include "mordax_build_config.h"
#include "platform/console/Console.h"

#include <algorithm>
#include <iostream>
#include <string_view>

namespace {

void printUsage(std::ostream &out)
{
    out << "Usage: mordax [options]\n"
           "\n"
           "A file manager for local documents and FTP, FTPS and SFTP servers,\n"
           "run headlessly with a text console as its screen.\n"
           "\n"
           "Options:\n"
           "  --home DIR        the application's container folder\n"
           "  --resources DIR   the resources folder\n"
           "  --idiom iphone|ipad\n"
           "  --orientation portrait|landscape\n"
           "  --script FILE     read console commands from FILE (else standard input)\n"
           "  --demo            show the demo screens (the application's own screens\n"
           "                    are not built yet, so this is what runs for now)\n"
           "  --browsers        show the file browsers, rooted at the documents folder\n"
           "  --version         print the version and exit\n"
           "  --help            print this text and exit\n"
           "\n"
           "Console commands: screen, tap <s.r|text>, button <title>, back,\n"
           "type <field> <text>, alert <button>, swipe <s.r>, accessory <s.r>,\n"
           "outside, bg, fg, expire, rotate portrait|landscape, open <file>,\n"
           "remote <play|pause|next|prev>, wait <seconds>,\n"
           "waitfor <text> [seconds], settle, quit.\n";
}

} // namespace

int main(int argc, char **argv)
{
    bool demo = false;
    bool browsers = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--version") {
            std::cout << "mordax " << MORDAX_VERSION << "\n";
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            return 0;
        }
        if (arg == "--demo") demo = true;
        if (arg == "--browsers") browsers = true;
    }
    registerDemoDelegate();
    registerBrowsersDelegate();
    if (browsers) return UIApplicationMain(argc, argv, kBrowsersDelegateClassName);
    auto delegates = registeredAppDelegateClasses();
    bool shell = std::find(delegates.begin(), delegates.end(), "KQAppDelegate") != delegates.end();
    if (!demo && !shell) {
        printUsage(std::cerr);
        std::cerr << "\nThe application's screens are not built yet; run with --demo to drive the demo screens.\n";
        return 2;
    }
    return UIApplicationMain(argc, argv, demo ? kDemoDelegateClassName : "KQAppDelegate");
}
