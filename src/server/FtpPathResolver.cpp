#include "server/FtpPathResolver.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace {

bool hasPrefixFolder(const std::string &path, const std::string &folder)
{
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

} // namespace

FtpPathResolver::FtpPathResolver(const std::string &root)
{
    if (auto real = platform::fs::existingRealPath(root))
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

std::string FtpPathResolver::composed(const std::string &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc || !platform::isValidUTF8(text))
        return text;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool FtpPathResolver::isAcceptableNewName(std::string_view name)
{
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return false;
    // A name of the form the application stages its own writes under would
    // be hidden at once and removed at the next start as a leftover.
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (platform::fs::isStagingName(name.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> FtpPathResolver::nameInFolder(const std::string &folder, const std::string &name) const
{
    struct stat st{};
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (::lstat((prefix + name).c_str(), &st) == 0)
        return name;
    const std::string wanted = composed(name);
    if (wanted != name && ::lstat((prefix + wanted).c_str(), &st) == 0)
        return wanted;
    // Only an entry stored in another form is left: the folder's index has
    // those, so a new or missing name never reads a folder of any size.
    return names_->find(folder, wanted);
}

std::optional<std::string> FtpPathResolver::existing(const std::string &virtualPath) const
{
    if (root_.empty())
        return std::nullopt;
    const std::string base = root_ == "/" ? "" : root_;
    std::string host = virtualPath == "/" ? root_ : base + virtualPath;
    auto real = platform::fs::existingRealPath(host);
    if (!real && !isRoot(virtualPath)) {
        // Some name holds other bytes than the entry it stands for: walk
        // down, matching each name as the listings show it.
        host = base;
        std::size_t start = 1;
        while (start <= virtualPath.size()) {
            auto end = virtualPath.find('/', start);
            if (end == std::string::npos)
                end = virtualPath.size();
            auto name = nameInFolder(host.empty() ? "/" : host, virtualPath.substr(start, end - start));
            if (!name)
                return std::nullopt;
            host += "/" + *name;
            start = end + 1;
        }
        real = platform::fs::existingRealPath(host);
    }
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
    std::string onDisk = nameInFolder(*parent, name).value_or(name);
    if (isHiddenEntry(*parent, onDisk))
        return std::nullopt;
    return (*parent == "/" ? std::string() : *parent) + "/" + onDisk;
}

bool FtpPathResolver::isProtectedTarget(std::string_view currentFolder, std::string_view argument) const
{
    std::string_view typed = argument;
    while (typed.size() > 1 && typed.back() == '/')
        typed.remove_suffix(1);
    const auto slash = typed.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? typed : typed.substr(slash + 1);
    if (last == "." || last == "..")
        return true;
    auto path = virtualPath(currentFolder, argument);
    if (!path)
        return false;
    if (isRoot(*path))
        return true;
    auto target = entry(*path);
    auto current = existing(std::string(currentFolder));
    return target && current && hasPrefixFolder(*current, *target);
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
