// CurlGlobal: libcurl's process-wide set-up and clean-up, and the count of
// performs in flight that makes the clean-up safe.
//
// curl_global_init runs once at launch, before any easy handle is made.
// curl_global_cleanup must not run while another thread is inside a perform
// (a transfer task or a streaming read still going at termination), and no
// perform may start after it. Every perform of the remote layer therefore
// runs inside a CurlPerformScope: the scope counts it in, or refuses when the
// clean-up has happened; the clean-up runs only when the count is zero and
// then refuses every later scope.
//
// Threads: any thread.
#pragma once

#include <curl/curl.h>

class CurlGlobal {
public:
    // curl_global_init(CURL_GLOBAL_ALL); true when libcurl's set-up
    // succeeded. A second call does nothing and answers the first answer.
    static bool init();
    // curl_global_cleanup when no perform is in flight; answers whether it
    // ran (false: skipped because a perform was running, or already done).
    // After it ran, every CurlPerformScope is refused.
    static bool cleanupUnlessBusy();
    // Performs in flight now.
    static int performsInFlight();
    // Whether the clean-up has run.
    static bool isCleanedUp();
};

// Counts one perform in for its lifetime. Perform only when admitted().
// The first admitted perform of the process sets its heap to keep the free
// memory transfers reuse.
class CurlPerformScope {
public:
    CurlPerformScope();
    ~CurlPerformScope();
    CurlPerformScope(const CurlPerformScope &) = delete;
    CurlPerformScope &operator=(const CurlPerformScope &) = delete;
    bool admitted() const { return admitted_; }

private:
    bool admitted_;
};

// curl_easy_perform inside a CurlPerformScope; CURLE_FAILED_INIT once libcurl
// has been cleaned up.
CURLcode countedEasyPerform(CURL *handle);
