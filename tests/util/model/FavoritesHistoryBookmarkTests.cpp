/*
 * Tests the favourites, history and bookmark services over one shared database, with real files in
 * a throwaway container. Entries are added through a service, listed or queried back, and then
 * checked as raw rows. Local entries are filed under the server name "Local" and listed with type
 * 0, while the others are matched to a kind through the saved server record. Listing also tidies:
 * a favourite or history entry whose file is gone is deleted as the list is built, so the order of
 * listing and raw checks matters.
 */
#include "StoreTestSupport.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/BookmarkService.h"
#include "util/CommonUtils.h"
#include "util/FavoritesService.h"
#include "util/HistoryService.h"
#include "util/ServerInfoService.h"

#include <gtest/gtest.h>

namespace fs = platform::fs;
using storetest::RawDatabase;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// One open database with the three services on top, and helpers that create the files and servers
// the entries refer to.
class SmallStores : public ::testing::Test {
protected:
    // Must stay first: the services below are initialized from f.db, and members are built in
    // declaration order.
    storetest::StoreFixtureBase f;
    FavoritesService favorites{f.db};
    HistoryService history{f.db};
    BookmarkService bookmarks{f.db};

    // Creates the file along with its parent folders and returns the absolute path. It uses EXPECT
    // because gtest's ASSERT macros only work in functions returning void.
    std::string document(const std::string &name, const std::string &contents = "data")
    {
        std::string file = platform::path::stringByAppendingPathComponent(CommonUtils::getDocFolderPath(), name);
        fs::createDirectory(platform::path::stringByDeletingLastPathComponent(file));
        EXPECT_FALSE(fs::writeFileAtomically(file, contents));
        return file;
    }

    // Creates a file in the app's cache folder, where the tests put downloads from a server; the
    // first part of the relative path is that server's id.
    std::string cached(const std::string &relative)
    {
        std::string file = CommonUtils::getAppCacheFolderPath() + "/" + relative;
        fs::createDirectory(platform::path::stringByDeletingLastPathComponent(file));
        EXPECT_FALSE(fs::writeFileAtomically(file, "cached"));
        return file;
    }

    // Saves a server record. Entries carrying its id can be listed by kind only once this record
    // exists.
    void addServer(const std::string &id, int32_t type)
    {
        auto server = ServerInfo::init();
        server->setServerID(id);
        server->setProtocolType(type);
        ASSERT_TRUE(ServerInfoService(f.db).saveServerInfo(server));
    }

    // Keeps the order of the list, so comparing the result also checks the sorting.
    static std::vector<std::string> names(const KQMetadataList &entries)
    {
        std::vector<std::string> out;
        for (const auto &e : entries)
            out.push_back(e->name);
        return out;
    }
};

} // namespace

TEST_F(SmallStores, FavouritesAreStoredRelativeToTheContainer)
{
    std::string file = document("Sub/a.txt");
    favorites.favoriteFileWithPathWithServerID(file, "Local");
    RawDatabase raw(storetest::databaseFile());
    // The container's own path is cut off on saving and put back on listing, which is why the full
    // path is expected again below.
    EXPECT_EQ(raw.rows("SELECT file_path, server_uuid FROM favorites"), (Rows{{"/Documents/Sub/a.txt", "Local"}}));
    EXPECT_TRUE(favorites.isFavoriteFile(file));
    EXPECT_FALSE(favorites.isFavoriteFile(document("b.txt")));

    auto listed = favorites.getFavoritesByProtocolType(0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->path, file);
    EXPECT_EQ(listed[0]->name, "a.txt");
    EXPECT_EQ(listed[0]->fileType, KQFileTypeText);
    EXPECT_TRUE(listed[0]->isLocalFile);
}

TEST_F(SmallStores, AFileNameContainingTheContainerNameStaysWhole)
{
    // Puts the container's name into a folder and a file name as well. Only the leading container
    // path may be cut: with a container /t/C, the file /t/C/Documents/C/copy of C.txt must be
    // stored as /Documents/C/copy of C.txt, not with each "C" taken out.
    std::string containerName = platform::path::lastPathComponent(CommonUtils::getAppFolderPath());
    std::string file = document(containerName + "/copy of " + containerName + ".txt");
    favorites.favoriteFileWithPathWithServerID(file, "Local");
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.rows("SELECT file_path FROM favorites"),
              (Rows{{"/Documents/" + containerName + "/copy of " + containerName + ".txt"}}));
    auto listed = favorites.getFavoritesByProtocolType(0);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->path, file);
}

TEST_F(SmallStores, MarkingTwiceThenUnmarkingOnceLeavesNoRow)
{
    std::string file = document("twice.pdf");
    favorites.favoriteFileWithPathWithServerID(file, "Local");
    favorites.favoriteFileWithPathWithServerID(file, "Local");
    RawDatabase raw(storetest::databaseFile());
    // Marking does not check for an existing row, so two marks make two rows; unmarking deletes by
    // path and removes both at once.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM favorites"), 2);
    favorites.unfavoriteFileWithPath(file);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM favorites"), 0);
    EXPECT_FALSE(favorites.isFavoriteFile(file));
}

TEST_F(SmallStores, FavouriteOfADeletedFileDisappears)
{
    std::string kept = document("kept.txt");
    std::string gone = document("gone.txt");
    favorites.favoriteFileWithPathWithServerID(kept, "Local");
    favorites.favoriteFileWithPathWithServerID(gone, "Local");
    ASSERT_FALSE(fs::removeItem(gone));
    // This listing is what deletes the row of the removed file, so it has to run before the raw
    // check below.
    EXPECT_EQ(names(favorites.getFavoritesByProtocolType(0)), (std::vector<std::string>{"kept.txt"}));
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.rows("SELECT file_path FROM favorites"), (Rows{{"/Documents/kept.txt"}}));
}

TEST_F(SmallStores, FavouritesOfServersAreListedByTheirKind)
{
    addServer("FTP-1", ServerProtocolFTP);
    addServer("SMB-1", ServerProtocolSMB);
    std::string ftpFile = cached("FTP-1/host/x.mp3");
    std::string smbFile = cached("SMB-1/host/y.jpg");
    // No server with this id is saved, so its kind cannot be determined.
    std::string orphan = cached("REMOVED/host/z.txt");
    std::string local = document("l.txt");
    favorites.favoriteFileWithPathWithServerID(ftpFile, "FTP-1");
    favorites.favoriteFileWithPathWithServerID(smbFile, "SMB-1");
    favorites.favoriteFileWithPathWithServerID(orphan, "REMOVED");
    favorites.favoriteFileWithPathWithServerID(local, "Local");

    auto ftp = favorites.getFavoritesByProtocolType(ServerProtocolFTP);
    ASSERT_EQ(names(ftp), (std::vector<std::string>{"x.mp3"}));
    EXPECT_FALSE(ftp[0]->isLocalFile);
    EXPECT_EQ(names(favorites.getFavoritesByProtocolType(ServerProtocolSMB)), (std::vector<std::string>{"y.jpg"}));
    EXPECT_EQ(names(favorites.getFavoritesByProtocolType(0)), (std::vector<std::string>{"l.txt"}));
    // A kind with no saved server yields an empty list, not an error.
    EXPECT_TRUE(favorites.getFavoritesByProtocolType(ServerProtocolDropbox).empty());
    // The favourite of a server that no longer exists is neither listed nor
    // removed.
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM favorites WHERE server_uuid='REMOVED'"), 1);
}

TEST_F(SmallStores, LocalFavouriteSurvivesAMoveOfTheContainer)
{
    std::string file = document("moved/keep.txt", "content");
    favorites.favoriteFileWithPathWithServerID(file, "Local");
    // Closed before the copy, so that the file is copied with no connection open on it.
    f.db->closeDB();

    // The whole container moves to a folder of another name.
    testsupport::ScopedContainer second;
    std::string newHome = second.home() + "/renamed-container";
    ASSERT_FALSE(fs::copyItem(f.container.home(), newHome));
    // From here all paths are derived from the new home, so the manager created next opens the
    // copied database.
    ASSERT_FALSE(platform::Container::shared().setHome(newHome));

    auto db = std::make_shared<DBManager>();
    ASSERT_TRUE(db->openDB());
    auto listed = FavoritesService(db).getFavoritesByProtocolType(0);
    ASSERT_EQ(listed.size(), 1u);
    // The stored relative path is joined to the new home; an absolute path saved earlier would
    // still point into the old container.
    EXPECT_EQ(listed[0]->path, newHome + "/Documents/moved/keep.txt");
    EXPECT_TRUE(FavoritesService(db).isFavoriteFile(newHome + "/Documents/moved/keep.txt"));
    db->closeDB();
}

TEST_F(SmallStores, HistoryListsNewestFirstAndDropsMissingFiles)
{
    std::string first = document("1.txt");
    std::string second = document("2.txt");
    std::string third = document("3.txt");
    for (const auto &file : {first, second, third})
        history.addHistoryWithPathWithServerID(file, "Local");
    ASSERT_FALSE(fs::removeItem(second));

    // Three files were added in the order 1, 2, 3 and the second was deleted, which leaves 3 and
    // then 1.
    EXPECT_EQ(names(history.getHistoryByProtocolType(0)), (std::vector<std::string>{"3.txt", "1.txt"}));
    RawDatabase raw(storetest::databaseFile());
    auto rows = raw.rows("SELECT file_path, server_uuid FROM history ORDER BY id");
    // Unlike favourites, history keeps the absolute path. The entry of the deleted file was
    // removed by the listing above.
    EXPECT_EQ(rows, (Rows{{first, "Local"}, {third, "Local"}}));
    // Stamped with the time of adding, in seconds since 1970.
    double stamp = std::stod(raw.rows("SELECT timestamp FROM history LIMIT 1")[0][0]);
    // Rules out a stamp counted from 2001, which is 978,307,200 smaller: 1.7e9 would become about
    // 0.72e9 and fail.
    EXPECT_GT(stamp, 1.6e9);
}

TEST_F(SmallStores, HistoryOfServersJoinsTheirKind)
{
    addServer("FTP-2", ServerProtocolFTP);
    addServer("GD-1", ServerProtocolGoogleDrive);
    std::string ftpFile = cached("FTP-2/host/a.txt");
    // The name on disk is an identifier, a dot, then the real name. Only the part up to the first
    // dot is dropped, so ".pdf" survives; the file without a dot is shown under its whole name.
    std::string driveFile = cached("GD-1/0BxFileId.Quarterly report.pdf");
    std::string driveNoDot = cached("GD-1/nodot");
    history.addHistoryWithPathWithServerID(ftpFile, "FTP-2");
    history.addHistoryWithPathWithServerID(driveFile, "GD-1");
    history.addHistoryWithPathWithServerID(driveNoDot, "GD-1");

    EXPECT_EQ(names(history.getHistoryByProtocolType(ServerProtocolFTP)), (std::vector<std::string>{"a.txt"}));
    // Cached document-service files show the name after their identifier.
    EXPECT_EQ(names(history.getHistoryByProtocolType(ServerProtocolGoogleDrive)),
              (std::vector<std::string>{"nodot", "Quarterly report.pdf"}));
    // Type 0 means local entries only, not entries of every kind.
    EXPECT_TRUE(history.getHistoryByProtocolType(0).empty());
}

TEST_F(SmallStores, HistoryRecordsAndDeletesByPathAndIgnoresEmptyPaths)
{
    std::string file = document("r.txt");
    EXPECT_FALSE(history.isRecorded(file));
    history.addHistoryWithPathWithServerID(file, "Local");
    history.addHistoryWithPathWithServerID(file, "Local");
    EXPECT_TRUE(history.isRecorded(file));
    // An empty path is neither recorded nor matched on deletion: the count stays at the two rows
    // added above, and deleting by the real path then removes both.
    history.addHistoryWithPathWithServerID("", "Local");
    EXPECT_FALSE(history.isRecorded(""));
    history.deleteHistoryWithPath("");
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history"), 2);
    history.deleteHistoryWithPath(file);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history"), 0);
    EXPECT_FALSE(history.isRecorded(file));
}

TEST_F(SmallStores, PruningKeepsTheNewestThreeHundredAndOne)
{
    struct Case {
        int rows;
        int64_t smallestKept;
    };
    // At most 301 rows survive. With 302 rows only id 1 goes; with 450 the smallest id kept is
    // 150, as 450 - 150 + 1 = 301.
    const Case cases[] = {{0, 0}, {300, 1}, {301, 1}, {302, 2}, {450, 150}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        RawDatabase raw(storetest::databaseFile());
        // One transaction keeps hundreds of inserts quick. It must be committed before pruning,
        // which runs on the manager's own connection and would not see uncommitted rows.
        raw.exec("BEGIN");
        raw.exec("DELETE FROM history");
        // All rows get the same timestamp 0, so age must be judged by id, the larger being newer.
        for (int id = 1; id <= c.rows; ++id)
            raw.exec("INSERT INTO history (id, file_path, server_uuid, timestamp) VALUES (" + std::to_string(id) +
                     ", '/p" + std::to_string(id) + "', 'Local', 0)");
        raw.exec("COMMIT");
        history.deleteOldHistory();
        // The empty case is handled apart because the formula would give 0 - 0 + 1 = 1.
        EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history"), c.rows == 0 ? 0 : c.rows - c.smallestKept + 1);
        if (c.rows > 0) {
            EXPECT_EQ(raw.scalar("SELECT MIN(id) FROM history"), c.smallestKept);
            EXPECT_EQ(raw.scalar("SELECT MAX(id) FROM history"), c.rows);
        }
    }
}

TEST_F(SmallStores, BookmarksComeBackByPage)
{
    // No such file is created; storing and listing bookmarks does not depend on the file being
    // there.
    const std::string pdf = "/docs/book.pdf";
    // Added out of order, so the ascending result below comes from sorting, not from the order of
    // insertion.
    for (int page : {12, 3, 40, 7})
        bookmarks.bookmarkPageWithFilePath(page, pdf);
    bookmarks.bookmarkPageWithFilePath(1, "/docs/other.pdf");
    auto marks = bookmarks.bookmarksOnFile(pdf);
    std::vector<int32_t> pages;
    for (const auto &b : marks)
        pages.push_back(b.bookmarkPage);
    EXPECT_EQ(pages, (std::vector<int32_t>{3, 7, 12, 40}));

    // marks[1] is page 7 in the sorted list. Deletion goes by the bookmark's id, so the file's
    // other bookmarks remain.
    bookmarks.deleteBookmark(marks[1]);
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.rows("SELECT bookmark_page FROM bookmarks WHERE file_path='/docs/book.pdf' ORDER BY bookmark_page"),
              (Rows{{"3"}, {"12"}, {"40"}}));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM bookmarks WHERE id=" + std::to_string(marks[1].bookmarkID)), 0);
}
