// HttpServer: the embeddable HTTP/1.1 server (Boost.Beast over Asio). It
// listens on one port of one local address (127.0.0.1 unless told otherwise),
// announces nothing on the network, and answers each request through the
// default handler registered for its method. The handler returns an
// HttpResponse; the server asks that response to open, then sends its head and
// reads its body chunk by chunk, sending each chunk before the next is read.
//
// Threads and ownership:
// - The server owns one private io thread that accepts connections, parses
//   requests and writes answers. Handlers and the response steps (open,
//   readChunk, close) never run there: they run on the default-priority
//   global dispatch queue, so a step may block (a remote read) without
//   holding up other connections. The steps of one response run one at a
//   time, in order; several responses run at once.
// - start(), stop(), setDefaultHandler() and the accessors are called from
//   one owning thread (the main thread in the application); stop() may also
//   be called from the destructor. setDefaultHandler() must not be called
//   while the server runs.
// - The server holds each response (shared_ptr) from the handler's return
//   until its close step has run.
//
// Answers and statuses:
// - No handler for the method: 405. The handler answers nothing, or open()
//   fails: 500 (close() is still called when open() was tried).
// - A request the parser rejects, or one with a body: 400, then the
//   connection closes.
// - Without a content length the body goes out with chunked transfer
//   encoding to HTTP/1.1 clients. An HTTP/1.0 client cannot read a transfer
//   coding: it gets the body as it is, with the content length or the length
//   the response knows ahead (setKnownLength) as Content-Length, else ended
//   by the close; an HTTP/1.0 connection always closes after its answer. A body that fails (HttpResponse::BodyRead::Failed, a peer that
//   went away, stop()) ends without the final chunk and the connection is
//   closed, so a client always sees a truncated answer, never a short one
//   that looks complete. With a content length, a body that ends short or
//   runs long closes the connection the same way.
// - When the client goes away while a response runs (it closes or resets
//   the connection, or a write fails), the server calls the response's
//   cancel() at once, from its io thread, so the step that is reading can
//   stop; then it closes the connection when that step has returned. A
//   client that half-closes its side counts as gone.
// - Keep-alive: after a complete answer the next request on the connection
//   is read, unless either side asked to close.
#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

// A request's byte range as two unsigned 64-bit values, location and length,
// where kHttpRangeNotFound marks a missing value. The Range header gives:
//   bytes=a-b with b >= a : location a, length b - a + 1
//   bytes=a- and bytes=a-b with b < a : location a, length missing
//   bytes=-n with n > 0   : location missing, length n (the last n bytes)
//   no header, or any other form (several ranges, other units, bytes=-0,
//   text that is not a range): location missing, length 0.
// Numbers too large for the mark are clamped below it, so they never read as
// "missing": a location stays past the end of any file, a length reaches to
// the end of it.
inline constexpr uint64_t kHttpRangeNotFound = 18000000000000000000ULL;

struct HttpByteRange {
    uint64_t location = kHttpRangeNotFound;
    uint64_t length = 0;

    bool hasLocation() const { return location != kHttpRangeNotFound; }
    bool hasLength() const { return length != kHttpRangeNotFound; }
    bool operator==(const HttpByteRange &) const = default;
};

// Parses the value of a Range header by the rules above. Any thread.
HttpByteRange parseHttpRange(std::string_view headerValue);

// One request as the handler sees it.
struct HttpRequest {
    std::string method;                        // "GET", as sent
    std::string target;                        // the request target, as sent ("/music/a%20b.mp3")
    std::map<std::string, std::string> headers; // field names in lower case; repeated fields joined with ", "
    HttpByteRange range;                       // from the Range header
    std::string peerAddress;                   // "127.0.0.1:54321"

    // A header's value, or an empty text. name in any case.
    std::string header(std::string_view name) const;
};

// One answer. Subclasses set their head in their constructor or in open()
// and produce the body in readChunk(). The head's fields are read by the
// server after open() succeeded, on the io thread, while no step runs.
class HttpResponse {
public:
    virtual ~HttpResponse();

    enum class BodyRead {
        More,   // the chunk (possibly empty) is part of the body; ask again
        End,    // the body is complete (the chunk, if any, is its last part)
        Failed, // the body cannot be completed: the answer must end truncated
    };

    // Delivers body bytes while readChunk runs; may be called any number of
    // times, with pieces of any size (each goes out as it is delivered).
    using ChunkSink = std::function<void(std::string_view bytes)>;

    // The three body steps, on a global queue, one at a time.
    // open: false makes the answer a 500 (before anything was sent).
    virtual bool open();
    // readChunk: hands bytes to sink and tells whether the body goes on.
    virtual BodyRead readChunk(const ChunkSink &sink) = 0;
    // close: after the last step, whatever happened (also after a failed
    // open). Called exactly once when open() was called.
    virtual void close();

    // The client went away or the server stops: the step in progress should
    // stop as soon as it can (the server still waits for it to return).
    // Called on the io thread, possibly while another step runs on a queue,
    // so it must be thread-safe. Default: nothing.
    virtual void cancel();

    // The head.
    int status() const { return status_; }
    void setStatus(int status) { status_ = status; }
    const std::string &contentType() const { return contentType_; }
    void setContentType(std::string type) { contentType_ = std::move(type); }
    // Extra header fields, in order. Names and values holding CR, LF or NUL
    // are never sent.
    const std::vector<std::pair<std::string, std::string>> &headers() const { return headers_; }
    void addHeader(std::string name, std::string value);
    // The body length when known; without one the body is chunked.
    bool hasContentLength() const { return hasContentLength_; }
    uint64_t contentLength() const { return contentLength_; }
    void setContentLength(uint64_t length)
    {
        contentLength_ = length;
        hasContentLength_ = true;
    }
    // The body's length when it is known ahead but the answer stays chunked
    // for HTTP/1.1 clients (a body cut short then lacks its last chunk):
    // HTTP/1.0 clients, which read no chunks, get it as Content-Length.
    bool hasKnownLength() const { return hasKnownLength_; }
    uint64_t knownLength() const { return knownLength_; }
    void setKnownLength(uint64_t length)
    {
        knownLength_ = length;
        hasKnownLength_ = true;
    }

private:
    int status_ = 200;
    std::string contentType_ = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> headers_;
    bool hasContentLength_ = false;
    uint64_t contentLength_ = 0;
    bool hasKnownLength_ = false;
    uint64_t knownLength_ = 0;
};

using HttpResponsePtr = std::shared_ptr<HttpResponse>;

// A finished answer with a fixed text body (errors, small replies).
class HttpDataResponse : public HttpResponse {
public:
    HttpDataResponse(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    BodyRead readChunk(const ChunkSink &sink) override;

private:
    std::string body_;
};

// Returns the answer, or null (the server then answers 500). Runs on a
// global queue, possibly for several requests at once.
using HttpHandler = std::function<HttpResponsePtr(const HttpRequest &request)>;

class HttpServer {
public:
    HttpServer();
    virtual ~HttpServer(); // stops the server
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Installs the handler for one method ("GET"); replaces an earlier one.
    void setDefaultHandler(const std::string &method, HttpHandler handler);

    // Listens on address:port (port 0: any free port) and starts serving.
    // An error when the address is not a numeric address of this machine or
    // the port cannot be had; the server then stays stopped. Starting a
    // running server stops it first.
    OptError start(uint16_t port, const std::string &address = "127.0.0.1");

    // Closes the listener and every connection (responses in progress are
    // cancelled and end truncated), waits until their steps have returned
    // and the io thread has ended. Does nothing when stopped.
    void stop();

    bool isRunning() const;
    // The port actually listened on (useful after start(0)); 0 when stopped.
    uint16_t port() const;
    // Connections open right now (accepted and not yet closed).
    size_t connectionCount() const;

    struct Engine; // the io thread, its context and the listener

private:
    std::shared_ptr<Engine> engine_;
    std::map<std::string, HttpHandler> handlers_;
};

} // namespace platform::net
