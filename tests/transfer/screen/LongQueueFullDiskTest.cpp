// A long queue on a full disk, through the built program: 10,000 (and
// 100,000) downloads wait in the store of a container on a small disk that
// is full to the last page. Opening the transfer screen rescans and starts
// the newest row, whose start the store cannot record: the queue stops
// there, once, with one alert, and the screen lists every row waiting, as
// the store holds them. The program runs under the main-loop watch, so no block of its main
// loop may grow with the queue.
#include "platform/foundation/Container.h"
#include "remote/WrapperPorxy.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/common/ProgramScript.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/PyFtpServer.h"
#include "transfer/TransmissionService.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// A queue length, and a disk that holds such a store with little room to
// spare.
struct QueueCase {
    int rows;
    size_t diskBytes;
};


// Writes into a new file until the disk takes not one byte more.
void fillToTheLastByte(const std::string &file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(64 * 1024, 'z');
    for (size_t size : {chunk.size(), size_t(4096), size_t(1)}) {
        for (;;) {
            const ssize_t n = ::write(fd, chunk.data(), size);
            if (n > 0) continue;
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
    }
    ::close(fd);
}

// Status of every stored row, by id.
std::map<int, int> storedStatuses(const std::string &database)
{
    std::map<int, int> rows;
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, transmission_status FROM transmission_info_2", -1, &stmt, nullptr) ==
        SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW) rows[sqlite3_column_int(stmt, 0)] = sqlite3_column_int(stmt, 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The screens printed after a command line (up to the next command).
std::string printedAfter(const std::string &transcript, const std::string &command)
{
    const auto at = transcript.rfind("> " + command + "\n");
    if (at == std::string::npos) return {};
    const auto from = at + command.size() + 3;
    const auto next = transcript.find("\n> ", from);
    return transcript.substr(from, next == std::string::npos ? std::string::npos : next - from);
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

} // namespace

class LongQueueOnAFullDisk : public ::testing::TestWithParam<QueueCase> {};

TEST_P(LongQueueOnAFullDisk, TheQueueStopsOnceAndTheScreenShowsEveryRowAsStored)
{
    const int queueLength = GetParam().rows;
    testsupport::MainLoopWatch watch;
    testsupport::PyFtpServer peer;
    peer.folder().write("f.bin", "x");
    testsupport::TempDir base;
    testsupport::SmallDisk disk(base.file("home"), GetParam().diskBytes);
    if (!disk.active()) GTEST_SKIP() << disk.why();
    const std::string home = disk.folder();

    // The container on the small disk: the server and the waiting rows, put
    // straight into the store in one transaction.
    std::string database;
    {
        auto &container = platform::Container::shared();
        container.setHome(home);
        ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
        auto server = remotetest::makeServer(peer.address(), SETTING_PROTOCOL_FTP, peer.user(), peer.password());
        server->setDisplayName("Peer");
        ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
        const std::string source = WrapperPorxy::rootFolderForServerInfo(server)->path + "f.bin";
        std::vector<TransmissionInfo> rows(queueLength);
        std::vector<const TransmissionInfo *> batch;
        for (auto &row : rows) {
            row.serverID = server->serverID();
            row.protocolType = server->protocolType();
            row.transmissionType = kTransmissionTypeDownload;
            row.transmissionStatus = kTransmissionStatusWaiting;
            row.sourcePath = source;
            row.targetPath = container.documentsPath();
            row.sourceFileName = "f.bin";
            row.fileFormat = "bin";
            batch.push_back(&row);
        }
        ASSERT_TRUE(TransmissionService::sharedTransmissionService()->addTransmissionInfos(batch));
        database = CommonUtils::getDBFolderPath() + "/db.sqlite";
        DBManager::sharedDBManager()->closeDB();
        container.resetHome();
    }
    ASSERT_EQ(storedStatuses(database).size(), size_t(queueLength));
    fillToTheLastByte(home + "/filler");

    const std::string script = base.write("script", "waitfor [FTP Servers] 60\n"
                                                    "tap Peer\n"
                                                    "waitfor f.bin 120\n"
                                                    "button <transmission_bar.png>\n"
                                                    "waitfor The transfer queue could not be saved. 300\n"
                                                    "alert OK\n"
                                                    "screen\n"
                                                    "quit\n");
    const auto run = testsupport::runBrowsersScriptFile(home, script, {"--idiom", "iphone"});
    const std::string transcript = run.out + run.err;
    ASSERT_EQ(run.exitCode, 0) << transcript;

    // One alert, naming the cause; no row failed for it.
    EXPECT_EQ(occurrences(printedAfter(transcript, "waitfor The transfer queue could not be saved. 300"),
                          "The transfer queue could not be saved. Not enough space"),
              1u)
        << transcript;
    const std::string last = printedAfter(transcript, "screen");
    EXPECT_EQ(last.find("could not be saved"), std::string::npos) << last;
    EXPECT_EQ(transcript.find("Failed"), std::string::npos) << transcript;

    // Every stored row is listed, and every stored row waits.
    const auto stored = storedStatuses(database);
    ASSERT_EQ(stored.size(), size_t(queueLength));
    for (const auto &[id, status] : stored) ASSERT_EQ(status, kTransmissionStatusWaiting) << id;
    std::smatch below;
    ASSERT_TRUE(std::regex_search(last, below, std::regex("\\((\\d+) rows below\\)"))) << last;
    const std::regex rowLine("\n0\\.\\d+  ");
    const auto shownRows = std::distance(std::sregex_iterator(last.begin(), last.end(), rowLine), std::sregex_iterator());
    EXPECT_GT(shownRows, 0) << last;
    EXPECT_EQ(shownRows + std::stol(below[1]), queueLength) << last;
    EXPECT_EQ(occurrences(last, "Waiting"), size_t(shownRows)) << last;
}

INSTANTIATE_TEST_SUITE_P(Rows, LongQueueOnAFullDisk,
                         ::testing::Values(QueueCase{10000, 16 * 1024 * 1024}, QueueCase{100000, 64 * 1024 * 1024}),
                         [](const ::testing::TestParamInfo<QueueCase> &info) { return std::to_string(info.param.rows); });
