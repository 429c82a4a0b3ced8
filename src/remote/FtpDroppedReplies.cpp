#include "remote/FtpDroppedReplies.h"

#include "platform/net/TcpSocket.h"
#include "util/NSString+Vantrel.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

namespace {

// The keeper of the calling thread's perform, if any.
thread_local FtpDroppedReplies *currentKeeper = nullptr;

std::atomic<int> testReplyWaitMs{0};

// More than any reply: what a misbehaving server pours into a dropped
// connection is not read without end.
constexpr size_t kMostReplyBytes = 64 * 1024;

// The control port of an "ftp://" URL (21 when it names none); -1 for any
// other scheme.
int plainFtpControlPort(const std::string &url)
{
    if (!nsstring::startsWithIgnoreCase(url, "ftp://"))
        return -1;
    int port = -1;
    CURLU *u = curl_url();
    if (!u)
        return -1;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) == CURLUE_OK) {
        char *text = nullptr;
        if (curl_url_get(u, CURLUPART_PORT, &text, CURLU_DEFAULT_PORT) == CURLUE_OK && text)
            port = std::atoi(text);
        curl_free(text);
    }
    curl_url_cleanup(u);
    return port > 0 ? port : -1;
}

// Whether text holds a whole final reply line.
bool holdsFinalReply(std::string_view text)
{
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
        if (FtpDroppedReplies::isFinalReplyLine(text.substr(start, end - start)))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

FtpDroppedReplies::FtpDroppedReplies(const std::string &url) : controlPort_(plainFtpControlPort(url))
{
    outer_ = currentKeeper;
    currentKeeper = this;
}

FtpDroppedReplies::~FtpDroppedReplies()
{
    if (kept_ >= 0)
        (void)platform::net::closeSocket(kept_);
    currentKeeper = outer_;
}

std::string FtpDroppedReplies::takeReplies(bool waitForReply)
{
    if (kept_ < 0)
        return {};
    std::string replies =
        platform::net::readArriving(kept_, waitForReply ? replyWaitMs() : 0, kMostReplyBytes, holdsFinalReply);
    (void)platform::net::closeSocket(kept_);
    kept_ = -1;
    return replies;
}

int FtpDroppedReplies::closeSocket(void *, curl_socket_t fd)
{
    FtpDroppedReplies *keeper = currentKeeper;
    if (!keeper || keeper->controlPort_ < 0 || platform::net::peerPort(static_cast<int>(fd)) != keeper->controlPort_)
        return platform::net::closeSocket(static_cast<int>(fd));
    // The latest one closed is the upload's own: one closed before it in
    // the same perform was an idle connection libcurl found dead, whose
    // last words are not about this upload.
    if (keeper->kept_ >= 0)
        (void)platform::net::closeSocket(keeper->kept_);
    keeper->kept_ = static_cast<int>(fd);
    return 0;
}

int FtpDroppedReplies::replyWaitMs()
{
    const int ms = testReplyWaitMs.load();
    return ms > 0 ? ms : kReplyWaitMs;
}

void FtpDroppedReplies::setReplyWaitMsForTesting(int ms)
{
    testReplyWaitMs = ms;
}

bool FtpDroppedReplies::isFinalReplyLine(std::string_view line)
{
    return line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
           line[3] == ' ';
}
