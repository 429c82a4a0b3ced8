// UploadBackup: the copies of edited remote files kept in the documents
// folder while their upload runs, so that a failed upload leaves the edit
// where the user can find it ("~UploadBackupFolder" in the local browser).
//
// Each remote file has a backup of its own: the folder "~UploadBackupFolder"
// inside the documents folder, then the server's identifier and the entry's
// path below the server, component by component, exactly as the file's
// cache path lies below the cache folder (RemoteCache::safeComponents, so
// no component can lead outside the backup folder). Same-named files of
// other folders or servers never share a backup.
//
// A save replaces the file's backup atomically, so the backup always holds
// the latest edit whole. A successful upload (one after which the server
// holds the whole file) removes only that file's backup, then every folder
// it leaves empty, up to and including "~UploadBackupFolder" itself.
//
// A backup whose upload is not running is pending: its last save never
// reached the server whole (the upload failed, or the process ended during
// it). Until it is uploaded again or set aside, it is the only whole copy
// of the edit; the viewer offers it instead of fetching the server's copy.
//
// Any thread (one file's backup from one thread at a time); the set of
// running uploads is guarded by a lock of its own.
#pragma once

#include "platform/foundation/Error.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <functional>
#include <string>

class UploadBackup {
public:
    static constexpr const char *kFolderName = "~UploadBackupFolder";

    // "~UploadBackupFolder" inside the documents folder (not created).
    static std::string backupFolderPath();
    // The backup path of a remote entry on the server (not created).
    static std::string backupPathForEntry(const KQMetadataPtr &entry, const ServerInfoPtr &serverInfo);

    // Copies the file at source to the backup path, making its folders,
    // replacing an older backup atomically. The error when the copy fails;
    // an older backup is then left as it was. The copy goes block by block
    // and takes as long as the file: callers run it on a worker.
    static platform::OptError saveBackup(const std::string &source, const std::string &backupPath);
    // Copies a backup over target (the edited file's cached copy) the same
    // way: target holds its old bytes or the backup's, whole.
    static platform::OptError restoreBackup(const std::string &backupPath, const std::string &target);
    // Test hook: called with the source on the copying thread as each copy
    // (a backup saved or restored) begins. An empty function removes it.
    static void setCopyHookForTesting(std::function<void(const std::string &)> hook);

    // Removes the backup and then its folders that are left empty, up to and
    // including the backup folder. A path outside the backup folder is left
    // alone.
    static void removeBackup(const std::string &backupPath);

    // The upload of a backup's file starts or ends (in this process).
    static void beginUpload(const std::string &backupPath);
    static void endUpload(const std::string &backupPath);
    // A backup file exists at the path and no upload of it is running.
    static bool isPending(const std::string &backupPath);
    // Renames a backup to a free name beside it ("notes-2.txt", then
    // "notes-3.txt", ...), so a later save's backup cannot replace it: the
    // new path, or the error (the backup then stays where it was).
    static platform::OptError setAside(const std::string &backupPath, std::string *newPath = nullptr);
};
