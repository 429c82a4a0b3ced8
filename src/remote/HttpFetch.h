// HttpFetch: one synchronous HTTP GET over libcurl for the promotions feed
// and its images, with limits, since what it reads comes from the network:
// - http and https only, redirects included (at most 5);
// - connect time-out 15 s, whole transfer 60 s (stops a server that hangs);
// - a cap on the body: a larger one fails (nothing of it is kept);
// - a status outside 200..299 fails: an error page is never taken for data;
// - a fetch under way ends, failed, within about a second once the process
//   is ending (platform/foundation/ProcessEnd.h);
// - TLS verified against the system's certificates plus the extra CA file
//   (CurlTls.h).
// Blocks the calling thread; call it from a work queue. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct HttpFetchLimits {
    long connectTimeoutSeconds = 15;
    long totalTimeoutSeconds = 60;
    std::size_t maxBytes = 1 << 20;
};

struct HttpFetchResult {
    // The body, when the fetch succeeded.
    std::optional<std::string> body;
    long status = 0;      // the last HTTP status, 0 when none arrived
    std::string contentType; // the answer's Content-Type, empty when none
    std::string error;    // why it failed (empty on success)
};

HttpFetchResult httpFetch(const std::string &url, const HttpFetchLimits &limits = {});
