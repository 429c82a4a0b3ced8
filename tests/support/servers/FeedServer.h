// The promotions feed's peer: feed_server.py under /usr/bin/python3 serving a
// folder on 127.0.0.1 over HTTP (or HTTPS with the test CA's certificate),
// on a free port it reports. Options answer paths with a status, hold them
// open without an answer, or redirect them. requests() lists the paths asked
// for, in order.
//
// Threads: the test's thread.
#pragma once

#include "tests/support/servers/ChildProcess.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct FeedServerOptions {
    std::vector<std::pair<std::string, int>> statuses{};          // path, status
    std::vector<std::string> hangs{};                              // paths never answered
    std::vector<std::pair<std::string, std::string>> redirects{}; // path, Location
    bool tls = false;
    bool untrustedCertificate = false; // with tls: a certificate no client trusts
};

class FeedServer {
public:
    // Serves root (an existing folder).
    FeedServer(std::string root, FeedServerOptions options = {});
    ~FeedServer();
    FeedServer(const FeedServer &) = delete;
    FeedServer &operator=(const FeedServer &) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT" (https with tls).
    std::string baseURL() const;
    // The paths of the requests received so far, as sent (still encoded).
    std::vector<std::string> requests() const;
    int countRequests(const std::string &path) const;
    // Waits until at least count requests (for path, or for anything when
    // path is empty) have been logged: the log reaches the test a little
    // after the answer reached the client. Answers whether they were.
    bool waitForRequests(const std::string &path, int count, double timeoutSeconds = 60);
    void stop();

private:
    ChildProcess process_;
    uint16_t port_ = 0;
    bool tls_ = false;
};

} // namespace testsupport
