// HistoryService: recently opened files, in the table "history", newest
// first, by absolute path (a remote file by its cached copy). Threads: the
// main thread; safe from any thread. While the database is closed, reads
// answer empty and writes do nothing. An empty path counts as none.
#pragma once

#include "util/KQMetadata.h"

#include <memory>
#include <string>

class DBManager;

class HistoryService {
public:
    static std::shared_ptr<HistoryService> sharedHistoryService();
    explicit HistoryService(std::shared_ptr<DBManager> db);

    // Opened files of one kind of server (0: local files), newest first,
    // one entry per row whose file exists; rows of missing files are deleted.
    KQMetadataList getHistoryByProtocolType(int32_t protocolType);
    // False for an empty path.
    bool isRecorded(const std::string &path);
    // Adds a row stamped with the current time; nothing for an empty path.
    void addHistoryWithPathWithServerID(const std::string &path, const std::string &serverID);
    // Removes every row of the path; nothing for an empty path.
    void deleteHistoryWithPath(const std::string &path);
    // Keeps the rows from the largest id - 300 upward (301 at most).
    void deleteOldHistory();

private:
    std::shared_ptr<DBManager> db_;
};
