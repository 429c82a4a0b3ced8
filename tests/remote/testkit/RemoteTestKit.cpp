/*
 * Builds what the remote-access tests share: server records, remote entries, instant waits,
 * temporary preferences and a recording delegate. A test first holds a RemoteTestHome, whose
 * serverFor overloads turn a running test server into a record through makeServer; that record
 * then goes to the client under test. Callbacks from the client all pass through
 * RecordingDelegate::record, which stores them under a mutex for the test to query later. The
 * delay scale, its observer and the preferences are process-wide state, so the scoped objects here
 * undo their changes on destruction.
 */
#include "tests/remote/testkit/RemoteTestKit.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "remote/FtpWrapper.h"
#include "remote/KnownHosts.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"
#include "util/AppPreference.h"

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>

namespace remotetest {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

ServerInfoPtr makeServer(const std::string &address, const char *protocol, const std::string &user,
                         const std::string &password)
{
    // The process id keeps identifiers apart between test processes, the atomic counter within
    // one: process 4242 gets R2-SERVER-4242-1, then R2-SERVER-4242-2.
    static std::atomic<int> counter{0};
    auto info = ServerInfo::init();
    info->setServerID("R2-SERVER-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // The type is FTP for FTPS and SFTP records too; the value under SETTING_FTP_PROTOCOL_KEY
    // tells them apart.
    info->setProtocolType(ServerProtocolFTP);
    info->setDisplayName("Test server");
    info->setValueForKey(address, SMB_SERVER_ADDR_KEY);
    info->setValueForKey(std::string(protocol), SETTING_FTP_PROTOCOL_KEY);
    info->setValueForKey(user, SMB_USER_NAME_KEY);
    info->setValueForKey(password, SMB_PASSWORD_KEY);
    return info;
}

KQMetadataPtr remoteEntry(const std::string &url, bool isDir, uint64_t size)
{
    auto e = std::make_shared<KQMetadata>();
    e->path = url;
    e->isDir = isDir;
    e->fileSizeInBytes = size;
    e->name = platform::path::lastPathComponent(url);
    return e;
}

InstantDelays::InstantDelays()
{
    platform::Delay::setScale(0);
    platform::Delay::setObserver([this](double seconds) {
        // A wait of 1.0 raises both counters and adds 1 to the sum; one of 0.5 raises only waits.
        if (seconds == 1.0)
            ++oneSecondWaits;
        ++waits;
        secondsWaited.store(secondsWaited.load() + seconds);
    });
}

InstantDelays::~InstantDelays()
{
    // The observer captured this, so it has to be gone before the counters are.
    platform::Delay::setObserver({});
    // The scale returns to 1, not to an earlier value, so two of these objects should not overlap.
    platform::Delay::setScale(1);
}

RemoteTestHome::RemoteTestHome()
{
    initCurlOnce();
    AppPreference::sharedAppPreference()->setValueForKey(
        platform::PlistValue(testsupport::TestCertificates::shared().caFile()), kPrefFtpsExtraCAFile);
}

RemoteTestHome::~RemoteTestHome()
{
    // Runs before container_ is destroyed, since members outlive the destructor's body.
    AppPreference::sharedAppPreference()->removeValueForKey(kPrefFtpsExtraCAFile);
}

ServerInfoPtr RemoteTestHome::serverFor(const testsupport::ProftpdServer &server) const
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool tls = server.url().rfind("ftps://", 0) == 0;
    return makeServer(server.address(), tls ? SETTING_PROTOCOL_FTPS : SETTING_PROTOCOL_FTP, server.user(),
                      server.password());
}

ServerInfoPtr RemoteTestHome::serverFor(const testsupport::PyFtpServer &server) const
{
    return makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), server.password());
}

ServerInfoPtr RemoteTestHome::serverFor(const testsupport::SshServer &server) const
{
    // Appending keeps the keys of servers added earlier. The temporary stream closes at the end of
    // the statement, so the line is written before the record is returned.
    std::ofstream(KnownHosts::filePath(), std::ios::app) << server.knownHostsLine() << "\n";
    return makeServer(server.address(), SETTING_PROTOCOL_SFTP, server.user(), server.password());
}

ScopedPreference::ScopedPreference(const std::string &key, std::optional<std::string> value) : key_(key)
{
    auto prefs = AppPreference::sharedAppPreference();
    if (value)
        prefs->setValueForKey(platform::PlistValue(*value), key_);
    else
        prefs->removeValueForKey(key_);
}

ScopedPreference::~ScopedPreference()
{
    // Removes the key even if it had a value before this object set it; that value does not come
    // back.
    AppPreference::sharedAppPreference()->removeValueForKey(key_);
}

std::vector<Call> RecordingDelegate::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<Call> RecordingDelegate::callsNamed(const std::string &name) const
{
    std::vector<Call> out;
    // Walks the copy that calls() returns, so the mutex is not held while filtering.
    for (auto &c : calls())
        if (c.name == name)
            out.push_back(c);
    return out;
}

void RecordingDelegate::onCall(std::function<void(const Call &)> hook)
{
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void RecordingDelegate::record(Call call)
{
    // Taken here because record runs on the thread that made the callback; it replaces the false
    // each caller passes.
    call.onMainThread = platform::dispatch::isMainThread();
    std::function<void(const Call &)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        // The hook is copied so that it runs after the lock is released. It may then call calls(),
        // count() or onCall(), which would deadlock on this non-recursive mutex, and it already
        // finds its own call recorded.
        hook = hook_;
    }
    if (hook)
        hook(call);
}

void RecordingDelegate::didListDirectoryError(const std::optional<KQMetadataList> &entries,
                                              const platform::OptError &error)
{
    // The values follow the field order of Call: name, thread flag, entries, path, done, total,
    // error.
    record(Call{"list", false, entries, std::nullopt, 0, 0, error});
}

void RecordingDelegate::didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                                   const platform::OptError &error)
{
    record(Call{"download", false, std::nullopt, localPath, 0, 0, error});
}

void RecordingDelegate::didUploadFileAtPathError(const std::optional<std::string> &localPath,
                                                 const platform::OptError &error)
{
    record(Call{"upload", false, std::nullopt, localPath, 0, 0, error});
}

void RecordingDelegate::uploadProgressDataLength(int64_t done, int64_t total)
{
    record(Call{"uploadProgress", false, std::nullopt, std::nullopt, done, total, std::nullopt});
}

void RecordingDelegate::downloadProgressDataLength(int64_t done, int64_t total)
{
    record(Call{"downloadProgress", false, std::nullopt, std::nullopt, done, total, std::nullopt});
}

KQMetadataPtr entryNamed(const KQMetadataList &entries, const std::string &name)
{
    // Null entries are skipped, and the first of several equal names wins.
    for (const auto &e : entries)
        if (e && e->name == name)
            return e;
    return nullptr;
}

} // namespace remotetest
