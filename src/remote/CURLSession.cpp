#include "remote/CURLSession.h"

#include "remote/CurlGlobal.h"
#include "remote/NamedException.h"

#include <sys/select.h>

#include <algorithm>

namespace {

// Stands for the callbacks while a handle is cleaned up: what arrives then
// (a reply to the quit command) has no object left to go to.
size_t refuseBytes(char *, size_t, size_t, void *)
{
    return 0;
}

// The longest single wait while libcurl watches sockets. curl_multi_poll
// ends earlier on socket activity and on libcurl's own timer (its connect,
// reply and stalled-transfer time-outs included), so this only bounds a wait
// that nothing would end otherwise.
constexpr int kLongestWaitMs = 1000;
// libcurl 7.88 sometimes has no socket to watch and no timer set for a
// moment (after a PASV or EPSV reply, before it opens the data connection);
// it goes on at its next call. Such a wait starts at a millisecond and
// doubles while it lasts, so that moment costs little and a state that
// lasts costs no processor time.
constexpr int kFirstIdleWaitMs = 1;
constexpr int kLongestIdleWaitMs = 64;

// How long the next curl_multi_poll may wait.
int nextWaitMs(CURLM *multi, int &idleWaitMs)
{
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    int maxFd = -1;
    curl_multi_fdset(multi, &readSet, &writeSet, &errorSet, &maxFd);
    long timerMs = -1;
    curl_multi_timeout(multi, &timerMs);
    if (maxFd < 0) {
        const int wait = idleWaitMs;
        idleWaitMs = std::min(idleWaitMs * 2, kLongestIdleWaitMs);
        return timerMs >= 0 ? static_cast<int>(std::min<long>(timerMs, wait)) : wait;
    }
    idleWaitMs = kFirstIdleWaitMs;
    return timerMs >= 0 ? static_cast<int>(std::min<long>(timerMs, kLongestWaitMs)) : kLongestWaitMs;
}

} // namespace

CURLSession::CURLSession()
    : curl_(curl_easy_init()), curl4streaming_(curl_easy_init()), multi_(curl_multi_init()),
      streamMulti_(curl_multi_init())
{
}

CURLSession::~CURLSession()
{
    // Closes the command handle's connections (no handle is attached between
    // performs).
    if (multi_) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }
    if (streamMulti_) {
        curl_multi_cleanup(streamMulti_);
        streamMulti_ = nullptr;
    }
    if (curl_) {
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, refuseBytes);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, refuseBytes);
        curl_easy_cleanup(curl_);
        curl_ = nullptr;
    }
    if (curl4streaming_) {
        curl_easy_cleanup(curl4streaming_);
        curl4streaming_ = nullptr;
    }
}

CURLcode CURLSession::performCommandHandle()
{
    return performThroughMulti(multi_, curl_);
}

CURLcode CURLSession::performStreamHandle()
{
    return performThroughMulti(streamMulti_, curl4streaming_);
}

CURLcode CURLSession::performThroughMulti(CURLM *multi, CURL *handle)
{
    if (!handle)
        return CURLE_FAILED_INIT;
    // Counted in, so libcurl's global clean-up never runs under it.
    CurlPerformScope scope;
    if (!scope.admitted())
        return CURLE_FAILED_INIT;
    if (!multi)
        return curl_easy_perform(handle);
    if (curl_multi_add_handle(multi, handle) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    int idleWaitMs = kFirstIdleWaitMs;
    while (!done) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == handle) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (running == 0) {
            // Finished without a message: cannot happen, but never spin.
            result = CURLE_FAILED_INIT;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, nextWaitMs(multi, idleWaitMs), nullptr) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    curl_multi_remove_handle(multi, handle);
    return result;
}

std::string CURLSession::serverID() const
{
    std::lock_guard lock(fieldsMutex_);
    return serverID_;
}

void CURLSession::setServerID(std::string serverID)
{
    std::lock_guard lock(fieldsMutex_);
    serverID_ = std::move(serverID);
}

std::string CURLSession::displayName() const
{
    std::lock_guard lock(fieldsMutex_);
    return displayName_;
}

void CURLSession::setDisplayName(std::string name)
{
    std::lock_guard lock(fieldsMutex_);
    displayName_ = std::move(name);
}

int32_t CURLSession::sessionType() const
{
    std::lock_guard lock(fieldsMutex_);
    return sessionType_;
}

void CURLSession::setSessionType(int32_t type)
{
    std::lock_guard lock(fieldsMutex_);
    sessionType_ = type;
}

CURLSessionPtr CURLSessionService::CURLSessionByServerInfo(const ServerInfoPtr &)
{
    throw NamedException("MUST OVERRIDE", "Method -[CURLSessionService CURLSessionByServerInfo:] must be "
                                          "overridden in a subclass/category");
}

CURLSessionPtr CURLSessionService::sessionFor(const ServerInfoPtr &serverInfo, int32_t sessionType)
{
    const std::string id = serverInfo ? serverInfo->serverID() : std::string();
    std::lock_guard lock(mutex_);
    auto found = sessionDic_.find(id);
    if (found != sessionDic_.end())
        return found->second;
    auto session = std::make_shared<CURLSession>();
    session->setServerID(id);
    session->setDisplayName(serverInfo ? serverInfo->displayName() : std::string());
    session->setSessionType(sessionType);
    sessionDic_.emplace(id, session);
    return session;
}

void CURLSessionService::cleanUpCURLSessionByServerInfo(const ServerInfoPtr &serverInfo)
{
    const std::string id = serverInfo ? serverInfo->serverID() : std::string();
    std::lock_guard lock(mutex_);
    sessionDic_.erase(id);
}

void CURLSessionService::cleanUpAllCURLSessions()
{
    std::lock_guard lock(mutex_);
    sessionDic_.clear();
}

size_t CURLSessionService::sessionCount() const
{
    std::lock_guard lock(mutex_);
    return sessionDic_.size();
}

FolderListCURLSessionService &FolderListCURLSessionService::sharedInstance()
{
    static FolderListCURLSessionService *instance = new FolderListCURLSessionService;
    return *instance;
}

CURLSessionPtr FolderListCURLSessionService::CURLSessionByServerInfo(const ServerInfoPtr &serverInfo)
{
    return sessionFor(serverInfo, 0);
}

FileTransferCURLSessionService &FileTransferCURLSessionService::sharedInstance()
{
    static FileTransferCURLSessionService *instance = new FileTransferCURLSessionService;
    return *instance;
}

CURLSessionPtr FileTransferCURLSessionService::CURLSessionByServerInfo(const ServerInfoPtr &serverInfo)
{
    return sessionFor(serverInfo, 1);
}

QuickDownloadCURLSessionService &QuickDownloadCURLSessionService::sharedInstance()
{
    static QuickDownloadCURLSessionService *instance = new QuickDownloadCURLSessionService;
    return *instance;
}

CURLSessionPtr QuickDownloadCURLSessionService::CURLSessionByServerInfo(const ServerInfoPtr &serverInfo)
{
    return sessionFor(serverInfo, 2);
}
