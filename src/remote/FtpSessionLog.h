// The FTP session log: the protocol transcript the FTP client collects while
// the setting "ENABLE_FTP_LOG" is on. Only request and reply lines reach it
// (libcurl's informational text and all data and TLS payloads never do),
// besides the notes the transfers add about what they left out; a
// password line is written "PASS ****"; lines over 200 characters are cut;
// once the text passes 102,400 characters, the next read keeps only its last
// 1,024. It lives in memory only and is lost when the process ends.
//
// Threads: debugCallback runs inside any perform on any thread and only
// queues its line. Appending, trimming, reading and emptying all run on the
// serial queue "com.vantrel.ftp_log_queue", so they never overlap and lines
// keep libcurl's order. logtext() and clear() wait for that queue.
#pragma once

#include <curl/curl.h>

#include <string>

class FtpSessionLog {
public:
    // The log text, trimmed first.
    static std::string logtext();
    // Empties the text ("Clear All", memory warnings).
    static void clear();

    // CURLOPT_DEBUGFUNCTION: logs header lines in (type 1) and out (type 2).
    // Always answers 0.
    static int debugCallback(CURL *handle, curl_infotype type, char *data, size_t size, void *userptr);

    // The line the callback logs for a header text of the given type, or ""
    // when nothing is logged (exposed for tests).
    static std::string lineForHeader(curl_infotype type, const std::string &text);

    // A line of the application's own among the protocol lines, while
    // "ENABLE_FTP_LOG" is on: what a transfer left out and why (the upload
    // walk's skipped links). Cut like a header line. Any thread.
    static void note(const std::string &text);
    // Reply lines read beside libcurl (from a control connection it dropped
    // unread), logged as received header lines while "ENABLE_FTP_LOG" is
    // on. Any thread.
    static void receivedAside(const std::string &replies);

    static constexpr size_t kTrimAbove = 102400;
    static constexpr size_t kKeepAfterTrim = 1024;
    static constexpr size_t kMaxLineLength = 200;

private:
    // Queues one line for the end of the text.
    static void appendLine(std::string line);
};
