// WrapperPorxy (spelled so): the remote-access proxy. Every other subsystem
// reaches servers through one proxy per operation: a caller makes a proxy for
// one server record, gives it a delegate or completion handlers, and calls its
// operations. The proxy makes the back end for the record, checks before each
// operation that the back end has a server, decides where downloads go,
// serves current cached copies without contacting the server, and turns the
// back end's callbacks into completion-handler calls.
//
// Ownership: made by initWithServerInfo / initWithServerInfoDelegate (always a
// shared_ptr). The caller holds it while the operation runs; a
// completion-handler operation makes the proxy hold itself (keepself) until
// its completion callback has run, so the caller may drop its reference at
// once. The delegate is held weakly; the back end is owned.
//
// cancel() (and releasing the proxy) detaches the delegate from the proxy and
// the back end, cancels the back end's download, upload and listing for good
// and drops keepself: no handler, progress handler or delegate callback runs
// afterwards, also for answers already queued on the main queue. A cancelled
// proxy is not used again.
//
// Threads: operations are called on the main thread, except the synchronous
// listing and folder creation, which the transfer engines call from their
// background walks. Answers the proxy makes itself (no server, a current
// cached copy, the stream URL) arrive synchronously on the calling thread
// before the operation returns; the FTP client's answers arrive on the main
// queue. The handler slots, keepself and the delegate are guarded by one lock
// and never called under it.
//
// Class-level: the places of the local cache of remote files (the server's
// cache folder and one entry's cache path) forward to RemoteCache, which the
// image folders of FileService share; any thread.
#pragma once

#include "platform/foundation/Error.h"
#include "remote/BaseWrapper.h"
#include "remote/WrapperPorxyDelegate.h"
#include "util/KQMetadata.h"
#include "util/RemoteCache.h"
#include "util/ServerInfo.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The domain and code of the proxy's own error: the back end has no server.
inline constexpr const char *kWrapperProxyErrorDomain = "WrapperProxy";
inline constexpr int kWrapperProxyErrorNoServer = 2000;
inline constexpr const char *kWrapperProxyNoServerText = "Server doesn't exist";

class WrapperPorxy : public WrapperPorxyDelegate, public std::enable_shared_from_this<WrapperPorxy> {
public:
    // Completion handlers (the arguments of the matching delegate callbacks).
    using ListDirHandler = std::function<void(const std::optional<KQMetadataList> &entries,
                                              const platform::OptError &error)>;
    using DownloadCompleteHandler = std::function<void(const std::optional<std::string> &localPath,
                                                       const platform::OptError &error)>;
    using UploadCompleteHandler = std::function<void(const std::optional<std::string> &localPath,
                                                     const platform::OptError &error)>;
    using ProgressUpdateHandler = std::function<void(int64_t done, int64_t total)>;
    using CopyCompleteHandler = std::function<void(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                                   const platform::OptError &error)>;
    using MoveCompleteHandler = std::function<void(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                                   const platform::OptError &error)>;
    using RenameCompleteHandler = std::function<void(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                                     const platform::OptError &error)>;

    // --- Construction and settings ---

    // Sets the record's protocolType to 4 (the caller's record itself), then
    // makes the back end by that type (1 Dropbox, 2 Google Docs, 3 SMB, 4 FTP
    // family) with the delegate. Without a record there is no back end.
    static std::shared_ptr<WrapperPorxy> initWithServerInfoDelegate(ServerInfoPtr serverInfo,
                                                                    std::weak_ptr<WrapperPorxyDelegate> delegate);
    static std::shared_ptr<WrapperPorxy> initWithServerInfo(ServerInfoPtr serverInfo);

    // Releasing the proxy detaches its delegate from the back end and cancels
    // the back end's download, listing and upload.
    ~WrapperPorxy() override;
    WrapperPorxy(const WrapperPorxy &) = delete;
    WrapperPorxy &operator=(const WrapperPorxy &) = delete;

    // Kept weakly and handed to the back end, which then answers it directly.
    // Ignored once the proxy is cancelled.
    std::shared_ptr<WrapperPorxyDelegate> delegate() const;
    void setDelegate(std::weak_ptr<WrapperPorxyDelegate> delegate);

    // The local folder downloads go into; empty: the server's cache.
    std::string saveToFolder() const;
    void setSaveToFolder(std::string folder);

    // The back end's quickDownload (false without a back end).
    bool enableQuickDownload() const;
    void setEnableQuickDownload(bool enable);

    BaseWrapperPtr wrapper() const { return wrapper_; }
    ServerInfoPtr serverInfo() const { return serverInfo_; }

    // The handler slots. Slots are not emptied after use.
    ListDirHandler listDirHandler() const;
    void setListDirHandler(ListDirHandler handler);
    DownloadCompleteHandler downloadCompleteHandler() const;
    void setDownloadCompleteHandler(DownloadCompleteHandler handler);
    ProgressUpdateHandler progressUpdateHandler() const;
    void setProgressUpdateHandler(ProgressUpdateHandler handler);
    CopyCompleteHandler copyCompleteHandler() const;
    void setCopyCompleteHandler(CopyCompleteHandler handler);
    MoveCompleteHandler moveCompleteHandler() const;
    void setMoveCompleteHandler(MoveCompleteHandler handler);
    UploadCompleteHandler uploadCompleteHandler() const;
    void setUploadCompleteHandler(UploadCompleteHandler handler);
    RenameCompleteHandler renameCompleteHandler() const;
    void setRenameCompleteHandler(RenameCompleteHandler handler);

    // Whether a completion-handler operation holds the proxy right now.
    bool keepsItself() const;

    // --- Delegate-form operations ---
    // Each but signIn, signOut and cancel first checks that the back end has
    // a server; when it has none the operation answers at once, on the
    // calling thread, with the error "WrapperProxy" 2000 "Server doesn't
    // exist" in its callback (or error slot) and does not reach the back end.

    void contentsOfDirectoryAtPath(const KQMetadataPtr &folder);
    std::optional<KQMetadataList> contentsOfDirectoryAtPathSyncError(const KQMetadataPtr &folder,
                                                                     platform::OptError *error);
    // Asks the server, on a default-priority global queue, whether an entry
    // of exactly that name lies in the folder now, hidden or not
    // (BaseWrapper::nameExistsInFolderSyncError), and answers on the main
    // queue: taken, or the error when the server could not tell. The proxy
    // and the handler are held until the answer ran; a proxy cancelled
    // meanwhile answers nothing.
    using NameTakenHandler = std::function<void(bool taken, const platform::OptError &error)>;
    // renamedFrom: the entry of the folder a rename would give this name
    // (see BaseWrapper::nameExistsInFolderSyncError).
    void nameTakenInFolderCompleteHandler(const KQMetadataPtr &folder, const std::string &name,
                                          NameTakenHandler handler, const std::string &renamedFrom = {});
    // The same for several names: taken when any of them is
    // (BaseWrapper::anyNameExistsInFolderSyncError).
    void anyNameTakenInFolderCompleteHandler(const KQMetadataPtr &folder, const std::vector<std::string> &names,
                                             NameTakenHandler handler, const std::string &renamedFrom = {});
    // The listing with every symbolic link's target (the transfer walks).
    std::optional<KQMetadataList> contentsOfDirectoryShowingLinksSyncError(const KQMetadataPtr &folder,
                                                                          platform::OptError *error);
    // Where the download goes: a folder entry into a unique name inside
    // saveToFolder; a file into saveToFolder when set (always downloaded);
    // else into the entry's cache path, answered at once without a download
    // when the cached copy is current (needDownloadFromServer).
    void startDownloadWithMetadata(const KQMetadataPtr &entry);
    // The same rule with the back end's synchronous download (which no back
    // end implements); its error is not reported.
    void startDownloadWithMetadataSync(const KQMetadataPtr &entry);
    // Into the cache path for every back end but Dropbox's; only a current
    // cached copy gives an answer from the FTP client.
    void startDownloadThumbnailWithMetadata(const KQMetadataPtr &image);
    // option: stored in a Google Docs back end's uploadOption first.
    void startUploadLocalFileToServerFolderWithOption(const std::string &localPath, const KQMetadataPtr &folder,
                                                      int64_t option);
    // Gives the shared streaming server the record, then the entry as the file
    // to serve, then asks the back end for the local stream URL.
    void loadStreamableURLForFile(const KQMetadataPtr &file);
    void createFolder(const KQMetadataPtr &folder);
    bool createFolderSyncError(const KQMetadataPtr &folder, platform::OptError *error);
    // Only for a record of protocol type 4; otherwise, and without a server,
    // the error "SMB" 2001 "Error".
    platform::OptError chmodSyncWithModString(const KQMetadataList &entries, const std::string &mode);
    void delete_(const KQMetadataList &entries);
    void copyFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);
    void moveFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);
    void renameFromTo(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry);
    void signIn(const std::any &object);
    void signOut();
    void cancel();

    // --- Completion-handler operations ---
    // Each keeps the proxy alive (keepself), stores its handlers (replacing
    // those of an earlier operation), makes the proxy its own delegate (an
    // earlier delegate hears nothing more) and starts the delegate form. The
    // completion clears keepself after its handler ran.

    void contentsOfDirectoryAtPathCompleteHandler(const KQMetadataPtr &folder, ListDirHandler handler);
    void downloadWithMetadataCompleteHandlerProgressHandler(const KQMetadataPtr &entry, DownloadCompleteHandler handler,
                                                            ProgressUpdateHandler progress);
    void startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
        const std::string &localPath, const KQMetadataPtr &folder, int64_t option, UploadCompleteHandler handler,
        ProgressUpdateHandler progress);
    void copyFromToCompleteHandlerProgressHandler(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                                  CopyCompleteHandler handler, ProgressUpdateHandler progress);
    void moveFromToCompleteHandlerProgressHandler(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                                  MoveCompleteHandler handler, ProgressUpdateHandler progress);
    void renameFromToCompleteHandler(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                     RenameCompleteHandler handler);

    // --- Class operations ---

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
    // The server's root folder entry: "/" at the documents folder without a
    // record (or type 0); the FTP client's root for type 4; Dropbox's root
    // for 1; none for 2; "smb://host/" (or "smb://host.suffix/") for 3; a
    // bare folder entry for any other type.
    static KQMetadataPtr rootFolderForServerInfo(const ServerInfoPtr &serverInfo);
    // The root of the SMB share the reference folder lies in (type 3 only);
    // the plain root otherwise.
    static KQMetadataPtr rootFolderForServerInfoWithReferenceFolder(const ServerInfoPtr &serverInfo,
                                                                    const KQMetadataPtr &referenceFolder);

    // --- Cache operations on the proxy's own record ---

    std::string cacheRootFolder() const;
    std::string localCachePathForMetadata(const KQMetadataPtr &entry) const;
    // false for a folder; else whether a file exists at the cache path.
    bool existsInCacheForMetadata(const KQMetadataPtr &entry) const;
    // false (use the cache) only for a file entry with a timestamp whose
    // cached copy exists with exactly that modification date.
    bool needDownloadFromServer(const KQMetadataPtr &entry) const;
    // Removes the server's whole cache folder (failures ignored).
    void purgeCache() const;

    // --- The proxy as its own delegate (completion-handler operations) ---

    void didListDirectoryError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) override;
    void didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                    const platform::OptError &error) override;
    void didUploadFileAtPathError(const std::optional<std::string> &localPath, const platform::OptError &error) override;
    void didCopyFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                const platform::OptError &error) override;
    void didMoveFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                const platform::OptError &error) override;
    void didRenameFromToError(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                              const platform::OptError &error) override;
    void uploadProgressDataLength(int64_t done, int64_t total) override;
    void downloadProgressDataLength(int64_t done, int64_t total) override;
    void copyProgressDataLength(int64_t done, int64_t total) override;
    void moveProgressDataLength(int64_t done, int64_t total) override;

private:
    struct Token {};

public:
    // Use initWithServerInfoDelegate / initWithServerInfo.
    WrapperPorxy(Token, ServerInfoPtr serverInfo);

private:
    // The error of an operation whose back end has no server.
    static platform::Error noServerError();
    // The back end's record (none without a back end).
    ServerInfoPtr backendServerInfo() const;
    // The delegate to answer right now, or none (also after cancel).
    std::shared_ptr<WrapperPorxyDelegate> liveDelegate() const;
    // Step 1-3 of a completion-handler operation; the caller stores handlers
    // under the lock through the setter given.
    void beginHandlerOperation(const std::function<void()> &storeHandlers);
    // Drops keepself; the proxy may go at the end of the caller's frame only
    // (the caller holds a reference).
    void releaseKeepself();
    // Download target rule shared by the asynchronous and synchronous forms.
    void startDownload(const KQMetadataPtr &entry, bool sync);

    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<WrapperPorxy> keepself_;
    ListDirHandler listDirHandler_;
    DownloadCompleteHandler downloadCompleteHandler_;
    ProgressUpdateHandler progressUpdateHandler_;
    CopyCompleteHandler copyCompleteHandler_;
    MoveCompleteHandler moveCompleteHandler_;
    UploadCompleteHandler uploadCompleteHandler_;
    RenameCompleteHandler renameCompleteHandler_;
    std::string saveToFolder_;
    std::weak_ptr<WrapperPorxyDelegate> delegate_;
    BaseWrapperPtr wrapper_;
    ServerInfoPtr serverInfo_;
};

using WrapperPorxyPtr = std::shared_ptr<WrapperPorxy>;
