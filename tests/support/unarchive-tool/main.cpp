// unarchive-tool [--locale ID] ARCHIVE PARENT
//
// Extracts ARCHIVE into a new folder inside PARENT, as the local browser's
// "Unarchive" does, and prints the path of the folder made (an empty line
// when none could be made, and "not enough free space" on standard error
// when the extraction ran out of room). --locale sets the locale identifier that decodes
// names that are not UTF-8 ("ja_JP", "zh_CN", ...). Exit 0; 2 on bad usage.
#include "browser/FileCompressor.h"
#include "platform/foundation/Locale.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--locale") {
        platform::Locale::setCurrentLocaleIdentifierForTesting(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2 || args[0].empty() || args[1].empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: unarchive-tool [--locale ID] ARCHIVE PARENT\n");
        return 2;
    }
    FileCompressor compressor;
    auto folder = compressor.decompressFile(args[0], args[1]);
    std::printf("%s\n", folder ? folder->c_str() : "");
    if (compressor.ranOutOfSpace())
        std::fprintf(stderr, "not enough free space\n");
    return 0;
}
