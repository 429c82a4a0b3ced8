// FtpStreamWrapper: the stream wrapper the local streaming server uses to
// play a remote file without downloading it first. One wrapper serves one
// HTTP answer: the server sets the position once to the start of the range
// it owes, then calls readDataOfLength() until an answer comes back empty.
//
// Each read asks the server for exactly the bytes it needs (a libcurl range),
// so memory stays bounded however far a player seeks. A server that refuses
// REST cannot start part way: each read then downloads from the file's start
// and drops the bytes before the position. Reads perform through
// the session's stream multi handle (CURLSession::performStreamHandle): under
// a plain easy perform libcurl 7.88 may wait a second before the data
// connection of each read. A transfer that breaks
// off part way is continued up to kStreamReadAttempts in all, one second apart
// (through platform::Delay), each attempt asking only for the bytes still
// missing. The position advances by the bytes answered, whether the read
// completed or not.
//
// Ownership: made with initWithServerInfoWithStreamFile (a shared_ptr, owned
// by the streaming server's answer). It borrows the stream handle of the
// server's folder-listing session (never its command handle); the session
// registry owns session and handle.
//
// Threads: readDataOfLength runs on the calling thread (a queue of the
// streaming server) and holds the folder-listing session's lock for the whole
// read, so it waits for a running listing or command of the same server and
// the other way round. setCancelled(true) may come from any thread: a running
// read stops at libcurl's next callback on the stream handle that performs it
// (the write and progress callbacks answer an abort; the multi loop wakes at
// least every few milliseconds to run them), and every later read answers no
// bytes. offset()
// and setOffset() are for the reading thread.
#pragma once

#include "remote/FtpWrapper.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class FtpStreamWrapper : public FtpWrapper {
public:
    // The record is kept as by initWithServerInfo; the file's path is its
    // remote URL and fileSizeInBytes its size.
    static std::shared_ptr<FtpStreamWrapper> initWithServerInfoWithStreamFile(ServerInfoPtr serverInfo,
                                                                               KQMetadataPtr file);
    explicit FtpStreamWrapper(ServerInfoPtr serverInfo);

    // The read position (0 at creation).
    int64_t offset() const { return offsetStreaming_; }
    void setOffset(int64_t offset) { offsetStreaming_ = offset; }

    // Reads up to length bytes from the position: answers the bytes read
    // (fewer than asked, or none, when the read failed, was cancelled or met
    // the end of the file) and advances the position by their number. A
    // length of 0 answers nothing and contacts nobody. Over FTP each read logs
    // in again (a ranged read closes the control connection); SFTP reuses it.
    std::string readDataOfLength(uint32_t length);

    // The file's size; 0 when it is not known.
    uint64_t contentLength() const;

    // The file being streamed.
    KQMetadataPtr metadata() const { return metadata_; }

    // The port of the local streaming server that stream URLs name: 26002
    // unless the application runs it elsewhere. Any thread.
    static void setStreamServerPort(uint16_t port);
    static uint16_t streamServerPort();

    // The local URL on the streaming server (127.0.0.1, streamServerPort()) for a
    // file whose cache path is cachePath: the part of the cache path after
    // the server's identifier and the "/" after it, without its first
    // component (the server address), is the path below the address.
    // Nothing when the identifier does not occur (error 3001 "Cannot get the
    // server stream URL"). Pure; any thread.
    struct StreamURL {
        std::string url;              // "http://127.0.0.1:26002/music/a%20b.mp3"
        std::string pathBelowAddress; // "music/a b.mp3"
    };
    static std::optional<StreamURL> streamURLForCachePath(const std::string &cachePath, const std::string &serverID);

    // Attempts of a read whose transfer breaks off, in all.
    static constexpr int kStreamReadAttempts = 4;

private:
    // CURLOPT_XFERINFOFUNCTION: aborts a read that waits for bytes once the
    // wrapper is cancelled (the write callback only runs when bytes arrive).
    static int streamProgressCallback(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    // CURLOPT_WRITEFUNCTION of a read from the file's start (the server
    // refused REST): drops the first skipLeft_ bytes, keeps the next
    // wantedStreaming_ and then stops the transfer.
    static size_t skippingCallback(char *ptr, size_t size, size_t count, void *userdata);

    bool restRefused_ = false; // the server refused REST once: later reads start at 0
    uint64_t skipLeft_ = 0;
    size_t wantedStreaming_ = 0;
};

using FtpStreamWrapperPtr = std::shared_ptr<FtpStreamWrapper>;
