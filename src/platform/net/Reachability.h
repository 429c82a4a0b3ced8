// Reachability of a host name: whether the name resolves (getaddrinfo), as
// the platform's reachability test answers for a host before the
// application talks to it. Tests replace the resolver (setResolverForTesting)
// to play a machine without network; an empty function puts the real one
// back. Any thread.
#pragma once

#include <functional>
#include <string>

namespace platform::net {

class Reachability {
public:
    using Resolver = std::function<bool(const std::string &host)>;
    static bool isHostReachable(const std::string &host);
    static void setResolverForTesting(Resolver resolver);
};

} // namespace platform::net
