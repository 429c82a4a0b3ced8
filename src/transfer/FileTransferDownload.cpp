#include "transfer/FileTransferDownload.h"

#include "transfer/PhotoLibrarySaving.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIImage.h"
#include "remote/WrapperPorxy.h"
#include "transfer/TransmissionInfo.h"
#include "util/CommonUtils.h"
#include "util/NSError+Vantrel.h"
#include "util/ServerInfoService.h"

#include <cerrno>
#include <cmath>

namespace dispatch = platform::dispatch;
namespace fs = platform::fs;
namespace path = platform::path;

namespace {

// The photo-library writer shared by every download engine of the process.
const platform::ALAssetsLibraryPtr &sharedPhotoLibraryWriter()
{
    static const platform::ALAssetsLibraryPtr library = std::make_shared<platform::ALAssetsLibrary>();
    return library;
}

} // namespace

FileTransferDownload::FileTransferDownload(Token) {}

FileTransferDownloadPtr FileTransferDownload::initWithSourceServerIDWithTargetServerID(
    std::optional<std::string> sourceServerID, std::optional<std::string>)
{
    (void)sharedPhotoLibraryWriter();
    auto engine = std::make_shared<FileTransferDownload>(Token{});
    ServerInfoPtr info;
    if (sourceServerID)
        info = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(*sourceServerID);
    engine->sourceProxy_ = WrapperPorxy::initWithServerInfo(info);
    return engine;
}

void FileTransferDownload::startTransferItemToFolder(KQMetadataPtr item, KQMetadataPtr folder)
{
    // Local targets are absolute folders (a relative one would land
    // wherever the process happens to run); the photo library takes single
    // files only.
    const bool toPhotoLibrary = folder && folder->path == kTransferToCameraRoll;
    if (folder && item && ((toPhotoLibrary && item->isDir) || (!toPhotoLibrary && !path::isAbsolutePath(folder->path)))) {
        completeWithErrorLater(nserror::errorWithDescriptionErrorCode(
            "Invalid download folder: \"" + folder->path + "\"", kFileTransferErrorInvalidName));
        return;
    }
    startWalkWithItemToFolder(item, folder);
}

// --- Walk ---

void FileTransferDownload::prepareFolderItem(const FileTransferNodePtr &root)
{
    // A second download of a folder next to the first gets a name of its
    // own; a synchronising download merges into the folder of that name,
    // and a restarted one goes on in the folder its first start made.
    if (continuedFolderName_ && isSinglePathComponent(*continuedFolderName_)) {
        root->targetMetadata->name = *continuedFolderName_;
        root->targetMetadata->path =
            path::stringByAppendingPathComponent(root->targetParentMetadata->path, *continuedFolderName_);
        return;
    }
    if (sync_)
        return;
    const std::string unique =
        CommonUtils::getUniqueFileNameFilename(root->targetParentMetadata->path, root->targetMetadata->name);
    root->targetMetadata->path = unique;
    root->targetMetadata->name = path::lastPathComponent(unique);
}

platform::OptError FileTransferDownload::createFolder(const KQMetadataPtr &target)
{
    platform::OptError error = fs::createDirectory(target->path, true);
    // An existing folder of that name is used (a sync merges into it).
    if (error && fs::isDirectory(target->path))
        return std::nullopt;
    return error;
}

std::optional<KQMetadataList> FileTransferDownload::listFolder(const FileTransferNodePtr &node,
                                                               platform::OptError *error)
{
    return sourceProxy_->contentsOfDirectoryShowingLinksSyncError(node->sourceMetadata, error);
}

bool FileTransferDownload::shouldQueueFile(const FileTransferNodePtr &child)
{
    if (!sync_ && continuedFolderName_) {
        // A continued folder: what is there under its own name arrived whole
        // (files are put in place only once complete).
        auto attributes = fs::attributesOfItem(child->targetMetadata->path);
        return !attributes || attributes->type != fs::FileType::Regular ||
               attributes->size != static_cast<uint64_t>(child->sourceMetadata->fileSizeInBytes);
    }
    if (!sync_)
        return true;
    const KQMetadataPtr &remote = child->sourceMetadata;
    if (!remote->timestamp)
        return true;
    auto attributes = fs::attributesOfItem(child->targetMetadata->path);
    if (!attributes || attributes->type != fs::FileType::Regular)
        return true;
    // Dates go through the file system's nanoseconds and back; anything
    // closer than a microsecond is the same instant.
    return std::fabs(attributes->modificationDate - *remote->timestamp) >= 1e-6;
}

// --- One file ---

void FileTransferDownload::transferFile(const FileTransferNodePtr &node)
{
    const bool toPhotoLibrary = node->targetParentMetadata && node->targetParentMetadata->path == kTransferToCameraRoll;
    // The callback runs only while this engine lives.
    downloadNodeToStaging(node, 1, [this, node, toPhotoLibrary](const std::string &staged,
                                                                 const platform::OptError &error) {
        if (toPhotoLibrary) {
            if (error) {
                completeWithError(error);
                return;
            }
            saveToCameraRollWithFilePath(staged);
            return;
        }
        platform::OptError fileError = error;
        if (!fileError)
            fileError = fs::isRegularFile(staged) ? moveIntoPlace(node, staged) : stagedFileMissingError();
        transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, staged, fileError);
    });
}

platform::OptError FileTransferDownload::moveIntoPlace(const FileTransferNodePtr &node, const std::string &staged)
{
    const std::string &parent = node->targetParentMetadata->path;
    const std::string &name = node->targetMetadata->name;
    std::string destination = node->targetMetadata->path;

    auto failure = [&](const platform::Error &cause) {
        // A full disk, a folder the user may not write, a read-only disk:
        // said in the user's words, which is what the row shows.
        if (nserror::isNoSpaceError(cause))
            return nserror::localWriteError(ENOSPC, kFileTransferErrorMoveIntoPlace, std::string());
        if (auto words = nserror::localWriteFailureText(cause))
            return nserror::errorWithDescriptionErrorCode(*words, kFileTransferErrorMoveIntoPlace);
        return nserror::errorWithDescriptionErrorCode(
            "Cannot put \"" + name + "\" in place: " + cause.localizedDescription, kFileTransferErrorMoveIntoPlace);
    };

    // The place is claimed (platform::FileCoordinator) for the move into
    // it, without waiting on the main thread: while another road writes the
    // file, or moves or deletes a folder holding it, the row fails with a
    // word instead of writing into what that road is taking away.
    auto claim = platform::FileCoordinator::claimWritingItemsIfFree({destination},
                                                                    platform::FileCoordinator::WritingForReplacing);
    if (!claim)
        return nserror::errorWithDescriptionErrorCode("Cannot put \"" + name +
                                                          "\" in place: another task is changing it. Try again later.",
                                                      kFileTransferErrorMoveIntoPlace);
    auto existing = fs::attributesOfItem(destination);
    if (existing && mergesIntoTarget() && existing->type == fs::FileType::Regular) {
        // The new copy comes beside the old one under a staging name (copied
        // there when the temporary folder is on another file system), then
        // takes its name in one rename: the old copy stays whole until the
        // new one replaces it, and a process ended in between leaves only a
        // staging leftover, which listings skip and the next start removes.
        std::string beside;
        platform::OptError error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            beside = fs::stagingPathFor(parent, name);
            error = fs::moveItem(staged, beside);
            if (!error || error->code != EEXIST)
                break;
        }
        if (error)
            return failure(*error);
        if (auto replaced = fs::replaceItem(beside, destination)) {
            (void)fs::removeItem(beside);
            return failure(*replaced);
        }
        return std::nullopt;
    }
    if (existing)
        destination = CommonUtils::getUniqueFileNameFilename(parent, name);
    if (auto error = fs::moveItem(staged, destination))
        return failure(*error);
    return std::nullopt;
}

// --- Photo library ---

void FileTransferDownload::saveToCameraRollWithFilePath(const std::string &filePath)
{
    // The library answers on its own queue; the delegate hears on the main
    // queue, and the downloaded file goes whatever the answer. A file the
    // library does not take (no image header, no video stream) fails the row.
    auto finish = [weak = weak_from_this(), filePath](const platform::OptError &saveError, bool refused) {
        platform::OptError error = saveError;
        if (refused)
            error = photoLibraryError("The photo library cannot take \"" + path::lastPathComponent(filePath) + "\"");
        dispatch::async(dispatch::main(), [weak, filePath, error] {
            (void)fs::removeItem(filePath);
            if (auto engine = weak.lock())
                static_cast<FileTransferDownload *>(engine.get())->completeWithError(error);
        });
    };
    saveFileToPhotoLibrary(sharedPhotoLibraryWriter(), filePath, finish);
}
