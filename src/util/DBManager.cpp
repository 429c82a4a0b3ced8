/*
 * Runs SQL on a shared SQLite connection and makes cleaned copies of its file. openDB has to
 * succeed first, as the statement methods give up while the handle is null. Each of them takes the
 * same recursive mutex, prepares a Statement, binds, steps to the end and records the last step's
 * code for the disk-full test. Because the mutex is recursive, a transaction body or a row
 * callback can call these methods again on its own thread. The cleaned copy uses private
 * connections and neither the shared handle nor the mutex.
 */
#include "util/DBManager.h"

#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"

#include <sqlite3.h>
#include <unistd.h>

namespace {

// The tables, created on every open; IF NOT EXISTS keeps the rows of an
// earlier run.
constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS bookmarks (id INTEGER PRIMARY KEY, file_path TEXT, bookmark_page INTEGER)",
    "CREATE TABLE IF NOT EXISTS server_info (id INTEGER PRIMARY KEY, server_uuid TEXT, protocol_type INTEGER, "
    "display_name TEXT)",
    "CREATE TABLE IF NOT EXISTS server_props (id INTEGER PRIMARY KEY, server_uuid TEXT, key TEXT, value TEXT)",
    "CREATE TABLE IF NOT EXISTS ads_2 (id INTEGER PRIMARY KEY, app_id INTEGER UNIQUE, link TEXT, image_name TEXT, "
    "version INTEGER, adtype INTEGER, ad_percentage INTEGER, title TEXT, message TEXT, status INTEGER)",
    "CREATE TABLE IF NOT EXISTS transmission_info_2 (id INTEGER PRIMARY KEY, server_uuid TEXT, target_server_uuid "
    "TEXT, source_path TEXT, target_path TEXT, protocol_type INTEGER, transmission_type INTEGER, "
    "transmission_status INTEGER, transmission_percent FLOAT, source_filename TEXT, file_format TEXT, "
    "file_identifier TEXT, source_timestamp REAL, message TEXT, sync INTEGER)",
    "CREATE TABLE IF NOT EXISTS favorites (id INTEGER PRIMARY KEY, file_path TEXT, server_uuid TEXT)",
    "CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY, file_path TEXT, server_uuid TEXT, timestamp REAL)",
};

// Columns added to tables of earlier runs, run after the CREATE TABLE
// statements on every open; the one that exists already fails, harmlessly.
constexpr const char *kAddedColumns[] = {
    "ALTER TABLE transmission_info_2 ADD COLUMN target_name TEXT",
};

// A prepared statement that is always finalized.
class Statement {
public:
    // A null get() is the sign of failure: the database is closed, the SQL did not compile, or the
    // text held no statement at all. Only the first statement of the text is compiled, so "a; b"
    // would run a alone.
    Statement(sqlite3 *db, const std::string &sql)
    {
        if (db && sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    // Finalizing null does nothing. In the methods below the Statement is declared after the lock
    // guard, so it is destroyed first and the finalize still happens under the lock.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same handle twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return stmt_; }

    // Binds the values in order to the placeholders. One value too many makes SQLite answer an
    // error and gives false, while placeholders left without a value read as NULL.
    bool bind(const SqlParams &params)
    {
        // SQLite numbers placeholders from 1, not 0.
        int index = 1;
        for (const SqlValue &value : params) {
            // The value's type picks the bind call, with monostate standing for NULL.
            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the statement does
            // not depend on the caller's string.
            int rc = std::visit(
                [&](const auto &v) -> int {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::monostate>)
                        return sqlite3_bind_null(stmt_, index);
                    else if constexpr (std::is_same_v<T, int32_t>)
                        return sqlite3_bind_int(stmt_, index, v);
                    else if constexpr (std::is_same_v<T, int64_t>)
                        return sqlite3_bind_int64(stmt_, index, v);
                    else if constexpr (std::is_same_v<T, double>)
                        return sqlite3_bind_double(stmt_, index, v);
                    else
                        return sqlite3_bind_text(stmt_, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
                },
                value);
            if (rc != SQLITE_OK)
                return false;
            ++index;
        }
        return true;
    }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

} // namespace

// The numeric getters give 0 for NULL, so this is how a caller tells a missing number from a
// stored 0. Ask before reading the value, since a converting read may change the type SQLite
// reports.
bool SqlRow::isNull(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::optional<std::string> SqlRow::text(int column) const
{
    const unsigned char *bytes = sqlite3_column_text(stmt_, column);
    if (!bytes)
        return std::nullopt;
    // The length is asked after the text, so it is the byte count of the UTF-8 form just fetched.
    // Using it keeps zero bytes inside the value, and the returned string outlives the row.
    return std::string(reinterpret_cast<const char *>(bytes), size_t(sqlite3_column_bytes(stmt_, column)));
}

int32_t SqlRow::int32(int column) const
{
    return sqlite3_column_int(stmt_, column);
}

int64_t SqlRow::int64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double SqlRow::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

std::shared_ptr<DBManager> DBManager::sharedDBManager()
{
    // A function-local static is built once, even when two threads make the first call together.
    static const std::shared_ptr<DBManager> shared = std::make_shared<DBManager>();
    return shared;
}

DBManager::~DBManager()
{
    closeDB();
}

bool DBManager::openDB()
{
    std::lock_guard lock(mutex_);
    if (isOpened_)
        return true;
    std::string file = platform::path::stringByAppendingPathComponent(CommonUtils::getDBFolderPath(), "db.sqlite");
    sqlite3 *db = nullptr;
    // Serialized mode: the cache clean-up's queue and the main thread may
    // both run statements on this one connection.
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed.
        // Closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    // Another connection (a second process, a diagnostic reader) may hold a
    // short lock; wait for it instead of failing the statement.
    sqlite3_busy_timeout(db, 5000);
    // The handle is set before the tables are created because execDDL refuses to run without it.
    // execDDL also locks mutex_ again on this thread, which only a recursive mutex allows.
    database_ = db;
    createDBTables();
    initData();
    isOpened_ = true;
    return true;
}

void DBManager::closeDB()
{
    std::lock_guard lock(mutex_);
    if (!isOpened_ && !database_)
        return;
    // Every statement is finalized before the lock is released, so nothing
    // keeps the connection busy here.
    sqlite3_close(database_);
    database_ = nullptr;
    isOpened_ = false;
}

bool DBManager::isOpened() const
{
    std::lock_guard lock(mutex_);
    return isOpened_;
}

sqlite3 *DBManager::getDatabase() const
{
    std::lock_guard lock(mutex_);
    return database_;
}

bool DBManager::execDDL(const std::string &sql)
{
    std::lock_guard lock(mutex_);
    if (!database_)
        return false;
    char *message = nullptr;
    int rc = sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message);
    // The error text is allocated by SQLite and is the caller's to free. It stays null on success,
    // and freeing null does nothing.
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

void DBManager::createDBTables()
{
    // Tables come first, since a column can be added only to a table that exists. Each statement
    // runs on its own, so one that fails does not stop the next.
    for (const char *statement : kSchema)
        (void)execDDL(statement);
    for (const char *statement : kAddedColumns)
        (void)execDDL(statement);
}

void DBManager::initData() {}

void DBManager::execSQL(const std::string &sql)
{
    (void)run(sql);
}

bool DBManager::run(const std::string &sql, const SqlParams &params)
{
    std::lock_guard lock(mutex_);
    if (!database_)
        return false;
    Statement statement(database_, sql);
    if (!statement.get() || !statement.bind(params))
        return false;
    int rc;
    // Rows a statement returns are stepped over and dropped, so one that answers with rows still
    // runs to its end.
    do {
        rc = sqlite3_step(statement.get());
    } while (rc == SQLITE_ROW);
    noteResult(rc);
    return rc == SQLITE_DONE;
}

bool DBManager::runEach(const std::string &sql, const std::vector<SqlParams> &each)
{
    std::lock_guard lock(mutex_);
    if (!database_)
        return false;
    Statement statement(database_, sql);
    if (!statement.get())
        return false;
    // An empty list runs nothing and answers true, provided the statement compiles.
    for (const SqlParams &params : each) {
        if (!statement.bind(params))
            return false;
        int rc;
        do {
            rc = sqlite3_step(statement.get());
        } while (rc == SQLITE_ROW);
        noteResult(rc);
        if (rc != SQLITE_DONE)
            return false;
        // A stepped statement must be reset before it accepts new values. Clearing the old ones
        // makes a shorter next set leave NULL, not the previous row's value.
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
    }
    return true;
}

bool DBManager::query(const std::string &sql, const SqlParams &params,
                      const std::function<void(const SqlRow &)> &onRow)
{
    std::lock_guard lock(mutex_);
    if (!database_)
        return false;
    Statement statement(database_, sql);
    if (!statement.get() || !statement.bind(params))
        return false;
    // The row wraps the statement itself, so this one object shows a new result after each step.
    // onRow runs on the calling thread with the lock held, and slow work in it holds up other
    // threads' statements.
    SqlRow row(statement.get());
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        onRow(row);
    noteResult(rc);
    // A step that fails (a damaged page, a lock not released in time) ends
    // the rows early: what was seen is not the answer.
    return rc == SQLITE_DONE;
}

bool DBManager::transaction(const std::function<bool()> &body)
{
    std::lock_guard lock(mutex_);
    if (!database_)
        return false;
    // IMMEDIATE takes the write lock at the start, so a busy database is met here and not halfway
    // through body. SQLite does not nest BEGIN: a transaction called from inside body fails here
    // and its own body is not run.
    if (const int rc = sqlite3_exec(database_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        noteResult(rc);
        return false;
    }
    bool ok = body();
    // Other threads' closeDB waits for this lock; only the body itself could
    // have closed the connection, and closing rolls the transaction back.
    if (!database_)
        return false;
    if (ok) {
        const int rc = sqlite3_exec(database_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return true;
        noteResult(rc);
    }
    // Reached when body answers false or COMMIT fails. The result is ignored because SQLite may
    // have rolled back by itself after some errors, and this statement then merely fails.
    sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

void DBManager::noteResult(int rc)
{
    // The header declares the number without including sqlite3.h, so the build checks here that
    // both agree.
    static_assert(kResultFull == SQLITE_FULL);
    // The low byte is the primary code, which drops any extended detail: 266 (a read error) is
    // stored as 10 (an I/O error).
    lastResult_.store(rc & 0xff);
}

// The value belongs to the connection, not the thread. Read it inside the same transaction as the
// insert, or another thread's insert may come between.
int64_t DBManager::lastInsertRowId() const
{
    std::lock_guard lock(mutex_);
    return database_ ? sqlite3_last_insert_rowid(database_) : 0;
}

namespace {

// One statement on a private connection; true on success.
bool execOn(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

bool DBManager::writeCopyWithoutSecrets(const std::string &destination)
{
    // A file already at destination is removed first, because VACUUM INTO refuses a target that
    // has content.
    std::string source = platform::path::stringByAppendingPathComponent(CommonUtils::getDBFolderPath(), "db.sqlite");
    (void)::unlink(destination.c_str());
    bool ok = false;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(source.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        // The path is bound as a value, so a quote in it cannot break the SQL.
        if (sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(stmt, 1, destination.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK)
            ok = sqlite3_step(stmt) == SQLITE_DONE;
        // Finalized before the close, as SQLite refuses to close a connection that still has a
        // statement.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    // Without this, a failed first half would skip the second open and the close further down
    // would get the old handle again.
    db = nullptr;
    if (ok && sqlite3_open_v2(destination.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Secure deletion is set before the update so that the replaced bytes are overwritten with
        // zeros. The chain stops at the first failure.
        ok = execOn(db, "PRAGMA secure_delete=ON") &&
             execOn(db, "UPDATE server_props SET value = '' "
                        "WHERE key IN ('SMB_PASSWORD_KEY', 'SMB_TEMP_LOGIN_PASSWD_KEY')") &&
             execOn(db, "VACUUM");
    } else {
        ok = false;
    }
    sqlite3_close(db);
    if (!ok) {
        // A copy that could not be cleaned must never be attached.
        (void)::unlink(destination.c_str());
        // SQLite names its side files by adding these endings to the database's name, and an
        // interrupted write can leave them with page contents.
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            (void)::unlink((destination + suffix).c_str());
    }
    return ok;
}
