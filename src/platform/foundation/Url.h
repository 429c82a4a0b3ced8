// URL and percent-escaping helpers. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

// The characters besides ASCII letters and digits that a URL path may hold
// unescaped: "!$&'()*+,-./:=@_~".
extern const std::string_view kPathAllowedCharacters;
// The strict set "-_.~*/:@": every other character, "!'();&=+$,?%#[]"
// included, is escaped. Remote URL texts are escaped with it.
extern const std::string_view kStrictURLAllowedCharacters;
// Characters a query component may hold unescaped.
extern const std::string_view kQueryAllowedCharacters;
// Characters a user name or password may hold unescaped.
extern const std::string_view kUserInfoAllowedCharacters;

// Escapes every byte that is not an ASCII alphanumeric and not listed in
// allowedChars as "%XX" (upper-case hex). Works on bytes, so text already
// converted to a server's charset escapes the same way as UTF-8. "%" is
// always escaped.
std::string percentEscape(std::string_view text, std::string_view allowedChars);

// Escapes for use as a URL path (kPathAllowedCharacters); "%" itself is
// always escaped, so escaping twice escapes the escapes.
std::string stringByAddingPercentEscapes(std::string_view text);

// Decodes "%XX" sequences. Answers nullopt for a malformed escape ("%4",
// "%zz") or when the decoded bytes are not valid UTF-8.
std::optional<std::string> percentUnescape(std::string_view text);

// "file://" + the escaped path; a relative path is made absolute against the
// current directory; a folder path keeps its trailing slash.
std::string fileURLWithPath(std::string_view path);

// The decoded path of a "file://" URL (with an empty or "localhost" host);
// nullopt for anything else or a malformed escape.
std::optional<std::string> pathFromFileURL(std::string_view url);

struct ParsedURL {
    std::string scheme;    // lower case, without "://"
    std::string user;      // decoded
    std::string password;  // decoded
    std::string host;      // decoded; an IPv6 literal without its brackets
    int port = 0;          // 0 when absent
    std::string path;      // still escaped, as it appeared ("" when absent)
    std::string query;     // without "?", still escaped
    std::string fragment;  // without "#", still escaped
};

// Parses "scheme://user:password@host:port/path?query#fragment". Answers
// nullopt for text without a scheme, an unclosed "[", a bad port (not all
// digits or above 65535) or a malformed escape in the user or password.
std::optional<ParsedURL> parseURL(std::string_view text);

// The host as it goes into a URL: an IPv6 literal gets its brackets.
std::string hostForURL(std::string_view host);

} // namespace platform::url
