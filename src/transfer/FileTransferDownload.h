// FileTransferDownload: the engine of download rows. Copies one remote file
// or folder tree from the source server into a local folder, or saves one
// downloaded image or movie to the photo library when the target folder is
// kTransferToCameraRoll (TransmissionInfo.h).
//
// Every file is first downloaded into the engine's own staging folder (see
// FileTransfer.h) and then moved into place. Without `sync`, a folder item
// gets a free local name (Photos, Photos-2, ...) and a file that meets an
// existing local file gets a free name (report-2.pdf); with `sync`, the
// existing tree is merged into, files whose local copy carries the remote
// modification date are skipped, and other existing files are replaced.
//
// Uses sourceProxy only. Threads and ownership as FileTransfer.
#pragma once

#include "transfer/FileTransfer.h"

class FileTransferDownload;
using FileTransferDownloadPtr = std::shared_ptr<FileTransferDownload>;

class FileTransferDownload : public FileTransfer {
public:
    // The source server's proxy; the target identifier is not used.
    static FileTransferDownloadPtr initWithSourceServerIDWithTargetServerID(std::optional<std::string> sourceServerID,
                                                                           std::optional<std::string> targetServerID);

    void startTransferItemToFolder(KQMetadataPtr item, KQMetadataPtr folder) override;

    // Saves a downloaded file to the photo library and ends the transfer:
    // reports the library's answer (or an error for a file the library
    // cannot take) and deletes the downloaded file. Main queue.
    void saveToCameraRollWithFilePath(const std::string &filePath);

protected:
    struct Token {};

public:
    explicit FileTransferDownload(Token);

protected:
    platform::OptError createFolder(const KQMetadataPtr &target) override;
    std::optional<KQMetadataList> listFolder(const FileTransferNodePtr &node, platform::OptError *error) override;
    // Links to a folder the walk is already inside are left out.
    bool entersFolder(const FileTransferNodePtr &node, const FileTransferNodePtr &child) override
    {
        return enterRemoteFolder(node, child);
    }
    bool shouldQueueFile(const FileTransferNodePtr &child) override;
    void prepareFolderItem(const FileTransferNodePtr &root) override;
    void transferFile(const FileTransferNodePtr &node) override;

private:
    // After a download: moves the staging file into place; answers the
    // error of a failed move.
    platform::OptError moveIntoPlace(const FileTransferNodePtr &node, const std::string &stagingPath);
};
