// The remote-access proxy: construction, the no-server guard, the download
// target and freshness rules (with pyftpdlib's command log showing when a
// download reaches the server), completion handlers that keep the proxy
// alive, cancel and release, handler replacement, stream selection on the
// shared streaming server, cache operations and root folder entries.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/FtpWrapper.h"
#include "remote/GoogleDocsWrapper.h"
#include "remote/WrapperPorxy.h"
#include "server/StreamHttpServerService.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/PyFtpServer.h"
#include "util/CommonUtils.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace remotetest;
using platform::MainLoop;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
namespace fs = platform::fs;

namespace {

// 2021-03-04 05:06:07 UTC.
constexpr double kStampUnix = 1614834367;

// Records every callback, the thread-independent way: name and arguments.
class Recorder : public WrapperPorxyDelegate {
public:
    // One shape for every callback, with the fields a callback doesn't use left empty. hasEntries
    // has a wider use than its name: for "stream" it says that a path came along, for "copy",
    // "move" and "rename" that at least one of the two entries was not null.
    struct Call {
        std::string name;
        std::optional<std::string> path;
        std::optional<KQMetadataList> entries;
        platform::OptError error;
        bool hasEntries = false;
    };
    // Kept in order of arrival and without a lock, so callbacks have to come on the thread that
    // reads it. Tests clear it between operations to count afresh.
    std::vector<Call> calls;

    void didListDirectoryError(const std::optional<KQMetadataList> &e, const platform::OptError &err) override
    {
        calls.push_back({"list", std::nullopt, e, err, e.has_value()});
    }
    void didDownloadFileAtPathError(const std::optional<std::string> &p, const platform::OptError &err) override
    {
        calls.push_back({"download", p, std::nullopt, err});
    }
    void didDownloadThumbnailAtPathError(const std::optional<std::string> &p, const platform::OptError &err) override
    {
        calls.push_back({"thumbnail", p, std::nullopt, err});
    }
    void didUploadFileAtPathError(const std::optional<std::string> &p, const platform::OptError &err) override
    {
        calls.push_back({"upload", p, std::nullopt, err});
    }
    void didLoadStreamableURLForFileError(const std::optional<std::string> &url, const std::optional<std::string> &p,
                                          const platform::OptError &err) override
    {
        // The URL goes into the path field; of the real path argument only its presence survives,
        // in hasEntries.
        calls.push_back({"stream", url, std::nullopt, err, p.has_value()});
    }
    void didCreateFolderError(const std::optional<std::string> &p, const platform::OptError &err) override
    {
        calls.push_back({"mkdir", p, std::nullopt, err});
    }
    void didDeletePathError(const std::optional<KQMetadataList> &e, const platform::OptError &err) override
    {
        calls.push_back({"delete", std::nullopt, e, err, e.has_value()});
    }
    void didCopyFromToPathError(const KQMetadataPtr &s, const KQMetadataPtr &t, const platform::OptError &err) override
    {
        // The entries themselves are not kept, only whether either was given.
        calls.push_back({"copy", std::nullopt, std::nullopt, err, s || t});
    }
    void didMoveFromToPathError(const KQMetadataPtr &s, const KQMetadataPtr &t, const platform::OptError &err) override
    {
        calls.push_back({"move", std::nullopt, std::nullopt, err, s || t});
    }
    void didRenameFromToError(const KQMetadataPtr &o, const KQMetadataPtr &n, const platform::OptError &err) override
    {
        calls.push_back({"rename", std::nullopt, std::nullopt, err, o || n});
    }
    // The byte counts are dropped, but the call itself is recorded, so an expectation that calls
    // is empty also rules out progress reports.
    void downloadProgressDataLength(int64_t, int64_t) override { calls.push_back(Call{"downloadProgress", {}, {}, {}, false}); }
};

// Domain, code and text all have to match, and an empty optional counts as no match, so an
// operation that reports no error at all fails the check too.
bool isNoServerError(const platform::OptError &e)
{
    return e && e->domain == "WrapperProxy" && e->code == 2000 && e->localizedDescription == "Server doesn't exist";
}

KQMetadataPtr fileEntry(const std::string &url)
{
    return remoteEntry(url, false);
}

// A pyftpdlib peer with the test home and a record for it.
struct PyPeer {
    // Members are built in the order of their declaration: home first, then server, then info,
    // which needs both. Moving info up would use a server that doesn't exist yet. Destruction runs
    // the other way, so the server stops before the home is taken down.
    explicit PyPeer(PyFtpOptions options = {}) : server(options), info(home.serverFor(server)) {}
    RemoteTestHome home;
    PyFtpServer server;
    ServerInfoPtr info;

    // The entry of a file of the served root, as its listing gives it.
    KQMetadataPtr listed(const std::string &name)
    {
        // A proxy of its own keeps this listing away from the handlers and delegate of the proxy
        // under test. The entry comes from the server's listing, so it carries a timestamp the
        // freshness rules can compare.
        auto proxy = WrapperPorxy::initWithServerInfo(info);
        platform::OptError error;
        auto entries = proxy->contentsOfDirectoryAtPathSyncError(remoteEntry(server.url(), true), &error);
        EXPECT_TRUE(entries) << (error ? error->localizedDescription : "");
        // ASSERT can't be used in a function that returns a value, so the failure is noted above
        // and null is returned. Callers have to check for null before they use the entry.
        if (!entries)
            return nullptr;
        for (const auto &e : *entries)
            if (e->name == name)
                return e;
        ADD_FAILURE() << "no " << name << " in the listing";
        return nullptr;
    }
};

PyFtpOptions throttled(int64_t bytesPerSecond)
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = bytesPerSecond;
    return options;
}

// fs::setModificationDate answers with an error, empty on success, hence ASSERT_FALSE. A failure
// here leaves only this helper: the test is marked as failed but goes on running.
void setFileTime(const std::string &path, double unixSeconds)
{
    ASSERT_FALSE(fs::setModificationDate(path, platform::dateFromUnixTime(unixSeconds)));
}

} // namespace

// --- Construction and the guard ---

TEST(WrapperPorxy, ConstructionMarksTheRecordFtpFamilyAndMakesAnFtpBackEnd)
{
    RemoteTestHome home;
    // Whatever type the record had, including 9, which rootFolderForServerInfo treats as unknown,
    // it ends as 4. The proxy changes the caller's own record, not a copy, as the pointer
    // comparisons below show.
    for (int32_t type : {0, 1, 2, 3, 4, 9}) {
        SCOPED_TRACE(type);
        auto record = makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p");
        record->setProtocolType(type);
        auto proxy = WrapperPorxy::initWithServerInfo(record);
        EXPECT_EQ(record->protocolType(), 4);
        EXPECT_TRUE(std::dynamic_pointer_cast<FtpWrapper>(proxy->wrapper()));
        EXPECT_EQ(proxy->serverInfo(), record);
        EXPECT_EQ(proxy->wrapper()->serverInfo(), record);
    }
    // A null record is allowed: there is no back end then, and a setting that is read through the
    // proxy has to fall back to false.
    auto none = WrapperPorxy::initWithServerInfo(nullptr);
    EXPECT_FALSE(none->wrapper());
    EXPECT_FALSE(none->enableQuickDownload());
}

TEST(WrapperPorxy, SettingsReachTheBackEnd)
{
    RemoteTestHome home;
    auto delegate = std::make_shared<Recorder>();
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p"),
                                                          delegate);
    // The values are read back from the wrapper, not from the proxy, since a setter that only
    // stored its value in the proxy would leave the running operations without it.
    EXPECT_EQ(proxy->wrapper()->delegate(), delegate);
    proxy->setSaveToFolder("/some/folder");
    EXPECT_EQ(proxy->wrapper()->saveToFolder(), "/some/folder");
    proxy->setEnableQuickDownload(true);
    EXPECT_TRUE(proxy->wrapper()->quickDownload());
    EXPECT_TRUE(proxy->enableQuickDownload());
    // Taking the delegate away has to reach the back end too, or it would go on reporting to an
    // object the caller has withdrawn.
    proxy->setDelegate({});
    EXPECT_FALSE(proxy->wrapper()->delegate());
}

// Without a server every operation answers "WrapperProxy" 2000 at once, in
// the callback of the operation, before the call returns.
TEST(WrapperPorxy, WithoutAServerEveryOperationAnswersAtOnce)
{
    RemoteTestHome home;
    auto delegate = std::make_shared<Recorder>();
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(nullptr, delegate);
    auto entry = fileEntry("ftp://127.0.0.1:1/a.txt");

    // callback is the name Recorder gives to the expected answer, so two cases may share one, as
    // both download variants do: the synchronous one reports through the delegate as well.
    struct Case {
        const char *callback;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"list", [&] { proxy->contentsOfDirectoryAtPath(entry); }},
        {"download", [&] { proxy->startDownloadWithMetadata(entry); }},
        {"download", [&] { proxy->startDownloadWithMetadataSync(entry); }},
        {"thumbnail", [&] { proxy->startDownloadThumbnailWithMetadata(entry); }},
        {"upload", [&] { proxy->startUploadLocalFileToServerFolderWithOption("/tmp/x", entry, 0); }},
        {"stream", [&] { proxy->loadStreamableURLForFile(entry); }},
        {"mkdir", [&] { proxy->createFolder(entry); }},
        {"delete", [&] { proxy->delete_({entry}); }},
        {"copy", [&] { proxy->copyFromTo(entry, entry); }},
        {"move", [&] { proxy->moveFromTo(entry, entry); }},
        {"rename", [&] { proxy->renameFromTo(entry, entry); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.callback);
        // Nothing pumps the main loop between the call and the checks, so finding exactly one
        // entry shows that the answer came inside the call and was not repeated.
        delegate->calls.clear();
        c.call();
        ASSERT_EQ(delegate->calls.size(), 1u);
        EXPECT_EQ(delegate->calls[0].name, c.callback);
        EXPECT_TRUE(isNoServerError(delegate->calls[0].error));
        EXPECT_FALSE(delegate->calls[0].path);
        // Because Recorder sets this flag for several kinds of answer, the one line also shows
        // that "stream" brought no path and that "copy", "move" and "rename" brought no entries.
        EXPECT_FALSE(delegate->calls[0].hasEntries);
    }

    platform::OptError error;
    EXPECT_FALSE(proxy->contentsOfDirectoryAtPathSyncError(entry, &error));
    EXPECT_TRUE(isNoServerError(error));
    // Without the reset the next check could pass on the error left by the listing.
    error.reset();
    EXPECT_FALSE(proxy->createFolderSyncError(entry, &error));
    EXPECT_TRUE(isNoServerError(error));
    // No error slot: nothing to write, nothing breaks.
    EXPECT_FALSE(proxy->createFolderSyncError(entry, nullptr));

    // chmod has no callback and returns its error directly. It also has its own answer for a
    // missing server, "SMB" 2001 in place of the guard's "WrapperProxy" 2000.
    auto chmod = proxy->chmodSyncWithModString({entry}, "644");
    ASSERT_TRUE(chmod);
    EXPECT_EQ(chmod->domain, "SMB");
    EXPECT_EQ(chmod->code, 2001);
    EXPECT_EQ(chmod->localizedDescription, "Error");
}

TEST(WrapperPorxy, ChmodNeedsAnFtpFamilyRecord)
{
    RemoteTestHome home;
    auto record = makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p");
    auto proxy = WrapperPorxy::initWithServerInfo(record);
    // Construction has just set the type to 4, so the change has to come afterwards. The proxy
    // shares the record and looks at the type when chmod is called, not only when it is built.
    record->setProtocolType(2); // changed behind the proxy's back
    auto error = proxy->chmodSyncWithModString({fileEntry("ftp://127.0.0.1:1/a")}, "644");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "SMB");
    EXPECT_EQ(error->code, 2001);
}

// The handler runs before the call returns, and the proxy then lets go of
// itself: the caller's reference is the last one.
TEST(WrapperPorxy, GuardAnswersTheHandlerAndReleasesTheProxy)
{
    RemoteTestHome home;
    auto proxy = WrapperPorxy::initWithServerInfo(nullptr);
    std::weak_ptr<WrapperPorxy> weak = proxy;
    int runs = 0;
    // The lambda captures locals by reference, which is sound here because the handler has run by
    // the time the call returns.
    proxy->contentsOfDirectoryAtPathCompleteHandler(
        remoteEntry("ftp://127.0.0.1:1/", true), [&](const std::optional<KQMetadataList> &entries,
                                                      const platform::OptError &error) {
            ++runs;
            EXPECT_FALSE(entries);
            EXPECT_TRUE(isNoServerError(error));
        });
    EXPECT_EQ(runs, 1);
    // While an operation with a handler is pending the proxy holds a reference to itself. If the
    // guard's early answer left that hold in place, the proxy would never be destroyed.
    EXPECT_FALSE(proxy->keepsItself());
    proxy.reset();
    // Expiry shows more than the flag does: no stored handler or other owner is left holding the
    // proxy either.
    EXPECT_TRUE(weak.expired());
}

// --- Root folders ---

TEST(WrapperPorxy, RootFolderForEachKindOfRecord)
{
    RemoteTestHome home;
    // These records go straight to the static function. A proxy built over one of them would
    // rewrite its type to 4, and the other kinds could not be tested.
    auto record = [](int32_t type, std::map<std::string, std::string> props = {}) {
        auto r = ServerInfo::init();
        r->setServerID("R");
        r->setProtocolType(type);
        for (auto &[k, v] : props)
            r->setValueForKey(v, k);
        return r;
    };
    // With exists set to false the expected root is a null pointer, and name and path are not
    // looked at.
    struct Case {
        const char *what;
        ServerInfoPtr server;
        bool exists;
        std::string name, path;
    };
    const std::string docs = CommonUtils::getDocFolderPath();
    // The suffix is joined to the address with a dot, "nas" and "local" giving "nas.local", and an
    // empty suffix must not leave a dot behind. For type 4 the scheme comes from the protocol
    // setting and the port stays in the path. Type 9 yields an entry with empty texts, whereas
    // type 2 yields none.
    const Case cases[] = {
        {"no record", nullptr, true, "/", docs},
        {"local", record(0), true, "/", docs},
        {"dropbox", record(1), true, "/", "/"},
        {"google drive", record(2), false, "", ""},
        {"smb", record(3, {{SMB_SERVER_ADDR_KEY, "nas"}}), true, "/", "smb://nas/"},
        {"smb, empty suffix", record(3, {{SMB_SERVER_ADDR_KEY, "nas"}, {SMB_DOMAIN_SUFFIX_KEY, ""}}), true, "/",
         "smb://nas/"},
        {"smb, suffix", record(3, {{SMB_SERVER_ADDR_KEY, "nas"}, {SMB_DOMAIN_SUFFIX_KEY, "local"}}), true, "/",
         "smb://nas.local/"},
        {"ftp family",
         record(4, {{SMB_SERVER_ADDR_KEY, "10.0.0.2:2121"}, {SETTING_FTP_PROTOCOL_KEY, SETTING_PROTOCOL_SFTP}}), true,
         "/", "sftp://10.0.0.2:2121/"},
        {"unknown", record(9), true, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto root = WrapperPorxy::rootFolderForServerInfo(c.server);
        // Compares presence both ways, so an unexpected root fails as well as a missing one. After
        // it, a null root can only be an expected one, and the loop moves on.
        ASSERT_EQ(root != nullptr, c.exists);
        if (!root)
            continue;
        EXPECT_TRUE(root->isDir);
        EXPECT_EQ(root->name, c.name);
        EXPECT_EQ(root->path, c.path);
    }
}

TEST(WrapperPorxy, RootOfTheShareOfAReferenceFolder)
{
    auto smb = ServerInfo::init();
    smb->setProtocolType(3);
    smb->setValueForKey(std::string("nas"), SMB_SERVER_ADDR_KEY);
    auto folder = [](const std::string &path) { return remoteEntry(path, true); };
    struct Case {
        std::string reference;
        std::string path, name;
    };
    const Case cases[] = {
        {"smb://nas/music/rock/", "smb://nas/music", "music"},
        {"smb://nas/music", "smb://nas/music", "music"},
        {"smb://nas/", "smb://nas/", "/"},     // no share
        {"smb:// /music/", "smb://nas/", "/"}, // blank host
        {"smb://nas/  /x", "smb://nas/", "/"}, // blank share
        {"smb:", "smb://nas/", "/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reference);
        auto root = WrapperPorxy::rootFolderForServerInfoWithReferenceFolder(smb, folder(c.reference));
        ASSERT_TRUE(root);
        EXPECT_EQ(root->path, c.path);
        EXPECT_EQ(root->name, c.name);
        EXPECT_TRUE(root->isDir);
        EXPECT_FALSE(root->isLocalFile);
    }
    auto ftp = ServerInfo::init();
    ftp->setProtocolType(4);
    ftp->setValueForKey(std::string("h"), SMB_SERVER_ADDR_KEY);
    // For a record of type 4 the reference is ignored, even though it names a share, and the
    // ordinary root is returned.
    EXPECT_EQ(WrapperPorxy::rootFolderForServerInfoWithReferenceFolder(ftp, folder("smb://nas/music/"))->path,
              "ftp://h/");
}

// --- Cache operations ---

TEST(WrapperPorxy, FreshnessComparesTheCachedCopysDateExactly)
{
    RemoteTestHome home;
    auto proxy = WrapperPorxy::initWithServerInfo(makeServer("h:21", SETTING_PROTOCOL_FTP, "u", "p"));
    // A quarter of a second is exact in a double, so the stamp itself adds no rounding. The
    // fraction matters: with whole seconds, a comparison that cut off fractions could go
    // unnoticed.
    const double stamp = kStampUnix + 0.25;
    auto entry = fileEntry("ftp://h:21/d/a.txt");
    entry->timestamp = platform::dateFromUnixTime(stamp);
    const std::string cachePath = proxy->localCachePathForMetadata(entry);
    // Host, port and path of the URL become folders under the proxy's cache root, so files of the
    // same name in different remote folders don't collide.
    EXPECT_EQ(cachePath, platform::path::stringByAppendingPathComponent(proxy->cacheRootFolder(), "h:21/d/a.txt"));

    // Asked before the file is written, to cover the case of no copy at all.
    EXPECT_FALSE(proxy->existsInCacheForMetadata(entry));
    EXPECT_TRUE(proxy->needDownloadFromServer(entry)) << "no cached copy";
    ASSERT_FALSE(fs::writeFileAtomically(cachePath, "cached"));

    struct Case {
        const char *what;
        double fileTime;
        bool download;
    };
    // A difference in either direction calls for a download, so the rule is equality and not "the
    // server's is newer". A copy dated later than the entry is as stale as an earlier one.
    const Case cases[] = {
        {"same instant", stamp, false},
        {"a millisecond later", stamp + 0.001, true},
        {"a millisecond earlier", stamp - 0.001, true},
        {"a second later", stamp + 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        setFileTime(cachePath, c.fileTime);
        // Existence doesn't depend on the date: a stale copy still exists in the cache, it just
        // isn't served.
        EXPECT_TRUE(proxy->existsInCacheForMetadata(entry));
        EXPECT_EQ(proxy->needDownloadFromServer(entry), c.download);
    }

    // The last case left the file a second off. With the right date back, only the missing
    // timestamp can be the reason for the download.
    setFileTime(cachePath, stamp);
    auto undated = fileEntry(entry->path);
    EXPECT_TRUE(proxy->needDownloadFromServer(undated)) << "no timestamp";
    auto folder = remoteEntry("ftp://h:21/d/", true);
    // The folder gets the date of the file, and "h:21/d" does exist on disk as the parent of the
    // cached a.txt. It still doesn't count as cached, because folders never match here.
    folder->timestamp = entry->timestamp;
    EXPECT_FALSE(proxy->existsInCacheForMetadata(folder));
    EXPECT_TRUE(proxy->needDownloadFromServer(folder));
}

TEST(WrapperPorxy, PurgeCacheRemovesOnlyTheServersFolder)
{
    RemoteTestHome home;
    // Both records have the same address and user, so the path below the cache root is the same
    // for both. Only the separate roots keep one server's purge away from the other's files.
    auto a = WrapperPorxy::initWithServerInfo(makeServer("h:21", SETTING_PROTOCOL_FTP, "u", "p"));
    auto b = WrapperPorxy::initWithServerInfo(makeServer("h:21", SETTING_PROTOCOL_FTP, "u", "p"));
    const std::string fileA = a->localCachePathForMetadata(fileEntry("ftp://h:21/a.txt"));
    const std::string fileB = b->localCachePathForMetadata(fileEntry("ftp://h:21/a.txt"));
    ASSERT_FALSE(fs::writeFileAtomically(fileA, "a"));
    ASSERT_FALSE(fs::writeFileAtomically(fileB, "b"));
    a->purgeCache();
    EXPECT_FALSE(fs::existsAtPath(a->cacheRootFolder()));
    EXPECT_TRUE(fs::existsAtPath(fileB));

    // A record without an identifier has no folder of its own: its cache
    // root would be the whole cache.
    auto anonymous = ServerInfo::init();
    auto c = WrapperPorxy::initWithServerInfo(anonymous);
    EXPECT_EQ(c->cacheRootFolder(), CommonUtils::getAppCacheFolderPath());
    // Purging has to leave the root alone in this case. Removing it would take the cached files of
    // the other servers along, and fileB stands for those.
    c->purgeCache();
    EXPECT_TRUE(fs::existsAtPath(fileB));
}

// --- Downloads through a real server ---

// A current cached copy is answered at once, without any command reaching the
// server; a copy a millisecond off, or an entry without a date, is downloaded
// again; with saveToFolder the file is always downloaded.
TEST(WrapperPorxy, CurrentCachedCopyIsServedWithoutTheServer)
{
    PyPeer peer;
    peer.server.folder().write("a.txt", "first version");
    // Gives the served file a known date before it is listed, so that the same date can be put
    // back after its content changes.
    setFileTime(peer.server.folder().file("a.txt"), kStampUnix);
    auto entry = peer.listed("a.txt");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->timestamp);

    // Runs one download to its end and returns the path it was given, or an empty string.
    // answeredInCall tells whether the handler ran before the call returned, which separates an
    // answer from the cache from one that went to the server.
    auto download = [&](const KQMetadataPtr &e, const std::string &saveTo, bool *answeredInCall) {
        // A new proxy each time means that nothing but the cache on disk carries over from one
        // download to the next.
        auto proxy = WrapperPorxy::initWithServerInfo(peer.info);
        if (!saveTo.empty())
            proxy->setSaveToFolder(saveTo);
        std::optional<std::string> path;
        platform::OptError error;
        bool answered = false;
        proxy->downloadWithMetadataCompleteHandlerProgressHandler(
            e,
            [&](const std::optional<std::string> &p, const platform::OptError &err) {
                path = p;
                error = err;
                answered = true;
            },
            {});
        *answeredInCall = answered;
        // Gives up the only outside reference, so an unfinished download goes on with nothing but
        // the proxy's hold on itself.
        proxy.reset();
        EXPECT_TRUE(MainLoop::runUntil([&] { return answered; }, 300));
        EXPECT_FALSE(error) << error->localizedDescription;
        return path.value_or("");
    };

    // Starts as true so that the expectation of false can't pass unless download really wrote it.
    bool inCall = true;
    const std::string cached = download(entry, "", &inCall);
    EXPECT_FALSE(inCall);
    EXPECT_EQ(fs::readFile(cached).value_or(""), "first version");
    EXPECT_EQ(peer.server.countCommands("RETR"), 1);

    // The server's file changes; the cached copy still carries the date of
    // the entry, so it is what the caller gets, at once.
    peer.server.folder().write("a.txt", "second version");
    // With the old date back on the new content, nothing but the bytes tells the versions apart,
    // so what the caller receives shows where it came from.
    setFileTime(peer.server.folder().file("a.txt"), kStampUnix);
    // From here the log starts at zero, and the RETR counts below add up: 1 after the shifted
    // date, 2 after the missing date, 3 after the save to a folder.
    peer.server.clearCommands();
    EXPECT_EQ(download(entry, "", &inCall), cached);
    EXPECT_TRUE(inCall);
    EXPECT_TRUE(peer.server.commands().empty());
    EXPECT_EQ(fs::readFile(cached).value_or(""), "first version");

    // Works on a copy, as the original entry with its true date is needed again further down.
    auto later = entry->copy();
    later->timestamp = *entry->timestamp + 0.001;
    EXPECT_EQ(download(later, "", &inCall), cached);
    EXPECT_FALSE(inCall);
    EXPECT_EQ(peer.server.countCommands("RETR"), 1);
    // The new download replaced the file at the same cache path, so the old content is gone.
    EXPECT_EQ(fs::readFile(cached).value_or(""), "second version");

    auto undated = entry->copy();
    undated->timestamp.reset();
    download(undated, "", &inCall);
    EXPECT_FALSE(inCall);
    EXPECT_EQ(peer.server.countCommands("RETR"), 2);

    // saveToFolder: downloaded even though the cached copy is current.
    setFileTime(cached, kStampUnix);
    // The download before this may have left another date on the copy, so it was set again. Once
    // the proxy agrees that the copy is current, the third RETR can only be due to saveToFolder.
    ASSERT_FALSE(WrapperPorxy::initWithServerInfo(peer.info)->needDownloadFromServer(entry));
    testsupport::TempDir target;
    const std::string saved = download(entry, target.path(), &inCall);
    EXPECT_FALSE(inCall);
    EXPECT_EQ(saved, target.file("a.txt"));
    EXPECT_EQ(fs::readFile(saved).value_or(""), "second version");
    EXPECT_EQ(peer.server.countCommands("RETR"), 3);
}

TEST(WrapperPorxy, ThumbnailsComeOnlyFromACurrentCachedCopy)
{
    RemoteTestHome home;
    auto delegate = std::make_shared<Recorder>();
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p"),
                                                          delegate);
    auto image = fileEntry("ftp://127.0.0.1:1/p.jpg");
    image->timestamp = platform::dateFromUnixTime(kStampUnix);
    // There is no cached copy yet, so the request goes on to the back end, which neither starts
    // work nor answers. A caller can't count on a callback in this case.
    proxy->startDownloadThumbnailWithMetadata(image);
    EXPECT_EQ(proxy->wrapper()->workInFlight(), 0u) << "the FTP client starts no thumbnail work";
    // Runs whatever is queued first; otherwise an answer still waiting there would be missed by
    // the check for none.
    MainLoop::drain();
    EXPECT_TRUE(delegate->calls.empty()) << "the FTP client makes no thumbnails";

    const std::string cached = proxy->localCachePathForMetadata(image);
    // The content is no real image. The proxy hands out the file on its date alone and doesn't
    // look inside.
    ASSERT_FALSE(fs::writeFileAtomically(cached, "jpeg"));
    setFileTime(cached, kStampUnix);
    proxy->startDownloadThumbnailWithMetadata(image);
    // Nothing was pumped since the request, so this answer came inside the call. It names the
    // cached full file, with no smaller picture made from it.
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].name, "thumbnail");
    EXPECT_EQ(delegate->calls[0].path, cached);
    EXPECT_FALSE(delegate->calls[0].error);
}

TEST(WrapperPorxy, AFolderDownloadTakesAFreeNameInSaveToFolder)
{
    RemoteTestHome home;
    testsupport::TempDir target;
    // The name is taken on purpose, so the download has to step aside to "photos-2" rather than
    // mix its files into the existing folder.
    ASSERT_FALSE(fs::createDirectory(target.file("photos")));
    auto proxy = WrapperPorxy::initWithServerInfo(makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p"));
    proxy->setSaveToFolder(target.path());
    proxy->startDownloadWithMetadata(remoteEntry("ftp://127.0.0.1:1/trip/photos/", true));
    // The call changes the proxy's own setting, and the back end has to be given the same folder,
    // or the files would go to the old one. Both are set by the time the call returns, so no
    // server is needed.
    EXPECT_EQ(proxy->saveToFolder(), target.file("photos-2"));
    EXPECT_EQ(proxy->wrapper()->saveToFolder(), target.file("photos-2"));
}

// A name the server sends never leads the download out of saveToFolder.
TEST(WrapperPorxy, DownloadTargetStaysInsideSaveToFolder)
{
    PyPeer peer;
    peer.server.folder().write("a.txt", "x");
    testsupport::TempDir target;
    // The target lies one level down, so even a path that climbed out of it would still end inside
    // the temporary folder.
    ASSERT_FALSE(fs::createDirectory(target.file("inside")));
    // The last component is "..", which, simply appended to the folder, would name its parent.
    auto entry = fileEntry(peer.server.url() + "a.txt/..");
    auto proxy = WrapperPorxy::initWithServerInfo(peer.info);
    proxy->setSaveToFolder(target.file("inside"));
    std::optional<std::string> path;
    bool answered = false;
    proxy->downloadWithMetadataCompleteHandlerProgressHandler(
        entry,
        [&](const std::optional<std::string> &p, const platform::OptError &) {
            path = p;
            answered = true;
        },
        {});
    ASSERT_TRUE(MainLoop::runUntil([&] { return answered; }, 300));
    ASSERT_TRUE(path);
    // Compares the parent exactly, so a path in an outer folder fails, and so does one in a deeper
    // folder.
    EXPECT_EQ(platform::path::stringByDeletingLastPathComponent(*path), target.file("inside"));
}

// --- Completion handlers, cancel and release ---

TEST(WrapperPorxy, HandlersKeepTheProxyAliveUntilTheyRan)
{
    // 300 KiB at 200 KiB per second takes about a second and a half, so the download is still
    // running when the proxy's last outside reference is dropped below.
    PyPeer peer(throttled(200 * 1024));
    peer.server.folder().write("big.bin", std::string(300 * 1024, 'x'));
    auto entry = peer.listed("big.bin");
    ASSERT_TRUE(entry);
    // Set at construction and then displaced: an operation with handlers takes over the delegate's
    // place, as the last check of this test shows.
    auto earlier = std::make_shared<Recorder>();
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(peer.info, earlier);
    std::weak_ptr<WrapperPorxy> weak = proxy;
    bool done = false, aliveInHandler = false;
    int progress = 0;
    platform::OptError error;
    proxy->downloadWithMetadataCompleteHandlerProgressHandler(
        entry,
        [&](const std::optional<std::string> &, const platform::OptError &e) {
            error = e;
            done = true;
            // Looks at the weak reference while the handler runs. Letting go before calling the
            // handler would destroy the proxy in the middle of its own callback.
            aliveInHandler = !weak.expired();
        },
        [&](int64_t, int64_t) { ++progress; });
    proxy.reset();
    EXPECT_FALSE(weak.expired()) << "the proxy holds itself while the download runs";
    ASSERT_TRUE(MainLoop::runUntil([&] { return done; }, 300));
    EXPECT_FALSE(error);
    EXPECT_TRUE(aliveInHandler);
    EXPECT_GT(progress, 0);
    EXPECT_TRUE(weak.expired()) << "and lets go once the handler ran";
    EXPECT_TRUE(earlier->calls.empty()) << "the delegate given earlier hears nothing";
}

TEST(WrapperPorxy, CancelDropsEveryLaterAnswer)
{
    // 2 MiB at 100 KiB per second would need about twenty seconds, so the cancel surely falls into
    // the running transfer and not after its end.
    PyPeer peer(throttled(100 * 1024));
    peer.server.folder().write("big.bin", std::string(2 * 1024 * 1024, 'x'));
    auto entry = peer.listed("big.bin");
    ASSERT_TRUE(entry);
    auto proxy = WrapperPorxy::initWithServerInfo(peer.info);
    std::weak_ptr<WrapperPorxy> weak = proxy;
    int completions = 0, progress = 0;
    proxy->downloadWithMetadataCompleteHandlerProgressHandler(
        entry, [&](const std::optional<std::string> &, const platform::OptError &) { ++completions; },
        [&](int64_t, int64_t) { ++progress; });
    // Waits for the first progress report, so that the cancel meets a transfer that is delivering
    // data and not one that has yet to start.
    ASSERT_TRUE(MainLoop::runUntil([&] { return progress > 0; }, 300));
    proxy->cancel();
    EXPECT_FALSE(proxy->keepsItself());
    EXPECT_TRUE(proxy->wrapper()->cancelled());
    EXPECT_FALSE(proxy->wrapper()->delegate());
    // Taken after the cancel, as the baseline that no later report may raise.
    const int progressAtCancel = progress;
    // The download stops at its next piece of data; its last answers are
    // dropped on the main queue.
    ASSERT_TRUE(MainLoop::runUntil([&] { return proxy->wrapper()->workInFlight() == 0; }, 300));
    // The work being over doesn't mean that its answers were handled. The queue has to run once
    // more before the counts can show that they were dropped.
    MainLoop::drain();
    EXPECT_EQ(progress, progressAtCancel);
    EXPECT_EQ(completions, 0);
    // Cancelling has already ended the proxy's hold on itself, so this was the last reference
    // although the completion handler never ran.
    proxy.reset();
    EXPECT_TRUE(weak.expired());

    // An answer already waiting on the main queue is dropped as well: the
    // listing finishes while nothing pumps the main queue, then the proxy is
    // cancelled before the queue runs.
    auto lister = WrapperPorxy::initWithServerInfo(peer.info);
    int listings = 0;
    peer.server.clearCommands();
    // Empties the queue first, so that the one pending item awaited below can only be the
    // listing's answer.
    MainLoop::drain();
    lister->contentsOfDirectoryAtPathCompleteHandler(
        remoteEntry(peer.server.url(), true),
        [&](const std::optional<KQMetadataList> &, const platform::OptError &) { ++listings; });
    // This waits without running the queue. Using runUntil here would deliver the answer, and
    // there would be nothing left to cancel.
    ASSERT_TRUE(platform::dispatch::waitForMainQueuePending(1, 300)) << "the listing's answer never arrived";
    lister->cancel();
    MainLoop::drain();
    EXPECT_EQ(listings, 0);
}

TEST(WrapperPorxy, ReleasingAProxyCancelsItsBackEnd)
{
    PyPeer peer;
    auto delegate = std::make_shared<Recorder>();
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(peer.info, delegate);
    // Held separately, so that the back end can still be examined once the proxy is gone.
    auto wrapper = proxy->wrapper();
    proxy->contentsOfDirectoryAtPath(remoteEntry(peer.server.url(), true));
    // Without a completion handler the proxy doesn't keep itself alive, so this destroys it at
    // once, with the listing perhaps still under way. Callers that rely on a delegate have to hold
    // the proxy until the answer has come.
    proxy.reset();
    EXPECT_TRUE(wrapper->cancelled());
    EXPECT_FALSE(wrapper->delegate());
    // The listing ends (or never starts) and its answer is dropped.
    ASSERT_TRUE(MainLoop::runUntil([&] { return wrapper->workInFlight() == 0; }, 300));
    MainLoop::drain();
    EXPECT_TRUE(delegate->calls.empty());
}

TEST(WrapperPorxy, ASecondOperationReplacesTheHandlers)
{
    PyPeer peer;
    peer.server.folder().write("a.txt", "a");
    auto proxy = WrapperPorxy::initWithServerInfo(peer.info);
    int first = 0, second = 0;
    std::vector<size_t> sizes;
    const auto folder = remoteEntry(peer.server.url(), true);
    proxy->contentsOfDirectoryAtPathCompleteHandler(
        folder, [&](const std::optional<KQMetadataList> &, const platform::OptError &) { ++first; });
    // The main queue isn't pumped between the two calls, so neither answer can arrive before this
    // handler is in place. The first listing isn't cancelled: it finishes and reports to the
    // handler set at that time, which is the second one.
    proxy->contentsOfDirectoryAtPathCompleteHandler(
        folder, [&](const std::optional<KQMetadataList> &entries, const platform::OptError &) {
            ++second;
            sizes.push_back(entries ? entries->size() : 0);
        });
    ASSERT_TRUE(MainLoop::runUntil([&] { return second == 2; }, 300));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 1}));
    EXPECT_TRUE(proxy->listDirHandler()) << "slots are not emptied after use";
}

TEST(WrapperPorxy, UploadHandlerAndProgress)
{
    PyPeer peer;
    testsupport::TempDir local;
    const std::string bytes(256 * 1024, 'u');
    ASSERT_FALSE(fs::writeFileAtomically(local.file("up.bin"), bytes));
    auto googleStyle = WrapperPorxy::initWithServerInfo(peer.info);
    std::optional<std::string> uploaded;
    platform::OptError error;
    bool done = false;
    int64_t lastDone = 0;
    googleStyle->startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
        local.file("up.bin"), remoteEntry(peer.server.url(), true), 7,
        [&](const std::optional<std::string> &p, const platform::OptError &e) {
            uploaded = p;
            error = e;
            done = true;
        },
        [&](int64_t d, int64_t) { lastDone = d; });
    // As with downloads, the pending upload has to keep the proxy alive after the caller has let
    // go of it.
    googleStyle.reset();
    ASSERT_TRUE(MainLoop::runUntil([&] { return done; }, 300));
    EXPECT_FALSE(error) << error->localizedDescription;
    // The handler receives the path of the local source, not the URL of the new file on the
    // server, which takes its name from that source.
    EXPECT_EQ(uploaded, local.file("up.bin"));
    EXPECT_EQ(peer.server.folder().read("up.bin"), bytes);
    // The progress value is a running total, so the last one seen may reach the file's size but
    // not pass it.
    EXPECT_GT(lastDone, 0);
    EXPECT_LE(lastDone, int64_t(bytes.size()));
}

// --- Streaming ---

// The streaming server holds the record and the file before the back end
// builds the URL: the answer, which arrives inside the call on the calling
// thread, already finds both selected, so the URL never reaches a player
// ahead of the selection.
TEST(WrapperPorxy, StreamingSelectsTheFileBeforeTheUrlIsBuilt)
{
    RemoteTestHome home;
    auto streaming = StreamHttpServerService::sharedHttpServerService();
    auto record = makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p");
    auto file = fileEntry("ftp://127.0.0.1:1/music/a b.mp3");

    // Without a server nothing is selected.
    auto before = streaming->metadata();
    auto empty = std::make_shared<Recorder>();
    // The temporary proxy is gone at the end of this statement, so the answer checked next has to
    // have come during the call.
    WrapperPorxy::initWithServerInfoDelegate(nullptr, empty)->loadStreamableURLForFile(file);
    ASSERT_EQ(empty->calls.size(), 1u);
    EXPECT_TRUE(isNoServerError(empty->calls[0].error));
    EXPECT_EQ(streaming->metadata(), before);

    // Copies the service's selection at the moment of the answer. Looking only after the call
    // would also pass if the selection were made too late, after the URL had gone out.
    struct Watcher : WrapperPorxyDelegate {
        std::shared_ptr<StreamHttpServerService> server;
        ServerInfoPtr seenServer;
        KQMetadataPtr seenFile;
        std::optional<std::string> url, path;
        platform::OptError error;
        std::thread::id thread;
        int answers = 0;
        void didLoadStreamableURLForFileError(const std::optional<std::string> &u, const std::optional<std::string> &p,
                                              const platform::OptError &e) override
        {
            ++answers;
            url = u;
            path = p;
            error = e;
            thread = std::this_thread::get_id();
            seenServer = server->serverInfo();
            seenFile = server->metadata();
        }
    };
    auto watcher = std::make_shared<Watcher>();
    // Has to be set before the request, as the callback uses it without a check and runs inside
    // the call.
    watcher->server = streaming;
    auto proxy = WrapperPorxy::initWithServerInfoDelegate(record, watcher);
    proxy->loadStreamableURLForFile(file);
    // Answered before the call returned, on this thread, with the selection
    // already in place.
    ASSERT_EQ(watcher->answers, 1);
    EXPECT_EQ(watcher->thread, std::this_thread::get_id());
    // These compare pointers: the service has to hold the caller's own record and entry, not equal
    // copies.
    EXPECT_EQ(watcher->seenServer, record);
    EXPECT_EQ(watcher->seenFile, file);
    EXPECT_FALSE(watcher->error);
    // The space is encoded as "%20" in the URL, while the path that comes with it stays plain and
    // has no leading slash.
    EXPECT_EQ(watcher->url, "http://127.0.0.1:26002/music/a%20b.mp3");
    EXPECT_EQ(watcher->path, "music/a b.mp3");
    // The selection has to outlast the answer, since a player opens the URL only afterwards.
    EXPECT_EQ(streaming->serverInfo(), record);
    EXPECT_EQ(streaming->metadata(), file);
}
