// FtpWrapper: creation, cancellation, addresses and charset, the options of
// every perform, the write callbacks and the relays to the delegate.
#include "remote/FtpWrapper.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Url.h"
#include "platform/net/TcpSocket.h"
#include "remote/CurlGlobal.h"
#include "remote/CurlTls.h"
#include "remote/FtpDroppedReplies.h"
#include "remote/FtpSessionLog.h"
#include "remote/FtpStreamWrapper.h"
#include "remote/KnownHosts.h"
#include "remote/RemoteError.h"
#include "remote/WrapperPorxy.h"
#include "util/AppPreference.h"
#include "util/NSString+Vantrel.h"

#include <sys/stat.h>

#include <atomic>
#include <charconv>

namespace {

// The characters besides letters and digits that a path passes unescaped.
const std::string_view kURLPathKeep = "-_.~*/:@";

std::optional<std::string> property(const ServerInfoPtr &info, const char *key)
{
    if (!info)
        return std::nullopt;
    return info->valueForKey(key);
}

bool isEmptyValue(const std::optional<std::string> &v)
{
    return !v || v->empty();
}

} // namespace

// --- Creation and state ---

FtpWrapper::FtpWrapper(ServerInfoPtr serverInfo) : BaseWrapper(std::move(serverInfo))
{
    useSession(FolderListCURLSessionService::sharedInstance().CURLSessionByServerInfo(this->serverInfo()));
}

FtpWrapper::~FtpWrapper()
{
    setCancelled(true);
}

std::shared_ptr<FtpWrapper> FtpWrapper::initWithServerInfo(ServerInfoPtr serverInfo)
{
    return std::make_shared<FtpWrapper>(std::move(serverInfo));
}

std::shared_ptr<FtpWrapper> FtpWrapper::initWithServerInfoWithStreamFile(ServerInfoPtr serverInfo, KQMetadataPtr file)
{
    auto wrapper = std::make_shared<FtpWrapper>(std::move(serverInfo));
    auto session = wrapper->getCURLSession();
    wrapper->curl_ = session ? session->curl4streaming() : nullptr;
    wrapper->curl4streaming_ = wrapper->curl_;
    wrapper->metadata_ = std::move(file);
    wrapper->offsetStreaming_ = 0;
    return wrapper;
}

CURLSessionPtr FtpWrapper::getCURLSession() const
{
    std::lock_guard lock(sessionMutex_);
    return session_;
}

void FtpWrapper::useSession(CURLSessionPtr session)
{
    std::lock_guard lock(sessionMutex_);
    session_ = std::move(session);
    curl_ = session_ ? session_->curl() : nullptr;
}

std::unique_lock<std::mutex> FtpWrapper::lockSession()
{
    auto session = getCURLSession();
    if (!session)
        return {};
    // The registry keeps the session (and so its mutex) for the process's life.
    return std::unique_lock<std::mutex>(session->lock());
}

void FtpWrapper::cancelDownload()
{
    setCancelled(true);
}

void FtpWrapper::cancelUpload()
{
    setCancelled(true);
}

void FtpWrapper::cancelListContents()
{
    setCancelled(true);
}

// --- Addresses and text ---

KQMetadataPtr FtpWrapper::rootFolderWithServerInfo(const ServerInfoPtr &serverInfo)
{
    std::string address = nsstring::trim(property(serverInfo, SMB_SERVER_ADDR_KEY).value_or(""));
    int32_t protocol = serverInfo ? serverInfo->ftpProtocol() : FtpProtocolFTP;

    struct Prefix {
        const char *text;
        int32_t protocol;
    } prefixes[] = {{"ftp://", FtpProtocolFTP}, {"sftp://", FtpProtocolSFTP}, {"ftps://", FtpProtocolFTPS}};
    for (const auto &p : prefixes) {
        if (nsstring::startsWithIgnoreCase(address, p.text)) {
            address.erase(0, std::string_view(p.text).size());
            protocol = p.protocol;
            break;
        }
    }
    if (!address.empty() && address.back() == '/')
        address.pop_back();

    const char *scheme = protocol == FtpProtocolSFTP ? "sftp" : protocol == FtpProtocolFTPS ? "ftps" : "ftp";
    auto entry = std::make_shared<KQMetadata>();
    entry->name = "/";
    entry->isDir = true;
    std::string suffix = property(serverInfo, SMB_DOMAIN_SUFFIX_KEY).value_or("");
    if (suffix.empty())
        entry->path = std::string(scheme) + "://" + address + "/";
    else
        entry->path = std::string(scheme) + "://" + address + "." + suffix + "/";
    return entry;
}

std::string FtpWrapper::baseServerURL() const
{
    return rootFolderWithServerInfo(serverInfo())->path;
}

platform::text::CFStringEncoding FtpWrapper::kcfEncodingFromSetting() const
{
    auto text = property(serverInfo(), SETTING_FTP_SERVER_CHARSET);
    if (text && !text->empty()) {
        platform::text::CFStringEncoding number = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), number);
        if (ec == std::errc() && end == text->data() + text->size() && platform::text::convertCFToNS(number))
            return number;
    }
    return platform::text::cf::UTF8;
}

platform::text::StringEncoding FtpWrapper::nsEncodingFromSetting() const
{
    return platform::text::convertCFToNS(kcfEncodingFromSetting()).value_or(platform::text::encoding::UTF8);
}

std::string FtpWrapper::cStringForCmd(const std::string &command) const
{
    if (auto bytes = platform::text::encode(command, nsEncodingFromSetting()))
        return *bytes;
    return command;
}

std::string FtpWrapper::cStringForURL(const std::string &url) const
{
    if (url.empty())
        return {};
    // Scheme and address stay as they are; only the path is escaped.
    size_t pathStart = 0;
    if (auto scheme = url.find("://"); scheme != std::string::npos) {
        pathStart = url.find('/', scheme + 3);
        if (pathStart == std::string::npos)
            return url;
    }
    const std::string head = url.substr(0, pathStart);
    const std::string path = url.substr(pathStart);
    std::optional<std::string> bytes = platform::text::encode(path, nsEncodingFromSetting());
    if (!bytes || bytes->empty())
        bytes = path; // escaped as UTF-8 below: a raw path could be cut at "#" or "?"
    return head + platform::url::percentEscape(*bytes, kURLPathKeep);
}

std::string FtpWrapper::pureAddressFromFullPath(const std::string &path)
{
    std::string p = path;
    for (char &c : p)
        if (c == '\\')
            c = '/';
    auto scheme = p.find("://");
    std::string rest = scheme == std::string::npos ? p : p.substr(scheme + 3);
    auto slash = rest.find('/');
    return slash == std::string::npos ? rest : rest.substr(0, slash);
}

std::string FtpWrapper::purePathFromFullPath(const std::string &path)
{
    std::string p = path;
    for (char &c : p)
        if (c == '\\')
            c = '/';
    auto scheme = p.find("://");
    std::string rest = scheme == std::string::npos ? p : p.substr(scheme + 3);
    auto slash = rest.find('/');
    return slash == std::string::npos ? "/" : rest.substr(slash);
}

// --- Performing ---

void FtpWrapper::resetCURL()
{
    if (!curl_)
        return;
    curl_easy_reset(curl_);
    currentProgress_ = -1;
    data_.clear();
    data_.reserve(1024);
    dataHeader_.clear();
    dataHeader_.reserve(1024);
    errorBuffer_[0] = '\0';

    // Login: the name and password typed at a login prompt win over the
    // saved ones; an empty one falls back. Passed separately, so a ":" in
    // the name is just a character.
    const ServerInfoPtr info = serverInfo();
    auto user = property(info, SMB_TEMP_LOGIN_NAME_KEY);
    if (isEmptyValue(user))
        user = property(info, SMB_USER_NAME_KEY);
    auto password = property(info, SMB_TEMP_LOGIN_PASSWD_KEY);
    if (isEmptyValue(password))
        password = property(info, SMB_PASSWORD_KEY);
    std::string userText = user.value_or("");
    std::string passwordText = password.value_or("");
    if (userText.empty()) {
        userText = "anonymous";
        if (passwordText.empty())
            passwordText = "anonymous";
    }
    curl_easy_setopt(curl_, CURLOPT_USERNAME, userText.c_str());
    if (!passwordText.empty())
        curl_easy_setopt(curl_, CURLOPT_PASSWORD, passwordText.c_str());

    if (AppPreference::sharedAppPreference()->boolForKey(kPrefEnableFtpLog)) {
        curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, FtpSessionLog::debugCallback);
    }

    curl_easy_setopt(curl_, CURLOPT_FTP_USE_EPSV, 0L);
    // The data connection always goes to the control connection's address.
    curl_easy_setopt(curl_, CURLOPT_FTP_SKIP_PASV_IP, 1L);

    // FTPS: the chain and the host name are verified against the system's
    // certificates plus the extra CA file, set again before every perform
    // (curl_easy_reset drops them).
    applyVerifiedTls(curl_);

    // SFTP: the host key is checked against the known-hosts file.
    const std::string knownHosts = KnownHosts::filePath();
    curl_easy_setopt(curl_, CURLOPT_SSH_KNOWNHOSTS, knownHosts.c_str());
    curl_easy_setopt(curl_, CURLOPT_SSH_KEYFUNCTION, KnownHosts::keyCallback);

    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);

    // A server that stops answering ends the perform with libcurl's 28
    // instead of holding the operation (and its session) for good. The
    // connect time bounds making each TCP connection (the kernel's
    // handshake); every reply awaited, the greeting and the login's
    // included, and a transfer that moves less than a byte a second, may
    // take the stall time. A slow server that does answer is served:
    // libcurl's own connect time-out runs from the start of the request
    // until the data connection is up, through every reply before it, so
    // it is only the outer bound of kRepliesBeforeData stall times.
    const Timeouts bounds = timeouts();
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, bounds.requestSeconds);
    // That outer bound is long; a server silent in the TLS or SSH
    // handshake (which libcurl's reply bound does not cover) is stopped by
    // the stall watch, which hears of every connection the perform opens.
    stallWatch_.start(bounds.stallSeconds);
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, boundConnectWait);
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTDATA, &stallWatch_);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, stallProgressCallback);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    // The user's answer about a new host key is no silence of the server.
    curl_easy_setopt(curl_, CURLOPT_SSH_KEYDATA, &stallWatch_);
    // A connection keeps the close function it was made with: it must
    // outlive every wrapper (clientp is unused).
    curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETFUNCTION, FtpDroppedReplies::closeSocket);
    curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, bounds.stallSeconds);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, bounds.stallSeconds);
}

namespace {
std::atomic<long> testConnectSeconds{0};
std::atomic<long> testStallSeconds{0};
std::atomic<long> testRequestSeconds{0};
} // namespace

int FtpWrapper::boundConnectWait(void *clientp, curl_socket_t fd, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        platform::net::limitConnectWait(static_cast<int>(fd), timeouts().connectSeconds);
    if (clientp)
        static_cast<ConnectionStallWatch *>(clientp)->watch(static_cast<int>(fd));
    return CURL_SOCKOPT_OK;
}

int FtpWrapper::stallProgressCallback(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<FtpWrapper *>(clientp)->stallWatch_.stalled() ? 1 : 0;
}

CURLcode FtpWrapper::judgedResult(CURLcode result)
{
    if (result != CURLE_ABORTED_BY_CALLBACK || !stallWatch_.fired())
        return result;
    std::snprintf(errorBuffer_, sizeof errorBuffer_, "%s", kTimedOutText);
    return CURLE_OPERATION_TIMEDOUT;
}

FtpWrapper::Timeouts FtpWrapper::timeouts()
{
    Timeouts t;
    if (long c = testConnectSeconds.load(); c > 0)
        t.connectSeconds = c;
    if (long s = testStallSeconds.load(); s > 0)
        t.stallSeconds = s;
    t.requestSeconds = t.stallSeconds * kRepliesBeforeData;
    if (long r = testRequestSeconds.load(); r > 0)
        t.requestSeconds = r;
    return t;
}

void FtpWrapper::setTimeoutsForTesting(long connectSeconds, long stallSeconds, long requestSeconds)
{
    testConnectSeconds = connectSeconds;
    testStallSeconds = stallSeconds;
    testRequestSeconds = requestSeconds;
}

std::string FtpWrapper::failureText(CURLcode code, const char *errorBuffer)
{
    if (code == CURLE_OPERATION_TIMEDOUT)
        return kTimedOutText;
    return curlErrorText(code, errorBuffer);
}

CURLcode FtpWrapper::performCURL()
{
    if (!curl_)
        return CURLE_FAILED_INIT;
    auto session = getCURLSession();
    if (session && curl_ == session->curl())
        return judgedResult(session->performCommandHandle());
    return judgedResult(countedEasyPerform(curl_));
}

std::string FtpWrapper::curlErrorText(CURLcode code, const char *errorBuffer)
{
    if (errorBuffer && errorBuffer[0])
        return errorBuffer;
    return curl_easy_strerror(code);
}

std::string FtpWrapper::logtext()
{
    return FtpSessionLog::logtext();
}

// --- Relays ---

void FtpWrapper::relay(std::function<void(WrapperPorxyDelegate &)> call)
{
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::main(), [self, call = std::move(call), busy = workToken()] {
        if (self->cancelled())
            return;
        if (auto delegate = self->delegate())
            call(*delegate);
    });
}

void FtpWrapper::didListDirectoryError(std::optional<KQMetadataList> entries, platform::OptError error,
                                       std::vector<std::string> unreadLines)
{
    relay([entries = std::move(entries), error = std::move(error),
           unreadLines = std::move(unreadLines)](WrapperPorxyDelegate &d) {
        d.didListDirectoryUnreadLinesError(entries, unreadLines, error);
    });
}

void FtpWrapper::didDownloadFileAtPathError(std::optional<std::string> localPath, platform::OptError error)
{
    relay([localPath = std::move(localPath), error = std::move(error)](WrapperPorxyDelegate &d) {
        d.didDownloadFileAtPathError(localPath, error);
    });
}

void FtpWrapper::didDownloadThumbnailAtPathError(std::optional<std::string> localPath, platform::OptError error)
{
    relay([localPath = std::move(localPath), error = std::move(error)](WrapperPorxyDelegate &d) {
        d.didDownloadThumbnailAtPathError(localPath, error);
    });
}

void FtpWrapper::didUploadFileAtPathError(std::optional<std::string> localPath, platform::OptError error)
{
    relay([localPath = std::move(localPath), error = std::move(error)](WrapperPorxyDelegate &d) {
        d.didUploadFileAtPathError(localPath, error);
    });
}

void FtpWrapper::uploadProgressDataLength(int64_t done, int64_t total)
{
    relay([=](WrapperPorxyDelegate &d) { d.uploadProgressDataLength(done, total); });
}

void FtpWrapper::downloadProgressDataLength(int64_t done, int64_t total)
{
    relay([=](WrapperPorxyDelegate &d) { d.downloadProgressDataLength(done, total); });
}

void FtpWrapper::copyProgressDataLength(int64_t done, int64_t total)
{
    relay([=](WrapperPorxyDelegate &d) { d.copyProgressDataLength(done, total); });
}

void FtpWrapper::moveProgressDataLength(int64_t done, int64_t total)
{
    relay([=](WrapperPorxyDelegate &d) { d.moveProgressDataLength(done, total); });
}

void FtpWrapper::didCreateFolderError(std::optional<std::string> folderPath, platform::OptError error)
{
    relay([folderPath = std::move(folderPath), error = std::move(error)](WrapperPorxyDelegate &d) {
        d.didCreateFolderError(folderPath, error);
    });
}

void FtpWrapper::didDeletePathError(std::optional<KQMetadataList> entries, platform::OptError error)
{
    relay([entries = std::move(entries), error = std::move(error)](WrapperPorxyDelegate &d) {
        d.didDeletePathError(entries, error);
    });
}

void FtpWrapper::didCopyFromToPathError(KQMetadataPtr source, KQMetadataPtr target, platform::OptError error)
{
    relay([source = std::move(source), target = std::move(target), error = std::move(error)](
              WrapperPorxyDelegate &d) { d.didCopyFromToPathError(source, target, error); });
}

void FtpWrapper::didMoveFromToPathError(KQMetadataPtr source, KQMetadataPtr target, platform::OptError error)
{
    relay([source = std::move(source), target = std::move(target), error = std::move(error)](
              WrapperPorxyDelegate &d) { d.didMoveFromToPathError(source, target, error); });
}

void FtpWrapper::didRenameFromToError(KQMetadataPtr oldEntry, KQMetadataPtr newEntry, platform::OptError error)
{
    relay([oldEntry = std::move(oldEntry), newEntry = std::move(newEntry), error = std::move(error)](
              WrapperPorxyDelegate &d) { d.didRenameFromToError(oldEntry, newEntry, error); });
}

void FtpWrapper::didSignedInWithServerInfoError(const ServerInfoPtr &serverInfo, const platform::OptError &error)
{
    if (cancelled())
        return;
    if (auto delegate = this->delegate())
        delegate->didSignedInWithServerInfoError(serverInfo, error);
}

// --- Stream URL ---

void FtpWrapper::loadStreamableURLForFile(const KQMetadataPtr &file)
{
    const ServerInfoPtr info = serverInfo();
    std::optional<FtpStreamWrapper::StreamURL> stream;
    if (file && info) {
        if (file->localPath.empty())
            file->localPath = WrapperPorxy::cachePathForMetadataWithServerInfo(file, info);
        stream = FtpStreamWrapper::streamURLForCachePath(file->localPath, info->serverID());
    }
    const auto delegate = this->delegate();
    if (!delegate)
        return;
    if (stream)
        delegate->didLoadStreamableURLForFileError(stream->url, stream->pathBelowAddress, std::nullopt);
    else
        delegate->didLoadStreamableURLForFileError(
            std::nullopt, std::nullopt, remoteError(kRemoteErrorStreamURL, "Cannot get the server stream URL"));
}
