// FileTransferUpload: the engine of upload rows. Sends one local file or
// local folder tree into a folder of the target server, creating the remote
// folders as the local walk meets them.
//
// The local walk lists folders without following symbolic links and skips
// hidden files. A file that another application handed over and that still
// lies in the documents folder's "Inbox" is deleted once it has been
// uploaded (it stays after a failed upload, so the row can be tried again).
// When the work ends the refresh notification names the remote folder that
// received the last file.
//
// Uses targetProxy only. Threads and ownership as FileTransfer.
#pragma once

#include "transfer/FileTransfer.h"

namespace platform {
class ALAsset;
}

class FileTransferUpload;
using FileTransferUploadPtr = std::shared_ptr<FileTransferUpload>;

class FileTransferUpload : public FileTransfer {
public:
    // The target server's proxy; the source identifier is not used.
    static FileTransferUploadPtr initWithSourceServerIDWithTargetServerID(std::optional<std::string> sourceServerID,
                                                                         std::optional<std::string> targetServerID);

    void startTransferItemToFolder(KQMetadataPtr item, KQMetadataPtr folder) override;

    // The item is a single photo-library file ("assets-library://...").
    bool isPhotoLibraryItem() const { return isPhotoLibraryItem_; }
    // The item is a single file lying in the documents folder's "Inbox".
    bool isOpenInItem() const { return isOpenInItem_; }

    // True when path lies below the documents folder's "Inbox" folder
    // (a whole-component prefix test: ".../Documents/Inbox/..."). Any thread.
    static bool isOpenInFilePath(const std::string &path);

protected:
    struct Token {};

public:
    explicit FileTransferUpload(Token);

protected:
    platform::OptError createFolder(const KQMetadataPtr &target) override;
    std::optional<KQMetadataList> listFolder(const FileTransferNodePtr &node, platform::OptError *error) override;
    bool checksCancelAfterEachEntry() const override { return false; }
    bool prepareFileItem(const FileTransferNodePtr &root) override;
    void transferFile(const FileTransferNodePtr &node) override;
    void transferNextFileWithCurrentNodeWithLocalFilePathWithError(const FileTransferNodePtr &node,
                                                                   const std::string &localPath,
                                                                   platform::OptError error) override;
    // Posts the refresh notification for the folder of the last file.
    void didFinishLastNode(const FileTransferNodePtr &lastNode) override;

    // Copies a photo-library item into its staging file (on the library's
    // queue), then starts its upload on the main queue.
    void transferPhotoToFilePathWithNode(const std::string &filePath, const FileTransferNodePtr &node);
    // The copy itself, from the asset found for the item's URL.
    void transferPhotoToFilePathWithNodeWithAsset(const std::string &filePath, const FileTransferNodePtr &node,
                                                  const std::shared_ptr<platform::ALAsset> &asset);

private:
    // Ends the row after a failed copy out of the photo library.
    void failPhotoCopy(const std::string &filePath, platform::OptError error);

    bool isPhotoLibraryItem_ = false;
    bool isOpenInItem_ = false;
};
