// RemoteCache: where remote files downloaded for viewing are kept. Each
// server has a folder named by its identifier inside the application cache
// folder "myCache"; a remote entry is cached below it under its URL without
// the scheme: on server S1, ftp://h/d/a.txt is cached as myCache/S1/h/d/a.txt.
//
// Every piece of such a path comes from a server (the names of its listing)
// or from a URL, so the path is built from the URL's components with empty,
// "." and ".." components (and any holding a NUL) left out: whatever a
// server sends, the answer lies inside the server's cache folder.
//
// WrapperPorxy::cacheRootFolderWithServerInfo and
// WrapperPorxy::cachePathForMetadataWithServerInfo answer these; the image
// folders of FileService lie beside them.
//
// Stateless; any thread. Folder creation failures are ignored (the path is
// answered either way).
#pragma once

#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <string>
#include <vector>

class RemoteCache {
public:
    // The server's cache folder: "myCache" (created when missing) joined with
    // the record's serverID. Not created itself.
    static std::string cacheRootFolderWithServerInfo(const ServerInfoPtr &serverInfo);

    // The entry's cache path. With no record: the entry's own localPath.
    // Otherwise the server's cache folder joined with the components of the
    // entry's path after its last "://". For a folder entry that folder is
    // created (with its parents), for a file its parent folder; never the
    // file itself.
    static std::string cachePathForMetadataWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo);

    // The components of a path that may stand below a cache folder: the path
    // split at "/", without empty, ".", ".." components or ones holding NUL.
    static std::vector<std::string> safeComponents(const std::string &path);
};
