/*
 * Serves HTTP by passing each request between one io thread and the global dispatch queue. Engine
 * accepts sockets and wraps each in a Connection, which reads a request and runs the handler and
 * open() as one queue step. Then it loops: a readChunk step posts its pieces to the io thread,
 * they are written in order, and advance() starts the next step once both are done. Connection
 * state needs no lock, because queue steps use what they captured and post the rest back. Teardown
 * waits for a running step before the socket closes, and stop() joins the io thread.
 */
#include "platform/net/HttpServer.h"

#include "platform/dispatch/Dispatch.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <future>
#include <optional>
#include <set>
#include <thread>

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// ---------------------------------------------------------------------------
// Byte ranges

namespace {

// Strips spaces and tabs only. The result is a view into the caller's text and must not outlive
// it.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Decimal digits only, at least one. Values past the 64-bit range saturate.
std::optional<uint64_t> parseDigits(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = unsigned(c - '0');
        // Tested before multiplying, so the sum cannot wrap. For 18446744073709551616 the last
        // round has value 1844674407370955161 and digit 6; (UINT64_MAX - 6) / 10 is
        // 1844674407370955160, so the value saturates, and further digits keep it there.
        if (value > (UINT64_MAX - digit) / 10)
            value = UINT64_MAX;
        else
            value = value * 10 + digit;
    }
    return value;
}

// Keeps a number from reading as the "missing" mark.
uint64_t belowMark(uint64_t value)
{
    // 18000000000000000000 itself becomes 17999999999999999999, as does a saturated UINT64_MAX;
    // smaller values pass unchanged.
    return value >= kHttpRangeNotFound ? kHttpRangeNotFound - 1 : value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size test comes first so that std::equal cannot read past b. The casts matter because
    // std::tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view view(beast::string_view text)
{
    return {text.data(), text.size()};
}

std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (auto &c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Takes the unit before the first '=' and splits the rest at its only '-'. The refusal value has
// length 0, which keeps it apart from an open-ended range, whose length is the missing mark.
HttpByteRange parseHttpRange(std::string_view headerValue)
{
    const HttpByteRange none{kHttpRangeNotFound, 0};
    std::string_view value = trimmed(headerValue);
    auto equals = value.find('=');
    if (equals == std::string_view::npos || !equalsIgnoringCase(trimmed(value.substr(0, equals)), "bytes"))
        return none;
    std::string_view rangeText = trimmed(value.substr(equals + 1));
    if (rangeText.find(',') != std::string_view::npos)
        return none; // several ranges: answered as a whole file
    auto dash = rangeText.find('-');
    // A second dash refuses text such as 1-2-3 or 5--1 before any number is parsed.
    if (dash == std::string_view::npos || rangeText.find('-', dash + 1) != std::string_view::npos)
        return none;
    std::string_view first = trimmed(rangeText.substr(0, dash));
    std::string_view last = trimmed(rangeText.substr(dash + 1));

    // No first number means a suffix range: -500 gives {missing, 500}. A bare '-' also lands here
    // and is refused, since parseDigits takes no empty text.
    if (first.empty()) {
        auto suffix = parseDigits(last);
        if (!suffix || *suffix == 0)
            return none;
        return {kHttpRangeNotFound, belowMark(*suffix)};
    }
    auto start = parseDigits(first);
    if (!start)
        return none;
    uint64_t location = belowMark(*start);
    if (last.empty())
        return {location, kHttpRangeNotFound};
    auto end = parseDigits(last);
    if (!end)
        return none;
    if (*end < *start)
        return {location, kHttpRangeNotFound};
    uint64_t span = *end - *start; // no overflow: end >= start
    // Both ends are inclusive, hence the + 1: 0-499 gives 500. For 0-99999999999999999999 the end
    // saturates at UINT64_MAX and the length is clamped to 17999999999999999999. Testing before
    // adding also keeps span + 1 from wrapping to 0.
    return {location, span >= kHttpRangeNotFound - 1 ? kHttpRangeNotFound - 1 : span + 1};
}

std::string HttpRequest::header(std::string_view name) const
{
    // Works because onRequest stores the names in lower case. A field sent with an empty value
    // cannot be told from a missing one here.
    auto it = headers.find(lowercased(name));
    return it == headers.end() ? std::string() : it->second;
}

// ---------------------------------------------------------------------------
// Responses

HttpResponse::~HttpResponse() = default;

bool HttpResponse::open()
{
    return true;
}

void HttpResponse::close() {}

void HttpResponse::cancel() {}

// Keeps the pair as given, duplicates included; the filtering happens in Connection::onOpened when
// the head is built.
void HttpResponse::addHeader(std::string name, std::string value)
{
    headers_.emplace_back(std::move(name), std::move(value));
}

HttpDataResponse::HttpDataResponse(int status, std::string body, std::string contentType) : body_(std::move(body))
{
    setStatus(status);
    setContentType(std::move(contentType));
    // Measured from body_, because body has been moved from by now.
    setContentLength(body_.size());
}

// Delivers the whole body in one call. An empty body also works: the server's sink skips the empty
// piece, and 0 bytes sent matches the Content-Length of 0.
HttpResponse::BodyRead HttpDataResponse::readChunk(const ChunkSink &sink)
{
    sink(body_);
    return BodyRead::End;
}

// ---------------------------------------------------------------------------
// The engine: io thread, listener, connections

namespace {
class Connection;
}

// Must be owned by a shared_ptr, because accept() hands shared_from_this() to each Connection.
// Engine and Connection thus hold each other, and remove() breaks that cycle when a connection
// closes.
struct HttpServer::Engine : std::enable_shared_from_this<HttpServer::Engine> {
    asio::io_context io{1};
    // Keeps io.run() from returning when nothing is pending; stop() resets it so that the thread
    // can end after the remaining work.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    std::thread thread;
    std::map<std::string, HttpHandler> handlers; // fixed while running
    // Touched on the io thread only.
    std::set<std::shared_ptr<Connection>> connections;
    bool stopping = false;
    // A copy of connections.size() that the owning thread can read while the io thread changes the
    // set.
    std::atomic<size_t> connectionCount{0};
    uint16_t port = 0;

    void accept();
    void remove(const std::shared_ptr<Connection> &connection);
};

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// Bytes a client may send ahead while an answer is being sent (a pipelined
// next request); past it the connection is no longer watched until the
// answer is done.
constexpr std::size_t kReadAheadLimit = 64 * 1024;
// Largest request head the parser takes, 16384 bytes; a longer one is a parse error, which
// onRequest answers with 400.
constexpr std::size_t kHeaderLimit = 16 * 1024;

bool safeHeaderText(const std::string &text)
{
    // The explicit length 3 is needed: without it the view would stop at the embedded NUL and not
    // look for it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Fields the server writes itself in onOpened, from the response's own settings and the chosen
// framing. A copy added by a handler could contradict them, so it is left out.
bool framingHeader(const std::string &name)
{
    return equalsIgnoringCase(name, "content-length") || equalsIgnoringCase(name, "transfer-encoding") ||
           equalsIgnoringCase(name, "connection") || equalsIgnoringCase(name, "content-type");
}

// One accepted connection. Lives on the io thread: every member is touched
// there only, except what the queue steps capture by value.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(std::shared_ptr<HttpServer::Engine> engine, tcp::socket socket)
        : engine_(std::move(engine)), socket_(std::move(socket))
    {
    }

    void start() { readRequest(); }

    // The server stops: the answer in progress ends truncated.
    void abort()
    {
        failed_ = true;
        peerGone();
    }

private:
    // Handling lasts until the handler and open() have returned, and Draining until a cancelled
    // watch read has completed. Closed is final: completions that arrive later see it and return.
    enum class Phase { Reading, Handling, Sending, Draining, Closed };

    struct Piece {
        std::shared_ptr<std::string> bytes; // null: the final chunk
    };

    // The serializer refers to the message, so both live in one heap object, which the write's
    // completion handler keeps alive until the head is out.
    struct Head {
        http::response<http::empty_body> message;
        std::optional<http::response_serializer<http::empty_body>> serializer;
    };

    // Runs f on a global queue; the io context stays alive (and stop()
    // waits) until f has returned.
    template <typename F>
    void runOnQueue(F f)
    {
        auto work = std::make_shared<WorkGuard>(engine_->io.get_executor());
        // Held in a shared optional so that the step can be destroyed at a chosen moment: its
        // captures, perhaps the last reference to a Connection and its socket, go before the work
        // guard is released.
        auto step = std::make_shared<std::optional<F>>(std::move(f));
        platform::dispatch::async(platform::dispatch::global(), [step, work] {
            (**step)();
            step->reset(); // drop what the step holds before the io context may end
            work->reset();
        });
    }

    template <typename F>
    void post(F f)
    {
        asio::post(engine_->io, std::move(f));
    }

    // --- Requests ---

    void readRequest()
    {
        phase_ = Phase::Reading;
        // A parser serves one message, so each request gets a new one. buffer_ is kept, since it
        // may already hold the start of a pipelined request.
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRequest(ec); });
    }

    void onRequest(beast::error_code ec)
    {
        if (phase_ == Phase::Closed)
            return;
        if (ec) {
            // A connection that simply ended is closed without an answer. Other errors, such as a
            // request body, which the empty_body parser refuses, get a 400.
            if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::operation_aborted ||
                ec == asio::error::connection_reset || engine_->stopping)
                closeSocket();
            else
                sendErrorAndClose(400, "Bad Request");
            return;
        }
        const auto &message = parser_->get();
        HttpRequest request;
        request.method = std::string(view(message.method_string()));
        request.target = std::string(view(message.target()));
        for (const auto &field : message) {
            auto name = lowercased(view(field.name_string()));
            auto [it, inserted] = request.headers.emplace(name, std::string(view(field.value())));
            if (!inserted)
                it->second += ", " + std::string(view(field.value()));
        }
        request.range = parseHttpRange(request.header("range"));
        beast::error_code endpointError;
        auto peer = socket_.remote_endpoint(endpointError);
        if (!endpointError)
            request.peerAddress = peer.address().to_string() + ":" + std::to_string(peer.port());
        // HTTP/1.0 has neither chunks nor a persistent connection by default:
        // its answer goes out as plain bytes and the connection closes after it.
        http10_ = message.version() < 11;
        keepAlive_ = message.keep_alive() && !http10_;
        // message refers into the parser and is invalid from here on; request holds its own copies
        // of everything the handler needs.
        parser_.reset();

        phase_ = Phase::Handling;
        handling_ = true;
        // The request read has ended, so the watch may now use buffer_. The two must not be
        // outstanding together.
        watchPeer();
        HttpHandler handler;
        if (auto it = engine_->handlers.find(request.method); it != engine_->handlers.end())
            handler = it->second;
        std::string allowed;
        // Only used for the Allow field of a 405. The map is ordered, so handlers for HEAD and GET
        // give "GET, HEAD".
        for (const auto &entry : engine_->handlers)
            allowed += (allowed.empty() ? "" : ", ") + entry.first;
        runOnQueue([self = shared_from_this(), handler, request = std::move(request), allowed]() mutable {
            HttpResponsePtr response = answerFor(handler, request, allowed);
            self->post([self, response] { self->onOpened(response); });
        });
    }

    // On a queue: the handler's answer, opened; a 405 or 500 answer instead
    // when there is no handler, no answer or the answer does not open.
    static HttpResponsePtr answerFor(const HttpHandler &handler, const HttpRequest &request,
                                     const std::string &allowed)
    {
        if (!handler) {
            auto response = std::make_shared<HttpDataResponse>(405, "Method Not Allowed\n");
            response->addHeader("Allow", allowed);
            return response;
        }
        HttpResponsePtr response;
        // An exception must not leave the step: onOpened would then not be posted, handling_ would
        // stay set and the connection could not finish.
        try {
            response = handler(request);
        } catch (...) {
            response = nullptr;
        }
        if (response) {
            bool opened = false;
            try {
                opened = response->open();
            } catch (...) {
                opened = false;
            }
            if (opened)
                return response;
            try {
                response->close();
            } catch (...) {
            }
        }
        // Returned without calling open(), which HttpDataResponse inherits as a step that does
        // nothing.
        return std::make_shared<HttpDataResponse>(500, "Internal Server Error\n");
    }

    // --- Answer ---

    void onOpened(HttpResponsePtr response)
    {
        handling_ = false;
        response_ = std::move(response);
        // The client left or the server stopped while the handler ran. peerGone() had no response_
        // to cancel at that time, so the cancel is made up for here, and finish() then closes the
        // response.
        if (phase_ == Phase::Closed || failed_) {
            response_->cancel();
            finish();
            return;
        }
        phase_ = Phase::Sending;
        bytesSent_ = 0;
        auto head = std::make_shared<Head>();
        auto &message = head->message;
        message.version(11);
        message.result(unsigned(response_->status()));
        if (safeHeaderText(response_->contentType()))
            message.set(http::field::content_type, response_->contentType());
        for (const auto &[name, value] : response_->headers())
            if (!name.empty() && safeHeaderText(name) && safeHeaderText(value) && !framingHeader(name))
                message.insert(name, value);
        // Picks the framing. A response with only a known length of 500 goes to an HTTP/1.0 client
        // with Content-Length: 500 and to an HTTP/1.1 client in chunks. With no length at all,
        // HTTP/1.0 gets plain bytes ended by the close.
        bodyLength_.reset();
        if (response_->hasContentLength())
            bodyLength_ = response_->contentLength();
        else if (http10_ && response_->hasKnownLength())
            bodyLength_ = response_->knownLength();
        chunked_ = !bodyLength_ && !http10_;
        if (bodyLength_)
            message.content_length(*bodyLength_);
        else if (chunked_)
            message.chunked(true);
        message.keep_alive(keepAlive_);
        head->serializer.emplace(head->message);
        writing_ = true;
        http::async_write_header(socket_, *head->serializer,
                                 [self = shared_from_this(), head](beast::error_code ec, std::size_t) {
                                     self->onWritten(ec);
                                 });
        // The first chunk is read while the head is still being written. Its pieces wait in
        // pieces_, because writing_ is already set, until onWritten() releases them.
        startStep();
    }

    void startStep()
    {
        stepRunning_ = true;
        auto response = response_;
        runOnQueue([self = shared_from_this(), response]() mutable {
            HttpResponse::BodyRead result = HttpResponse::BodyRead::Failed;
            auto sink = [&self](std::string_view bytes) {
                if (bytes.empty())
                    return; // an empty chunk would end the body
                // Copied because the bytes are only lent for the sink call, while the write
                // happens later on the io thread.
                auto piece = std::make_shared<std::string>(bytes);
                self->post([self, piece] { self->queue(Piece{piece}); });
            };
            try {
                result = response->readChunk(sink);
            } catch (...) {
                result = HttpResponse::BodyRead::Failed;
            }
            // Posted after the step's pieces, so they are already counted and queued when
            // onStepDone() looks at them.
            self->post([self, result] { self->onStepDone(result); });
        });
    }

    void queue(Piece piece)
    {
        if (phase_ != Phase::Sending || failed_)
            return;
        if (piece.bytes) {
            bytesSent_ += piece.bytes->size();
            // Counted when queued, not when written. With 100 bytes promised and 60 counted, a
            // piece of 50 makes 110 and is dropped whole. The step is still running, so advance()
            // ends the answer once it returns.
            if (bodyLength_ && bytesSent_ > *bodyLength_) {
                failed_ = true; // more than the head promised: cut the answer
                return;
            }
        }
        pieces_.push_back(std::move(piece));
        writeNext();
    }

    void writeNext()
    {
        // Only one write may be outstanding, or the bytes of two async_write calls could mix on
        // the socket. Both queue() and onWritten() call here, so a piece that finds a write
        // running is picked up when that write ends.
        if (writing_ || pieces_.empty() || phase_ == Phase::Closed)
            return;
        writing_ = true;
        auto piece = std::move(pieces_.front());
        pieces_.pop_front();
        // Captures the piece so that its bytes stay alive until the write completes.
        auto done = [self = shared_from_this(), piece](beast::error_code ec, std::size_t) { self->onWritten(ec); };
        if (!piece.bytes)
            asio::async_write(socket_, http::make_chunk_last(), std::move(done));
        else if (chunked_)
            asio::async_write(socket_, http::make_chunk(asio::buffer(*piece.bytes)), std::move(done));
        else
            asio::async_write(socket_, asio::buffer(*piece.bytes), std::move(done));
    }

    void onWritten(beast::error_code ec)
    {
        writing_ = false;
        if (phase_ == Phase::Closed)
            return;
        if (ec) {
            peerGone(); // a client that stopped reading or reset
            return;
        }
        // Comes before advance(), which must see writing_ set again while pieces remain.
        writeNext();
        advance();
    }

    void onStepDone(HttpResponse::BodyRead result)
    {
        stepRunning_ = false;
        stepResult_ = result;
        advance();
    }

    // Moves the answer on once the step has returned and its bytes are out.
    void advance()
    {
        if (stepRunning_ || handling_)
            return;
        if (phase_ == Phase::Closed || failed_) {
            finish();
            return;
        }
        // The step and the last write can finish in either order, so both call advance() and only
        // the later one gets past this test. Taking stepResult_ below keeps one result from
        // starting two steps.
        if (phase_ != Phase::Sending || writing_ || !pieces_.empty() || !stepResult_)
            return;
        auto result = *stepResult_;
        stepResult_.reset();
        switch (result) {
        case HttpResponse::BodyRead::More:
            startStep();
            return;
        case HttpResponse::BodyRead::Failed:
            failed_ = true;
            finish();
            return;
        case HttpResponse::BodyRead::End:
            if (bodyLength_) {
                // If 80 of 100 promised bytes were sent, the head cannot be taken back; closing
                // the connection is what shows the client that the body is short.
                if (bytesSent_ != *bodyLength_) {
                    failed_ = true;
                    finish();
                    return;
                }
                completed();
                return;
            }
            if (!chunked_) {
                completed(); // the close ends the body
                return;
            }
            // End is handled in two passes for a chunked body. The first queues the final chunk
            // and puts End back; when that chunk is written, onWritten() calls advance() again,
            // and the second pass reaches completed().
            if (!lastChunkQueued_) {
                lastChunkQueued_ = true;
                stepResult_ = HttpResponse::BodyRead::End; // comes back here once it is written
                pieces_.push_back(Piece{nullptr});
                writeNext();
                return;
            }
            completed();
            return;
        }
    }

    // The answer went out whole.
    void completed()
    {
        lastChunkQueued_ = false;
        stepResult_.reset();
        closeResponse();
        if (!keepAlive_ || engine_->stopping) {
            closeSocket();
            return;
        }
        // The watch read and readRequest() must not both fill buffer_, so an outstanding watch has
        // to complete first. When the read-ahead limit has already ended the watch, the next
        // request is read directly.
        phase_ = Phase::Draining;
        if (watching_) {
            beast::error_code ignored;
            socket_.cancel(ignored); // ends the watch; its completion reads the next request
        } else {
            readRequest();
        }
    }

    // The answer ends here, truncated when failed_ (no final chunk).
    void finish()
    {
        if (stepRunning_ || handling_)
            return; // the step returns first; it comes back to finish()
        closeResponse();
        closeSocket();
    }

    void closeResponse()
    {
        if (!response_)
            return;
        // Taken out of response_ first, so that a second call to finish() finds it null and
        // close() is not run again.
        auto response = std::move(response_);
        response_.reset();
        runOnQueue([response]() mutable {
            try {
                response->close();
            } catch (...) {
            }
            response.reset();
        });
    }

    // --- Watching the client while an answer runs ---

    // Reads ahead while the answer is produced, so that a client that closes
    // or resets the connection is noticed at once, even while no byte is
    // being written.
    void watchPeer()
    {
        // The limit is tested before each read of up to 4096 bytes: at 65535 buffered bytes one
        // more read starts, so the buffer can reach 69631. Once ended here, the watch starts again
        // only with the next request.
        if (watching_ || phase_ == Phase::Closed || buffer_.size() >= kReadAheadLimit)
            return;
        watching_ = true;
        socket_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->onWatched(ec, n);
                                });
    }

    void onWatched(beast::error_code ec, std::size_t n)
    {
        watching_ = false;
        if (phase_ == Phase::Closed)
            return;
        // These bytes belong to the next request; readRequest() parses them from buffer_ before it
        // reads from the socket.
        if (!ec)
            buffer_.commit(n);
        // The answer was completed while this read was outstanding. An aborted read is the cancel
        // from completed(), and a successful one means that bytes arrived just before it; both go
        // on to the next request.
        if (phase_ == Phase::Draining) {
            if (ec && ec != asio::error::operation_aborted)
                closeSocket();
            else
                readRequest();
            return;
        }
        if (ec) {
            // An aborted read here comes from the cancel in peerGone(), which is already ending
            // the answer.
            if (ec != asio::error::operation_aborted)
                peerGone();
            return;
        }
        watchPeer();
    }

    void peerGone()
    {
        if (phase_ == Phase::Closed)
            return;
        failed_ = true;
        // Can be reached more than once for one answer: the socket cancel below makes a pending
        // write fail, and onWritten() comes back here while the step still runs. A response's
        // cancel() must therefore bear repeated calls.
        if (response_)
            response_->cancel();
        pieces_.clear();
        beast::error_code ignored;
        socket_.cancel(ignored);
        finish();
    }

    // --- Closing ---

    void sendErrorAndClose(unsigned status, const char *text)
    {
        auto message = std::make_shared<http::response<http::string_body>>(http::status(status), 11);
        message->set(http::field::content_type, "text/plain; charset=utf-8");
        message->body() = std::string(text) + "\n";
        message->keep_alive(false);
        message->prepare_payload();
        // Sending without a response_: if the server stops meanwhile, finish() has no step to wait
        // for and closes at once.
        phase_ = Phase::Sending;
        writing_ = true;
        http::async_write(socket_, *message, [self = shared_from_this(), message](beast::error_code, std::size_t) {
            self->writing_ = false;
            self->closeSocket();
        });
    }

    void closeSocket()
    {
        if (phase_ == Phase::Closed)
            return;
        // Set before the socket is closed, so that completions caused by the close find the
        // connection Closed and do nothing.
        phase_ = Phase::Closed;
        pieces_.clear();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        // Drops the engine's reference, which may be the last lasting one. The caller's own
        // reference, a captured self or the copied set in stop(), keeps this object alive until
        // the call returns.
        engine_->remove(shared_from_this());
    }

    std::shared_ptr<HttpServer::Engine> engine_;
    tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    Phase phase_ = Phase::Reading;
    bool keepAlive_ = true;
    bool http10_ = false;                // the request is HTTP/1.0
    std::optional<uint64_t> bodyLength_; // the answer's Content-Length
    bool chunked_ = false;               // the answer's body goes in chunks
    HttpResponsePtr response_;
    bool handling_ = false;    // the handler step runs
    bool stepRunning_ = false; // a readChunk step runs
    // What the last step returned, held until its bytes are written; empty when there is nothing
    // for advance() to act on.
    std::optional<HttpResponse::BodyRead> stepResult_;
    bool lastChunkQueued_ = false;
    bool failed_ = false;      // the answer must end truncated
    bool writing_ = false;
    bool watching_ = false;
    std::deque<Piece> pieces_;
    // Body bytes accepted for the current answer, without chunk framing, to compare with
    // bodyLength_.
    uint64_t bytesSent_ = 0;
};

} // namespace

void HttpServer::Engine::accept()
{
    // Capturing this is enough, because stop() holds the engine until the io thread, which runs
    // these handlers, has been joined.
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        // Closing the acceptor completes a pending accept with an error; without this test that
        // error would start the retry timer during a stop.
        if (stopping || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors and the like: try again shortly rather than
            // spinning.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code waitError) {
                if (!waitError && !stopping)
                    accept();
            });
            return;
        }
        auto connection = std::make_shared<Connection>(shared_from_this(), std::move(socket));
        connections.insert(connection);
        connectionCount = connections.size();
        connection->start();
        accept();
    });
}

void HttpServer::Engine::remove(const std::shared_ptr<Connection> &connection)
{
    connections.erase(connection);
    connectionCount = connections.size();
}

// ---------------------------------------------------------------------------
// The server

HttpServer::HttpServer() = default;

HttpServer::~HttpServer()
{
    // Destroying a std::thread that is still joinable ends the program, so the engine must not be
    // dropped before stop() has joined it.
    stop();
}

void HttpServer::setDefaultHandler(const std::string &method, HttpHandler handler)
{
    // Changes only the server's own map. start() copies it into the engine, so a handler set later
    // takes effect at the next start.
    handlers_[method] = std::move(handler);
}

OptError HttpServer::start(uint16_t port, const std::string &address)
{
    stop();
    beast::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec)
        return makeError("HTTPServer", 1, "Not a numeric address: " + address);
    auto engine = std::make_shared<Engine>();
    engine->handlers = handlers_;
    tcp::endpoint endpoint(ip, port);
    engine->acceptor.open(endpoint.protocol(), ec);
    // Each step runs only while ec is clear, so the error reported below is that of the first step
    // that failed. The local engine is then dropped and engine_ stays null.
    if (!ec)
        engine->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        engine->acceptor.bind(endpoint, ec);
    if (!ec)
        engine->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return makeError("HTTPServer", ec.value(),
                         "Cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message());
    // Asked from the socket, because for port 0 the system has chosen the number.
    engine->port = engine->acceptor.local_endpoint().port();
    // Called before the io thread exists, so setting up the first accept cannot race with it.
    engine->accept();
    engine->thread = std::thread([e = engine.get()] { e->io.run(); });
    engine_ = std::move(engine);
    return std::nullopt;
}

void HttpServer::stop()
{
    // Moved out first, so that a second stop() finds nothing to do and isRunning() already answers
    // false.
    auto engine = std::move(engine_);
    engine_.reset();
    if (!engine)
        return;
    // Posted because these members belong to the io thread. The raw pointer stays valid, since the
    // local engine lives until after the join.
    asio::post(engine->io, [e = engine.get()] {
        e->stopping = true;
        beast::error_code ignored;
        e->acceptor.close(ignored);
        e->acceptRetry.cancel();
        // A copy, because abort() can close a connection at once, and remove() would then erase
        // from the set being walked.
        auto connections = e->connections;
        for (const auto &connection : connections)
            connection->abort();
    });
    // The io thread ends once every connection has closed and every queue
    // step it started (handlers, chunk reads, close steps) has returned.
    engine->guard.reset();
    engine->thread.join();
}

bool HttpServer::isRunning() const
{
    return engine_ != nullptr;
}

uint16_t HttpServer::port() const
{
    return engine_ ? engine_->port : 0;
}

size_t HttpServer::connectionCount() const
{
    return engine_ ? engine_->connectionCount.load() : 0;
}

} // namespace platform::net
