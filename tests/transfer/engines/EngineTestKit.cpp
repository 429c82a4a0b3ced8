/*
 * Starts real servers and drives transfer engines against them for the engine tests. EngineHome
 * opens the database first; a Peer then starts one server, saves its record there and makes the
 * entries that name its files. runEngine attaches a recorder, starts the engine and turns the main
 * loop until the completion arrives, so it belongs on the main thread. Trees are maps from
 * relative path to contents, with "<dir>" for a folder, so that what was written and what arrived
 * can be compared as a whole.
 */
#include "tests/transfer/engines/EngineTestKit.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "transfer/TransferNotifications.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/stat.h>

namespace fs = platform::fs;
namespace path = platform::path;

namespace enginetest {

// The names become part of test names, where GoogleTest accepts only letters, digits and
// underscores and wants each one different.
std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::Proftpd:
        return "proftpd";
    case Kind::Ftps:
        return "proftpd_ftps";
    case Kind::Pyftpd:
        return "pyftpdlib";
    case Kind::Sftp:
        return "sshd";
    }
    return "unknown";
}

// --- Home ---

EngineHome::EngineHome()
{
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
    // thrown and GoogleTest reports it.
    if (!DBManager::sharedDBManager()->openDB())
        throw std::runtime_error("the database does not open");
}

EngineHome::~EngineHome()
{
    DBManager::sharedDBManager()->closeDB();
}

std::string EngineHome::tempFolder() const
{
    return CommonUtils::getAppTempPath();
}

// --- Peers ---

Peer::Peer(Kind kind, const EngineHome &home, testsupport::PyFtpOptions pyOptions,
           testsupport::ProftpdOptions proftpdOptions)
{
    // One server is started, the one for the kind, and the options meant for another kind are
    // ignored. folder points into that server, so it must not be used after the Peer is gone.
    switch (kind) {
    case Kind::Proftpd:
    case Kind::Ftps: {
        testsupport::ProftpdOptions options = proftpdOptions;
        // Set from the kind alone, whatever the caller's options say.
        options.implicitTls = kind == Kind::Ftps;
        proftpd = std::make_unique<testsupport::ProftpdServer>(options);
        info = home.remote().serverFor(*proftpd);
        folderURL = proftpd->url();
        folder = &proftpd->folder();
        break;
    }
    case Kind::Pyftpd:
        pyftpd = std::make_unique<testsupport::PyFtpServer>(pyOptions);
        info = home.remote().serverFor(*pyftpd);
        folderURL = pyftpd->url();
        folder = &pyftpd->folder();
        break;
    case Kind::Sftp:
        sshd = std::make_unique<testsupport::SshServer>();
        info = home.remote().serverFor(*sshd);
        // SFTP paths start at the root of the disk, so the folder's full path goes into the URL.
        // substr(1) drops its leading slash: /srv/x is appended as srv/x/.
        folderURL = sshd->url() + sshd->folder().path().substr(1) + "/";
        folder = &sshd->folder();
        break;
    }
    serverID = info->serverID();
    // Engines look the server up by its ID, so the record has to be stored before one is started.
    if (!ServerInfoService::sharedServerInfoService()->saveServerInfo(info))
        throw std::runtime_error("the server record was not saved");
}

std::string Peer::url(const std::string &relative) const
{
    return folderURL + relative;
}

KQMetadataPtr Peer::folderEntry(const std::string &relative) const
{
    auto entry = std::make_shared<KQMetadata>();
    entry->path = url(relative);
    // An empty relative path means the served folder itself, whose name is then taken from the
    // URL.
    entry->name = relative.empty() ? path::lastPathComponent(entry->path) : path::lastPathComponent(relative);
    entry->isDir = true;
    entry->protocolType = 4;
    return entry;
}

KQMetadataPtr Peer::fileEntry(const std::string &relative, uint64_t size) const
{
    auto entry = std::make_shared<KQMetadata>();
    entry->path = url(relative);
    entry->name = path::lastPathComponent(relative);
    entry->fileExtension = path::pathExtension(entry->name);
    entry->fileSizeInBytes = size;
    entry->protocolType = 4;
    return entry;
}

KQMetadataPtr localEntry(const std::string &localPath, bool isDir)
{
    auto entry = std::make_shared<KQMetadata>();
    entry->path = localPath;
    entry->name = path::lastPathComponent(localPath);
    // A folder gets no extension even if its name has a dot: photos.old stays without one.
    entry->fileExtension = isDir ? std::string() : path::pathExtension(entry->name);
    entry->isDir = isDir;
    return entry;
}

// --- Recorders ---

void TransferRecorder::updateTransferProgressDataLength(int64_t done, int64_t total)
{
    std::lock_guard lock(mutex_);
    // Once set, the flag stays set, so a single callback off the main thread is still seen at the
    // end.
    offMain_ = offMain_ || !platform::dispatch::isMainThread();
    progress_.push_back({done, total});
}

void TransferRecorder::didCompleteFileTransferWithError(platform::OptError error)
{
    std::lock_guard lock(mutex_);
    offMain_ = offMain_ || !platform::dispatch::isMainThread();
    completions_.push_back(std::move(error));
}

std::vector<TransferRecorder::Progress> TransferRecorder::progress() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can go through it while further reports
    // arrive.
    return progress_;
}

std::vector<platform::OptError> TransferRecorder::completions() const
{
    std::lock_guard lock(mutex_);
    return completions_;
}

bool TransferRecorder::allOnMainThread() const
{
    std::lock_guard lock(mutex_);
    return !offMain_;
}

std::shared_ptr<TransferRecorder> runEngine(const FileTransferPtr &engine, const KQMetadataPtr &item,
                                            const KQMetadataPtr &folder, double timeoutSeconds)
{
    auto recorder = std::make_shared<TransferRecorder>();
    engine->setDelegate(recorder);
    engine->startTransferItemToFolder(item, folder);
    // A timeout is noted without leaving the function, so the caller still gets the recorder and
    // must expect that it may hold no completion.
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return recorder->completed(); }, timeoutSeconds))
        << "the engine did not complete";
    platform::MainLoop::drain(); // a second completion already queued would show
    EXPECT_EQ(recorder->completions().size(), 1u);
    EXPECT_TRUE(recorder->allOnMainThread());
    return recorder;
}

RefreshRecorder::RefreshRecorder()
{
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        kLazyRefreshFolderNotification, [this](const platform::Notification &notification) {
            std::lock_guard lock(mutex_);
            posts_.push_back(lazyRefreshFolderPathsOfNotification(notification));
        });
}

RefreshRecorder::~RefreshRecorder()
{
    // The observer holds a bare pointer to this object, so it has to be removed before the object
    // goes.
    platform::NotificationCenter::defaultCenter().removeObserver(token_);
}

std::vector<std::vector<std::string>> RefreshRecorder::posts() const
{
    std::lock_guard lock(mutex_);
    return posts_;
}

// --- Trees ---

std::map<std::string, std::string> sampleTree()
{
    // The sizes lie just past round numbers, 307207 and 65537 bytes, so the last block of each
    // file is a partial one.
    return {
        {"top file.txt", "top level\n"},
        {"data.bin", randomBytes(300 * 1024 + 7, 11)},
        {"empty folder", "<dir>"},
        {"sub", "<dir>"},
        {"sub/notes é.txt", "non-ASCII name\n"},
        {"sub/deeper", "<dir>"},
        {"sub/deeper/Фото 1.bin", randomBytes(64 * 1024 + 1, 12)},
        {"sub/deeper/empty", "<dir>"},
    };
}

void writeTree(const testsupport::ServedFolder &folder, const std::string &below,
               const std::map<std::string, std::string> &tree)
{
    const std::string prefix = below.empty() ? std::string() : below + "/";
    if (!below.empty())
        folder.mkdir(below);
    // A map sorts "sub" before "sub/deeper", so a listed folder is made before what lies in it.
    for (const auto &[relative, contents] : tree) {
        if (contents == "<dir>")
            folder.mkdir(prefix + relative);
        else
            folder.write(prefix + relative, contents);
    }
}

int64_t bytesOf(const std::map<std::string, std::string> &tree)
{
    int64_t total = 0;
    // Folder and link markers are not contents and do not count. For sampleTree the sum is 10 +
    // 307207 + 15 + 65537 = 372769.
    for (const auto &[relative, contents] : tree)
        if (contents != "<dir>" && contents != "<link>")
            total += static_cast<int64_t>(contents.size());
    return total;
}

std::vector<std::string> stagingLeftovers(const EngineHome &home)
{
    // A temp folder that cannot be listed, for instance because it was never made, counts as
    // having no leftovers.
    return fs::contentsOfDirectory(home.tempFolder()).value_or(std::vector<std::string>{});
}

testsupport::ProftpdOptions dotHidingProftpd(bool mlsdRefused)
{
    testsupport::ProftpdOptions options;
    options.plainListHidesDotFiles = true;
    if (mlsdRefused)
        options.deniedCommands = {"MLSD"};
    return options;
}

std::map<std::string, std::string> writeTreeWithHiddenFiles(const Peer &peer, const std::string &folder)
{
    const std::map<std::string, std::string> tree = {
        {".env", "E=1"}, {"a.txt", "a"}, {"sub", "<dir>"}, {"sub/.profile", "p"}, {"sub/b.txt", "b"}};
    writeTree(*peer.folder, folder, tree);
    return tree;
}

void addWriteOnlyFolder(const Peer &peer, const std::string &relative)
{
    peer.folder->write(relative + "/c.txt", "c");
    // 0311 gives the owner write and search but no read permission: the folder can be entered, but
    // not listed. The file is written first, so there is something a listing would have to show.
    ASSERT_EQ(chmod(peer.folder->file(relative).c_str(), 0311), 0);
}

void expectFailureNamingFolder(const TransferRecorder &run, const std::string &name)
{
    const auto completions = run.completions();
    ASSERT_EQ(completions.size(), 1u);
    ASSERT_TRUE(completions[0]) << "the row ended Finished";
    // The name is looked for with its quotes, so a mention inside a longer path does not count.
    EXPECT_NE(completions[0]->localizedDescription.find("\"" + name + "\""), std::string::npos)
        << completions[0]->localizedDescription;
}

} // namespace enginetest
