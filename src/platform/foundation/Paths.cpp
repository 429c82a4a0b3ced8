/*
 * Path operations on text alone, except for tilde expansion, which reads HOME and the user
 * database. Most of them split the path into components, change that list and join it again, which
 * is why doubled and trailing slashes disappear from their results. The list does not record a
 * leading slash, so callers read that from the first character and pass it to the join. The
 * components are views into the caller's text, which has to outlive them.
 */
#include "platform/foundation/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform::path {

namespace {

// The non-empty components between slashes, in order.
std::vector<std::string_view> splitComponents(std::string_view path)
{
    // "/a//b/" gives "a" and "b". Both "" and "/" give an empty list, so callers that must tell
    // them apart look at the path itself.
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/')
            ++i;
        size_t start = i;
        while (i < path.size() && path[i] != '/')
            ++i;
        if (i > start)
            parts.push_back(path.substr(start, i - start));
    }
    return parts;
}

// With no parts the result is "/" when absolute and empty otherwise.
std::string joinComponents(bool absolute, const std::vector<std::string_view> &parts)
{
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

// Position of the extension's dot in a single component, or npos. A leading
// dot (".bashrc") does not start an extension, nor does a trailing one.
size_t extensionDot(std::string_view component)
{
    size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size())
        return std::string_view::npos;
    return dot;
}

} // namespace

std::string normalizeSlashes(std::string_view path)
{
    if (path.empty())
        return {};
    return joinComponents(path.front() == '/', splitComponents(path));
}

std::string lastPathComponent(std::string_view path)
{
    auto parts = splitComponents(path);
    // No components in a non-empty path means it was nothing but slashes, which stands for the
    // root.
    if (parts.empty())
        return path.empty() ? "" : "/";
    return std::string(parts.back());
}

std::string pathExtension(std::string_view path)
{
    // The last component, found in place (a listing asks this of every name).
    std::string_view last = path;
    // Trailing slashes go first, so "a/b.txt/" still answers "txt". Without this the part after
    // the last slash would be empty.
    while (!last.empty() && last.back() == '/')
        last.remove_suffix(1);
    if (size_t slash = last.rfind('/'); slash != std::string_view::npos)
        last.remove_prefix(slash + 1);
    if (last.empty())
        return {};
    size_t dot = extensionDot(last);
    return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
}

std::string stringByDeletingPathExtension(std::string_view path)
{
    if (path.empty())
        return {};
    bool absolute = path.front() == '/';
    auto parts = splitComponents(path);
    if (parts.empty())
        return "/";
    // Removes one extension only: "/a/x.tar.gz" becomes "/a/x.tar", and "/a/.bashrc" stays whole.
    size_t dot = extensionDot(parts.back());
    if (dot != std::string_view::npos)
        parts.back() = parts.back().substr(0, dot);
    return joinComponents(absolute, parts);
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component)
{
    std::string joined(path);
    // The slash goes in only between two non-empty texts; after an empty path it would turn the
    // relative "a" into "/a". A doubled slash, as in "/a" with "/b", is folded by the normalizing
    // below, giving "/a/b".
    if (!joined.empty() && !component.empty())
        joined += '/';
    joined += component;
    return normalizeSlashes(joined);
}

std::string stringByDeletingLastPathComponent(std::string_view path)
{
    if (path.empty())
        return {};
    bool absolute = path.front() == '/';
    auto parts = splitComponents(path);
    // "/a/b" gives "/a", "/a" gives "/", and a lone "a" gives an empty string. The root has
    // nothing to pop and stays "/".
    if (!parts.empty())
        parts.pop_back();
    return joinComponents(absolute, parts);
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension)
{
    // An extension cannot hold a slash, and a path without a last component
    // ("" or "/") cannot take one: the path comes back unchanged.
    auto parts = splitComponents(path);
    if (parts.empty() || extension.find('/') != std::string_view::npos)
        return std::string(path);
    std::string out = normalizeSlashes(path);
    // An empty extension adds no dot, but the path still comes back normalized. "/a/b/" with "txt"
    // gives "/a/b.txt", since the trailing slash has already gone.
    if (!extension.empty()) {
        out += '.';
        out += extension;
    }
    return out;
}

std::vector<std::string> pathComponents(std::string_view path)
{
    std::vector<std::string> out;
    if (path.empty())
        return out;
    if (path.front() == '/')
        out.emplace_back("/");
    for (auto part : splitComponents(path))
        out.emplace_back(part);
    // A trailing slash is reported as a last "/" component: "/a/b/" gives "/", "a", "b", "/". The
    // size test on the output keeps "//" from answering the root twice.
    if (path.size() > 1 && path.back() == '/' && out.size() > 1)
        out.emplace_back("/");
    return out;
}

bool isAbsolutePath(std::string_view path)
{
    // A leading tilde counts as absolute here, whereas the joining functions treat only a leading
    // slash that way.
    return !path.empty() && (path.front() == '/' || path.front() == '~');
}

std::string stringByExpandingTildeInPath(std::string_view path)
{
    if (path.empty() || path.front() != '~')
        return std::string(path);
    size_t slash = path.find('/');
    // The text between the tilde and the first slash. For "~user/x" the slash is at 5, so 4
    // characters from position 1 give "user"; "~" and "~/x" give an empty name, meaning the
    // current user.
    std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
    std::string home;
    if (user.empty()) {
        // A non-empty HOME takes precedence over the user database. The database's record lives in
        // storage that later lookups may overwrite, so the folder is copied into a string at once.
        const char *env = std::getenv("HOME");
        if (env && *env) {
            home = env;
        } else if (passwd *pw = getpwuid(getuid())) {
            home = pw->pw_dir;
        }
    } else {
        std::string name(user);
        if (passwd *pw = getpwnam(name.c_str()))
            home = pw->pw_dir;
    }
    if (home.empty())
        return std::string(path); // an unknown user keeps the text as written
    // Keeps its leading slash, which separates it from the home folder; if home also ends in one,
    // normalizing folds the two.
    std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
    return normalizeSlashes(home + rest);
}

std::string stringByStandardizingPath(std::string_view input)
{
    std::string expanded = stringByExpandingTildeInPath(input);
    if (expanded.empty())
        return {};
    bool absolute = expanded.front() == '/';
    // These views point into expanded, which is therefore a named local that lives until the final
    // join.
    std::vector<std::string_view> out;
    for (auto part : splitComponents(expanded)) {
        if (part == ".")
            continue;
        // Resolved by text alone, without consulting the file system: "/a/./b/../c" becomes
        // "/a/c". In a relative path ".." is kept, so "a/../b" comes back unchanged.
        if (part == ".." && absolute) {
            // "/.." stays at the root.
            if (!out.empty())
                out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    if (!absolute && out.empty())
        return "."; // "./" and "." stand for the current folder
    return joinComponents(absolute, out);
}

} // namespace platform::path
