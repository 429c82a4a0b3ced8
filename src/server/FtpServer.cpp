#include "server/FtpServer.h"

#include "server/FtpConnection.h"

#include "platform/dispatch/Delay.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <chrono>

FtpCommandMap FtpServer::loadCommandMap(const std::string &plistPath)
{
    FtpCommandMap map;
    auto value = platform::readPropertyList(plistPath);
    if (!value || !value->asDict())
        return map;
    for (const auto &[key, handler] : *value->asDict()) {
        if (auto text = handler.asString()) {
            std::string word = key;
            std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
            map[word] = *text;
        }
    }
    return map;
}

FtpServer::FtpServer(boost::asio::io_context &io, FtpServerConfig config)
    : io_(io), config_(std::move(config)), resolver_(config_.rootFolder), timeoutTimer_(io)
{
}

FtpServer::~FtpServer() { stopFtpServer(); }

std::shared_ptr<FtpServer> FtpServer::create(boost::asio::io_context &io, FtpServerConfig config)
{
    return std::shared_ptr<FtpServer>(new FtpServer(io, std::move(config)));
}

platform::OptError FtpServer::start()
{
    listenSocket_ = platform::net::TcpListener::create(io_);
    if (auto error = listenSocket_->listen(config_.address, config_.port)) {
        listenSocket_.reset();
        return error;
    }
    std::weak_ptr<FtpServer> weak = shared_from_this();
    listenSocket_->startAccepting([weak](platform::net::TcpSocketPtr socket) {
        if (auto self = weak.lock())
            self->didAccept(std::move(socket));
    });
    scheduleTimeoutCheck();
    return std::nullopt;
}

void FtpServer::scheduleTimeoutCheck()
{
    timeoutTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.01, config_.timeoutCheckInterval))));
    std::weak_ptr<FtpServer> weak = shared_from_this();
    timeoutTimer_.async_wait([weak](const boost::system::error_code &ec) {
        auto self = weak.lock();
        if (!self || ec || !self->isRunning())
            return;
        self->checkTimeouts();
        self->scheduleTimeoutCheck();
    });
}

void FtpServer::checkTimeouts()
{
    const double now = platform::Delay::now();
    std::erase_if(closingSockets_, [now](const auto &closing) {
        if (closing.first->isOpen() && now >= closing.second)
            closing.first->disconnect();
        return !closing.first->isOpen();
    });
    // A connection that closes leaves the list: walk a copy.
    auto connections = connections_;
    for (auto &connection : connections)
        connection->checkTimeouts(now);
}

void FtpServer::didAccept(platform::net::TcpSocketPtr socket)
{
    // A socket still writing the last replies of an ended connection holds a
    // descriptor and its queue like a connection: it counts towards the cap.
    if (connections_.size() + closingSocketCount() >= config_.maxConnections) {
        socket->write("421 Too many connections, try again later.\r\n");
        closeAfterWriting(socket);
        return;
    }
    auto connection = FtpConnection::create(std::move(socket), shared_from_this());
    connections_.push_back(connection);
    connection->start();
}

void FtpServer::closeConnection(const FtpConnection *connection)
{
    auto it = std::find_if(connections_.begin(), connections_.end(),
                           [connection](const auto &c) { return c.get() == connection; });
    if (it != connections_.end()) {
        // The connection may be running the handler that asked for this:
        // keep it alive until that handler has returned.
        auto keep = *it;
        connections_.erase(it);
        boost::asio::post(io_, [keep] {});
    }
}

void FtpServer::closeAfterWriting(const platform::net::TcpSocketPtr &socket)
{
    socket->disconnectAfterWriting();
    if (socket->isOpen())
        closingSockets_.emplace_back(socket, platform::Delay::now() + config_.replyDrainTimeout);
}

std::size_t FtpServer::closingSocketCount() const
{
    return std::size_t(std::count_if(closingSockets_.begin(), closingSockets_.end(),
                                     [](const auto &closing) { return closing.first->isOpen(); }));
}

void FtpServer::stopFtpServer()
{
    timeoutTimer_.cancel();
    for (auto &[socket, deadline] : closingSockets_)
        socket->disconnect();
    closingSockets_.clear();
    if (listenSocket_) {
        listenSocket_->close();
        listenSocket_.reset();
    }
    auto dropped = std::move(connections_);
    connections_.clear();
    for (auto &connection : dropped)
        connection->closeWithoutReply();
}

bool FtpServer::isRunning() const { return listenSocket_ && listenSocket_->isOpen(); }

uint16_t FtpServer::portNumber() const { return listenSocket_ ? listenSocket_->port() : config_.port; }
