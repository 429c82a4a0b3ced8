// queue-tool: drives the application's transfer queue from the command line,
// over one container, so that tests can queue transfers, run them in a
// process of their own, kill that process and start again.
//
//   queue-tool [OPTIONS] --home DIR COMMAND ARGS...
//
// Commands:
//   add-server NAME URL USER PASSWORD   stores a server (URL ftp://HOST:PORT/,
//                                       ftps://HOST:PORT/ or sftp://HOST:PORT/)
//                                       and prints its identifier
//   download SERVER_ID REMOTE_PATH LOCAL_FOLDER
//   download-all SERVER_ID REMOTE_FOLDER LOCAL_FOLDER
//                                       every entry of the folder, each as a
//                                       row of its own in one call (the
//                                       browser's ticked files)
//   upload SERVER_ID LOCAL_PATH REMOTE_FOLDER
//   copy SERVER_ID FROM TO
//   cross-copy SOURCE_ID TARGET_ID FROM TO
//   move SERVER_ID FROM TO              each queues one waiting row through the
//                                       transfer screen's entry points and
//                                       prints "queued" and the new row ids
//                                       (exit 1 when the queue refused them)
//   run                                 scans the queue and runs it until
//                                       nothing waits or runs, printing each
//                                       row's progress and final status; a
//                                       SIGTERM quits it as the application
//                                       quits (running rows wait again) and
//                                       prints "quit"
//   sync ROW_ID                         queues a failed or finished download
//                                       again as a synchronising one
//   list                                prints every row (no scan):
//                                       ID TYPE STATUS PERCENT MESSAGE, tab
//                                       separated
//
// Remote paths (REMOTE_PATH, REMOTE_FOLDER, FROM, TO) are paths on that
// server: below the login folder for FTP and FTPS, the server's absolute path
// for SFTP. A remote item is looked up in a listing of its folder, as the
// browser would have it.
//
// Options (before the command):
//   --ca FILE               trust this CA for FTPS as well, for this
//                           invocation (certificates are always verified)
//   --known-hosts FILE      add these known-hosts lines to the container's
//                           SFTP known hosts (kept for later invocations)
//   --accept-new-host-key   trust an SFTP host key seen for the first time in
//                           this invocation (then recorded in the known
//                           hosts); refused otherwise
//   --timeout SECONDS       the client's connect and stall time-outs for this
//                           invocation, in place of the shipped ones
//   --stall-after BYTES     a write past BYTES into any file stops its thread
//                           for good after printing "stalled", so a test can
//                           kill the process in the middle of a download
//
// The queueing commands only queue: while they run, the scheduler is held so
// that it starts nothing, since the process ends at once. `run` is the one
// command that transfers. Passwords are kept in the container's keychain and
// never printed. Exit status: 0 done, 1 failure, 2 bad usage.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Paths.h"
#include "remote/FtpWrapper.h"
#include "remote/KnownHosts.h"
#include "remote/WrapperPorxy.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionService.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include "tests/support/toolkit/ToolSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *kUsage =
    "usage: queue-tool [--ca FILE] [--known-hosts FILE] [--accept-new-host-key] [--timeout SECONDS]\n"
    "                  [--stall-after BYTES] --home DIR "
    "COMMAND ARGS...\n"
    "commands:\n"
    "  add-server NAME URL USER PASSWORD        (URL ftp://HOST:PORT/, ftps://HOST:PORT/ or sftp://HOST:PORT/)\n"
    "  download SERVER_ID REMOTE_PATH LOCAL_FOLDER\n"
    "  download-all SERVER_ID REMOTE_FOLDER LOCAL_FOLDER   (each entry a row of its own)\n"
    "  upload SERVER_ID LOCAL_PATH REMOTE_FOLDER\n"
    "  copy SERVER_ID FROM TO\n"
    "  cross-copy SOURCE_ID TARGET_ID FROM TO\n"
    "  move SERVER_ID FROM TO\n"
    "  run\n"
    "  sync ROW_ID\n"
    "  list\n"
    "options:\n"
    "  --ca FILE               also trust this CA for FTPS in this run (verification stays on)\n"
    "  --known-hosts FILE      add these lines to the container's SFTP known hosts\n"
    "  --accept-new-host-key   trust SFTP host keys seen for the first time in this run\n"
    "  --timeout SECONDS       a connection, a reply or a stalled transfer may take this long (tests)\n"
    "  --stall-after BYTES     a write past BYTES into any file prints \"stalled\" and never returns\n";

int usage()
{
    std::cerr << kUsage;
    return 2;
}

int fail(const std::string &text)
{
    std::cerr << "queue-tool: " << text << "\n";
    return 1;
}

const char *typeName(int32_t type)
{
    switch (type) {
    case kTransmissionTypeUpload: return "upload";
    case kTransmissionTypeDownload: return "download";
    case kTransmissionTypeCopy: return "copy";
    case kTransmissionTypeMove: return "move";
    default: return "unknown";
    }
}

const char *statusName(int32_t status)
{
    switch (status) {
    case kTransmissionStatusFailed: return "failed";
    case kTransmissionStatusFinished: return "finished";
    case kTransmissionStatusWaiting: return "waiting";
    case kTransmissionStatusTransferring: return "transferring";
    default: return "unknown";
    }
}

std::string percentText(float percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(percent) * 100.0);
    return text;
}

constexpr int32_t kTypes[] = {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy,
                              kTransmissionTypeMove};
constexpr int32_t kStatuses[] = {kTransmissionStatusTransferring, kTransmissionStatusWaiting,
                                 kTransmissionStatusFailed, kTransmissionStatusFinished};

// Every stored row, by id.
std::map<int32_t, TransmissionInfo> allRows()
{
    std::map<int32_t, TransmissionInfo> rows;
    auto store = TransmissionService::sharedTransmissionService();
    for (int32_t type : kTypes)
        for (int32_t status : kStatuses)
            for (auto &row : store->allTransmissionInfosWithTransmissionTypeTransmissionStatus(type, status))
                rows[row.rowid] = row;
    return rows;
}

// While it lives, every task table of the scheduler holds a task that never
// starts, so the rescans of the entry points start no transfer in a process
// that is about to end. The placeholder rows carry no server and no path, so
// the entry points' duplicate tests never match them, and id 0, which no
// stored row has.
class SchedulerHold {
public:
    explicit SchedulerHold(TransmissionViewController &scheduler) : scheduler_(scheduler)
    {
        for (int32_t type : kTypes) {
            auto row = std::make_shared<TransmissionInfo>();
            row->transmissionType = type;
            row->transmissionStatus = kTransmissionStatusWaiting;
            if (auto *table = scheduler_.taskTableForTransmissionType(type))
                (*table)[kHoldKey] = TransferTask::initWithTransmissionInfo(row);
        }
    }
    ~SchedulerHold()
    {
        for (int32_t type : kTypes)
            if (auto *table = scheduler_.taskTableForTransmissionType(type))
                table->erase(kHoldKey);
    }

private:
    static constexpr const char *kHoldKey = "0";
    TransmissionViewController &scheduler_;
};

std::string remoteRoot(const ServerInfoPtr &server)
{
    auto root = WrapperPorxy::rootFolderForServerInfo(server);
    std::string path = root ? root->path : std::string();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// The folder entry of a remote folder path ("/a/b" or "/a/b/").
KQMetadataPtr remoteFolder(const ServerInfoPtr &server, std::string folderPath)
{
    while (!folderPath.empty() && folderPath.front() == '/')
        folderPath.erase(0, 1);
    if (!folderPath.empty() && folderPath.back() != '/')
        folderPath += '/';
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = remoteRoot(server) + folderPath;
    std::string trimmed = folderPath.empty() ? "/" : folderPath.substr(0, folderPath.size() - 1);
    folder->name = platform::path::lastPathComponent(trimmed);
    folder->protocolType = server->protocolType();
    return folder;
}

// The entry of a remote file or folder, from a listing of its folder.
KQMetadataPtr remoteItem(const ServerInfoPtr &server, std::string itemPath, std::string *error)
{
    while (itemPath.size() > 1 && itemPath.back() == '/')
        itemPath.pop_back();
    const auto slash = itemPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? itemPath : itemPath.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? std::string() : itemPath.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        *error = "not a file or folder path: " + itemPath;
        return nullptr;
    }
    auto proxy = WrapperPorxy::initWithServerInfo(server);
    platform::OptError listError;
    auto entries = proxy->contentsOfDirectoryAtPathSyncError(remoteFolder(server, parent), &listError);
    proxy->cancel();
    if (!entries) {
        *error = "cannot list " + (parent.empty() ? std::string("/") : parent) + ": " +
                 (listError ? listError->localizedDescription : std::string("no answer"));
        return nullptr;
    }
    for (const auto &entry : *entries)
        if (entry && entry->name == name)
            return entry;
    *error = "no " + itemPath + " on the server";
    return nullptr;
}

// The entry of a local file or folder, as the local browser makes it.
KQMetadataPtr localItem(const std::string &path, std::string *error)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    struct stat st {};
    if (ec || ::stat(absolute.c_str(), &st) != 0) {
        *error = "no local file " + path;
        return nullptr;
    }
    auto entry = std::make_shared<KQMetadata>();
    entry->path = absolute.lexically_normal().string();
    while (entry->path.size() > 1 && entry->path.back() == '/')
        entry->path.pop_back();
    entry->localPath = entry->path;
    entry->name = platform::path::lastPathComponent(entry->path);
    entry->isDir = S_ISDIR(st.st_mode);
    entry->isLocalFile = true;
    entry->fileSizeInBytes = entry->isDir ? 0 : uint64_t(st.st_size);
    entry->fileExtension = platform::path::pathExtension(entry->name);
    entry->timestamp = platform::dateFromUnixTime(double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    return entry;
}

ServerInfoPtr server(const std::string &serverID, std::string *error)
{
    auto info = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(serverID);
    if (!info)
        *error = "no server " + serverID;
    return info;
}

int addServer(const std::vector<std::string> &args)
{
    if (args.size() != 4)
        return usage();
    const std::string &name = args[0], &url = args[1], &user = args[2], &password = args[3];
    const auto serverUrl = toolsupport::parseServerUrl(url);
    if (!serverUrl)
        return usage();

    auto info = toolsupport::serverRecord(*serverUrl, CommonUtils::generateUUID(), name, user, password);
    if (!ServerInfoService::sharedServerInfoService()->saveServerInfo(info))
        return fail("cannot store the server");
    std::cout << info->serverID() << std::endl;
    return 0;
}

// Runs one entry point with the scheduler held and prints the new rows.
int queueWith(const std::function<bool(TransmissionViewController &)> &entryPoint)
{
    auto before = allRows();
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    bool queued = false;
    const auto started = std::chrono::steady_clock::now();
    {
        SchedulerHold hold(*scheduler);
        queued = entryPoint(*scheduler);
        // How long the entry point held the main thread (benchmarks read it).
        std::cerr << "entry point: "
                  << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()
                  << " ms" << std::endl;
        // Its rescan reads the store in the background; the hold keeps the
        // rescan from starting anything when it lands.
        platform::MainLoop::runUntil([&] { return !scheduler->isRescanPending(); }, 600);
    }
    if (!queued)
        return fail("not queued: " + TransmissionViewController::unsavedAlertMessage());
    std::cout << "queued";
    for (const auto &[id, row] : allRows())
        if (!before.count(id))
            std::cout << " " << id;
    std::cout << std::endl;
    return 0;
}

int queueCommand(const std::string &command, const std::vector<std::string> &args)
{
    std::string error;
    if (command == "download") {
        if (args.size() != 3)
            return usage();
        auto info = server(args[0], &error);
        auto item = info ? remoteItem(info, args[1], &error) : nullptr;
        if (!item)
            return fail(error);
        std::error_code ec;
        fs::create_directories(args[2], ec);
        const std::string folder = fs::absolute(args[2], ec).lexically_normal().string();
        return queueWith([&](TransmissionViewController &s) {
            return s.addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(info, {item}, folder);
        });
    }
    if (command == "download-all") {
        if (args.size() != 3)
            return usage();
        auto info = server(args[0], &error);
        if (!info)
            return fail(error);
        auto proxy = WrapperPorxy::initWithServerInfo(info);
        platform::OptError listError;
        auto entries = proxy->contentsOfDirectoryAtPathSyncError(remoteFolder(info, args[1]), &listError);
        proxy->cancel();
        if (!entries)
            return fail("cannot list " + args[1] + ": " +
                        (listError ? listError->localizedDescription : std::string("no answer")));
        std::error_code ec;
        fs::create_directories(args[2], ec);
        const std::string folder = fs::absolute(args[2], ec).lexically_normal().string();
        return queueWith([&](TransmissionViewController &s) {
            return s.addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(info, *entries, folder);
        });
    }
    if (command == "upload") {
        if (args.size() != 3)
            return usage();
        auto info = server(args[0], &error);
        auto item = info ? localItem(args[1], &error) : nullptr;
        if (!item)
            return fail(error);
        auto folder = remoteFolder(info, args[2]);
        return queueWith([&](TransmissionViewController &s) {
            return s.addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(info, {item}, folder);
        });
    }
    if (command == "copy" || command == "move") {
        if (args.size() != 3)
            return usage();
        auto info = server(args[0], &error);
        auto item = info ? remoteItem(info, args[1], &error) : nullptr;
        if (!item)
            return fail(error);
        auto folder = remoteFolder(info, args[2]);
        return queueWith([&](TransmissionViewController &s) {
            if (command == "copy")
                return s.addBackgroundCopyWithServerInfoFromTo(info, {item}, folder);
            return s.addBackgroundMoveWithServerInfoFromTo(info, {item}, folder);
        });
    }
    if (command == "cross-copy") {
        if (args.size() != 4)
            return usage();
        auto source = server(args[0], &error);
        auto target = source ? server(args[1], &error) : nullptr;
        auto item = target ? remoteItem(source, args[2], &error) : nullptr;
        if (!item)
            return fail(error);
        auto folder = remoteFolder(target, args[3]);
        return queueWith([&](TransmissionViewController &s) {
            return s.addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(source, target, {item},
                                                                                           folder);
        });
    }
    return usage();
}

// The running tasks of every type.
std::vector<std::shared_ptr<TransferTask>> runningTasks(TransmissionViewController &scheduler)
{
    std::vector<std::shared_ptr<TransferTask>> tasks;
    for (int32_t type : kTypes)
        if (auto *table = scheduler.taskTableForTransmissionType(type))
            for (auto &[key, task] : *table)
                if (task)
                    tasks.push_back(task);
    return tasks;
}

std::atomic<bool> quitAsked{false};

void askQuit(int)
{
    quitAsked.store(true);
}

int run()
{
    std::signal(SIGTERM, askQuit);
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    // Rows of the running tasks, with the last percent printed.
    std::map<int32_t, std::pair<TransmissionInfoPtr, float>> watched;
    int failures = 0;
    auto watch = [&] {
        for (auto &task : runningTasks(*scheduler)) {
            const auto &row = task->transmissionInfo();
            auto [it, added] = watched.try_emplace(row->rowid, row, -1.0f);
            if (added)
                std::cout << "start " << row->rowid << " " << typeName(row->transmissionType) << " "
                          << row->sourceFileName.value_or("") << std::endl;
        }
        for (auto it = watched.begin(); it != watched.end();) {
            auto &[row, shown] = it->second;
            if (row->transmissionPercent != shown && row->transmissionStatus == kTransmissionStatusTransferring) {
                shown = row->transmissionPercent;
                std::cout << "progress " << row->rowid << " " << percentText(shown) << std::endl;
            }
            if (row->transmissionStatus == kTransmissionStatusFinished ||
                row->transmissionStatus == kTransmissionStatusFailed) {
                if (row->transmissionStatus == kTransmissionStatusFailed)
                    ++failures;
                std::cout << "end " << row->rowid << " " << statusName(row->transmissionStatus) << " "
                          << row->message.value_or("") << std::endl;
                it = watched.erase(it);
            } else {
                ++it;
            }
        }
    };
    // From the scheduler's lists, which the rescan below filled from the
    // store: a read of the whole queue between two rows would cost as much
    // as the queue is long.
    auto nothingWaits = [&] {
        if (!runningTasks(*scheduler).empty() || scheduler->isStartPending() || scheduler->isRescanPending())
            return false;
        for (const auto *list : {&scheduler->downloadingTableData(), &scheduler->uploadingTableData(),
                                 &scheduler->copyingTableData(), &scheduler->movingTableData()})
            for (const auto &row : *list)
                if (row && row->transmissionStatus == kTransmissionStatusWaiting)
                    return false;
        return true;
    };

    scheduler->reloadTransmissions();
    watch();
    while (!nothingWaits() || !watched.empty()) {
        platform::MainLoop::runUntil(
            [&] {
                watch();
                return quitAsked.load() || (watched.empty() && runningTasks(*scheduler).empty() &&
                                            !scheduler->isStartPending() && !scheduler->isRescanPending());
            },
            0.2);
        if (quitAsked.load()) {
            // What the application does when it is told to end.
            scheduler->stopAllForTermination();
            std::cout << "quit" << std::endl;
            return 0;
        }
        watch();
        // A waiting row that did not start (its type's table freed while
        // no rescan followed) gets another chance.
        if (runningTasks(*scheduler).empty() && !nothingWaits())
            scheduler->reloadTransmissions();
    }
    std::cout << "done" << std::endl;
    return failures ? 1 : 0;
}

int sync(const std::vector<std::string> &args)
{
    if (args.size() != 1)
        return usage();
    char *end = nullptr;
    const long id = std::strtol(args[0].c_str(), &end, 10);
    if (args[0].empty() || *end || id <= 0)
        return usage();
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    SchedulerHold hold(*scheduler);
    scheduler->reloadTransmissions();
    for (const auto *list : {&scheduler->downloadingTableData(), &scheduler->downloadedTableData()})
        for (const auto &row : *list)
            if (row && row->rowid == id && row->transmissionType == kTransmissionTypeDownload &&
                (row->transmissionStatus == kTransmissionStatusFailed ||
                 row->transmissionStatus == kTransmissionStatusFinished) &&
                row->targetPath != std::optional<std::string>(kTransferToCameraRoll)) {
                scheduler->restartDownloadedRow(row);
                std::cout << "synced " << id << std::endl;
                return 0;
            }
    return fail("no failed or finished download with id " + args[0]);
}

int list()
{
    for (const auto &[id, row] : allRows())
        std::cout << id << "\t" << typeName(row.transmissionType) << "\t" << statusName(row.transmissionStatus)
                  << "\t" << percentText(row.transmissionPercent) << "\t" << row.message.value_or("") << "\n";
    std::cout.flush();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string home, ca, knownHosts;
    bool acceptNewHostKey = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--home" || arg == "--ca" || arg == "--known-hosts") {
            if (i + 1 >= argc)
                return usage();
            const std::string value = argv[++i];
            (arg == "--home" ? home : arg == "--ca" ? ca : knownHosts) = value;
        } else if (arg == "--timeout") {
            if (i + 1 >= argc)
                return usage();
            const long seconds = std::atol(argv[++i]);
            if (seconds <= 0)
                return usage();
            FtpWrapper::setTimeoutsForTesting(seconds, seconds);
        } else if (arg == "--stall-after") {
            if (i + 1 >= argc)
                return usage();
            const long long bytes = std::atoll(argv[++i]);
            if (bytes <= 0)
                return usage();
            toolsupport::stallWritesPast(static_cast<unsigned long long>(bytes));
        } else if (arg == "--accept-new-host-key") {
            acceptNewHostKey = true;
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            break;
        }
    }
    if (home.empty() || i >= argc)
        return usage();
    const std::string command = argv[i];
    const std::vector<std::string> args(argv + i + 1, argv + argc);

    toolsupport::CurlGlobal curl;
    std::error_code ec;
    // A container that cannot be used, or that another process is using,
    // ends the tool as a bad option does.
    if (auto error = toolsupport::useContainer(fs::absolute(home, ec).string(), ca)) {
        (void)fail("cannot use " + home + ": " + error->localizedDescription);
        return 2;
    }
    if (!knownHosts.empty()) {
        std::ifstream in(knownHosts);
        if (!in)
            return fail("cannot read " + knownHosts);
        std::ofstream out(KnownHosts::filePath(), std::ios::app);
        out << in.rdbuf();
        if (!out)
            return fail("cannot write the known hosts");
    }
    if (acceptNewHostKey)
        KnownHosts::setQuestion(std::make_shared<HostKeyPolicy>(HostKeyPolicy::Answer::Accept));
    auto db = DBManager::sharedDBManager();
    if (!db->openDB())
        return fail("cannot open the database");

    int status = 2;
    if (command == "add-server")
        status = addServer(args);
    else if (command == "download" || command == "download-all" || command == "upload" || command == "copy" ||
             command == "cross-copy" || command == "move")
        status = queueCommand(command, args);
    else if (command == "run")
        status = args.empty() ? run() : usage();
    else if (command == "sync")
        status = sync(args);
    else if (command == "list")
        status = args.empty() ? list() : usage();
    else
        status = usage();

    db->closeDB();
    return status;
}
