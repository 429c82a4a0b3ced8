/*
 * Maps the paths a client names to real paths below one root folder, in two stages. virtualPath()
 * works on text alone, resolving . and .. and refusing what climbs above the root. existing(),
 * entry() and makeFolders() then walk such a path from the root name by name, holding a descriptor
 * of the place reached so that the next look-up is relative to it. Links are followed only to
 * targets inside the root, and the hidden folder directly below it is refused in both stages. If
 * the root cannot be resolved, root_ stays empty and no walk starts.
 */
#include "server/FtpPathResolver.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Matches whole names: for the folder /srv/ftp, both /srv/ftp and /srv/ftp/a pass, but /srv/ftpold
// does not, because an o follows the prefix instead of a slash.
bool hasPrefixFolder(const std::string &path, const std::string &folder)
{
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

} // namespace

FtpPathResolver::FtpPathResolver(const std::string &root)
{
    // The resolved form is kept because isInside() compares it, as text, with paths whose links
    // are resolved.
    if (auto real = platform::fs::existingRealPath(root))
        root_ = *real;
    if (!root_.empty())
        hidden_ = (root_ == "/" ? std::string() : root_) + "/" + kHiddenFolderName;
}

// Applies a relative argument on top of the current folder, without touching the disk: from /a/b,
// the argument ../c pushes a and b, drops b and pushes c, which gives /a/c. An empty argument
// gives the current folder.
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
                // Refused at the step that climbs, even if later names would lead back down: from
                // /, the argument ../a fails at its first part.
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
    // Tested after .. is resolved, so a detour such as x/../ before the hidden name is caught too.
    // Deeper down, the same name is an ordinary one.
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
    // A root of / needs its own test, since hasPrefixFolder() would expect a slash at index 1 and
    // so refuse /home.
    bool inside = root_ == "/" ? !realPath.empty() && realPath.front() == '/' : hasPrefixFolder(realPath, root_);
    return inside && !hasPrefixFolder(realPath, hidden_);
}

bool FtpPathResolver::isHiddenEntry(const std::string &folderRealPath, std::string_view name) const
{
    return folderRealPath == root_ && name == kHiddenFolderName;
}

// Gives the NFC form, in which e followed by U+0301 becomes the single U+00E9. Text that is not
// valid UTF-8, or that ICU fails on, comes back unchanged and can still be looked up by its bytes.
std::string FtpPathResolver::composed(const std::string &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc || !platform::isValidUTF8(text))
        return text;
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    // ICU functions do nothing when handed a failed status, so an error left by isNormalized() is
    // cleared first.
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
    // As unsigned values, bytes from 0x80 up pass and UTF-8 names are accepted; as signed ones
    // they would be negative and fail the first test.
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

namespace {

// Joins a name to a real folder path.
std::string joined(const std::string &folder, const std::string &name)
{
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

} // namespace

FtpPathResolver::Walk::~Walk()
{
    // A walk that was not opened has a negative fd and nothing to close.
    if (fd >= 0)
        ::close(fd);
}

bool FtpPathResolver::startWalk(Walk &walk) const
{
    if (root_.empty())
        return false;
    // O_PATH gives a handle for look-ups below the folder and needs no read permission on the
    // folder itself.
    walk.fd = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    walk.real = root_;
    return walk.fd >= 0;
}

// Finds the spelling under which a name is stored: first the bytes as sent, then their NFC form,
// then the index. On success st describes the entry itself and not a link's target, which
// descend() relies on to recognise links.
std::optional<std::string> FtpPathResolver::nameInFolder(const Walk &folder, const std::string &name,
                                                         struct stat &st) const
{
    if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    const std::string wanted = composed(name);
    if (wanted != name && ::fstatat(folder.fd, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return wanted;
    // Only an entry stored in another form is left: the folder's index has
    // those, so a new or missing name never reads a folder of any size.
    auto other = names_->find(folder.real, wanted);
    if (!other || ::fstatat(folder.fd, other->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return other;
}

// Moves the walk one level down, replacing fd and real together so that both stand for the same
// entry. On failure the walk stays where it was. The entry may be a file, as neither open asks for
// a folder.
bool FtpPathResolver::descend(Walk &walk, const std::string &onDisk, const struct stat &st) const
{
    if (isHiddenEntry(walk.real, onDisk))
        return false;
    std::string real = joined(walk.real, onDisk);
    int fd = -1;
    if (S_ISLNK(st.st_mode)) {
        // A link is followed where its target stays inside the root; its
        // real path is resolved from the system's root, once, here only.
        auto target = platform::fs::existingRealPath(real);
        if (!target || !isInside(*target))
            return false;
        real = *target;
        fd = ::open(real.c_str(), O_PATH | O_CLOEXEC);
    } else {
        // If the entry has become a link since st was read, O_PATH with O_NOFOLLOW opens the link
        // itself and not its target, and a look-up below it fails.
        fd = ::openat(walk.fd, onDisk.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    ::close(walk.fd);
    walk.fd = fd;
    walk.real = std::move(real);
    return true;
}

// For /a/b, start goes 0, 1, 3, 5: the empty name before the first slash is skipped, then a and b
// are entered. On failure start is left at the name that could not be entered.
bool FtpPathResolver::walkTo(Walk &walk, std::string_view virtualPath, std::size_t &start) const
{
    // Each name is looked up in the folder opened just before it, so a path
    // costs a look-up or two per level, however deep it goes.
    while (start < virtualPath.size()) {
        auto end = virtualPath.find('/', start);
        if (end == std::string_view::npos)
            end = virtualPath.size();
        const std::string name(virtualPath.substr(start, end - start));
        if (!name.empty()) {
            struct stat st{};
            auto onDisk = nameInFolder(walk, name, st);
            if (!onDisk || !descend(walk, *onDisk, st))
                return false;
        }
        start = end + 1;
    }
    return true;
}

// A link in the last place is followed too, so the result is the target's real path; entry() names
// the link itself.
std::optional<std::string> FtpPathResolver::existing(const std::string &virtualPath) const
{
    Walk walk;
    std::size_t start = 0;
    if (!startWalk(walk) || !walkTo(walk, virtualPath, start) || !isInside(walk.real))
        return std::nullopt;
    return std::move(walk.real);
}

// The parent must exist, but the entry need not: a name not found keeps the spelling it was given.
std::optional<std::string> FtpPathResolver::entry(const std::string &virtualPath) const
{
    if (root_.empty() || isRoot(virtualPath))
        return std::nullopt;
    std::string name = lastComponent(virtualPath);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    Walk parent;
    std::size_t start = 0;
    if (!startWalk(parent) || !walkTo(parent, parentPath(virtualPath), start) || !isInside(parent.real))
        return std::nullopt;
    struct stat st{};
    // The walk can end at a file, which holds no entries.
    if (::fstat(parent.fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    if (isHiddenEntry(parent.real, name))
        return std::nullopt;
    std::string onDisk = nameInFolder(parent, name, st).value_or(name);
    // Tested again because the stored spelling can differ from the one given.
    if (isHiddenEntry(parent.real, onDisk))
        return std::nullopt;
    return joined(parent.real, onDisk);
}

// Succeeds as well when all the folders exist already. For /a/b/c with only a present, a is
// entered, b is looked up and made, and c is made without a look-up. Folders made before a failure
// stay.
bool FtpPathResolver::makeFolders(const std::string &virtualPath) const
{
    Walk walk;
    if (isRoot(virtualPath) || !startWalk(walk))
        return false;
    // Once a level has been made here, every level below it is new: it is
    // made at once, without a look-up.
    bool made = false;
    bool lookedAgain = false;
    std::size_t start = 0;
    while (start < virtualPath.size()) {
        auto end = virtualPath.find('/', start);
        if (end == std::string::npos)
            end = virtualPath.size();
        const std::string name = virtualPath.substr(start, end - start);
        if (name.empty()) {
            start = end + 1;
            continue;
        }
        struct stat st{};
        if (!made) {
            if (auto onDisk = nameInFolder(walk, name, st)) {
                if (!descend(walk, *onDisk, st) || ::fstat(walk.fd, &st) != 0 || !S_ISDIR(st.st_mode))
                    return false;
                lookedAgain = false;
                start = end + 1;
                continue;
            }
        }
        // A folder whose real path the system could not take would be made
        // and then never be reached again.
        if (isHiddenEntry(walk.real, name) || joined(walk.real, name).size() >= PATH_MAX)
            return false;
        if (::mkdirat(walk.fd, name.c_str(), 0755) != 0) {
            // The name appeared after the look-up, or inside a folder just made. It gets one more
            // look-up; a second EEXIST for the same name gives up, so the loop cannot go on
            // forever.
            if (errno != EEXIST || lookedAgain)
                return false;
            // Made beside us just now: looked up as any other.
            made = false;
            lookedAgain = true;
            continue;
        }
        made = true;
        lookedAgain = false;
        // The failed look-up left no usable st, and descend() needs the entry's type to choose its
        // way.
        if (::fstatat(walk.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            !descend(walk, name, st))
            return false;
        start = end + 1;
    }
    return isInside(walk.real);
}

// True for a target that is the root, the current folder or a folder above it, and for an argument
// ending in . or .. whatever it resolves to. The latter is read from the typed text, because
// virtualPath() resolves those names away.
bool FtpPathResolver::isProtectedTarget(std::string_view currentFolder, std::string_view argument) const
{
    std::string_view typed = argument;
    // Makes a/../ count as ending in .., while a lone / is kept.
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
    // With the current folder at /a/b, the targets /a and /a/b are protected and /a/bc is not.
    return target && current && hasPrefixFolder(*current, *target);
}

// A path ending in a slash gives an empty name, which entry() refuses.
std::string FtpPathResolver::lastComponent(const std::string &virtualPath)
{
    auto slash = virtualPath.rfind('/');
    return slash == std::string::npos ? virtualPath : virtualPath.substr(slash + 1);
}

// /a/b gives /a, while /a and / both give /.
std::string FtpPathResolver::parentPath(const std::string &virtualPath)
{
    auto slash = virtualPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return virtualPath.substr(0, slash);
}
