/*
 * Answers a lookup through the replacement kept in a mutex-guarded slot or, when the slot is
 * empty, through getaddrinfo.
 */
#include "platform/net/Reachability.h"

#include <netdb.h>
#include <sys/socket.h>

#include <mutex>

namespace platform::net {

namespace {

std::mutex &resolverMutex()
{
    // Never deleted, so a thread still asking during process exit finds a live mutex.
    static auto *m = new std::mutex;
    return *m;
}

Reachability::Resolver &resolverSlot()
{
    static auto *r = new Reachability::Resolver;
    return *r;
}

bool resolves(const std::string &host)
{
    if (host.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (list) freeaddrinfo(list);
    return rc == 0;
}

} // namespace

bool Reachability::isHostReachable(const std::string &host)
{
    Resolver resolver;
    {
        // Only the copy is made under the lock; a slow lookup then blocks no other caller.
        std::lock_guard lock(resolverMutex());
        resolver = resolverSlot();
    }
    return resolver ? resolver(host) : resolves(host);
}

void Reachability::setResolverForTesting(Resolver resolver)
{
    std::lock_guard lock(resolverMutex());
    resolverSlot() = std::move(resolver);
}

} // namespace platform::net
