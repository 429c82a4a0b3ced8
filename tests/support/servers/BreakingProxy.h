// A loopback proxy in front of a test server that breaks connections at a
// chosen byte: it forwards everything until a connection has carried
// cutAfterBytes (both directions together), forwards exactly that many, then
// resets it at both ends (RST), as a network that drops a link mid-transfer.
//
// Two forms:
// - Ftp: the control connections pass whole (their 227 replies are rewritten
//   so that every passive data connection comes through the proxy too); the
//   data connections are the ones broken. Both ends see the data connection
//   reset while the control connection stays.
// - Tcp: the connections themselves are broken (an SSH session's link).
//
// Only the first `cuts` connections that reach cutAfterBytes are broken (0:
// every one); the others pass whole. With cutAfterBytes 0 a broken
// connection is reset when its first bytes arrive, before any is passed on.
//
// Threads: the test's thread creates and destroys it; a thread per
// connection does the forwarding.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct BreakingProxyOptions {
    enum class Form { Ftp, Tcp };
    Form form = Form::Ftp;
    uint16_t targetPort = 0; // the server, on 127.0.0.1
    int64_t cutAfterBytes = 0;
    int cuts = 1;
};

class BreakingProxy {
public:
    // Starts listening; throws std::runtime_error when it cannot.
    explicit BreakingProxy(BreakingProxyOptions options);
    ~BreakingProxy();
    BreakingProxy(const BreakingProxy &) = delete;
    BreakingProxy &operator=(const BreakingProxy &) = delete;

    uint16_t port() const { return port_; }
    // "127.0.0.1:<port>", the form a server record's address takes.
    std::string address() const;
    // How many connections it has broken so far.
    int breaks() const { return breaks_.load(); }

private:
    void acceptLoop(int listener, bool data, uint16_t target, bool once);
    void serve(int client, bool data, uint16_t target);
    // Forwards between the two ends until one closes or the connection is
    // broken. For a control connection the server's replies pass through
    // rewritePassiveReply.
    void forward(int client, int server, bool breakable, bool control);
    std::string rewritePassiveReply(const std::string &line);
    // Takes one of the breaks left; false when none is.
    bool claimBreak();
    void spawn(std::thread thread);
    int track(int fd);
    void closeTracked(int fd, bool reset);

    BreakingProxyOptions options_;
    uint16_t port_ = 0;
    int wake_[2] = {-1, -1}; // written once at the end: every wait returns
    std::atomic<bool> stopping_{false};
    std::atomic<int> breaks_{0};
    std::atomic<int> breaksClaimed_{0};
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_;
};

} // namespace testsupport
