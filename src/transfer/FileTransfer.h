// FileTransfer: the common base of the three transfer engines (download,
// upload, server-to-server copy). An engine carries out one row of the
// transfer queue: it copies one item, a single file or a whole folder tree,
// from its source into a target folder and reports progress and the end of
// the work to its delegate.
//
// Calling order, fixed: the owner (the row's TransferTask) creates the engine
// with the engine class's initWithSourceServerIDWithTargetServerID, sets the
// delegate and `sync`, calls startTransferItemToFolder once, and may call
// cancelTransfer at any time afterwards. An engine is not reused.
//
// Work: startTransferItemToFolder returns at once. A folder item is walked
// on the default-priority global queue (remote listings and folder creation
// through the proxies' synchronous operations), which builds the flat list
// `fileNodes`; then its files are transferred one after the other on the
// main queue. A single file goes straight to the main queue.
//
// Staging: every engine keeps the files it stages in a folder of its own
// inside the application's temporary folder ("Mordax Free/<unique id>/"),
// each under its own name, so engines running side by side never share a
// staging file. The folder is removed when the work ends, fails or is
// cancelled, and when the engine is released.
//
// Outcome: the delegate receives didCompleteFileTransferWithError at most
// once, never after a cancel. The transfer is a failure when any part of it
// failed (a file, a folder that could not be listed or made, a tree deeper
// than the walk goes); the error reported is that of the last failure.
//
// Threads: the owner calls every public operation on the main thread.
// The delegate is called on the main queue only. `cancel` is atomic, read
// from the walk's queue and the main queue. Callbacks of proxy work hold
// the engine weakly and do nothing once it is gone; releasing an engine
// cancels it first.
#pragma once

#include "platform/dispatch/WorkCount.h"
#include "platform/foundation/Error.h"
#include "util/KQMetadata.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WrapperPorxy;

// Codes of the engines' own errors (domain "SMB", made with
// nserror::errorWithDescriptionErrorCode).
enum FileTransferErrorCode : int {
    kFileTransferErrorCopyToItself = 1000,   // an item copied onto itself or into its own tree
    kFileTransferErrorInvalidName = 1300,    // the item's name is not one path component
    kFileTransferErrorListFolder = 1302,     // a source folder could not be listed
    kFileTransferErrorTooDeep = 1303,        // the tree goes deeper than the walk does
    kFileTransferErrorMoveIntoPlace = 1304,  // a downloaded file could not be put in place
    kFileTransferErrorMissingFile = 1305,    // a local file vanished before its upload
    kFileTransferErrorStaging = 1306,        // the staged file is not where it should be
    kFileTransferErrorPhotoLibrary = 1307,   // the photo library could not give or take a file
    kFileTransferErrorCreateFolder = 1308,   // a target folder could not be made
    kFileTransferErrorTooManyEntries = 1309, // the tree holds more entries than a walk takes
};

// The owner of an engine. Both operations are called on the main queue.
class FileTransferDelegate {
public:
    virtual ~FileTransferDelegate() = default;
    // Progress of the whole transfer: bytes done so far, bytes in all.
    virtual void updateTransferProgressDataLength(int64_t done, int64_t total) = 0;
    // The work has ended; no error means success. Sent at most once per
    // engine, and never after a cancel.
    virtual void didCompleteFileTransferWithError(platform::OptError error) = 0;
};

class FileTransferNode;
using FileTransferNodePtr = std::shared_ptr<FileTransferNode>;

// One entry of the transfer tree: a plain record. A new node has no children.
class FileTransferNode {
public:
    static FileTransferNodePtr node() { return std::make_shared<FileTransferNode>(); }

    // Appends a child (a folder node's entries, in listing order).
    void addChild(FileTransferNodePtr child) { children.push_back(std::move(child)); }

    std::vector<FileTransferNodePtr> children;
    KQMetadataPtr sourceMetadata;       // the entry at the source
    KQMetadataPtr targetMetadata;       // the entry as it will be at the target (its path is the target path)
    KQMetadataPtr targetParentMetadata; // the folder the entry goes into
    // A remote folder's path on its server with links resolved (set by the
    // walks that check for link loops; empty otherwise).
    std::string resolvedPath;
};

class FileTransfer;
using FileTransferPtr = std::shared_ptr<FileTransfer>;

class FileTransfer : public std::enable_shared_from_this<FileTransfer> {
public:
    // The base makes no engine: raises NamedException "NOT IMPL". Each engine
    // class has a factory of this name that answers that engine.
    static FileTransferPtr initWithSourceServerIDWithTargetServerID(std::optional<std::string> sourceServerID,
                                                                   std::optional<std::string> targetServerID);

    virtual ~FileTransfer();
    FileTransfer(const FileTransfer &) = delete;
    FileTransfer &operator=(const FileTransfer &) = delete;

    // Sync mode, set by the owner before the start; only the download engine
    // acts on it.
    bool sync() const { return sync_; }
    void setSync(bool sync) { sync_ = sync; }

    // Set by cancelTransfer; never cleared.
    bool cancel() const { return cancel_.load(); }

    std::shared_ptr<FileTransferDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FileTransferDelegate> delegate) { delegate_ = std::move(delegate); }

    // Copies `item` (a file or a folder entry) into `folder` (a folder
    // entry). Returns at once. Raises "NOT IMPL" on the base.
    virtual void startTransferItemToFolder(KQMetadataPtr item, KQMetadataPtr folder);

    // Sets `cancel` and cancels the proxies. From then on the walk stops, no
    // further file starts, progress reports are dropped and the delegate
    // hears nothing more; the staging folder is removed.
    void cancelTransfer();

    // True while work this engine started may still run or answer off the
    // main queue: its walk, or an operation of one of its proxies' back ends
    // (answers on their way included). Once false after a cancel or a
    // release of the proxies, nothing more arrives but blocks already queued
    // on the main queue (which then do nothing).
    bool working() const;

    // Accessors, for the owner and tests; read them on the main thread
    // while no walk runs.
    const std::deque<FileTransferNodePtr> &fileNodes() const { return fileNodes_; }
    const std::shared_ptr<WrapperPorxy> &sourceProxy() const { return sourceProxy_; }
    const std::shared_ptr<WrapperPorxy> &targetProxy() const { return targetProxy_; }
    const FileTransferNodePtr &rootNode() const { return rootNode_; }
    int64_t totalBytes() const { return totalBytes_; }
    int64_t transferredBytes() const { return transferredBytes_; }

    // This engine's own staging folder inside the application's temporary
    // folder (it exists only while a file is staged).
    const std::string &stagingFolder() const { return stagingFolder_; }

    // True for a name that is one path component: not empty, not "." or
    // "..", no "/" and no NUL. The one rule for names typed or listed.
    static bool isSinglePathComponent(const std::string &name);

protected:
    FileTransfer();

    // --- The five internal operations of every engine ---

    // A copy of the source entry whose path is the target folder's path
    // joined with the source entry's name, and whose protocolType is the
    // target folder's.
    virtual KQMetadataPtr targetMetadataWithSourceMetadataWithTargetParentFolder(const KQMetadataPtr &source,
                                                                                  const KQMetadataPtr &parent);
    // Creates the folder that a target entry names; an existing one is used
    // as it is. The error when no folder is there afterwards: the walk then
    // records it and leaves that folder's entries out, so a tree whose
    // folders could not be made never ends as a success. Runs on the walk's
    // queue.
    virtual platform::OptError createFolder(const KQMetadataPtr &target) = 0;
    // Walks one folder node, `depth` levels below the item (on the walk's
    // queue): the shared depth-first walk over listFolder, in listing order.
    virtual void contentsOfDirectory(const FileTransferNodePtr &node, int depth);
    // Starts the work on one file node (main queue).
    virtual void transferFile(const FileTransferNodePtr &node) = 0;
    // Ends one file and goes on (main queue).
    virtual void transferNextFileWithCurrentNodeWithLocalFilePathWithError(const FileTransferNodePtr &node,
                                                                           const std::string &localPath,
                                                                           platform::OptError error);

    // --- Hooks of the shared walk (all on the walk's queue) ---

    // Lists the source folder of a node; none and the error on failure.
    virtual std::optional<KQMetadataList> listFolder(const FileTransferNodePtr &node, platform::OptError *error) = 0;
    // How many times a file's size counts in totalBytes (the copy engine
    // moves every byte twice).
    virtual int sizeFactor() const { return 1; }
    // Whether a walked file goes into fileNodes (the download engine's sync
    // test skips files whose local copy is current).
    virtual bool shouldQueueFile(const FileTransferNodePtr &child) { (void)child; return true; }
    // Whether the walk tests the cancel flag after each entry, or only on
    // entering a folder.
    virtual bool checksCancelAfterEachEntry() const { return true; }
    // Whether the walk goes into a listed folder (child) of node; the
    // engines that walk a remote source answer enterRemoteFolder.
    virtual bool entersFolder(const FileTransferNodePtr &node, const FileTransferNodePtr &child)
    {
        (void)node;
        (void)child;
        return true;
    }
    // For remote sources listed with their links' targets: sets the
    // child's resolvedPath (a link's target read from the folder it lies
    // in, else the folder's path and the name; the item's own from its URL
    // and the server's root folder path) and answers false for a folder the
    // walk is already inside (node's folder or one above it), which would
    // be walked again inside itself without end. Such a link is left out and
    // named in the session log.
    bool enterRemoteFolder(const FileTransferNodePtr &node, const FileTransferNodePtr &child);
    // A "/"-separated path with "." and ".." worked out and no empty parts;
    // always begins with "/".
    static std::string normalizedRemotePath(const std::string &path);

    // --- Shared steps for the engines ---

    // The shared start: builds the root node, validates the item's name,
    // walks a folder item on the global queue (calling prepareFolderItem
    // there first), then begins on the main queue.
    void startWalkWithItemToFolder(const KQMetadataPtr &item, const KQMetadataPtr &folder);
    // Hook on the walk's queue before a folder item's target folder is
    // created (the download engine picks a free local name here).
    virtual void prepareFolderItem(const FileTransferNodePtr &root) { (void)root; }
    // Hook on the walk's queue for a single-file item before it is queued;
    // answers false when the engine has taken the start over itself.
    virtual bool prepareFileItem(const FileTransferNodePtr &root) { (void)root; return true; }
    // On the main queue: transfers the first node, or completes when none.
    void beginTransfer();
    // Transfers the first node of fileNodes on the main queue, queued (so
    // that a proxy answering synchronously never nests one file in another).
    void transferFirstNodeLater();
    // Reports a file's progress as progress of the whole transfer (dropped
    // after a cancel); a total still 0 becomes the file's total times
    // `factor` (2 for the copy engine's download phase).
    void reportFileProgress(int64_t fileDone, int64_t fileTotal, int factor = 1);
    // The staged download of one file node, shared by the engines that
    // fetch a remote file before placing it (download and copy): an old
    // staged file of the same name is removed, the node's source entry is
    // downloaded through the source proxy into the staging folder, and its
    // progress is reported with `progressFactor`. A name that cannot be
    // staged ends the node at once with the invalid-name error. When the
    // proxy answers, and only while the engine lives and is not cancelled,
    // the file's size counts as transferred and `downloaded` runs on the
    // main queue with the staged file's path (the proxy's answer when it
    // lies directly in the staging folder, else the expected path) and the
    // download's error. Whether the staged file is really there is left to
    // `downloaded` (see stagedFileMissingError).
    using StagedDownloadHandler = std::function<void(const std::string &staged, const platform::OptError &error)>;
    void downloadNodeToStaging(const FileTransferNodePtr &node, int progressFactor, StagedDownloadHandler downloaded);
    // createFolder of the engines that make remote folders: the proxy's
    // folder creation, and when it fails, a listing of the folder that tells
    // whether one of that name is there all the same (it is then used).
    static platform::OptError createRemoteFolder(WrapperPorxy &proxy, const KQMetadataPtr &target);
    // The error of a download that answered success without a staged file.
    static platform::Error stagedFileMissingError();
    // Completes with `error` on the main queue later (unless the engine is
    // gone by then): a start refused before any work began.
    void completeWithErrorLater(const platform::Error &error);
    // Hook on the main queue after the last file ended, before the delegate
    // hears of it (the upload and copy engines post the refresh
    // notification here).
    virtual void didFinishLastNode(const FileTransferNodePtr &lastNode) { (void)lastNode; }
    // Sends the completion to the delegate once (main queue), unless
    // cancelled, and removes the staging folder.
    void completeWithError(platform::OptError error);
    // Remembers a failure of some part of the transfer.
    void recordFailure(const platform::Error &error);
    // The failure to report at the end: the last one recorded, else none.
    const platform::OptError &lastFailure() const { return lastFailure_; }

    // The staging path of a file name inside this engine's staging folder
    // (the folder is created on demand); none for a name that is not a
    // single path component.
    std::optional<std::string> stagingPathForName(const std::string &name);
    void removeStagingFolder();

    // The error of an item whose name is not a single path component.
    static platform::Error invalidNameError(const std::string &name);
    // An error of the photo library's, giving or taking an item.
    static platform::Error photoLibraryError(const std::string &description);

    // How deep the remote walk goes below the item before it stops with a
    // failure; ends a folder that contains itself through a link.
    static constexpr int kMaxWalkDepth = 64;
    // How many entries (files and folders, at every level) one walk takes
    // before it stops and fails the row: a generous bound that ends a tree
    // growing through links no check above can see (a server that shows
    // them as plain folders).
    static constexpr size_t kMaxWalkEntries = 200000;
public:
    // Tests only: another bound for walks started later (0 puts
    // kMaxWalkEntries back).
    static void setMaxWalkEntriesForTesting(size_t entries);
    static size_t maxWalkEntries();
protected:

    bool sync_ = false;
    std::atomic<bool> cancel_{false};
    platform::dispatch::WorkCount walks_; // the walk on the global queue
    std::weak_ptr<FileTransferDelegate> delegate_;
    std::deque<FileTransferNodePtr> fileNodes_;
    std::shared_ptr<WrapperPorxy> sourceProxy_;
    std::shared_ptr<WrapperPorxy> targetProxy_;
    FileTransferNodePtr rootNode_;
    int64_t totalBytes_ = 0;
    int64_t transferredBytes_ = 0;

private:
    // Entries the walk has taken so far, and whether it stopped at the bound
    // (only the walk's queue touches them).
    size_t walkedEntries_ = 0;
    bool walkStopped_ = false;
    std::string stagingFolder_;
    platform::OptError lastFailure_;
    bool completed_ = false;
};
