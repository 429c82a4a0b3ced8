// FtpDroppedReplies: what the server said on a control connection libcurl
// drops unread.
//
// When an upload's data connection fails while libcurl is still sending
// (the server reset it, result 55), libcurl takes the control connection for
// wedged and closes it without reading the reply waiting there. Yet a server
// that refuses an upload part way through (a full disk's 452, a quota's 552)
// sends its refusal there first and only then resets the data connection:
// that reply is the reason the user has to see, and the one thing telling a
// refusal, never worth a retry, from a cut connection that is.
//
// Every FTP handle closes its sockets through closeSocket (resetCURL sets
// it). While an FtpDroppedReplies lives on a thread, a socket libcurl closes
// on that thread and that is connected to its URL's control port is handed
// to it instead of being closed; every other socket (data connections, other
// threads' connections, connections closed at clean-up) closes at once as
// before. takeReplies then reads what the kept connection holds and closes
// it. Only plain FTP: a TLS connection's bytes cannot be read beside its
// TLS session.
//
// Threads: one keeper at a time per thread, living around one perform on
// that thread; closeSocket may run on any thread.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

class FtpDroppedReplies {
public:
    // Starts keeping the dropped control connection of url (an "ftp://"
    // URL; any other scheme keeps nothing) on this thread.
    explicit FtpDroppedReplies(const std::string &url);
    // Closes a connection still kept and stops keeping on this thread.
    ~FtpDroppedReplies();
    FtpDroppedReplies(const FtpDroppedReplies &) = delete;
    FtpDroppedReplies &operator=(const FtpDroppedReplies &) = delete;

    // The bytes the dropped control connection held (empty when none was
    // dropped), then closes it. When waitForReply is set and they hold no
    // final reply line yet, waits up to replyWaitMs() for it (a reply sent
    // just after the reset, or overtaken by it on the way).
    std::string takeReplies(bool waitForReply);

    // CURLOPT_CLOSESOCKETFUNCTION of the FTP handles; clientp is unused (a
    // connection may outlive every wrapper).
    static int closeSocket(void *clientp, curl_socket_t fd);

    // A final reply line: three digits and a space ("452-" goes on).
    static bool isFinalReplyLine(std::string_view line);

    // How long a dropped control connection may keep its reply waiting:
    // kReplyWaitMs, or what a test set (0 restores it).
    static constexpr int kReplyWaitMs = 2000;
    static int replyWaitMs();
    static void setReplyWaitMsForTesting(int ms);

private:
    int controlPort_ = -1; // -1: keeps nothing
    int kept_ = -1;        // the dropped control connection, owned
    FtpDroppedReplies *outer_ = nullptr;
};
