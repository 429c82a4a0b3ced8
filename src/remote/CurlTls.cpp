/*
 * Sets certificate and host name checks on one easy handle, and names a CA file and folder only
 * when the setting is non-empty.
 */
#include "remote/CurlTls.h"

#include "remote/FtpWrapper.h"
#include "util/AppPreference.h"

#include <curl/curl.h>

namespace {

const char *kSystemCAPath = "/etc/ssl/certs";

} // namespace

void applyVerifiedTls(CURL *curl)
{
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string caFile = AppPreference::sharedAppPreference()->stringForKey(kPrefFtpsExtraCAFile);
    if (!caFile.empty()) {
        // libcurl copies string options, so caFile may go out of scope afterwards.
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, kSystemCAPath);
    }
}
