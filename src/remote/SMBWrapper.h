// SMBWrapper: the back end of protocol type 3 (SMB). It stands in for a service this
// system does not reach: every operation is the empty one inherited from
// BaseWrapper, so a caller gets no answer at all. It adds only the members
// below.
//
// Threads: any.
#pragma once

#include "remote/BaseWrapper.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class SMBWrapper : public BaseWrapper {
public:
    using BaseWrapper::BaseWrapper;

    static bool isIpAddress(const std::string &text);
    // Finds nothing.
    static std::vector<std::string> scanSMBServer();
    // No answer.
    static std::optional<bool> isSmbServer(const std::string &address);
    // No entry.
    static KQMetadataPtr rootFolderWithServerInfo(const ServerInfoPtr &serverInfo);
    // Makes no stream reader.
    static std::shared_ptr<SMBWrapper> initWithServerInfoWithStreamFilePath(const ServerInfoPtr &serverInfo,
                                                                            const std::string &streamFilePath);

    // The empty stream reader: no length, no position, no bytes.
    uint64_t contentLength() const { return 0; }
    int64_t offset() const { return 0; }
    void setOffset(int64_t) {}
    std::optional<std::string> readDataOfLength(uint32_t) { return std::nullopt; }

    std::string streamFilePath() const;
    void setStreamFilePath(std::string path);

private:
    mutable std::mutex pathMutex_;
    std::string streamFilePath_;
};
