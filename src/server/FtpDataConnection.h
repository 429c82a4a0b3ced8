// FtpDataConnection: one connected data socket of an FTP control connection.
// It writes the blocks waiting for it, then every block (or piece of a file)
// it is given, and reads
// whatever the client sends, reporting each event to its control connection.
//
// Ownership: the FtpConnection owns it and is its (weak) report target.
// Closing it from this side reports nothing.
//
// Threads: the io_context's thread only.
#pragma once

#include "platform/net/TcpSocket.h"

#include <deque>
#include <memory>
#include <string>

class FtpConnection;

class FtpDataConnection : public std::enable_shared_from_this<FtpDataConnection> {
public:
    // Largest block read from the client or from a file.
    static constexpr std::size_t kBlockSize = 1'024'000;

    // Takes the connected socket, writes the waiting blocks in order (the
    // queue is emptied) and starts reading.
    static std::shared_ptr<FtpDataConnection> create(platform::net::TcpSocketPtr socket,
                                                     std::weak_ptr<FtpConnection> owner,
                                                     std::deque<std::string> &waiting);
    ~FtpDataConnection();

    void writeData(std::string bytes);
    // Sends the next block of a download, at most kBlockSize bytes of the
    // open file fd from offset, straight from the file; reports the bytes
    // sent (0 at the file's end) to didSendFileBlock.
    void sendFileBlock(int fd, uint64_t offset);
    void closeConnection();
    bool isOpen() const;
    // Bytes written that have reached the client so far, and those on their
    // way.
    uint64_t bytesDelivered() const { return dataSocket_->bytesDelivered(); }
    std::size_t bytesInFlight() const { return dataSocket_->bytesInFlight(); }
    // Everything is written: the client reads the end after what is still on
    // its way. Reports nothing more; the socket stays open until
    // closeConnection(), so that the delivery can be followed.
    void finishSending();

private:
    FtpDataConnection(platform::net::TcpSocketPtr socket, std::weak_ptr<FtpConnection> owner);
    void readNext();

    platform::net::TcpSocketPtr dataSocket_;
    std::weak_ptr<FtpConnection> ftpConnection_;
    bool closed_ = false;
};
