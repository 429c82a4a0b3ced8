/*
 * Puts one front on a server's backend: the proxy picks the backend from the server record and
 * passes requests on, or answers with an error itself when backend or record is missing. Answers
 * go from the backend straight to the delegate. In the completion-handler form the proxy becomes
 * its own delegate, holds itself alive, and turns the delegate call into a handler call before it
 * lets go. mutex_ is released before a backend or handler is called, and cancelled_ cuts off the
 * delegate and the stored handlers for good. Single files without a target folder go through a
 * cache that is judged by file time.
 */
#include "remote/WrapperPorxy.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "remote/DropboxWrapper.h"
#include "remote/FtpWrapper.h"
#include "remote/GoogleDocsWrapper.h"
#include "remote/SMBWrapper.h"
#include "server/StreamHttpServerService.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"
#include "util/NSError+Vantrel.h"
#include "util/NSString+Vantrel.h"

#include <sys/stat.h>

#include <cmath>
#include <utility>

namespace fs = platform::fs;

namespace {

// The last component of an entry's path (a URL or a local path), as one safe
// file name: empty, "." and ".." components never name the local target, so
// a download can never land outside the folder it was given.
std::string lastSafeComponent(const std::string &path)
{
    auto parts = RemoteCache::safeComponents(path);
    // back() on an empty vector is undefined, so a path with no usable component gives an empty
    // name instead.
    return parts.empty() ? std::string() : parts.back();
}

std::string joinPath(const std::string &folder, const std::string &name)
{
    // An empty folder adds no slash, which would turn a relative name into an absolute path. "/a"
    // and "/a/" both give "/a/b" for the name "b".
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The instant a date stands for, in whole nanoseconds since the Unix epoch,
// rounded exactly as the file manager rounds a date it writes to a file.
int64_t nanosecondsOfDate(platform::Date date)
{
    // Seconds and fraction are scaled apart because a present-day time in nanoseconds, about
    // 1.7e18, is beyond the 2^53 up to which a double holds every integer. 1.5 gives 1000000000 +
    // 500000000. floor also keeps the fraction positive before 1970: -0.25 gives -1000000000 +
    // 750000000 = -250000000.
    double unix = platform::unixTimeFromDate(date);
    double whole = std::floor(unix);
    return int64_t(whole) * 1000000000LL + int64_t(std::llround((unix - whole) * 1e9));
}

} // namespace

// --- Construction and settings ---

WrapperPorxy::WrapperPorxy(Token, ServerInfoPtr serverInfo) : serverInfo_(std::move(serverInfo)) {}

std::shared_ptr<WrapperPorxy> WrapperPorxy::initWithServerInfoDelegate(ServerInfoPtr serverInfo,
                                                                       std::weak_ptr<WrapperPorxyDelegate> delegate)
{
    // The proxy must be owned by a shared_ptr from the start, since the handler operations and the
    // name check call shared_from_this().
    auto proxy = std::make_shared<WrapperPorxy>(Token{}, serverInfo);
    // Every server this system reaches is of the FTP family: the caller's
    // record itself is marked so, and every later reader sees it.
    if (serverInfo)
        serverInfo->setProtocolType(ServerProtocolFTP);
    proxy->delegate_ = delegate;

    BaseWrapperPtr wrapper;
    // A null record counts as local and so gets no backend; the proxy is still returned, and its
    // operations then answer with noServerError().
    switch (serverInfo ? serverInfo->protocolType() : ServerProtocolLocal) {
    case ServerProtocolDropbox:
        wrapper = std::make_shared<DropboxWrapper>(serverInfo);
        break;
    case ServerProtocolGoogleDrive:
        wrapper = std::make_shared<GoogleDocsWrapper>(serverInfo);
        break;
    case ServerProtocolSMB:
        wrapper = std::make_shared<SMBWrapper>(serverInfo);
        break;
    case ServerProtocolFTP:
        wrapper = FtpWrapper::initWithServerInfo(serverInfo);
        break;
    default:
        break;
    }
    if (wrapper)
        wrapper->setDelegate(delegate);
    proxy->wrapper_ = std::move(wrapper);
    return proxy;
}

std::shared_ptr<WrapperPorxy> WrapperPorxy::initWithServerInfo(ServerInfoPtr serverInfo)
{
    return initWithServerInfoDelegate(std::move(serverInfo), {});
}

WrapperPorxy::~WrapperPorxy()
{
    // The backend is detached before the cancels, so an answer that they set off finds no
    // delegate. A proxy that holds itself through keepself_ gets here only after
    // releaseKeepself().
    if (wrapper_) {
        wrapper_->setDelegate({});
        wrapper_->cancelDownload();
        wrapper_->cancelListContents();
        wrapper_->cancelUpload();
    }
}

std::shared_ptr<WrapperPorxyDelegate> WrapperPorxy::delegate() const
{
    // The caller gets a strong reference, so the delegate cannot vanish while it is being called;
    // null means that none was set or that it is gone.
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void WrapperPorxy::setDelegate(std::weak_ptr<WrapperPorxyDelegate> delegate)
{
    if (cancelled_.load())
        return; // a cancelled proxy answers nobody
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
    }
    // Done outside the lock, so that no backend code runs while mutex_ is held. The delegate is
    // copied into the member above and only here moved on.
    if (wrapper_)
        wrapper_->setDelegate(std::move(delegate));
}

std::string WrapperPorxy::saveToFolder() const
{
    std::lock_guard lock(mutex_);
    return saveToFolder_;
}

void WrapperPorxy::setSaveToFolder(std::string folder)
{
    {
        std::lock_guard lock(mutex_);
        saveToFolder_ = folder;
    }
    if (wrapper_)
        wrapper_->setSaveToFolder(std::move(folder));
}

bool WrapperPorxy::enableQuickDownload() const
{
    return wrapper_ ? wrapper_->quickDownload() : false;
}

void WrapperPorxy::setEnableQuickDownload(bool enable)
{
    if (wrapper_)
        wrapper_->setQuickDownload(enable);
}

// Defines a locked getter and setter for one handler slot. The getter returns a copy, so the
// handler runs without mutex_ held and may itself call the proxy's setters. The return type needs
// the WrapperPorxy:: prefix because it stands before the class scope begins; the parameter type
// does not.
#define WRAPPER_PORXY_SLOT(Type, getter, setter, field)                                                                \
    WrapperPorxy::Type WrapperPorxy::getter() const                                                                   \
    {                                                                                                                  \
        std::lock_guard lock(mutex_);                                                                                  \
        return field;                                                                                                  \
    }                                                                                                                  \
    void WrapperPorxy::setter(Type handler)                                                                            \
    {                                                                                                                  \
        std::lock_guard lock(mutex_);                                                                                  \
        field = std::move(handler);                                                                                    \
    }

WRAPPER_PORXY_SLOT(ListDirHandler, listDirHandler, setListDirHandler, listDirHandler_)
WRAPPER_PORXY_SLOT(DownloadCompleteHandler, downloadCompleteHandler, setDownloadCompleteHandler,
                   downloadCompleteHandler_)
WRAPPER_PORXY_SLOT(ProgressUpdateHandler, progressUpdateHandler, setProgressUpdateHandler, progressUpdateHandler_)
WRAPPER_PORXY_SLOT(CopyCompleteHandler, copyCompleteHandler, setCopyCompleteHandler, copyCompleteHandler_)
WRAPPER_PORXY_SLOT(MoveCompleteHandler, moveCompleteHandler, setMoveCompleteHandler, moveCompleteHandler_)
WRAPPER_PORXY_SLOT(UploadCompleteHandler, uploadCompleteHandler, setUploadCompleteHandler, uploadCompleteHandler_)
WRAPPER_PORXY_SLOT(RenameCompleteHandler, renameCompleteHandler, setRenameCompleteHandler, renameCompleteHandler_)

#undef WRAPPER_PORXY_SLOT

bool WrapperPorxy::keepsItself() const
{
    // True from the start of a completion-handler operation until its completion or cancel() lets
    // go.
    std::lock_guard lock(mutex_);
    return keepself_ != nullptr;
}

// --- Helpers ---

platform::Error WrapperPorxy::noServerError()
{
    return platform::makeError(kWrapperProxyErrorDomain, kWrapperProxyErrorNoServer, kWrapperProxyNoServerText);
}

ServerInfoPtr WrapperPorxy::backendServerInfo() const
{
    // Null covers two cases, no backend and a backend without a record; the operations treat both
    // as having no server.
    return wrapper_ ? wrapper_->serverInfo() : nullptr;
}

std::shared_ptr<WrapperPorxyDelegate> WrapperPorxy::liveDelegate() const
{
    // After cancel() the errors that the proxy raises itself are dropped as well, not just the
    // answers of the backend.
    if (cancelled_.load())
        return nullptr;
    return delegate();
}

void WrapperPorxy::beginHandlerOperation(const std::function<void()> &storeHandlers)
{
    {
        // keepself_ is a single reference, not a count: the first completion lets go of it. A
        // caller that runs several handler operations at once on one proxy must hold the proxy
        // itself.
        std::lock_guard lock(mutex_);
        // A cancelled proxy never answers again: holding itself would only
        // keep it alive for good.
        if (!cancelled_.load())
            keepself_ = shared_from_this();
    }
    // The handlers are stored before the proxy becomes its own delegate, so the first answer
    // already finds them. storeHandlers runs outside the lock because the setters take mutex_
    // themselves. The callers' lambdas capture by reference, which holds only because they run
    // here and are not kept.
    storeHandlers();
    // This replaces a delegate set earlier, and it is not put back afterwards. On a cancelled
    // proxy setDelegate() returns at once, so the operation gets no answer.
    setDelegate(weak_from_this());
}

void WrapperPorxy::releaseKeepself()
{
    std::shared_ptr<WrapperPorxy> self;
    {
        std::lock_guard lock(mutex_);
        // Resetting the member under the lock could destroy the proxy, and with it the mutex that
        // is still held. A second call swaps two null pointers and does nothing.
        self.swap(keepself_);
    }
    // `self` goes here, outside the lock; the caller still holds the proxy.
}

// --- Delegate-form operations ---

void WrapperPorxy::contentsOfDirectoryAtPath(const KQMetadataPtr &folder)
{
    // The error is delivered on the calling thread before this method returns. In the handler form
    // the delegate is the proxy itself, so the caller's handler has already run by then. The other
    // delegate-form operations follow the same pattern.
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didListDirectoryError(std::nullopt, noServerError());
        // wrapper_ may be null here. The answer may also have dropped the last reference to the
        // proxy, so no member may be touched after it.
        return;
    }
    wrapper_->contentsOfDirectoryAtPath(folder);
}

std::optional<KQMetadataList> WrapperPorxy::contentsOfDirectoryAtPathSyncError(const KQMetadataPtr &folder,
                                                                               platform::OptError *error)
{
    if (!backendServerInfo()) {
        // The caller may pass null when it does not want the error; nullopt alone tells failure
        // from an empty list.
        if (error)
            *error = noServerError();
        return std::nullopt;
    }
    return wrapper_->contentsOfDirectoryAtPathSyncError(folder, error);
}

void WrapperPorxy::nameTakenInFolderCompleteHandler(const KQMetadataPtr &folder, const std::string &name,
                                                    NameTakenHandler handler, const std::string &renamedFrom)
{
    anyNameTakenInFolderCompleteHandler(folder, {name}, std::move(handler), renamedFrom);
}

void WrapperPorxy::anyNameTakenInFolderCompleteHandler(const KQMetadataPtr &folder,
                                                       const std::vector<std::string> &names,
                                                       NameTakenHandler handler, const std::string &renamedFrom)
{
    namespace dispatch = platform::dispatch;
    // This error too goes through the main queue, so the handler does not run inside the call. It
    // receives false together with the error, so a caller must look at the error before it trusts
    // the false.
    if (!backendServerInfo()) {
        const platform::OptError error = noServerError();
        dispatch::async(dispatch::main(), [handler, error] { handler(false, error); });
        return;
    }
    // The blocks hold the proxy strongly, which keeps wrapper_ valid during the blocking query.
    // Neither keepself_ nor the delegate is used, so a running handler operation is not disturbed.
    auto self = shared_from_this();
    dispatch::async(dispatch::global(dispatch::Priority::Default), [self, folder, names, handler, renamedFrom] {
        platform::OptError error;
        const std::optional<bool> taken =
            self->wrapper_->anyNameExistsInFolderSyncError(folder, names, renamedFrom, &error);
        // An unknown answer without an error would reach the handler as a plain false, that is, as
        // a free name. The error made here prevents that. front() is read only when there is
        // exactly one name.
        if (!taken && !error)
            error = nserror::errorWithDescriptionErrorCode(
                names.size() == 1 ? "The server did not say whether \"" + names.front() + "\" exists"
                                  : std::string("The server did not say whether the names exist"),
                FtpWrapper::kRemoteErrorUnknownEntryKind);
        dispatch::async(dispatch::main(), [self, handler, taken, error] {
            // Checked on the main queue just before the call, so a cancel() made while the query
            // was running still silences the handler.
            if (self->cancelled_)
                return;
            // The handler gets either an answer or an error: a known answer drops any error that
            // was also set, and an unknown one arrives as false with the error.
            handler(taken.value_or(false), taken ? platform::OptError() : error);
        });
    });
}

std::optional<KQMetadataList> WrapperPorxy::contentsOfDirectoryShowingLinksSyncError(const KQMetadataPtr &folder,
                                                                                     platform::OptError *error)
{
    if (!backendServerInfo()) {
        if (error)
            *error = noServerError();
        return std::nullopt;
    }
    return wrapper_->contentsOfDirectoryShowingLinksSyncError(folder, error);
}

void WrapperPorxy::startDownload(const KQMetadataPtr &entry, bool sync)
{
    auto serverInfo = backendServerInfo();
    if (!serverInfo || !entry) {
        if (auto d = liveDelegate())
            d->didDownloadFileAtPathError(std::nullopt, noServerError());
        return;
    }
    // Both forms share the choice of target below. The sync form's error is dropped here because
    // startDownload() returns nothing. Capturing by reference is fine, as begin does not outlive
    // this call.
    auto begin = [&](const std::string &target) {
        if (sync) {
            platform::OptError ignored;
            wrapper_->startDownloadWithMetadataSyncSaveToError(entry, target, &ignored);
        } else {
            wrapper_->startDownloadSaveTo(entry, target);
        }
    };

    std::string folder = saveToFolder();
    // A folder is downloaded without a look at the cache, since needDownloadFromServer() compares
    // single files only.
    if (entry->isDir) {
        std::string name = serverInfo_ && serverInfo_->protocolType() == ServerProtocolGoogleDrive
                               ? entry->name
                               : lastSafeComponent(entry->path);
        std::string target = CommonUtils::getUniqueFileNameFilename(folder, name);
        // From here on the new folder is the save folder of both the proxy and the backend. A
        // later download on the same proxy lands inside it unless setSaveToFolder() is called
        // again.
        setSaveToFolder(target);
        begin(target);
        return;
    }
    // With a save folder set, the file is fetched each time, even when the cache has a current
    // copy.
    if (!folder.empty()) {
        begin(joinPath(folder, lastSafeComponent(entry->path)));
        return;
    }
    std::string cachePath = localCachePathForMetadata(entry);
    // A stale or missing copy is fetched to the same cache path. A current one is answered below
    // at once, inside the call and without the backend.
    if (needDownloadFromServer(entry)) {
        begin(cachePath);
        return;
    }
    if (auto d = liveDelegate())
        d->didDownloadFileAtPathError(cachePath, std::nullopt);
}

void WrapperPorxy::startDownloadWithMetadata(const KQMetadataPtr &entry)
{
    startDownload(entry, false);
}

void WrapperPorxy::startDownloadWithMetadataSync(const KQMetadataPtr &entry)
{
    startDownload(entry, true);
}

void WrapperPorxy::startDownloadThumbnailWithMetadata(const KQMetadataPtr &image)
{
    if (!backendServerInfo() || !image) {
        if (auto d = liveDelegate())
            d->didDownloadThumbnailAtPathError(std::nullopt, noServerError());
        return;
    }
    // This branch asks the backend each time and writes to a name of its own: "a.png" becomes
    // "thumb_a.png".
    if (serverInfo_ && serverInfo_->protocolType() == ServerProtocolDropbox) {
        std::string target = joinPath(FileService::cachePathForMetadataWithServerInfo(image, serverInfo_),
                                      "thumb_" + image->name);
        wrapper_->startDownloadThumbnailSaveTo(image, target);
        return;
    }
    // The path is the same one that startDownload() uses for the full file, so a current full copy
    // in the cache also serves as the thumbnail.
    std::string cachePath = localCachePathForMetadata(image);
    if (needDownloadFromServer(image)) {
        wrapper_->startDownloadThumbnailSaveTo(image, cachePath);
        return;
    }
    if (auto d = liveDelegate())
        d->didDownloadThumbnailAtPathError(cachePath, std::nullopt);
}

void WrapperPorxy::startUploadLocalFileToServerFolderWithOption(const std::string &localPath,
                                                                const KQMetadataPtr &folder, int64_t option)
{
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didUploadFileAtPathError(std::nullopt, noServerError());
        return;
    }
    // Only this backend takes the option, and it must have it before the upload starts; for other
    // backends the cast gives null and the option is ignored.
    if (auto docs = std::dynamic_pointer_cast<GoogleDocsWrapper>(wrapper_))
        docs->setUploadOption(option);
    wrapper_->startUploadLocalFileToServerFolder(localPath, folder);
}

void WrapperPorxy::loadStreamableURLForFile(const KQMetadataPtr &file)
{
    // Returning here leaves the streaming service untouched, so its earlier selection stays in
    // place.
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didLoadStreamableURLForFileError(std::nullopt, std::nullopt, noServerError());
        return;
    }
    // The streaming server serves this file from now on (answers still
    // streaming an earlier selection stop) before the URL reaches anyone.
    auto streaming = StreamHttpServerService::sharedHttpServerService();
    streaming->setServerInfo(serverInfo_);
    streaming->setMetadata(file);
    wrapper_->loadStreamableURLForFile(file);
}

void WrapperPorxy::createFolder(const KQMetadataPtr &folder)
{
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didCreateFolderError(std::nullopt, noServerError());
        return;
    }
    wrapper_->createFolder(folder);
}

bool WrapperPorxy::createFolderSyncError(const KQMetadataPtr &folder, platform::OptError *error)
{
    if (!backendServerInfo()) {
        if (error)
            *error = noServerError();
        return false;
    }
    return wrapper_->createFolderSyncError(folder, error);
}

platform::OptError WrapperPorxy::chmodSyncWithModString(const KQMetadataList &entries, const std::string &mode)
{
    // The result is the return value and no delegate is told. A missing server gives this same
    // error rather than noServerError().
    if (!backendServerInfo() || !serverInfo_ || serverInfo_->protocolType() != ServerProtocolFTP)
        return nserror::errorWithDescriptionErrorCode("Error", nserror::kSMBErrorChmod);
    return wrapper_->chmodSyncWithModString(entries, mode);
}

void WrapperPorxy::delete_(const KQMetadataList &entries)
{
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didDeletePathError(std::nullopt, noServerError());
        return;
    }
    wrapper_->delete_(entries);
}

void WrapperPorxy::copyFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder)
{
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didCopyFromToPathError(nullptr, nullptr, noServerError());
        return;
    }
    wrapper_->copyFromTo(source, targetFolder);
}

void WrapperPorxy::moveFromTo(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder)
{
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didMoveFromToPathError(nullptr, nullptr, noServerError());
        return;
    }
    wrapper_->moveFromTo(source, targetFolder);
}

void WrapperPorxy::renameFromTo(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry)
{
    if (!backendServerInfo()) {
        if (auto d = liveDelegate())
            d->didRenameFromToError(nullptr, nullptr, noServerError());
        return;
    }
    wrapper_->renameFromTo(oldEntry, newEntry);
}

void WrapperPorxy::signIn(const std::any &object)
{
    // Without a backend nothing happens and no delegate hears of it.
    if (wrapper_)
        wrapper_->signIn(object);
}

void WrapperPorxy::signOut()
{
    if (wrapper_)
        wrapper_->signOut();
}

void WrapperPorxy::cancel()
{
    // Keep the proxy for the rest of this call: keepself may be the last
    // reference.
    auto self = weak_from_this().lock();
    // The flag goes up before anything is torn down, so a completion that arrives meanwhile skips
    // its handler. It also makes setDelegate() refuse from now on, so a cancelled proxy cannot be
    // used again.
    cancelled_.store(true);
    {
        std::lock_guard lock(mutex_);
        delegate_.reset();
    }
    if (wrapper_) {
        // As in the destructor, the backend is detached first so that the cancels find no delegate
        // to answer.
        wrapper_->setDelegate({});
        wrapper_->cancelDownload();
        wrapper_->cancelUpload();
        wrapper_->cancelListContents();
    }
    // With no answer to come, no completion would let go of the proxy; without this call it would
    // hold itself forever.
    releaseKeepself();
}

// --- Completion-handler operations ---

void WrapperPorxy::contentsOfDirectoryAtPathCompleteHandler(const KQMetadataPtr &folder, ListDirHandler handler)
{
    // This must come before the request: without a server the answer arrives during the next call
    // and needs the handler in place.
    beginHandlerOperation([&] { setListDirHandler(std::move(handler)); });
    contentsOfDirectoryAtPath(folder);
}

void WrapperPorxy::downloadWithMetadataCompleteHandlerProgressHandler(const KQMetadataPtr &entry,
                                                                      DownloadCompleteHandler handler,
                                                                      ProgressUpdateHandler progress)
{
    // Both slots are filled before the start because a current cached copy is answered inside
    // startDownloadWithMetadata(). The handler may therefore run before this method returns.
    beginHandlerOperation([&] {
        setDownloadCompleteHandler(std::move(handler));
        setProgressUpdateHandler(std::move(progress));
    });
    startDownloadWithMetadata(entry);
}

void WrapperPorxy::startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
    const std::string &localPath, const KQMetadataPtr &folder, int64_t option, UploadCompleteHandler handler,
    ProgressUpdateHandler progress)
{
    beginHandlerOperation([&] {
        setUploadCompleteHandler(std::move(handler));
        setProgressUpdateHandler(std::move(progress));
    });
    startUploadLocalFileToServerFolderWithOption(localPath, folder, option);
}

void WrapperPorxy::copyFromToCompleteHandlerProgressHandler(const KQMetadataPtr &source,
                                                            const KQMetadataPtr &targetFolder,
                                                            CopyCompleteHandler handler,
                                                            ProgressUpdateHandler progress)
{
    beginHandlerOperation([&] {
        setCopyCompleteHandler(std::move(handler));
        setProgressUpdateHandler(std::move(progress));
    });
    copyFromTo(source, targetFolder);
}

void WrapperPorxy::moveFromToCompleteHandlerProgressHandler(const KQMetadataPtr &source,
                                                            const KQMetadataPtr &targetFolder,
                                                            MoveCompleteHandler handler,
                                                            ProgressUpdateHandler progress)
{
    beginHandlerOperation([&] {
        setMoveCompleteHandler(std::move(handler));
        setProgressUpdateHandler(std::move(progress));
    });
    moveFromTo(source, targetFolder);
}

void WrapperPorxy::renameFromToCompleteHandler(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                               RenameCompleteHandler handler)
{
    beginHandlerOperation([&] { setRenameCompleteHandler(std::move(handler)); });
    renameFromTo(oldEntry, newEntry);
}

// --- The proxy as its own delegate ---
// Each completion runs its handler (when set and the proxy is not cancelled)
// and then lets go of keepself; `self` keeps the proxy until the end.

void WrapperPorxy::didListDirectoryError(const std::optional<KQMetadataList> &entries, const platform::OptError &error)
{
    auto self = weak_from_this().lock();
    // The local copy keeps the handler alive while it runs, even if it stores a new one in the
    // slot. Success and failure both come through here; the handler tells them apart by the error.
    if (auto handler = listDirHandler(); handler && !cancelled_.load())
        handler(entries, error);
    // This runs after the handler. If the handler starts another operation on this proxy, the hold
    // that operation took is released here too, so the handler must then keep its own reference.
    releaseKeepself();
}

void WrapperPorxy::didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                              const platform::OptError &error)
{
    auto self = weak_from_this().lock();
    if (auto handler = downloadCompleteHandler(); handler && !cancelled_.load())
        handler(localPath, error);
    releaseKeepself();
}

void WrapperPorxy::didUploadFileAtPathError(const std::optional<std::string> &localPath,
                                            const platform::OptError &error)
{
    auto self = weak_from_this().lock();
    if (auto handler = uploadCompleteHandler(); handler && !cancelled_.load())
        handler(localPath, error);
    releaseKeepself();
}

void WrapperPorxy::didCopyFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                          const platform::OptError &error)
{
    auto self = weak_from_this().lock();
    if (auto handler = copyCompleteHandler(); handler && !cancelled_.load())
        handler(source, targetFolder, error);
    releaseKeepself();
}

void WrapperPorxy::didMoveFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder,
                                          const platform::OptError &error)
{
    auto self = weak_from_this().lock();
    if (auto handler = moveCompleteHandler(); handler && !cancelled_.load())
        handler(source, targetFolder, error);
    releaseKeepself();
}

void WrapperPorxy::didRenameFromToError(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                        const platform::OptError &error)
{
    auto self = weak_from_this().lock();
    if (auto handler = renameCompleteHandler(); handler && !cancelled_.load())
        handler(oldEntry, newEntry, error);
    releaseKeepself();
}

void WrapperPorxy::uploadProgressDataLength(int64_t done, int64_t total)
{
    // Uploads, downloads, copies and moves share one progress slot, so the handler set last
    // receives the progress of all of them. keepself_ stays, because the operation is still
    // running.
    if (auto handler = progressUpdateHandler(); handler && !cancelled_.load())
        handler(done, total);
}

void WrapperPorxy::downloadProgressDataLength(int64_t done, int64_t total)
{
    if (auto handler = progressUpdateHandler(); handler && !cancelled_.load())
        handler(done, total);
}

void WrapperPorxy::copyProgressDataLength(int64_t done, int64_t total)
{
    if (auto handler = progressUpdateHandler(); handler && !cancelled_.load())
        handler(done, total);
}

void WrapperPorxy::moveProgressDataLength(int64_t done, int64_t total)
{
    if (auto handler = progressUpdateHandler(); handler && !cancelled_.load())
        handler(done, total);
}

// --- Class operations ---

KQMetadataPtr WrapperPorxy::rootFolderForServerInfo(const ServerInfoPtr &serverInfo)
{
    auto entry = std::make_shared<KQMetadata>();
    entry->isDir = true;
    // A null record is treated as local and gives the documents folder. An unknown type gives an
    // entry with nothing but isDir set, never null.
    switch (serverInfo ? serverInfo->protocolType() : ServerProtocolLocal) {
    case ServerProtocolLocal:
        entry->name = "/";
        entry->path = CommonUtils::getDocFolderPath();
        return entry;
    case ServerProtocolDropbox:
        return DropboxWrapper::rootFolder();
    case ServerProtocolGoogleDrive:
        return GoogleDocsWrapper::rootFolder();
    case ServerProtocolSMB: {
        std::string address = serverInfo->valueForKey(SMB_SERVER_ADDR_KEY).value_or("");
        std::string suffix = serverInfo->valueForKey(SMB_DOMAIN_SUFFIX_KEY).value_or("");
        entry->name = "/";
        entry->path = suffix.empty() ? "smb://" + address + "/" : "smb://" + address + "." + suffix + "/";
        return entry;
    }
    case ServerProtocolFTP:
        return FtpWrapper::rootFolderWithServerInfo(serverInfo);
    default:
        return entry;
    }
}

KQMetadataPtr WrapperPorxy::rootFolderForServerInfoWithReferenceFolder(const ServerInfoPtr &serverInfo,
                                                                       const KQMetadataPtr &referenceFolder)
{
    if (!serverInfo || serverInfo->protocolType() != ServerProtocolSMB || !referenceFolder)
        return rootFolderForServerInfo(serverInfo);
    const std::string &path = referenceFolder->path;
    // The first six characters are cut off without being compared. The length test matters because
    // substr throws when the start lies beyond the end.
    std::string rest = path.size() > 6 ? path.substr(6) : std::string(); // after "smb://"
    size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return rootFolderForServerInfo(serverInfo);
    std::string host = rest.substr(0, slash);
    std::string afterHost = rest.substr(slash + 1);
    std::string share = afterHost.substr(0, afterHost.find('/'));
    if (nsstring::trim(host).empty() || nsstring::trim(share).empty())
        return rootFolderForServerInfo(serverInfo);
    auto entry = std::make_shared<KQMetadata>();
    entry->path = "smb://" + host + "/" + share;
    entry->name = share;
    entry->isDir = true;
    entry->isLocalFile = false;
    return entry;
}

// --- Cache operations ---

std::string WrapperPorxy::cacheRootFolder() const
{
    return cacheRootFolderWithServerInfo(serverInfo_);
}

std::string WrapperPorxy::localCachePathForMetadata(const KQMetadataPtr &entry) const
{
    return cachePathForMetadataWithServerInfo(entry, serverInfo_);
}

bool WrapperPorxy::existsInCacheForMetadata(const KQMetadataPtr &entry) const
{
    // Folders never count as cached, whatever lies at their path.
    if (!entry || entry->isDir)
        return false;
    return fs::isRegularFile(localCachePathForMetadata(entry));
}

bool WrapperPorxy::needDownloadFromServer(const KQMetadataPtr &entry) const
{
    // Without a timestamp there is nothing to compare the copy with, so it is fetched again.
    if (!entry || !entry->timestamp || entry->isDir || !existsInCacheForMetadata(entry))
        return true;
    // Compare the instants exactly, to the nanosecond the file system keeps.
    struct stat st {};
    // The file may disappear between the check above and this call; a failure then simply means a
    // download.
    if (::lstat(localCachePathForMetadata(entry).c_str(), &st) != 0)
        return true;
    int64_t fileNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + int64_t(st.st_mtim.tv_nsec);
    // Any difference counts, so a copy newer than the entry is fetched again too. A copy is
    // current only if its file time was set to the entry's date: 1500000000 s and 250000000 ns
    // match a date of 1500000000.25.
    return fileNs != nanosecondsOfDate(*entry->timestamp);
}

void WrapperPorxy::purgeCache() const
{
    // A record without a usable identifier has no folder of its own: its
    // cache root is the whole cache, which holds every other server's files.
    std::string root = cacheRootFolder();
    // The paths are compared as plain text, so both functions must spell the cache folder the same
    // way for this guard to hold.
    if (root == CommonUtils::getAppCacheFolderPath())
        return;
    CommonUtils::removeItemInBackground(root);
}
