// Helpers of the transfer screen tests: a second SQLite connection to the
// queue's database file, rows put straight into the store, and a fixture that
// shows the one transfer screen in a navigation controller of a window and
// leaves nothing running or stored for the next test.
//
// Threads: the test's thread (the main thread of the stand-in).
#pragma once

#include "platform/uikit/UIKit.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransmissionViewController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace screentest {

// One stored row as a second connection reads it.
struct StoredRow {
    int32_t id = 0;
    int32_t type = 0;
    int32_t status = 0;
    std::optional<std::string> message;
    std::optional<std::string> sourcePath;
    std::optional<std::string> sourceFileName;
    bool sync = false;
    double percent = 0;
    std::optional<std::string> serverID;
    std::optional<std::string> targetServerID;
    std::optional<std::string> targetPath;
    std::optional<std::string> fileFormat;
    std::optional<std::string> fileIdentifier;
    int32_t protocolType = 0;
    std::optional<double> sourceTimestamp;
};

// The queue's database file through a connection of its own.
class QueueDatabase {
public:
    QueueDatabase();
    ~QueueDatabase();
    QueueDatabase(const QueueDatabase &) = delete;
    QueueDatabase &operator=(const QueueDatabase &) = delete;

    void exec(const std::string &sql);
    // Every row, highest id first.
    std::vector<StoredRow> rows();
    std::optional<StoredRow> row(int32_t id);
    int32_t maxID();

private:
    sqlite3 *db_ = nullptr;
};

// A row with the fields every screen row has.
TransmissionInfo makeRow(int32_t type, int32_t status, const std::string &name);

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores the row through the store and answers its id; sync is set
    // afterwards through the second connection (the store inserts 0).
    int32_t insert(const TransmissionInfo &row, bool sync = false);
    // Pushes the screen onto the navigation stack (it appears, rescans and
    // reloads; the rescan reads the store off the main thread, and this
    // waits until it has landed) and pops it (it disappears and hides its
    // view).
    void showScreen();
    void hideScreen();
    // Runs the main loop until the rescan an entry point, a row action or a
    // clear started (with the store read in the background) has landed:
    // the lists then hold what the store holds, and what could start has.
    void settleRescan();

    // A stored server record whose display name is name.
    ServerInfoPtr saveServer(const std::string &name);
    ServerInfoPtr saveServer(const testsupport::PyFtpServer &peer);
    KQMetadataPtr folderEntry(const ServerInfoPtr &server, const std::string &relative);
    KQMetadataPtr fileEntry(const ServerInfoPtr &server, const std::string &relative);

    // The cell of a row (scrolled into view), or none.
    std::shared_ptr<TransmissionTableViewCell> cellAt(int section, int row);
    // The texts of the labels in a cell's content, in tree order.
    static std::vector<std::string> labelTexts(const std::shared_ptr<TransmissionTableViewCell> &cell);
    size_t running(int32_t type) { return scheduler->taskTableForTransmissionType(type)->size(); }
    std::shared_ptr<TransferTask> runningTask(int32_t type);
    bool idle();
    bool waitIdle(double seconds = 30);
    // Names of a list's rows, in list order.
    static std::vector<std::string> names(const TransmissionInfoPtrList &rows);
    // English (or another language) for the interface texts.
    static void preferLanguage(const std::string &language);

    remotetest::RemoteTestHome home;
    std::shared_ptr<TransmissionViewController> scheduler;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> navigation;
};

} // namespace screentest
