// StreamReader: what the streaming server needs of the remote client to play
// one remote file: a synchronous read of a byte range that hands over the
// bytes as they arrive, and a cancel that stops a read in progress. One
// reader serves one HTTP answer.
//
// Threads: read() runs on the calling thread (a queue of the HTTP server)
// and blocks until the range has been read, the read failed or it was
// cancelled; one read at a time. cancel() may be called from any thread, also
// while read() runs, and then makes read() return at the next block the
// remote side delivers; every later read() delivers nothing.
#pragma once

#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class StreamReader {
public:
    virtual ~StreamReader() = default;

    // Receives the bytes of a read in order, on the reading thread.
    using BytesHandler = std::function<void(std::string_view bytes)>;

    // Reads up to length bytes of the file starting at offset, giving them
    // to onBytes as they come. Answers how many bytes were given: length
    // when the read completed; fewer (or 0) when it failed, was cancelled or
    // met the end of the file. A length of 0 reads nothing and contacts
    // nobody.
    virtual uint64_t read(uint64_t offset, uint32_t length, const BytesHandler &onBytes) = 0;

    // Stops the read in progress and every later one. Any thread.
    virtual void cancel() = 0;
};

using StreamReaderPtr = std::shared_ptr<StreamReader>;

// Makes the reader of one file on one server; null when the server cannot be
// read this way. Called on the HTTP server's queues.
using StreamReaderFactory = std::function<StreamReaderPtr(const ServerInfoPtr &server, const KQMetadataPtr &file)>;
