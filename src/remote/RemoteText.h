// The few string helpers of URL texts that the FTP client needs: trimming,
// case-insensitive tests, and the path part of a URL text. Pure functions,
// any thread. (A local form of the shared string extensions; the FTP client
// keeps "//" after a scheme intact, so none of these normalise paths.)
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

// The text after the last "://"; the whole text when it has none.
std::string stringByDeletingProtocolSymbol(std::string_view url);

// The path of a URL text: after the scheme, from the first "/" to the end,
// without a final "/" unless it is "/" alone; nothing when there is no "/".
std::optional<std::string> relativePath(std::string_view url);

} // namespace remotetext
