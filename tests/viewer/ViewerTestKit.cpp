/*
 * Builds and takes down the application state a viewer test runs in, and gives tests ways to open
 * files and read back results. SetUp resets the shared singletons, opens the database and puts up
 * a window; openLocal and openRemote then work through its navigation controller and answer a
 * pane, and waitShown waits for that pane's content. TearDown undoes this in an order that lets
 * background reads end while the pane and the database still exist. The free functions look at
 * outcomes: database rows through a separate SQLite connection, alerts, bar items and outbox
 * folders.
 */
#include "ViewerTestKit.h"

#include "browser/ServerFolderListViewController.h"
#include "browser/ViewerPane.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/OutwardActions.h"
#include "tests/support/common/Dialogs.h"
#include "tests/support/common/ProgramScript.h"

#include <fstream>
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/FileService.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/ViewerPaneInstaller.h"

#include <sqlite3.h>

#include <cstdlib>

namespace viewertest {

testsupport::ProgramResult runBrowsersScript(const std::filesystem::path &home, const std::string &script,
                                             const std::vector<std::string> &options)
{
    const std::filesystem::path file = home.parent_path() / "script.txt";
    // The stream is a temporary, closed at the end of this statement, so the whole script is on
    // disk before the program starts to read it.
    std::ofstream(file) << script;
    return testsupport::runBrowsersScriptFile(home.string(), file.string(), options);
}

std::vector<std::filesystem::path> outboxFolders(const std::filesystem::path &home)
{
    // No outbox yet gives an empty list. The order is whatever the directory iterator yields, so
    // callers can't take the last folder for the newest.
    std::vector<std::filesystem::path> folders;
    if (std::filesystem::exists(home / "Outbox"))
        for (const auto &entry : std::filesystem::directory_iterator(home / "Outbox"))
            folders.push_back(entry.path());
    return folders;
}

std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    // The result becomes part of the test's name, where GoogleTest accepts only letters, digits
    // and underscores.
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

std::vector<std::pair<std::string, std::string>> twoColumnRows(const std::string &database, const std::string &sql)
{
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3 *db = nullptr;
    // Read-only mode makes a missing database an error instead of creating an empty one. SQLite
    // can hand back a handle even when opening fails, so it is closed on this path too.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << database;
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto text = [&](int i) {
                // SQLite owns this text and may free it at the next step, hence the copy. A null
                // column becomes "<null>", which keeps it apart from an empty string.
                const unsigned char *t = sqlite3_column_text(stmt, i);
                return t ? std::string(reinterpret_cast<const char *>(t)) : std::string("<null>");
            };
            rows.emplace_back(text(0), text(1));
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    // The statement goes before the connection, because sqlite3_close refuses while a statement is
    // still open. After a failed prepare the statement is null, which finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

namespace {

std::string databaseFile()
{
    // The path is asked for on every call and not kept, so it follows the container of the running
    // test.
    return platform::path::stringByAppendingPathComponent(CommonUtils::getDBFolderPath(), "db.sqlite");
}

} // namespace

std::vector<std::pair<std::string, std::string>> historyRows()
{
    // This is a connection of its own, so it sees what has been committed and not what the code
    // under test merely holds in memory.
    return twoColumnRows(databaseFile(), "SELECT file_path, server_uuid FROM history ORDER BY id");
}

std::vector<std::pair<std::string, std::string>> favoriteRows()
{
    return twoColumnRows(databaseFile(), "SELECT file_path, server_uuid FROM favorites ORDER BY id");
}

KQMetadataPtr entryNamed(const KQMetadataList &entries, const std::string &name)
{
    // Null entries are passed over, and with duplicate names the first one wins.
    for (const auto &e : entries)
        if (e && e->name == name)
            return e;
    ADD_FAILURE() << "no entry " << name;
    return nullptr;
}

UIBarButtonItemPtr barItemNamed(const std::vector<UIBarButtonItemPtr> &items, const std::string &text)
{
    for (const auto &item : items)
        if (item->consoleText() == text)
            return item;
    ADD_FAILURE() << "no bar item " << text;
    return nullptr;
}

std::shared_ptr<UIAlertView> alertShown(const std::string &title, const std::string &message,
                                        const std::vector<std::string> &buttons)
{
    // Looks at the topmost dialog alone: an alert covered by another kind of dialog counts as not
    // shown.
    auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    if (!alert) {
        ADD_FAILURE() << "no alert \"" << message << "\"";
        return nullptr;
    }
    EXPECT_EQ(alert->title(), title);
    EXPECT_EQ(alert->message(), message);
    if (!buttons.empty()) { EXPECT_EQ(alert->shownButtonTitles(), buttons); }
    // A wrong title or message answers null as well as failing the test. A wrong button list just
    // records the failure, and the alert is still returned, so the test can go on to press a
    // button.
    if (alert->title() != title || alert->message() != message) return nullptr;
    return alert;
}

KQMetadataPtr servedEntry(remotetest::ServerPeer &peer, const std::string &name, const std::string &contents)
{
    // The file is in the served folder before the entry exists, and the entry's size is taken from
    // the same contents, so the two agree.
    peer.folder->write(name, contents);
    auto entry = remotetest::remoteEntry(peer.url(name), false, contents.size());
    entry->name = name;
    entry->fileExtension = platform::path::pathExtension(name);
    return entry;
}

void ViewerTest::SetUp()
{
    setenv("LC_ALL", "en_US.UTF-8", 1);
    platform::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en"});
    // Leftover dialogs go without their callbacks, since those could act on objects of a finished
    // test.
    UIDialogView::dismissAllWithoutCallbacks();
    UIPopoverController::dismissAllWithoutCallbacks();
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    // Comes after reset(), so that the reset can't replace the idiom this run was given.
    UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
    UIDocumentInteractionController::clearRecords();
    UIDocumentInteractionController::setApplicationsForTesting({"Files"});
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    docs = CommonUtils::getDocFolderPath();
    // The file helpers answer an error, so false means success here.
    ASSERT_FALSE(platform::fs::createDirectory(docs, true));
    setStreaming(false);

    ViewerPaneInstaller::install();
    window = std::make_shared<UIWindow>();
    if (pad()) {
        // On the iPad this pane is the root and every open reuses it. On the iPhone the root is a
        // plain controller and lastingPane stays null, which is what openLocal hands on.
        lastingPane = std::dynamic_pointer_cast<DetailViewController>(ViewerPanes::make(nullptr));
        ASSERT_TRUE(lastingPane);
        navigation = UINavigationController::create(lastingPane);
    } else {
        navigation = UINavigationController::create(std::make_shared<UIViewController>());
    }
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
}

void ViewerTest::TearDown()
{
    // A shown audio player's seek-bar timer never lets the main queue empty
    // with instant delays: the pane on top lets its viewers go first.
    if (navigation)
        if (auto pane = std::dynamic_pointer_cast<DetailViewController>(navigation->topViewController()))
            pane->removeMediaViewers();
    // Local reads still running on the pool hand their files to the main
    // queue: wait until the pool is idle and the main queue has run them.
    platform::MainLoop::runUntil(
        [] {
            // Draining inside the condition lets the main queue run what workers have handed over,
            // which may in turn start new pool jobs.
            platform::MainLoop::drain();
            auto &pool = platform::dispatch::ThreadPool::shared();
            // Both counts are needed: a job can be running with none waiting, or waiting with none
            // yet running. A result posted just after the drain above is run by the later drain in
            // this method.
            return pool.busyCount() == 0 && pool.pendingCount() == 0;
        },
        300);
    UIDialogView::dismissAllWithoutCallbacks();
    UIPopoverController::dismissAllWithoutCallbacks();
    // The music of an opened audio file plays on in the shared holder:
    // stop it so that nothing of this test plays into the next.
    AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(nullptr);
    if (lastingPane)
        lastingPane->cleanContentView();
    window->setRootViewController(nullptr);
    navigation.reset();
    lastingPane.reset();
    // What is still queued runs here, before the viewers are uninstalled and the database is
    // closed.
    platform::MainLoop::drain();
    ViewerPaneInstaller::uninstall();
    UIDocumentInteractionController::setApplicationsForTesting({"Files"});
    UIDocumentInteractionController::clearRecords();
    AppPreference::sharedAppPreference()->removeValueForKey(DetailViewController::kEnableMediaStreamingKey);
    DBManager::sharedDBManager()->closeDB();
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    platform::Locale::setPreferredLanguagesForTesting(std::nullopt);
}

std::string ViewerTest::writeDocument(const std::string &relative, const std::string &bytes)
{
    // The relative path may hold folders: for "a/b.txt" the folder "a" is created below docs
    // first.
    const std::string path = docs + "/" + relative;
    EXPECT_FALSE(platform::fs::createDirectory(platform::path::stringByDeletingLastPathComponent(path), true));
    EXPECT_FALSE(platform::fs::writeFileAtomically(path, bytes));
    return path;
}

KQMetadataPtr ViewerTest::localEntry(const std::string &path)
{
    return FileService::sharedFileService()->getMetadataFromFilePath(path);
}

std::shared_ptr<KQMetadataList> ViewerTest::listOf(const std::vector<KQMetadataPtr> &entries)
{
    return std::make_shared<KQMetadataList>(entries);
}

std::shared_ptr<DetailViewController> ViewerTest::openLocal(const KQMetadataPtr &entry,
                                                            std::shared_ptr<KQMetadataList> siblings)
{
    // Without siblings the entry is a folder listing of its own, a list of one.
    ViewerPanes::open(entry, siblings ? siblings : listOf({entry}), lastingPane, navigation);
    if (pad())
        return lastingPane;
    return std::dynamic_pointer_cast<DetailViewController>(navigation->topViewController());
}

std::shared_ptr<DetailViewController> ViewerTest::openRemote(const KQMetadataPtr &entry,
                                                             const KQMetadataList &siblings,
                                                             const ServerInfoPtr &server, bool openIn)
{
    auto viewer = ServerFolderListViewController::remoteFileViewer();
    EXPECT_TRUE(viewer);
    // EXPECT_TRUE doesn't leave the function, and ASSERT_TRUE can't be used in one that returns a
    // value, hence the explicit return.
    if (!viewer)
        return nullptr;
    RemoteFileOpening opening;
    opening.mode = openIn ? RemoteFileOpening::Mode::OpenIn : RemoteFileOpening::Mode::Show;
    opening.entry = entry;
    opening.folderContents = siblings;
    opening.serverInfo = server;
    opening.navigationController = navigation;
    viewer->openRemoteFile(opening);
    // Doesn't wait for the file to arrive; that is left to the caller, as it is with openLocal.
    if (pad())
        return lastingPane;
    return std::dynamic_pointer_cast<DetailViewController>(navigation->topViewController());
}

bool ViewerTest::waitShown(const std::shared_ptr<DetailViewController> &pane, double seconds)
{
    return platform::MainLoop::runUntil(
        [&] {
            // Both conditions count: a road may be chosen while the loading overlay still covers
            // the pane. The pane must not be null, and false means the time ran out.
            return pane->road() != ViewerRoad::None && !pane->view()->viewWithTag(DetailViewController::kLoadingViewTag);
        },
        seconds);
}

std::shared_ptr<UIDialogView> ViewerTest::waitDialog(const std::string &title, double seconds)
{
    return testsupport::waitForTopDialog(title, seconds);
}

void readTextsAsUtf8(bool on)
{
    auto pref = AppPreference::sharedAppPreference();
    if (on)
        pref->setValueForKey(platform::PlistValue(int64_t(0x08000100)), "TEXT_VIEWER_SETTING_ENCODING");
    else
        pref->removeValueForKey("TEXT_VIEWER_SETTING_ENCODING");
    pref->save();
}

void ViewerTest::setStreaming(bool on)
{
    // Changes the shared preferences without saving them, unlike readTextsAsUtf8; TearDown removes
    // the key again.
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(on),
                                                         DetailViewController::kEnableMediaStreamingKey);
}

std::shared_ptr<UINavigationController> ViewerTest::navigationOf(const std::shared_ptr<DetailViewController> &pane) const
{
    return pane ? pane->navigationController() : nullptr;
}

} // namespace viewertest
