/*
 * Turns transfer records into rows of one SQL table and back, through a shared database manager
 * that does the locking. Reads go a page at a time, following the id downwards; inserts share one
 * list of values, whether a single row is added or a batch inside a transaction. The statements
 * and the code that binds or reads their values are tied by position alone, so a column added to
 * one must be added at the same place in the other. Public methods that run a statement open the
 * database first; the private insert relies on its caller for that.
 */
#include "transfer/TransmissionService.h"

#include "util/DBManager.h"

#include <limits>
#include <utility>

namespace {

// The reading code takes these columns by position, from 0 (id) to 15 (target_name). The strict
// id<? lets a page start just below the last row of the page before, so no row is read twice, and
// a row deleted between two pages does not shift the ones that follow, as an OFFSET would.
constexpr const char *kSelectSQL =
    "SELECT id, server_uuid, target_server_uuid, source_path, target_path, protocol_type, transmission_type, "
    "transmission_status, transmission_percent,source_filename, file_format, file_identifier, source_timestamp, "
    "message, sync, target_name FROM transmission_info_2 WHERE (transmission_type=? AND transmission_status=? AND id<?) "
    "ORDER BY id DESC LIMIT ?";
// Rows read under one hold of the database's lock: a long queue is read a
// page at a time, so a write from another thread (the main thread while a
// worker reads) waits for one page, never for the whole queue.
constexpr int64_t kPageRows = 500;
// Fifteen columns, in the order in which insertValues lists its values; the id is left to the
// database.
constexpr const char *kInsertSQL =
    "INSERT INTO transmission_info_2 (server_uuid, target_server_uuid, source_path, target_path, protocol_type, "
    "transmission_type, transmission_status, transmission_percent, source_filename, file_format, file_identifier, "
    "source_timestamp, message, sync, target_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Here target_server_uuid is left out, so the value stored by the insert stays whatever the record
// holds. The id is the last parameter, after the fourteen values.
constexpr const char *kUpdateSQL =
    "UPDATE transmission_info_2 SET server_uuid=?, source_path=?, target_path=?, protocol_type=?, "
    "transmission_type=?, transmission_status=?, transmission_percent=?, source_filename=?, file_format=?, "
    "file_identifier=?, source_timestamp=?, message=?, sync=?, target_name=? WHERE id=?";
constexpr const char *kDeleteOneSQL = "DELETE FROM transmission_info_2 WHERE id=?";
constexpr const char *kDeleteAllSQL = "DELETE FROM transmission_info_2";
// In SQL a NULL is not matched by <>; the insert and the update here write 0 or 1, so their rows
// fall clearly on one side.
constexpr const char *kDeleteUnsyncedSQL = "DELETE FROM transmission_info_2 WHERE sync<>1";

// An absent text is bound as NULL; an empty one stays empty text.
SqlValue textValue(const std::optional<std::string> &text)
{
    if (!text)
        return std::monostate{};
    return *text;
}

// Seconds since 1970; an absent date is stored as 0.
double unixSeconds(const std::optional<platform::Date> &date)
{
    // The absence is lost on the way: such a record reads back with the date of 1 January 1970.
    return date ? platform::unixTimeFromDate(*date) : 0.0;
}

} // namespace

std::shared_ptr<TransmissionService> TransmissionService::sharedTransmissionService()
{
    // The language makes a local static once, even when several threads arrive here together.
    static std::shared_ptr<TransmissionService> shared =
        std::make_shared<TransmissionService>(DBManager::sharedDBManager());
    return shared;
}

TransmissionService::TransmissionService(std::shared_ptr<DBManager> db) : db_(std::move(db)) {}

TransmissionInfoList TransmissionService::allTransmissionInfosWithTransmissionTypeTransmissionStatus(
    int32_t transmissionType, int32_t transmissionStatus)
{
    TransmissionInfoList rows;
    db_->openDB();
    // Pages by id, newest first: each page starts below the last id read.
    int64_t below = std::numeric_limits<int64_t>::max();
    // With 1200 matching rows the pages bring 500, 500 and 200, and the short third one ends the
    // loop. With exactly 1000 a third query is needed, which finds nothing.
    for (;;) {
        size_t before = rows.size();
        const bool read = db_->query(kSelectSQL, {transmissionType, transmissionStatus, below, kPageRows},
                                     [&](const SqlRow &row) {
            TransmissionInfo info;
            info.rowid = row.int32(0);
            info.serverID = row.text(1);
            info.targetServerID = row.text(2);
            info.sourcePath = row.text(3);
            info.targetPath = row.text(4);
            info.protocolType = row.int32(5);
            info.transmissionType = row.int32(6);
            info.transmissionStatus = row.int32(7);
            // A float widens to double without loss when it is written, so narrowing it here gives
            // the same value back.
            info.transmissionPercent = static_cast<float>(row.real(8));
            info.sourceFileName = row.text(9);
            info.fileFormat = row.text(10);
            info.fileIdentifier = row.text(11);
            // A NULL column reads as 0: a row read back always has a date.
            info.sourceTimestamp = platform::dateFromUnixTime(row.real(12));
            info.message = row.text(13);
            info.sync = row.int32(14) == 1;
            info.targetName = row.text(15);
            rows.push_back(std::move(info));
        });
        // A failed read ends the loop too, and the rows gathered so far are still returned, so a
        // caller cannot tell a partial list from a whole one. Past this test the page was full,
        // hence rows.back() exists.
        if (!read || rows.size() - before < size_t(kPageRows)) break;
        below = rows.back().rowid;
    }
    return rows;
}

bool TransmissionService::addTransmissionInfo(const TransmissionInfo &info)
{
    db_->openDB();
    return insertRow(info);
}

// All values are gathered before the database is touched: one null record refuses the batch with
// nothing written. An empty batch counts as success without opening the database.
bool TransmissionService::addTransmissionInfos(const std::vector<const TransmissionInfo *> &infos)
{
    if (infos.empty())
        return true;
    std::vector<SqlParams> values;
    values.reserve(infos.size());
    for (const TransmissionInfo *info : infos) {
        if (!info)
            return false;
        values.push_back(insertValues(*info));
    }
    db_->openDB();
    // The answer of runEach becomes the answer of the block, which is how a failed row reaches the
    // transaction.
    return db_->transaction([&] { return db_->runEach(kInsertSQL, values); });
}

bool TransmissionService::lastFailureWasDiskFull() const
{
    return db_->lastFailureWasDiskFull();
}

bool TransmissionService::insertRow(const TransmissionInfo &info)
{
    return db_->run(kInsertSQL, insertValues(info));
}

// The order must follow kInsertSQL; a swapped pair of texts would be stored without an error.
SqlParams TransmissionService::insertValues(const TransmissionInfo &info)
{
    return SqlParams{
        textValue(info.serverID),
        textValue(info.targetServerID),
        textValue(info.sourcePath),
        textValue(info.targetPath),
        info.protocolType,
        info.transmissionType,
        info.transmissionStatus,
        static_cast<double>(info.transmissionPercent),
        textValue(info.sourceFileName),
        textValue(info.fileFormat),
        textValue(info.fileIdentifier),
        unixSeconds(info.sourceTimestamp),
        textValue(info.message),
        int32_t{0}, // only Sync, through an update, marks a row
        textValue(info.targetName),
    };
}

// The row is found by info.rowid, and adding a record does not fill that in: a record just added
// has to be read back before it can be updated.
bool TransmissionService::updateTransmissionInfo(const TransmissionInfo &info)
{
    db_->openDB();
    return db_->run(kUpdateSQL, {
                                    textValue(info.serverID),
                                    textValue(info.sourcePath),
                                    textValue(info.targetPath),
                                    info.protocolType,
                                    info.transmissionType,
                                    info.transmissionStatus,
                                    static_cast<double>(info.transmissionPercent),
                                    textValue(info.sourceFileName),
                                    textValue(info.fileFormat),
                                    textValue(info.fileIdentifier),
                                    unixSeconds(info.sourceTimestamp),
                                    textValue(info.message),
                                    int32_t{info.sync ? 1 : 0},
                                    textValue(info.targetName),
                                    info.rowid,
                                });
}

bool TransmissionService::deleteTransmissionInfoByRowID(int32_t rowid)
{
    db_->openDB();
    return db_->run(kDeleteOneSQL, {rowid});
}

bool TransmissionService::deleteAllTransmissionInfo()
{
    db_->openDB();
    return db_->run(kDeleteAllSQL);
}

bool TransmissionService::deleteAllUnsyncedTransmissionInfo()
{
    db_->openDB();
    return db_->run(kDeleteUnsyncedSQL);
}
