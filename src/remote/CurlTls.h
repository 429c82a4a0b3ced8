// The one TLS set-up of every libcurl handle: peer and host name verified
// against the system's certificates plus the extra CA file named by the
// "FTPS_EXTRA_CA_FILE" setting (a private CA of the user's servers, and of
// the tests' peers). Verification is never turned off. Set it again after
// every curl_easy_reset. Any thread.
#pragma once

#include <curl/curl.h>

void applyVerifiedTls(CURL *curl);
