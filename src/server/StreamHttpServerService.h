// StreamHttpServerService: the local HTTP server that lets the device's
// players stream the one remote media file selected for playing. Every GET,
// whatever its path, is answered with that file, in the requested byte
// range, read from its FTP-family server through the remote client's stream
// read (one WebServerWrapperResponse per request).
//
// It listens on 127.0.0.1 only (port 26002 unless setPort() says otherwise)
// and announces nothing on the network.
//
// Threads:
// - sharedHttpServerService() may be called from any thread.
// - startServer(), stopServer(), setPort(), setServerInfo(), setMetadata()
//   and setStreamReaderFactory() are called on the main thread (one owning
//   thread in tests and tools).
// - The GET handler runs on the HTTP server's queues, several at once.
// - The selection (server and file) and responseList are guarded by one lock:
//   the handler reads the selection and lists its answer under it, and
//   setMetadata() cancels and unlists every open answer and replaces the file
//   under it, so no answer for a replaced file can escape the cancel.
//
// Ownership: one shared instance for the life of the process (tests may make
// their own). responseList holds each open answer until it closes.
#pragma once

#include "platform/net/HttpServer.h"
#include "server/StreamReader.h"
#include "server/WebServerWrapperResponse.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

inline constexpr uint16_t kStreamServerPort = 26002;

class StreamHttpServerService : public platform::net::HttpServer,
                                public std::enable_shared_from_this<StreamHttpServerService> {
public:
    // The shared instance, made on first use: stopped, nothing selected, and
    // the GET handler installed.
    static std::shared_ptr<StreamHttpServerService> sharedHttpServerService();

    // A separate instance (tests). The reader factory defaults to the remote
    // client's stream read.
    static std::shared_ptr<StreamHttpServerService> create();
    ~StreamHttpServerService() override;

    // Stops the server if it runs, then listens on 127.0.0.1 at port().
    // true and isOnline() on success; false (isOnline() stays false) when the
    // port cannot be had or starting raised an exception.
    bool startServer();
    // Stops the server (open answers are cancelled) and clears isOnline();
    // false when stopping raised an exception (which goes no further).
    bool stopServer();
    bool isOnline() const { return online_.load(); }

    // The port startServer() listens on: kStreamServerPort by default; 0
    // takes any free port (listeningPort() then tells which).
    void setPort(uint16_t port) { port_ = port; }
    uint16_t port() const { return port_; }
    uint16_t listeningPort() const { return platform::net::HttpServer::port(); }

    // The selection. setServerInfo: selects the server and nothing else.
    // setMetadata: cancels every open answer, empties responseList and
    // selects the file, all under the list lock.
    void setServerInfo(ServerInfoPtr serverInfo);
    void setMetadata(KQMetadataPtr metadata);
    ServerInfoPtr serverInfo() const;
    KQMetadataPtr metadata() const;

    // How answers read the remote file (default: FtpStreamReader::make, the
    // FTP client's stream read).
    void setStreamReaderFactory(StreamReaderFactory factory);

    // The default GET handler: an answer for the selected server and file
    // when a server of the FTP family is selected, else none (status 500).
    platform::net::HttpResponsePtr handleGetRequest(const platform::net::HttpRequest &request);

    // Open answers right now (listed and not yet closed).
    size_t openResponseCount() const;

protected:
    StreamHttpServerService();

private:
    void unlist(WebServerWrapperResponse *response);

    std::atomic<bool> online_{false};
    uint16_t port_ = kStreamServerPort;
    mutable std::mutex listMutex_; // guards the selection and responseList_
    ServerInfoPtr serverInfo_;
    KQMetadataPtr metadata_;
    std::vector<WebServerWrapperResponsePtr> responseList_;
    uint64_t selectionGeneration_ = 0; // bumped by every setMetadata
    StreamReaderFactory readerFactory_;
};

using StreamHttpServerServicePtr = std::shared_ptr<StreamHttpServerService>;
