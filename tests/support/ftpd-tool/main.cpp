// ftpd-tool: runs the built-in FTP server in the foreground over a folder,
// with the application's own server code and checks, until SIGTERM or SIGINT.
//
//   ftpd-tool --root DIR --address 127.0.0.1 --port N --user U --password P
//             [--home DIR] [--work-factor N] [--unwatched-names]
//
// The account is stored as the application stores it (user name in the
// settings, password as a digest in the keychain of the container, --home or
// a private temporary one); without --user and --password no login is
// accepted. The password's digest is made with 1000 rounds, so that tests
// log in quickly; --work-factor N makes it with N (the application's own
// figure for a benchmark of logins). --unwatched-names keeps the index of
// names stored in another Unicode form from watching any folder, as when
// the user's inotify watches are all taken by other programs.
// Port 0 takes any free port. Once the server listens, one line
// "ftpd-tool listening on ADDRESS:PORT" goes to standard output, so a test can
// wait for it instead of guessing when the server is up.
#include "server/ComposedNameIndex.h"
#include "server/FtpAccount.h"
#include "server/FtpLoginChecker.h"
#include "server/FtpServer.h"
#include "server/FtpServerService.h"
#include "util/AppPreference.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Container.h"
#include "platform/security/SecretDigest.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/MainLoopAsio.h"

#include "tests/support/toolkit/ToolSupport.h"

#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    std::cerr << "usage: ftpd-tool --root DIR [--address 127.0.0.1] [--port N] --user U --password P [--home DIR] [--work-factor N] [--unwatched-names]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string root, home, address = "127.0.0.1", user, password;
    long port = 2121;
    long workFactor = 1000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (arg == "--unwatched-names") {
            ComposedNameIndex::forgoWatchesForTesting();
            continue;
        }
        if ((arg == "--root" || arg == "--home" || arg == "--address" || arg == "--port" || arg == "--user" || arg == "--password" || arg == "--work-factor") &&
            !(v = value()))
            return usage();
        if (arg == "--root")
            root = v;
        else if (arg == "--home")
            home = v;
        else if (arg == "--address")
            address = v;
        else if (arg == "--port")
            port = std::strtol(v, nullptr, 10);
        else if (arg == "--user")
            user = v;
        else if (arg == "--password")
            password = v;
        else if (arg == "--work-factor")
            workFactor = std::strtol(v, nullptr, 10);
        else
            return usage();
    }
    if (root.empty() || port < 0 || port > 65535 || workFactor < 1 ||
        workFactor > long(platform::SecretDigest::kMaxIterations))
        return usage();
    std::signal(SIGPIPE, SIG_IGN);

    auto &io = platform::MainLoop::ioContext();
    // The application's state (settings, keychain, temporary folder) lives
    // in a container of its own: --home, or a fresh private folder removed
    // at the end. The shared folder is --root.
    std::optional<toolsupport::PrivateHome> ownHome;
    if (home.empty()) {
        ownHome.emplace("ftpd-tool");
        if (ownHome->path().empty()) {
            std::cerr << "ftpd-tool: cannot make a private folder\n";
            return 1;
        }
        home = ownHome->path();
    }
    platform::Container::shared().setHome(home);
    // One process per container, as the application itself.
    if (auto error = platform::Container::shared().claimHome()) {
        std::cerr << "ftpd-tool: " << error->localizedDescription << "\n";
        return 2;
    }
    AppPreference::sharedAppPreference()->load();
    // The digest is made afresh for this run; a lower work factor keeps
    // logins quick without changing what is checked.
    platform::SecretDigest::setWorkFactor(unsigned(workFactor));
    if (!user.empty() || !password.empty()) {
        if (!FtpAccount::setAccount(user, password)) {
            std::cerr << "ftpd-tool: cannot store the account\n";
            return 1;
        }
    } else {
        FtpAccount::clearAccount(); // no account: every login is refused
    }

    FtpServerConfig config = FtpServerService::makeConfig(address, uint16_t(port));
    config.rootFolder = root;
    auto server = FtpServer::create(io, config);
    if (auto error = server->start()) {
        std::cerr << "ftpd-tool: cannot listen on " << address << ":" << port << ": "
                  << error->localizedDescription << "\n";
        return 1;
    }
    std::cout << "ftpd-tool listening on " << address << ":" << server->portNumber() << std::endl;

    boost::asio::signal_set signals(io, SIGTERM, SIGINT);
    signals.async_wait([&](const boost::system::error_code &, int) {
        server->stopFtpServer();
        platform::MainLoop::stop();
    });
    platform::MainLoop::run();
    // Thumbnails still being made finish before the folder goes, and a
    // password check still running ends before the loop it answers to.
    platform::dispatch::sync(platform::dispatch::global(), [] {});
    platform::dispatch::sync(FtpLoginChecker::queue(), [] {});
    return 0;
}
