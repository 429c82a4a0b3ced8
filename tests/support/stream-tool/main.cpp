// stream-tool: serves one remote file through the application's streaming
// server on 127.0.0.1, as a player would reach it, until SIGTERM or SIGINT.
//
//   stream-tool [--ca FILE] [--known-hosts FILE] --port N URL USER PASSWORD REMOTE_PATH
//
// URL names the server: ftp://HOST:PORT/, ftps://HOST:PORT/ (TLS from the
// first byte) or sftp://HOST:PORT/. REMOTE_PATH is the file's path on it (for
// FTP below the login folder, for SFTP the server's absolute path). --ca
// trusts one more CA for FTPS (certificates are always verified);
// --known-hosts gives the SFTP host keys to accept (unknown keys are
// refused). Port 0 takes any free port.
//
// The file's size comes from a listing of its folder through the FTP client.
// Once the server listens, one line "stream-tool serving URL" goes to standard
// output with the local URL to open. The application's state lives in a
// private temporary folder, removed at the end; the password is never printed.
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/MainLoopAsio.h"
#include "remote/FtpWrapper.h"
#include "server/StreamHttpServerService.h"

#include "tests/support/toolkit/ToolSupport.h"

#include <boost/asio/signal_set.hpp>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int usage()
{
    std::cerr << "usage: stream-tool [--ca FILE] [--known-hosts FILE] --port N URL USER PASSWORD REMOTE_PATH\n";
    return 2;
}

// Percent-escapes a path for the local URL ("/" stays).
std::string escapedPath(const std::string &path)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::string ca, knownHosts;
    long port = -1;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--ca" || arg == "--known-hosts" || arg == "--port") {
            if (i + 1 >= argc)
                return usage();
            std::string value = argv[++i];
            if (arg == "--ca")
                ca = value;
            else if (arg == "--known-hosts")
                knownHosts = value;
            else {
                char *end = nullptr;
                port = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end)
                    return usage();
            }
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 4 || port < 0 || port > 65535)
        return usage();
    const std::string &url = positional[0], &user = positional[1], &password = positional[2];
    std::string remotePath = positional[3];
    if (remotePath.empty() || remotePath.back() == '/')
        return usage();
    if (remotePath.front() != '/')
        remotePath = "/" + remotePath;

    const auto serverUrl = toolsupport::parseServerUrl(url);
    if (!serverUrl)
        return usage();

    toolsupport::CurlGlobal curl;
    toolsupport::PrivateHome home("stream-tool");
    if (home.path().empty()) {
        std::cerr << "stream-tool: cannot make a private folder\n";
        return 1;
    }
    (void)toolsupport::useContainer(home.path(), ca);
    if (!knownHosts.empty()) {
        if (auto reason = toolsupport::replaceKnownHosts(knownHosts)) {
            std::cerr << "stream-tool: cannot read " << knownHosts << ": " << *reason << "\n";
            return 1;
        }
    }

    auto server = toolsupport::serverRecord(*serverUrl, "stream-tool", serverUrl->address, user, password);

    // The file's entry, as the browser would have it from a listing.
    const std::string root = FtpWrapper::rootFolderWithServerInfo(server)->path; // ends with "/"
    const auto nameAt = remotePath.find_last_of('/');
    const std::string folderPath = remotePath.substr(0, nameAt + 1);
    const std::string name = remotePath.substr(nameAt + 1);
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = root + folderPath.substr(1);
    folder->name = folderPath;
    platform::OptError error;
    auto lister = FtpWrapper::initWithServerInfo(server);
    auto entries = lister->contentsOfDirectoryAtPathSyncError(folder, &error);
    lister.reset();
    if (!entries) {
        std::cerr << "stream-tool: cannot list " << folderPath << ": "
                  << (error ? error->localizedDescription : std::string("no answer")) << "\n";
        return 1;
    }
    KQMetadataPtr file;
    for (const auto &entry : *entries)
        if (entry->name == name && !entry->isDir)
            file = entry;
    if (!file) {
        std::cerr << "stream-tool: no file " << remotePath << " on the server\n";
        return 1;
    }

    auto service = StreamHttpServerService::sharedHttpServerService();
    service->setPort(uint16_t(port));
    service->setServerInfo(server);
    service->setMetadata(file);
    if (!service->startServer()) {
        std::cerr << "stream-tool: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << "stream-tool serving http://127.0.0.1:" << service->listeningPort() << escapedPath(remotePath)
              << std::endl;

    // A player that closes its connection mid-body ends that answer only.
    std::signal(SIGPIPE, SIG_IGN);
    auto &io = platform::MainLoop::ioContext();
    boost::asio::signal_set signals(io, SIGTERM, SIGINT);
    signals.async_wait([&](const boost::system::error_code &, int) { platform::MainLoop::stop(); });
    platform::MainLoop::run();
    service->stopServer();
    return 0;
}
