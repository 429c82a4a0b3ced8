// The ASCII string helpers of protocol text that the FTP client needs:
// trimming and case-insensitive tests of reply words, month names and
// keywords (cheaper than the shared extensions' Unicode forms, and exact for
// ASCII). Pure functions, any thread. URL texts go through the shared
// extensions (NSString+Vantrel.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace remotetext {

// Without leading and trailing white space and line breaks.
std::string trim(std::string_view s);

// ASCII case-insensitive comparisons.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);

} // namespace remotetext
