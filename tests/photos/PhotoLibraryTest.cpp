// The photo-library browser: albums with counts and posters, the album grid
// (columns and gaps by width, rows, a video's length, a video's first frame
// as its thumbnail and poster on phone and tablet), opening a photo in the
// viewer pane, selection in edit mode, the refused library's alert, and
// "Copy to", which queues each representation of each selected item once
// (rows read back from the queue's SQLite file) and uploads them to a real
// FTP peer.
#include "photos/PhotoAlbumViewController.h"
#include "photos/MyImagePickerController.h"
#include "photos/PhotoLibraryViewController.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "tests/support/common/GivenBackWatch.h"
#include "platform/media/VideoFacts.h"
#include "platform/uikit/UIKit.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/QueueRows.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/servers/PyFtpServer.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <fstream>
#include <map>
#include <set>

using namespace platform;

namespace {

// Stands in for the real viewer: it draws nothing and keeps what it is handed. The factory
// installed in SetUp makes one per opened photo and sets shown itself, so a test can compare the
// entry, the list and the number of loads with what the album holds.
class RecordingPane : public ViewerPane {
public:
    UIViewControllerPtr viewController() override { return screen; }
    KQMetadataPtr metadata() const override { return shown; }
    void setFolderContents(std::shared_ptr<KQMetadataList> c) override { contents = std::move(c); }
    void setServerInfo(ServerInfoPtr) override {}
    void loadFile() override { ++loads; }
    void reloadFileWithMetadata(const KQMetadataPtr &entry) override { shown = entry; }
    void cleanContentView() override {}
    std::shared_ptr<UIPopoverController> masterPopoverController() const override { return nullptr; }

    // Each pane has a controller of its own, so comparing the navigation stack's top with it tells
    // which pane was pushed.
    UIViewControllerPtr screen = std::make_shared<UIViewController>();
    KQMetadataPtr shown;
    // Kept as the pointer that was passed in, which lets a test check that the viewer shares the
    // album's own list and not a copy of it.
    std::shared_ptr<KQMetadataList> contents;
    int loads = 0;
};

// Zero padding makes text order the same as number order: id(1) ends in 000000000001 and sorts
// before id(2). The tests lean on this when they expect item n at index n - 1. The text is 36
// characters, so it fits the buffer with its terminator.
std::string id(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return text;
}

// Every descendant of the view, the view first.
std::vector<UIViewPtr> tree(const UIViewPtr &view)
{
    std::vector<UIViewPtr> out;
    view->forEachInTree([&](const UIViewPtr &v) { out.push_back(v); });
    return out;
}

// Takes the first alert among the dialogs on screen; the cast passes over dialogs of other kinds.
// Null means no alert is up, so the call can serve as the condition of a wait.
std::shared_ptr<UIAlertView> visibleAlert()
{
    for (auto &dialog : UIDialogView::visibleDialogs())
        if (auto alert = std::dynamic_pointer_cast<UIAlertView>(dialog))
            return alert;
    return nullptr;
}

// Buttons come in the order the view tree is walked, and the tests use the position in the result
// as the column. A short last row gives fewer buttons, so check the size or the tag before
// trusting an index.
std::vector<std::shared_ptr<UIButton>> buttonsOf(const UITableViewCellPtr &cell)
{
    std::vector<std::shared_ptr<UIButton>> out;
    for (auto &v : tree(cell))
        if (auto button = std::dynamic_pointer_cast<UIButton>(v))
            out.push_back(button);
    return out;
}

// The text of a video's length strip on its thumbnail button; empty while
// the length is not labelled (or the button has no strip).
std::string stripText(const std::shared_ptr<UIButton> &button)
{
    std::string text;
    // A button's own title label is a UILabel too and lies in the same tree, so it is left out by
    // identity. Should several other labels exist, the last one walked gives the text.
    for (auto &v : tree(button))
        if (auto label = std::dynamic_pointer_cast<UILabel>(v); label && label != button->titleLabel())
            text = label->text();
    return text;
}

// One upload row of the transfer queue, read from its SQLite file.
struct QueueRow {
    // uploadRows fills this struct by position, so the order path, name, message, status has to
    // stay in step with the braces there.
    std::string path, name, message;
    int status;
};

// Reads through a connection of its own, opened read-only, so the result is what has been
// committed to the file and not what the transfer screen holds in memory. If the file cannot be
// opened, the test is marked failed and the list is empty.
std::vector<QueueRow> uploadRows()
{
    std::vector<QueueRow> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((CommonUtils::getDBFolderPath() + "/db.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open the queue";
        // SQLite usually hands out a handle even when opening fails, so it has to be closed on
        // this path too; closing a null handle does nothing.
        sqlite3_close(db);
        return rows;
    }
    // The transfer engine may be writing while a test polls. With the timeout a locked database is
    // tried again for up to five seconds before SQLite answers busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT source_path, source_filename, transmission_status, message "
                                 "FROM transmission_info_2 WHERE transmission_type = ? ORDER BY id",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    // Bound parameters count from 1, while the result columns read below count from 0.
    sqlite3_bind_int(stmt, 1, kTransmissionTypeUpload);
    // SQLite gives a null pointer for an SQL NULL, from which a std::string must not be built, so
    // NULL becomes empty text. The text is copied because the pointer is good only until the next
    // step or the finalize.
    auto text = [&](int column) {
        auto p = sqlite3_column_text(stmt, column);
        return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
    };
    // The query puts the status in column 2 and the message in column 3, but the struct wants the
    // message first, hence the crossed order.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.push_back({text(0), text(1), text(3), sqlite3_column_int(stmt, 2)});
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// A failed row counts as ended, so a wait stops as soon as nothing more will happen and the test
// can then print the row's message. An empty list also counts as ended; a caller has to know by
// other means that its rows exist.
bool allEnded(const std::vector<QueueRow> &rows)
{
    return std::all_of(rows.begin(), rows.end(), [](const QueueRow &row) {
        return row.status == kTransmissionStatusFinished || row.status == kTransmissionStatusFailed;
    });
}

class PhotoLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests start as a phone; the one that goes on to the tablet sets the idiom itself,
        // and TearDown resets the device.
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Phone);
        // Opened before any screen exists, and closed in TearDown after the screens have been let
        // go and the main loop drained.
        ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
        auto trip = ALAssetsLibrary::albumFolder("Trip");
        ASSERT_TRUE(trip);
        // Seven photos, whose sizes run from 41 by 30 to 47 by 30.
        for (int i = 1; i <= 7; ++i)
            ASSERT_TRUE(testsupport::makeJpeg(*trip + "/" + id(i) + ".JPG", 40 + i, 30));
        // The first photo has a raw file too; the eighth is a movie, the
        // ninth a PNG.
        ASSERT_FALSE(fs::writeFileAtomically(*trip + "/" + id(1) + ".DNG", "raw sensor data"));
        // Ten files make nine assets: the JPG and the DNG of id(1) share a stem and become one
        // asset with two representations. The bytes here are no movie, so the length and the first
        // frame have to come from the providers set below.
        ASSERT_FALSE(fs::writeFileAtomically(*trip + "/" + id(8) + ".MOV", "movie data"));
        ASSERT_EQ(testsupport::runProgramCollecting({"vips", "black", *trip + "/" + id(9) + ".PNG", "20", "20"}).exitCode, 0);
        // 125.4 seconds are labelled 2:05: two full minutes, five full seconds, and the fraction
        // dropped.
        ALAssetsLibrary::setVideoFactsProvider([](const std::string &) { return ALVideoFacts{125.4}; });
        ALAssetsLibrary::setVideoFrameProvider([](const std::string &, int) {
            return UIImage::imageWithPixelSize(16, 9, 10, 10, 10);
        });
        // The factory fills panes, so a test reads the opened viewers in order of opening. It
        // captures this fixture and must not stay installed after it.
        ViewerPanes::install([this](const KQMetadataPtr &entry) {
            auto pane = std::make_shared<RecordingPane>();
            pane->shown = entry;
            panes.push_back(pane);
            return pane;
        });
        root = std::make_shared<UIViewController>();
        // A bare root lies under the library screens, so a test can pop everything it pushed and
        // start again.
        nav = UINavigationController::create(root);
        window = std::make_shared<UIWindow>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Worker jobs hand results to the main loop, and a result may start another job. The main
        // loop is therefore drained at each check, and the wait ends when the pool has neither
        // running nor waiting work, or after 300 seconds.
        MainLoop::runUntil(
            [] {
                MainLoop::drain();
                auto &pool = dispatch::ThreadPool::shared();
                return pool.busyCount() == 0 && pool.pendingCount() == 0;
            },
            300);
        // The installed factory points at this fixture, so it is removed before the fixture goes.
        ViewerPanes::install(nullptr);
        media::uninstallVideoFactsProvider();
        // The refused-library test switches access off for the whole process; without this the
        // next test would find its library refused.
        ALAssetsLibrary::setAccessAllowed(true);
        // The window lets go of the navigation stack first, and the drain then runs what was still
        // posted to the main loop, all while the database is open.
        window->setRootViewController(nullptr);
        MainLoop::drain();
        DBManager::sharedDBManager()->closeDB();
        UIDevice::currentDevice().reset();
    }

    // Returns before the albums are there: loadGroups answers later through the main loop, and the
    // title reads "Loading" until then. A caller has to wait for the rows before it reads or taps
    // them.
    std::shared_ptr<PhotoLibraryViewController> openLibrary()
    {
        auto screen = std::make_shared<PhotoLibraryViewController>(UITableViewStyle::Plain);
        screen->setAssetsLibrary(library);
        nav->pushViewControllerAnimated(screen, false);
        screen->loadGroups();
        return screen;
    }
    // Expects exactly two albums, Camera Roll in row 0 and Trip in row 1, so a test that adds an
    // album cannot use it. The checks are EXPECT because gtest's ASSERT needs a function returning
    // void; the result can be null and callers check it.
    std::shared_ptr<PhotoAlbumViewController> openTrip()
    {
        auto screen = openLibrary();
        EXPECT_TRUE(MainLoop::runUntil([&] { return screen->tableView()->numberOfRowsInSection(0) == 2; }, 30));
        EXPECT_TRUE(screen->tableView()->simulateTapRow(NSIndexPath{0, 1}));
        auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
        EXPECT_TRUE(album);
        return album;
    }

    // Declared first, so it is built before the library and the screens and destroyed after them.
    remotetest::RemoteTestHome home;
    ALAssetsLibraryPtr library = std::make_shared<ALAssetsLibrary>();
    // Holds the panes so they can be inspected after the navigation stack has popped them.
    std::vector<std::shared_ptr<RecordingPane>> panes;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIWindow> window;
};

TEST_F(PhotoLibraryTest, AlbumsListWithCountsAndPosters)
{
    auto screen = openLibrary();
    // Nothing has run the main loop since loadGroups was called, so the albums cannot have been
    // shown yet.
    EXPECT_EQ(screen->title(), "Loading");
    ASSERT_TRUE(MainLoop::runUntil([&] { return screen->tableView()->numberOfRowsInSection(0) == 2; }, 30));
    EXPECT_EQ(screen->title(), "Albums");
    auto roll = screen->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0});
    auto trip = screen->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1});
    EXPECT_EQ(roll->textLabel()->text(), "Camera Roll (0)");
    // Nine and not ten: the count is of assets, and the JPG and DNG of the first photo are one.
    EXPECT_EQ(trip->textLabel()->text(), "Trip (9)");
    // The poster is decoded off the main thread; it comes into the row's
    // cell (whichever cell a reload gave the row).
    EXPECT_TRUE(MainLoop::runUntil(
        [&] {
            auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1});
            return cell && cell->imageView()->image() != nullptr;
        },
        30));
    EXPECT_EQ(trip->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);
}

TEST_F(PhotoLibraryTest, AnEmptyAlbumIsTitledWithItsName)
{
    openLibrary();
    // The console script drives the app by the texts on screen: it waits for the row, taps it and
    // prints the resulting screen into the returned transcript.
    const std::string t = testsupport::driveConsole("waitfor Camera Roll (0)\ntap Camera Roll (0)\nscreen\n");
    // The search runs backwards to the last echo of the command, and the checks below start from
    // there, so a title printed earlier in the transcript cannot satisfy or spoil them.
    const auto last = t.rfind("> screen");
    ASSERT_NE(last, std::string::npos) << t;
    EXPECT_NE(t.find("# Camera Roll", last), std::string::npos) << t;
    EXPECT_EQ(t.find("# Loading", last), std::string::npos) << t;
    auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
    ASSERT_TRUE(album);
    EXPECT_TRUE(album->contents()->empty());
    // No items means no grid rows at all, not one empty row.
    EXPECT_EQ(album->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(PhotoLibraryTest, ALeftAlbumOfManyPhotosGivesItsMemoryBack)
{
    // Files of a photo's name; nothing here decodes them.
    auto roll = ALAssetsLibrary::albumFolder("Camera Roll");
    ASSERT_TRUE(roll);
    // Each stream is a temporary, so its file is written and closed before the next one is opened.
    // The size of the album follows the constant shared with the platform's handling of large
    // models.
    for (size_t i = 0; i < platform::kLargeModelElements; ++i)
        std::ofstream(*roll + "/IMG_" + std::to_string(10000 + i) + ".JPG") << "jpeg";
    openLibrary();
    const std::string count = std::to_string(platform::kLargeModelElements);
    const std::string t =
        testsupport::driveConsole("waitfor Camera Roll (" + count + ")\ntap Camera Roll (" + count + ")\n");
    // Weak pointers, so that watching the records does not itself keep them alive.
    std::vector<std::weak_ptr<KQMetadata>> records;
    {
        // The strong pointer to the album lives only in this block. Held any longer, it would keep
        // the album and its records after the screen is left, and the wait at the end could not
        // succeed.
        auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
        ASSERT_TRUE(album) << t;
        ASSERT_TRUE(MainLoop::runUntil([&] { return album->contents()->size() == platform::kLargeModelElements; }, 60));
        records.assign(album->contents()->begin(), album->contents()->end());
    }
    testsupport::GivenBackWatch given;
    given.watch(records);
    // Leaves the album through the console's back command; freeing may take further turns of the
    // main loop, so it is waited for.
    testsupport::driveConsole("back\n");
    EXPECT_TRUE(MainLoop::runUntil([&] { return given.givenBackAfterAllGone(); }, 60))
        << "the album's records were freed and their memory kept";
}

TEST_F(PhotoLibraryTest, RefusedLibraryShowsHowToAllowIt)
{
    // Set before the screen asks for the albums, so the request itself meets the refusal.
    ALAssetsLibrary::setAccessAllowed(false);
    auto screen = openLibrary();
    ASSERT_TRUE(MainLoop::runUntil([&] { return visibleAlert() != nullptr; }, 30));
    auto alert = visibleAlert();
    EXPECT_EQ(alert->title(), "Load Photo Library Failure!");
    EXPECT_EQ(alert->message(),
              "Photo Library isn't accessable. Please enable it from the iOS Settings app -> Privacy -> Photos -> Corblin");
    // No albums arrive, so the title never moves on from "Loading".
    EXPECT_EQ(screen->title(), "Loading");
    // Taken down here so that the dialog is not still visible to a later test.
    alert->dismissWithClickedButtonIndexAnimated(0, false);
}

TEST_F(PhotoLibraryTest, GridColumnsGapsRowsAndVideoLength)
{
    auto album = openTrip();
    ASSERT_TRUE(album);
    EXPECT_EQ(album->title(), "Trip");
    ASSERT_EQ(album->contents()->size(), 9u);
    // Index 7 is the eighth item, the movie; index 0 is the photo that also has a raw file.
    EXPECT_EQ((*album->contents())[7]->fileType, KQFileTypeLibraryVideo);
    EXPECT_EQ((*album->contents())[0]->fileType, KQFileTypeLibraryPhoto);
    EXPECT_TRUE((*album->contents())[0]->timestamp);

    // Thumbnails are 74 points wide and the rest is shared out as gaps, one more than there are
    // columns. At 320 four take 296 and leave 24 for five gaps, 4.8 each; a fifth would need 370.
    // At 480 six take 444 and leave 36 for seven gaps. Nine items then fill three rows of four or
    // two rows of six.
    struct Case {
        double width;
        int columns;
        double gap;
        int rows;
    } cases[] = {{320, 4, 4.8, 3}, {480, 6, 36.0 / 7, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        CGRect frame = album->view()->frame();
        frame.size.width = c.width;
        // Both the view and its table get the new width, and the reload afterwards builds the rows
        // again for it.
        album->view()->setFrame(frame);
        album->tableView()->setFrame(frame);
        album->tableView()->reloadData();
        EXPECT_EQ(album->columnCount(), c.columns);
        ASSERT_EQ(album->tableView()->numberOfRowsInSection(0), c.rows);
        auto first = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0}));
        ASSERT_EQ(first.size(), static_cast<size_t>(c.columns));
        EXPECT_NEAR(first[0]->frame().origin.x, c.gap, 1e-9);
        // One gap, one thumbnail, another gap: at 320 points that is 4.8 + 74 + 4.8 = 83.6.
        EXPECT_NEAR(first[1]->frame().origin.x, 2 * c.gap + 74, 1e-9);
        // A button's tag is the item's index in the album's contents, not its column; in the first
        // row the two agree.
        EXPECT_EQ(first[1]->tag(), 1);
    }
    // 320 points: 9 items in rows of 4, the last row holds one.
    CGRect frame = album->view()->frame();
    // The loop above ended at 480 points, so the width is set back before the rows of four are
    // read.
    frame.size.width = 320;
    album->view()->setFrame(frame);
    album->tableView()->setFrame(frame);
    album->tableView()->reloadData();
    auto last = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 2}));
    ASSERT_EQ(last.size(), 1u);
    // Row 2 begins at index 2 * 4 = 8, the ninth and last item.
    EXPECT_EQ(last[0]->tag(), 8);
    // Row 1, column 3 is index 1 * 4 + 3 = 7, the movie; the tag check below confirms it.
    auto video = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1}))[3];
    ASSERT_EQ(video->tag(), 7);
    // The length is read off the main thread and labelled when it comes.
    EXPECT_TRUE(MainLoop::runUntil([&] { return !stripText(video).empty(); }, 60));
    EXPECT_EQ(stripText(video), "2:05");
    // Seconds are cut and not rounded: 59.6 stays below the minute.
    EXPECT_EQ(PhotoAlbumViewController::durationText(59.6), "0:59");
    // Minutes run on past the hour, so 3600 seconds read 60:00 and no hours field appears.
    EXPECT_EQ(PhotoAlbumViewController::durationText(3600), "60:00");
}

// The album's grid decodes its thumbnails on a queue of its own, never on
// the main thread, so a large photo never stops the screen; they come once
// decoded.
TEST_F(PhotoLibraryTest, ThumbnailsAreNeverDecodedOnTheMainThread)
{
    // Shared with the provider, which the library may still call after the
    // test's body.
    auto counts = std::make_shared<std::pair<std::atomic<int>, std::atomic<int>>>();
    // Short names for the shared counters. They are atomic because the provider may run on a
    // worker while the test reads them.
    std::atomic<int> &onMain = counts->first, &elsewhere = counts->second;
    // Replaces the fixture's provider before the album opens, so no frame request of this album
    // goes uncounted.
    ALAssetsLibrary::setVideoFrameProvider([counts](const std::string &, int) {
        // The conditional yields the counter itself and not its value, so the increment lands on
        // whichever one was chosen.
        ++(dispatch::isMainThread() ? counts->first : counts->second);
        return UIImage::imageWithPixelSize(16, 9, 10, 10, 10);
    });
    auto album = openTrip();
    ASSERT_TRUE(album);
    auto video = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1}))[3];
    ASSERT_EQ(video->tag(), 7);
    EXPECT_TRUE(MainLoop::runUntil([&] { return video->backgroundImageForState(UIControlStateNormal) != nullptr; }, 60));
    EXPECT_EQ(onMain.load(), 0);
    // At least one and not exactly one: this check is about the thread, and does not fix how many
    // frames the library asks for.
    EXPECT_GE(elsewhere.load(), 1);
    // Made once, shown again at once.
    album->tableView()->reloadData();
    auto again = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1}))[3];
    EXPECT_TRUE(again->backgroundImageForState(UIControlStateNormal));
    EXPECT_EQ(onMain.load(), 0);
}

// A video's length is read from the movie on a queue of its own, never on
// the main thread, so an album of many videos never stops the screen; it is
// labelled once read, and read once per movie.
TEST_F(PhotoLibraryTest, VideoLengthsAreNeverReadOnTheMainThread)
{
    // Shared with the provider, which the library may still call after the
    // test's body.
    auto counts = std::make_shared<std::pair<std::atomic<int>, std::atomic<int>>>();
    std::atomic<int> &onMain = counts->first, &elsewhere = counts->second;
    // Set before the album opens, in place of the fixture's provider, so the count covers the
    // first read.
    ALAssetsLibrary::setVideoFactsProvider([counts](const std::string &) {
        ++(dispatch::isMainThread() ? counts->first : counts->second);
        return ALVideoFacts{125.4, true};
    });
    auto album = openTrip();
    ASSERT_TRUE(album);
    auto video = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1}))[3];
    ASSERT_EQ(video->tag(), 7);
    EXPECT_TRUE(MainLoop::runUntil([&] { return stripText(video) == "2:05"; }, 60));
    EXPECT_EQ(onMain.load(), 0);
    // Exactly one here: a second read of the same movie would fail the test even on a worker.
    EXPECT_EQ(elsewhere.load(), 1);
    // Read once, labelled again at once.
    album->tableView()->reloadData();
    auto again = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1}))[3];
    EXPECT_EQ(stripText(again), "2:05");
    EXPECT_EQ(onMain.load(), 0);
    EXPECT_EQ(elsewhere.load(), 1);
}

TEST_F(PhotoLibraryTest, AVideosFirstFrameIsItsThumbnailAndPosterABrokenOneKeepsItsPlace)
{
    // Movies made by ffmpeg, decoded by the media layer: red first frames.
    media::installVideoFactsProvider();
    // The movie starts red and has blue as its second colour, so a thumbnail taken from a later
    // part would not pass as red. An empty path means that it could not be made.
    const std::string red = mediatest::makeColourMovie(home.container().dir().file("red.mp4"), "red", "blue", 320, 240, "libx264");
    ASSERT_FALSE(red.empty());
    auto trip = ALAssetsLibrary::albumFolder("Trip");
    ASSERT_TRUE(trip);
    // The Trip's eighth item becomes a real movie; the saved photos hold a
    // text named .MP4 and, newest, a real movie (the poster).
    ASSERT_FALSE(fs::removeItem(*trip + "/" + id(8) + ".MOV"));
    ASSERT_FALSE(fs::copyItem(red, *trip + "/" + id(8) + ".MP4"));
    // Files lying directly in the library folder belong to Camera Roll, which therefore counts two
    // below.
    const std::string saved = ALAssetsLibrary::libraryFolder();
    ASSERT_FALSE(fs::writeFileAtomically(saved + "/" + id(20) + ".MP4", "a letter, not a movie"));
    ASSERT_FALSE(fs::copyItem(red, saved + "/" + id(21) + ".MOV"));

    // Accepts a square of the thumbnail size whose middle pixel is nearly pure red. The limits
    // leave room for the small shifts of video coding and colour conversion. A null image gives
    // false, so the function can be polled while a thumbnail is on its way.
    auto isRedSquare = [](const UIImagePtr &image) {
        if (!image || image->pixelWidth() != kALAssetThumbnailPixels || image->pixelHeight() != kALAssetThumbnailPixels)
            return false;
        auto p = image->pixelAt(kALAssetThumbnailPixels / 2, kALAssetThumbnailPixels / 2);
        return p[0] > 240 && p[1] < 16 && p[2] < 16;
    };
    for (auto idiom : {UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad}) {
        SCOPED_TRACE(idiom == UIUserInterfaceIdiom::Pad ? "pad" : "phone");
        // Set before the screens are made, so each pass builds them for its own device.
        UIDevice::currentDevice().setUserInterfaceIdiom(idiom);
        // The second pass finds the first one's library and album still pushed; popping them gives
        // both passes the same starting stack.
        nav->popToRootViewControllerAnimated(false);
        auto screen = openLibrary();
        ASSERT_TRUE(MainLoop::runUntil([&] { return screen->tableView()->numberOfRowsInSection(0) == 2; }, 60));
        auto roll = screen->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0});
        EXPECT_EQ(roll->textLabel()->text(), "Camera Roll (2)");
        // Posters and thumbnails are decoded off the main thread: they come.
        EXPECT_TRUE(MainLoop::runUntil(
            [&] {
                // The cell is asked for again at each check, since a reload may have given the row
                // another one.
                auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0});
                return cell && isRedSquare(cell->imageView()->image());
            },
            60));

        // The Trip's grid: the movie's button shows its first frame under
        // its length strip.
        ASSERT_TRUE(screen->tableView()->simulateTapRow(NSIndexPath{0, 1}));
        auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
        ASSERT_TRUE(album);
        ASSERT_EQ(album->contents()->size(), 9u);
        auto second = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1}));
        ASSERT_EQ(second.size(), 4u);
        ASSERT_EQ(second[3]->tag(), 7);
        EXPECT_TRUE(MainLoop::runUntil(
            [&] {
                // Waits for three results that come separately: the movie's frame, the thumbnail
                // of the photo in column 2, and the length strip.
                return isRedSquare(second[3]->backgroundImageForState(UIControlStateNormal)) &&
                       second[2]->backgroundImageForState(UIControlStateNormal) && !stripText(second[3]).empty();
            },
            60));
        // The seconds are cut, so this holds for a length from one up to just under two seconds.
        EXPECT_EQ(stripText(second[3]), "0:01");
        // A photo beside it keeps its own thumbnail.
        auto photo = second[2]->backgroundImageForState(UIControlStateNormal);
        ASSERT_TRUE(photo);
        // Tells a thumbnail that landed on the wrong button from one that belongs there.
        EXPECT_FALSE(isRedSquare(photo));

        // The saved photos: the broken movie keeps its place and strip,
        // without an image; the good one shows its frame.
        nav->popViewControllerAnimated(false);
        ASSERT_TRUE(screen->tableView()->simulateTapRow(NSIndexPath{0, 0}));
        auto rollAlbum = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
        ASSERT_TRUE(rollAlbum);
        ASSERT_EQ(rollAlbum->contents()->size(), 2u);
        // The text file counts as a video by its extension; its content plays no part in the type.
        EXPECT_EQ((*rollAlbum->contents())[0]->fileType, KQFileTypeLibraryVideo);
        auto buttons = buttonsOf(rollAlbum->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0}));
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0]->tag(), 0);
        // One thumbnail at a time, in order: once the second is there, the
        // first has had its turn.
        EXPECT_TRUE(MainLoop::runUntil(
            [&] { return isRedSquare(buttons[1]->backgroundImageForState(UIControlStateNormal)); }, 60));
        // Delivers whatever the first thumbnail's turn may have posted, so the check for no image
        // below is not merely too early.
        MainLoop::drain();
        EXPECT_FALSE(buttons[0]->backgroundImageForState(UIControlStateNormal));
        // Waits for some text and compares it afterwards, so a wrong label fails with its text and
        // not with a bare timeout. A movie whose length cannot be read is labelled as zero
        // seconds.
        EXPECT_TRUE(MainLoop::runUntil([&] { return !stripText(buttons[0]).empty(); }, 60));
        EXPECT_EQ(stripText(buttons[0]), "0:00");
    }
}

TEST_F(PhotoLibraryTest, TappingAThumbnailOpensItWithTheAlbumAsItsList)
{
    auto album = openTrip();
    ASSERT_TRUE(album);
    auto buttons = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0}));
    // Outside edit mode a tap opens the item; in edit mode the same event ticks it.
    buttons[2]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_EQ(panes.size(), 1u);
    // Pointers are compared: the viewer gets the album's own entry and, in the next check, its
    // very list, so paging in the viewer follows the album.
    EXPECT_EQ(panes[0]->shown, (*album->contents())[2]);
    EXPECT_EQ(panes[0]->contents, album->contents());
    EXPECT_EQ(panes[0]->loads, 1);
    EXPECT_EQ(nav->topViewController(), panes[0]->screen);
}

TEST_F(PhotoLibraryTest, SelectAllSelectsEachOnceAndCopyToQueuesEveryRepresentationOnce)
{
    remotetest::initCurlOnce();
    testsupport::PyFtpServer peer;
    // Describes the local FTP peer as a server, so the uploads below go over a real connection.
    auto server = home.serverFor(peer);
    // The transfer engine finds the server among the saved ones.
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    auto album = openTrip();
    ASSERT_TRUE(album);

    // Nothing selected: an alert, nothing queued.
    album->switchToEditMode();
    // The tests reach the toolbar buttons by position, 1 for the selection and 3 for the copy; the
    // size check guards those indices.
    ASSERT_EQ(album->toolbarItems().size(), 5u);
    EXPECT_EQ(album->toolbarItems()[1]->title(), "Select All");
    EXPECT_EQ(album->toolbarItems()[3]->title(), "Copy to");
    album->toolbarItems()[3]->simulateTap();
    ASSERT_TRUE(visibleAlert());
    EXPECT_EQ(visibleAlert()->message(), "Please select photos to upload.");
    // The alert is closed before going on, so a later look for a visible alert cannot find this
    // old one.
    visibleAlert()->dismissWithClickedButtonIndexAnimated(0, false);

    auto buttons = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0}));
    buttons[0]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    buttons[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    buttons[1]->sendActionsForControlEvents(UIControlEventTouchUpInside); // off again
    EXPECT_EQ(album->selectedItems().size(), 1u);
    EXPECT_EQ(buttons[1]->currentImage()->name().find("empty.png") != std::string::npos, true);
    // One item is already ticked at this point. Nine afterwards, and not ten, shows that selecting
    // all does not add it again.
    album->toolbarItems()[1]->simulateTap();
    EXPECT_EQ(album->selectedItems().size(), 9u);
    EXPECT_EQ(album->toolbarItems()[1]->title(), "Deselect All");
    // The buttons are fetched afresh, because the earlier ones may belong to cells that were since
    // replaced.
    auto redrawn = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0}));
    ASSERT_TRUE(redrawn[1]->currentImage());
    EXPECT_NE(redrawn[1]->currentImage()->name().find("select_overlay.png"), std::string::npos);

    album->toolbarItems()[3]->simulateTap();
    ASSERT_TRUE(album->presentedViewController());
    // Plays the folder a user would choose in the picker: the root of the peer.
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = peer.url();
    folder->name = "/";
    // The picker is only checked for being presented. It is then dismissed by hand and its answer
    // is given straight to the album, so no server browsing takes part in this test.
    album->presentedViewController()->dismissViewControllerAnimatedCompletion(false);
    album->didPickServerWithFolderWithAction(server, folder, 0);

    // Out of edit mode, the transfer screen on top.
    EXPECT_FALSE(album->inEditMode());
    EXPECT_TRUE(album->selectedItems().empty());
    auto transfers = TransmissionViewController::sharedTransmissionViewController();
    EXPECT_EQ(nav->topViewController(), transfers);

    // The queue's rows: nine assets, ten representations, each once.
    using Row = QueueRow;
    auto readRows = uploadRows;
    auto rows = readRows();
    ASSERT_EQ(rows.size(), 10u);
    // Sets drop duplicates, so ten distinct paths from ten rows prove that no representation was
    // queued twice.
    std::set<std::string> paths, names;
    for (const auto &row : rows) {
        paths.insert(row.path);
        names.insert(row.name);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The queue holds asset URLs and not file paths.
        EXPECT_EQ(row.path.rfind("assets-library://asset/asset.", 0), 0u) << row.path;
    }
    EXPECT_EQ(paths.size(), 10u);
    EXPECT_TRUE(names.count(id(1) + ".JPG"));
    EXPECT_TRUE(names.count(id(1) + ".DNG"));
    EXPECT_TRUE(names.count(id(8) + ".MOV"));

    // The uploads reach the server.
    const bool uploaded = MainLoop::runUntil(
        [&] {
            auto now = readRows();
            return now.size() == 10 && std::all_of(now.begin(), now.end(), [](const Row &row) {
                       return row.status == kTransmissionStatusFinished || row.status == kTransmissionStatusFailed;
                   });
        },
        120);
    for (const auto &row : readRows())
        EXPECT_EQ(row.status, kTransmissionStatusFinished) << row.name << ": " << row.message;
    ASSERT_TRUE(uploaded);
    EXPECT_TRUE(peer.folder().exists(id(9) + ".PNG"));
    EXPECT_TRUE(peer.folder().exists(id(8) + ".MOV"));
    // Reading the raw file back shows that the second representation carried its own bytes and not
    // those of the JPG.
    EXPECT_EQ(peer.folder().read(id(1) + ".DNG"), "raw sensor data");

    // A second copy shows the transfer screen once in the stack.
    album->switchToEditMode();
    album->toolbarItems()[1]->simulateTap();
    album->didPickServerWithFolderWithAction(server, folder, 0);
    auto stack = nav->viewControllers();
    // The cast gives std::count the pointer type of the stack's elements. The transfer screen is
    // one shared object, so it has to be brought back to the top and not pushed a second time.
    EXPECT_EQ(std::count(stack.begin(), stack.end(), std::static_pointer_cast<UIViewController>(transfers)), 1);
    EXPECT_EQ(nav->topViewController(), transfers);
}

// The upload rows the queue's SQLite file holds.
int storedUploads()
{
    // Kept apart from uploadRows so that a poll over thousands of rows does not build each of
    // them.
    return testsupport::storedQueueRows(CommonUtils::getDBFolderPath() + "/db.sqlite", kTransmissionTypeUpload);
}

// Select All and Copy to over an album of 10,000 photos: the selection's
// representations are read, and its rows made and stored, on a worker, so
// no block of the main loop holds the screen (the watch stays quiet), and
// every photo's row is stored.
TEST_F(PhotoLibraryTest, CopyToOverAnAlbumOfTenThousandPhotosQueuesThemAllWithoutHoldingTheScreen)
{
    constexpr int kPhotos = 10000;
    auto many = ALAssetsLibrary::albumFolder("Many");
    ASSERT_TRUE(many);
    // Starting at 100000 gives all the names the same length, up to 109999.
    for (int i = 0; i < kPhotos; ++i)
        std::ofstream(*many + "/IMG_" + std::to_string(100000 + i) + ".JPG") << "jpeg";
    testsupport::PyFtpServer peer;
    auto server = home.serverFor(peer);
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = peer.url();
    folder->name = "/";

    auto albums = openLibrary();
    // Three albums now: Camera Roll, Many and Trip. Many is in row 1, which the wait for the
    // album's size confirms.
    ASSERT_TRUE(MainLoop::runUntil([&] { return albums->tableView()->numberOfRowsInSection(0) == 3; }, 60));
    ASSERT_TRUE(albums->tableView()->simulateTapRow(NSIndexPath{0, 1}));
    auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
    ASSERT_TRUE(album);
    ASSERT_TRUE(MainLoop::runUntil([&] { return album->contents() && album->contents()->size() == kPhotos; }, 120));
    album->switchToEditMode();

    // Started after the album has loaded and entered edit mode, so that work is not measured. It
    // is held by pointer so it can be stopped before the clean-up at the end.
    auto watch = std::make_unique<testsupport::InProcessMainLoopWatch>();
    ASSERT_TRUE(watch->on());
    bool picked = false;
    // Posted to the main queue and not called directly, so that each step runs as a block of the
    // main loop, which is what the watch observes. The queue keeps their order: everything is
    // selected before the second block reads the selection.
    dispatch::async(dispatch::main(), [&] { album->toolbarItems()[1]->simulateTap(); });
    dispatch::async(dispatch::main(), [&] {
        // Inside a lambda ASSERT leaves only the lambda. The flag then stays false and the wait
        // below ends as a failure after its 120 seconds.
        ASSERT_EQ(album->selectedItems().size(), size_t(kPhotos));
        album->didPickServerWithFolderWithAction(server, folder, 0);
        picked = true;
    });
    ASSERT_TRUE(MainLoop::runUntil([&] { return picked; }, 120));
    // Not asserted yet: the watch's reports are collected first, so a test that stores too few
    // rows still says whether the screen was held.
    const bool stored = MainLoop::runUntil([&] { return storedUploads() == kPhotos; }, 300);
    auto transfers = TransmissionViewController::sharedTransmissionViewController();
    // The transfer screen may still be rescanning the queue after the last row is stored; that
    // work belongs to the watched stretch as well.
    ASSERT_TRUE(MainLoop::runUntil([&] { return !transfers->isRescanPending(); }, 300));
    const auto reports = watch->reports();
    watch.reset();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_TRUE(stored) << storedUploads();

    // The queue goes, for the next test.
    auto *uploading = transfers->taskTableForTransmissionType(kTransmissionTypeUpload);
    // Cancelling may itself take the task out of the table, so each turn starts again from the
    // first entry and holds no iterator across the call. The entry is erased here only if the same
    // task is still first; otherwise the next task would be dropped without being cancelled. A
    // null task is simply erased.
    while (!uploading->empty()) {
        auto task = uploading->begin()->second;
        if (task) task->cancelTransfer();
        if (!uploading->empty() && uploading->begin()->second == task) uploading->erase(uploading->begin());
    }
    transfers->clearAllRows();
    EXPECT_TRUE(MainLoop::runUntil([&] { return !transfers->isRescanPending(); }, 300));
}

TEST_F(PhotoLibraryTest, SiblingsOfOneTypeEachUploadOnceByteIdentical)
{
    remotetest::initCurlOnce();
    testsupport::PyFtpServer peer;
    auto server = home.serverFor(peer);
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    // Two assets after the album's nine, each with two siblings of one type
    // class: a JPG and a JPEG; a HEIC and its AAE (both plain data).
    auto trip = ALAssetsLibrary::albumFolder("Trip");
    ASSERT_TRUE(trip);
    // Each file has bytes of its own, so an upload that took its sibling's data shows up in the
    // comparison at the end.
    const std::map<std::string, std::string> siblings = {
        {id(21) + ".JPG", "jpg bytes of the first sibling"},
        {id(21) + ".JPEG", "jpeg bytes of the second sibling, longer"},
        {id(22) + ".HEIC", "heic image bytes"},
        {id(22) + ".AAE", "<plist>the edits</plist>"},
    };
    for (const auto &[name, bytes] : siblings)
        ASSERT_FALSE(fs::writeFileAtomically(*trip + "/" + name, bytes));
    auto album = openTrip();
    ASSERT_TRUE(album);
    // Nine items and two more: four files, but two stems.
    ASSERT_TRUE(MainLoop::runUntil([&] { return album->contents() && album->contents()->size() == 11; }, 30));
    album->switchToEditMode();
    // Four columns: the tenth and eleventh items are the second and third
    // thumbnails of the third row.
    auto buttons = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 2}));
    // Row 2 holds indices 8, 9 and 10. The first button is the fixture's PNG and stays unticked.
    ASSERT_EQ(buttons.size(), 3u);
    buttons[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    buttons[2]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_EQ(album->selectedItems().size(), 2u);
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = peer.url();
    folder->name = "/";
    album->didPickServerWithFolderWithAction(server, folder, 0);

    std::map<std::string, std::string> queued; // name -> asset URL
    // emplace refuses a name already in the map, so a second row of one name fails here and not
    // silently overwrites the first.
    for (const auto &row : uploadRows())
        EXPECT_TRUE(queued.emplace(row.name, row.path).second) << row.name << " queued twice";
    ASSERT_EQ(queued.size(), 4u);
    for (const auto &[name, bytes] : siblings) {
        ASSERT_TRUE(queued.count(name)) << name;
        // The id contains no dot, so the first dot splits stem from extension: the JPEG of id(21)
        // gives "JPEG", with its case kept. The expected URL is built from the extension, which is
        // what tells the two siblings apart.
        const std::string ext = name.substr(name.find('.') + 1);
        EXPECT_EQ(queued[name], ALAssetsLibrary::assetURLForIDExtension(name.substr(0, name.find('.')), ext, "Trip"));
    }
    ASSERT_TRUE(MainLoop::runUntil([] { return allEnded(uploadRows()); }, 120));
    for (const auto &row : uploadRows())
        EXPECT_EQ(row.status, kTransmissionStatusFinished) << row.name << ": " << row.message;
    for (const auto &[name, bytes] : siblings) {
        ASSERT_TRUE(peer.folder().exists(name)) << name;
        EXPECT_EQ(peer.folder().read(name), bytes) << name;
    }
    // Counts the store commands the peer received. A file sent twice would leave the same content
    // in the folder and be noticed only here.
    EXPECT_EQ(peer.countCommands("STOR "), 4);
}

TEST_F(PhotoLibraryTest, CancellingThePickerLeavesEditMode)
{
    auto album = openTrip();
    ASSERT_TRUE(album);
    album->switchToEditMode();
    album->toolbarItems()[1]->simulateTap();
    ASSERT_FALSE(album->selectedItems().empty());
    // The album is told directly, as the picker would tell it; no picker is presented in this
    // test.
    album->didCancelServerFolderPicker();
    EXPECT_FALSE(album->inEditMode());
    EXPECT_TRUE(album->selectedItems().empty());
    EXPECT_EQ(nav->topViewController(), album);
}

} // namespace

namespace {

// Counts the answers, so a cancel reported twice would fail as surely as one not reported.
struct PickerAnswers : LocalFilePickViewControllerDelegate {
    int cancels = 0;
    void didCancelFilePicker() override { ++cancels; }
};

TEST_F(PhotoLibraryTest, ImagePickerListsAlbumsAndCancelsToItsDelegate)
{
    auto answers = std::make_shared<PickerAnswers>();
    auto picker = std::make_shared<MyImagePickerController>(UITableViewStyle::Plain);
    picker->setDelegate(answers);
    picker->setAssetsLibrary(library);
    auto pickerNav = UINavigationController::create(picker);
    // Presented from the fixture's root, which is why the end of the test looks there to see that
    // cancelling took the picker away.
    root->presentViewControllerAnimatedCompletion(pickerNav, false);
    picker->loadGroups();
    ASSERT_TRUE(MainLoop::runUntil([&] { return picker->tableView()->numberOfRowsInSection(0) == 2; }, 30));
    EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1})->textLabel()->text(), "Trip (9)");
    auto cancel = picker->navigationItem().rightBarButtonItems();
    ASSERT_EQ(cancel.size(), 1u);
    ASSERT_TRUE(cancel[0]->simulateTap());
    // Lets anything the tap posted to the main loop run before the delegate's count and the
    // presentation are checked.
    MainLoop::drain();
    EXPECT_EQ(answers->cancels, 1);
    EXPECT_FALSE(root->presentedViewController());
}

} // namespace

namespace {

// Photos of one name stem in two places of the library, each with bytes of
// its own: the one ticked in its album is the one the viewer gets and the
// one whose bytes reach a real FTP server.
TEST_F(PhotoLibraryTest, TheTickedOfTwoPhotosWithOneStemIsTheOneShownAndUploaded)
{
    remotetest::initCurlOnce();
    testsupport::PyFtpServer peer;
    auto server = home.serverFor(peer);
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    struct Case {
        const char *what;
        std::string other, ticked; // below the library folder
        std::string album;         // the ticked photo's album
    };
    // The pairs cover the ways a stem can repeat: directly in the library folder and in an album,
    // in two albums, and within one album with names that differ in case alone. The three ticked
    // files have different names, so they do not meet on the server.
    const Case cases[] = {
        {"Camera Roll and an album", "beach.jpg", "Coast/beach.jpg", "Coast"},
        {"two albums", "Spring/IMG_0001.jpg", "Autumn/IMG_0001.jpg", "Autumn"},
        {"two cases", "Walk/dune.jpg", "Walk/Dune.jpg", "Walk"},
    };
    const std::string libraryRoot = ALAssetsLibrary::libraryFolder();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Gets the album folder ready before a file is written into it: "Coast/beach.jpg" asks for
        // "Coast". A name without a slash lies in the library folder itself and needs none.
        for (const std::string &relative : {c.other, c.ticked})
            if (relative.find('/') != std::string::npos)
                ASSERT_TRUE(ALAssetsLibrary::albumFolder(relative.substr(0, relative.find('/'))));
        // The two photos differ in size, 31 by 17 against 23 by 41, so that their bytes differ.
        // The check below makes sure of it, since equal files would let the wrong one pass
        // unnoticed.
        ASSERT_TRUE(testsupport::makeJpeg(libraryRoot + "/" + c.other, 31, 17));
        ASSERT_TRUE(testsupport::makeJpeg(libraryRoot + "/" + c.ticked, 23, 41));
        const std::string tickedBytes = *fs::readFile(libraryRoot + "/" + c.ticked);
        ASSERT_NE(tickedBytes, *fs::readFile(libraryRoot + "/" + c.other));

        // The album, opened from the library's list.
        auto library = openLibrary();
        std::vector<ALAssetsGroupPtr> groups;
        // Points into groups, which is assigned anew at each poll. The two are therefore set
        // together in the wait and used only after it.
        auto at = groups.end();
        ASSERT_TRUE(MainLoop::runUntil(
            [&] {
                groups = library->assetsGroups();
                at = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g->name() == c.album; });
                // The row tapped below is the group's position in the list, so the table must
                // already show as many rows as there are groups. Albums from earlier passes stay
                // in the library, so the position is looked up and not fixed.
                return at != groups.end() && library->tableView()->numberOfRowsInSection(0) == static_cast<int>(groups.size());
            },
            30));
        ASSERT_TRUE(library->tableView()->simulateTapRow(NSIndexPath{0, static_cast<int>(at - groups.begin())}));
        auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(nav->topViewController());
        ASSERT_TRUE(album);
        ASSERT_TRUE(MainLoop::runUntil([&] { return album->contents() && album->contents()->size() == (*at)->numberOfAssets(); }, 30));
        int index = -1;
        // Matched by full path, since the name alone cannot tell the two photos apart.
        for (size_t i = 0; i < album->contents()->size(); ++i)
            if ((*album->contents())[i]->asset->defaultRepresentation()->filePath() == libraryRoot + "/" + c.ticked)
                index = static_cast<int>(i);
        ASSERT_GE(index, 0);
        const int columns = album->columnCount();
        // Fetches the cell anew for each tap, as entering edit mode may redraw it. The index
        // splits into row and column: with four columns, index 5 is row 1, column 1. at() throws
        // if the row is shorter than expected.
        auto thumbnail = [&] {
            auto buttons = buttonsOf(album->tableView()->cellForRowAtIndexPath(NSIndexPath{0, index / columns}));
            return buttons.at(static_cast<size_t>(index % columns));
        };

        // Tapped, it is the photo the viewer gets.
        const size_t shownBefore = panes.size();
        thumbnail()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_EQ(panes.size(), shownBefore + 1);
        EXPECT_EQ(panes.back()->shown->asset->defaultRepresentation()->filePath(), libraryRoot + "/" + c.ticked);
        // Returns from the viewer to the album, unanimated, so the album is on top again before
        // editing starts.
        nav->popToViewControllerAnimated(album, false);

        // Ticked and copied to the server, its bytes arrive.
        album->switchToEditMode();
        thumbnail()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        ASSERT_EQ(album->selectedItems().size(), 1u);
        auto folder = std::make_shared<KQMetadata>();
        folder->isDir = true;
        folder->path = peer.url();
        folder->name = "/";
        album->didPickServerWithFolderWithAction(server, folder, 0);
        // The file still holds the rows of earlier cases; these have ended already and do not
        // prolong the wait.
        ASSERT_TRUE(MainLoop::runUntil([] { return allEnded(uploadRows()); }, 120));
        // The upload is stored under the bare file name: "Coast/beach.jpg" arrives as "beach.jpg".
        const std::string name = c.ticked.substr(c.ticked.rfind('/') + 1);
        ASSERT_TRUE(peer.folder().exists(name));
        EXPECT_EQ(peer.folder().read(name), tickedBytes);
        // Takes the transfer screen, the album and the list off the stack, so the next case opens
        // its library from the root.
        nav->popToViewControllerAnimated(root, false);
    }
}

} // namespace
