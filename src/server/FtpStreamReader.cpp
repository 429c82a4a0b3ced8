/*
 * Turns a stateful wrapper, which keeps a current position, into independent ranged reads: a read
 * first places the position, then fetches the bytes and passes them on in one call.
 */
#include "server/FtpStreamReader.h"

#include <limits>

FtpStreamReader::FtpStreamReader(FtpStreamWrapperPtr wrapper) : wrapper_(std::move(wrapper)) {}

FtpStreamReader::~FtpStreamReader()
{
    // The constructor accepts a null wrapper, so this checks; make() itself returns null before
    // building a reader without one.
    if (wrapper_)
        wrapper_->setCancelled(true);
}

StreamReaderPtr FtpStreamReader::make(const ServerInfoPtr &server, const KQMetadataPtr &file)
{
    if (!server || !file || server->protocolType() != ServerProtocolFTP)
        return nullptr;
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(server, file);
    if (!wrapper)
        return nullptr;
    return std::make_shared<FtpStreamReader>(std::move(wrapper));
}

uint64_t FtpStreamReader::read(uint64_t offset, uint32_t length, const BytesHandler &onBytes)
{
    // The wrapper's position is signed; no file reaches past it.
    if (length == 0 || offset > uint64_t(std::numeric_limits<int64_t>::max()))
        return 0;
    wrapper_->setOffset(int64_t(offset));
    std::string bytes = wrapper_->readDataOfLength(length);
    // A longer reply is cut, so the returned count stays within length.
    if (bytes.size() > length)
        bytes.resize(length);
    if (!bytes.empty())
        onBytes(bytes);
    return bytes.size();
}

void FtpStreamReader::cancel()
{
    wrapper_->setCancelled(true);
}
