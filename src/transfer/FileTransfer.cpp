/*
 * Walks the chosen item on a background queue, creating target folders as it meets them and lining
 * up the files in fileNodes_, then transfers those files one after the other on the main queue.
 * The main-queue part is posted after the walk has ended, so the two do not work on the file queue
 * at the same time. Most failures are kept in lastFailure_ while the rest goes on, and the
 * delegate hears of the outcome once, at the end. After a cancel the steps return early and the
 * delegate is not told of a completion.
 */
#include "transfer/FileTransfer.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Uuid.h"
#include "remote/FtpSessionLog.h"
#include "remote/FtpWrapper.h"
#include "remote/NamedException.h"
#include "remote/WrapperPorxy.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSError+Vantrel.h"
#include "util/NSString+Vantrel.h"

namespace dispatch = platform::dispatch;
namespace fs = platform::fs;

namespace {

// Being noreturn lets a method with a result, such as initWithSourceServerIDWithTargetServerID,
// end here without a return statement.
[[noreturn]] void raiseNotImplemented(const char *method)
{
    throw NamedException("NOT IMPL", std::string("Method ") + method + " is not implemented!");
}

} // namespace

FileTransfer::FileTransfer()
{
    // One staging folder per engine: two engines never share (or delete)
    // each other's staged files, whatever their files are called.
    stagingFolder_ = platform::path::stringByAppendingPathComponent(CommonUtils::getAppTempPath(),
                                                                    platform::createUUIDString());
}

FileTransfer::~FileTransfer()
{
    // A proxy still working must not call back into a dead engine, and
    // nothing staged outlives it.
    cancelTransfer();
}

FileTransferPtr FileTransfer::initWithSourceServerIDWithTargetServerID(std::optional<std::string>,
                                                                      std::optional<std::string>)
{
    raiseNotImplemented("initWithSourceServerIDWithTargetServerID");
}

void FileTransfer::startTransferItemToFolder(KQMetadataPtr, KQMetadataPtr)
{
    raiseNotImplemented("startTransferItemToFolder");
}

void FileTransfer::cancelTransfer()
{
    // The flag is set before the proxies are stopped, so a callback they cause already sees the
    // cancel and starts no further file.
    cancel_.store(true);
    if (sourceProxy_)
        sourceProxy_->cancel();
    if (targetProxy_)
        targetProxy_->cancel();
    removeStagingFolder();
}

// The cancel flag plays no part here: a cancelled engine still counts as working until its walk
// and the requests of both proxies have ended.
bool FileTransfer::working() const
{
    auto busy = [](const std::shared_ptr<WrapperPorxy> &proxy) {
        return proxy && proxy->wrapper() && proxy->wrapper()->workInFlight() > 0;
    };
    return walks_.count() > 0 || busy(sourceProxy_) || busy(targetProxy_);
}

// --- Names and staging ---

bool FileTransfer::isSinglePathComponent(const std::string &name)
{
    // "a..b" passes, while "..", "a/b" and an empty name do not. An embedded NUL is refused
    // because C file calls would end the path there and reach a different file.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

platform::Error FileTransfer::invalidNameError(const std::string &name)
{
    return nserror::errorWithDescriptionErrorCode("Invalid file name: \"" + name + "\"",
                                                  kFileTransferErrorInvalidName);
}

platform::Error FileTransfer::photoLibraryError(const std::string &description)
{
    return nserror::errorWithDescriptionErrorCode(description, kFileTransferErrorPhotoLibrary);
}

std::optional<std::string> FileTransfer::stagingPathForName(const std::string &name)
{
    if (!isSinglePathComponent(name))
        return std::nullopt;
    (void)fs::createDirectory(stagingFolder_, true, 0700);
    return stagingFolder_ + "/" + name;
}

void FileTransfer::removeStagingFolder()
{
    if (fs::existsAtPath(stagingFolder_))
        (void)fs::removeItem(stagingFolder_);
}

void FileTransfer::downloadNodeToStaging(const FileTransferNodePtr &node, int progressFactor,
                                         StagedDownloadHandler downloaded)
{
    if (cancel())
        return;
    std::optional<std::string> staging = stagingPathForName(node->sourceMetadata->name);
    if (!staging) {
        // A refused name goes through the ordinary end-of-file step, so the node leaves the queue
        // and the next file still gets its turn. The empty local path means there is nothing to
        // delete.
        transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, std::string(),
                                                                  invalidNameError(node->sourceMetadata->name));
        return;
    }
    // Two folders of the tree may each hold an "a.txt", and both are staged under that name.
    // Clearing the old one keeps it from passing for the new download.
    if (fs::existsAtPath(*staging))
        (void)fs::removeItem(*staging);

    // The callbacks hold the engine weakly, so a pending download does not keep it alive and its
    // destructor can still cancel the proxy.
    std::weak_ptr<FileTransfer> weak = weak_from_this();
    sourceProxy_->setSaveToFolder(stagingFolder());
    sourceProxy_->downloadWithMetadataCompleteHandlerProgressHandler(
        node->sourceMetadata,
        [weak, node, staging = *staging, downloaded = std::move(downloaded)](
            const std::optional<std::string> &localPath, const platform::OptError &error) {
            auto engine = weak.lock();
            if (!engine || engine->cancel())
                return;
            // The full size is added on an error too, so the progress of later files starts beyond
            // this one.
            engine->transferredBytes_ += static_cast<int64_t>(node->sourceMetadata->fileSizeInBytes);

            // The proxy names the file after the entry's path; it must lie
            // directly in this engine's staging folder, nowhere else.
            std::string staged = staging;
            if (localPath && platform::path::stringByDeletingLastPathComponent(*localPath) == engine->stagingFolder())
                staged = *localPath;
            downloaded(staged, error);
        },
        [weak, progressFactor](int64_t done, int64_t total) {
            if (auto engine = weak.lock())
                engine->reportFileProgress(done, total, progressFactor);
        });
}

platform::OptError FileTransfer::createRemoteFolder(WrapperPorxy &proxy, const KQMetadataPtr &target)
{
    platform::OptError error;
    if (proxy.createFolderSyncError(target, &error))
        return std::nullopt;
    // Servers refuse to make a folder that exists; that one is used.
    platform::OptError listError;
    // The listing serves as a probe for an existing folder. If it fails as well, its error is
    // dropped and the one from the creation is returned.
    if (proxy.contentsOfDirectoryAtPathSyncError(target, &listError))
        return std::nullopt;
    return error.value_or(nserror::errorWithDescriptionErrorCode(
        "Cannot create folder \"" + target->name + "\"", kFileTransferErrorCreateFolder));
}

platform::Error FileTransfer::stagedFileMissingError()
{
    return nserror::errorWithDescriptionErrorCode("The downloaded file is missing", kFileTransferErrorStaging);
}

// --- Target entries ---

KQMetadataPtr FileTransfer::targetMetadataWithSourceMetadataWithTargetParentFolder(const KQMetadataPtr &source,
                                                                                   const KQMetadataPtr &parent)
{
    // Working on a copy leaves the source entry untouched; size, name and folder flag carry over,
    // while path and protocol come from the target side.
    KQMetadataPtr target = source->copy();
    target->path = nsstring::stringByAppendingPathComponentDirectly(parent->path, source->name);
    target->protocolType = parent->protocolType;
    return target;
}

// --- Start and walk ---

void FileTransfer::startWalkWithItemToFolder(const KQMetadataPtr &item, const KQMetadataPtr &folder)
{
    // The walk holds the engine strongly so that it cannot be destroyed halfway through; the later
    // hops to the main queue hold it weakly.
    auto self = shared_from_this();
    dispatch::async(dispatch::global(dispatch::Priority::Default), [self, item, folder, walking = walks_.token()] {
        if (!item || !folder || !isSinglePathComponent(item->name)) {
            // Nothing is formed from a name that could point outside the
            // target folder (or the staging folder).
            self->completeWithErrorLater(invalidNameError(item ? item->name : std::string()));
            return;
        }
        auto root = FileTransferNode::node();
        root->sourceMetadata = item;
        root->targetParentMetadata = folder;
        root->targetMetadata = self->targetMetadataWithSourceMetadataWithTargetParentFolder(item, folder);
        self->rootNode_ = root;

        if (item->isDir) {
            self->prepareFolderItem(root);
            // The root folder is made before its contents are listed, because the walk creates
            // subfolders inside it.
            if (auto failed = self->createFolder(root->targetMetadata)) {
                // Nothing of the tree can land without its folder.
                self->completeWithErrorLater(*failed);
                return;
            }
            self->contentsOfDirectory(root, 0);
            if (self->cancel())
                return;
            dispatch::async(dispatch::main(), [weak = std::weak_ptr<FileTransfer>(self)] {
                if (auto engine = weak.lock())
                    engine->beginTransfer();
            });
            return;
        }

        // On false nothing is queued and no completion is posted from here, so prepareFileItem()
        // has to see to the ending itself.
        if (!self->prepareFileItem(root))
            return;
        self->fileNodes_.push_back(root);
        dispatch::async(dispatch::main(), [weak = std::weak_ptr<FileTransfer>(self)] {
            if (auto engine = weak.lock())
                engine->beginTransfer();
        });
    });
}

namespace {

std::atomic<size_t> &maxWalkEntriesSetting()
{
    static std::atomic<size_t> entries{0};
    return entries;
}

} // namespace

void FileTransfer::setMaxWalkEntriesForTesting(size_t entries)
{
    maxWalkEntriesSetting().store(entries);
}

size_t FileTransfer::maxWalkEntries()
{
    const size_t set = maxWalkEntriesSetting().load();
    // Zero stands for no override, so storing 0 brings kMaxWalkEntries back.
    return set ? set : kMaxWalkEntries;
}

// Works on the text alone and asks no server. "/a/./b/../c/" gives "/a/c", a ".." at the top is
// dropped, and an empty path gives "/".
std::string FileTransfer::normalizedRemotePath(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto &part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// Fills in the child's resolved path and answers whether the walk may go into it. From
// "/home/u/docs", a link to ".." resolves to "/home/u" and is refused, since following it would
// lead back here; a link to "/data" is entered.
bool FileTransfer::enterRemoteFolder(const FileTransferNodePtr &node, const FileTransferNodePtr &child)
{
    const ServerInfoPtr info = sourceProxy_ ? sourceProxy_->serverInfo() : nullptr;
    // The server's own paths: FTP URL paths are relative to the login
    // folder, which link targets written as absolute paths are not.
    // SFTP paths are the server's own already.
    const bool sftp = nsstring::startsWithIgnoreCase(node->sourceMetadata->path, "sftp://");
    // With a login folder of "/home/u", the URL path "docs" becomes "/home/u/docs" and can be
    // compared with an absolute link target.
    const std::string serverRoot = info && !sftp ? info->rootFolderPath() : std::string();
    auto resolve = [&](const std::string &folder, const KQMetadata &entry) {
        const std::string &target = entry.symbolLinkTarget;
        if (target.empty())
            return normalizedRemotePath(folder + "/" + entry.name);
        return normalizedRemotePath(target.front() == '/' ? target : folder + "/" + target);
    };
    // This is empty for the root item alone: a child gets its path below, before the walk goes
    // down into it.
    if (node->resolvedPath.empty()) {
        // The item: its URL path below the server's root, the link it may
        // be read from its parent.
        const KQMetadataPtr &item = node->sourceMetadata;
        const std::string itemPath = normalizedRemotePath(serverRoot + "/" + FtpWrapper::purePathFromFullPath(item->path));
        const std::string parent = platform::path::stringByDeletingLastPathComponent(itemPath);
        node->resolvedPath = item->symbolLinkTarget.empty() ? itemPath : resolve(parent, *item);
    }
    child->resolvedPath = resolve(node->resolvedPath, *child->sourceMetadata);
    const std::string &here = node->resolvedPath;
    const std::string &there = child->resolvedPath;
    // The added slash keeps "/data" from matching "/database". "/" needs its own test, because
    // "//" would not match the start of a normalized path.
    const bool alreadyInside = there == "/" || there == here || here.rfind(there + "/", 0) == 0;
    if (alreadyInside)
        FtpSessionLog::note("Transfer skipped the link " + child->sourceMetadata->path + ", which leads to " + there +
                            ", a folder the transfer is already inside");
    return !alreadyInside;
}

// Goes depth first, with the item itself at depth 0. A failure in one folder is recorded and its
// siblings are still walked; just a cancel or the entry limit ends the walk as a whole.
void FileTransfer::contentsOfDirectory(const FileTransferNodePtr &node, int depth)
{
    if (cancel() || walkStopped_)
        return;
    if (depth >= kMaxWalkDepth) {
        // A folder that contains itself through a link would be walked
        // forever; a tree this deep is not copied in part silently either.
        recordFailure(nserror::errorWithDescriptionErrorCode(
            "Folder \"" + node->sourceMetadata->name + "\" is nested too deeply", kFileTransferErrorTooDeep));
        return;
    }
    platform::OptError listError;
    std::optional<KQMetadataList> entries = listFolder(node, &listError);
    if (!entries) {
        // A folder that cannot be listed is not an empty folder: the
        // transfer is incomplete and says so at its end.
        recordFailure(listError.value_or(nserror::errorWithDescriptionErrorCode(
            "Cannot list folder \"" + node->sourceMetadata->name + "\"", kFileTransferErrorListFolder)));
        return;
    }
    for (const KQMetadataPtr &entry : *entries) {
        if (!entry || !isSinglePathComponent(entry->name))
            continue;
        // The count runs over the whole tree, not per folder: with a limit of 3, the fourth usable
        // entry stops the walk. Files queued by then are still transferred, and the recorded
        // failure is reported at the end.
        if (++walkedEntries_ > maxWalkEntries()) {
            // Nothing more is walked (the levels above stop too), and the
            // row says that the tree was not taken whole.
            walkStopped_ = true;
            recordFailure(nserror::errorWithDescriptionErrorCode(
                LocalizedUtils::localizedStringForKeyComment(
                    "transfer.too.many.entries", "The folder holds too many entries; the transfer stopped."),
                kFileTransferErrorTooManyEntries));
            return;
        }
        auto child = FileTransferNode::node();
        child->sourceMetadata = entry;
        child->targetParentMetadata = node->targetMetadata;
        // The path is built on the parent's target, so it grows by one name per level.
        child->targetMetadata = targetMetadataWithSourceMetadataWithTargetParentFolder(entry, node->targetMetadata);
        // This comes before the node is added and the folder created, so a refused link leaves no
        // empty folder on the target.
        if (entry->isDir && !entersFolder(node, child))
            continue;
        node->addChild(child);
        if (entry->isDir) {
            // Without its folder nothing below can land, so that branch is left out of the walk.
            if (auto failed = createFolder(child->targetMetadata))
                recordFailure(*failed);
            else
                contentsOfDirectory(child, depth + 1);
        } else {
            totalBytes_ += static_cast<int64_t>(entry->fileSizeInBytes) * sizeFactor();
            if (shouldQueueFile(child))
                fileNodes_.push_back(child);
        }
        if ((checksCancelAfterEachEntry() && cancel()) || walkStopped_)
            return;
    }
}

// --- Files, one after the other, on the main queue ---

void FileTransfer::beginTransfer()
{
    if (cancel())
        return;
    // A tree of folders without files ends here, successfully unless the walk recorded a failure.
    if (fileNodes_.empty()) {
        completeWithError(lastFailure_);
        return;
    }
    transferFile(fileNodes_.front());
}

void FileTransfer::transferFirstNodeLater()
{
    // Going through the queue instead of calling transferFile() directly keeps a long row of files
    // from nesting ever deeper. The state is checked again because it may have changed by the time
    // this runs.
    dispatch::async(dispatch::main(), [weak = weak_from_this()] {
        auto engine = weak.lock();
        if (!engine || engine->cancel() || engine->fileNodes_.empty())
            return;
        engine->transferFile(engine->fileNodes_.front());
    });
}

void FileTransfer::transferNextFileWithCurrentNodeWithLocalFilePathWithError(const FileTransferNodePtr &node,
                                                                             const std::string &localPath,
                                                                             platform::OptError error)
{
    if (cancel())
        return;
    // The node is removed only while it is at the front, so a report for another node does not
    // drop a waiting file.
    if (!fileNodes_.empty() && fileNodes_.front() == node)
        fileNodes_.pop_front();
    // The staged file goes whatever the outcome; only paths inside this
    // engine's staging folder are ever deleted here.
    if (!localPath.empty() && localPath.rfind(stagingFolder_ + "/", 0) == 0 && fs::existsAtPath(localPath))
        (void)fs::removeItem(localPath);
    if (error)
        recordFailure(*error);
    // A full disk takes no more files: the rest would meet it in turn.
    if (error && nserror::isNoSpaceError(*error))
        fileNodes_.clear();
    if (!fileNodes_.empty()) {
        transferFirstNodeLater();
        return;
    }
    didFinishLastNode(node);
    // The outcome is the recorded failure, not this file's own error: a good last file does not
    // hide an earlier one that failed.
    completeWithError(lastFailure_);
}

void FileTransfer::reportFileProgress(int64_t fileDone, int64_t fileTotal, int factor)
{
    if (cancel())
        return;
    // Stands in when the walk gave no total: a file of 500 bytes with factor 2 sets it to 1000.
    if (totalBytes_ == 0)
        totalBytes_ = fileTotal * factor;
    // Finished files plus the current one: 3000 bytes done before and 200 of this file are
    // reported as 3200.
    if (auto owner = delegate())
        owner->updateTransferProgressDataLength(transferredBytes_ + fileDone, totalBytes_);
}

void FileTransfer::completeWithErrorLater(const platform::Error &error)
{
    dispatch::async(dispatch::main(), [weak = weak_from_this(), error] {
        if (auto engine = weak.lock())
            engine->completeWithError(error);
    });
}

void FileTransfer::completeWithError(platform::OptError error)
{
    // Staging is cleared ahead of the check, so it goes after a cancel or a repeated call too.
    removeStagingFolder();
    if (cancel() || completed_)
        return;
    // Set before the delegate is called, so a completion triggered from inside that call is
    // ignored.
    completed_ = true;
    if (auto owner = delegate())
        owner->didCompleteFileTransferWithError(std::move(error));
}

void FileTransfer::recordFailure(const platform::Error &error)
{
    // A full disk met on the way is what the row ends with, whatever
    // failed after it.
    if (lastFailure_ && nserror::isNoSpaceError(*lastFailure_))
        return;
    // Otherwise the latest failure replaces the one before it.
    lastFailure_ = error;
}
