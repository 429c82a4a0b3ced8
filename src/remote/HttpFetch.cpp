/*
 * Fetches one URL into memory through a libcurl handle that lives only for the call. While the
 * transfer runs, libcurl calls back into writeBody, which gathers the bytes in a Sink on the
 * caller's stack, and into stopAtProcessEnd, which can end it. Afterwards the checks run from the
 * most specific cause to the most general, and the body moves into the result only when all of
 * them pass.
 */
#include "remote/HttpFetch.h"

#include "remote/CurlGlobal.h"
#include "remote/CurlTls.h"

#include "platform/foundation/ProcessEnd.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct Sink {
    std::string body;
    std::size_t maxBytes;
    bool overflow = false;
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    size_t n = size * count;
    // Tested before the append, so the body never grows past the limit: with a limit of 10 and 8
    // bytes held, 2 more fit and 3 stop the transfer.
    if (sink->body.size() + n > sink->maxBytes) {
        sink->overflow = true;
        return 0; // stops the transfer
    }
    sink->body.append(data, n);
    return n;
}

// Ends the transfer once the process is ending: libcurl calls this about
// once a second even while a silent server sends nothing.
int stopAtProcessEnd(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return platform::processEnding() ? 1 : 0;
}

} // namespace

HttpFetchResult httpFetch(const std::string &url, const HttpFetchLimits &limits)
{
    HttpFetchResult result;
    std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        result.error = "cannot make a transfer handle";
        return result;
    }
    Sink sink{{}, limits.maxBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL *h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
    // Keeps libcurl from using signals for time-outs, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Refuses early when the server announces a larger size; writeBody still counts the bytes that
    // arrive, for answers that announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // The progress callback is off by default; without this line stopAtProcessEnd would not be
    // called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, stopAtProcessEnd);
    applyVerifiedTls(h);
    CURLcode code = countedEasyPerform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (char *type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        result.contentType = type;
    // Comes before the general check because a stop by writeBody reaches here as a plain write
    // error, which would hide the real cause.
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = "the body is larger than " + std::to_string(limits.maxBytes) + " bytes";
        return result;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.error = "the application is ending";
        return result;
    }
    if (code != CURLE_OK) {
        result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        return result;
    }
    if (result.status < 200 || result.status > 299) {
        result.error = "HTTP status " + std::to_string(result.status);
        return result;
    }
    result.body = std::move(sink.body);
    return result;
}
