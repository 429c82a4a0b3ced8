/*
 * Records opened paths in the history table and lists them newest first. Unlike favourites, paths
 * are stored and matched exactly as given, so callers must use the same spelling to add, find and
 * delete. Listing also deletes the rows of files that are gone. Order and trimming both go by row
 * id; the stored timestamp is not read here.
 */
#include "util/HistoryService.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "util/DBManager.h"
#include "util/FileService.h"

namespace {

// How many rows below the newest the history keeps.
constexpr int64_t kHistoryKept = 300;

// The name shown for a cached document-service file: its cache name is the
// file's identifier, ".", and its name.
std::optional<std::string> documentServiceName(const std::string &path)
{
    static const std::string marker = "/Caches/myCache/";
    auto at = path.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    // The search starts after the marker, so dots in earlier folders do not count:
    // ".../Caches/myCache/id7.report.pdf" gives "report.pdf". A path with no dot there, or with
    // nothing after it, gives no name.
    auto dot = path.find('.', at + marker.size());
    if (dot == std::string::npos || dot + 1 >= path.size())
        return std::nullopt;
    return path.substr(dot + 1);
}

} // namespace

std::shared_ptr<HistoryService> HistoryService::sharedHistoryService()
{
    static const auto shared = std::make_shared<HistoryService>(DBManager::sharedDBManager());
    return shared;
}

HistoryService::HistoryService(std::shared_ptr<DBManager> db) : db_(std::move(db)) {}

KQMetadataList HistoryService::getHistoryByProtocolType(int32_t protocolType)
{
    std::vector<std::string> stored;
    auto collect = [&](const SqlRow &row) {
        if (auto path = row.text(0))
            stored.push_back(*path);
    };
    if (protocolType == 0)
        db_->query("SELECT file_path FROM history WHERE server_uuid='Local' ORDER BY id DESC", {}, collect);
    else
        db_->query("SELECT h.file_path FROM history h, server_info s WHERE h.server_uuid = s.server_uuid AND "
                   "s.protocol_type=? ORDER BY h.id DESC",
                   {protocolType}, collect);

    KQMetadataList entries;
    std::vector<std::string> vanished;
    auto fileService = FileService::sharedFileService();
    for (const auto &path : stored) {
        if (!platform::fs::existsAtPath(path)) {
            vanished.push_back(path);
            continue;
        }
        auto entry = fileService->getMetadataFromFilePath(path);
        // Only the displayed name changes; path, extension and type still describe the cached
        // file.
        if (protocolType == 2) {
            if (auto name = documentServiceName(path))
                entry->name = *name;
        }
        entries.push_back(entry);
    }
    // Deletes by path alone, so rows of the same path under another server go too.
    for (const auto &path : vanished)
        deleteHistoryWithPath(path);
    return entries;
}

bool HistoryService::isRecorded(const std::string &path)
{
    if (path.empty())
        return false;
    bool found = false;
    db_->query("SELECT id FROM history WHERE file_path=?", {path}, [&](const SqlRow &) { found = true; });
    return found;
}

void HistoryService::addHistoryWithPathWithServerID(const std::string &path, const std::string &serverID)
{
    if (path.empty())
        return;
    double now = platform::unixTimeFromDate(platform::dateNow());
    db_->run("INSERT INTO history (file_path, server_uuid, timestamp) VALUES (?, ?, ?);", {path, serverID, now});
}

void HistoryService::deleteHistoryWithPath(const std::string &path)
{
    if (path.empty())
        return;
    db_->run("DELETE FROM history WHERE file_path=?", {path});
}

void HistoryService::deleteOldHistory()
{
    std::optional<int64_t> largest;
    db_->query("SELECT MAX(id) FROM history", {}, [&](const SqlRow &row) {
        // MAX over an empty table still returns one row, holding NULL; without this test it could
        // be taken for an id.
        if (!row.isNull(0))
            largest = row.int64(0);
    });
    if (!largest)
        return;
    // Counts ids, not rows: with a largest id of 1000 the limit is 700, so ids 700 to 1000 stay,
    // and gaps among them mean fewer rows. Up to a largest id of 300 the limit is below 1 and
    // nothing is deleted.
    int64_t limit = *largest - kHistoryKept;
    if (limit < 1)
        return;
    db_->run("DELETE FROM history WHERE id < ?", {limit});
}
