// Asynchronous TCP sockets driven by one Asio io_context (the main run loop in
// the application): connect, accept, read up to a delimiter or whatever
// arrives, write with a completion callback, disconnect at once or after the
// pending writes.
//
// Threads: every method and every callback runs on the thread that runs the
// io_context. Callbacks are never called from inside the method that started
// the operation; they are dropped once the socket has been disconnected from
// this side, so an owner that disconnects hears nothing further.
//
// Ownership: sockets live in shared_ptr. A socket keeps itself alive while an
// operation is pending; its owner holds it and captures weak_ptrs to itself in
// the callbacks it hands over.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform::net {

// Bounds how long connecting fd (a TCP socket not yet connected, made by
// another library such as libcurl) waits for the peer's answer: the kernel
// gives up its handshake after about `seconds` (its SYN is sent again after
// 1, 2, 4... seconds, so the bound is the first such sum at or above
// seconds). Nothing else about the connection changes.
void limitConnectWait(int fd, long seconds);

// The port of fd's peer (fd: a TCP socket made by another library); -1
// when fd is not connected.
int peerPort(int fd);

// Reads what fd (a connected socket made by another library, which hands it
// over) holds, at most limit bytes. When the bytes read so far are not
// `enough`, waits for more, up to waitMs in all; it stops earlier when the
// peer closes or the connection fails. The socket's blocking mode is left
// as it is.
std::string readArriving(int fd, int waitMs, size_t limit, const std::function<bool(std::string_view)> &enough);

// Closes fd (a socket made by another library); 0, or -1 with errno set.
int closeSocket(int fd);

// How a read ended.
enum class ReadStatus {
    Ok,      // data holds what was read
    Closed,  // the peer closed its side cleanly (end of stream)
    Failed,  // the connection broke (reset, or any other error)
    TooLong, // readUntil: no delimiter within the maximum length
};

class TcpSocket : public std::enable_shared_from_this<TcpSocket> {
public:
    // data is valid only during the call.
    using ReadHandler = std::function<void(ReadStatus status, std::string_view data)>;
    using WriteHandler = std::function<void(OptError error)>;
    using ConnectHandler = std::function<void(OptError error)>;

    static std::shared_ptr<TcpSocket> create(boost::asio::io_context &io);
    ~TcpSocket();

    // Makes a write to a connection the peer has reset fail with EPIPE
    // instead of ending the process with SIGPIPE: sets SIGPIPE to ignored
    // for the whole process, once. create() calls it; the application calls
    // it at start-up too. Any thread.
    static void ignoreBrokenPipeSignal();

    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // Connects to address:port (numeric IPv4 or IPv6 text). With a non-empty
    // localAddress the socket is bound to it first, so the connection leaves
    // from that interface.
    void connect(const std::string &address, uint16_t port, const std::string &localAddress,
                 ConnectHandler done);

    // Reads everything up to and including the delimiter. More than maxLength
    // bytes without a delimiter ends the read with TooLong. One read at a time.
    void readUntil(std::string delimiter, std::size_t maxLength, ReadHandler handler);

    // Reads whatever arrives, at most maxLength bytes, into a buffer the socket
    // keeps and reuses, grown only to what has arrived (never cleared): the
    // next readSome may overwrite the data, so start it only after the data
    // has been used. One read at a time.
    void readSome(std::size_t maxLength, ReadHandler handler);

    // Queues data for writing; writes go out in the order they were queued.
    // done (optional) runs when this block has been written, or with an error.
    void write(std::string data, WriteHandler done = nullptr);

    // Queues up to count bytes of the open file fd, from offset, to be sent
    // straight from the file to the socket (sendfile: the bytes never pass
    // through this process), in order with the other writes. fd must stay
    // open until done runs. done (optional) gets the number of bytes sent,
    // fewer than count only where the file ends (0 when offset is at or past
    // its end), or an error: of the connection, or of reading the file.
    using SendFileHandler = std::function<void(OptError error, std::size_t sent)>;
    void sendFile(int fd, uint64_t offset, std::size_t count, SendFileHandler done = nullptr);

    // Bytes queued and not yet written.
    std::size_t pendingWriteBytes() const { return pendingBytes_; }
    // Bytes of the writes that have reached the peer: those handed to the
    // system, less those it still holds unsent or unacknowledged. It grows
    // as the peer takes them, however large the blocks were and however
    // much the system buffers.
    uint64_t bytesDelivered() const;
    // Bytes the system holds unsent or unacknowledged by the peer.
    std::size_t bytesInFlight() const;
    // Ends the sending side once what was written is out: the peer reads
    // the end of the stream after the last byte. The socket stays open (and
    // bytesInFlight() readable) until disconnected.
    void finishSending();

    // Keeps data the peer sends as urgent (TCP's out-of-band byte) in the
    // stream, where it was sent, instead of taking it out: a protocol that
    // reads lines loses no byte of a line sent as urgent data.
    void keepUrgentDataInline();

    // Closes at once; pending operations are cancelled silently.
    void disconnect();
    // Closes once every queued write is out (or has failed).
    void disconnectAfterWriting();

    bool isOpen() const;
    bool isConnected() const { return connected_; }

    std::string localAddress() const;
    uint16_t localPort() const;
    std::string peerAddress() const;
    uint16_t peerPort() const;

    boost::asio::ip::tcp::socket &nativeSocket() { return socket_; }

private:
    friend class TcpListener;
    explicit TcpSocket(boost::asio::io_context &io);
    void adoptConnected();
    void writeNext();
    void continueSendingFile();
    void finishWrite(const boost::system::error_code &ec);
    void closeNow();
    void readArrived(std::size_t maxLength, ReadHandler handler);

    boost::asio::io_context &io_;
    boost::asio::ip::tcp::socket socket_;
    bool connected_ = false;
    bool closedHere_ = false;
    bool closeAfterWrites_ = false;
    bool writing_ = false;
    std::size_t pendingBytes_ = 0;
    uint64_t handedToSystem_ = 0;
    struct PendingWrite {
        std::string data;
        WriteHandler done;
        // A piece of a file instead of data (fd >= 0).
        int fd = -1;
        uint64_t offset = 0;
        std::size_t count = 0;
        std::size_t sent = 0; // bytes of the data or the file piece written so far
        SendFileHandler fileDone;

        std::size_t size() const { return fd >= 0 ? count : data.size(); }
        void complete(const OptError &error) const;
    };
    std::deque<PendingWrite> writes_;
    std::string lineBuffer_;         // bytes read past the last delimiter
    std::unique_ptr<char[]> chunkBuffer_; // reused by readSome
    std::size_t chunkCapacity_ = 0;
};

using TcpSocketPtr = std::shared_ptr<TcpSocket>;

// A listening socket that hands every accepted connection to its handler.
class TcpListener : public std::enable_shared_from_this<TcpListener> {
public:
    using AcceptHandler = std::function<void(TcpSocketPtr socket)>;

    static std::shared_ptr<TcpListener> create(boost::asio::io_context &io);
    ~TcpListener();

    // Binds address:port (port 0: any free port) and listens. Binding happens
    // here, before the caller tells anyone the port. Answers an error (domain
    // "NSPOSIXErrorDomain", the errno) when the address cannot be bound.
    OptError listen(const std::string &address, uint16_t port, int backlog = 64);

    // Starts accepting; handler runs once per accepted connection until close().
    void startAccepting(AcceptHandler handler);

    void close();
    bool isOpen() const;
    uint16_t port() const;
    std::string address() const;

private:
    explicit TcpListener(boost::asio::io_context &io);
    void acceptNext();

    boost::asio::io_context &io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    AcceptHandler handler_;
    bool closed_ = false;
};

using TcpListenerPtr = std::shared_ptr<TcpListener>;

} // namespace platform::net
