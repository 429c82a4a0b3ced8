// Fresh random UUIDs. Any thread.
#pragma once

#include <string>

namespace platform {

// A new random UUID as 36 upper-case characters, "XXXXXXXX-XXXX-...".
std::string createUUIDString();

} // namespace platform
