#include "server/FtpLoginChecker.h"

#include <boost/asio/post.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace {

struct Pending {
    boost::asio::io_context *io = nullptr;
    FtpLoginChecker::Verify verify;
    std::string user, password;
    FtpLoginChecker::Ticket ticket;
    std::function<void(bool)> done;
};

// The waiting checks by client address, the order in which the addresses
// with waiting checks take their turns (each address once), and the address
// whose check was taken last.
struct Waiting {
    std::mutex mutex;
    std::map<std::string, std::deque<Pending>> byAddress;
    std::deque<std::string> turns;
    std::string lastServed;
};

Waiting &waiting()
{
    static Waiting state;
    return state;
}

// The next check that was not cancelled, the next address's turn; nothing
// when none waits.
std::optional<Pending> takeNext()
{
    auto &state = waiting();
    std::lock_guard lock(state.mutex);
    while (!state.turns.empty()) {
        // An address whose checks ran dry rejoins at the end, perhaps before
        // another that was waiting: it never has two turns in a row while
        // another address waits.
        if (state.turns.size() > 1 && state.turns.front() == state.lastServed) {
            state.turns.push_back(std::move(state.turns.front()));
            state.turns.pop_front();
        }
        std::string address = std::move(state.turns.front());
        state.turns.pop_front();
        auto found = state.byAddress.find(address);
        if (found == state.byAddress.end())
            continue;
        Pending next = std::move(found->second.front());
        found->second.pop_front();
        state.lastServed = address;
        if (found->second.empty())
            state.byAddress.erase(found);
        else
            state.turns.push_back(std::move(address));
        if (!*next.ticket)
            return next;
    }
    return std::nullopt;
}

} // namespace

const platform::dispatch::QueuePtr &FtpLoginChecker::queue()
{
    static const auto serial = platform::dispatch::createSerial("ftp_server_login_check");
    return serial;
}

std::size_t FtpLoginChecker::waitingChecks()
{
    auto &state = waiting();
    std::lock_guard lock(state.mutex);
    std::size_t count = 0;
    for (const auto &[address, list] : state.byAddress)
        count += list.size();
    return count;
}

FtpLoginChecker::Ticket FtpLoginChecker::check(boost::asio::io_context &io, const std::string &address,
                                               Verify verify, std::string user, std::string password,
                                               std::function<void(bool)> done)
{
    auto ticket = std::make_shared<std::atomic<bool>>(false);
    {
        auto &state = waiting();
        std::lock_guard lock(state.mutex);
        auto &list = state.byAddress[address];
        if (list.empty())
            state.turns.push_back(address);
        list.push_back({&io, std::move(verify), std::move(user), std::move(password), ticket, std::move(done)});
    }
    // One block per check; each takes whichever check's turn it is when it
    // runs (a block that finds only cancelled ones does nothing).
    platform::dispatch::async(queue(), [] { runNext(); });
    return ticket;
}

void FtpLoginChecker::runNext()
{
    auto next = takeNext();
    if (!next)
        return;
    bool ok = next->verify && next->verify(next->user, next->password);
    if (*next->ticket)
        return;
    boost::asio::post(*next->io, [ticket = next->ticket, done = std::move(next->done), ok] {
        if (!*ticket)
            done(ok);
    });
}
