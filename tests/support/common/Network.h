// Network helpers for tests that start real peers on loopback.
#pragma once

#include <cstdint>

namespace testsupport {

// A TCP port on 127.0.0.1 that the kernel reports free right now (bind to
// port 0, read it back, close). Never answers the application's own ports
// 2121 or 26002.
uint16_t freeTcpPort();

} // namespace testsupport
