// Errors of remote access. Every error of the FTP client has the domain
// "SMB"; its code is libcurl's result code of the failed perform or one of the
// client's own codes below. remoteError() is the one place that builds them.
#pragma once

#include "platform/foundation/Error.h"

#include <string>

inline constexpr const char *kRemoteErrorDomain = "SMB";

// The client's own codes.
enum RemoteErrorCode : int {
    kRemoteErrorLocalFile = 1004,       // "Cannot open file to write" / "... to read"
    kRemoteErrorUploadFolder = 1008,    // "Uploading folder isn't supported"
    kRemoteErrorDownload = 1010,        // a download failed
    kRemoteErrorUnsafeCommand = 1020,   // a name or command holds a line break
    kRemoteErrorUploadCancelled = 1200, // an upload was cancelled
    kRemoteErrorUpload = 1210,          // an upload failed after its retries
    kRemoteErrorChmod = 2001,           // "Error": permission change without a server
    kRemoteErrorStreamURL = 3001,       // "Cannot get the server stream URL"
};

// An error of domain "SMB" with the code and description.
platform::Error remoteError(int code, std::string description);
