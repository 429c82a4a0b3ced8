// GoogleDocsWrapper: the back end of protocol type 2 (Google Drive). It stands in for a service this
// system does not reach: every operation is the empty one inherited from
// BaseWrapper, so a caller gets no answer at all. It adds only the members
// below.
//
// Threads: any.
#pragma once

#include "remote/BaseWrapper.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class GoogleDocsWrapper : public BaseWrapper {
public:
    using BaseWrapper::BaseWrapper;
    // No entry.
    static KQMetadataPtr rootFolder();
    // No name.
    static std::optional<std::string> genFileNameWithMetadata(const KQMetadataPtr &entry);

    // Stored only; the proxy sets it before uploads to a type-2 server.
    int64_t uploadOption() const { return uploadOption_.load(); }
    void setUploadOption(int64_t option) { uploadOption_.store(option); }

private:
    std::atomic<int64_t> uploadOption_{0};
};
