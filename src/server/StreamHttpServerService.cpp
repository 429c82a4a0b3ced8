#include "server/StreamHttpServerService.h"

#include "server/FtpStreamReader.h"

#include <algorithm>

std::shared_ptr<StreamHttpServerService> StreamHttpServerService::sharedHttpServerService()
{
    // Made on first use and never destroyed: players may still be connected
    // while the process ends.
    static auto *shared = new std::shared_ptr<StreamHttpServerService>(create());
    return *shared;
}

std::shared_ptr<StreamHttpServerService> StreamHttpServerService::create()
{
    auto service = std::shared_ptr<StreamHttpServerService>(new StreamHttpServerService());
    // The handler may use the service without owning it: stop() (also run by
    // the destructor) waits until every handler and body step has returned.
    auto *raw = service.get();
    service->setDefaultHandler("GET", [raw](const platform::net::HttpRequest &request) {
        return raw->handleGetRequest(request);
    });
    return service;
}

StreamHttpServerService::StreamHttpServerService() : readerFactory_(&FtpStreamReader::make) {}

StreamHttpServerService::~StreamHttpServerService()
{
    // Before the list and the selection go: answers still running call back
    // into them when they close.
    stop();
}

bool StreamHttpServerService::startServer()
{
    try {
        if (isRunning())
            stop();
        online_ = false;
        if (auto error = start(port_, "127.0.0.1"))
            return false;
        online_ = true;
        return true;
    } catch (...) {
        online_ = false;
        return false;
    }
}

bool StreamHttpServerService::stopServer()
{
    bool ok = true;
    try {
        stop();
    } catch (...) {
        ok = false;
    }
    online_ = false;
    return ok;
}

void StreamHttpServerService::setServerInfo(ServerInfoPtr serverInfo)
{
    std::lock_guard lock(listMutex_);
    serverInfo_ = std::move(serverInfo);
}

void StreamHttpServerService::setMetadata(KQMetadataPtr metadata)
{
    std::lock_guard lock(listMutex_);
    for (const auto &response : responseList_)
        response->setCancelled(true);
    responseList_.clear();
    metadata_ = std::move(metadata);
    ++selectionGeneration_;
}

ServerInfoPtr StreamHttpServerService::serverInfo() const
{
    std::lock_guard lock(listMutex_);
    return serverInfo_;
}

KQMetadataPtr StreamHttpServerService::metadata() const
{
    std::lock_guard lock(listMutex_);
    return metadata_;
}

void StreamHttpServerService::setStreamReaderFactory(StreamReaderFactory factory)
{
    std::lock_guard lock(listMutex_);
    readerFactory_ = std::move(factory);
}

platform::net::HttpResponsePtr StreamHttpServerService::handleGetRequest(const platform::net::HttpRequest &request)
{
    ServerInfoPtr server;
    KQMetadataPtr file;
    StreamReaderFactory factory;
    uint64_t generation = 0;
    {
        std::lock_guard lock(listMutex_);
        server = serverInfo_;
        file = metadata_;
        factory = readerFactory_;
        generation = selectionGeneration_;
    }
    if (!server || server->protocolType() != ServerProtocolFTP || !file)
        return nullptr;

    // The reader is made outside the lock (it may look up the server's
    // session); the answer is listed only if the file is still the selected
    // one, so a new selection can never miss it.
    auto response = WebServerWrapperResponse::responseWithServerInfoMetaRange(server, file, request.range, factory);
    std::lock_guard lock(listMutex_);
    if (generation != selectionGeneration_) {
        response->setCancelled(true); // the file changed meanwhile: its open fails (500)
        return response;
    }
    response->setCloseHandler([this](WebServerWrapperResponse *closed) { unlist(closed); });
    responseList_.push_back(response);
    return response;
}

void StreamHttpServerService::unlist(WebServerWrapperResponse *response)
{
    std::lock_guard lock(listMutex_);
    std::erase_if(responseList_, [response](const WebServerWrapperResponsePtr &listed) { return listed.get() == response; });
}

size_t StreamHttpServerService::openResponseCount() const
{
    std::lock_guard lock(listMutex_);
    return responseList_.size();
}
