// FileTransferCrossCopy: the engine of copy rows, between two servers or
// within one. The servers are never asked to copy between themselves: each
// file is downloaded from the source server into the engine's own staging
// folder and uploaded from there to the target server, so progress counts
// every byte twice (once down, once up).
//
// A copy of an item onto itself, or of a folder into its own tree, on the
// same server is refused before anything is written. When the work ends the
// refresh notification names the target folder the row chose.
//
// Uses sourceProxy and targetProxy (two proxies also for one server), and
// records rootNode. Ignores `sync`. Threads and ownership as FileTransfer.
#pragma once

#include "transfer/FileTransfer.h"

class FileTransferCrossCopy;
using FileTransferCrossCopyPtr = std::shared_ptr<FileTransferCrossCopy>;

class FileTransferCrossCopy : public FileTransfer {
public:
    static FileTransferCrossCopyPtr initWithSourceServerIDWithTargetServerID(
        std::optional<std::string> sourceServerID, std::optional<std::string> targetServerID);

    void startTransferItemToFolder(KQMetadataPtr item, KQMetadataPtr folder) override;

protected:
    struct Token {};

public:
    FileTransferCrossCopy(Token, std::optional<std::string> sourceServerID, std::optional<std::string> targetServerID);

protected:
    platform::OptError createFolder(const KQMetadataPtr &target) override;
    std::optional<KQMetadataList> listFolder(const FileTransferNodePtr &node, platform::OptError *error) override;
    // Links to a folder the walk is already inside are left out.
    bool entersFolder(const FileTransferNodePtr &node, const FileTransferNodePtr &child) override
    {
        return enterRemoteFolder(node, child);
    }
    int sizeFactor() const override { return 2; }
    void transferFile(const FileTransferNodePtr &node) override;
    // Posts the refresh notification for the folder the row chose.
    void didFinishLastNode(const FileTransferNodePtr &lastNode) override;

    // The upload phase of one file: sends the staged file into the node's
    // target parent folder on the target server.
    void uploadLocalFileWithFilePathWithNode(const std::string &filePath, const FileTransferNodePtr &node);

private:
    std::optional<std::string> sourceServerID_;
    std::optional<std::string> targetServerID_;
};
