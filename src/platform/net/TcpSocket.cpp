/*
 * Runs connections and listening sockets on an Asio io_context, and does small jobs on bare
 * descriptors. Asynchronous handlers hold a shared_ptr to their object and test closedHere_
 * (closed_ in the listener) first, so closing silences those still in the loop. Writes share one
 * queue: write() and sendFile() append, writeNext() starts the front block, finishWrite() reports
 * it and starts the next, and writing_ keeps it to one block in flight. Reads share lineBuffer_,
 * which readUntil() fills and readSome() drains before it turns to the socket.
 */
#include "platform/net/TcpSocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

namespace platform::net {

// With 1 retry the wait is (2 << 1) - 1 = 3 seconds, the shortest this sets, even for seconds = 0.
// For seconds = 10 the loop passes 3 and 7 and stops at 15, so 3 retries are set.
void limitConnectWait(int fd, long seconds)
{
    // n SYN retries wait 1 + 2 + ... + 2^n seconds in all.
    int retries = 1;
    while (retries < 127 && (2L << retries) - 1 < seconds)
        ++retries;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_SYNCNT, &retries, sizeof retries);
}

int peerPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
    return -1;
}

// Drains the socket without blocking, asks enough, then sleeps in poll until more comes or time
// runs out. enough is asked only when the socket has run empty, so it may see several messages at
// once; without it, only the other stops apply.
std::string readArriving(int fd, int waitMs, size_t limit, const std::function<bool(std::string_view)> &enough)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all rounds: bytes that trickle in do not restart the wait. A negative
    // waitMs counts as 0, which takes what is there and returns.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < limit) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limit - bytes.size()), MSG_DONTWAIT);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            break; // the peer closed
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        // Everything that had arrived is read.
        if (enough && enough(bytes))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
    }
    return bytes;
}

int closeSocket(int fd)
{
    return ::close(fd);
}


namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

Error errorFrom(const boost::system::error_code &ec)
{
    return makeError("NSPOSIXErrorDomain", ec.value(), ec.message());
}

ReadStatus statusFrom(const boost::system::error_code &ec)
{
    if (ec == asio::error::eof)
        return ReadStatus::Closed;
    return ReadStatus::Failed;
}

} // namespace

// ---------------------------------------------------------------------------
// TcpSocket

TcpSocket::TcpSocket(asio::io_context &io) : io_(io), socket_(io) {}

TcpSocket::~TcpSocket()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
}

void TcpSocket::ignoreBrokenPipeSignal()
{
    static const bool ignored = [] {
        struct sigaction action{};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGPIPE, &action, nullptr) == 0;
    }();
    (void)ignored;
}

std::shared_ptr<TcpSocket> TcpSocket::create(asio::io_context &io)
{
    // sendfile() has no flag that keeps a reset peer from raising SIGPIPE
    // (Asio's own sends pass MSG_NOSIGNAL): without this a client that
    // cancels a download would end the whole process.
    ignoreBrokenPipeSignal();
    return std::shared_ptr<TcpSocket>(new TcpSocket(io));
}

// Shared by connect() and the listener's accept. no_delay sends small writes at once; a failure to
// set it is ignored, as the connection works without it.
void TcpSocket::adoptConnected()
{
    connected_ = true;
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
}

void TcpSocket::keepUrgentDataInline()
{
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::out_of_band_inline(true), ignored);
}

// Each step runs only while ec is clear, so the first failure is the one reported. done is moved
// into the connect handler only on the path that returns, which leaves it intact for the post at
// the end.
void TcpSocket::connect(const std::string &address, uint16_t port, const std::string &localAddress,
                        ConnectHandler done)
{
    boost::system::error_code ec;
    auto remote = asio::ip::make_address(address, ec);
    if (!ec) {
        tcp::endpoint endpoint(remote, port);
        socket_.open(endpoint.protocol(), ec);
        if (!ec && !localAddress.empty()) {
            auto local = asio::ip::make_address(localAddress, ec);
            if (!ec)
                socket_.bind(tcp::endpoint(local, 0), ec);
        }
        if (!ec) {
            socket_.async_connect(endpoint, [self = shared_from_this(), done = std::move(done)](
                                                const boost::system::error_code &ec) {
                if (self->closedHere_)
                    return;
                if (!ec)
                    self->adoptConnected();
                if (done)
                    done(ec ? OptError(errorFrom(ec)) : std::nullopt);
            });
            return;
        }
    }
    // Report a failure that happened before the connection started from the
    // loop too, as promised in the header.
    asio::post(io_, [self = shared_from_this(), done = std::move(done), ec] {
        if (!self->closedHere_ && done)
            done(errorFrom(ec));
    });
}

// n counts through the end of the first delimiter. With ";" as delimiter and "ab;cd" buffered, n
// is 3: the handler gets "ab;" and "cd" stays. After an error the buffered bytes stay too, and
// readSome() can still fetch them.
void TcpSocket::readUntil(std::string delimiter, std::size_t maxLength, ReadHandler handler)
{
    auto self = shared_from_this();
    // The dynamic buffer keeps bytes that arrived after the delimiter for the
    // next read; its maximum size bounds how much a peer can make us hold.
    auto buffer = asio::dynamic_buffer(lineBuffer_, maxLength);
    asio::async_read_until(
        socket_, buffer, delimiter,
        [self, handler = std::move(handler)](const boost::system::error_code &ec, std::size_t n) {
            if (self->closedHere_)
                return;
            if (ec) {
                if (ec == asio::error::not_found)
                    handler(ReadStatus::TooLong, {});
                else
                    handler(statusFrom(ec), {});
                return;
            }
            std::string line = self->lineBuffer_.substr(0, n);
            self->lineBuffer_.erase(0, n);
            handler(ReadStatus::Ok, line);
        });
}

void TcpSocket::readSome(std::size_t maxLength, ReadHandler handler)
{
    auto self = shared_from_this();
    if (!lineBuffer_.empty()) {
        // Bytes that a line read took past its delimiter come first.
        std::size_t n = std::min(maxLength, lineBuffer_.size());
        std::string chunk = lineBuffer_.substr(0, n);
        lineBuffer_.erase(0, n);
        asio::post(io_, [self, handler = std::move(handler), chunk = std::move(chunk)] {
            if (!self->closedHere_)
                handler(ReadStatus::Ok, chunk);
        });
        return;
    }
    // Wait until bytes (or the end) are there, then read what has arrived
    // into a buffer grown to that size: a connection that moves a few bytes
    // never holds, nor clears, a buffer of maxLength.
    socket_.async_wait(tcp::socket::wait_read, [self, maxLength, handler = std::move(handler)](
                                                   const boost::system::error_code &ec) mutable {
        if (self->closedHere_)
            return;
        if (ec) {
            handler(statusFrom(ec), {});
            return;
        }
        self->readArrived(maxLength, std::move(handler));
    });
}

// Runs once the socket is readable. At the end of the stream available() gives 0, and the clamp
// still asks for 1 byte, because it takes a recv to tell an end (0) from an error (-1).
void TcpSocket::readArrived(std::size_t maxLength, ReadHandler handler)
{
    boost::system::error_code ec;
    const std::size_t waiting = socket_.available(ec);
    const std::size_t wanted = std::clamp<std::size_t>(waiting, 1, std::max<std::size_t>(maxLength, 1));
    // With maxLength 65536, a first wake with 100 bytes waiting makes the buffer 100; a next one
    // with 150 makes it max(150, min(65536, 200)) = 200. Old contents are dropped, not copied.
    if (chunkCapacity_ < wanted) {
        // Grown by doubling, so a stream that speeds up reallocates a few
        // times only; uninitialised, as every byte handed on is one just read.
        chunkCapacity_ = std::max(wanted, std::min(std::max<std::size_t>(maxLength, 1), chunkCapacity_ * 2));
        chunkBuffer_.reset(new char[chunkCapacity_]);
    }
    for (;;) {
        const ssize_t n = ::recv(socket_.native_handle(), chunkBuffer_.get(), wanted, MSG_DONTWAIT);
        if (n > 0) {
            handler(ReadStatus::Ok, std::string_view(chunkBuffer_.get(), std::size_t(n)));
            return;
        }
        if (n == 0) {
            handler(ReadStatus::Closed, {});
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Woken for nothing: wait again.
            readSome(maxLength, std::move(handler));
            return;
        }
        handler(ReadStatus::Failed, {});
        return;
    }
}

// On a socket closed from this side the block is dropped and done does not run. Otherwise it is
// queued, and starts the chain only when nothing is in flight; a running chain reaches it through
// finishWrite().
void TcpSocket::write(std::string data, WriteHandler done)
{
    if (closedHere_)
        return;
    pendingBytes_ += data.size();
    PendingWrite pending;
    pending.data = std::move(data);
    pending.done = std::move(done);
    writes_.push_back(std::move(pending));
    if (!writing_)
        writeNext();
}

void TcpSocket::sendFile(int fd, uint64_t offset, std::size_t count, SendFileHandler done)
{
    if (closedHere_)
        return;
    PendingWrite piece;
    piece.fd = fd;
    piece.offset = offset;
    piece.count = count;
    piece.fileDone = std::move(done);
    // The full count is added even if the file turns out shorter; finishWrite() takes the same
    // count off again.
    pendingBytes_ += count;
    writes_.push_back(std::move(piece));
    if (!writing_)
        writeNext();
}

void TcpSocket::PendingWrite::complete(const OptError &error) const
{
    if (done)
        done(error);
    if (fileDone)
        fileDone(error, sent);
}

void TcpSocket::writeNext()
{
    if (writes_.empty()) {
        writing_ = false;
        if (closeAfterWrites_)
            closeNow();
        return;
    }
    writing_ = true;
    if (writes_.front().fd >= 0) {
        continueSendingFile();
        return;
    }
    // Piece by piece, so that every piece the system takes is counted.
    auto self = shared_from_this();
    // The entry stays in place while the system reads from it, because pushing at the back of a
    // deque does not move its other elements. A 10000-byte block of which 6000 were taken comes
    // back here and offers the remaining 4000.
    const PendingWrite &front = writes_.front();
    socket_.async_write_some(asio::buffer(front.data.data() + front.sent, front.data.size() - front.sent),
                             [self](const boost::system::error_code &ec, std::size_t n) {
                                 // Tested before front() is used, since closeNow() empties the
                                 // queue.
                                 if (self->closedHere_)
                                     return;
                                 PendingWrite &written = self->writes_.front();
                                 written.sent += n;
                                 self->handedToSystem_ += n;
                                 if (!ec && written.sent < written.data.size())
                                     self->writeNext();
                                 else
                                     self->finishWrite(ec);
                             });
}

// Sends until the piece is done, the file ends, the socket's buffer fills or an error comes. After
// a full buffer it is entered again from the loop, and sent tells where to go on.
void TcpSocket::continueSendingFile()
{
    PendingWrite &piece = writes_.front();
    boost::system::error_code ec;
    // sendfile has no flag for a single non-blocking call, so the descriptor itself must be
    // non-blocking, or a slow peer would hold up the whole loop.
    if (!socket_.native_non_blocking())
        socket_.native_non_blocking(true, ec);
    while (!ec && piece.sent < piece.count) {
        off_t offset = static_cast<off_t>(piece.offset + piece.sent);
        const ssize_t n = ::sendfile(socket_.native_handle(), piece.fd, &offset, piece.count - piece.sent);
        if (n > 0) {
            piece.sent += static_cast<std::size_t>(n);
            handedToSystem_ += static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0)
            break; // the file ends here
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The socket's buffer is full: go on once it takes more.
            auto self = shared_from_this();
            socket_.async_wait(tcp::socket::wait_write, [self](const boost::system::error_code &waitError) {
                if (self->closedHere_)
                    return;
                if (waitError)
                    self->finishWrite(waitError);
                else
                    self->continueSendingFile();
            });
            return;
        }
        ec = boost::system::error_code(errno, boost::system::system_category());
    }
    // Reported from the loop, never from inside sendFile().
    auto self = shared_from_this();
    // writing_ stays true until the posted call runs, so writes made meanwhile only join the queue
    // and keep their order.
    asio::post(io_, [self, ec] {
        if (!self->closedHere_)
            self->finishWrite(ec);
    });
}

// The entry leaves the queue before its callback runs, because the callback may queue more or
// disconnect. On success writing_ is still true then, so a write() made there is started by the
// writeNext() at the end. For a file piece of 1000 bytes whose file ends after 600, pendingBytes_
// drops by 1000 and the callback gets 600.
void TcpSocket::finishWrite(const boost::system::error_code &ec)
{
    PendingWrite finished = std::move(writes_.front());
    writes_.pop_front();
    pendingBytes_ -= finished.size();
    if (ec) {
        // The connection is broken: every queued block fails.
        std::deque<PendingWrite> failed;
        // Swapped out first, so a callback that calls write() does not change the list being
        // walked. closedHere_ is tested each time, as an earlier callback may have disconnected.
        failed.swap(writes_);
        pendingBytes_ = 0;
        writing_ = false;
        Error error = errorFrom(ec);
        finished.complete(error);
        for (auto &w : failed)
            if (!closedHere_)
                w.complete(error);
        if (closeAfterWrites_)
            closeNow();
        return;
    }
    finished.complete(std::nullopt);
    if (!closedHere_)
        writeNext();
}

std::size_t TcpSocket::bytesInFlight() const
{
    int held = 0;
    auto &socket = const_cast<tcp::socket &>(socket_);
    // SIOCOUTQ counts the bytes in the send queue that the peer has not acknowledged, sent or not.
    // A closed socket or a failed call gives 0.
    if (!socket.is_open() || ::ioctl(socket.native_handle(), SIOCOUTQ, &held) != 0 || held < 0)
        return 0;
    return std::size_t(held);
}

uint64_t TcpSocket::bytesDelivered() const
{
    // With 5000 bytes handed over and 1200 still held this is 3800. The min keeps the unsigned
    // difference from wrapping. Once the socket is closed nothing counts as held, so the result is
    // all of handedToSystem_.
    return handedToSystem_ - std::min<uint64_t>(handedToSystem_, bytesInFlight());
}

void TcpSocket::finishSending()
{
    // Blocks still in writes_ are not waited for, so call this after the last one has reported.
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

// closedHere_ silences the cancelled operations, whose handlers still arrive from the loop. Queued
// blocks are discarded without running their callbacks.
void TcpSocket::closeNow()
{
    closedHere_ = true;
    connected_ = false;
    writes_.clear();
    pendingBytes_ = 0;
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void TcpSocket::disconnect()
{
    if (!closedHere_)
        closeNow();
}

void TcpSocket::disconnectAfterWriting()
{
    if (closedHere_)
        return;
    // With a block in flight the flag is read later, by writeNext() when the queue is empty or by
    // finishWrite() after an error.
    closeAfterWrites_ = true;
    if (!writing_)
        closeNow();
}

bool TcpSocket::isOpen() const { return !closedHere_ && socket_.is_open(); }

std::string TcpSocket::localAddress() const
{
    boost::system::error_code ec;
    auto endpoint = socket_.local_endpoint(ec);
    return ec ? std::string() : endpoint.address().to_string();
}

uint16_t TcpSocket::localPort() const
{
    boost::system::error_code ec;
    auto endpoint = socket_.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

std::string TcpSocket::peerAddress() const
{
    boost::system::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    return ec ? std::string() : endpoint.address().to_string();
}

uint16_t TcpSocket::peerPort() const
{
    boost::system::error_code ec;
    auto endpoint = socket_.remote_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

// ---------------------------------------------------------------------------
// TcpListener

TcpListener::TcpListener(asio::io_context &io) : io_(io), acceptor_(io) {}

TcpListener::~TcpListener()
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

std::shared_ptr<TcpListener> TcpListener::create(asio::io_context &io)
{
    return std::shared_ptr<TcpListener>(new TcpListener(io));
}

OptError TcpListener::listen(const std::string &address, uint16_t port, int backlog)
{
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec)
        return makeError("NSPOSIXErrorDomain", EINVAL, "invalid address " + address);
    tcp::endpoint endpoint(ip, port);
    acceptor_.open(endpoint.protocol(), ec);
    // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT;
    // it has to be set before bind.
    if (!ec)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor_.bind(endpoint, ec);
    if (!ec)
        acceptor_.listen(backlog, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        return errorFrom(ec);
    }
    closed_ = false;
    return std::nullopt;
}

void TcpListener::startAccepting(AcceptHandler handler)
{
    handler_ = std::move(handler);
    acceptNext();
}

// Keeps one accept outstanding; its completion starts the next unless the listener was closed or
// the accept cancelled. The socket is made before a peer arrives because async_accept fills it in,
// and the closure keeps it alive until then.
void TcpListener::acceptNext()
{
    if (closed_ || !acceptor_.is_open())
        return;
    auto socket = TcpSocket::create(io_);
    auto self = shared_from_this();
    acceptor_.async_accept(socket->socket_, [self, socket](const boost::system::error_code &ec) {
        if (self->closed_)
            return;
        if (!ec) {
            socket->adoptConnected();
            if (self->handler_)
                self->handler_(socket);
        } else if (ec == asio::error::operation_aborted) {
            return;
        }
        // A failed accept (a peer that reset before we took it, too many open
        // files) must not stop the listener.
        self->acceptNext();
    });
}

// Dropping handler_ releases what it captured, so accepting again takes both listen() and
// startAccepting().
void TcpListener::close()
{
    closed_ = true;
    handler_ = nullptr;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

bool TcpListener::isOpen() const { return !closed_ && acceptor_.is_open(); }

// Asked of the socket itself, so after listen() with port 0 it gives the port the system chose.
uint16_t TcpListener::port() const
{
    boost::system::error_code ec;
    auto endpoint = acceptor_.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

std::string TcpListener::address() const
{
    boost::system::error_code ec;
    auto endpoint = acceptor_.local_endpoint(ec);
    return ec ? std::string() : endpoint.address().to_string();
}

} // namespace platform::net
