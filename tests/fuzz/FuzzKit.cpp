#include "FuzzKit.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fuzzkit {

const std::string &scratchFolder()
{
    // Never destroyed: the handler that removes the folder runs at exit,
    // after the destructors of statics made before it was registered.
    static const std::string &folder = *new std::string([] {
        std::string pattern = (std::filesystem::temp_directory_path() / "mordax-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            fail("cannot make the scratch folder", pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return pattern;
    }());
    return folder;
}

std::string writeScratchFile(const std::string &name, std::string_view bytes)
{
    const std::string path = scratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        fail("cannot write the scratch file", path);
    return path;
}

} // namespace fuzzkit
