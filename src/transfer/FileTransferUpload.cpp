#include "transfer/FileTransferUpload.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/WrapperPorxy.h"
#include "transfer/TransferNotifications.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/NSError+Vantrel.h"
#include "util/NSString+Vantrel.h"
#include "util/ServerInfo.h"
#include "util/ServerInfoService.h"

namespace fs = platform::fs;
namespace path = platform::path;

namespace {

constexpr const char *kAssetsLibraryScheme = "assets-library://";

} // namespace

FileTransferUpload::FileTransferUpload(Token) {}

FileTransferUploadPtr FileTransferUpload::initWithSourceServerIDWithTargetServerID(
    std::optional<std::string>, std::optional<std::string> targetServerID)
{
    auto engine = std::make_shared<FileTransferUpload>(Token{});
    ServerInfoPtr info;
    if (targetServerID)
        info = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(*targetServerID);
    engine->targetProxy_ = WrapperPorxy::initWithServerInfo(info);
    return engine;
}

void FileTransferUpload::startTransferItemToFolder(KQMetadataPtr item, KQMetadataPtr folder)
{
    if (item && !item->isDir) {
        isPhotoLibraryItem_ = item->path.rfind(kAssetsLibraryScheme, 0) == 0;
        isOpenInItem_ = isOpenInFilePath(item->path);
    }
    startWalkWithItemToFolder(item, folder);
}

bool FileTransferUpload::isOpenInFilePath(const std::string &filePath)
{
    // A whole-component prefix: ".../Documents/Inbox/" holds the files that
    // other applications handed over; ".../Documents/InboxArchive/" and a
    // user folder that merely contains the text are not the Inbox.
    std::string inbox = path::stringByAppendingPathComponent(path::normalizeSlashes(CommonUtils::getDocFolderPath()),
                                                             "Inbox");
    inbox += "/";
    return path::normalizeSlashes(filePath).rfind(inbox, 0) == 0;
}

// --- Walk ---

bool FileTransferUpload::createFolder(const KQMetadataPtr &target)
{
    platform::OptError error;
    return targetProxy_->createFolderSyncError(target, &error);
}

std::optional<KQMetadataList> FileTransferUpload::listFolder(const FileTransferNodePtr &node,
                                                             platform::OptError *error)
{
    const std::string &folder = node->sourceMetadata->path;
    platform::Error listError;
    auto names = fs::contentsOfDirectory(folder, &listError);
    if (!names) {
        if (error)
            *error = listError;
        return std::nullopt;
    }
    KQMetadataList entries;
    for (const std::string &name : *names) {
        if (name.empty() || name[0] == '.')
            continue; // hidden files stay on the device
        const std::string entryPath = path::stringByAppendingPathComponent(folder, name);
        // lstat: a symbolic link is never followed, so a link to a folder
        // above cannot make the walk go round for ever, and nothing outside
        // the chosen tree is sent.
        auto attributes = fs::attributesOfItem(entryPath);
        if (!attributes || attributes->isSymlink)
            continue;
        if (attributes->type != fs::FileType::Regular && attributes->type != fs::FileType::Directory)
            continue;
        auto entry = std::make_shared<KQMetadata>();
        entry->path = entryPath;
        entry->localPath = entryPath;
        entry->name = name;
        entry->fileExtension = path::pathExtension(name);
        entry->isDir = attributes->isDirectory;
        entry->fileSizeInBytes = entry->isDir ? 0 : attributes->size;
        entry->timestamp = attributes->modificationDate;
        entry->isLocalFile = true;
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool FileTransferUpload::prepareFileItem(const FileTransferNodePtr &root)
{
    if (!isPhotoLibraryItem_)
        return true;
    // Items of the photo library are not files; without a photo library on
    // this platform the row fails instead of staying in progress.
    std::weak_ptr<FileTransfer> weak = weak_from_this();
    platform::dispatch::async(platform::dispatch::main(), [weak] {
        if (auto engine = weak.lock())
            static_cast<FileTransferUpload *>(engine.get())
                ->completeWithError(nserror::errorWithDescriptionErrorCode("The photo library is not available",
                                                                           kFileTransferErrorPhotoLibrary));
    });
    return false;
}

// --- One file ---

void FileTransferUpload::transferFile(const FileTransferNodePtr &node)
{
    if (cancel())
        return;
    int64_t option = 0;
    if (ServerInfoPtr info = targetProxy_->serverInfo(); info && info->protocolType() == 2)
        option = AppPreference::sharedAppPreference()->boolForKey(kPrefGoogleDocsConvert) ? 1 : 2;

    const std::string localPath = node->sourceMetadata->path;
    auto attributes = fs::attributesOfItem(localPath);
    if (!attributes || attributes->type != fs::FileType::Regular) {
        // Gone (or replaced by something that is not a file) since it was
        // chosen: the row must not read as finished.
        transferNextFileWithCurrentNodeWithLocalFilePathWithError(
            node, localPath,
            nserror::errorWithDescriptionErrorCode("File not found: " + node->sourceMetadata->name,
                                                   kFileTransferErrorMissingFile));
        return;
    }

    std::weak_ptr<FileTransfer> weak = weak_from_this();
    targetProxy_->startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
        localPath, node->targetParentMetadata, option,
        [weak, node, localPath](const std::optional<std::string> &, const platform::OptError &error) {
            auto base = weak.lock();
            if (!base || base->cancel())
                return;
            auto *engine = static_cast<FileTransferUpload *>(base.get());
            engine->transferredBytes_ += static_cast<int64_t>(node->sourceMetadata->fileSizeInBytes);
            engine->transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, localPath, error);
        },
        [weak](int64_t done, int64_t total) {
            if (auto engine = weak.lock())
                static_cast<FileTransferUpload *>(engine.get())->reportFileProgress(done, total);
        });
}

void FileTransferUpload::transferNextFileWithCurrentNodeWithLocalFilePathWithError(const FileTransferNodePtr &node,
                                                                                   const std::string &localPath,
                                                                                   platform::OptError error)
{
    if (cancel())
        return;
    // A file handed over by another application is the system's copy, not
    // the user's: it goes once it is on the server, and stays after a
    // failure so that the row can be tried again.
    if (isOpenInItem_ && !error && node == rootNode_ && isOpenInFilePath(localPath) && fs::existsAtPath(localPath))
        (void)fs::removeItem(localPath);
    FileTransfer::transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, localPath, std::move(error));
}

void FileTransferUpload::didFinishLastNode(const FileTransferNodePtr &lastNode)
{
    if (lastNode && lastNode->targetParentMetadata && !lastNode->targetParentMetadata->path.empty())
        postLazyRefreshFolderNotification({lastNode->targetParentMetadata->path});
}
