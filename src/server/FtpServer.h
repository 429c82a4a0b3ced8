// FtpServer: the listener of the built-in FTP server. It accepts control
// connections on one address and port, keeps the live connections, and holds
// what they share: the command map, the client text encoding and the server's
// configuration.
//
// Ownership: FtpServerService owns the running server; the server owns its
// listening socket and its connections (an FtpConnection leaves the list the
// moment its control connection closes, for whatever reason), and the
// sockets of ended connections whose last replies are still being written
// (closed at the latest after replyDrainTimeout).
//
// Threads: everything runs on the thread of the io_context it was made with
// (the main run loop in the application).
#pragma once

#include "server/FtpPathResolver.h"

#include "platform/foundation/Error.h"
#include "platform/net/TcpSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FtpConnection;

// Lower-case command word -> handler name without the closing "arguments:"
// (for USER: "doUser:").
using FtpCommandMap = std::map<std::string, std::string>;

struct FtpServerConfig {
    std::string address = "127.0.0.1"; // the one address the server binds
    uint16_t port = 2121;               // 0: any free port (tests)
    std::string rootFolder;             // the shared folder (documents folder)
    std::string stagingFolder;          // where uploads are staged before the move
    FtpCommandMap commands;

    // Checks a login; must compare in constant time. Runs on the login
    // checker's queue (FtpLoginChecker), never on the loop's thread, so it
    // must be safe to call from another thread. Empty: every login is
    // refused.
    std::function<bool(const std::string &user, const std::string &password)> verifyLogin;
    // Called on the loop's thread after an upload was moved into place, with
    // the real path of the stored file.
    std::function<void(const std::string &storedPath)> didStoreFile;
    // Called on the loop's thread after DELE removed an item, with its real
    // path, and after RNTO renamed one, with the old and new real paths.
    std::function<void(const std::string &removedPath)> didRemoveItem;
    std::function<void(const std::string &fromPath, const std::string &toPath)> didRenameItem;
    // Waits before a refused PASS is answered, in seconds (already scaled by
    // the caller's clock).
    double failedLoginDelay = 1.0;
    int maxFailedLogins = 3;           // then the connection closes
    // Places: further clients get 421 and are closed. No client address
    // holds more than maxConnectionsPerAddress (replies still being written
    // to ended connections included); when every place is taken, a
    // newcomer takes the place of the oldest connection not logged in of
    // the address that holds the most, when that address holds at least two
    // more than the newcomer's own: a flood of connections from one or a
    // few addresses never keeps another address out.
    std::size_t maxConnections = 16;
    std::size_t maxConnectionsPerAddress = 8;
    std::size_t maxLineLength = 4096;  // bytes of a command line, CR LF included
    int passivePortAttempts = 64;      // ports tried when one is taken
    // Replies a client has not read yet beyond which its commands are not
    // read any more, until the replies are out.
    std::size_t maxUnsentReplyBytes = 64 * 1024;
    // Time-outs in seconds of the platform::Delay clock: a connection not
    // logged in within loginTimeout is closed; a logged-in one without a
    // command or transfer progress for idleTimeout gets 421 and is closed;
    // one whose replies stay unread for replyDrainTimeout is closed, and so
    // is the socket of an ended connection whose last reply is still unread.
    double loginTimeout = 60;
    double idleTimeout = 300;
    double replyDrainTimeout = 30;
    // How often the time-outs are checked, in real seconds.
    double timeoutCheckInterval = 1;
};

class FtpServer : public std::enable_shared_from_this<FtpServer> {
public:
    // The "ftp_commands.plist" of the resources; empty when it is missing or
    // unreadable (every command then answers 500).
    static FtpCommandMap loadCommandMap(const std::string &plistPath);

    static std::shared_ptr<FtpServer> create(boost::asio::io_context &io, FtpServerConfig config);
    ~FtpServer();

    // Binds and starts accepting. Answers the bind error when the address or
    // port cannot be used.
    platform::OptError start();

    // Closes the listener and drops every connection at once (transfers in
    // progress included), without replies.
    void stopFtpServer();

    // Removes a connection from the list (it closed or sent QUIT).
    void closeConnection(const FtpConnection *connection);

    // Closes a socket once its queued replies are written, or at once when
    // they are still unwritten after replyDrainTimeout (a peer that reads
    // nothing would keep it open for ever, outside the connection cap).
    void closeAfterWriting(const platform::net::TcpSocketPtr &socket);
    // Sockets handed to closeAfterWriting that are still open.
    std::size_t closingSocketCount() const;
    // Live connections and sockets still closing from one client address.
    std::size_t socketsFrom(const std::string &address) const;

    // Closes the connections whose time-outs have passed by the
    // platform::Delay clock. Runs on its own every timeoutCheckInterval;
    // tests that move the clock call it.
    void checkTimeouts();

    bool isRunning() const;
    uint16_t portNumber() const;
    const std::vector<std::shared_ptr<FtpConnection>> &connections() const { return connections_; }
    const FtpCommandMap &commands() const { return config_.commands; }
    // The platform's encoding number of UTF-8; nothing changes it.
    int clientEncoding() const { return 4; }
    const FtpServerConfig &config() const { return config_; }
    const FtpPathResolver &resolver() const { return *resolver_; }
    // The resolver for work away from the loop, which may outlive the server.
    std::shared_ptr<const FtpPathResolver> sharedResolver() const { return resolver_; }
    boost::asio::io_context &ioContext() { return io_; }

private:
    FtpServer(boost::asio::io_context &io, FtpServerConfig config);
    void didAccept(platform::net::TcpSocketPtr socket);
    // With every place taken: ends the oldest connection not logged in of
    // the address with the most places, when it holds at least two more
    // than address does (own). True when a place was freed.
    bool madeRoomFor(const std::string &address, std::size_t own);
    void scheduleTimeoutCheck();

    boost::asio::io_context &io_;
    FtpServerConfig config_;
    std::shared_ptr<const FtpPathResolver> resolver_;
    platform::net::TcpListenerPtr listenSocket_;
    std::vector<std::shared_ptr<FtpConnection>> connections_;
    // Sockets left to close after their last replies, with the time by
    // which they are closed regardless and their peer's address.
    struct ClosingSocket {
        platform::net::TcpSocketPtr socket;
        double deadline;
        std::string address;
    };
    std::vector<ClosingSocket> closingSockets_;
    boost::asio::steady_timer timeoutTimer_;
};
