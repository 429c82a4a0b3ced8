// EntryImageFolders: where the two images of a file entry live ("screen_" and
// "thumb_" followed by the entry's name, made by ThumbnailGenerator and the
// image viewer) and how they follow the entry when it is renamed, moved or
// deleted. The same operations as FileService's image-folder operations (which
// hold the rules; see FileService.h), for callers that hold an entry by value.
//
// Class-level operations only; failures of the file operations are ignored.
// Threads: any thread.
#pragma once

#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <string>

class EntryImageFolders {
public:
    // The entry's image folder, created when missing: for a local entry the
    // mirror of its parent folder in "myCache"; for a remote one the folder
    // of its cached copy (RemoteCache). Without a server record a remote
    // entry has no cache path of its own: "".
    static std::string cachePathForMetadataWithServerInfo(const KQMetadata &entry, const ServerInfoPtr &server);
    // The image folder that mirrors a local folder (the folder itself, not its
    // parent); not created.
    static std::string cachePathForLocalFolder(const std::string &folderPath);

    // After a rename: each of the two images of the old entry that exists
    // moves to the new entry's folder under the new entry's name.
    static void renameCacheFileFromToFileWithServerInfo(const KQMetadata &oldEntry, const KQMetadata &newEntry,
                                                        const ServerInfoPtr &server);
    // After a move: both images, under the first entry's name, move from the
    // first entry's folder to the second's.
    static void moveCacheFileFromToWithServerInfo(const KQMetadata &entry, const KQMetadata &newEntry,
                                                  const ServerInfoPtr &server);
    // The same with copying.
    static void copyCacheFileFromToWithServerInfo(const KQMetadata &entry, const KQMetadata &newEntry,
                                                  const ServerInfoPtr &server);
    // After a delete: both images are removed when present.
    static void removeCacheFileMetaWithServerInfo(const KQMetadata &entry, const ServerInfoPtr &server);

    static std::string screenImageName(const std::string &name) { return "screen_" + name; }
    static std::string thumbImageName(const std::string &name) { return "thumb_" + name; }
};
