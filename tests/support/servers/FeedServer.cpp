/*
 * Runs feed_server.py as a child process and reads all it knows about the server from the script's
 * output. The constructor turns the options into command-line arguments, starts the script and
 * takes the port from its "listening " line, so the address is known when it returns. From then on
 * the same output serves as the request log: requests() parses it afresh on each call, and the
 * counting and waiting methods build on that, so no separate list has to be kept in step.
 */
#include "tests/support/servers/FeedServer.h"
#include "mordax_build_config.h"

#include "tests/support/servers/TestCertificates.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace testsupport {

FeedServer::FeedServer(std::string root, FeedServerOptions options) : tls_(options.tls)
{
    // -u stops Python from buffering its output, so the port and each logged request reach the
    // pipe at once.
    std::vector<std::string> argv = {"/usr/bin/python3", "-u",
                                      std::string(MORDAX_SOURCE_DIR) + "/tests/support/servers/feed_server.py",
                                      "--root", root, "--port", "0"};
    for (auto &[path, code] : options.statuses) {
        // The pair {"/a.xml", 404} becomes the two arguments --status and /a.xml=404.
        argv.push_back("--status");
        argv.push_back(path + "=" + std::to_string(code));
    }
    for (auto &path : options.hangs) {
        argv.push_back("--hang");
        argv.push_back(path);
    }
    for (auto &[path, location] : options.redirects) {
        argv.push_back("--redirect");
        argv.push_back(path + "=" + location);
    }
    if (options.tls) {
        auto &certs = TestCertificates::shared();
        argv.push_back("--tls");
        argv.push_back(options.untrustedCertificate ? certs.untrustedCertFile() : certs.serverCertFile());
        argv.push_back(options.untrustedCertificate ? certs.untrustedKeyFile() : certs.serverKeyFile());
    }
    process_.start(argv);
    if (!process_.waitForOutput("listening ", 60))
        throw std::runtime_error("feed_server.py did not start: " + process_.output());
    // The line is complete once its newline arrived.
    process_.waitForOutput("\n", 10);
    std::string out = process_.output();
    auto at = out.find("listening ");
    // "listening " is 10 characters long, and stoi stops at the first character that is not a
    // digit: "listening 8123" gives 8123.
    port_ = static_cast<uint16_t>(std::stoi(out.substr(at + 10)));
}

FeedServer::~FeedServer() { stop(); }

void FeedServer::stop() { process_.stop(); }

std::string FeedServer::baseURL() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> FeedServer::requests() const
{
    std::vector<std::string> out;
    std::istringstream in(process_.output());
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("GET ", 0) == 0)
            out.push_back(line.substr(4));
    return out;
}

int FeedServer::countRequests(const std::string &path) const
{
    int n = 0;
    for (auto &r : requests())
        n += r == path;
    return n;
}

bool FeedServer::waitForRequests(const std::string &path, int count, double timeoutSeconds)
{
    auto logged = [&] { return path.empty() ? int(requests().size()) : countRequests(path); };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The log is read before the clock, so a count already reached answers true even with a
    // timeout of 0.
    while (logged() < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A bounded wait on the output (for a line that never comes), then
        // the log is read again.
        process_.waitForOutput("\n#never-printed#", 0.05);
    }
    return true;
}

} // namespace testsupport
