// Entry point of the mordax file manager.
#include "BrowsersDelegate.h"
#include "app/KQAppDelegate.h"
#include "app/MakerInfo.h"
#include "mordax_build_config.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Url.h"
#include "platform/net/TcpSocket.h"
#include "platform/uikit/UIWebView.h"
#include "remote/HttpFetch.h"
#include "server/FtpServerService.h"
#include "server/StreamHttpServerService.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// How long the end of the process waits for background work to finish:
// 10 s, or the seconds MORDAX_QUIT_GRACE_SECONDS gives. The tests give a long
// wait, so that a process that ends soon after a quit shows that its work
// stopped instead of being waited for.
double backgroundWorkGraceSeconds()
{
    if (const char *value = std::getenv("MORDAX_QUIT_GRACE_SECONDS")) {
        char *end = nullptr;
        const double seconds = std::strtod(value, &end);
        if (end != value && *end == '\0' && seconds >= 0)
            return seconds;
    }
    return 10;
}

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
           "  --ftp-port N      the built-in FTP server's port (default 2121)\n"
           "  --stream-port N   the streaming server's port (default 26002)\n"
           "  --feed-url URL    the promotions feed (http or https)\n"
           "  --help-url URL    the Help page (http or https)\n"
           "  --script FILE     read console commands from FILE (else standard input)\n"
           "  --browsers        show the file browsers, rooted at the documents folder\n"
           "  --version         print the version and exit\n"
           "  --help            print this text and exit\n"
           "\n"
           "Console commands (one a line of the script or of standard input):\n";
    for (const auto &command : Console::commands())
        out << "  " << command.name << (command.arguments.empty() ? "" : " " + command.arguments) << "\n";
    out << "\n"
           "Mail, Open In, Print and Share write what they hand over to Outbox/N in the container.\n"
           "SIGINT, SIGTERM and the end of input quit as quit does.\n"
           "Exit status: 0; 1 when a script command was refused; 2 for bad options,\n"
           "a --home folder that cannot be made or written, or a container another\n"
           "process is using (one process per container).\n";
}

std::optional<uint16_t> parsePort(std::string_view text)
{
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

bool isWebAddress(std::string_view text)
{
    auto parsed = platform::url::parseURL(text);
    return parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

// Takes the application's own options (ports and addresses) out of argv and
// applies them; what remains goes to UIApplicationMain. An error text for a
// bad value, else empty.
std::string takeApplicationOptions(int argc, char **argv, std::vector<char *> &rest)
{
    rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        const bool port = arg == "--ftp-port" || arg == "--stream-port";
        const bool address = arg == "--feed-url" || arg == "--help-url";
        if (!port && !address) {
            rest.push_back(argv[i]);
            continue;
        }
        if (i + 1 >= argc) return std::string(arg) + " needs a value";
        std::string_view value = argv[++i];
        if (port) {
            auto number = parsePort(value);
            if (!number) return std::string(arg) + " takes a port from 1 to 65535";
            if (arg == "--ftp-port") FtpServerService::sharedFtpServerService().setPortNumber(*number);
            else StreamHttpServerService::sharedHttpServerService()->setPort(*number);
        } else {
            if (!isWebAddress(value)) return std::string(arg) + " takes an http or https address";
            if (arg == "--feed-url") MakerInfo::shared().feedURL = value;
            else MakerInfo::shared().helpURL = value;
        }
    }
    rest.push_back(nullptr);
    return {};
}

} // namespace

int main(int argc, char **argv)
{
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
        if (arg == "--browsers") browsers = true;
    }
    // A peer that resets a connection while the built-in servers write to it
    // ends that transfer, never the process.
    platform::net::TcpSocket::ignoreBrokenPipeSignal();
    std::vector<char *> rest;
    if (auto error = takeApplicationOptions(argc, argv, rest); !error.empty()) {
        std::cerr << "mordax: " << error << "\n";
        return 2;
    }
    // Web views fetch their pages through the application's one HTTP client.
    UIWebView::setNetworkLoader([](const std::string &url) {
        HttpFetchLimits limits;
        limits.maxBytes = 8 << 20;
        auto fetched = httpFetch(url, limits);
        UIWebResponse response;
        response.body = std::move(fetched.body);
        response.contentType = std::move(fetched.contentType);
        response.error = std::move(fetched.error);
        return response;
    });
    registerBrowsersDelegate();
    KQAppDelegate::registerClass();
    const char *delegate = browsers ? kBrowsersDelegateClassName : KQAppDelegate::kClassName;
    const int status = UIApplicationMain(static_cast<int>(rest.size() - 1), rest.data(), delegate);
    // Termination has stopped the transfers, closed the database and
    // stopped the servers, and long work (copies, extraction, downloads,
    // photo-library saves, the promotions fetch) stops at its next block
    // since the process is marked ending. Work still on the global queues
    // (page thumbnails being drawn, a colouring pass, an image being decoded)
    // would run on while the libraries' static objects are destroyed under
    // it: let it finish first. What does not finish in time ends with the
    // process, without static destruction; whatever it was writing is under
    // a staging name, which the next start removes.
    if (!platform::dispatch::waitForGlobalQueuesToFinish(backgroundWorkGraceSeconds())) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
