/*
 * Gives the empty answers of the SMB backend and keeps one piece of real state, the stream path,
 * behind its own mutex.
 */
#include "remote/SMBWrapper.h"

bool SMBWrapper::isIpAddress(const std::string &)
{
    return false;
}

std::vector<std::string> SMBWrapper::scanSMBServer()
{
    return {};
}

std::optional<bool> SMBWrapper::isSmbServer(const std::string &)
{
    return std::nullopt;
}

KQMetadataPtr SMBWrapper::rootFolderWithServerInfo(const ServerInfoPtr &)
{
    return nullptr;
}

std::shared_ptr<SMBWrapper> SMBWrapper::initWithServerInfoWithStreamFilePath(const ServerInfoPtr &,
                                                                             const std::string &)
{
    return nullptr;
}

std::string SMBWrapper::streamFilePath() const
{
    // The return value is copied while the lock is held, so a setter on another thread cannot
    // change it midway.
    std::lock_guard lock(pathMutex_);
    return streamFilePath_;
}

void SMBWrapper::setStreamFilePath(std::string path)
{
    std::lock_guard lock(pathMutex_);
    streamFilePath_ = std::move(path);
}
