/*
 * Accepts FTP control connections and decides which may stay, under a total cap and a share per
 * client address. An accepted socket becomes a connection in the live list, or gets a 421 reply
 * and joins the sockets that only finish writing; both lists count towards the limits. A repeating
 * timer closes what has overstayed its deadline. Callbacks hold the server weakly, so a pending
 * timer or accept never keeps it alive.
 */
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
            // The unsigned char parameter matters: tolower on a negative char is undefined. Keys
            // differing only in case share one entry, and the last one visited wins.
            std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
            map[word] = *text;
        }
    }
    return map;
}

// The resolver reads config_, not the moved-from parameter, so config_ must stay declared before
// resolver_.
FtpServer::FtpServer(boost::asio::io_context &io, FtpServerConfig config)
    : io_(io), config_(std::move(config)), resolver_(std::make_shared<const FtpPathResolver>(config_.rootFolder)), timeoutTimer_(io)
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
        // Without a listener, isRunning() is false and portNumber() falls back to the configured
        // port.
        listenSocket_.reset();
        return error;
    }
    // The server owns the listener, so a shared pointer in its handler would form a cycle and the
    // destructor would never run.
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
    // The floor of 0.01 s keeps a zero or negative interval from re-arming the timer without
    // pause.
    timeoutTimer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.01, config_.timeoutCheckInterval))));
    std::weak_ptr<FtpServer> weak = shared_from_this();
    timeoutTimer_.async_wait([weak](const boost::system::error_code &ec) {
        auto self = weak.lock();
        // A stopped server does not re-arm, which ends the chain of checks.
        if (!self || ec || !self->isRunning())
            return;
        self->checkTimeouts();
        self->scheduleTimeoutCheck();
    });
}

void FtpServer::checkTimeouts()
{
    const double now = platform::Delay::now();
    std::erase_if(closingSockets_, [now](const ClosingSocket &closing) {
        if (closing.socket->isOpen() && now >= closing.deadline)
            closing.socket->disconnect();
        return !closing.socket->isOpen();
    });
    // A connection that closes leaves the list: walk a copy.
    auto connections = connections_;
    for (auto &connection : connections)
        connection->checkTimeouts(now);
}

void FtpServer::didAccept(platform::net::TcpSocketPtr socket)
{
    // A socket still writing the last replies of an ended connection holds a
    // descriptor and its queue like a connection: it counts towards the cap,
    // and towards its address's share.
    const std::string address = socket->peerAddress();
    const std::size_t own = socketsFrom(address);
    // The address's own share is tested first, so a client already at its limit is refused without
    // costing anyone else a place.
    bool admitted = own < config_.maxConnectionsPerAddress;
    if (admitted && connections_.size() + closingSocketCount() >= config_.maxConnections)
        admitted = madeRoomFor(address, own);
    if (!admitted) {
        socket->write("421 Too many connections, try again later.\r\n");
        closeAfterWriting(socket);
        return;
    }
    auto connection = FtpConnection::create(std::move(socket), shared_from_this());
    connections_.push_back(connection);
    connection->start();
}

std::size_t FtpServer::socketsFrom(const std::string &address) const
{
    auto live = std::count_if(connections_.begin(), connections_.end(),
                              [&](const auto &c) { return c->peerAddress() == address; });
    // Closed sockets stay listed until the next checkTimeouts(), so they are skipped here.
    auto closing = std::count_if(closingSockets_.begin(), closingSockets_.end(), [&](const ClosingSocket &c) {
        return c.socket->isOpen() && c.address == address;
    });
    return std::size_t(live + closing);
}

bool FtpServer::madeRoomFor(const std::string &address, std::size_t own)
{
    // The address holding the most places among those with a connection
    // that has not logged in; its oldest such connection leaves.
    std::shared_ptr<FtpConnection> victim;
    std::size_t most = 0;
    for (const auto &connection : connections_) {
        if (connection->isLoggedIn() || connection->peerAddress() == address)
            continue;
        const std::size_t held = socketsFrom(connection->peerAddress());
        // Connections are appended as they arrive, so the strict comparison keeps the oldest one
        // of the address.
        if (held > most) {
            most = held;
            victim = connection;
        }
    }
    // The gap of two stops addresses from evicting each other in turn: with 3 held against 1 the
    // exchange gives 2 and 2, while 2 against 1 would only swap the roles, so it is refused.
    if (!victim || most < own + 2)
        return false;
    victim->closeForLackOfRoom();
    return true;
}

void FtpServer::closeConnection(const FtpConnection *connection)
{
    // A connection no longer listed is ignored, so a repeated call does no harm.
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
    // A socket that has already closed needs no deadline.
    if (socket->isOpen())
        closingSockets_.push_back({socket, platform::Delay::now() + config_.replyDrainTimeout, socket->peerAddress()});
}

std::size_t FtpServer::closingSocketCount() const
{
    return std::size_t(std::count_if(closingSockets_.begin(), closingSockets_.end(),
                                     [](const ClosingSocket &closing) { return closing.socket->isOpen(); }));
}

void FtpServer::stopFtpServer()
{
    timeoutTimer_.cancel();
    for (auto &closing : closingSockets_)
        closing.socket->disconnect();
    closingSockets_.clear();
    if (listenSocket_) {
        listenSocket_->close();
        listenSocket_.reset();
    }
    // The list is emptied before the connections close, so a closeConnection() call made while
    // they do finds nothing and cannot change the vector being walked.
    auto dropped = std::move(connections_);
    connections_.clear();
    for (auto &connection : dropped)
        connection->closeWithoutReply();
}

bool FtpServer::isRunning() const { return listenSocket_ && listenSocket_->isOpen(); }

// With a configured port of 0 only the listener can tell the port in use.
uint16_t FtpServer::portNumber() const { return listenSocket_ ? listenSocket_->port() : config_.port; }
