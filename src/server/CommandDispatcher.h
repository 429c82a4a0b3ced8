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


class CommandDispatcher {
public:
    // The LIST text of a folder (real path): "total N" with CR LF, then one
    // "ls -l" style line per entry, each ended by LF, in file-system order.
    // Hidden entries of the resolver and links leading outside the root are
    // left out. now: the current time, which decides between "HH:mm" and the
    // year in the date column.
    static std::string contentInFolder(const FtpPathResolver &resolver, const std::string &folder,
                                       std::time_t now);

    // The NLST text: the bare names, each ended by CR LF.
    static std::string namesInFolder(const FtpPathResolver &resolver, const std::string &folder);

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

