// MLSD replies through the FTP client's MLSD parser, with and without a
// server charset (see ListingFuzzKit.h).
#include "ListingFuzzKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return listingfuzz::run(data, size, [](FtpWrapper &wrapper, const std::string &reply) {
        return wrapper.parseMLSDListingWithFolderPath(reply, listingfuzz::kFolderURL);
    });
}
