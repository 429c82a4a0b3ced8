// WrapperPorxy (spelled so): the remote-access proxy. Every other subsystem
// reaches servers through one proxy per operation.
//
// Class-level: the places of the local cache of remote files (the server's
// cache folder and one entry's cache path). Both forward to RemoteCache,
// which the image folders of FileService share; any thread.
#pragma once

#include "util/KQMetadata.h"
#include "util/RemoteCache.h"
#include "util/ServerInfo.h"

#include <string>

class WrapperPorxy {
public:
    // The server's cache folder: "myCache" joined with the record's serverID.
    static std::string cacheRootFolderWithServerInfo(const ServerInfoPtr &serverInfo)
    {
        return RemoteCache::cacheRootFolderWithServerInfo(serverInfo);
    }
    // The entry's cache path (its URL without the scheme, below the server's
    // cache folder; never outside it); creates the folders it needs. With no
    // record, the entry's localPath.
    static std::string cachePathForMetadataWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo)
    {
        return RemoteCache::cachePathForMetadataWithServerInfo(entry, serverInfo);
    }
};
