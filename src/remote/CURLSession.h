// libcurl sessions: the two easy handles of one server for one kind of work,
// and the three registries that keep them per server.
//
// A CURLSession holds `curl`, the command handle (listings, capability
// questions, commands, downloads, uploads, moves), and `curl4streaming`, the
// stream handle (ranged reads for the streaming server). Handles live as long
// as the session, which lives as long as the process, so libcurl keeps each
// logged-in control connection open between performs.
//
// Registries: FolderListCURLSessionService (kind 0: listings and commands;
// stream wrappers use its stream handle), FileTransferCURLSessionService
// (kind 1: downloads, uploads, moves) and QuickDownloadCURLSessionService
// (kind 2: previews). Each answers one session per server identifier and
// owns it; an FtpWrapper only uses the session it took.
//
// Threads: the registries may be used from any thread (each guards its
// dictionary with its own lock). A session's handles are used by one thread
// at a time: whoever performs on them holds the session lock (lock()) from
// before its first perform until after its last one, and never takes another
// session lock meanwhile.
#pragma once

#include "util/ServerInfo.h"

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CURLSession {
public:
    // init: creates `curl` and `curl4streaming` (either may be null when
    // libcurl cannot make a handle; performs on it then fail).
    CURLSession();
    ~CURLSession();
    CURLSession(const CURLSession &) = delete;
    CURLSession &operator=(const CURLSession &) = delete;

    CURL *curl() const { return curl_; }
    CURL *curl4streaming() const { return curl4streaming_; }

    std::string serverID() const;
    void setServerID(std::string serverID);
    // The server's display name when the session was made; nothing reads it.
    std::string displayName() const;
    void setDisplayName(std::string name);
    // 0 folder listing, 1 file transfer, 2 quick download; nothing reads it.
    int32_t sessionType() const;
    void setSessionType(int32_t type);

    // The session lock (see above).
    std::mutex &lock() { return lock_; }

    // One perform of the command handle, in place of curl_easy_perform: the
    // handle is driven through the session's own multi handle, which keeps
    // the session's connections (so every perform of the session reuses one
    // logged-in control connection). Between steps the thread sleeps in
    // curl_multi_poll until a socket of the transfer is ready or libcurl's
    // own timer is due, so a perform waiting on a silent server costs no
    // processor time and ends with libcurl's time-out. Caller holds the
    // session lock.
    CURLcode performCommandHandle();
    // The same for the stream handle, through a multi handle of its own, so
    // stream reads and commands never share a connection. A read stops when
    // a callback of the stream handle answers an abort (cancellation).
    // Caller holds the session lock.
    CURLcode performStreamHandle();

private:
    // Drives handle through multi until its transfer ends; the handle is
    // attached only for the perform.
    static CURLcode performThroughMulti(CURLM *multi, CURL *handle);

    CURL *curl_ = nullptr;
    CURL *curl4streaming_ = nullptr;
    CURLM *multi_ = nullptr;       // the command handle's connections
    CURLM *streamMulti_ = nullptr; // the stream handle's connections
    mutable std::mutex fieldsMutex_;
    std::string serverID_;
    std::string displayName_;
    int32_t sessionType_ = 0;
    std::mutex lock_;
};

using CURLSessionPtr = std::shared_ptr<CURLSession>;

class CURLSessionService {
public:
    CURLSessionService() = default;
    virtual ~CURLSessionService() = default;
    CURLSessionService(const CURLSessionService &) = delete;
    CURLSessionService &operator=(const CURLSessionService &) = delete;

    // The server's session of this registry's kind, made at first use. The
    // abstract registry throws NamedException "MUST OVERRIDE".
    virtual CURLSessionPtr CURLSessionByServerInfo(const ServerInfoPtr &serverInfo);

    // Removes the record's session, or every session (nothing in the system
    // calls these; a session in use stays alive with its user).
    void cleanUpCURLSessionByServerInfo(const ServerInfoPtr &serverInfo);
    void cleanUpAllCURLSessions();

    // The number of sessions held (tests).
    size_t sessionCount() const;

protected:
    // Look-up or creation under the registry's lock.
    CURLSessionPtr sessionFor(const ServerInfoPtr &serverInfo, int32_t sessionType);

private:
    mutable std::mutex mutex_;
    std::map<std::string, CURLSessionPtr> sessionDic_;
};

class FolderListCURLSessionService : public CURLSessionService {
public:
    static FolderListCURLSessionService &sharedInstance();
    CURLSessionPtr CURLSessionByServerInfo(const ServerInfoPtr &serverInfo) override;
};

class FileTransferCURLSessionService : public CURLSessionService {
public:
    static FileTransferCURLSessionService &sharedInstance();
    CURLSessionPtr CURLSessionByServerInfo(const ServerInfoPtr &serverInfo) override;
};

class QuickDownloadCURLSessionService : public CURLSessionService {
public:
    static QuickDownloadCURLSessionService &sharedInstance();
    CURLSessionPtr CURLSessionByServerInfo(const ServerInfoPtr &serverInfo) override;
};
