/*
 * Builds and takes apart URLs as plain strings, with percent-escaping underneath. Going out,
 * fileURLWithPath makes a path absolute, normalizes its slashes and escapes it; coming back,
 * pathFromFileURL lets parseURL split the text and then unescapes the path itself. parseURL
 * decodes user, password and unbracketed host but leaves path, query and fragment escaped, so a
 * caller decodes those exactly once. Bad input gives an empty optional, not a partial result. The
 * functions share only constant tables.
 */
#include "platform/foundation/Url.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Utf8.h"

#include <cctype>

namespace platform::url {

// Leaves out "?" and "#", so either one in a file name is escaped and parseURL does not mistake it
// for the start of a query or fragment.
const std::string_view kPathAllowedCharacters = "!$&'()*+,-./:=@_~";
const std::string_view kStrictURLAllowedCharacters = "-_.~*/:@";
const std::string_view kQueryAllowedCharacters = "!$&'()*+,-./:;=?@_~";
// Without ":", "/" and "@", an escaped user name or password cannot be split at the wrong place by
// parseURL.
const std::string_view kUserInfoAllowedCharacters = "!$&'()*+,-.;=_~";

namespace {

bool isAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: "é" (C3 A9) gives
// "%C3%A9". "%" is escaped even if allowedChars lists it, which means text that is already escaped
// gets escaped again.
std::string percentEscape(std::string_view text, std::string_view allowedChars)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass
    // the c < 0x80 test and index hex out of range.
    for (unsigned char c : text) {
        if (isAsciiAlnum(c) || (c != '%' && c < 0x80 && allowedChars.find(char(c)) != std::string_view::npos)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string stringByAddingPercentEscapes(std::string_view text)
{
    return percentEscape(text, kPathAllowedCharacters);
}

// "+" is kept as it is, not turned into a space. A "%" without two hex digits after it fails the
// whole text.
std::optional<std::string> percentUnescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = platform::hexDigitValue(text[i + 1]);
        int lo = platform::hexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    // Checked on the whole result, because one character may be spread over several escapes.
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

std::string fileURLWithPath(std::string_view path)
{
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/')
        absolute = platform::path::stringByAppendingPathComponent(fs::currentDirectoryPath(), absolute);
    // Taken from the caller's path, so an empty path, which stands for the current directory, gets
    // no added slash.
    bool keepSlash = !path.empty() && path.back() == '/';
    std::string normal = platform::path::normalizeSlashes(absolute);
    if (keepSlash && normal != "/")
        normal += '/';
    return "file://" + stringByAddingPercentEscapes(normal);
}

std::optional<std::string> pathFromFileURL(std::string_view text)
{
    auto parsed = parseURL(text);
    if (!parsed || parsed->scheme != "file")
        return std::nullopt;
    if (!parsed->host.empty() && parsed->host != "localhost")
        return std::nullopt;
    auto path = percentUnescape(parsed->path);
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    // A decoded NUL would cut the path short at the system call.
    if (path->find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

// Puts back the brackets parseURL strips from an IPv6 host, so "::1" becomes "[::1]" and its
// colons are not read as a port separator.
std::string hostForURL(std::string_view host)
{
    if (host.find(':') != std::string_view::npos && !(host.size() > 1 && host.front() == '['))
        return "[" + std::string(host) + "]";
    return std::string(host);
}

std::optional<ParsedURL> parseURL(std::string_view text)
{
    ParsedURL url;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = text[i];
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::nullopt;
        // Lowercased so that callers can compare directly, as pathFromFileURL does with "file".
        url.scheme += char(std::tolower(c));
    }
    std::string_view rest = text.substr(colon + 1);

    // Fragment and query come off the end first; they cannot hold "#".
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (size_t q = rest.find('?'); q != std::string_view::npos) {
        url.query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        url.path = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));

        // The user information ends at the last "@" (a password may hold an
        // unescaped "@" in hand-written URLs).
        if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            // Split at the first ":" and before decoding, so "a:b:c" gives user "a" and password
            // "b:c", and an escaped "%3A" stays inside the user name.
            size_t sep = userInfo.find(':');
            auto user = percentUnescape(userInfo.substr(0, sep));
            if (!user)
                return std::nullopt;
            url.user = *user;
            if (sep != std::string_view::npos) {
                auto password = percentUnescape(userInfo.substr(sep + 1));
                if (!password)
                    return std::nullopt;
                url.password = *password;
            }
        }

        std::string_view portText;
        if (!authority.empty() && authority.front() == '[') {
            size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            url.host = authority.substr(1, close - 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return std::nullopt;
                portText = after.substr(1);
            }
        } else {
            size_t sep = authority.rfind(':');
            std::string_view hostText = authority.substr(0, sep);
            if (sep != std::string_view::npos)
                portText = authority.substr(sep + 1);
            auto host = percentUnescape(hostText);
            if (!host)
                return std::nullopt;
            url.host = *host;
        }
        if (!portText.empty()) {
            // Five digits at most keeps the sum below within 99999, so the int cannot overflow
            // before the range check. An empty port, as in "host:", is accepted and leaves
            // url.port untouched.
            if (portText.size() > 5)
                return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (c < '0' || c > '9')
                    return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535)
                return std::nullopt;
            url.port = port;
        }
    } else {
        url.path = rest;
    }
    return url;
}

} // namespace platform::url
