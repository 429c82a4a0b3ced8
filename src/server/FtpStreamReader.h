// FtpStreamReader: the streaming server's reader over the FTP client's stream
// read (FtpStreamWrapper): FTP, FTPS and SFTP servers, one ranged remote read
// per call, on the stream handle of the server's folder-listing session.
//
// Ownership: owns its FtpStreamWrapper; releasing the reader releases the
// wrapper, which cancels it.
//
// Threads: as StreamReader says. read() blocks its queue while the wrapper
// reads, and waits while another operation of the same server holds the
// folder-listing session. cancel() sets the wrapper's cancelled flag (an
// atomic), which stops a running transfer at libcurl's next callback.
#pragma once

#include "remote/FtpStreamWrapper.h"
#include "server/StreamReader.h"

class FtpStreamReader : public StreamReader {
public:
    explicit FtpStreamReader(FtpStreamWrapperPtr wrapper);
    ~FtpStreamReader() override;

    // The factory the streaming server uses by default: a reader for a file
    // on a server of the FTP family; null for any other kind of server.
    static StreamReaderPtr make(const ServerInfoPtr &server, const KQMetadataPtr &file);

    // Moves the wrapper's position to offset and reads length bytes there;
    // the bytes come over in one piece when the read ends.
    uint64_t read(uint64_t offset, uint32_t length, const BytesHandler &onBytes) override;
    void cancel() override;

    const FtpStreamWrapperPtr &wrapper() const { return wrapper_; }

private:
    const FtpStreamWrapperPtr wrapper_;
};
