// The transfer queue across processes, through queue-tool: a download killed
// mid-file with SIGKILL and taken up again on the same container, and each
// queueing command run to its end against a real server.
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"
#include "util/CommonUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <sys/mount.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using testsupport::ChildProcess;
using testsupport::ProftpdOptions;
using testsupport::ProftpdServer;
using testsupport::SshServer;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::TempDir;
using testsupport::modificationTime;
using testsupport::randomBytes;
using testsupport::setModificationTime;

namespace {

// 2020-05-06 07:08:09 UTC.
constexpr time_t kServerStamp = 1588748889;

// One row of `queue-tool list`.
struct ListedRow {
    std::string type, status, percent, message;
};

class QueueTool {
public:
    explicit QueueTool(std::string home, std::vector<std::string> options = {})
        : home_(std::move(home)), options_(std::move(options))
    {
    }

    std::vector<std::string> argv(const std::vector<std::string> &args) const
    {
        std::vector<std::string> all{QUEUE_TOOL_PATH};
        all.insert(all.end(), options_.begin(), options_.end());
        all.insert(all.end(), {"--home", home_});
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    // Runs a command to its end; its exit status and output.
    int run(const std::vector<std::string> &args, std::string *output) const
    {
        return testsupport::runProgram(argv(args), {}, output);
    }
    std::string ok(const std::vector<std::string> &args) const
    {
        std::string output;
        EXPECT_EQ(run(args, &output), 0) << output;
        return output;
    }

    std::map<int, ListedRow> list() const
    {
        std::map<int, ListedRow> rows;
        std::istringstream lines(ok({"list"}));
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string field;
            while (std::getline(parts, field, '\t'))
                fields.push_back(field);
            if (fields.size() >= 4)
                rows[std::stoi(fields[0])] = {fields[1], fields[2], fields[3], fields.size() > 4 ? fields[4] : ""};
        }
        return rows;
    }

    // The database file of the container.
    std::string databaseFile() const
    {
        platform::Container::shared().setHome(home_);
        std::string path = CommonUtils::getDBFolderPath() + "/db.sqlite";
        platform::Container::shared().resetHome();
        return path;
    }

private:
    std::string home_;
    std::vector<std::string> options_;
};

// The first number after "queued ".
int queuedRow(const std::string &output)
{
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("queued ([0-9]+)")))
        return 0;
    return std::stoi(match[1]);
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// PRAGMA integrity_check of the queue's database, opened as the next run of
// the application opens it: read-write, so a journal left by a killed run is
// rolled back first, and waiting while another process holds a lock. On
// failure, SQLite's message.
std::string integrityCheck(const std::string &file)
{
    sqlite3 *db = nullptr;
    std::string result;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    if (result.empty())
        result = std::string("cannot check: ") + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return result;
}

// The highest percent `run` has printed for a row so far.
double lastProgress(const std::string &output, int row)
{
    double last = -1;
    std::regex line("progress " + std::to_string(row) + " ([0-9.]+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        last = std::stod((*it)[1]);
    return last;
}

TEST(QueueToolTest, DownloadKilledMidFileRunsAgainAtTheNextStartAndSyncStillWorks)
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = 400000;
    PyFtpServer peer(options);
    const std::string contents = randomBytes(1500000, 7);
    setModificationTime(peer.folder().write("big.bin", contents), kServerStamp);
    TempDir home, destination;
    QueueTool tool(home.path());

    const std::string server = trimmed(tool.ok({"add-server", "Peer", peer.url(), peer.user(), peer.password()}));
    ASSERT_FALSE(server.empty());
    const int row = queuedRow(tool.ok({"download", server, "/big.bin", destination.path()}));
    ASSERT_GT(row, 0);
    EXPECT_EQ(tool.list()[row].status, "waiting");

    {
        ChildProcess runner;
        runner.start(tool.argv({"run"}));
        ASSERT_TRUE(runner.waitForOutput("start " + std::to_string(row), 180)) << runner.output();
        // Killed once part of the file has arrived, before its end. The loop
        // re-reads the output as it grows; the deadline only stops a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (lastProgress(runner.output(), row) <= 0 && runner.running() &&
               std::chrono::steady_clock::now() < deadline)
            runner.waitForOutput("\n<never>", 0.05);
        ASSERT_GT(lastProgress(runner.output(), row), 0) << runner.output();
        ASSERT_EQ(::kill(runner.pid(), SIGKILL), 0);
        runner.stop();
        EXPECT_EQ(runner.output().find("end " + std::to_string(row)), std::string::npos) << runner.output();
    }

    EXPECT_EQ(integrityCheck(tool.databaseFile()), "ok");
    auto rows = tool.list();
    ASSERT_EQ(rows.count(row), 1u);
    EXPECT_EQ(rows[row].status, "transferring");
    EXPECT_EQ(platform::fs::contentsOfDirectory(destination.path()).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{});

    // The next scan finds the row without a task: it waits again and runs
    // to its end, as after a quit.
    std::string output;
    EXPECT_EQ(tool.run({"run"}, &output), 0) << output;
    EXPECT_NE(output.find("end " + std::to_string(row) + " finished Finished"), std::string::npos) << output;
    rows = tool.list();
    EXPECT_EQ(rows[row].status, "finished");
    EXPECT_EQ(rows[row].message, "Finished");
    EXPECT_TRUE(platform::fs::readFile(destination.file("big.bin")) == contents);
    EXPECT_EQ(platform::fs::contentsOfDirectory(destination.path()).value_or(std::vector<std::string>{}),
              std::vector<std::string>{"big.bin"});

    EXPECT_NE(tool.ok({"sync", std::to_string(row)}).find("synced"), std::string::npos);
    EXPECT_EQ(tool.list()[row].status, "waiting");
    output = tool.ok({"run"});
    EXPECT_NE(output.find("end " + std::to_string(row) + " finished Synchronized at "), std::string::npos) << output;
    EXPECT_EQ(tool.list()[row].status, "finished");
    EXPECT_TRUE(platform::fs::readFile(destination.file("big.bin")) == contents);
    EXPECT_EQ(modificationTime(destination.file("big.bin")), kServerStamp);
    EXPECT_EQ(integrityCheck(tool.databaseFile()), "ok");
}

// A folder download ended part way, by a quit or by a kill: the next start
// goes on into the folder the first start made (no "album-2" beside it),
// keeps the files that arrived whole, fetches only the others, and ends
// Finished with every file as on the server.
TEST(QueueToolTest, AFolderDownloadEndedPartWayGoesOnInTheSameFolderAtTheNextStart)
{
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "quit");
        PyFtpOptions options;
        options.throttleBytesPerSecond = 200000;
        PyFtpServer peer(options);
        constexpr int kFiles = 200;
        std::map<std::string, std::string> contents;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(1000 + i) + ".bin";
            contents[name] = randomBytes(1000 + 37 * i, 100 + i);
            peer.folder().write("album/" + name, contents[name]);
        }
        TempDir home, destination;
        QueueTool tool(home.path());
        const std::string server = trimmed(tool.ok({"add-server", "Peer", peer.url(), peer.user(), peer.password()}));
        const int row = queuedRow(tool.ok({"download", server, "/album", destination.path()}));
        ASSERT_GT(row, 0);
        const std::string album = destination.file("album");
        auto filesIn = [](const std::string &folder) {
            return platform::fs::contentsOfDirectory(folder).value_or(std::vector<std::string>{}).size();
        };

        size_t arrived = 0;
        {
            ChildProcess runner;
            runner.start(tool.argv({"run"}));
            ASSERT_TRUE(runner.waitForOutput("start " + std::to_string(row), 180)) << runner.output();
            // Ended once a part of the files has arrived. The loop looks
            // again as the folder fills; the deadline only stops a hang.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (filesIn(album) < 20 && runner.running() && std::chrono::steady_clock::now() < deadline)
                runner.waitForOutput("\n<never>", 0.05);
            if (kill) {
                ASSERT_EQ(::kill(runner.pid(), SIGKILL), 0);
            } else {
                ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
                EXPECT_TRUE(runner.waitForOutput("quit", 120)) << runner.output();
            }
            runner.stop();
            EXPECT_EQ(runner.output().find("end " + std::to_string(row)), std::string::npos) << runner.output();
        }
        arrived = filesIn(album);
        ASSERT_GE(arrived, 20u);
        ASSERT_LT(arrived, size_t(kFiles)) << "the download ended before the quit or the kill";
        EXPECT_EQ(tool.list()[row].status, kill ? "transferring" : "waiting");

        peer.clearCommands();
        std::string output;
        EXPECT_EQ(tool.run({"run"}, &output), 0) << output;
        auto rows = tool.list();
        EXPECT_EQ(rows[row].status, "finished") << output;
        EXPECT_EQ(rows[row].message, "Finished");
        EXPECT_EQ(platform::fs::contentsOfDirectory(destination.path()).value_or(std::vector<std::string>{}),
                  std::vector<std::string>{"album"});
        EXPECT_EQ(filesIn(album), size_t(kFiles));
        for (const auto &[name, bytes] : contents)
            EXPECT_TRUE(platform::fs::readFile(album + "/" + name) == bytes) << name;
        // Only what had not arrived was fetched again (the file cut off by
        // the end, at most, had not taken its name).
        EXPECT_EQ(peer.countCommands("RETR"), int(kFiles - arrived));
    }
}

// A server that goes silent in the middle of a download: the row fails with
// the time-out (the bound shortened for the test) instead of running for
// good, and Sync runs it again to its end once the server answers.
TEST(QueueToolTest, ADownloadFromASilentServerFailsWithTheTimeOutAndCanRunAgain)
{
    PyFtpOptions options;
    options.stalls = {{"RETR", 40000}};
    options.stallCount = 1;
    PyFtpServer peer(options);
    const std::string contents = randomBytes(300000, 9);
    peer.folder().write("big.bin", contents);
    TempDir home, destination;
    QueueTool tool(home.path(), {"--timeout", "2"});
    const std::string server = trimmed(tool.ok({"add-server", "Peer", peer.url(), peer.user(), peer.password()}));
    const int row = queuedRow(tool.ok({"download", server, "/big.bin", destination.path()}));
    ASSERT_GT(row, 0);

    std::string output;
    // The run ends with a failed row.
    EXPECT_EQ(tool.run({"run"}, &output), 1) << output;
    auto rows = tool.list();
    EXPECT_EQ(rows[row].status, "failed") << output;
    EXPECT_EQ(rows[row].message, "Failed:Operation Time Out") << output;
    EXPECT_FALSE(platform::fs::existsAtPath(destination.file("big.bin")));

    EXPECT_NE(tool.ok({"sync", std::to_string(row)}).find("synced"), std::string::npos);
    output = tool.ok({"run"});
    EXPECT_EQ(tool.list()[row].status, "finished") << output;
    EXPECT_TRUE(platform::fs::readFile(destination.file("big.bin")) == contents);
}

// The server's file is replaced by another of the same size and date while
// a download is broken off: the download starts over instead of resuming
// into the new version, and the row ends Finished with the new file.
TEST(QueueToolTest, ADownloadWhoseFileChangedAtTheBreakEndsWithTheNewFile)
{
    PyFtpOptions options;
    options.retrCutAfter = 60000;
    options.retrCutCount = 1;
    options.replaceAfterCut = {"v.bin", "v2.bin"};
    PyFtpServer peer(options);
    const std::string newContents = randomBytes(200000, 12);
    setModificationTime(peer.folder().write("v.bin", randomBytes(200000, 11)), kServerStamp);
    setModificationTime(peer.folder().write("v2.bin", newContents), kServerStamp);
    TempDir home, destination;
    QueueTool tool(home.path());
    const std::string server = trimmed(tool.ok({"add-server", "Peer", peer.url(), peer.user(), peer.password()}));
    const int row = queuedRow(tool.ok({"download", server, "/v.bin", destination.path()}));
    ASSERT_GT(row, 0);

    std::string output;
    EXPECT_EQ(tool.run({"run"}, &output), 0) << output;
    auto rows = tool.list();
    EXPECT_EQ(rows[row].status, "finished") << output;
    EXPECT_EQ(rows[row].message, "Finished");
    EXPECT_TRUE(platform::fs::readFile(destination.file("v.bin")) == newContents);
    EXPECT_EQ(peer.countCommands("REST 49760"), 1);
}

// A folder on /dev/shm (a tmpfs), removed with all it holds at the end; empty
// when /dev/shm is missing or on the same file system as `near`.
class OtherFileSystemFolder {
public:
    explicit OtherFileSystemFolder(const std::string &near)
    {
        struct stat shm{}, home{};
        if (::stat("/dev/shm", &shm) != 0 || ::stat(near.c_str(), &home) != 0 || shm.st_dev == home.st_dev)
            return;
        char templ[] = "/dev/shm/mordax-test-XXXXXX";
        if (::mkdtemp(templ))
            path_ = templ;
    }
    ~OtherFileSystemFolder()
    {
        if (!path_.empty())
            (void)platform::fs::removeItem(path_);
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

TEST(QueueToolTest, ADownloadKilledWhileItCrossesFileSystemsLeavesNoCutOffFileUnderItsName)
{
    TempDir home;
    OtherFileSystemFolder destination(home.path());
    if (destination.path().empty())
        GTEST_SKIP() << "no tmpfs at /dev/shm apart from " << home.path();
    PyFtpServer peer;
    const std::string contents = randomBytes(48 * 1024 * 1024, 13);
    peer.folder().write("huge.bin", contents);
    QueueTool tool(home.path());
    const std::string server = trimmed(tool.ok({"add-server", "Peer", peer.url(), peer.user(), peer.password()}));
    const int row = queuedRow(tool.ok({"download", server, "/huge.bin", destination.path()}));
    ASSERT_GT(row, 0);

    // The run is killed as soon as anything appears in the destination folder:
    // the download has arrived in the container and is being copied across.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, destination.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    {
        ChildProcess runner;
        runner.start(tool.argv({"run"}));
        bool appeared = false;
        while (!appeared && runner.running()) {
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 200) > 0)
                appeared = true;
        }
        ASSERT_TRUE(appeared) << runner.output();
        ASSERT_EQ(::kill(runner.pid(), SIGKILL), 0);
        runner.stop();
    }
    ::close(watch);
    // Under its own name the file is whole or absent, never cut off.
    const bool placedBeforeTheKill = platform::fs::existsAtPath(destination.path() + "/huge.bin");
    if (placedBeforeTheKill) {
        EXPECT_TRUE(platform::fs::readFile(destination.path() + "/huge.bin") == contents);
    }

    // Started again: the row runs anew and brings the whole file under its
    // own name (what the killed copy left aside takes no name from it);
    // Sync does it once more over it.
    std::string output;
    EXPECT_EQ(tool.run({"run"}, &output), 0) << output;
    EXPECT_EQ(tool.list()[row].status, "finished");
    EXPECT_TRUE(platform::fs::readFile(destination.path() + "/huge.bin") == contents);
    if (!placedBeforeTheKill) {
        EXPECT_FALSE(platform::fs::existsAtPath(destination.path() + "/huge-2.bin"));
    }
    (void)platform::fs::removeItem(destination.path() + "/huge-2.bin");
    EXPECT_NE(tool.ok({"sync", std::to_string(row)}).find("synced"), std::string::npos);
    output = tool.ok({"run"});
    EXPECT_EQ(tool.list()[row].status, "finished") << output;
    EXPECT_TRUE(platform::fs::readFile(destination.path() + "/huge.bin") == contents);
    EXPECT_FALSE(platform::fs::existsAtPath(destination.path() + "/huge-2.bin"));
}

// A small tmpfs mounted on a folder (made if missing) while it lives;
// mounted() is false where the test may not mount (no privilege).
class SmallDisk {
public:
    SmallDisk(const std::string &folder, const std::string &size) : folder_(folder)
    {
        (void)platform::fs::createDirectory(folder, true);
        const std::string options = "size=" + size;
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            (void)::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// A disk that fills: a download whose file does not fit where it goes, and a
// copy between servers whose staged file does not fit in the application's
// temporary folder, each end failed with the lack of space named (not the
// queue's store, which is elsewhere and fine), and leave nothing under the
// file's name. (A write into a full device is also covered where no mount
// is possible: TransferTest, AWriteOntoAFullDiskIsNamedAsSuch.)
TEST(QueueToolTest, ATransferOntoAFullDiskFailsSayingSo)
{
    PyFtpServer peer, other;
    const std::string contents = randomBytes(12 * 1024 * 1024, 31);
    peer.folder().write("big.bin", contents);
    other.folder().mkdir("inbox");
    TempDir home, destination;
    SmallDisk small(destination.file("small"), "8m");
    if (!small.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    QueueTool tool(home.path());
    const std::string server = trimmed(tool.ok({"add-server", "Peer", peer.url(), peer.user(), peer.password()}));
    const std::string target = trimmed(tool.ok({"add-server", "Other", other.url(), other.user(), other.password()}));

    const int down = queuedRow(tool.ok({"download", server, "/big.bin", destination.file("small")}));
    ASSERT_GT(down, 0);
    std::string output;
    EXPECT_EQ(tool.run({"run"}, &output), 1) << output;
    auto rows = tool.list();
    EXPECT_EQ(rows[down].status, "failed") << output;
    EXPECT_EQ(rows[down].message, "Failed:Not enough space") << output;
    EXPECT_EQ(platform::fs::contentsOfDirectory(destination.file("small")).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{});

    // The application's temporary folder on the small disk.
    SmallDisk smallTemp(home.file("tmp"), "8m");
    ASSERT_TRUE(smallTemp.mounted());
    const int cross = queuedRow(tool.ok({"cross-copy", server, target, "/big.bin", "/inbox"}));
    ASSERT_GT(cross, 0);
    EXPECT_EQ(tool.run({"run"}, &output), 1) << output;
    rows = tool.list();
    EXPECT_EQ(rows[cross].status, "failed") << output;
    EXPECT_EQ(rows[cross].message, "Failed:Not enough space") << output;
    EXPECT_FALSE(other.folder().exists("inbox/big.bin"));
    // Nothing staged is left on the full disk either.
    EXPECT_EQ(platform::fs::sizeOfItem(home.file("tmp")), 0u);
}

TEST(QueueToolTest, QueueingCommandsRunToTheirEndsOnTheServer)
{
    PyFtpServer peer, other;
    peer.folder().write("docs/a.txt", "alpha");
    peer.folder().write("docs/b.txt", "beta");
    peer.folder().mkdir("archive");
    peer.folder().mkdir("copies");
    other.folder().mkdir("inbox");
    TempDir home, local;
    const std::string upload = local.write("up.txt", "uploaded");
    QueueTool tool(home.path());
    const std::string server = trimmed(tool.ok({"add-server", "Peer", peer.url(), peer.user(), peer.password()}));
    const std::string target = trimmed(tool.ok({"add-server", "Other", other.url(), other.user(), other.password()}));
    ASSERT_FALSE(server.empty());
    ASSERT_FALSE(target.empty());

    const int up = queuedRow(tool.ok({"upload", server, upload, "/docs"}));
    const int copy = queuedRow(tool.ok({"copy", server, "/docs/a.txt", "/copies"}));
    const int cross = queuedRow(tool.ok({"cross-copy", server, target, "/docs/a.txt", "/inbox"}));
    const int move = queuedRow(tool.ok({"move", server, "/docs/b.txt", "/archive"}));
    ASSERT_TRUE(up && copy && cross && move);
    // Queued, not started: the tool ended at once.
    for (int id : {up, copy, cross, move})
        EXPECT_EQ(tool.list()[id].status, "waiting") << id;

    std::string output;
    EXPECT_EQ(tool.run({"run"}, &output), 0) << output;
    auto rows = tool.list();
    EXPECT_EQ(rows[up].type, "upload");
    EXPECT_EQ(rows[copy].type, "copy");
    EXPECT_EQ(rows[cross].type, "copy");
    EXPECT_EQ(rows[move].type, "move");
    for (int id : {up, copy, cross, move}) {
        EXPECT_EQ(rows[id].status, "finished") << id << " " << rows[id].message;
        EXPECT_EQ(rows[id].message, "Finished") << id;
    }
    EXPECT_EQ(peer.folder().read("docs/up.txt"), "uploaded");
    EXPECT_EQ(peer.folder().read("copies/a.txt"), "alpha");
    EXPECT_EQ(other.folder().read("inbox/a.txt"), "alpha");
    EXPECT_EQ(peer.folder().read("archive/b.txt"), "beta");
    EXPECT_FALSE(peer.folder().exists("docs/b.txt"));

    // A path the server does not have queues nothing.
    EXPECT_EQ(tool.run({"download", server, "/docs/missing.txt", local.path()}, &output), 1);
    EXPECT_EQ(tool.list().size(), 4u);
}

TEST(QueueToolTest, SecuredServersAreReachedOnlyWithTheirTrustGiven)
{
    ProftpdOptions tls;
    tls.implicitTls = true;
    tls.chroot = true;
    ProftpdServer ftps(tls);
    ftps.folder().write("a.txt", "over tls");
    SshServer sftp;
    sftp.folder().write("b.txt", "over ssh");
    TempDir home, local, knownHosts;
    const std::string hostsFile = knownHosts.file("known_hosts");
    sftp.writeKnownHosts(hostsFile);

    const QueueTool plain(home.path());
    const std::string ftpsId = trimmed(plain.ok({"add-server", "TLS", ftps.url(), ftps.user(), ftps.password()}));
    const std::string sftpId = trimmed(plain.ok({"add-server", "SSH", sftp.url(), sftp.user(), sftp.password()}));
    const std::string sftpFile = sftp.folder().path() + "/b.txt";

    // Verification stays on: an unknown CA or host key lists nothing, so
    // nothing is queued.
    std::string output;
    EXPECT_EQ(plain.run({"download", ftpsId, "/a.txt", local.path()}, &output), 1) << output;
    EXPECT_EQ(plain.run({"download", sftpId, sftpFile, local.path()}, &output), 1) << output;
    EXPECT_TRUE(plain.list().empty());

    const QueueTool withCa(home.path(), {"--ca", testsupport::TestCertificates::shared().caFile()});
    const QueueTool withHosts(home.path(), {"--known-hosts", hostsFile});
    EXPECT_GT(queuedRow(withCa.ok({"download", ftpsId, "/a.txt", local.path()})), 0);
    EXPECT_GT(queuedRow(withHosts.ok({"download", sftpId, sftpFile, local.path()})), 0);
    // The CA is trusted per invocation; the host key stays in the
    // container's known hosts.
    EXPECT_EQ(withCa.run({"run"}, &output), 0) << output;
    for (const auto &[id, row] : withCa.list())
        EXPECT_EQ(row.message, "Finished") << id;
    EXPECT_EQ(platform::fs::readFile(local.file("a.txt")), "over tls");
    EXPECT_EQ(platform::fs::readFile(local.file("b.txt")), "over ssh");

    // A host key seen for the first time is taken only when asked for.
    TempDir otherHome;
    const QueueTool fresh(otherHome.path(), {"--accept-new-host-key"});
    const std::string id = trimmed(fresh.ok({"add-server", "SSH", sftp.url(), sftp.user(), sftp.password()}));
    EXPECT_GT(queuedRow(fresh.ok({"download", id, sftpFile, local.path()})), 0);
}

} // namespace
