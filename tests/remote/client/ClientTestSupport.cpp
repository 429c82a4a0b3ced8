/*
 * Supplies the client tests with server records, temporary preferences and a delegate that keeps a
 * log of its callbacks. The callbacks share one path: each fills a DelegateCall with its name and
 * arguments and passes it to record, which notes the thread and appends it under the mutex. A test
 * reads the log as a copy through calls, so callbacks may still arrive meanwhile. A global
 * googletest environment, registered during static initialisation, sets up libcurl before the
 * first test runs.
 */
#include "tests/remote/client/ClientTestSupport.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Uuid.h"
#include "util/AppPreference.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>

namespace clienttest {
namespace {

// The application initialises libcurl at launch; the tests do it once here.
class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
};

// The variable exists for its initialiser, which must run before RUN_ALL_TESTS. googletest takes
// ownership of the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const curlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

} // namespace

ServerInfoPtr makeServer(const std::string &address, const char *protocol, const std::optional<std::string> &user,
                         const std::optional<std::string> &password)
{
    // Atomic, so records made on several threads still get different numbers.
    static std::atomic<int> counter{0};
    auto info = ServerInfo::init();
    // The process id keeps test processes running side by side apart. In process 4711 the first
    // record is "TEST-SERVER-4711-1", the second ends in "-2".
    info->setServerID("TEST-SERVER-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // The type stays FTP for FTPS and SFTP records as well; the protocol argument goes into the
    // settings key below.
    info->setProtocolType(ServerProtocolFTP);
    info->setDisplayName("Test server");
    info->setValueForKey(address, SMB_SERVER_ADDR_KEY);
    info->setValueForKey(std::string(protocol), SETTING_FTP_PROTOCOL_KEY);
    // An absent user leaves the key unset, while an empty one is stored as an empty text. The
    // login tests use both forms.
    if (user)
        info->setValueForKey(*user, SMB_USER_NAME_KEY);
    if (password)
        info->setValueForKey(*password, SMB_PASSWORD_KEY);
    return info;
}

// The previous value is not saved: whichever way the object was built, the key is absent once it
// is destroyed.
ScopedPreference::ScopedPreference(const char *key, std::optional<std::string> value) : key_(key)
{
    auto prefs = AppPreference::sharedAppPreference();
    if (value)
        prefs->setValueForKey(platform::PlistValue(*value), key_);
    else
        prefs->removeValueForKey(key_);
}

// A string literal as value would select this overload, because pointer-to-bool is a standard
// conversion and outranks the one to std::optional. Pass texts as std::string.
ScopedPreference::ScopedPreference(const char *key, bool value) : key_(key)
{
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(value), key_);
}

ScopedPreference::~ScopedPreference()
{
    AppPreference::sharedAppPreference()->removeValueForKey(key_);
}

std::vector<DelegateCall> RecordingDelegate::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingDelegate::record(DelegateCall call)
{
    // Must be asked on the calling thread, inside the callback itself. It touches only the local
    // call, so it needs no lock.
    call.onMainThread = platform::dispatch::isMainThread();
    std::lock_guard lock(mutex_);
    // Entries stand in the order in which the calling threads obtained the mutex.
    calls_.push_back(std::move(call));
}

void RecordingDelegate::didListDirectoryError(const std::optional<KQMetadataList> &entries,
                                              const platform::OptError &error)
{
    DelegateCall c("didListDirectory");
    c.entries = entries;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                                   const platform::OptError &error)
{
    DelegateCall c("didDownloadFileAtPath");
    c.text = localPath;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didDownloadThumbnailAtPathError(const std::optional<std::string> &localPath,
                                                        const platform::OptError &error)
{
    DelegateCall c("didDownloadThumbnailAtPath");
    c.text = localPath;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didUploadFileAtPathError(const std::optional<std::string> &localPath,
                                                 const platform::OptError &error)
{
    DelegateCall c("didUploadFileAtPath");
    c.text = localPath;
    c.error = error;
    record(std::move(c));
}

// Each progress report becomes an entry of its own, so a test can follow the sequence of values;
// error stays empty.
void RecordingDelegate::uploadProgressDataLength(int64_t done, int64_t total)
{
    DelegateCall c("uploadProgress");
    c.done = done;
    c.total = total;
    record(std::move(c));
}

void RecordingDelegate::downloadProgressDataLength(int64_t done, int64_t total)
{
    DelegateCall c("downloadProgress");
    c.done = done;
    c.total = total;
    record(std::move(c));
}

void RecordingDelegate::didSignedInWithServerInfoError(const ServerInfoPtr &serverInfo, const platform::OptError &error)
{
    DelegateCall c("didSignedInWithServerInfo");
    // Only the identifier is kept. A null server gives an empty text, not an absent one.
    c.text = serverInfo ? serverInfo->serverID() : "";
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didCreateFolderError(const std::optional<std::string> &folderPath,
                                             const platform::OptError &error)
{
    DelegateCall c("didCreateFolder");
    c.text = folderPath;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didDeletePathError(const std::optional<KQMetadataList> &entries,
                                           const platform::OptError &error)
{
    DelegateCall c("didDeletePath");
    c.entries = entries;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didCopyFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &target,
                                               const platform::OptError &error)
{
    DelegateCall c("didCopyFrom");
    // For copy, move and rename alike, first is the old entry and second the new one.
    c.first = source;
    c.second = target;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didMoveFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &target,
                                               const platform::OptError &error)
{
    DelegateCall c("didMoveFrom");
    c.first = source;
    c.second = target;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::didRenameFromToError(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                                             const platform::OptError &error)
{
    DelegateCall c("didRenameFrom");
    c.first = oldEntry;
    c.second = newEntry;
    c.error = error;
    record(std::move(c));
}

void RecordingDelegate::copyProgressDataLength(int64_t done, int64_t total)
{
    DelegateCall c("copyProgress");
    c.done = done;
    c.total = total;
    record(std::move(c));
}

void RecordingDelegate::moveProgressDataLength(int64_t done, int64_t total)
{
    DelegateCall c("moveProgress");
    c.done = done;
    c.total = total;
    record(std::move(c));
}

} // namespace clienttest
