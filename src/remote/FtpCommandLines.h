// FtpCommandLines: the command lines of the remote commands (folder
// creation, deletion, rename, move, permission change), built from entry
// URLs and checked before anything is sent.
//
// Names and paths come from listings and from what the user typed, so they
// are distrusted here, once: a text holding a carriage return, a line feed
// or a NUL never reaches a command line (it could end the command and start
// another); a permission mode is one to four octal digits and nothing else.
// Each builder answers the lines, or nothing with *error set (domain "SMB").
//
// FTP and FTPS commands name a bare file and act in the connection's current
// folder. libcurl may open a new connection for any perform (in the login
// folder), so every FTP list that names a bare file starts with "CWD" to the
// parent's absolute path (the server's root folder path joined with the
// parent path): the bare name can then never act outside the parent.
// SFTP commands carry the full path between double quotes, with a double
// quote or backslash inside written after a backslash (libcurl's quoting).
//
// Pure functions; any thread.
#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ftpcommands {

// The parts of an entry URL such as "ftp://h/a b/c". Entry paths hold the
// names as the server sent them (a listing appends each name to its folder's
// URL unescaped), so the path is taken as it is: "%41" stays three characters.
struct EntryParts {
    std::string urlPath;    // "/a b/c": from the first "/" after the address, no trailing "/"
    std::string parentURL;  // "ftp://h/a b/": the URL text cut before its last "/", plus "/"
    std::string parentPath; // "/a b" ("/" for an entry at the top)
    std::string name;       // "c"
};
// Nothing for a URL without a path below the address, or for the root.
std::optional<EntryParts> partsOfEntryURL(std::string_view url);

// The path of a folder URL: from the first "/" after the address, without a
// trailing "/" ("/" for the root). Nothing without a scheme.
std::optional<std::string> folderURLPath(std::string_view url);

// A mode of one to four octal digits ("644", "0755").
bool isValidMode(std::string_view mode);
// The error of a mode that is not one, or none.
platform::OptError checkMode(std::string_view mode);

// The error of a text that may not enter a command line, or none.
platform::OptError checkCommandText(std::string_view text);

// root joined with path as file-system paths (one "/" between).
std::string joinPaths(std::string_view root, std::string_view path);

// A path between double quotes, '"' and '\' escaped with a backslash.
std::string sftpQuoted(std::string_view path);

// FTP lists; rootFolderPath is the server-side folder the URL root stands for.
std::optional<std::vector<std::string>> ftpCreateFolder(const std::string &rootFolderPath, const EntryParts &entry,
                                                        platform::OptError *error);
std::optional<std::vector<std::string>> ftpDeleteFile(const std::string &rootFolderPath, const EntryParts &entry,
                                                      platform::OptError *error);
std::optional<std::vector<std::string>> ftpRemoveFolder(const std::string &rootFolderPath, const EntryParts &entry,
                                                        platform::OptError *error);
std::optional<std::vector<std::string>> ftpRename(const std::string &rootFolderPath, const EntryParts &from,
                                                  const std::string &newName, platform::OptError *error);
// Moves the entry into the folder whose URL path is targetFolderPath.
std::optional<std::vector<std::string>> ftpMove(const std::string &rootFolderPath, const EntryParts &from,
                                                const std::string &targetFolderPath, platform::OptError *error);
std::optional<std::vector<std::string>> ftpChmod(const std::string &rootFolderPath, const EntryParts &entry,
                                                 const std::string &mode, platform::OptError *error);

// SFTP single commands.
std::optional<std::string> sftpCreateFolder(const EntryParts &entry, platform::OptError *error);
std::optional<std::string> sftpDelete(const EntryParts &entry, bool isFolder, platform::OptError *error);
std::optional<std::string> sftpRename(const EntryParts &from, const std::string &newName, platform::OptError *error);
std::optional<std::string> sftpMove(const EntryParts &from, const std::string &targetFolderPath,
                                    platform::OptError *error);
std::optional<std::string> sftpChmod(const EntryParts &entry, const std::string &mode, platform::OptError *error);

} // namespace ftpcommands
