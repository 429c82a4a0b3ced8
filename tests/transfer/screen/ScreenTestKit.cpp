/*
 * Drives the shared transfer screen against a real store, with helpers to put rows in, show the
 * screen, wait and read back. A test's rows go in through the transmission service, while checks
 * read them over a second SQLite connection, so they see what was stored and not what the screen
 * remembers. The scheduler is one shared instance that outlives each test, so setup and teardown
 * have to bring it, the store and the application state back to a known start. Work lands through
 * the main loop, hence the waits on the rescan and on idleness before results are read.
 */
#include "tests/transfer/screen/ScreenTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "remote/WrapperPorxy.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionService.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfo.h"
#include "util/ServerInfoService.h"

#include <sqlite3.h>

#include <cstdlib>

namespace screentest {

namespace {

// Teardown and idle() both walk this list: a type missing here would be neither cancelled after a
// test nor waited for.
constexpr int32_t kTypes[] = {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy,
                              kTransmissionTypeMove};

// Keeps NULL apart from empty text. The bytes are copied because SQLite's pointer is valid only
// until the next step or finalize.
std::optional<std::string> textColumn(sqlite3_stmt *stmt, int index)
{
    if (sqlite3_column_type(stmt, index) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, index)));
}

} // namespace

// Opens the store without the create flag, so the database file must exist already, as it does
// once SetUp has opened it.
QueueDatabase::QueueDatabase()
{
    const std::string file = CommonUtils::getDBFolderPath() + "/db.sqlite";
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << file;
    // The program holds its own connection to the same file; a lock met here is waited out for up
    // to 5 seconds instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
}

QueueDatabase::~QueueDatabase() { sqlite3_close(db_); }

void QueueDatabase::exec(const std::string &sql)
{
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    // Still null after a success, which sqlite3_free accepts.
    sqlite3_free(error);
}

// Newest row first, an order maxID() relies on. The column numbers below follow the SELECT list,
// so a column added in the middle shifts all after it.
std::vector<StoredRow> QueueDatabase::rows()
{
    std::vector<StoredRow> out;
    sqlite3_stmt *stmt = nullptr;
    const char *sql = "SELECT id, transmission_type, transmission_status, message, source_path, source_filename, sync, "
                      "transmission_percent, server_uuid, target_server_uuid, target_path, file_format, file_identifier, "
                      "protocol_type, source_timestamp FROM transmission_info_2 ORDER BY id DESC";
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    // After a failed prepare the statement is null and the result is an empty list, next to the
    // recorded failure.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        StoredRow row;
        row.id = sqlite3_column_int(stmt, 0);
        row.type = sqlite3_column_int(stmt, 1);
        row.status = sqlite3_column_int(stmt, 2);
        row.message = textColumn(stmt, 3);
        row.sourcePath = textColumn(stmt, 4);
        row.sourceFileName = textColumn(stmt, 5);
        row.sync = sqlite3_column_int(stmt, 6) == 1;
        row.percent = sqlite3_column_double(stmt, 7);
        row.serverID = textColumn(stmt, 8);
        row.targetServerID = textColumn(stmt, 9);
        row.targetPath = textColumn(stmt, 10);
        row.fileFormat = textColumn(stmt, 11);
        row.fileIdentifier = textColumn(stmt, 12);
        row.protocolType = sqlite3_column_int(stmt, 13);
        // A NULL time leaves the field as constructed; reading it as a double would give 0.
        if (sqlite3_column_type(stmt, 14) != SQLITE_NULL) row.sourceTimestamp = sqlite3_column_double(stmt, 14);
        out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
}

std::optional<StoredRow> QueueDatabase::row(int32_t id)
{
    for (auto &row : rows())
        if (row.id == id) return row;
    return std::nullopt;
}

// 0 stands for an empty store.
int32_t QueueDatabase::maxID()
{
    auto all = rows();
    return all.empty() ? 0 : all.front().id;
}

TransmissionInfo makeRow(int32_t type, int32_t status, const std::string &name)
{
    TransmissionInfo row;
    row.transmissionType = type;
    row.transmissionStatus = status;
    row.protocolType = 4;
    row.sourcePath = "ftp://127.0.0.1:1/pub/" + name;
    row.targetPath = type == kTransmissionTypeDownload ? "/local/Downloads" : "ftp://127.0.0.1:1/in/";
    row.sourceFileName = name;
    row.fileFormat = "txt";
    return row;
}

void ScreenTest::SetUp()
{
    setenv("LC_ALL", "en_US.UTF-8", 1);
    preferLanguage("en");
    UIDialogView::dismissAllWithoutCallbacks();
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().reset();
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    scheduler = TransmissionViewController::sharedTransmissionViewController();
    window = std::make_shared<UIWindow>();
    navigation = UINavigationController::create(std::make_shared<UIViewController>());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
}

// Order matters: tasks are stopped first, then the rows cleared and pending reads and posted
// blocks run out, and only then is the store closed under them.
void ScreenTest::TearDown()
{
    // Nothing of this test may run into the next one.
    for (int32_t type : kTypes) {
        auto *table = scheduler->taskTableForTransmissionType(type);
        while (table && !table->empty()) {
            // Held by its own pointer, since cancelling may take the entry out of the table. The
            // comparison afterwards erases the entry only if it is still this task, not one that
            // has moved to the front.
            auto task = table->begin()->second;
            if (task) task->cancelTransfer();
            // A task that had stopped already does not leave on its own.
            if (!table->empty() && table->begin()->second == task) table->erase(table->begin());
        }
    }
    scheduler->clearAllRows();
    // No read of this test's store lands in the next test.
    EXPECT_TRUE(platform::MainLoop::runUntil([this] { return !scheduler->isRescanPending(); }, 300));
    platform::MainLoop::drain();
    hideScreen();
    window->setRootViewController(nullptr);
    UIDialogView::dismissAllWithoutCallbacks();
    DBManager::sharedDBManager()->closeDB();
    UIApplication::sharedApplication().reset();
    platform::Locale::setPreferredLanguagesForTesting(std::nullopt);
}

// The id is read back as the highest in the store, so no other row may be added in between. The
// sync mark is set by SQL afterwards.
int32_t ScreenTest::insert(const TransmissionInfo &row, bool sync)
{
    EXPECT_TRUE(TransmissionService::sharedTransmissionService()->addTransmissionInfo(row));
    QueueDatabase db;
    int32_t id = db.maxID();
    if (sync) db.exec("UPDATE transmission_info_2 SET sync = 1 WHERE id = " + std::to_string(id));
    return id;
}

// With the screen already on top nothing is pushed, and the call only waits for a pending rescan.
void ScreenTest::showScreen()
{
    if (navigation->topViewController() != scheduler) navigation->pushViewControllerAnimated(scheduler, false);
    // The rescan of an appearing screen reads the store off the main thread.
    settleRescan();
}

// A timeout records a failure but does not end the test.
void ScreenTest::settleRescan()
{
    EXPECT_TRUE(platform::MainLoop::runUntil([this] { return !scheduler->isRescanPending(); }, 300))
        << "the queue's rescan did not land";
}

void ScreenTest::hideScreen()
{
    if (navigation->topViewController() == scheduler) navigation->popViewControllerAnimated(false);
}

// Returns the record as the service hands it out by id after saving, not the one built here.
ServerInfoPtr ScreenTest::saveServer(const std::string &name)
{
    auto info = remotetest::makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "user", "secret");
    info->setDisplayName(name);
    EXPECT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(info));
    return ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(info->serverID());
}

ServerInfoPtr ScreenTest::saveServer(const testsupport::PyFtpServer &peer)
{
    auto info = home.serverFor(peer);
    EXPECT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(info));
    return ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(info->serverID());
}

// The relative path is appended as it is: "in" gives the root path plus "in", and an empty one
// gives the root itself, named "/".
KQMetadataPtr ScreenTest::folderEntry(const ServerInfoPtr &server, const std::string &relative)
{
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = WrapperPorxy::rootFolderForServerInfo(server)->path + relative;
    folder->name = relative.empty() ? "/" : platform::path::lastPathComponent(relative);
    return folder;
}

KQMetadataPtr ScreenTest::fileEntry(const ServerInfoPtr &server, const std::string &relative)
{
    auto file = std::make_shared<KQMetadata>();
    file->path = WrapperPorxy::rootFolderForServerInfo(server)->path + relative;
    file->name = platform::path::lastPathComponent(relative);
    file->fileExtension = platform::path::pathExtension(relative);
    return file;
}

// Scrolls first, because a table view hands out cells only for rows on screen. Null if the cell is
// of another class.
std::shared_ptr<TransmissionTableViewCell> ScreenTest::cellAt(int section, int row)
{
    auto table = scheduler->tableView();
    NSIndexPath path{section, row};
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(path, UITableViewScrollPosition::Top, false);
    return std::dynamic_pointer_cast<TransmissionTableViewCell>(table->cellForRowAtIndexPath(path));
}

// A null cell gives an empty list, so the result of cellAt() can be passed straight in.
std::vector<std::string> ScreenTest::labelTexts(const std::shared_ptr<TransmissionTableViewCell> &cell)
{
    std::vector<std::string> texts;
    if (!cell || !cell->cellContentView()) return texts;
    for (auto &label : cell->cellContentView()->subviewsOfType<UILabel>()) texts.push_back(label->text());
    return texts;
}

std::shared_ptr<TransferTask> ScreenTest::runningTask(int32_t type)
{
    auto *table = scheduler->taskTableForTransmissionType(type);
    return table->empty() ? nullptr : table->begin()->second;
}

// Also true for a queue that stopped with rows still waiting, so a test that expects the end must
// check the rows too.
bool ScreenTest::idle()
{
    for (int32_t type : kTypes)
        if (running(type)) return false;
    // Between two rows the next one's start is posted; after a change to
    // the queue its rescan is under way.
    return !scheduler->isStartPending() && !scheduler->isRescanPending();
}

// False on timeout, without recording a failure: the caller has to assert it.
bool ScreenTest::waitIdle(double seconds)
{
    return platform::MainLoop::runUntil([this] { return idle(); }, seconds);
}

// A row without a name keeps its place as "<absent>", so positions still match the list.
std::vector<std::string> ScreenTest::names(const TransmissionInfoPtrList &rows)
{
    std::vector<std::string> out;
    for (auto &row : rows) out.push_back(row->sourceFileName.value_or("<absent>"));
    return out;
}

void ScreenTest::preferLanguage(const std::string &language)
{
    platform::Locale::setPreferredLanguagesForTesting(std::vector<std::string>{language});
}

} // namespace screentest
