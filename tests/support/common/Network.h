// Network helpers for tests that start real peers on loopback.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace testsupport {

// A TCP port on 127.0.0.1 that stays this process's until it exits: it lies
// below the kernel's ephemeral range (so no outgoing connection of any test
// can take it between this call and the server's bind), it is free right
// now, and a lock file held by this process keeps every other test process
// from picking it too. Never answers the application's own ports 2121 or
// 26002. Servers that start on it still retry on "Address already in use"
// for programs outside the test suite.
uint16_t freeTcpPort();

// The address of a port on 127.0.0.1, for bind and connect.
sockaddr_in loopbackAddress(uint16_t port);

// Whether a socket listens on 127.0.0.1:port right now (the kernel's own
// table: nothing connects, so no server sees a probe). A socket that is only
// bound answers false: a connection to it is refused.
bool isListening(uint16_t port);

// The largest buffer the kernel gives a TCP socket of that kind ("tcp_wmem"
// for sending, "tcp_rmem" for receiving): what a peer can take in before a
// stalled other end blocks it.
int64_t largestTcpBuffer(const char *kind);

} // namespace testsupport
