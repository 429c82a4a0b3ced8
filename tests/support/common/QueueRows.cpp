/*
 * Counts over a connection opened and closed within the one call, so nothing stays open between
 * counts.
 */
#include "tests/support/common/QueueRows.h"

#include <sqlite3.h>

namespace testsupport {

int storedQueueRows(const std::string &database, int transmissionType)
{
    // Changes only when opening, preparing and stepping all succeed, so 0 means a readable table
    // without matching rows.
    int count = -1;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The program may be writing: a read waits for its transaction.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM transmission_info_2 WHERE transmission_type = ?", -1, &stmt,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_int(stmt, 1, transmissionType);
            if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    // Outside the check, since a failed open can still leave a handle to free.
    sqlite3_close(db);
    return count;
}

} // namespace testsupport
