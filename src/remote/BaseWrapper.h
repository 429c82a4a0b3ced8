// BaseWrapper: the abstract back end of remote file access. The proxy
// (WrapperPorxy) creates exactly one back end per proxy, for one server
// record, and is the only object that calls it; everything else reaches
// servers through the proxy. FtpWrapper is the one working back end (FTP,
// FTPS, SFTP); DropboxWrapper, GoogleDocsWrapper and SMBWrapper are
// placeholders that inherit the empty operations and never answer.
//
// Ownership: created with std::make_shared (answers are relayed with a
// shared_from_this() copy, so a back end lives until its last answer ran);
// owned by its proxy. The delegate is held weakly and never owned.
//
// Threads: the operations are called on the proxy's thread (mostly the main
// thread); each back end documents where its work runs. cancelled() is read
// by worker threads and libcurl callbacks and written from the main thread;
// every field is safe to read and write from any thread.
#pragma once

#include "platform/dispatch/WorkCount.h"
#include "platform/foundation/Error.h"
#include "remote/WrapperPorxyDelegate.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <any>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class BaseWrapper : public std::enable_shared_from_this<BaseWrapper> {
public:
    // initWithServerInfo: keeps the record (which may be null).
    explicit BaseWrapper(ServerInfoPtr serverInfo);
    virtual ~BaseWrapper();
    BaseWrapper(const BaseWrapper &) = delete;
    BaseWrapper &operator=(const BaseWrapper &) = delete;

    // Once set, running work stops at its next check and no further callback
    // is delivered. It is never cleared: setCancelled(false) changes nothing.
    bool cancelled() const { return cancelled_.load(); }
    void setCancelled(bool cancelled);

    // Work of this back end under way: operations running or waiting on a
    // queue, and answers on their way to the delegate (an answer dropped
    // after a cancel counts until it was dropped). 0 once everything it
    // started has ended: after a cancel or a release, the caller can wait
    // for this to know that nothing more will run or arrive.
    size_t workInFlight() const { return work_.count(); }

    // Downloads use the server's quick-download session instead of the
    // file-transfer session.
    bool quickDownload() const { return quickDownload_.load(); }
    void setQuickDownload(bool quick) { quickDownload_.store(quick); }

    std::shared_ptr<WrapperPorxyDelegate> delegate() const;
    void setDelegate(std::weak_ptr<WrapperPorxyDelegate> delegate);

    // The server the back end works on; a back end without one counts as
    // having no server.
    ServerInfoPtr serverInfo() const;

    // The local folder downloads go into, when the caller chose one.
    std::string saveToFolder() const;
    void setSaveToFolder(std::string folder);

    // The operations. Each does nothing here; the synchronous ones answer
    // false or nothing and leave the error slot untouched.
    virtual void contentsOfDirectoryAtPath(const KQMetadataPtr &folder);
    virtual void startDownloadSaveTo(const KQMetadataPtr &file, const std::string &localPath);
    virtual void startDownloadThumbnailSaveTo(const KQMetadataPtr &image, const std::string &localPath);
    virtual void startUploadLocalFileToServerFolder(const std::string &localPath, const KQMetadataPtr &folder);
    virtual void signIn(const std::any &object);
    virtual void signOut();
    virtual void cancelDownload();
    virtual void cancelUpload();
    virtual void cancelListContents();
    virtual void loadStreamableURLForFile(const KQMetadataPtr &file);
    virtual void createFolder(const KQMetadataPtr &folder);
    virtual bool createFolderSyncError(const KQMetadataPtr &folder, platform::OptError *error);
    // delete: (a C++ keyword): folders are deleted with their contents.
    virtual void delete_(const KQMetadataList &entries);
    virtual void copyFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);
    virtual void moveFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);
    virtual void renameFromTo(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry);
    // mode: numeric text such as "644". Answers the error, or none.
    virtual platform::OptError chmodSyncWithModString(const KQMetadataList &entries, const std::string &mode);
    virtual std::optional<KQMetadataList> contentsOfDirectoryAtPathSyncError(const KQMetadataPtr &folder,
                                                                             platform::OptError *error);
    // Whether an entry of exactly that name lies in the folder now, hidden
    // or not (asked of the server, not of any listing shown): true, false,
    // or nothing with *error set when the server cannot tell. renamedFrom
    // names the entry of the folder a rename would give this name: where
    // the only entry the server matches the name with is that one (a change
    // of case on a server that matches names without regard to case), the
    // name is free.
    std::optional<bool> nameExistsInFolderSyncError(const KQMetadataPtr &folder, const std::string &name,
                                                    platform::OptError *error, const std::string &renamedFrom = {});
    // The same for several names at once (a move or copy of a selection):
    // true when any of them is taken. By default from
    // contentsOfDirectoryAtPathSyncError.
    virtual std::optional<bool> anyNameExistsInFolderSyncError(const KQMetadataPtr &folder,
                                                               const std::vector<std::string> &names,
                                                               const std::string &renamedFrom,
                                                               platform::OptError *error);
    // The listing with every symbolic link's target in symbolLinkTarget (for
    // walks that must not go round through links); by default the plain
    // listing.
    virtual std::optional<KQMetadataList> contentsOfDirectoryShowingLinksSyncError(const KQMetadataPtr &folder,
                                                                                  platform::OptError *error);
    // Empty for every back end: downloads nothing and leaves the error alone.
    virtual void startDownloadWithMetadataSyncSaveToError(const KQMetadataPtr &file, const std::string &localPath,
                                                          platform::OptError *error);

protected:
    void setServerInfo(ServerInfoPtr serverInfo);
    // Counts one piece of work in flight while the token lives: the block
    // that does an operation on a queue, or carries an answer, holds it.
    platform::dispatch::WorkCount::Token workToken() { return work_.token(); }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> quickDownload_{false};
    platform::dispatch::WorkCount work_;
    mutable std::mutex mutex_;
    std::weak_ptr<WrapperPorxyDelegate> delegate_;
    ServerInfoPtr serverInfo_;
    std::string saveToFolder_;
};

using BaseWrapperPtr = std::shared_ptr<BaseWrapper>;
