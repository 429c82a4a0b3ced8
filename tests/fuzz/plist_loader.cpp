// Property-list files (XML and binary) through the editor engine's loader:
// the file read, parsed by libplist and converted node by node.
#include "FuzzKit.h"

#include <plist/load.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string path = fuzzkit::writeScratchFile("input.plist", fuzzkit::text(data, size));
    plist::dict_t dict = plist::load_file(path);
    (void)dict;
    return 0;
}
