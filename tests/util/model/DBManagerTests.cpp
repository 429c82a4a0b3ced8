/*
 * Tests the SQLite layer under the stores: opening and closing, the table layout, upgrading an
 * older table, bound values, transactions, and use while closed or from several threads. Work goes
 * in through DBManager, directly or by way of the services sharing it, and is then checked through
 * a RawDatabase opened on the same file, so the layer never vouches for itself. A container has to
 * exist before a database is opened, because the file path is derived from it.
 */
#include "StoreTestSupport.h"

#include "platform/foundation/FileManager.h"
#include "util/BookmarkService.h"
#include "util/CommonUtils.h"
#include "util/FavoritesService.h"
#include "util/HistoryService.h"
#include "util/ServerInfoService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using storetest::RawDatabase;

namespace {

// Pairs of table name and the exact text SQLite keeps in sqlite_master. Both the wording and the
// order count: the test compares the text literally and lists tables by rowid, that is in order of
// creation.
const char *kExpectedSchema[][2] = {
    {"bookmarks", "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, file_path TEXT, bookmark_page INTEGER)"},
    {"server_info",
     "CREATE TABLE server_info (id INTEGER PRIMARY KEY, server_uuid TEXT, protocol_type INTEGER, display_name TEXT)"},
    {"server_props", "CREATE TABLE server_props (id INTEGER PRIMARY KEY, server_uuid TEXT, key TEXT, value TEXT)"},
    {"ads_2", "CREATE TABLE ads_2 (id INTEGER PRIMARY KEY, app_id INTEGER UNIQUE, link TEXT, image_name TEXT, "
              "version INTEGER, adtype INTEGER, ad_percentage INTEGER, title TEXT, message TEXT, status INTEGER)"},
    {"transmission_info_2",
     "CREATE TABLE transmission_info_2 (id INTEGER PRIMARY KEY, server_uuid TEXT, target_server_uuid TEXT, "
     "source_path TEXT, target_path TEXT, protocol_type INTEGER, transmission_type INTEGER, transmission_status "
     "INTEGER, transmission_percent FLOAT, source_filename TEXT, file_format TEXT, file_identifier TEXT, "
     "source_timestamp REAL, message TEXT, sync INTEGER, target_name TEXT)"},
    {"favorites", "CREATE TABLE favorites (id INTEGER PRIMARY KEY, file_path TEXT, server_uuid TEXT)"},
    {"history", "CREATE TABLE history (id INTEGER PRIMARY KEY, file_path TEXT, server_uuid TEXT, timestamp REAL)"},
};

} // namespace

TEST(DBManager, OpeningCreatesTheDatabaseFileWithItsSevenTables)
{
    testsupport::ScopedContainer container;
    DBManager db;
    EXPECT_FALSE(db.isOpened());
    EXPECT_EQ(db.getDatabase(), nullptr);
    ASSERT_TRUE(db.openDB());
    EXPECT_TRUE(db.isOpened());
    EXPECT_NE(db.getDatabase(), nullptr);
    // Written out by hand so that a moved database file is noticed; an install looking elsewhere
    // would no longer find its stored rows.
    std::string file = CommonUtils::getDocFolderPath() + "/.myDoc/db/db.sqlite";
    EXPECT_EQ(storetest::databaseFile(), file);
    EXPECT_TRUE(platform::fs::isRegularFile(file));

    RawDatabase raw(file);
    auto tables = raw.rows("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY rowid");
    // Asserted, not expected, because the loop below indexes the schema array with the number of
    // tables found.
    ASSERT_EQ(tables.size(), std::size(kExpectedSchema));
    for (size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i][0], kExpectedSchema[i][0]);
        EXPECT_EQ(tables[i][1], kExpectedSchema[i][1]);
    }
    // No index beyond the one the UNIQUE column brings.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 0);
}

TEST(DBManager, OpeningTwiceAndClosingTwice)
{
    testsupport::ScopedContainer container;
    DBManager db;
    ASSERT_TRUE(db.openDB());
    sqlite3 *first = db.getDatabase();
    EXPECT_TRUE(db.openDB());
    // A second open keeps the existing handle. A new one would leave the first unclosed and cut
    // off code still holding it.
    EXPECT_EQ(db.getDatabase(), first);
    db.closeDB();
    EXPECT_FALSE(db.isOpened());
    EXPECT_EQ(db.getDatabase(), nullptr);
    // Closing an already closed database does nothing.
    db.closeDB();
    EXPECT_FALSE(db.isOpened());
}

TEST(DBManager, ReopeningKeepsTheRowsOfAnEarlierRun)
{
    testsupport::ScopedContainer container;
    {
        // Held by shared_ptr because the services take shared ownership of the manager.
        auto db = std::make_shared<DBManager>();
        ASSERT_TRUE(db->openDB());
        HistoryService(db).addHistoryWithPathWithServerID("/x", "Local");
        db->closeDB();
    }
    DBManager again;
    ASSERT_TRUE(again.openDB());
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history"), 1);
    // Still seven: opening an existing file must neither fail on its tables nor add to them.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 7);
}

// A queue stored by an earlier version (without the folder-name column)
// gets the column on open and keeps its rows; the column is added once.
TEST(DBManager, AnEarlierQueueTableGetsTheAddedColumnAndKeepsItsRows)
{
    testsupport::ScopedContainer container;
    {
        // An empty file is an empty database.
        std::ofstream(storetest::databaseFile()).flush();
        RawDatabase raw(storetest::databaseFile());
        // The queue table as it is expected today, but lacking its last column, target_name.
        raw.exec("CREATE TABLE transmission_info_2 (id INTEGER PRIMARY KEY, server_uuid TEXT, target_server_uuid "
                 "TEXT, source_path TEXT, target_path TEXT, protocol_type INTEGER, transmission_type INTEGER, "
                 "transmission_status INTEGER, transmission_percent FLOAT, source_filename TEXT, file_format TEXT, "
                 "file_identifier TEXT, source_timestamp REAL, message TEXT, sync INTEGER)");
        raw.exec("INSERT INTO transmission_info_2 (source_filename, transmission_status) VALUES ('kept', 2)");
    }
    // The first open adds the column and the second must notice that it is there, as SQLite
    // rejects adding a column name twice.
    for (int open = 0; open < 2; ++open) {
        DBManager db;
        ASSERT_TRUE(db.openDB());
    }
    RawDatabase raw(storetest::databaseFile());
    auto rows = raw.rows("SELECT source_filename, transmission_status, target_name FROM transmission_info_2");
    ASSERT_EQ(rows.size(), 1u);
    // Rows from before the change get NULL in the new column, which the raw reader renders as the
    // text "NULL".
    EXPECT_EQ(rows[0], (std::vector<std::string>{"kept", "2", "NULL"}));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM pragma_table_info('transmission_info_2') WHERE name='target_name'"), 1);
}

TEST(DBManager, AFailedOpenLeavesTheDatabaseClosed)
{
    testsupport::ScopedContainer container;
    // A folder where the database file should be: SQLite cannot open it.
    ASSERT_FALSE(platform::fs::createDirectory(CommonUtils::getDBFolderPath() + "/db.sqlite"));
    DBManager db;
    EXPECT_FALSE(db.openDB());
    EXPECT_FALSE(db.isOpened());
    // SQLite usually hands out a handle even when opening fails. The manager must not keep it, or
    // isOpened and getDatabase would contradict each other.
    EXPECT_EQ(db.getDatabase(), nullptr);
    EXPECT_FALSE(db.run("CREATE TABLE t (x)"));
}

TEST(DBManager, ValuesAreBoundNeverPastedIntoTheStatement)
{
    storetest::StoreFixtureBase f;
    // Pasted between quotes, this text would end the literal and drop the table. Bound as a
    // parameter it is plain data and comes back character for character.
    const std::string hostile = "x'); DROP TABLE history; --";
    ASSERT_TRUE(f.db->run("INSERT INTO history (file_path, server_uuid, timestamp) VALUES (?, ?, ?)",
                          {hostile, std::string("Local"), 1.5}));
    RawDatabase raw(storetest::databaseFile());
    auto rows = raw.rows("SELECT file_path, server_uuid, timestamp FROM history");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], hostile);
    EXPECT_EQ(rows[0][2], "1.5");
}

TEST(DBManager, StatementHelperAnswersFailuresAndNulls)
{
    storetest::StoreFixtureBase f;
    EXPECT_FALSE(f.db->run("NOT SQL AT ALL"));
    bool called = false;
    // When the statement cannot be prepared the callback is not called, so the return value is
    // what separates a failure from a result without rows.
    EXPECT_FALSE(f.db->query("SELECT nothing FROM nowhere", {}, [&](const SqlRow &) { called = true; }));
    EXPECT_FALSE(called);
    // A constraint failure is a failed write.
    ASSERT_TRUE(f.db->run("INSERT INTO ads_2 (app_id) VALUES (?)", {int32_t(7)}));
    // app_id is UNIQUE, so the second 7 is refused and run reports false.
    EXPECT_FALSE(f.db->run("INSERT INTO ads_2 (app_id) VALUES (?)", {int32_t(7)}));

    // std::monostate binds NULL. 1 << 40 is 1,099,511,627,776, whose low 32 bits are all zero, so
    // a page number narrowed to 32 bits on the way in or out would come back as 0.
    ASSERT_TRUE(f.db->run("INSERT INTO bookmarks (file_path, bookmark_page) VALUES (?, ?)", {std::monostate{}, int64_t(1) << 40}));
    // Starts with a value, so that finding nullopt afterwards proves the callback ran and saw the
    // NULL.
    std::optional<std::string> text = "unset";
    int64_t page = 0;
    EXPECT_TRUE(f.db->query("SELECT file_path, bookmark_page FROM bookmarks", {}, [&](const SqlRow &row) {
        text = row.text(0);
        page = row.int64(1);
        EXPECT_TRUE(row.isNull(0));
    }));
    EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(page, int64_t(1) << 40);
}

TEST(DBManager, TransactionsCommitOrRollBackWhole)
{
    storetest::StoreFixtureBase f;
    // The callback's result decides: true commits, false rolls back, and transaction passes the
    // outcome on.
    EXPECT_TRUE(f.db->transaction([&] {
        return f.db->run("INSERT INTO favorites (file_path, server_uuid) VALUES ('/a', 'Local')") &&
               f.db->run("INSERT INTO favorites (file_path, server_uuid) VALUES ('/b', 'Local')");
    }));
    // The insert of '/c' succeeds before the second statement fails, so its absence below shows
    // that the rollback undid finished work too.
    EXPECT_FALSE(f.db->transaction([&] {
        return f.db->run("INSERT INTO favorites (file_path, server_uuid) VALUES ('/c', 'Local')") &&
               f.db->run("INSERT INTO no_such_table VALUES (1)");
    }));
    RawDatabase raw(storetest::databaseFile());
    auto rows = raw.rows("SELECT file_path FROM favorites ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "/a");
    EXPECT_EQ(rows[1][0], "/b");
}

TEST(DBManager, EveryStoreAnswersEmptyAndWritesNothingWhileClosed)
{
    storetest::StoreFixtureBase f;
    // Rows made while open, so that a closed store has something to hide.
    std::string file = CommonUtils::getDocFolderPath() + "/kept.txt";
    // The file must really exist, since listing favourites or history drops entries whose file is
    // gone.
    ASSERT_FALSE(platform::fs::writeFileAtomically(file, "x"));
    FavoritesService favorites(f.db);
    HistoryService history(f.db);
    BookmarkService bookmarks(f.db);
    ServerInfoService servers(f.db);
    auto server = ServerInfo::init();
    server->setServerID("CLOSED-TEST");
    server->setProtocolType(ServerProtocolFTP);
    // The single property given here becomes the single server_props row counted below.
    server->setValueForKey("host", SMB_SERVER_ADDR_KEY);
    ASSERT_TRUE(servers.saveServerInfo(server));
    favorites.favoriteFileWithPathWithServerID(file, "Local");
    history.addHistoryWithPathWithServerID(file, "Local");
    bookmarks.bookmarkPageWithFilePath(3, file);

    // From here to the reopening every call must be harmless: reads answer empty, false or null,
    // and writes change nothing.
    f.db->closeDB();
    EXPECT_TRUE(favorites.getFavoritesByProtocolType(0).empty());
    EXPECT_FALSE(favorites.isFavoriteFile(file));
    EXPECT_TRUE(history.getHistoryByProtocolType(0).empty());
    EXPECT_FALSE(history.isRecorded(file));
    EXPECT_TRUE(bookmarks.bookmarksOnFile(file).empty());
    EXPECT_TRUE(servers.allServerInfos().empty());
    EXPECT_EQ(servers.serverInfoWithServerID("CLOSED-TEST"), nullptr);
    EXPECT_TRUE(servers.serverInfosWithProtocolType(ServerProtocolFTP).empty());

    // Most of these methods return nothing, so only the raw look at the tables below can show
    // whether a write got through.
    favorites.favoriteFileWithPathWithServerID(file + "2", "Local");
    favorites.unfavoriteFileWithPath(file);
    history.addHistoryWithPathWithServerID(file + "2", "Local");
    history.deleteHistoryWithPath(file);
    history.deleteOldHistory();
    bookmarks.bookmarkPageWithFilePath(9, file);
    // Aims at id 1, the id SQLite gives the first row of an empty table, so a delete that slipped
    // through would remove the bookmark of page 3.
    bookmarks.deleteBookmark(Bookmark{1, "", 3});
    auto other = ServerInfo::init();
    other->setServerID("NEW-WHILE-CLOSED");
    EXPECT_FALSE(servers.saveServerInfo(other));
    // Changes the object in memory only; the stored display name must still be empty further down.
    server->setDisplayName("renamed");
    EXPECT_FALSE(servers.updateServerInfo(server));
    EXPECT_FALSE(servers.deleteServerInfo(server));

    RawDatabase raw(storetest::databaseFile());
    // Favourites are stored relative to the container, hence "/Documents/kept.txt" and not the
    // full path.
    EXPECT_EQ(raw.rows("SELECT file_path FROM favorites"), (std::vector<std::vector<std::string>>{{"/Documents/kept.txt"}}));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history"), 1);
    EXPECT_EQ(raw.rows("SELECT bookmark_page FROM bookmarks"), (std::vector<std::vector<std::string>>{{"3"}}));
    EXPECT_EQ(raw.rows("SELECT server_uuid, display_name FROM server_info"),
              (std::vector<std::vector<std::string>>{{"CLOSED-TEST", ""}}));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM server_props"), 1);

    // Opening again restores normal answers.
    ASSERT_TRUE(f.db->openDB());
    EXPECT_EQ(favorites.getFavoritesByProtocolType(0).size(), 1u);
    EXPECT_TRUE(history.isRecorded(file));
    EXPECT_EQ(servers.allServerInfos().size(), 1u);
}

TEST(DBManager, ClosingWhileOtherThreadsRunStatementsIsSafe)
{
    storetest::StoreFixtureBase f;
    HistoryService history(f.db);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value because the loop changes it while earlier workers run; everything
        // else is shared by reference.
        workers.emplace_back([&, t] {
            int i = 0;
            while (!stop) {
                // Mostly reads, with a write now and then.
                if (i % 16 == 0)
                    history.addHistoryWithPathWithServerID("/w" + std::to_string(t) + "/" + std::to_string(i), "Local");
                // The result is ignored, as it may be true or false depending on whether the
                // database happens to be open at that moment.
                history.isRecorded("/w0/0");
                ++i;
                ++answered;
            }
        });
    }
    // Each round ends with the database open, so the workers' last calls can reach the file.
    for (int round = 0; round < 100; ++round) {
        f.db->closeDB();
        ASSERT_TRUE(f.db->openDB());
    }
    // Let every worker finish at least a few statements with the database open.
    while (answered < 300)
        std::this_thread::yield();
    stop = true;
    for (auto &w : workers)
        w.join();
    RawDatabase raw(storetest::databaseFile());
    // No exact count is possible: a write that meets a closed database is dropped.
    EXPECT_GT(raw.scalar("SELECT COUNT(*) FROM history"), 0);
    // SQLite answers a single row "ok" when it finds no damage to the file.
    EXPECT_EQ(raw.rows("PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
}
