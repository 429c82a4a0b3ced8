#include "transfer/FileTransferCrossCopy.h"

#include "platform/foundation/FileManager.h"
#include "remote/WrapperPorxy.h"
#include "transfer/TransferNotifications.h"
#include "util/NSError+Vantrel.h"
#include "util/ServerInfoService.h"

namespace fs = platform::fs;

namespace {

ServerInfoPtr serverWithID(const std::optional<std::string> &serverID)
{
    if (!serverID)
        return nullptr;
    return ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(*serverID);
}

// A remote path text without its trailing "/" characters (kept for "/" and
// for a scheme's "//"), so that "ftp://h/a/" and "ftp://h/a" compare equal.
std::string withoutTrailingSlash(std::string text)
{
    while (text.size() > 1 && text.back() == '/' && !(text.size() >= 3 && text.compare(text.size() - 3, 3, "://") == 0))
        text.pop_back();
    return text;
}

} // namespace

FileTransferCrossCopy::FileTransferCrossCopy(Token, std::optional<std::string> sourceServerID,
                                             std::optional<std::string> targetServerID)
    : sourceServerID_(std::move(sourceServerID)), targetServerID_(std::move(targetServerID))
{
}

FileTransferCrossCopyPtr FileTransferCrossCopy::initWithSourceServerIDWithTargetServerID(
    std::optional<std::string> sourceServerID, std::optional<std::string> targetServerID)
{
    auto engine = std::make_shared<FileTransferCrossCopy>(Token{}, sourceServerID, targetServerID);
    engine->sourceProxy_ = WrapperPorxy::initWithServerInfo(serverWithID(sourceServerID));
    engine->targetProxy_ = WrapperPorxy::initWithServerInfo(serverWithID(targetServerID));
    return engine;
}

void FileTransferCrossCopy::startTransferItemToFolder(KQMetadataPtr item, KQMetadataPtr folder)
{
    // Within one server, a copy onto the item itself would download the
    // file and upload it over itself (truncating it first), and a folder
    // copied into its own tree would grow while it is walked: both are
    // refused before anything is written.
    if (item && folder && sourceServerID_ && targetServerID_ && *sourceServerID_ == *targetServerID_) {
        const std::string source = withoutTrailingSlash(item->path);
        const std::string targetFolder = withoutTrailingSlash(folder->path);
        const std::string target = withoutTrailingSlash(
            targetFolder + (targetFolder.empty() || targetFolder.back() == '/' ? "" : "/") + item->name);
        const bool ontoItself = target == source;
        const bool intoOwnTree = item->isDir && (targetFolder == source || targetFolder.rfind(source + "/", 0) == 0);
        if (ontoItself || intoOwnTree) {
            completeWithErrorLater(nserror::errorWithDescriptionErrorCode(
                ontoItself ? "Cannot copy \"" + item->name + "\" onto itself"
                           : "Cannot copy folder \"" + item->name + "\" into itself",
                kFileTransferErrorCopyToItself));
            return;
        }
    }
    startWalkWithItemToFolder(item, folder);
}

platform::OptError FileTransferCrossCopy::createFolder(const KQMetadataPtr &target)
{
    return createRemoteFolder(*targetProxy_, target);
}

std::optional<KQMetadataList> FileTransferCrossCopy::listFolder(const FileTransferNodePtr &node,
                                                                platform::OptError *error)
{
    return sourceProxy_->contentsOfDirectoryShowingLinksSyncError(node->sourceMetadata, error);
}

// --- Download phase ---

void FileTransferCrossCopy::transferFile(const FileTransferNodePtr &node)
{
    // The copy moves every byte twice: the download is the first half of
    // the file's progress. The callback runs only while this engine lives.
    downloadNodeToStaging(node, 2, [this, node](const std::string &staged, const platform::OptError &error) {
        if (error) {
            transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, staged, error);
            return;
        }
        if (!fs::isRegularFile(staged)) {
            transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, staged, stagedFileMissingError());
            return;
        }
        if (!node->targetParentMetadata) {
            transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, staged, std::nullopt);
            return;
        }
        uploadLocalFileWithFilePathWithNode(staged, node);
    });
}

// --- Upload phase ---

void FileTransferCrossCopy::uploadLocalFileWithFilePathWithNode(const std::string &filePath,
                                                                const FileTransferNodePtr &node)
{
    if (cancel())
        return;
    std::weak_ptr<FileTransfer> weak = weak_from_this();
    targetProxy_->startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
        filePath, node->targetParentMetadata, 0,
        [weak, node, filePath](const std::optional<std::string> &, const platform::OptError &error) {
            auto base = weak.lock();
            if (!base || base->cancel())
                return;
            auto *engine = static_cast<FileTransferCrossCopy *>(base.get());
            engine->transferredBytes_ += static_cast<int64_t>(node->sourceMetadata->fileSizeInBytes);
            engine->transferNextFileWithCurrentNodeWithLocalFilePathWithError(node, filePath, error);
        },
        [weak](int64_t done, int64_t total) {
            auto base = weak.lock();
            if (!base || base->cancel())
                return;
            auto *engine = static_cast<FileTransferCrossCopy *>(base.get());
            // A file without a size in its row: its downloaded half counts
            // from the first upload report on.
            if (engine->transferredBytes_ == 0)
                engine->transferredBytes_ = total;
            if (auto owner = engine->delegate())
                owner->updateTransferProgressDataLength(engine->transferredBytes_ + done, engine->totalBytes_);
        });
}

// --- End of one file ---

void FileTransferCrossCopy::didFinishLastNode(const FileTransferNodePtr &)
{
    if (rootNode_ && rootNode_->targetParentMetadata && !rootNode_->targetParentMetadata->path.empty())
        postLazyRefreshFolderNotification({rootNode_->targetParentMetadata->path});
}
