// The transfer queue's store against a real database file, read back through
// a second SQLite connection.
#include "transfer/TransmissionService.h"

#include "tests/support/common/ScopedContainer.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 2020-05-06 07:08:09 UTC in seconds since 1970.
constexpr double kUnixStamp = 1588748889.0;

// Computed on each call, so it gives the database path in force when a Reader is built.
std::string databaseFile() { return CommonUtils::getDBFolderPath() + "/db.sqlite"; }

// A second connection to the database file, independent of DBManager.
class Reader {
public:
    // Opens without SQLITE_OPEN_CREATE, so a missing file is reported as a failure instead of
    // turning into a new, empty database. The store's side must therefore have created the file
    // first, which SetUp() does by opening db.
    Reader()
    {
        if (sqlite3_open_v2(databaseFile().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ADD_FAILURE() << "cannot open " << databaseFile();
        // Wait up to five seconds for a lock held by the store's connection instead of failing at
        // once with SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 5000);
    }
    // SQLite normally hands back a handle even when opening fails, so the close is needed on that
    // path too; closing a null handle does nothing.
    ~Reader() { sqlite3_close(db_); }

    // One column of every result row, as text ("NULL" for NULL).
    std::vector<std::string> column(const std::string &sql, int index = 0)
    {
        std::vector<std::string> values;
        sqlite3_stmt *stmt = nullptr;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. If the statement does not compile, stmt stays null, the loop is skipped and the
        // result is an empty vector, which then also fails the caller's comparison.
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char *text = sqlite3_column_text(stmt, index);
            // A NULL column has no text pointer, and building a std::string from a null pointer is
            // undefined, so the type decides before the pointer is used. Numbers arrive in
            // SQLite's text form, for example "0.25" or "1588748889.0".
            values.push_back(sqlite3_column_type(stmt, index) == SQLITE_NULL ? "NULL"
                                                                             : reinterpret_cast<const char *>(text));
        }
        sqlite3_finalize(stmt);
        return values;
    }
    // The storage class of the first column of the first row, such as SQLITE_TEXT or SQLITE_FLOAT;
    // -1, which is no storage class, when there is no row. It shows how a value is stored, which
    // the text from column() cannot.
    int type(const std::string &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        int result = -1;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            result = sqlite3_column_type(stmt, 0);
        sqlite3_finalize(stmt);
        return result;
    }
    // The first column of the first row as a double, or -1 without a row. SQLite converts NULL to
    // 0.0 here, so a result of 0.0 stands for a stored zero or a NULL; type() tells them apart.
    double real(const std::string &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        double result = -1;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            result = sqlite3_column_double(stmt, 0);
        sqlite3_finalize(stmt);
        return result;
    }
    // Runs SQL behind the store's back, for rows and values the store would not write itself. The
    // error text is allocated by SQLite, so it is released with sqlite3_free, which accepts null
    // after a success.
    void exec(const std::string &sql)
    {
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }

private:
    sqlite3 *db_ = nullptr;
};

// A queue record that differs between calls only by name, which goes into the path, the file name
// and the identifier. Tests can thus recognise a row by its source_filename. The target server,
// message, percent, sync and rowid keep their defaults.
TransmissionInfo waitingDownload(const std::string &name)
{
    TransmissionInfo info;
    info.serverID = "server-1";
    info.sourcePath = "ftp://example.test/pub/" + name;
    info.targetPath = "/docs/Downloads";
    info.protocolType = 4;
    info.transmissionType = kTransmissionTypeDownload;
    info.transmissionStatus = kTransmissionStatusWaiting;
    info.sourceFileName = name;
    info.fileFormat = "txt";
    info.fileIdentifier = "id-" + name;
    info.sourceTimestamp = platform::dateFromUnixTime(kUnixStamp);
    return info;
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection. A missing file name shows up as "<absent>" and cannot be mistaken for an empty one.
std::vector<std::string> names(const TransmissionInfoList &rows)
{
    std::vector<std::string> result;
    for (const auto &row : rows)
        result.push_back(row.sourceFileName.value_or("<absent>"));
    return result;
}

// Members are built in the order declared and destroyed in reverse: the container exists before
// the DBManager, and db before the store that shares it. GoogleTest creates a new fixture object
// for each test. Tests may close or configure db directly, and the store sees the effect because
// both use the same manager.
class TransmissionServiceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a database that did not open.
    void SetUp() override { ASSERT_TRUE(db->openDB()); }
    // Some tests have already closed db when this runs, so closeDB() is also called on a closed
    // manager.
    void TearDown() override { db->closeDB(); }

    TransmissionInfoList rows(int32_t type, int32_t status)
    {
        return store.allTransmissionInfosWithTransmissionTypeTransmissionStatus(type, status);
    }

    testsupport::ScopedContainer container;
    std::shared_ptr<DBManager> db = std::make_shared<DBManager>();
    TransmissionService store{db};
};

TEST_F(TransmissionServiceTest, InsertStoresEveryColumnAsBoundValues)
{
    TransmissionInfo info;
    // An arbitrary id set by the caller. The insert must leave it in the record, so callers cannot
    // learn the new row's id from there; they read the row back or ask the connection for its last
    // insert id.
    info.rowid = 77;
    info.serverID = "src-uuid";
    info.targetServerID = "dst-uuid";
    // Quotes and SQL text stay data: values are bound, not pasted.
    info.sourcePath = "ftp://h/it's'); DROP TABLE transmission_info_2;--";
    info.targetPath = "ftp://h2/folder/";
    info.protocolType = 4;
    info.transmissionType = kTransmissionTypeCopy;
    info.transmissionStatus = kTransmissionStatusWaiting;
    // A quarter is exact in binary, so widening the float to the stored double keeps the text
    // "0.25". A value such as 0.1f would come back as roughly 0.1000000015.
    info.transmissionPercent = 0.25f;
    info.sourceFileName = "名前.txt";
    info.fileFormat = "txt";
    info.fileIdentifier = "fid";
    info.sourceTimestamp = platform::dateFromUnixTime(kUnixStamp);
    info.message = "Waiting";
    // Set to true on purpose: if the insert passed the flag through, the column would hold 1
    // instead of the expected 0.
    info.sync = true;
    TransmissionInfo before = info;

    ASSERT_TRUE(store.addTransmissionInfo(info));
    EXPECT_EQ(info.rowid, before.rowid); // the record is not changed

    Reader reader;
    const std::string select = "SELECT server_uuid, target_server_uuid, source_path, target_path, protocol_type, "
                               "transmission_type, transmission_status, transmission_percent, source_filename, "
                               "file_format, file_identifier, source_timestamp, message, sync FROM transmission_info_2";
    // In the same order as the columns of the select above, because the loop uses the position in
    // this list as the column index.
    std::vector<std::string> expected = {"src-uuid", "dst-uuid", *info.sourcePath, "ftp://h2/folder/", "4", "3", "2",
                                         "0.25", "名前.txt", "txt", "fid", "1588748889.0", "Waiting",
                                         "0" /* the insert never marks a row as synced */};
    // Each comparison is against a one-element vector, so it also proves that the table holds
    // exactly one row.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reader.column(select, int(i)), std::vector<std::string>{expected[i]}) << "column " << i;
    EXPECT_EQ(reader.type("SELECT transmission_percent FROM transmission_info_2"), SQLITE_FLOAT);
    EXPECT_EQ(reader.type("SELECT source_timestamp FROM transmission_info_2"), SQLITE_FLOAT);
    // The table is still there, so the DROP TABLE inside source_path was not executed.
    EXPECT_EQ(reader.column("SELECT count(*) FROM sqlite_master WHERE name='transmission_info_2'"),
              std::vector<std::string>{"1"});

    auto back = rows(kTransmissionTypeCopy, kTransmissionStatusWaiting);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_GT(back[0].rowid, 0);
    EXPECT_EQ(back[0].sourcePath, info.sourcePath);
    EXPECT_EQ(back[0].targetServerID, "dst-uuid");
    EXPECT_FALSE(back[0].sync);
}

TEST_F(TransmissionServiceTest, AbsentFieldsAreNullAndEmptyTextStaysEmpty)
{
    // An upload: no source server, no date, no message.
    TransmissionInfo upload;
    upload.targetServerID = "dst";
    upload.sourcePath = "/docs/a.jpg";
    upload.targetPath = "ftp://h/up/";
    upload.transmissionType = kTransmissionTypeUpload;
    upload.transmissionStatus = kTransmissionStatusWaiting;
    upload.sourceFileName = "a.jpg";
    upload.fileFormat = ""; // a name without an extension
    ASSERT_TRUE(store.addTransmissionInfo(upload));

    Reader reader;
    EXPECT_EQ(reader.column("SELECT server_uuid FROM transmission_info_2"), std::vector<std::string>{"NULL"});
    EXPECT_EQ(reader.column("SELECT message FROM transmission_info_2"), std::vector<std::string>{"NULL"});
    EXPECT_EQ(reader.column("SELECT file_identifier FROM transmission_info_2"), std::vector<std::string>{"NULL"});
    // Empty text and NULL are different values in SQLite. The type check shows that text was
    // stored, and the length check below gives "0", where a NULL would give "NULL".
    EXPECT_EQ(reader.type("SELECT file_format FROM transmission_info_2"), SQLITE_TEXT);
    EXPECT_EQ(reader.column("SELECT length(file_format) FROM transmission_info_2"), std::vector<std::string>{"0"});
    EXPECT_EQ(reader.real("SELECT source_timestamp FROM transmission_info_2"), 0.0);

    auto back = rows(kTransmissionTypeUpload, kTransmissionStatusWaiting);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].serverID, std::nullopt);
    EXPECT_EQ(back[0].message, std::nullopt);
    EXPECT_EQ(back[0].fileIdentifier, std::nullopt);
    EXPECT_EQ(back[0].fileFormat, std::optional<std::string>(""));
    // The absent date reads back as 1970-01-01 00:00:00 UTC.
    ASSERT_TRUE(back[0].sourceTimestamp.has_value());
    EXPECT_EQ(platform::unixTimeFromDate(*back[0].sourceTimestamp), 0.0);

    // A download with no target server stores NULL there.
    ASSERT_TRUE(store.addTransmissionInfo(waitingDownload("d.bin")));
    // The upload added earlier is still in the table, so the filter on type 2, download, singles
    // out the new row.
    EXPECT_EQ(reader.column("SELECT target_server_uuid FROM transmission_info_2 WHERE transmission_type=2"),
              std::vector<std::string>{"NULL"});
}

// Three rows match, and two decoys each differ in one respect: "F" has the right type but another
// status, "U" the right status but another type. A query that ignored either condition would
// return an extra name.
TEST_F(TransmissionServiceTest, SelectFiltersByTypeAndStatusNewestFirst)
{
    for (const char *name : {"A", "B", "C"})
        ASSERT_TRUE(store.addTransmissionInfo(waitingDownload(name)));
    TransmissionInfo failed = waitingDownload("F");
    failed.transmissionStatus = kTransmissionStatusFailed;
    ASSERT_TRUE(store.addTransmissionInfo(failed));
    TransmissionInfo upload = waitingDownload("U");
    upload.transmissionType = kTransmissionTypeUpload;
    ASSERT_TRUE(store.addTransmissionInfo(upload));

    auto waiting = rows(kTransmissionTypeDownload, kTransmissionStatusWaiting);
    EXPECT_EQ(names(waiting), (std::vector<std::string>{"C", "B", "A"}));
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_GT(waiting[0].rowid, waiting[1].rowid);
    EXPECT_GT(waiting[1].rowid, waiting[2].rowid);

    EXPECT_EQ(names(rows(kTransmissionTypeDownload, kTransmissionStatusFailed)), std::vector<std::string>{"F"});
    EXPECT_EQ(names(rows(kTransmissionTypeUpload, kTransmissionStatusWaiting)), std::vector<std::string>{"U"});

    struct Case {
        int32_t type, status;
    };
    // The first two cases each change one half of a pair that has rows; the last uses values that
    // no row has. All must give an empty list.
    for (Case c : {Case{kTransmissionTypeMove, kTransmissionStatusWaiting},
                   Case{kTransmissionTypeDownload, kTransmissionStatusTransferring}, Case{99, -1}})
        EXPECT_TRUE(rows(c.type, c.status).empty()) << c.type << "/" << c.status;
}

// A long queue is read whole and newest first, however its rows fall on
// the pages it is read in, and no single statement answers more than a page:
// another thread's statement waits for one page at most.
TEST_F(TransmissionServiceTest, ALongQueueIsReadWholeAPageAtATime)
{
    struct Counter {
        int rows = 0;    // rows of the statement under way
        int most = 0;    // the most rows one statement answered
        int selects = 0; // statements that read the queue
    };
    // Sizes on both sides of the page limit of 500, plus an empty queue, an exact multiple and a
    // partly filled last page. Paging mistakes such as a row lost or repeated at a boundary show
    // at 500, 501 or 1000.
    for (int count : {0, 1, 499, 500, 501, 1000, 1250}) {
        SCOPED_TRACE(count);
        // Each size starts from an empty table, since the rounds share one database.
        ASSERT_TRUE(store.deleteAllTransmissionInfo());
        std::vector<TransmissionInfo> stored;
        for (int i = 0; i < count; ++i) {
            stored.push_back(waitingDownload("f" + std::to_string(i)));
            // Other rows in between, which the read leaves out.
            if (i % 3 == 0) {
                // For a count of 4 the insert order is f0, x0, f1, f2, f3, x3. The ids of the
                // matching rows therefore have gaps, and a page cannot be found by counting ids.
                stored.push_back(waitingDownload("x" + std::to_string(i)));
                stored.back().transmissionStatus = kTransmissionStatusFinished;
            }
        }
        // Pointers are taken only once stored is complete; a later push_back could reallocate the
        // vector and leave them dangling.
        std::vector<const TransmissionInfo *> batch;
        for (auto &row : stored) batch.push_back(&row);
        ASSERT_TRUE(store.addTransmissionInfos(batch));

        Counter counter;
        // Traces the connection the store itself uses. The STMT event marks the start of a
        // statement and resets the row count, and the ROW event fires for each row it returns. The
        // callback is a plain C function pointer, so the lambda captures nothing and gets the
        // counter through the context argument.
        sqlite3_trace_v2(
            db->getDatabase(), SQLITE_TRACE_STMT | SQLITE_TRACE_ROW,
            [](unsigned event, void *context, void *, void *) {
                auto &c = *static_cast<Counter *>(context);
                if (event == SQLITE_TRACE_STMT) {
                    c.rows = 0;
                    ++c.selects;
                } else {
                    c.most = std::max(c.most, ++c.rows);
                }
                return 0;
            },
            &counter);
        const auto waiting = rows(kTransmissionTypeDownload, kTransmissionStatusWaiting);
        // Tracing must end before counter goes out of scope; otherwise the delete at the start of
        // the next round would call back into a dead object.
        sqlite3_trace_v2(db->getDatabase(), 0, nullptr, nullptr);

        std::vector<std::string> expected;
        // The last row added comes first: 1250 rows give f1249 down to f0, and a count of 0 gives
        // an empty list.
        for (int i = count - 1; i >= 0; --i) expected.push_back("f" + std::to_string(i));
        EXPECT_EQ(names(waiting), expected);
        EXPECT_LE(counter.most, 500);
        // A lower bound from integer division: 1250 gives 2 and 499 gives 0. The exact number of
        // statements is left open; the limit on rows per statement is the strict check.
        EXPECT_GE(counter.selects, count / 500);
    }
}

TEST_F(TransmissionServiceTest, ReadsRowsWrittenByAnotherConnection)
{
    Reader reader;
    // NULL texts and date, a percent with more precision than a float, and a
    // sync value that is neither 0 nor 1.
    reader.exec("INSERT INTO transmission_info_2 (id, server_uuid, target_server_uuid, source_path, target_path, "
                "protocol_type, transmission_type, transmission_status, transmission_percent, source_filename, "
                "file_format, file_identifier, source_timestamp, message, sync) VALUES "
                "(5, NULL, NULL, NULL, NULL, 4, 2, 0, 0.1, NULL, NULL, NULL, NULL, NULL, 2), "
                "(9, 's', 't', 'p', 'q', 4, 2, 0, 1.0, 'n', 'f', 'i', 1588748889.5, 'Failed:x', 1)");

    auto back = rows(kTransmissionTypeDownload, kTransmissionStatusFailed);
    ASSERT_EQ(back.size(), 2u);
    // Newest first means the highest id first, so row 9 precedes row 5 although both came from a
    // single statement.
    const TransmissionInfo &full = back[0], &empty = back[1];
    EXPECT_EQ(full.rowid, 9);
    EXPECT_EQ(full.serverID, "s");
    EXPECT_EQ(full.targetServerID, "t");
    EXPECT_EQ(full.sourcePath, "p");
    EXPECT_EQ(full.targetPath, "q");
    EXPECT_EQ(full.protocolType, 4);
    EXPECT_EQ(full.transmissionPercent, 1.0f);
    EXPECT_EQ(full.sourceFileName, "n");
    EXPECT_EQ(full.fileFormat, "f");
    EXPECT_EQ(full.fileIdentifier, "i");
    ASSERT_TRUE(full.sourceTimestamp);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(*full.sourceTimestamp), 1588748889.5);
    EXPECT_EQ(full.message, "Failed:x");
    EXPECT_TRUE(full.sync);

    EXPECT_EQ(empty.rowid, 5);
    EXPECT_EQ(empty.serverID, std::nullopt);
    EXPECT_EQ(empty.targetServerID, std::nullopt);
    EXPECT_EQ(empty.sourcePath, std::nullopt);
    EXPECT_EQ(empty.targetPath, std::nullopt);
    EXPECT_EQ(empty.sourceFileName, std::nullopt);
    EXPECT_EQ(empty.fileFormat, std::nullopt);
    EXPECT_EQ(empty.fileIdentifier, std::nullopt);
    EXPECT_EQ(empty.message, std::nullopt);
    EXPECT_EQ(empty.transmissionPercent, 0.1f); // narrowed from the stored double
    ASSERT_TRUE(empty.sourceTimestamp);
    EXPECT_EQ(platform::unixTimeFromDate(*empty.sourceTimestamp), 0.0);
    EXPECT_FALSE(empty.sync); // 2 is not 1
}

TEST_F(TransmissionServiceTest, UpdateWritesEveryFieldButTheTargetServer)
{
    TransmissionInfo copy = waitingDownload("c.txt");
    copy.transmissionType = kTransmissionTypeCopy;
    copy.targetServerID = "original-target";
    ASSERT_TRUE(store.addTransmissionInfo(copy));
    ASSERT_TRUE(store.addTransmissionInfo(waitingDownload("other.txt")));

    // Read the row back to obtain its id, which the insert does not put into copy; the update
    // finds its row by that id.
    auto read = rows(kTransmissionTypeCopy, kTransmissionStatusWaiting);
    ASSERT_EQ(read.size(), 1u);
    TransmissionInfo row = read[0];
    row.serverID = "new-src";
    // Changed along with the other fields so that the checks below can show the update leaves this
    // column alone.
    row.targetServerID = "changed-target";
    row.sourcePath = std::nullopt;
    row.targetPath = "ftp://h/elsewhere/";
    row.protocolType = 5;
    row.transmissionType = kTransmissionTypeMove;
    row.transmissionStatus = kTransmissionStatusFinished;
    row.transmissionPercent = 1.0f;
    row.sourceFileName = "renamed";
    row.fileFormat = kTransmissionFileFormatFolder;
    row.fileIdentifier = std::nullopt;
    row.sourceTimestamp = std::nullopt;
    row.message = "Finished";
    // Unlike the insert, the update does store the sync flag, so this is how a row becomes synced.
    row.sync = true;
    row.targetName = "c-2";
    ASSERT_TRUE(store.updateTransmissionInfo(row));

    Reader reader;
    const std::string where = " FROM transmission_info_2 WHERE id=" + std::to_string(row.rowid);
    EXPECT_EQ(reader.column("SELECT target_server_uuid" + where), std::vector<std::string>{"original-target"});
    EXPECT_EQ(reader.column("SELECT sync" + where), std::vector<std::string>{"1"});
    EXPECT_EQ(reader.column("SELECT source_path" + where), std::vector<std::string>{"NULL"});
    EXPECT_EQ(reader.real("SELECT source_timestamp" + where), 0.0);

    // The type and status were changed too, so the row is now found under its new pair.
    auto moved = rows(kTransmissionTypeMove, kTransmissionStatusFinished);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].rowid, row.rowid);
    EXPECT_EQ(moved[0].serverID, "new-src");
    EXPECT_EQ(moved[0].targetServerID, "original-target");
    EXPECT_EQ(moved[0].sourcePath, std::nullopt);
    EXPECT_EQ(moved[0].targetPath, "ftp://h/elsewhere/");
    EXPECT_EQ(moved[0].protocolType, 5);
    EXPECT_EQ(moved[0].transmissionPercent, 1.0f);
    EXPECT_EQ(moved[0].sourceFileName, "renamed");
    EXPECT_EQ(moved[0].fileFormat, kTransmissionFileFormatFolder);
    EXPECT_EQ(moved[0].fileIdentifier, std::nullopt);
    EXPECT_EQ(moved[0].message, "Finished");
    EXPECT_TRUE(moved[0].sync);
    EXPECT_EQ(moved[0].targetName, "c-2");
    EXPECT_EQ(reader.column("SELECT target_name" + where), std::vector<std::string>{"c-2"});

    // The other row is untouched.
    EXPECT_EQ(names(rows(kTransmissionTypeDownload, kTransmissionStatusWaiting)),
              std::vector<std::string>{"other.txt"});
}

// Many rows in one transaction: all of them, or none when one cannot be
// stored (here the database may not grow, as on a full disk).
TEST_F(TransmissionServiceTest, ManyRowsAreAddedAllOrNone)
{
    std::vector<TransmissionInfo> infos;
    for (int i = 0; i < 500; ++i)
        infos.push_back(waitingDownload("f" + std::to_string(i) + ".txt"));
    // The batch call takes pointers, so infos must stay alive and unmodified in size until the
    // last call below.
    std::vector<const TransmissionInfo *> all;
    for (const auto &info : infos)
        all.push_back(&info);

    ASSERT_TRUE(db->openDB());
    int64_t pages = 0;
    // Setting the limit to the current page count stops the file from growing, so an insert that
    // needs a new page fails as on a full disk. The limit belongs to this connection, which is why
    // it is set through db, the one the store writes with.
    ASSERT_TRUE(db->query("PRAGMA page_count", {}, [&](const SqlRow &row) { pages = row.int64(0); }));
    ASSERT_TRUE(db->execDDL("PRAGMA max_page_count = " + std::to_string(pages)));
    EXPECT_FALSE(store.addTransmissionInfos(all));
    EXPECT_TRUE(store.lastFailureWasDiskFull());
    // The first rows may still fit into free space on existing pages, so an empty result shows
    // that they were rolled back and not just never written.
    EXPECT_TRUE(rows(kTransmissionTypeDownload, kTransmissionStatusWaiting).empty());

    // Lifts the limit so that the same batch can be tried again on the same connection.
    ASSERT_TRUE(db->execDDL("PRAGMA max_page_count = 1073741823"));
    EXPECT_TRUE(store.addTransmissionInfos(all));
    // A later success clears the disk-full state left by the failed batch.
    EXPECT_FALSE(store.lastFailureWasDiskFull());
    auto stored = rows(kTransmissionTypeDownload, kTransmissionStatusWaiting);
    ASSERT_EQ(stored.size(), 500u);
    EXPECT_EQ(stored.front().sourceFileName, "f499.txt");
    EXPECT_EQ(stored.back().sourceFileName, "f0.txt");
    // An empty batch counts as success.
    EXPECT_TRUE(store.addTransmissionInfos({}));
}

TEST_F(TransmissionServiceTest, StatusAndPercentProgressThroughUpdates)
{
    ASSERT_TRUE(store.addTransmissionInfo(waitingDownload("p.bin")));
    // at() throws on an empty list, which GoogleTest reports as a failure, where operator[] would
    // be undefined behaviour.
    TransmissionInfo row = rows(kTransmissionTypeDownload, kTransmissionStatusWaiting).at(0);
    Reader reader;
    const std::string where = " FROM transmission_info_2 WHERE id=" + std::to_string(row.rowid);

    row.transmissionStatus = kTransmissionStatusTransferring;
    row.message = "Downloading";
    // All four values are exact in binary, so they survive the trip from float to stored double
    // and back and can be compared for equality.
    for (float percent : {0.0f, 0.125f, 0.5f, 0.875f}) {
        row.transmissionPercent = percent;
        ASSERT_TRUE(store.updateTransmissionInfo(row));
        EXPECT_EQ(reader.real("SELECT transmission_percent" + where), double(percent));
        auto running = rows(kTransmissionTypeDownload, kTransmissionStatusTransferring);
        ASSERT_EQ(running.size(), 1u);
        EXPECT_EQ(running[0].transmissionPercent, percent);
        // The row has moved from one list to the other; an update that inserted a copy would leave
        // the waiting one behind.
        EXPECT_TRUE(rows(kTransmissionTypeDownload, kTransmissionStatusWaiting).empty());
    }
    row.transmissionStatus = kTransmissionStatusFailed;
    row.message = "Failed:timed out";
    ASSERT_TRUE(store.updateTransmissionInfo(row));
    EXPECT_EQ(reader.column("SELECT transmission_status" + where), std::vector<std::string>{"0"});
    EXPECT_EQ(reader.column("SELECT message" + where), std::vector<std::string>{"Failed:timed out"});

    // An update of a row that is gone changes nothing and adds nothing.
    TransmissionInfo ghost = row;
    // The table holds a single row, so this id matches nothing. An UPDATE that matches no row
    // still succeeds in SQL, hence the expected true.
    ghost.rowid = row.rowid + 100;
    ghost.message = "ghost";
    EXPECT_TRUE(store.updateTransmissionInfo(ghost));
    // No WHERE clause here, so a second row created by the ghost update would also appear.
    EXPECT_EQ(reader.column("SELECT message FROM transmission_info_2"),
              std::vector<std::string>{"Failed:timed out"});
}

TEST_F(TransmissionServiceTest, DeletesOneAllAndUnsynced)
{
    for (const char *name : {"a", "b", "c", "d"})
        ASSERT_TRUE(store.addTransmissionInfo(waitingDownload(name)));
    auto all = rows(kTransmissionTypeDownload, kTransmissionStatusWaiting);
    ASSERT_EQ(names(all), (std::vector<std::string>{"d", "c", "b", "a"}));

    // Delete one; deleting it again, or an unknown id, changes nothing.
    ASSERT_TRUE(store.deleteTransmissionInfoByRowID(all[1].rowid));
    EXPECT_TRUE(store.deleteTransmissionInfoByRowID(all[1].rowid));
    EXPECT_TRUE(store.deleteTransmissionInfoByRowID(123456));
    EXPECT_EQ(names(rows(kTransmissionTypeDownload, kTransmissionStatusWaiting)),
              (std::vector<std::string>{"d", "b", "a"}));

    // "d" synced by an update, "b" holding a stray 2, "a" plain.
    TransmissionInfo synced = all[0];
    synced.sync = true;
    ASSERT_TRUE(store.updateTransmissionInfo(synced));
    Reader reader;
    // Written through the second connection because sync is a bool in the record and cannot carry
    // a 2.
    reader.exec("UPDATE transmission_info_2 SET sync=2 WHERE id=" + std::to_string(all[2].rowid));

    // Only a sync of exactly 1 protects a row: "b" with 2 and "a" with 0 are removed, and "d"
    // stays.
    ASSERT_TRUE(store.deleteAllUnsyncedTransmissionInfo());
    EXPECT_EQ(reader.column("SELECT source_filename FROM transmission_info_2"), std::vector<std::string>{"d"});

    ASSERT_TRUE(store.deleteAllTransmissionInfo());
    EXPECT_EQ(reader.column("SELECT count(*) FROM transmission_info_2"), std::vector<std::string>{"0"});
    EXPECT_TRUE(rows(kTransmissionTypeDownload, kTransmissionStatusWaiting).empty());
}

// Runs a chain of operations, closing the database before each one, so each must open it by
// itself. The steps build on the rows left by the ones before, so their order matters.
TEST_F(TransmissionServiceTest, EveryOperationReopensAClosedDatabase)
{
    ASSERT_TRUE(store.addTransmissionInfo(waitingDownload("kept")));
    TransmissionInfo kept = rows(kTransmissionTypeDownload, kTransmissionStatusWaiting).at(0);

    struct Step {
        const char *name;
        // The lambdas capture by reference: the update step changes kept, and the later delete
        // uses its rowid. Both records must therefore be declared before the steps and outlive
        // them.
        std::function<void()> run;
        std::vector<std::string> namesAfter; // source_filename of the rows left, by id
    };
    TransmissionInfo second = waitingDownload("second");
    std::vector<Step> steps = {
        {"select", [&] { EXPECT_EQ(names(rows(2, 2)), std::vector<std::string>{"kept"}); }, {"kept"}},
        {"insert", [&] { EXPECT_TRUE(store.addTransmissionInfo(second)); }, {"kept", "second"}},
        {"update",
         [&] {
             kept.sourceFileName = "kept2";
             EXPECT_TRUE(store.updateTransmissionInfo(kept));
         },
         {"kept2", "second"}},
        {"delete one", [&] { EXPECT_TRUE(store.deleteTransmissionInfoByRowID(kept.rowid)); }, {"second"}},
        {"delete unsynced", [&] { EXPECT_TRUE(store.deleteAllUnsyncedTransmissionInfo()); }, {}},
        {"insert again", [&] { EXPECT_TRUE(store.addTransmissionInfo(second)); }, {"second"}},
        {"delete all", [&] { EXPECT_TRUE(store.deleteAllTransmissionInfo()); }, {}},
    };
    for (const Step &step : steps) {
        db->closeDB();
        ASSERT_FALSE(db->isOpened());
        step.run();
        EXPECT_TRUE(db->isOpened()) << step.name;
        // Closed again before reading, so the Reader sees what reached the file without help from
        // the store's connection.
        db->closeDB();
        Reader reader;
        EXPECT_EQ(reader.column("SELECT source_filename FROM transmission_info_2 ORDER BY id"), step.namesAfter)
            << step.name;
    }
}

TEST_F(TransmissionServiceTest, SharedStoreUsesTheSharedDatabase)
{
    auto shared = TransmissionService::sharedTransmissionService();
    // Both calls must return the same instance.
    ASSERT_EQ(shared, TransmissionService::sharedTransmissionService());
    DBManager::sharedDBManager()->closeDB(); // starts closed, as in the background
    ASSERT_TRUE(shared->addTransmissionInfo(waitingDownload("via-shared")));
    EXPECT_TRUE(DBManager::sharedDBManager()->isOpened());
    // The test's own connection to the same file sees the row.
    EXPECT_EQ(names(rows(kTransmissionTypeDownload, kTransmissionStatusWaiting)),
              std::vector<std::string>{"via-shared"});
    // The shared manager outlives this test, so close it here rather than leave it connected to
    // this test's database file.
    DBManager::sharedDBManager()->closeDB();
}

// A writer killed in the middle of a burst of inserts and updates leaves a
// sound database that holds every row it had committed.
TEST_F(TransmissionServiceTest, KilledWriterLosesNoCommittedRow)
{
    db->closeDB(); // no connection is carried across fork
    std::set<int> committed;
    for (int round = 0; round < 3; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            // Created after the fork, so the child works on a connection of its own.
            auto childDb = std::make_shared<DBManager>();
            TransmissionService childStore(childDb);
            for (int i = 0;; ++i) {
                // Unique across rounds as long as a round stays under a million rows: round 2 with
                // i = 7 gives 2000007.
                int serial = round * 1000000 + i;
                TransmissionInfo info = waitingDownload("row-" + std::to_string(serial));
                // The child leaves with _exit, which skips the exit handlers and static
                // destructors inherited from the test process. Distinct codes name the step that
                // failed; the parent prints the raw wait status, so code 2 appears as 512.
                if (!childStore.addTransmissionInfo(info))
                    _exit(2);
                // Progress written back as a running task would.
                TransmissionInfo progress = info;
                // Must be read right after the insert and on the same connection, since the record
                // passed to the insert does not receive the id.
                progress.rowid = int32_t(childDb->lastInsertRowId());
                progress.transmissionStatus = kTransmissionStatusTransferring;
                // Cycles through 0 to 0.99; i = 250 gives 0.5.
                progress.transmissionPercent = float(i % 100) / 100;
                if (!childStore.updateTransmissionInfo(progress))
                    _exit(4);
                // Sent only after both the insert and the update reported success, so a serial in
                // the pipe stands for a row that must survive the kill. So few bytes are written
                // to a pipe in one piece, never split.
                if (write(fds[1], &serial, sizeof serial) != sizeof serial)
                    _exit(3);
            }
        }
        // The parent has to drop its own copy of the write end; otherwise the pipe would never
        // report end of file, and the draining loop after the kill would block forever.
        close(fds[1]);
        int serial = 0;
        int received = 0;
        // Ends after 100 reports, or earlier at end of file if the child stopped by itself.
        while (received < 100 && read(fds[0], &serial, sizeof serial) == sizeof serial) {
            committed.insert(serial);
            ++received;
        }
        // Also succeeds if the child has already exited, because it has not been waited for yet;
        // the status check below tells the two cases apart.
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting here ensures that the child is dead, so nothing more is written to the pipe or
        // the database while the checks run.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended on its own: " << status;
        // Rows acknowledged while the reader was stopping still count.
        while (read(fds[0], &serial, sizeof serial) == sizeof serial)
            committed.insert(serial);
        close(fds[0]);
        EXPECT_EQ(received, 100);

        // The first connection after the kill. It is opened for reading and writing, so SQLite can
        // recover from a transaction the child left unfinished.
        Reader reader;
        EXPECT_EQ(reader.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << "round " << round;
        // May hold more than was reported, such as a row committed just before the kill whose
        // serial was not sent. The check therefore goes one way only: each reported row must be
        // present.
        std::set<std::string> present;
        for (const auto &name : reader.column("SELECT source_filename FROM transmission_info_2"))
            present.insert(name);
        for (int s : committed)
            EXPECT_TRUE(present.count("row-" + std::to_string(s))) << "lost row " << s << " in round " << round;
    }
    // The store itself still reads and writes the file.
    ASSERT_TRUE(store.addTransmissionInfo(waitingDownload("after")));
    // Only the front is compared: a child killed between an insert and its update leaves a row
    // that is still waiting, so the list can hold more than "after".
    EXPECT_EQ(names(rows(kTransmissionTypeDownload, kTransmissionStatusWaiting)).front(), "after");
}

} // namespace
