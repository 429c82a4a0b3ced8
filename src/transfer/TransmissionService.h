// TransmissionService: the one store of the transfer queue, the table
// "transmission_info_2". It owns no rows: every read answers new records.
//
// Every operation first opens the database (a no-op when it is open), because
// the application closes it in the background while transfers keep running
// and recording their progress. Values are always bound, never pasted into
// SQL text.
//
// Threads: called on the main thread; safe from any thread, since each
// statement holds the database manager's lock while it runs.
#pragma once

#include "transfer/TransmissionInfo.h"
#include "util/DBManager.h"

#include <memory>
#include <vector>

class TransmissionService {
public:
    // The store of the shared database manager, made on first use.
    static std::shared_ptr<TransmissionService> sharedTransmissionService();
    explicit TransmissionService(std::shared_ptr<DBManager> db);

    // Rows of one type and status, highest id (newest) first. Empty when
    // nothing matches or the database cannot be used. Read a few hundred
    // rows per statement, so that another thread's statement never waits
    // for the whole of a long queue.
    TransmissionInfoList allTransmissionInfosWithTransmissionTypeTransmissionStatus(int32_t transmissionType,
                                                                                     int32_t transmissionStatus);
    // Inserts the record as a new row, waiting for Sync: `sync` is stored as 0
    // and the record itself is left unchanged (its rowid included). True when
    // the row reached the table.
    bool addTransmissionInfo(const TransmissionInfo &info);
    // Inserts every record as addTransmissionInfo does, all in one
    // transaction: all of them reach the table, or none does (false). One
    // transaction, so queueing thousands of rows costs one write to disk.
    bool addTransmissionInfos(const std::vector<const TransmissionInfo *> &infos);
    // Whether the last statement that failed did because the disk is full.
    bool lastFailureWasDiskFull() const;
    // Writes every field but targetServerID over the row of info.rowid. True
    // when the statement ran (an id that no longer exists changes nothing).
    bool updateTransmissionInfo(const TransmissionInfo &info);
    // Deletes one row; true when the statement ran.
    bool deleteTransmissionInfoByRowID(int32_t rowid);
    // Deletes every row ("Clear All").
    bool deleteAllTransmissionInfo();
    // Deletes every row whose sync is not 1 ("Clear Unsynced Items").
    bool deleteAllUnsyncedTransmissionInfo();

private:
    // The insert of one row, the database open.
    bool insertRow(const TransmissionInfo &info);
    // The values of the insert of one row.
    static SqlParams insertValues(const TransmissionInfo &info);

    std::shared_ptr<DBManager> db_;
};
