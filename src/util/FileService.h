// FileService: turns local paths into KQMetadata entries and extensions into
// file-type codes. One shared instance; its operations keep no state and may
// run on any thread.
#pragma once

#include "util/KQMetadata.h"

#include <cstdint>
#include <memory>
#include <string>

// A folder of the (absent) iCloud container; nothing in the system uses it.
struct Folder {
    std::string folderName;      // last path component
    std::string cloudFolderPath; // the whole path
};

class FileService {
public:
    static std::shared_ptr<FileService> sharedFileService();

    // The file-type code of an extension, testing PDF 2, image 4, movie 3,
    // audio 5, text 6, then the office types 1; otherwise -1.
    static int32_t getFileType(const std::string &ext);

    // A new entry for a local file: path and localPath the given path, name
    // and extension from it, the type of the extension, size and
    // modification date from the file (0 and none when it cannot be read),
    // isLocalFile unless the path lies in the application cache folder.
    // isDir stays false.
    KQMetadataPtr getMetadataFromFilePath(const std::string &path) const;

    // True when a directory exists at path.
    static bool isFolder(const std::string &path);

    // State of an iCloud item: 3 uploading, 1 downloaded, 2 not downloaded.
    // Without iCloud, an existing item is downloaded (1) and a missing one
    // is not (2).
    static int fileStatus(const std::string &path);

    static Folder parseFolderPath(const std::string &path);
};
