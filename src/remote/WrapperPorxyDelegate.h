// WrapperPorxyDelegate (spelled so): the callback interface of remote
// operations, implemented by every caller of the remote layer (browsers,
// pickers, transfer engines, viewers, and the proxy itself). Every callback is
// optional: the defaults do nothing, so a receiver overrides only what it
// wants to hear.
//
// Threads: always called on the main thread. The FTP client's answers arrive
// asynchronously through the main queue; answers the proxy gives itself (no
// server, a current cached copy) and the stream-URL answer arrive
// synchronously inside the call that caused them.
//
// "No entries" and "no path" are nullopt; an empty listing is an empty list.
#pragma once

#include "platform/foundation/Error.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class WrapperPorxyDelegate {
public:
    virtual ~WrapperPorxyDelegate() = default;

    virtual void didListDirectoryError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) {}
    // The FTP client's listing answer: also the lines of a LIST reply that
    // look like entries but cannot be read (empty when every line was read).
    // By default the plain answer above.
    virtual void didListDirectoryUnreadLinesError(const std::optional<KQMetadataList> &entries,
                                                  const std::vector<std::string> &unreadLines,
                                                  const platform::OptError &error)
    {
        didListDirectoryError(entries, error);
    }
    virtual void didDownloadFileAtPathError(const std::optional<std::string> &localPath, const platform::OptError &error) {}
    virtual void didDownloadThumbnailAtPathError(const std::optional<std::string> &localPath,
                                                 const platform::OptError &error) {}
    virtual void didUploadFileAtPathError(const std::optional<std::string> &localPath, const platform::OptError &error) {}
    virtual void uploadProgressDataLength(int64_t done, int64_t total) {}
    virtual void downloadProgressDataLength(int64_t done, int64_t total) {}
    virtual void didSignedInWithServerInfoError(const ServerInfoPtr &serverInfo, const platform::OptError &error) {}
    // url: the local stream URL; path: the file's path below the server address.
    virtual void didLoadStreamableURLForFileError(const std::optional<std::string> &url,
                                                  const std::optional<std::string> &path,
                                                  const platform::OptError &error) {}
    virtual void didCreateFolderError(const std::optional<std::string> &folderPath, const platform::OptError &error) {}
    virtual void didDeletePathError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) {}
    virtual void didCopyFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                        const platform::OptError &error) {}
    virtual void didMoveFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                        const platform::OptError &error) {}
    virtual void didRenameFromToError(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                      const platform::OptError &error) {}
    virtual void copyProgressDataLength(int64_t done, int64_t total) {}
    virtual void moveProgressDataLength(int64_t done, int64_t total) {}
};
