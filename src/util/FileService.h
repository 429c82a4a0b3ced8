// FileService: turns local paths into KQMetadata entries and extensions into
// file-type codes. One shared instance; its operations keep no state and may
// run on any thread.
#pragma once

#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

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
    // The same with the application cache folder given, slashes normalised
    // (platform::path::normalizeSlashes of CommonUtils::getAppCacheFolderPath),
    // so that a caller describing many entries finds that folder once.
    KQMetadataPtr getMetadataFromFilePath(const std::string &path, const std::string &appCacheFolder) const;

    // True when a directory exists at path.
    static bool isFolder(const std::string &path);

    // State of an iCloud item: 3 uploading, 1 downloaded, 2 not downloaded.
    // Without iCloud, an existing item is downloaded (1) and a missing one
    // is not (2).
    static int fileStatus(const std::string &path);

    static Folder parseFolderPath(const std::string &path);

    // --- Images kept for entries (FileServiceImages.cpp) ---
    // An entry may have two images in the cache: "screen_<name>" (scaled for
    // the screen) and "thumb_<name>" (the list thumbnail), both in the
    // entry's image folder. A name that cannot be one path component has no
    // images. Failures of the file operations are ignored. Any thread.

    // The entry's image folder, created when missing. A local entry
    // (isLocalFile): "myCache" ("myCache/icloud_caches" for an iCloud path)
    // mirroring the entry's parent folder below the documents folder. Any
    // other entry: the remote cache path of the entry (RemoteCache), or for a
    // file that path's parent folder. serverInfo is null for local entries.
    static std::string cachePathForMetadataWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo);
    // The image folder mirroring a local folder itself (not its parent) by
    // the same rule; not created.
    static std::string cachePathForLocalFolder(const std::string &folder);
    // After a rename: moves the old entry's "screen" image, then its "thumb"
    // image, to the new entry's image folder under the new entry's name;
    // each only when it exists.
    static void renameCacheFileFromToFileWithServerInfo(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                                        const ServerInfoPtr &serverInfo);
    // After a move: both images, under the first entry's name, from the first
    // entry's image folder to the second's.
    static void moveCacheFileFromToWithServerInfo(const KQMetadataPtr &entry, const KQMetadataPtr &newEntry,
                                                  const ServerInfoPtr &serverInfo);
    // The same, copying.
    static void copyCacheFileFromToWithServerInfo(const KQMetadataPtr &entry, const KQMetadataPtr &newEntry,
                                                  const ServerInfoPtr &serverInfo);
    // After a delete: removes both images when present.
    static void removeCacheFileMetaWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo);
};
