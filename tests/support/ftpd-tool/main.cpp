// ftpd-tool: runs the built-in FTP server in the foreground over a folder,
// with the application's own server code and checks, until SIGTERM or SIGINT.
//
//   ftpd-tool --root DIR --address 127.0.0.1 --port N --user U --password P
//
// Port 0 takes any free port. Once the server listens, one line
// "ftpd-tool listening on ADDRESS:PORT" goes to standard output, so a test can
// wait for it instead of guessing when the server is up.
#include "server/FtpServer.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/MainLoopAsio.h"

#include <boost/asio/signal_set.hpp>

#include <openssl/crypto.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

int usage()
{
    std::cerr << "usage: ftpd-tool --root DIR [--address 127.0.0.1] [--port N] --user U --password P\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string root, address = "127.0.0.1", user, password;
    long port = 2121;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if ((arg == "--root" || arg == "--address" || arg == "--port" || arg == "--user" || arg == "--password") &&
            !(v = value()))
            return usage();
        if (arg == "--root")
            root = v;
        else if (arg == "--address")
            address = v;
        else if (arg == "--port")
            port = std::strtol(v, nullptr, 10);
        else if (arg == "--user")
            user = v;
        else if (arg == "--password")
            password = v;
        else
            return usage();
    }
    if (root.empty() || port < 0 || port > 65535)
        return usage();
    std::signal(SIGPIPE, SIG_IGN);

    auto &io = platform::MainLoop::ioContext();
    // INTERIM until the account store lands: replaced by the service's config.
    FtpServerConfig config;
    config.address = address;
    config.port = uint16_t(port);
    config.rootFolder = root;
    config.stagingFolder = std::filesystem::temp_directory_path() / ("ftpd-tool-staging-" + std::to_string(::getpid()));
    config.commands = FtpServer::loadCommandMap(std::string(MORDAX_DEFAULT_RESOURCES) + "/ftp_commands.plist");
    config.failedLoginDelay = 0.2;
    config.verifyLogin = [user, password](const std::string &u, const std::string &p) {
        return u.size() == user.size() && p.size() == password.size() && !user.empty() && !password.empty() &&
               CRYPTO_memcmp(u.data(), user.data(), u.size()) == 0 && CRYPTO_memcmp(p.data(), password.data(), p.size()) == 0;
    };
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
    return 0;
}
