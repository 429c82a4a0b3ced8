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
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/FileService.h"
#include "viewer/ViewerPaneInstaller.h"

#include <sqlite3.h>

#include <cstdlib>

namespace viewertest {

std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

std::vector<std::pair<std::string, std::string>> historyRows()
{
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3 *db = nullptr;
    const std::string file = platform::path::stringByAppendingPathComponent(CommonUtils::getDBFolderPath(), "db.sqlite");
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file;
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT file_path, server_uuid FROM history ORDER BY id", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto text = [&](int i) {
                const unsigned char *t = sqlite3_column_text(stmt, i);
                return t ? std::string(reinterpret_cast<const char *>(t)) : std::string("<null>");
            };
            rows.emplace_back(text(0), text(1));
        }
    } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

void ViewerTest::SetUp()
{
    setenv("LC_ALL", "en_US.UTF-8", 1);
    platform::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en"});
    UIDialogView::dismissAllWithoutCallbacks();
    UIPopoverController::dismissAllWithoutCallbacks();
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
    UIDocumentInteractionController::clearRecords();
    UIDocumentInteractionController::setApplicationsForTesting({"Files"});
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    docs = CommonUtils::getDocFolderPath();
    ASSERT_FALSE(platform::fs::createDirectory(docs, true));
    setStreaming(false);

    ViewerPaneInstaller::install();
    window = std::make_shared<UIWindow>();
    if (pad()) {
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
    // Local reads still running on the pool hand their files to the main
    // queue: wait until the pool is idle and the main queue has run them.
    platform::MainLoop::runUntil(
        [] {
            platform::MainLoop::drain();
            auto &pool = platform::dispatch::ThreadPool::shared();
            return pool.busyCount() == 0 && pool.pendingCount() == 0;
        },
        300);
    UIDialogView::dismissAllWithoutCallbacks();
    UIPopoverController::dismissAllWithoutCallbacks();
    if (lastingPane)
        lastingPane->cleanContentView();
    window->setRootViewController(nullptr);
    navigation.reset();
    lastingPane.reset();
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
    if (!viewer)
        return nullptr;
    RemoteFileOpening opening;
    opening.mode = openIn ? RemoteFileOpening::Mode::OpenIn : RemoteFileOpening::Mode::Show;
    opening.entry = entry;
    opening.folderContents = siblings;
    opening.serverInfo = server;
    opening.navigationController = navigation;
    viewer->openRemoteFile(opening);
    if (pad())
        return lastingPane;
    return std::dynamic_pointer_cast<DetailViewController>(navigation->topViewController());
}

bool ViewerTest::waitShown(const std::shared_ptr<DetailViewController> &pane, double seconds)
{
    return platform::MainLoop::runUntil(
        [&] {
            return pane->road() != ViewerRoad::None && !pane->view()->viewWithTag(DetailViewController::kLoadingViewTag);
        },
        seconds);
}

std::shared_ptr<UIDialogView> ViewerTest::waitDialog(const std::string &title, double seconds)
{
    return testsupport::waitForTopDialog(title, seconds);
}

void ViewerTest::setStreaming(bool on)
{
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(on),
                                                         DetailViewController::kEnableMediaStreamingKey);
}

std::shared_ptr<UINavigationController> ViewerTest::navigationOf(const std::shared_ptr<DetailViewController> &pane) const
{
    return pane ? pane->navigationController() : nullptr;
}

} // namespace viewertest
