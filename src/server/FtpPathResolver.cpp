#include "server/FtpPathResolver.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace {

std::optional<std::string> realPathOf(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool hasPrefixFolder(const std::string &path, const std::string &folder)
{
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

} // namespace

FtpPathResolver::FtpPathResolver(const std::string &root)
{
    if (auto real = realPathOf(root))
        root_ = *real;
    if (!root_.empty())
        hidden_ = (root_ == "/" ? std::string() : root_) + "/" + kHiddenFolderName;
}

std::optional<std::string> FtpPathResolver::virtualPath(std::string_view currentFolder,
                                                        std::string_view argument) const
{
    if (argument.find('\0') != std::string_view::npos || currentFolder.find('\0') != std::string_view::npos)
        return std::nullopt; // the system would read a shorter path than was checked
    std::vector<std::string_view> parts;
    auto push = [&](std::string_view text) -> bool {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('/', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view part = text.substr(start, end - start);
            if (part.empty() || part == ".") {
                // nothing
            } else if (part == "..") {
                if (parts.empty())
                    return false; // would climb above the root
                parts.pop_back();
            } else {
                parts.push_back(part);
            }
            start = end + 1;
        }
        return true;
    };
    if (argument.empty() || argument.front() != '/') {
        if (!push(currentFolder))
            return std::nullopt;
    }
    if (!push(argument))
        return std::nullopt;
    if (!parts.empty() && parts.front() == kHiddenFolderName)
        return std::nullopt;
    std::string result;
    for (auto part : parts) {
        result += '/';
        result += part;
    }
    if (result.empty())
        result = "/";
    return result;
}

bool FtpPathResolver::isInside(const std::string &realPath) const
{
    if (root_.empty())
        return false;
    bool inside = root_ == "/" ? !realPath.empty() && realPath.front() == '/' : hasPrefixFolder(realPath, root_);
    return inside && !hasPrefixFolder(realPath, hidden_);
}

bool FtpPathResolver::isHiddenEntry(const std::string &folderRealPath, std::string_view name) const
{
    return folderRealPath == root_ && name == kHiddenFolderName;
}

std::optional<std::string> FtpPathResolver::existing(const std::string &virtualPath) const
{
    if (root_.empty())
        return std::nullopt;
    std::string host = virtualPath == "/" ? root_ : (root_ == "/" ? "" : root_) + virtualPath;
    auto real = realPathOf(host);
    if (!real || !isInside(*real))
        return std::nullopt;
    return real;
}

std::optional<std::string> FtpPathResolver::entry(const std::string &virtualPath) const
{
    if (root_.empty() || isRoot(virtualPath))
        return std::nullopt;
    std::string name = lastComponent(virtualPath);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    auto parent = existing(parentPath(virtualPath));
    if (!parent)
        return std::nullopt;
    struct stat st{};
    if (::stat(parent->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    if (isHiddenEntry(*parent, name))
        return std::nullopt;
    return (*parent == "/" ? std::string() : *parent) + "/" + name;
}

std::string FtpPathResolver::lastComponent(const std::string &virtualPath)
{
    auto slash = virtualPath.rfind('/');
    return slash == std::string::npos ? virtualPath : virtualPath.substr(slash + 1);
}

std::string FtpPathResolver::parentPath(const std::string &virtualPath)
{
    auto slash = virtualPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return virtualPath.substr(0, slash);
}
