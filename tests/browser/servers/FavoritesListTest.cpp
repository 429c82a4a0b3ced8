// The favourites list through the stand-in on both idioms: its sections,
// unfavouriting, the rows' icons and size texts, opening a local and a
// remote favourite in the viewer pane, and the "Text Editor" answer.
#include "tests/browser/remote/RemoteBrowserTestKit.h"
#include "tests/browser/servers/ServerScreensTestKit.h"

#include "browser/servers/FavoritesViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"
#include "util/FavoritesService.h"
#include "util/FileService.h"
#include "util/RemoteCache.h"
#include "util/ServerInfoService.h"

#include <filesystem>
#include <fstream>

namespace serverstest {
namespace {

using browsertest::queryDatabase;

// Makes the parent folders first, because an ofstream cannot create them. The content is size
// copies of 'x', so the size texts of the rows can be worked out from the argument. The temporary
// stream closes at the end of its statement, so the bytes are written before the path is returned.
std::string writeBytes(const std::string &path, size_t size)
{
    platform::fs::createDirectory(platform::path::stringByDeletingLastPathComponent(path), true);
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
}

class FavoritesListTest : public ServerScreensTest {
protected:
    void SetUp() override
    {
        // storeServer belongs to the base fixture, so that fixture is set up before the server is
        // stored.
        ServerScreensTest::SetUp();
        docs = CommonUtils::getDocFolderPath();
        server = storeServer("remote", SETTING_PROTOCOL_FTP);
    }
    // serverID is "Local" for a file in the documents folder, or the stored server's ID for a
    // cached copy. It decides the section the row lands in: 0 for "Local", 1 for a server.
    void favorite(const std::string &path, const std::string &serverID)
    {
        FavoritesService::sharedFavoritesService()->favoriteFileWithPathWithServerID(path, serverID);
    }
    // A file in the server's cache, as a downloaded copy lies there.
    std::string cachedCopy(const std::string &name, size_t size)
    {
        return writeBytes(RemoteCache::cacheRootFolderWithServerInfo(server) + "/served/" + name, size);
    }
    // Opens the favourites through the toolbar button of the server list. The cast gives null when
    // another screen is on top, so callers assert the result before using it. Tests that need rows
    // save their favourites before calling this.
    std::shared_ptr<FavoritesViewController> showFavorites()
    {
        showList();
        drive("button <favorites_bar.png>\n");
        return std::dynamic_pointer_cast<FavoritesViewController>(top());
    }
    // A table view has no cell for a row that is off screen, so the row is scrolled into view
    // first. The scroll is not animated, so the offset is in place when the cell is asked for.
    UITableViewCellPtr rowCell(const std::shared_ptr<FavoritesViewController> &screen, int section, int row)
    {
        NSIndexPath ip{section, row};
        screen->tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(ip, UITableViewScrollPosition::None, false);
        return screen->tableView()->cellForRowAtIndexPath(ip);
    }
    // Collects the texts of the labels the row adds itself, leaving out the two built-in labels
    // and empty ones. Callers index the result, with the name at 0 and the size at 2, so a label
    // that turns empty shifts those behind it.
    static std::vector<std::string> labels(const UITableViewCellPtr &cell)
    {
        std::vector<std::string> out;
        for (auto &label : cell->subviewsOfType<UILabel>())
            if (label != cell->textLabel() && label != cell->detailTextLabel() && !label->text().empty())
                out.push_back(label->text());
        return out;
    }
    // Looks only at the direct children of the tagged container and answers the first image view,
    // or null when the container or the image is absent.
    static std::shared_ptr<UIImageView> icon(const UITableViewCellPtr &cell)
    {
        auto container = cell->contentView()->viewWithTag(FavoriteRows::kContainerTag);
        if (!container)
            return nullptr;
        for (auto &sub : container->subviews())
            if (auto image = std::dynamic_pointer_cast<UIImageView>(sub))
                return image;
        return nullptr;
    }

    std::string docs;
    ServerInfoPtr server;
};

TEST_P(FavoritesListTest, WithNoFavoritesBothHeadersStillShow)
{
    auto screen = showFavorites();
    ASSERT_TRUE(screen);
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Favorites");
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*table, 0), "Local");
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*table, 1), "FTP Server");
    EXPECT_EQ(table->rowHeight(), 70);
}

TEST_P(FavoritesListTest, SwipeUnfavoritesTheRowAndKeepsTheFile)
{
    std::string kept = writeBytes(docs + "/kept.txt", 10);
    std::string gone = writeBytes(docs + "/gone.txt", 10);
    std::string remote = cachedCopy("remote.txt", 10);
    favorite(kept, "Local");
    favorite(gone, "Local");
    favorite(remote, server->serverID());
    auto screen = showFavorites();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->localFavorites()->size(), 2u);
    // The order of the two rows is not assumed. If kept.txt comes first, goneRow is 1 and the
    // script swipes row 0.1.
    int goneRow = (*screen->localFavorites())[0]->name == "gone.txt" ? 0 : 1;
    auto out = drive("swipe 0." + std::to_string(goneRow) + "\ntap Delete\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ((*screen->localFavorites())[0]->name, "kept.txt");
    // Only the record goes: the file itself must survive the unfavouriting.
    EXPECT_TRUE(platform::fs::existsAtPath(gone));
    // Two of the three records are left. ORDER BY fixes their positions, and the table holds
    // relative paths, so the expected values are converted the same way.
    auto rows = queryDatabase("SELECT file_path FROM favorites ORDER BY file_path");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["file_path"], CommonUtils::getRelativeFilePath(kept));
    EXPECT_EQ(rows[1]["file_path"], CommonUtils::getRelativeFilePath(remote));
}

TEST_P(FavoritesListTest, RowsShowThumbnailOrIconAndTheSize)
{
    // The sizes sit on both sides of the unit change. 1048576 bytes is exactly 1024 KB and still
    // reads "1024.00 KB", while 2097152 bytes reads "2.00 MB".
    std::string withThumb = writeBytes(docs + "/photo.png", 1048576);
    std::string withoutThumb = writeBytes(docs + "/plain.png", 2 * 1048576);
    auto entry = FileService::sharedFileService()->getMetadataFromFilePath(withThumb);
    // A thumbnail shows when it carries its image's date (it was made from
    // the file as it is now).
    auto thumbnailOf = [](const std::string &image, const std::string &thumb) {
        writeBytes(thumb, 10);
        // The date is copied after the write, since writing the thumbnail gives it the current
        // time.
        std::filesystem::last_write_time(thumb, std::filesystem::last_write_time(image));
    };
    // A local file's thumbnail lies in the cache folder worked out from its metadata, with no
    // server given. The remote one lies beside the cached copy. Both are named "thumb_" plus the
    // file name.
    thumbnailOf(withThumb, FileService::cachePathForMetadataWithServerInfo(entry, nullptr) + "/thumb_photo.png");
    std::string remote = cachedCopy("shot.jpg", 512);
    thumbnailOf(remote, platform::path::stringByDeletingLastPathComponent(remote) + "/thumb_shot.jpg");
    favorite(withThumb, "Local");
    favorite(withoutThumb, "Local");
    favorite(remote, server->serverID());
    auto screen = showFavorites();
    ASSERT_TRUE(screen);
    for (int row = 0; row < 2; ++row) {
        auto cell = rowCell(screen, 0, row);
        auto image = icon(cell);
        ASSERT_TRUE(image);
        // The name decides which expectations apply, so the test holds whichever of the two rows
        // comes first.
        bool thumb = (*screen->localFavorites())[size_t(row)]->name == "photo.png";
        SCOPED_TRACE(thumb ? "thumbnail" : "icon");
        // Both kinds share one centre: a thumbnail spans 0 to 52 and an icon 10 to 42, so the
        // middle is x = 26 either way.
        EXPECT_EQ(image->frame().size.width, thumb ? 52 : 32);
        EXPECT_EQ(image->frame().origin.x, thumb ? 0 : 10);
        EXPECT_EQ(image->center().y, 30);
        if (!thumb) {
            ASSERT_TRUE(image->image());
            EXPECT_EQ(image->image()->name(), CommonUtils::iconFileName("png"));
        }
        auto texts = labels(cell);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0], thumb ? "photo.png" : "plain.png");
        EXPECT_EQ(texts[2], thumb ? "1024.00 KB" : "2.00 MB");
    }
    auto cell = rowCell(screen, 1, 0);
    ASSERT_TRUE(icon(cell));
    EXPECT_EQ(icon(cell)->frame().size.width, 52);
    // 512 of 1024 bytes is 0.50 KB. at() throws if the labels are missing, where an index would
    // read past the end.
    EXPECT_EQ(labels(cell).at(2), "0.50 KB");
}

TEST_P(FavoritesListTest, ARemoteFavoriteOpensItsCachedCopyWithNoServer)
{
    std::string remote = cachedCopy("notes.txt", 20);
    favorite(remote, server->serverID());
    auto screen = showFavorites();
    ASSERT_TRUE(screen);
    drive("tap 1.0\n");
    auto entry = (*screen->ftpFavorites())[0];
    // On the iPad the fixture's own pane shows the file. On the phone a pane is made for the
    // opening, so the newest one is taken, or null if none was made.
    auto opened = pad() ? pane : (madePanes.empty() ? nullptr : madePanes.back());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->metadata(), entry);
    EXPECT_EQ(opened->metadata()->localPath, remote);
    // The viewer gets the very list the screen shows, not only the tapped entry.
    EXPECT_EQ(opened->folderContents, screen->ftpFavorites());
    EXPECT_FALSE(opened->serverInfo);
    EXPECT_EQ(opened->loads, 1);
    if (pad())
        EXPECT_EQ(opened->serverInfoCalls, 1);
    else
        EXPECT_EQ(top(), opened->screen);
}

TEST_P(FavoritesListTest, TextEditorOpensAnUnsupportedFileAsReadOnlyText)
{
    std::string odd = writeBytes(docs + "/data.xyz", 20);
    favorite(odd, "Local");
    auto screen = showFavorites();
    ASSERT_TRUE(screen);
    drive("tap 0.0\n");
    auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "'xyz' file type is not supported.\nDo you want to open in Text Editor?");
    auto entry = (*screen->localFavorites())[0];
    drive("alert Cancel\n");
    // Cancel must leave the entry unmarked; the second tap below then brings up the same question
    // again.
    EXPECT_FALSE(entry->openInTextEditor);
    drive("tap 0.0\nalert Text Editor\n");
    // Looked up afresh on each call, because on the phone the pane may not exist until the answer
    // has been handled.
    auto opened = [&]() -> std::shared_ptr<RecordingPane> {
        return pad() ? pane : (madePanes.empty() ? nullptr : madePanes.back());
    };
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return opened() && opened()->loads > 0; }, 30));
    EXPECT_TRUE(entry->readonlyTextFile);
    EXPECT_TRUE(entry->openInTextEditor);
    EXPECT_EQ(entry->fileType.load(), KQFileTypeText);
    EXPECT_EQ(opened()->metadata(), entry);
}

INSTANTIATE_TEST_SUITE_P(Idioms, FavoritesListTest, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
} // namespace serverstest
