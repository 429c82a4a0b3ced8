// DBManager: the one SQLite connection of the process, to "db.sqlite" in
// CommonUtils::getDBFolderPath(). It creates the tables when it opens and runs
// every statement of the stores (servers, favourites, history, bookmarks, the
// transfer queue) through one statement helper: prepare, bind in order, step,
// finalize. Values are always bound, never pasted into SQL text.
//
// Threads: openDB and closeDB run on the main thread (and the transfer store
// reopens before its statements). Statements may run on any thread: the
// connection is opened in SQLite's serialized mode, and a statement holds the
// manager's lock from fetching the handle to finalizing, so closeDB never
// closes a handle that a statement is using. While the database is closed (or
// a statement fails to prepare) a read answers nothing and a write does
// nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A value bound to a "?" placeholder.
using SqlValue = std::variant<std::monostate, int32_t, int64_t, double, std::string>;
using SqlParams = std::vector<SqlValue>;

// One result row, valid only inside the row callback.
class SqlRow {
public:
    explicit SqlRow(sqlite3_stmt *stmt) : stmt_(stmt) {}
    bool isNull(int column) const;
    // Text of the column; nullopt when it is NULL.
    std::optional<std::string> text(int column) const;
    int32_t int32(int column) const;
    int64_t int64(int column) const;
    double real(int column) const;

private:
    sqlite3_stmt *stmt_;
};

class DBManager {
public:
    static std::shared_ptr<DBManager> sharedDBManager();

    DBManager() = default;
    ~DBManager();
    DBManager(const DBManager &) = delete;
    DBManager &operator=(const DBManager &) = delete;

    // Opens the connection unless it is open; answers whether it is open.
    // Creates the tables (each IF NOT EXISTS) on every successful open.
    bool openDB();
    // Closes the connection when it is open. Waits for a running statement.
    void closeDB();
    bool isOpened() const;

    // The open connection, or null while closed. Prefer run/query, which
    // hold the lock that keeps the handle open while it is used.
    sqlite3 *getDatabase() const;

    // Runs a statement text with sqlite3_exec; true on SQLITE_OK.
    bool execDDL(const std::string &sql);
    // The seven CREATE TABLE statements, in order, then the columns added
    // since (a column a table has already is left as it is); failures are
    // ignored.
    void createDBTables();
    // Hook run after the tables are created; does nothing.
    void initData();
    // Prepares, steps once and finalizes; no result.
    void execSQL(const std::string &sql);

    // --- The statement helper of every store ---

    // A write: prepare, bind, step once, finalize. True when the statement
    // ran to completion; false when closed, not prepared or failed.
    bool run(const std::string &sql, const SqlParams &params = {});
    // The same write for each set of values, the statement prepared once
    // (preparing costs more than the insert of one row). True when every
    // one ran; stops at the first that fails. Run it inside transaction()
    // for all or nothing.
    bool runEach(const std::string &sql, const std::vector<SqlParams> &each);
    // A read: calls onRow for every row. False when closed or not prepared
    // (onRow is then never called), and when a step fails before the last
    // row (the rows already given are then not the whole answer).
    bool query(const std::string &sql, const SqlParams &params, const std::function<void(const SqlRow &)> &onRow);
    // Runs body inside one transaction (BEGIN IMMEDIATE ... COMMIT) holding
    // the lock, so no other thread's statement lands in the middle. body's
    // false rolls everything back. False when closed or rolled back.
    bool transaction(const std::function<bool()> &body);
    // The row identifier of the last insert on this connection (0 when closed).
    int64_t lastInsertRowId() const;
    // Whether the last run, query or transaction on this connection failed
    // because the disk is full (SQLite's SQLITE_FULL): what a store that
    // could not write tells the user.
    bool lastFailureWasDiskFull() const { return lastResult_.load() == kResultFull; }

    // Writes a copy of the database file (open or not) to destination for
    // the error-log mail, with the server passwords emptied: a compacted
    // copy (VACUUM INTO, so deleted rows' bytes left in free pages of the
    // original do not travel), then in the copy, with secure deletion on,
    // every server_props value of a password key emptied and the file
    // compacted again. Answers false, leaving nothing at destination, when
    // any step fails. Any thread.
    static bool writeCopyWithoutSecrets(const std::string &destination);

private:
    static constexpr int kResultFull = 13; // SQLITE_FULL
    // Records the result of a statement (SQLite's primary code).
    void noteResult(int rc);

    std::atomic<int> lastResult_{0};
    mutable std::recursive_mutex mutex_;
    sqlite3 *database_ = nullptr;
    bool isOpened_ = false;
};
