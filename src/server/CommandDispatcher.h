// CommandDispatcher: the texts of the FTP server's folder listings (LIST,
// NLST, MLSD, MLST) and the move of a finished upload into place. No state:
// every function works from its arguments.
//
// Threads: any thread; the server calls it on the main thread.
#pragma once

#include "server/FtpPathResolver.h"

#include "platform/foundation/Error.h"

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>


class CommandDispatcher {
public:
    // One entry of a listing: its name as listed (in composed form when it
    // is valid UTF-8, else as stored) and the facts of what it leads to.
    struct ListingEntry {
        std::string name;
        struct stat st;
    };

    // The entries of a folder (real path) in file-system order. Hidden
    // entries of the resolver, staging names, links leading outside the root
    // and names holding a line break are left out. With a pattern (the
    // shell's wildcards "*", "?" and "[...]"), only the names it matches; a
    // leading "." is matched only by a leading "." of the pattern.
    static std::vector<ListingEntry> entriesInFolder(const FtpPathResolver &resolver, const std::string &folder,
                                                     const std::string &pattern = {});

    // True when text holds a wildcard of the shell ("*", "?" or "[").
    static bool holdsWildcard(const std::string &text);

    // The LIST text of entries: "total N" with CR LF, then one "ls -l" style
    // line per entry, each ended by LF, the name after prefix (composed). now: the
    // current time, which decides between "HH:mm" and the year in the date
    // column.
    static std::string longListing(const std::vector<ListingEntry> &entries, const std::string &prefix,
                                   std::time_t now);

    // The NLST text of entries: prefix (composed) and name, each ended by
    // CR LF.
    static std::string nameListing(const std::vector<ListingEntry> &entries, const std::string &prefix);

    // The LIST text of a whole folder (real path), names without prefix.
    static std::string contentInFolder(const FtpPathResolver &resolver, const std::string &folder,
                                       std::time_t now);

    // The MLSD text of a folder: the "cdir" and "pdir" lines, then one fact
    // line per entry, every line ended by LF.
    static std::string contentInFolderForMSLD(const FtpPathResolver &resolver, const std::string &folder);

    // The MLST fact line of one item, without line end: "type=...;modify=...; "
    // followed by displayName.
    static std::string factsForItem(const std::string &realPath, const std::string &displayName);

    // Moves the staging file to target (a path the resolver answered with
    // entry()), replacing a file already there. A folder at the target is
    // never replaced. Falls back to copying when the two lie on different
    // file systems. Answers an error when the file could not be moved.
    static platform::OptError saveUploadedFile(const std::string &stagingFile, const std::string &target);

    // "yyyyMMddHHmmss" of a Unix time in UTC.
    static std::string utcTimestamp(std::time_t t);
    // Parses "yyyyMMddHHmmss" (UTC, optionally with ".sss" fraction);
    // nullopt when the text is not of that form or names no valid time.
    static std::optional<std::time_t> parseUtcTimestamp(const std::string &text);
};

