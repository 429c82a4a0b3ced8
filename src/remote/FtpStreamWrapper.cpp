// FtpStreamWrapper: ranged reads of one remote file for the streaming server.
#include "remote/FtpStreamWrapper.h"

#include "platform/dispatch/Delay.h"
#include "util/NSString+Vantrel.h"

#include <atomic>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

namespace {

struct CurlListFree {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

} // namespace

FtpStreamWrapper::FtpStreamWrapper(ServerInfoPtr serverInfo) : FtpWrapper(std::move(serverInfo))
{
    // Stream reads perform on the session's stream handle, so a read never
    // disturbs the folder the command handle's connection stands in.
    auto session = getCURLSession();
    curl_ = session ? session->curl4streaming() : nullptr;
    curl4streaming_ = curl_;
}

std::shared_ptr<FtpStreamWrapper> FtpStreamWrapper::initWithServerInfoWithStreamFile(ServerInfoPtr serverInfo,
                                                                                     KQMetadataPtr file)
{
    auto wrapper = std::make_shared<FtpStreamWrapper>(std::move(serverInfo));
    wrapper->metadata_ = std::move(file);
    wrapper->offsetStreaming_ = 0;
    return wrapper;
}

uint64_t FtpStreamWrapper::contentLength() const
{
    return metadata_ ? metadata_->fileSizeInBytes : 0;
}

size_t FtpStreamWrapper::skippingCallback(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *self = static_cast<FtpStreamWrapper *>(userdata);
    if (self->cancelled())
        return static_cast<size_t>(-1);
    std::string_view bytes(ptr, size * count);
    const uint64_t skipped = std::min<uint64_t>(self->skipLeft_, bytes.size());
    self->skipLeft_ -= skipped;
    bytes.remove_prefix(size_t(skipped));
    const size_t room = self->wantedStreaming_ - std::min(self->wantedStreaming_, self->dataStreaming_.size());
    self->dataStreaming_.append(bytes.substr(0, room));
    // Everything asked for is here: the rest of the file is not needed.
    if (self->dataStreaming_.size() >= self->wantedStreaming_)
        return static_cast<size_t>(-1);
    return size * count;
}

int FtpStreamWrapper::streamProgressCallback(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *self = static_cast<FtpStreamWrapper *>(clientp);
    return self->cancelled() || self->stallWatch_.stalled() ? 1 : 0;
}

std::string FtpStreamWrapper::readDataOfLength(uint32_t length)
{
    dataStreaming_.clear();
    if (length == 0 || !metadata_)
        return {};
    // The read lands in one buffer grown once, not step by step.
    dataStreaming_.reserve(length);
    const int64_t start = offsetStreaming_;
    {
        auto lock = lockSession();
        const CURLSessionPtr session = getCURLSession();
        if (cancelled() || !curl_ || !session)
            return {};

        resetCURL();
        // "OPTS UTF8 ON" goes in the read's own perform, where the server
        // announced UTF8 (whatever the charset): the reading connection is
        // then the one that switched, also when it is a fresh one. "*" lets
        // the read go on when the server refuses the command.
        const ServerInfoPtr info = serverInfo();
        CurlList quote;
        if (!isSFTP() && info && info->supportUTF8() == true) {
            quote.reset(curl_slist_append(nullptr, "*OPTS UTF8 ON"));
            curl_easy_setopt(curl_, CURLOPT_QUOTE, quote.get());
        }
        const std::string url = cStringForURL(metadata_->path);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendCallback<&FtpStreamWrapper::dataStreaming_>);
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &FtpStreamWrapper::streamProgressCallback);

        const int64_t last = start + static_cast<int64_t>(length) - 1;
        for (int attempt = 1; attempt <= kStreamReadAttempts; ++attempt) {
            const int64_t first = start + static_cast<int64_t>(dataStreaming_.size());
            if (first > last)
                break;
            CURLcode result = CURLE_FTP_COULDNT_USE_REST;
            if (first == 0 || !restRefused_) {
                char range[64];
                std::snprintf(range, sizeof range, "%" PRId64 "-%" PRId64, first, last);
                curl_easy_setopt(curl_, CURLOPT_RANGE, range);
                errorBuffer_[0] = '\0';
                result = judgedResult(session->performStreamHandle());
            }
            if (result == CURLE_FTP_COULDNT_USE_REST && first > 0 && !cancelled()) {
                // The server cannot start a download part way (it refuses
                // REST): read from the start and drop what comes before the
                // range. Reading nothing here would end the player's answer
                // as if the file ended.
                restRefused_ = true;
                curl_easy_setopt(curl_, CURLOPT_RANGE, nullptr);
                curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &FtpStreamWrapper::skippingCallback);
                skipLeft_ = uint64_t(first);
                wantedStreaming_ = length;
                errorBuffer_[0] = '\0';
                result = judgedResult(session->performStreamHandle());
                curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendCallback<&FtpStreamWrapper::dataStreaming_>);
                // Stopped on purpose once every byte asked for was here.
                if (result == CURLE_WRITE_ERROR && dataStreaming_.size() >= length)
                    break;
            }
            if (result != CURLE_PARTIAL_FILE || cancelled() || attempt == kStreamReadAttempts)
                break;
            platform::Delay::sleepFor(1.0);
            if (cancelled())
                break;
        }
        // Neither option may leak into the next perform on the handle (the
        // list is freed on leaving).
        curl_easy_setopt(curl_, CURLOPT_RANGE, nullptr);
        curl_easy_setopt(curl_, CURLOPT_QUOTE, nullptr);
    }
    // A read cut short by the server may still hand over more than asked
    // when a server ignores the range; never answer past the length.
    if (dataStreaming_.size() > length)
        dataStreaming_.resize(length);
    offsetStreaming_ = start + static_cast<int64_t>(dataStreaming_.size());
    return std::move(dataStreaming_);
}

namespace {

std::atomic<uint16_t> &streamPortSetting()
{
    static std::atomic<uint16_t> port{26002};
    return port;
}

} // namespace

void FtpStreamWrapper::setStreamServerPort(uint16_t port)
{
    streamPortSetting().store(port);
}

uint16_t FtpStreamWrapper::streamServerPort()
{
    return streamPortSetting().load();
}

std::optional<FtpStreamWrapper::StreamURL> FtpStreamWrapper::streamURLForCachePath(const std::string &cachePath,
                                                                                   const std::string &serverID)
{
    if (serverID.empty())
        return std::nullopt;
    const size_t at = cachePath.find(serverID);
    if (at == std::string::npos)
        return std::nullopt;
    // Skip the identifier and the "/" after it, then the server address.
    std::string below = cachePath.substr(std::min(cachePath.size(), at + serverID.size() + 1));
    const size_t slash = below.find('/');
    if (slash != std::string::npos)
        below = below.substr(slash + 1);
    StreamURL result;
    result.pathBelowAddress = below;
    result.url = nsstring::stringByEscapingForURL("http://127.0.0.1") + nsstring::stringByEscapingForURL(":" + std::to_string(streamServerPort()));
    // Each component escaped as a URL path needs; "/" stays the separator.
    std::string path;
    size_t start = 0;
    while (start <= below.size()) {
        size_t end = below.find('/', start);
        if (end == std::string::npos)
            end = below.size();
        const std::string component = below.substr(start, end - start);
        if (!component.empty())
            path += "/" + nsstring::stringByEscapingForURL(component);
        start = end + 1;
    }
    result.url += path.empty() ? "/" : path;
    return result;
}
