// FtpCommandLines: command lines of the remote commands, checked before
// anything is sent.
#include "remote/FtpCommandLines.h"

#include "remote/RemoteError.h"

namespace ftpcommands {
namespace {

// Checks every text; true when all may enter a command line.
bool allSafe(std::initializer_list<std::string_view> texts, platform::OptError *error)
{
    // Stops at the first refused text, so *error describes that one. A null error pointer drops
    // the reason but still gives false.
    for (auto t : texts) {
        if (auto e = checkCommandText(t)) {
            if (error)
                *error = e;
            return false;
        }
    }
    return true;
}

bool modeOK(std::string_view mode, platform::OptError *error)
{
    // Adapts checkMode to the builders' convention: a bool for the condition, with the reason
    // stored only if the caller passed a place for it.
    if (auto refused = checkMode(mode)) {
        if (error)
            *error = refused;
        return false;
    }
    return true;
}

std::string lastComponentJoined(std::string_view folder, std::string_view name)
{
    return joinPaths(folder, name);
}

} // namespace

std::optional<std::string> folderURLPath(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    const size_t slash = url.find('/', scheme + 3);
    if (slash == std::string_view::npos)
        return std::string("/");
    std::string_view path = url.substr(slash);
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return std::string(path);
}

std::optional<EntryParts> partsOfEntryURL(std::string_view url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return std::nullopt;
    const size_t slash = url.find('/', scheme + 3);
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view rawPath = url.substr(slash);
    std::string_view trimmedURL = url;
    while (rawPath.size() > 1 && rawPath.back() == '/') {
        rawPath.remove_suffix(1);
        trimmedURL.remove_suffix(1);
    }
    if (rawPath == "/")
        return std::nullopt;
    EntryParts parts;
    // Entry paths are the names as the server sent them, never escaped: a
    // "%41" in a name is three characters, so nothing is decoded here.
    parts.urlPath = std::string(rawPath);
    const size_t last = parts.urlPath.rfind('/');
    parts.name = parts.urlPath.substr(last + 1);
    // For "/c" the last slash is at 0 and the cut would be empty, so the top folder is written as
    // "/". For "/a b/c" it is at 4, which gives "/a b".
    parts.parentPath = last == 0 ? "/" : parts.urlPath.substr(0, last);
    parts.parentURL = std::string(trimmedURL.substr(0, trimmedURL.rfind('/'))) + "/";
    // "." and ".." name the folder itself or its parent, not an entry inside it, so no command is
    // built for them.
    if (parts.name.empty() || parts.name == "." || parts.name == "..")
        return std::nullopt;
    return parts;
}

bool isValidMode(std::string_view mode)
{
    // The length is checked first, so an empty mode can't pass the digit loop below without a
    // single test.
    if (mode.empty() || mode.size() > 4)
        return false;
    for (char c : mode)
        if (c < '0' || c > '7')
            return false;
    return true;
}

platform::OptError checkMode(std::string_view mode)
{
    if (isValidMode(mode))
        return std::nullopt;
    return remoteError(kRemoteErrorUnsafeCommand, "The permission mode must be one to four octal digits");
}

platform::OptError checkCommandText(std::string_view text)
{
    // The explicit length 3 puts the NUL in the search set. Built from the bare literal, the view
    // would end before it and a NUL in a name would pass.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return remoteError(kRemoteErrorUnsafeCommand, "The name contains a line break");
    return std::nullopt;
}

std::string joinPaths(std::string_view root, std::string_view path)
{
    // Slashes are dropped on both sides of the joint and one is put back: "/srv/" and "/a" give
    // "/srv/a". An empty or "/" root gives a path starting with a single "/".
    std::string out(root);
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    std::string_view rest = path;
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    out += "/";
    out += rest;
    // Joining with "/" or an empty path leaves a slash at the end, as in "/srv/", which is removed
    // here. A result of just "/" is kept.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string sftpQuoted(std::string_view path)
{
    std::string out = "\"";
    // The name a"b becomes "a\"b" with its outer quotes. Without the backslash, libcurl would end
    // the path at the inner quote.
    for (char c : path) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::optional<std::vector<std::string>> ftpCreateFolder(const std::string &root, const EntryParts &entry,
                                                        platform::OptError *error)
{
    if (!allSafe({root, entry.urlPath}, error))
        return std::nullopt;
    // With root "/srv" and entry "/a b/c" the lines are "CWD /srv/a b" and "MKD c". Spaces need no
    // quotes, since an FTP argument runs to the end of its line.
    return std::vector<std::string>{"CWD " + joinPaths(root, entry.parentPath), "MKD " + entry.name};
}

std::optional<std::vector<std::string>> ftpDeleteFile(const std::string &root, const EntryParts &entry,
                                                      platform::OptError *error)
{
    // Checking urlPath also covers name and parentPath, which are both cut from it.
    if (!allSafe({root, entry.urlPath}, error))
        return std::nullopt;
    return std::vector<std::string>{"CWD " + joinPaths(root, entry.parentPath), "DELE " + entry.name};
}

std::optional<std::vector<std::string>> ftpRemoveFolder(const std::string &root, const EntryParts &entry,
                                                        platform::OptError *error)
{
    if (!allSafe({root, entry.urlPath}, error))
        return std::nullopt;
    return std::vector<std::string>{"CWD " + joinPaths(root, entry.parentPath), "RMD " + entry.name};
}

std::optional<std::vector<std::string>> ftpRename(const std::string &root, const EntryParts &from,
                                                  const std::string &newName, platform::OptError *error)
{
    if (!allSafe({root, from.urlPath, newName}, error))
        return std::nullopt;
    // RNTO must directly follow RNFR, so CWD comes first. The new name is bare and therefore lands
    // in the folder CWD entered.
    return std::vector<std::string>{"CWD " + joinPaths(root, from.parentPath), "RNFR " + from.name,
                                    "RNTO " + newName};
}

std::optional<std::vector<std::string>> ftpMove(const std::string &root, const EntryParts &from,
                                                const std::string &targetFolderPath, platform::OptError *error)
{
    // The target goes out as a full path because CWD enters the source's parent, not the target
    // folder. Root "/srv", target "/x" and name "c" give "RNTO /srv/x/c".
    if (!allSafe({root, from.urlPath, targetFolderPath}, error))
        return std::nullopt;
    // The root folder path and the target are put together without a "/"
    // between, so a root of "/" gives a path that starts with "//".
    return std::vector<std::string>{"CWD " + joinPaths(root, from.parentPath), "RNFR " + from.name,
                                    "RNTO " + root + lastComponentJoined(targetFolderPath, from.name)};
}

std::optional<std::vector<std::string>> ftpChmod(const std::string &root, const EntryParts &entry,
                                                 const std::string &mode, platform::OptError *error)
{
    // The mode is tested first, so when both the mode and a path are bad, *error tells of the
    // mode.
    if (!modeOK(mode, error) || !allSafe({root, entry.urlPath}, error))
        return std::nullopt;
    return std::vector<std::string>{"CWD " + joinPaths(root, entry.parentPath),
                                    "SITE CHMOD " + mode + " " + entry.name};
}

std::optional<std::string> sftpCreateFolder(const EntryParts &entry, platform::OptError *error)
{
    if (!allSafe({entry.urlPath}, error))
        return std::nullopt;
    // The SFTP builders take no root: the URL path is used as the server's own path, and no
    // current folder matters.
    return "mkdir " + sftpQuoted(entry.urlPath);
}

std::optional<std::string> sftpDelete(const EntryParts &entry, bool isFolder, platform::OptError *error)
{
    if (!allSafe({entry.urlPath}, error))
        return std::nullopt;
    // SFTP removes folders and files with separate commands, so isFolder must match what the entry
    // is on the server.
    return std::string(isFolder ? "rmdir " : "rm ") + sftpQuoted(entry.urlPath);
}

std::optional<std::string> sftpRename(const EntryParts &from, const std::string &newName, platform::OptError *error)
{
    if (!allSafe({from.urlPath, newName}, error))
        return std::nullopt;
    // Each path is quoted on its own, since a space separates the two operands. Renaming "/a b/c"
    // to "d" gives rename "/a b/c" "/a b/d".
    return "rename " + sftpQuoted(from.urlPath) + " " + sftpQuoted(joinPaths(from.parentPath, newName));
}

std::optional<std::string> sftpMove(const EntryParts &from, const std::string &targetFolderPath,
                                    platform::OptError *error)
{
    if (!allSafe({from.urlPath, targetFolderPath}, error))
        return std::nullopt;
    // The entry keeps its name and only the folder changes: "/a b/c" moved to "/x" ends as "/x/c",
    // and moved to "/" as "/c".
    return "rename " + sftpQuoted(from.urlPath) + " " + sftpQuoted(joinPaths(targetFolderPath, from.name));
}

std::optional<std::string> sftpChmod(const EntryParts &entry, const std::string &mode, platform::OptError *error)
{
    if (!modeOK(mode, error) || !allSafe({entry.urlPath}, error))
        return std::nullopt;
    // The mode goes in unquoted, which works because modeOK has let only octal digits through.
    return "chmod " + mode + " " + sftpQuoted(entry.urlPath);
}

} // namespace ftpcommands
