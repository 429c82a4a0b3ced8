// EntryImageFolders: where the two images of a file entry live ("screen_" and
// "thumb_" followed by the entry's name, made by ThumbnailGenerator and the
// image viewer) and how they follow the entry when it is renamed, moved or
// deleted.
//
//  - a local entry: the folder inside the application cache folder "myCache"
//    that mirrors the entry's parent folder below the documents folder
//    (files directly in the documents folder: "myCache" itself);
//  - a remote entry: beside the entry's cached copy (the parent folder of a
//    file's cache path; a folder's own cache path). The remote cache path is
//    answered by the remote layer, which registers it here
//    (setRemoteCachePathProvider) since this layer lies below it.
//
// Class-level operations only; failures of the file operations are ignored.
// Threads: any thread (the provider is set once at start, before use).
#pragma once

#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <functional>
#include <string>

class EntryImageFolders {
public:
    using RemoteCachePathProvider = std::function<std::string(const KQMetadata &entry, const ServerInfoPtr &server)>;

    // The entry's image folder, created when missing; "" for a remote entry
    // while no provider is registered.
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

    // The remote layer's cache path of an entry (WrapperPorxy's rule).
    static void setRemoteCachePathProvider(RemoteCachePathProvider provider);

    static std::string screenImageName(const std::string &name) { return "screen_" + name; }
    static std::string thumbImageName(const std::string &name) { return "thumb_" + name; }
};
