// Kept apart from the rest of the tool support, so that a tool needing only a
// private folder (ftpd-tool) links nothing of the remote code.
#include "tests/support/toolkit/ToolSupport.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace toolsupport {

namespace {

const char *const kMemoryFolder = "/dev/shm";

} // namespace

PrivateHome::PrivateHome(const std::string &prefix, Place place)
{
    std::error_code ec;
    std::filesystem::path parent;
    if (place == Place::InMemory && std::filesystem::is_directory(kMemoryFolder, ec) &&
        ::access(kMemoryFolder, W_OK | X_OK) == 0)
        parent = kMemoryFolder;
    else
        parent = std::filesystem::temp_directory_path();
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

PrivateHome::~PrivateHome()
{
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

} // namespace toolsupport
