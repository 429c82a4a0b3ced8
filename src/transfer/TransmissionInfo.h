// TransmissionInfo: one queued transfer (upload, download, copy or move of one
// file or folder), as one row of the table "transmission_info_2". A plain
// record built empty and filled field by field; whoever holds it owns it.
// Threads: none of its own; used on the main thread.
#pragma once

#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// transmissionType values.
enum : int32_t {
    kTransmissionTypeUpload = 1,
    kTransmissionTypeDownload = 2,
    kTransmissionTypeCopy = 3,
    kTransmissionTypeMove = 4,
};

// transmissionStatus values.
enum : int32_t {
    kTransmissionStatusFailed = 0,
    kTransmissionStatusFinished = 1,
    kTransmissionStatusWaiting = 2,
    kTransmissionStatusTransferring = 3,
};

// fileFormat of a folder, transferred with everything below it.
inline constexpr const char *kTransmissionFileFormatFolder = "TRANSMISSION_FILE_FORMAT_FOLDER";
// targetPath of a download whose files go to the photo library.
inline constexpr const char *kTransferToCameraRoll = "TRANSFER_TO_CAMERA_ROLL";

struct TransmissionInfo {
    int32_t rowid = 0;                           // the row's id; 0 when never read back
    std::optional<std::string> serverID;         // source server; absent for uploads
    std::optional<std::string> targetServerID;   // target server; absent for downloads
    std::optional<std::string> sourcePath;       // remote URL text, local path or asset URL
    std::optional<std::string> targetPath;       // destination folder or kTransferToCameraRoll
    int32_t protocolType = 0;
    int32_t transmissionType = 0;                // kTransmissionType...
    int32_t transmissionStatus = 0;              // kTransmissionStatus...
    float transmissionPercent = 0;               // 0 to 1
    std::optional<std::string> sourceFileName;   // the row's title
    std::optional<std::string> fileFormat;       // extension without the dot, or the folder marker
    std::optional<std::string> fileIdentifier;   // server-side identifier
    std::optional<platform::Date> sourceTimestamp; // modification date when queued
    std::optional<std::string> message;          // status text shown in the row
    bool sync = false;                           // re-queued by Sync (downloads)
    // The name of the local folder a folder download makes, chosen when the
    // row first starts (a free name beside what is there); a restart goes on
    // into that folder. Absent until then, and for every other row.
    std::optional<std::string> targetName;
};

using TransmissionInfoList = std::vector<TransmissionInfo>;
