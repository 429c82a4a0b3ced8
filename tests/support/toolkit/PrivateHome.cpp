// Kept apart from the rest of the tool support, so that a tool needing only a
// private folder (ftpd-tool) links nothing of the remote code.
#include "tests/support/toolkit/ToolSupport.h"

#include <cstdlib>
#include <filesystem>

namespace toolsupport {

PrivateHome::PrivateHome(const std::string &prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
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
