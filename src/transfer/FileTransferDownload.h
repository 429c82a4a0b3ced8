// FileTransferDownload: the engine of download rows. Copies one remote file
// or folder tree from the source server into a local folder, or saves one
// downloaded image or movie to the photo library when the target folder is
// kTransferToCameraRoll (TransmissionInfo.h).
//
// Every file is first downloaded into the engine's own staging folder (see
// FileTransfer.h) and then moved into place. Without `sync`, a folder item
// gets a free local name (Photos, Photos-2, ...) and a file that meets an
// existing local file gets a free name (report-2.pdf), unless the folder is
// one an earlier start of the row began (continueIntoFolderNamed); with `sync`, the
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

    // Before the start: a folder item goes into the local folder of this
    // name inside the target folder, made if missing, instead of a free name
    // of its own: the folder an earlier start of the same row chose and
    // began. Its files that are whole already (a regular file of the
    // remote size; a file only ever takes its name once it is whole) are
    // kept, the others fetched, a file of another size replaced.
    void continueIntoFolderNamed(const std::string &name) { continuedFolderName_ = name; }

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
    // Whether files already at the target are merged into (a sync, or a
    // folder continued) rather than given free names.
    bool mergesIntoTarget() const { return sync_ || continuedFolderName_.has_value(); }

    std::optional<std::string> continuedFolderName_;

    // After a download: moves the staging file into place; answers the
    // error of a failed move.
    platform::OptError moveIntoPlace(const FileTransferNodePtr &node, const std::string &stagingPath);
};
