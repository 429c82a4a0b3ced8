/*
 * Carries the bytes of one FTP data socket and turns socket events into calls on the control
 * connection. create() writes the backlog first and then starts the read loop, which starts its
 * next read after each block that arrives. The callbacks hold weak references, so a pending
 * operation keeps neither this object nor the control connection alive. Once closed_ is set, a
 * late completion returns without a report.
 */
#include "server/FtpDataConnection.h"

#include "server/FtpConnection.h"

using platform::net::ReadStatus;

FtpDataConnection::FtpDataConnection(platform::net::TcpSocketPtr socket, std::weak_ptr<FtpConnection> owner)
    : dataSocket_(std::move(socket)), ftpConnection_(std::move(owner))
{
}

FtpDataConnection::~FtpDataConnection()
{
    if (dataSocket_)
        dataSocket_->disconnect();
}

std::shared_ptr<FtpDataConnection> FtpDataConnection::create(platform::net::TcpSocketPtr socket,
                                                             std::weak_ptr<FtpConnection> owner,
                                                             std::deque<std::string> &waiting)
{
    // The shared_ptr must exist before writeData() and readNext() run, as both call
    // shared_from_this().
    auto connection = std::shared_ptr<FtpDataConnection>(new FtpDataConnection(std::move(socket), std::move(owner)));
    while (!waiting.empty()) {
        connection->writeData(std::move(waiting.front()));
        waiting.pop_front();
    }
    connection->readNext();
    return connection;
}

void FtpDataConnection::writeData(std::string bytes)
{
    if (closed_)
        return;
    std::weak_ptr<FtpDataConnection> weak = shared_from_this();
    dataSocket_->write(std::move(bytes), [weak](platform::OptError error) {
        auto self = weak.lock();
        if (!self || self->closed_)
            return;
        auto owner = self->ftpConnection_.lock();
        if (!owner)
            return;
        // A failed write reaches the owner through the same call as a failed read.
        if (error)
            owner->didFinishReading(ReadStatus::Failed);
        else
            owner->didReceiveDataWritten();
    });
}

void FtpDataConnection::sendFileBlock(int fd, uint64_t offset)
{
    if (closed_)
        return;
    std::weak_ptr<FtpDataConnection> weak = shared_from_this();
    dataSocket_->sendFile(fd, offset, kBlockSize, [weak](platform::OptError error, std::size_t sent) {
        auto self = weak.lock();
        if (!self || self->closed_)
            return;
        if (auto owner = self->ftpConnection_.lock())
            owner->didSendFileBlock(error, sent);
    });
}

void FtpDataConnection::readNext()
{
    std::weak_ptr<FtpDataConnection> weak = shared_from_this();
    dataSocket_->readSome(kBlockSize, [weak](ReadStatus status, std::string_view data) {
        auto self = weak.lock();
        if (!self || self->closed_)
            return;
        auto owner = self->ftpConnection_.lock();
        if (!owner)
            return;
        if (status == ReadStatus::Ok) {
            // The block lives in the socket's reused buffer: it is consumed
            // before the next read may fill that buffer again.
            owner->didReceiveDataRead(data);
            // The owner may have closed this connection while it handled the block, and a further
            // read would then go to a disconnected socket.
            if (!self->closed_)
                self->readNext();
        } else {
            // Set before the report, so isOpen() is already false when the owner hears of the end.
            self->closed_ = true;
            owner->didFinishReading(status);
        }
    });
}

void FtpDataConnection::finishSending()
{
    closed_ = true;
    dataSocket_->finishSending();
}

void FtpDataConnection::closeConnection()
{
    // Set before disconnect(), so a callback that runs during that call reports nothing.
    closed_ = true;
    dataSocket_->disconnect();
}

bool FtpDataConnection::isOpen() const { return !closed_ && dataSocket_->isOpen(); }
