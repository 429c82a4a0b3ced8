// The one constructor of the system's error values: every error of remote
// access, the FTP client and the transfer queue has the domain "SMB" and is
// made here. The codes of the domain: libcurl's result codes pass through
// (67 rejected login, 28 time-out, 78 missing remote file, 21 refused
// command), and the system's own codes are listed below.
//
// Stateless; any thread.
#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

namespace nserror {

inline constexpr const char *kSMBErrorDomain = "SMB";

// The system's own codes of the domain "SMB".
enum SMBErrorCode : int {
    kSMBErrorCopyMoveToItself = 1000,  // a folder copied or moved into itself
    kSMBErrorLocalFile = 1004,         // "Cannot open file to write" / "... to read"
    kSMBErrorUploadFolder = 1008,      // "Uploading folder isn't supported"
    kSMBErrorDownload = 1010,          // the download's failure text
    kSMBErrorNoSpace = 1028,           // a local write met a full disk or quota
    kSMBErrorServerNoSpace = 1029,     // a server refused a write for a full disk or quota
    kSMBErrorUploadCancelled = 1200,   // a cancelled upload
    kSMBErrorUpload = 1210,            // the upload's failure text
    kSMBErrorChmod = 2001,             // "Error": permission change through the proxy
    kSMBErrorStreamURL = 3001,         // "Cannot get the server stream URL"
};

// libcurl result codes that callers act on.
inline constexpr int kSMBErrorLoginDenied = 67;

// An error of domain "SMB" with the code; its message is the description
// when one is given, and empty (no message of its own) otherwise.
platform::Error errorWithDescriptionErrorCode(std::optional<std::string> description, int code);

// The cause of a failed write of local data, in the user's words and
// language, for the causes the user can act on: "Not enough space" (a full
// disk or quota: ENOSPC, EDQUOT), "No permission to write there" (EACCES,
// EPERM), "The disk is read-only" (EROFS). Nothing for any other errno
// value.
std::optional<std::string> localWriteFailureText(int posixCode);
// The same for an error: its errno value when it is one of the platform's
// POSIX errors, else nothing.
std::optional<std::string> localWriteFailureText(const platform::Error &error);

// Whether an errno value of a failed write says the disk or quota is full.
bool isNoSpace(int posixCode);
// The error of a failed write of local data: a full disk or quota gives the
// code kSMBErrorNoSpace and "Not enough space", another cause the user can
// act on its words (above) with `code`, any other errno value `otherwise`
// with `code`. Whatever layer meets a full disk builds its error here, so
// the transfer queue knows it by isNoSpaceError().
platform::Error localWriteError(int posixCode, int code, std::string otherwise);
// The error of a write a server refused for its full disk or quota (an FTP
// 452 or 552, an SFTP "no space" status): its description is the server's
// own words, which the row shows.
platform::Error serverNoSpaceError(std::string serverWords);
// Whether an error says a write met a full disk or quota, on this device or
// on a server: one built above, or a POSIX ENOSPC or EDQUOT of the
// platform's file functions. The transfer queue stops on it, whichever disk
// it was: the waiting rows would meet it in turn.
bool isNoSpaceError(const platform::Error &error);
// Whether it was a server's disk (serverNoSpaceError).
bool isServerNoSpaceError(const platform::Error &error);

} // namespace nserror
