// Windows (IIS) LIST replies as the FTP client reads them: the reply decoded
// in the server charset (line by line when it does not decode as a whole),
// told apart by its first line, and parsed in fixed columns; with and without
// a server charset (see ListingFuzzKit.h).
#include "ListingFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return listingfuzz::run(data, size, [](FtpWrapper &wrapper, const std::string &reply) {
        const std::vector<std::string> lines = wrapper.decodedReplyLines(reply);
        FtpWrapper::isDosFormat(lines);
        return wrapper.parseIISFolderListingWithFolderPath(lines, listingfuzz::kFolderURL);
    });
}
