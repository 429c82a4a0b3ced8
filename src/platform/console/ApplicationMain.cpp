#include "platform/console/Console.h"
#include "platform/console/TerminationInput.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/ProcessEnd.h"

#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

std::string parseApplicationOptions(int argc, char **argv, const std::vector<std::string> &passThrough,
                                    ApplicationOptions &options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string &into) -> bool {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--home") {
            if (!value(options.home)) return "--home needs a folder";
        } else if (arg == "--resources") {
            if (!value(options.resources)) return "--resources needs a folder";
        } else if (arg == "--idiom") {
            if (!value(options.idiom) || (options.idiom != "iphone" && options.idiom != "ipad"))
                return "--idiom takes iphone or ipad";
        } else if (arg == "--orientation") {
            if (!value(options.orientation) || (options.orientation != "portrait" && options.orientation != "landscape"))
                return "--orientation takes portrait or landscape";
        } else if (arg == "--script") {
            if (!value(options.script)) return "--script needs a file";
        } else if (std::find(passThrough.begin(), passThrough.end(), arg) != passThrough.end()) {
            options.rest.push_back(arg);
        } else {
            return "unknown option " + arg;
        }
    }
    return {};
}

int UIApplicationMain(int argc, char **argv, const std::string &delegateClassName)
{
    ApplicationOptions options;
    auto error = parseApplicationOptions(argc, argv, {"--browsers"}, options);
    if (!error.empty()) {
        std::cerr << "mordax: " << error << "\n";
        return 2;
    }
    // Commands come from the script or standard input; SIGINT and SIGTERM
    // end them as the end of input does, so termination runs either way.
    // A person at a terminal sees the screen again whenever it changes.
    int inputFd = STDIN_FILENO;
    const bool atTerminal = options.script.empty() && ::isatty(STDIN_FILENO);
    if (!options.script.empty()) {
        inputFd = ::open(options.script.c_str(), O_RDONLY | O_CLOEXEC);
        if (inputFd < 0) {
            std::cerr << "mordax: cannot read the script " << options.script << "\n";
            return 2;
        }
    }
    installTerminationSignals();
    auto &container = platform::Container::shared();
    // A home that cannot be made or written is no place to run from: the
    // settings and files "saved" there would go nowhere.
    // The default home is set as explicitly as a given one: the container's
    // claim and its staging mark are recorded in it either way.
    const std::string home = options.home.empty() ? platform::Container::defaultHome() : options.home;
    if (auto e = container.setHome(home)) {
        std::cerr << "mordax: --home " << home << " cannot be used: " << e->localizedDescription << "\n";
        return 2;
    }
    // One process per container: a second start would empty the first
    // one's temporary folder under its transfers and write its stale
    // settings over the first one's.
    if (auto e = container.claimHome()) {
        std::cerr << "mordax: " << e->localizedDescription << "\n";
        return 2;
    }
    if (!options.resources.empty()) container.setResourcesPath(options.resources);
    auto &device = UIDevice::currentDevice();
    device.setUserInterfaceIdiom(options.idiom == "ipad" ? UIUserInterfaceIdiom::Pad : UIUserInterfaceIdiom::Phone);
    if (options.orientation == "landscape") device.setOrientation(UIDeviceOrientation::LandscapeLeft);

    auto delegate = makeAppDelegate(delegateClassName);
    if (!delegate) {
        std::cerr << "mordax: no application delegate class named " << delegateClassName << "\n";
        return 2;
    }
    auto &app = UIApplication::sharedApplication();
    app.setDelegate(delegate);
    // The launch is the loop's first block, watched as every later one is:
    // work it does on the main thread holds the first screen back as long.
    platform::MainLoop::runAsBlock("the application's launch (" + delegateClassName + ")",
                                   [&app] { app.simulateLaunch(); });
    // Let the launch's own queued work (delayed pop-ups and the like) run.
    platform::MainLoop::runFor(0.4);

    // The main loop runs from here to the end of input, the console's
    // commands among its sources.
    Console console(std::cout);
    int refused = console.serve(inputFd, atTerminal);
    if (inputFd != STDIN_FILENO) ::close(inputFd);
    // Background work (copies, extraction, transfers, saves, fetches) stops
    // at its next block and removes its staging, so the process ends soon
    // and leaves only whole files under real names.
    platform::setProcessEnding(true);
    app.simulateTerminate();
    // Work done slice by slice on the main thread (colouring, layout, a
    // text's copy) ends with the quit: what the user asked to keep has been
    // finished by the termination above; the rest is dropped with what it
    // holds, so nothing of it lives on to the exit.
    platform::dispatch::endSlicedWork();
    platform::MainLoop::drain();
    // The screens go before the process does: what they hold (an editor's
    // text and grammar, a player, a listing) is freed, not left for the
    // exit to drop. Only caches kept on purpose for the whole process stay.
    app.reset();
    platform::MainLoop::drain();
    return refused > 0 && !options.script.empty() ? 1 : 0;
}
