// Fresh random UUIDs. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A new random UUID as 36 upper-case characters, "XXXXXXXX-XXXX-...".
std::string createUUIDString();

// True for a UUID in its 36-character text form (8-4-4-4-12 hexadecimal
// digits, either case), and for nothing else.
bool isUUIDString(std::string_view text);

} // namespace platform
