// WebServerWrapperResponse: one answer of the streaming server, streaming a
// byte range of the selected remote file chunk by chunk through a
// StreamReader (the remote client's stream read).
//
// The head is fixed when the answer is built:
// - "Content-Type": "video/mp4" when the file's path has the extension mp4
//   (any case), else "application/octet-stream"; "Accept-Ranges: bytes".
// - No Range (or a form that is not one byte range): 200 with the whole file
//   and "Content-Range: bytes 0-(S-1)/S" (no Content-Range for an empty file).
// - One satisfiable byte range: 206 with "Content-Range: bytes a-b/S", the
//   end clamped to the file; a suffix range bytes=-n serves the last n bytes.
// - A range starting at or past the end, or any range of an empty file: 416
//   with "Content-Range: bytes */S" and no body; nothing is read remotely.
// The body is chunked (for an HTTP/1.0 player, which reads no chunks, it
// goes plain with the plan's length as Content-Length), at most
// kStreamChunkLength bytes per remote read, and
// it is complete only when every byte promised by the head was sent: a
// remote read that fails, comes back short or is cancelled ends the body as
// failed, so the player sees a truncated answer.
//
// Threads: built by the service's GET handler and run by the HTTP server's
// queues (open, readChunk, close, one at a time). setCancelled() may be
// called from any thread at any time (a new selection on the main thread, a
// client that went away on the HTTP server's io thread): it stops the remote
// read in progress at its next block.
//
// Ownership: the HTTP server holds the answer while it runs; the service's
// responseList holds it from the handler until close(). The answer owns its
// reader; releasing the answer cancels it.
#pragma once

#include "platform/net/HttpServer.h"
#include "server/StreamReader.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The most one remote read asks for.
inline constexpr uint32_t kStreamChunkLength = 1597438;

// What a request for a byte range of a file of `size` bytes is answered with.
struct StreamRangePlan {
    int status = 200;          // 200, 206 or 416
    uint64_t start = 0;        // first byte sent
    uint64_t length = 0;       // bytes sent (0 for 416)
    std::string contentRange;  // the "Content-Range" value; empty: none is sent

    bool operator==(const StreamRangePlan &) const = default;
};

class WebServerWrapperResponse : public platform::net::HttpResponse {
public:
    // Called by close() with the answer itself (the service unlists it).
    using CloseHandler = std::function<void(WebServerWrapperResponse *response)>;

    // responseWithServerInfo:meta:range: / initWithServerInfo:meta:range:.
    // The reader comes from factory (null factory or null reader: open fails).
    static std::shared_ptr<WebServerWrapperResponse> responseWithServerInfoMetaRange(
        ServerInfoPtr serverInfo, KQMetadataPtr metadata, platform::net::HttpByteRange range,
        const StreamReaderFactory &factory);
    WebServerWrapperResponse(ServerInfoPtr serverInfo, KQMetadataPtr metadata, platform::net::HttpByteRange range,
                             const StreamReaderFactory &factory);
    ~WebServerWrapperResponse() override; // cancels

    // The plan for a range of a file of `size` bytes (rules above).
    static StreamRangePlan planForRange(const platform::net::HttpByteRange &range, uint64_t size);
    // "video/mp4" or "application/octet-stream" by the path's extension.
    static std::string contentTypeForPath(const std::string &path);

    // setCancelled: YES cancels the reader and lets it go. Any thread.
    void setCancelled(bool cancelled);
    bool cancelled() const { return cancelled_.load(); }

    // Set once by the handler before the answer is handed to the server.
    void setCloseHandler(CloseHandler handler) { closeHandler_ = std::move(handler); }

    // The body steps (HTTP server's queues).
    bool open() override;
    BodyRead readChunk(const ChunkSink &sink) override;
    void close() override;
    // The client went away: the same as setCancelled(true).
    void cancel() override;

    const ServerInfoPtr &serverInfo() const { return serverInfo_; }
    const KQMetadataPtr &metadata() const { return metadata_; }
    const platform::net::HttpByteRange &range() const { return range_; }
    const StreamRangePlan &plan() const { return plan_; }
    // Bytes still owed to the client.
    uint64_t leftbytes() const { return leftbytes_.load(); }

private:
    StreamReaderPtr currentReader() const;

    const ServerInfoPtr serverInfo_;
    const KQMetadataPtr metadata_;
    const platform::net::HttpByteRange range_;
    StreamRangePlan plan_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex readerMutex_; // guards reader_ against a cancel from another thread
    StreamReaderPtr reader_;
    uint64_t position_ = 0;          // next byte to read; only the body steps touch it
    std::atomic<uint64_t> leftbytes_{0};
    CloseHandler closeHandler_;
};

using WebServerWrapperResponsePtr = std::shared_ptr<WebServerWrapperResponse>;
