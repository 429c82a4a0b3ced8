#include "transfer/FileTransferUpload.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/AssetsLibrary.h"
#include "remote/FtpSessionLog.h"
#include "remote/WrapperPorxy.h"
#include "transfer/TransferNotifications.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/NSError+Vantrel.h"
#include "util/NSString+Vantrel.h"
#include "util/ServerInfo.h"
#include "util/ServerInfoService.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace fs = platform::fs;
namespace path = platform::path;

namespace {

constexpr const char *kAssetsLibraryScheme = "assets-library://";
// Photo-library items are copied out in pieces of this size.
constexpr size_t kPhotoCopyChunk = 1024 * 1024;

// The photo-library reader shared by every upload engine of the process.
const platform::ALAssetsLibraryPtr &sharedPhotoLibraryReader()
{
    static const platform::ALAssetsLibraryPtr library = std::make_shared<platform::ALAssetsLibrary>();
    return library;
}

} // namespace

FileTransferUpload::FileTransferUpload(Token) {}

FileTransferUploadPtr FileTransferUpload::initWithSourceServerIDWithTargetServerID(
    std::optional<std::string>, std::optional<std::string> targetServerID)
{
    (void)sharedPhotoLibraryReader();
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

platform::OptError FileTransferUpload::createFolder(const KQMetadataPtr &target)
{
    return createRemoteFolder(*targetProxy_, target);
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
        // the chosen tree is sent. What is left out is named in the session
        // log, so that a missing file on the server has an answer.
        auto attributes = fs::attributesOfItem(entryPath);
        if (!attributes)
            continue;
        if (attributes->isSymlink) {
            FtpSessionLog::note("Upload skipped the symbolic link " + entryPath);
            continue;
        }
        if (attributes->type != fs::FileType::Regular && attributes->type != fs::FileType::Directory) {
            FtpSessionLog::note("Upload skipped " + entryPath + ", which is neither a file nor a folder");
            continue;
        }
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
    // The item is not a file yet: it is copied out of the photo library
    // first, under the name it was queued with, and sent when that is done.
    fileNodes_.push_back(root);
    std::optional<std::string> staging = stagingPathForName(root->targetMetadata->name);
    if (!staging) {
        failPhotoCopy(std::string(), invalidNameError(root->targetMetadata->name));
        return false;
    }
    if (fs::existsAtPath(*staging))
        (void)fs::removeItem(*staging);
    transferPhotoToFilePathWithNode(*staging, root);
    return false;
}

// --- Photo-library items ---

void FileTransferUpload::transferPhotoToFilePathWithNode(const std::string &filePath, const FileTransferNodePtr &node)
{
    const platform::ALAssetsLibraryPtr &library = sharedPhotoLibraryReader();
    const std::string url = node->sourceMetadata->path;
    std::weak_ptr<FileTransfer> weak = weak_from_this();
    auto failure = [weak, filePath](const platform::Error &error) {
        if (auto engine = weak.lock())
            static_cast<FileTransferUpload *>(engine.get())->failPhotoCopy(filePath, error);
    };
    library->assetForURLResultBlockFailureBlock(
        url,
        [weak, filePath, node, url, failure](const std::shared_ptr<platform::ALAsset> &asset) {
            auto base = weak.lock();
            if (!base || base->cancel())
                return;
            auto *engine = static_cast<FileTransferUpload *>(base.get());
            if (asset) {
                engine->transferPhotoToFilePathWithNodeWithAsset(filePath, node, asset);
                return;
            }
            // Not among the saved photos: look through the shared photo
            // streams for an asset with a representation of that URL.
            sharedPhotoLibraryReader()->enumerateGroupsWithTypesUsingBlockFailureBlock(
                platform::ALAssetsGroupPhotoStream,
                [weak, filePath, node, url](const platform::ALAssetsGroupPtr &group, bool *stop) {
                    auto base = weak.lock();
                    if (!base || base->cancel()) {
                        *stop = true;
                        return;
                    }
                    auto *engine = static_cast<FileTransferUpload *>(base.get());
                    if (!group) {
                        engine->failPhotoCopy(filePath, photoLibraryError("The photo library item no longer exists"));
                        return;
                    }
                    std::shared_ptr<platform::ALAsset> found;
                    group->enumerateAssetsUsingBlock([&](const platform::ALAssetPtr &candidate, size_t, bool *stopAssets) {
                        for (const auto &representation : candidate->representations()) {
                            if (representation->url() == url) {
                                found = candidate;
                                *stopAssets = true;
                                return;
                            }
                        }
                    });
                    if (found) {
                        *stop = true;
                        engine->transferPhotoToFilePathWithNodeWithAsset(filePath, node, found);
                    }
                },
                failure);
        },
        failure);
}

void FileTransferUpload::transferPhotoToFilePathWithNodeWithAsset(const std::string &filePath,
                                                                  const FileTransferNodePtr &node,
                                                                  const std::shared_ptr<platform::ALAsset> &asset)
{
    if (cancel())
        return;
    // Siblings are told apart by their own URL (their file name), never by
    // their type: a JPG and a JPEG of one asset share a type.
    platform::ALAssetRepresentationPtr representation;
    for (const auto &candidate : asset->representations()) {
        if (candidate->url() == node->sourceMetadata->path) {
            representation = candidate;
            break;
        }
    }
    if (!representation) {
        failPhotoCopy(filePath, photoLibraryError("The photo library item has no matching representation"));
        return;
    }

    // A write that fails says why: a full disk stops the queue.
    auto writeFailure = [](int cause, const char *otherwise) {
        return nserror::localWriteError(nserror::isNoSpace(cause) ? cause : 0, kFileTransferErrorPhotoLibrary, otherwise);
    };
    errno = 0;
    std::unique_ptr<FILE, int (*)(FILE *)> out(std::fopen(filePath.c_str(), "wb"), &std::fclose);
    if (!out) {
        failPhotoCopy(filePath, writeFailure(errno, "Cannot create the copy of the photo library item"));
        return;
    }
    const int64_t size = representation->size();
    std::vector<uint8_t> buffer(kPhotoCopyChunk);
    int64_t offset = 0;
    while (offset < size) {
        if (cancel())
            return; // the staging folder went with the cancel
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - offset, kPhotoCopyChunk));
        platform::Error readError;
        const size_t got = representation->getBytesFromOffsetLengthError(buffer.data(), offset, want, &readError);
        if (got == 0) {
            out.reset();
            failPhotoCopy(filePath, photoLibraryError("The photo library item could not be read"));
            return;
        }
        errno = 0;
        if (std::fwrite(buffer.data(), 1, got, out.get()) != got) {
            const int cause = errno;
            out.reset();
            failPhotoCopy(filePath, writeFailure(cause, "Cannot write the copy of the photo library item"));
            return;
        }
        offset += static_cast<int64_t>(got);
    }
    errno = 0;
    if (std::fclose(out.release()) != 0) {
        failPhotoCopy(filePath, writeFailure(errno, "Cannot write the copy of the photo library item"));
        return;
    }
    if (auto date = asset->date())
        (void)fs::setModificationDate(filePath, *date);
    node->sourceMetadata->path = filePath;
    node->sourceMetadata->localPath = filePath;
    node->sourceMetadata->fileSizeInBytes = static_cast<uint64_t>(size);
    platform::dispatch::async(platform::dispatch::main(), [weak = weak_from_this()] {
        if (auto engine = weak.lock())
            static_cast<FileTransferUpload *>(engine.get())->beginTransfer();
    });
}

void FileTransferUpload::failPhotoCopy(const std::string &filePath, platform::OptError error)
{
    if (!filePath.empty() && fs::existsAtPath(filePath))
        (void)fs::removeItem(filePath);
    platform::dispatch::async(platform::dispatch::main(), [weak = weak_from_this(), error] {
        if (auto engine = weak.lock())
            static_cast<FileTransferUpload *>(engine.get())->completeWithError(error);
    });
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
    // The item the user chose may be a symbolic link: its target file is
    // what goes, under the link's name. Links inside a chosen folder never
    // get here (the walk leaves them out).
    const bool chosenItem = node == rootNode_;
    auto attributes = fs::attributesOfItem(localPath, nullptr, chosenItem);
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
