// MLSD replies through the FTP client's MLSD parser, with and without a
// server charset (see ListingFuzzKit.h).
#include "ListingFuzzKit.h"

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
    listingfuzz::checkEntries(probe, probe.parseMLSDListingWithFolderPath(reply, listingfuzz::kFolderURL));
    return 0;
}
