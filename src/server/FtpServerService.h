// FtpServerService: the one object the rest of the application talks to about
// the built-in FTP server. It starts the server over the documents folder on
// the sharing interface's address (NetworkHelper), stops it, and tells
// whether it runs. Uploaded images get their thumbnails on a serial queue of
// their own.
//
// Ownership: one shared instance for the life of the process; it owns the
// running FtpServer.
//
// Threads: main thread only (the server's sockets run on the main loop).
#pragma once

#include "server/FtpServer.h"

#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Posted on the main thread when stopServer stops a running server (a
// user's Stop, the move to the background, termination): whatever shows the
// server's address goes with it.
inline constexpr const char *kFtpServerDidStopNotification = "FtpServerDidStopNotification";

class FtpServerService {
public:
    static FtpServerService &sharedFtpServerService();

    // Starts the server when the sharing interface has an address; does
    // nothing while it already runs.
    void startServer();
    // Drops every connection and closes the listener, then posts
    // kFtpServerDidStopNotification when a server was running; the idle
    // timer goes back on.
    void stopServer();

    bool online() const { return online_; }
    // The address the last start found ("error" when none), nullopt after a
    // stop.
    const std::optional<std::string> &localIPAddress() const { return localIPAddress_; }
    const std::shared_ptr<FtpServer> &ftpServer() const { return ftpServer_; }
    // The error of the last start that could not bind, nullopt otherwise.
    const platform::OptError &lastError() const { return lastError_; }
    // Whether the last start could not bind because the port was taken.
    bool lastStartFoundPortInUse() const;

    // The port the next start listens on (2121 unless changed; tests pass a
    // free one).
    void setPortNumber(uint16_t port) { port_ = port; }
    uint16_t portNumber() const { return port_; }

    // The configuration a start would use for the address: documents folder,
    // temporary folder, command map, the FTP account's check and the
    // thumbnail step. ftpd-tool runs its server with exactly this.
    static FtpServerConfig makeConfig(const std::string &address, uint16_t port);

    // The cached "screen_" and "thumb_" images of the documents follow what
    // clients do, on the service's serial queue and in the order they did
    // it, as the local browser keeps them: a stored file loses the images
    // of the file it replaced and, when it is an image, gets new ones; a
    // removed item loses its images; a renamed one takes them along.
    static void generateThumbnailsForStoredFile(const std::string &storedPath);
    static void removeImagesOfRemovedItem(const std::string &removedPath);
    static void moveImagesOfRenamedItem(const std::string &fromPath, const std::string &toPath);

private:
    FtpServerService() = default;

    bool online_ = false;
    std::optional<std::string> localIPAddress_;
    std::shared_ptr<FtpServer> ftpServer_;
    platform::OptError lastError_;
    uint16_t port_ = 2121;
};
