/*
 * Sets up and clears the app's shared state around each remote browser test and supplies the steps
 * the tests are written in. startPeer() fills peer and server, and the helpers that build entries,
 * open a browser or probe the listing session need it to have run. The waits turn the main loop
 * until a condition holds, so callbacks run on the test's own thread, and they return false on a
 * timeout. TearDown() stops transfers and screens first and closes the database only after them.
 */
#include "RemoteBrowserTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "remote/KnownHosts.h"
#include "tests/support/common/Dialogs.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransmissionViewController.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <sqlite3.h>

#include <cstdlib>

namespace browsertest {

// Opens the file read-only. A failed open or a statement that does not compile gives an empty
// result, just like a query without rows.
std::vector<std::map<std::string, std::string>> queryDatabase(const std::string &sql)
{
    std::vector<std::map<std::string, std::string>> rows;
    sqlite3 *db = nullptr;
    const std::string file = platform::path::stringByAppendingPathComponent(CommonUtils::getDBFolderPath(), "db.sqlite");
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails, and it still has to be closed.
        // Closing null does nothing.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::map<std::string, std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char *text = sqlite3_column_text(stmt, i);
                // A NULL column becomes "<null>", which keeps it apart from an empty string. If
                // two columns share a name, the later one wins.
                row[sqlite3_column_name(stmt, i)] = text ? reinterpret_cast<const char *>(text) : "<null>";
            }
            rows.push_back(std::move(row));
        }
    }
    // The statement goes before the connection, because sqlite3_close() refuses to close while a
    // statement is open. After a failed prepare it is null, which is harmless here.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::map<std::string, std::string> snapshotFolder(const std::string &folder)
{
    std::map<std::string, std::string> out;
    // Folders still to visit, relative to the start, which is the empty string itself. A folder
    // "a" holding a 3-byte "b.txt" ends up as "a/" = "dir" and "a/b.txt" = "3".
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        std::string relative = pending.back();
        pending.pop_back();
        const std::string full = relative.empty() ? folder : folder + "/" + relative;
        auto entries = platform::fs::directoryEntries(full);
        // A folder that cannot be read adds no entries, so a missing start folder gives an empty
        // map.
        if (!entries)
            continue;
        for (const auto &e : *entries) {
            const std::string child = relative.empty() ? e.name : relative + "/" + e.name;
            if (e.type == platform::fs::FileType::Directory) {
                // The slash marks folders in the result only; the path put on the stack has none,
                // since the walk adds its own.
                out[child + "/"] = "dir";
                pending.push_back(child);
            } else {
                out[child] = std::to_string(platform::fs::fileSize(folder + "/" + child).value_or(0));
            }
        }
    }
    return out;
}

std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    // GoogleTest appends this to the test's name, where only letters, digits and underscores are
    // allowed.
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

void RemoteBrowserTest::SetUp()
{
    // The tests compare English texts such as "Error", so locale and language must not depend on
    // the machine.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    platform::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en"});
    UIDialogView::dismissAllWithoutCallbacks();
    UIPopoverController::dismissAllWithoutCallbacks();
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    // Follows the reset so that the reset cannot undo it, and precedes every screen the test
    // creates.
    UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
    UIViewController::resetLastDismissalAnimated();
    // Each tap one second after the last: the iPad's double-tap guard lets
    // every tap of a test through (the guard has a test of its own).
    ServerFolderListViewController::setTapClockForTesting([t = 0.0]() mutable { return t += 1; });
    // If the database does not open, SetUp() ends here and GoogleTest skips the test body.
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    window = std::make_shared<UIWindow>();
    navigation = UINavigationController::create(std::make_shared<UIViewController>());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
}

void RemoteBrowserTest::TearDown()
{
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    for (int32_t type : {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy,
                         kTransmissionTypeMove}) {
        auto *table = scheduler->taskTableForTransmissionType(type);
        // The table is looked at afresh on each turn, because cancelling a task may change it.
        while (table && !table->empty()) {
            auto task = table->begin()->second;
            if (task)
                task->cancelTransfer();
            // Erases the entry only if the cancel left it in place. Otherwise the first entry is
            // already another task, which must be cancelled itself before it goes. An entry
            // without a task is simply erased.
            if (!table->empty() && table->begin()->second == task)
                table->erase(table->begin());
        }
    }
    scheduler->clearAllRows();
    // The clear's rescan reads the store in the background: it lands before
    // the store closes, so that no read of this test reopens it.
    platform::MainLoop::runUntil([&] { return !scheduler->isRescanPending(); }, 300);
    platform::MainLoop::drain();
    UIDialogView::dismissAllWithoutCallbacks();
    UIPopoverController::dismissAllWithoutCallbacks();
    // Drops the navigation controller's hold on the browsers, so the drain below can run whatever
    // their going away puts on the queue.
    navigation->setViewControllersAnimated({std::make_shared<UIViewController>()}, false);
    window->setRootViewController(nullptr);
    platform::MainLoop::drain();
    // These hooks are static and would carry over into the next test, possibly with captures from
    // this one.
    KnownHosts::setQuestion(nullptr);
    ServerFolderListViewController::setRemoteFileViewer(nullptr);
    ServerFolderListViewController::setTapClockForTesting({});
    DBManager::sharedDBManager()->closeDB();
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    platform::Locale::setPreferredLanguagesForTesting(std::nullopt);
}

ServerInfoPtr RemoteBrowserTest::startPeer(remotetest::PeerKind kind, testsupport::PyFtpOptions options,
                                           testsupport::ProftpdOptions proftpdOptions)
{
    peer = std::make_unique<remotetest::ServerPeer>(kind, home, options, proftpdOptions);
    // Set before saving, so the stored record has the name too. It is the name that the pickers'
    // log entries show.
    peer->info->setDisplayName(remotetest::peerKindName(kind));
    // Not an ASSERT, because GoogleTest's fatal assertions need a function that returns void.
    EXPECT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(peer->info));
    server = peer->info;
    return server;
}

KQMetadataPtr RemoteBrowserTest::servedFolderEntry() const
{
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = peer->folderURL;
    std::string name = platform::path::lastPathComponent(peer->folderURL);
    // A served root may have no last path component, and then the entry is called "/".
    folder->name = name.empty() ? "/" : name;
    return folder;
}

KQMetadataPtr RemoteBrowserTest::servedEntry(const std::string &relative, bool isDir) const
{
    auto entry = std::make_shared<KQMetadata>();
    entry->isDir = isDir;
    // Folder paths end in a slash: for "a/b" the path ends in "a/b/" while the name is "b".
    entry->path = peer->url(relative) + (isDir ? "/" : "");
    entry->name = platform::path::lastPathComponent(relative);
    entry->fileExtension = platform::path::pathExtension(relative);
    return entry;
}

// Returns right after the push, when the first listing may still be running; waitListed() waits
// for its end.
std::shared_ptr<ServerFolderListViewController> RemoteBrowserTest::openBrowser(KQMetadataPtr folder)
{
    auto browser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, server);
    browser->setCurrentFolderMeta(folder ? folder : servedFolderEntry());
    navigation->pushViewControllerAnimated(browser, false);
    return browser;
}

bool RemoteBrowserTest::waitListed(const std::shared_ptr<ServerFolderListViewController> &browser, double seconds)
{
    bool ended = platform::MainLoop::runUntil([&] { return !browser->isListing(); }, seconds);
    platform::MainLoop::drain(); // the overlay leaves through the main queue
    return ended;
}

std::vector<std::string> RemoteBrowserTest::names(const KQMetadataList &entries)
{
    std::vector<std::string> out;
    for (const auto &e : entries)
        out.push_back(e->name);
    return out;
}

std::shared_ptr<UIDialogView> RemoteBrowserTest::waitDialog(const std::string &title, double seconds)
{
    return testsupport::waitForTopDialog(title, seconds);
}

std::shared_ptr<UIAlertView> RemoteBrowserTest::waitAlert(const std::string &title, double seconds)
{
    // Null means either that no such dialog came in time or that the dialog is not an alert view.
    return std::dynamic_pointer_cast<UIAlertView>(waitDialog(title, seconds));
}

void RemoteBrowserTest::tap(const std::shared_ptr<UIDialogView> &dialog, const std::string &button)
{
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->simulateTapButtonWithTitle(button)) << button;
    platform::MainLoop::drain();
}

void RemoteBrowserTest::selectByName(const std::shared_ptr<ServerFolderListViewController> &browser,
                                     const std::vector<std::string> &wanted)
{
    // Edit mode is entered only when it is off, so a second call does not switch again.
    if (!browser->isEditingMode())
        browser->switchToEditMode();
    for (const auto &name : wanted) {
        const auto &contents = browser->contents();
        auto it = std::find_if(contents.begin(), contents.end(), [&](const KQMetadataPtr &e) { return e->name == name; });
        ASSERT_NE(it, contents.end()) << name;
        // The position in contents() serves as the row number, which relies on the table showing
        // one section in that order.
        ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath{0, int(it - contents.begin())})) << name;
    }
}

bool RemoteBrowserTest::waitForEarlierListings(double seconds)
{
    auto probe = WrapperPorxy::initWithServerInfo(server);
    bool answered = false;
    probe->contentsOfDirectoryAtPathCompleteHandler(servedFolderEntry(),
                                                    [&](const auto &, const auto &) { answered = true; });
    bool ok = platform::MainLoop::runUntil([&] { return answered; }, seconds);
    platform::MainLoop::drain();
    return ok;
}

bool RemoteBrowserTest::waitTransfersIdle(double seconds)
{
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    return platform::MainLoop::runUntil(
        [&] {
            // Idle means that all four tables are empty in the same pass. An entry that stays
            // keeps the wait going until the timeout.
            for (int32_t type : {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy,
                                 kTransmissionTypeMove})
                if (!scheduler->taskTableForTransmissionType(type)->empty())
                    return false;
            return true;
        },
        seconds);
}

} // namespace browsertest
