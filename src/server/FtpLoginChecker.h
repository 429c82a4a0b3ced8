// FtpLoginChecker: checks the passwords that clients of the built-in FTP
// server send, away from the main run loop. One check costs a password
// digest (hundreds of thousands of hash rounds), and every client of the
// server, the screen and the transfer queue share the main loop: a PASS
// checked there would hold all of them, and a flood of wrong passwords would
// hold them for good.
//
// Checks run one at a time on one serial queue of their own, so a flood of
// logins costs at most one core. Waiting checks are taken in turns by the
// client's address, and an address never has two turns in a row while
// another waits: a flood from one address delays a login from another by at
// most the check that is running, while the flooder's own checks wait behind
// each other.
//
// Threads: check() and cancelling a ticket on the io_context's thread; the
// verify function runs on the checker's queue; done runs on the io_context's
// thread, and only when the ticket was not cancelled before.
#pragma once

#include "platform/dispatch/Dispatch.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class FtpLoginChecker {
public:
    using Verify = std::function<bool(const std::string &user, const std::string &password)>;
    // Set to true to drop a check: a waiting one is never run, and the result
    // of a running one is never delivered.
    using Ticket = std::shared_ptr<std::atomic<bool>>;

    // Queues verify(user, password) for a client at address; done(result)
    // follows on io's thread. An empty verify answers false.
    static Ticket check(boost::asio::io_context &io, const std::string &address, Verify verify,
                        std::string user, std::string password, std::function<void(bool)> done);

    // How many checks wait, not yet started (cancelled ones included until
    // their turn comes).
    static std::size_t waitingChecks();

    // The queue the checks run on (so that a process can wait for the
    // running check before it ends).
    static const platform::dispatch::QueuePtr &queue();

private:
    static void runNext();
};
