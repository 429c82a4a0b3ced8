// Windows (IIS) LIST replies as the FTP client reads them: the reply decoded
// in the server charset (line by line when it does not decode as a whole),
// told apart by its first line, and parsed in fixed columns; with and without
// a server charset (see ListingFuzzKit.h).
#include "ListingFuzzKit.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    listingfuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    auto &probe = listingfuzz::probeFor(data[0]);
    const std::string reply(fuzzkit::text(data + 1, size - 1));
    const std::vector<std::string> lines = probe.decodedReplyLines(reply);
    FtpWrapper::isDosFormat(lines);
    listingfuzz::checkEntries(probe, probe.parseIISFolderListingWithFolderPath(lines, listingfuzz::kFolderURL));
    return 0;
}
