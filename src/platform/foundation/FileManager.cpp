/*
 * Carries out file and folder operations through POSIX calls and reports failures as error values
 * built from errno. copyItem, copyUserFileContents and writeFileAtomically share one path: the
 * bytes go to an exclusively created staging name beside the target, and a rename gives it the
 * target's name once it is whole. moveItem tries a plain rename first and takes the copying path,
 * followed by a removal, when the two places lie on different file systems. Staging names carry
 * the container's mark and digits of this process, so removeStagingLeftovers can tell what an
 * ended process left from work still under way. Copies and leftover removal ask processEnding
 * between steps, while removeItem runs to its end.
 */
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Container.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/UserFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>

namespace platform::fs {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    // -1 stands for nothing held, so the result of a failed open can be stored as it is and the
    // destructor skips it.
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Closes what is held before taking f, so f must not be the descriptor already held: its
    // number would be kept after the close.
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    // Hands the descriptor to the caller, who must close it. The copies use this to look at
    // close's result without the destructor closing the same number again, which might by then
    // belong to another file.
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

std::string quoted(const std::string &path) { return "\"" + path + "\""; }

Date dateFromTimespec(const timespec &ts)
{
    // The sum is a double: near 1.7 billion seconds, neighbouring values lie about 0.24
    // microseconds apart, so the last nanosecond digits are not kept.
    return dateFromUnixTime(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9);
}

timespec timespecFromDate(Date date)
{
    double unix = unixTimeFromDate(date);
    // Rounds down rather than towards zero, so the fraction is not negative for dates before 1970:
    // -1.25 gives tv_sec -2 and tv_nsec 750000000.
    double whole = std::floor(unix);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>(std::llround((unix - whole) * 1e9));
    // Rounding can reach a full second, which tv_nsec must not hold: 5.9999999999 gives 5 and
    // 1000000000, carried here to 6 and 0.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

FileType fileTypeFromMode(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return FileType::Regular;
    case S_IFDIR: return FileType::Directory;
    case S_IFLNK: return FileType::Symlink;
    case S_IFCHR: return FileType::CharacterSpecial;
    case S_IFBLK: return FileType::BlockSpecial;
    case S_IFIFO: return FileType::Fifo;
    case S_IFSOCK: return FileType::Socket;
    default: return FileType::Unknown;
    }
}

FileAttributes attributesFromStat(const struct stat &st)
{
    // The caller's choice of stat or lstat decides what is described: isSymlink can be true only
    // for a result of lstat.
    FileAttributes a;
    a.size = static_cast<uint64_t>(st.st_size);
    a.modificationDate = dateFromTimespec(st.st_mtim);
    a.creationDate = dateFromTimespec(st.st_ctim);
    a.type = fileTypeFromMode(st.st_mode);
    a.isDirectory = S_ISDIR(st.st_mode);
    a.isSymlink = S_ISLNK(st.st_mode);
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type
    // bits that share st_mode.
    a.permissions = st.st_mode & 07777;
    a.ownerID = st.st_uid;
    a.groupID = st.st_gid;
    a.inode = st.st_ino;
    a.device = st.st_dev;
    a.linkCount = st.st_nlink;
    return a;
}

bool isDotOrDotDot(const char *name)
{
    // Compares byte by byte and stops at the first mismatch, so it does not read past the end of a
    // short name. Names such as ".a" or "..a" are ordinary entries.
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Names in an open folder (the descriptor is consumed), sorted.
std::optional<std::vector<std::string>> readNames(int dirFd, int *err)
{
    // On success the stream owns dirFd and closedir closes it. On failure it is still ours to
    // close, after errno has been saved, since close may change it.
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        *err = errno;
        ::close(dirFd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (dirent *entry = readdir(dir)) {
        if (!isDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
        // Cleared again for each entry, since storing the name may have changed errno.
        errno = 0;
    }
    int readErr = errno;
    closedir(dir);
    // A listing cut short is dropped as a whole, so a copy does not pass for complete with names
    // missing.
    if (readErr) {
        *err = readErr;
        return std::nullopt;
    }
    // readdir gives names in no set order; sorting by bytes makes copies and walks go in a
    // repeatable order, with "B" before "a".
    std::sort(names.begin(), names.end());
    return names;
}

// write may take fewer bytes than asked, so the loop goes on with the rest: if 4 of 10 are taken,
// the next call offers the last 6. On false, errno holds the reason and part of the data may be
// written. A size of 0 succeeds without a call.
bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal came before any byte was written, so the same call is simply made again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Bytes copied between two checks of the process's end: small enough that a
// quit never waits long for a copy, large enough to cost nothing.
constexpr size_t kCopyBlock = 4u << 20;

// Copies the first size bytes of one open file to another, read at their
// own offsets from the start (never from wherever the descriptor stands).
// Stops with ECANCELED once the process is ending, and fails with EIO when
// the file ends before size: a file cut short while it is copied gives no
// copy that reads as whole.
bool copyBytes(int in, int out, uint64_t size)
{
    // Counts the bytes copied and is also the offset of the next read. Writes go to the position
    // where out stands, which both ways of copying advance, so a change from one to the other part
    // way leaves no gap.
    uint64_t done = 0;
    bool plain = false; // copy_file_range is not taken between these two
    while (done < size) {
        if (processEnding()) {
            // No system call failed here, so errno is set by hand: the callers build their error
            // from it.
            errno = ECANCELED;
            return false;
        }
        // A file of 10 MiB is asked for as 4, 4 and 2 MiB. The remainder is compared in 64 bits
        // before it is narrowed to size_t.
        const size_t want = size - done > kCopyBlock ? kCopyBlock : size_t(size - done);
        ssize_t n;
        if (!plain) {
            // The call advances the offset it is given, so it gets a copy; done moves in one place
            // only, at the end of the round.
            loff_t at = loff_t(done);
            n = copy_file_range(in, &at, out, nullptr, want, 0);
            // These codes mean that this pair of files, or this system, does not offer the call,
            // not that the data is bad. done has not moved, so the plain way starts at the same
            // byte.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true; // fall back to plain reads and writes
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::pread(in, buffer, want < sizeof buffer ? want : sizeof buffer, off_t(done));
            // done advances only after the whole block has been written, so it does not count
            // bytes that were read but not stored.
            if (n > 0 && !writeAll(out, buffer, size_t(n)))
                return false;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The loop runs only while bytes are still due, so an end of file here means the file
        // shrank: with a size of 100 and a file cut to 60, the read at offset 60 gives 0.
        if (n == 0) {
            errno = EIO; // the file got shorter while it was copied
            return false;
        }
        done += uint64_t(n);
    }
    return true;
}

// Removes the entry `name` inside the open folder dirFd, recursing into
// folders through descriptors opened with O_NOFOLLOW so that a link swapped
// in for a folder is never entered.
// With untilEnding, a removal nothing waits for stops before its next
// entry once the process is ending (ECANCELED), leaving the rest.
OptError removeAt(int dirFd, const std::string &name, const std::string &displayPath, bool untilEnding = false)
{
    if (untilEnding && processEnding())
        return posixError(ECANCELED, "Cannot remove " + quoted(displayPath));
    struct stat st;
    // Looks at the entry itself, so a link to a folder is not taken for a folder: it goes to the
    // last unlinkat, which removes the link and leaves its target.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return posixError(errno, "Cannot remove " + quoted(displayPath));
    if (S_ISDIR(st.st_mode)) {
        int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            return posixError(errno, "Cannot remove " + quoted(displayPath));
        // readNames consumes the descriptor it is given, while the children still need this folder
        // open for their own removal, so it gets a duplicate.
        int dupFd = fcntl(sub, F_DUPFD_CLOEXEC, 0);
        if (dupFd < 0) {
            int e = errno;
            ::close(sub);
            return posixError(e, "Cannot remove " + quoted(displayPath));
        }
        // From here the folder is closed on every return. It stays open while its children are
        // removed, so one descriptor is in use per level of depth.
        Fd subFd(sub);
        int err = 0;
        // The names are read to the end before the first removal, so removals do not disturb a
        // listing in progress.
        auto names = readNames(dupFd, &err);
        if (!names)
            return posixError(err, "Cannot read folder " + quoted(displayPath));
        // Any other error stops the removal at once; what was removed before it stays removed.
        for (const auto &child : *names) {
            // A child that went meanwhile (its owner removed it while the
            // folder was read) is as good as removed; the folder still goes.
            if (auto e = removeAt(subFd.fd, child, displayPath + "/" + child, untilEnding); e && e->code != ENOENT)
                return e;
        }
        // Works only on an empty folder, so an item added after the listing makes this fail
        // instead of vanishing with the folder.
        if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0)
            return posixError(errno, "Cannot remove " + quoted(displayPath));
        return std::nullopt;
    }
    if (unlinkat(dirFd, name.c_str(), 0) != 0)
        return posixError(errno, "Cannot remove " + quoted(displayPath));
    return std::nullopt;
}

// Copies `from` to `to`; the target must not exist (every creation below is
// exclusive, so a target that appears meanwhile is not overwritten either).
// On failure *createdTarget says whether `to` was made (and so needs
// removing).
OptError copyRecursive(const std::string &from, const std::string &to, bool *createdTarget)
{
    *createdTarget = false;
    struct stat st;
    // Does not follow a link: a link is copied as a link, whatever it points to.
    if (lstat(from.c_str(), &st) != 0)
        return posixError(errno, "Cannot copy " + quoted(from));
    std::string what = "Cannot copy " + quoted(from) + " to " + quoted(to);

    if (S_ISLNK(st.st_mode)) {
        // st_size is the length of the link's text, but some file systems report 0, hence the
        // larger fallback. readlink adds no terminator, so the returned count sets the final
        // length: "a/b" gets a buffer of 4 and is cut to 3.
        std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        ssize_t n = readlink(from.c_str(), target.data(), target.size());
        if (n < 0)
            return posixError(errno, what);
        target.resize(size_t(n));
        if (symlink(target.c_str(), to.c_str()) != 0)
            return posixError(errno, what);
        *createdTarget = true;
        // Leaves the access time alone and dates the link itself, not its target. The result is
        // not looked at: a copy without its date still counts as made.
        timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return std::nullopt;
    }
    if (S_ISREG(st.st_mode)) {
        // Never waits at the open: a pipe swapped in after the look is
        // refused below, not waited on.
        Fd in(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.fd < 0)
            return posixError(errno, what);
        // The size of the file opened, not of whatever the name held at the
        // look before.
        struct stat opened;
        if (fstat(in.fd, &opened) != 0)
            return posixError(errno, what);
        if (!S_ISREG(opened.st_mode))
            return posixError(EINVAL, what);
        // Readable by the owner alone while it fills; the source's mode is given once the bytes
        // are in.
        Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0)
            return posixError(errno, what);
        *createdTarget = true;
        if (!copyBytes(in.fd, out.fd, uint64_t(opened.st_size)))
            return posixError(errno, what);
        // Comes after the writing, since writes can clear the set-user-ID and set-group-ID bits,
        // and is not narrowed by the umask as the mode given to open is.
        fchmod(out.fd, st.st_mode & 07777);
        // Set after the last write, which would otherwise renew the modification time.
        timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out.fd, times);
        // Some file systems report a failed write only at close, so the result decides whether the
        // copy counts.
        if (::close(out.release()) != 0)
            return posixError(errno, what);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        // The owner needs write access to fill the folder, even when the source is read-only, such
        // as 0555; the real mode follows after the children.
        if (mkdir(to.c_str(), 0700) != 0)
            return posixError(errno, what);
        *createdTarget = true;
        int dirFd = open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0)
            return posixError(errno, what);
        int err = 0;
        auto names = readNames(dirFd, &err);
        if (!names)
            return posixError(err, "Cannot read folder " + quoted(from));
        for (const auto &name : *names) {
            if (processEnding())
                return posixError(ECANCELED, what);
            // The child's flag is not passed on: this folder was already reported as created, and
            // the caller removes the whole tree from its top.
            bool created = false;
            if (auto e = copyRecursive(from + "/" + name, to + "/" + name, &created))
                return e;
        }
        // Mode and dates come last: a read-only mode could keep the children out, and each child
        // made would renew the folder's modification time.
        chmod(to.c_str(), st.st_mode & 07777);
        timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return std::nullopt;
    }
    // The pipe is made anew and the source is not opened, so nothing waits for a process at its
    // other end.
    if (S_ISFIFO(st.st_mode)) {
        if (mkfifo(to.c_str(), st.st_mode & 07777) != 0)
            return posixError(errno, what);
        *createdTarget = true;
        return std::nullopt;
    }
    // Sockets and devices are refused; one inside a folder makes the copy of the whole folder
    // fail.
    return posixError(ENOTSUP, what + " (special file)");
}

} // namespace

Error posixError(int code, const std::string &what)
{
    // ENOENT with "Cannot remove \"a\"" reads: Cannot remove "a": No such file or directory.
    return Error{kPOSIXErrorDomain, code, what + ": " + std::strerror(code)};
}

std::optional<std::string> existingRealPath(const std::string &path)
{
    // Given no buffer, realpath allocates one that must be freed. On failure errno is left as
    // realpath set it, and realPathOf reads it straight after the call to recognise a loop.
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string out(resolved);
    ::free(resolved);
    return out;
}

namespace {

// parts applied to base one by one, "." and "" skipped and ".." taking the
// last component off (never above "/").
std::string appendSpelled(std::string base, const std::vector<std::string> &parts, size_t from)
{
    // Expects a base that starts with "/" and touches no file system: "/a/b" with "..", "c" gives
    // "/a/c".
    for (size_t i = from; i < parts.size(); ++i) {
        const std::string &part = parts[i];
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            size_t slash = base.rfind('/');
            // Keeps the leading slash: "/a" becomes "/", and "/" stays "/".
            base.erase(slash == 0 ? 1 : slash);
            continue;
        }
        if (base.back() != '/')
            base += '/';
        base += part;
    }
    return base;
}

} // namespace

std::string realPathOf(const std::string &given)
{
    if (given.empty())
        return given;
    // As many links as the kernel follows in one path.
    constexpr int kLinksFollowed = 40;
    // A relative path is taken from the current folder, so its result depends on when the call is
    // made.
    std::string path = given.front() == '/' ? given : currentDirectoryPath() + "/" + given;
    // Each round either returns or replaces one dangling link by its target and starts over with
    // the new path.
    for (int links = 0;; ++links) {
        if (auto real = existingRealPath(path))
            return *real;
        // A loop is no place: nothing below it is followed further.
        const bool loop = errno == ELOOP;
        // ".." is kept here: it must apply to the real folder before it, which is known only once
        // the links there have been resolved.
        std::vector<std::string> parts;
        for (auto &part : path::pathComponents(path))
            if (part != "/" && part != ".")
                parts.push_back(std::move(part));
        // The deepest folder above that resolves ("/" always does);
        // parts[k] is then the first name that does not.
        size_t k = parts.size();
        std::string base = "/";
        // Tries ever shorter prefixes; the full path has just failed. For "/a/b/c/d" where only
        // "/a" exists, "/a/b/c" and "/a/b" fail, then "/a" resolves with k at 1, so "b" is the
        // first missing name. With k at 0 the base stays "/".
        while (k > 0) {
            --k;
            if (k == 0)
                break;
            std::string prefix;
            for (size_t i = 0; i < k; ++i)
                prefix += "/" + parts[i];
            if (auto real = existingRealPath(prefix)) {
                base = *real;
                break;
            }
        }
        // A dangling link: what is made through it is made at its target.
        if (!loop && links < kLinksFollowed && k < parts.size() && parts[k] != "..") {
            // Avoids a double slash when the base is the root.
            const std::string at = (base == "/" ? "" : base) + "/" + parts[k];
            struct stat st;
            char target[PATH_MAX];
            ssize_t n = 0;
            // A target that fills the whole buffer may have been cut short, so it is not followed.
            if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                (n = ::readlink(at.c_str(), target, sizeof target)) > 0 && size_t(n) < sizeof target) {
                std::string next(target, size_t(n));
                // A relative target counts from the folder holding the link: with "/r/l" pointing
                // to "x", the path "/r/l/f" becomes "/r/x/f".
                if (next.front() != '/')
                    next = (base == "/" ? "" : base) + "/" + next;
                for (size_t i = k + 1; i < parts.size(); ++i)
                    next += "/" + parts[i];
                path = std::move(next);
                continue;
            }
        }
        // Reached for names that do not exist, for loops and after too many links: the rest is
        // added by spelling alone, so the function always has an answer.
        return appendSpelled(base, parts, k);
    }
}

bool isInsideItem(const std::string &place, const std::string &item)
{
    // Only the item's parent is resolved. The last name stays as it is, so an item that is a link
    // stands for the link and not for its target.
    std::string parent = path::stringByDeletingLastPathComponent(item);
    const std::string name = path::lastPathComponent(item);
    std::string itself = name == "/" ? "/" : path::stringByAppendingPathComponent(realPathOf(parent.empty() ? "." : parent), name);
    const std::string target = realPathOf(place);
    // An item counts as inside itself. The added slash keeps neighbours apart: "/a/b/c" is inside
    // "/a/b", "/a/bc" is not.
    return itself == "/" || target == itself || target.rfind(itself + "/", 0) == 0;
}

bool existsAtPath(const std::string &path)
{
    // A dangling link exists by this test, as its name is taken. False also covers a failed look,
    // such as a parent folder that may not be searched.
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string &path, bool followLinks)
{
    // Any failure gives false, so false does not prove that the path is free or of another type.
    struct stat st;
    int rc = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string &path, bool followLinks)
{
    struct stat st;
    int rc = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    return rc == 0 && S_ISREG(st.st_mode);
}

bool isSymlink(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// access follows links and checks with the process's real user and group IDs. The answer holds for
// this moment only, so the operation itself must still handle a refusal.
bool isReadable(const std::string &path) { return access(path.c_str(), R_OK) == 0; }
bool isWritable(const std::string &path) { return access(path.c_str(), W_OK) == 0; }

OptError createDirectory(const std::string &path, bool withIntermediates, uint32_t mode)
{
    if (path.empty())
        return posixError(ENOENT, "Cannot create folder \"\"");
    std::string what = "Cannot create folder " + quoted(path);
    if (!withIntermediates) {
        // Without intermediates an existing folder is an error (EEXIST), so success means that
        // this call made it.
        if (mkdir(path.c_str(), mode) != 0)
            return posixError(errno, what);
        return std::nullopt;
    }
    std::string current = path.front() == '/' ? "/" : "";
    // Makes each level in turn, trying mkdir before looking, so a folder made by someone else
    // meanwhile does no harm. New parents get the same mode as the last folder, and those made
    // before a failure stay.
    for (const auto &component : path::pathComponents(path)) {
        if (component == "/")
            continue;
        current = path::stringByAppendingPathComponent(current, component);
        if (mkdir(current.c_str(), mode) == 0)
            continue;
        // Saved at once, because the stat below can overwrite errno.
        int err = errno;
        struct stat st;
        // An existing folder (or a link to one, for the parents) is fine.
        if (err == EEXIST && stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        // The name is taken by something that is not a folder, which ENOTDIR says more clearly
        // than EEXIST.
        return posixError(err == EEXIST ? ENOTDIR : err, what);
    }
    return std::nullopt;
}

namespace {

// rename(2) that never replaces the target; 0 or the errno value.
int renameNoReplace(const std::string &from, const std::string &to)
{
    // The kernel checks the target and renames in one step, so a target that appears at the last
    // moment is refused too.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    // EINVAL has two meanings: the file system does not know the flag, or a folder would move into
    // itself. The second is ruled out here, so it goes back to the caller as an error.
    if (err == EINVAL && existsAtPath(from) && !isInsideItem(to, from)) {
        // The file system cannot refuse replacement itself: check first.
        if (existsAtPath(to))
            return EEXIST;
        if (rename(from.c_str(), to.c_str()) == 0)
            return 0;
        err = errno;
    }
    return err;
}

} // namespace

OptError moveItem(const std::string &from, const std::string &to)
{
    std::string what = "Cannot move " + quoted(from) + " to " + quoted(to);
    const int err = renameNoReplace(from, to);
    if (err == 0)
        return std::nullopt;
    // Only a move across file systems is worth a copy; any other error would stand in its way too,
    // or says that the target exists.
    if (err != EXDEV)
        return posixError(err, what);

    // Another file system: copy (under a staging name beside the target,
    // renamed into place when whole), then remove the source. A copy cut
    // short, even by a killed process, therefore never lies under the
    // target's name, and a failure leaves the source as it was.
    if (auto e = copyItem(from, to))
        return Error{e->domain, e->code, what + ": " + std::strerror(e->code)};
    // The copy is whole by now and is not taken back, so after this error the item may exist in
    // both places, which the message says.
    if (auto e = removeItem(from))
        return Error{e->domain, e->code, "Moved " + quoted(from) + " to " + quoted(to) +
                                              " but cannot remove the original: " + std::strerror(e->code)};
    return std::nullopt;
}

OptError replaceItem(const std::string &from, const std::string &to)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return posixError(errno, "Cannot move " + quoted(from) + " to " + quoted(to));
    // rename(2) would also replace an empty folder with a folder.
    if (S_ISDIR(st.st_mode))
        return posixError(EISDIR, "Cannot move " + quoted(from) + " over " + quoted(to));
    // Takes the place of an existing file in one step. There is no copying here, so a source on
    // another file system fails with EXDEV.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return posixError(errno, "Cannot move " + quoted(from) + " over " + quoted(to));
    return std::nullopt;
}

namespace {

// Makes a copy under a staging name beside `to` (every creation in it is
// exclusive, so a name taken meanwhile is tried again with another one) and
// gives it the target's name only when whole; copy(staged, &created) makes
// it. The error names the item the user asked for, never the staging name.
OptError copyThroughStaging(const std::string &to, const std::string &what,
                            const std::function<OptError(const std::string &staged, bool *created)> &copy)
{
    // Spares a long copy that could not be put in place. The final rename refuses an existing
    // target again, for one that appears during the copy.
    if (existsAtPath(to))
        return posixError(EEXIST, what);
    std::string folder = path::stringByDeletingLastPathComponent(to);
    if (folder.empty())
        folder = ".";
    const std::string name = path::lastPathComponent(to);
    OptError error;
    std::string staged;
    // Goes round again only when the staging name was taken; the limit keeps a lasting EEXIST from
    // looping forever.
    for (int attempt = 0; attempt < 100; ++attempt) {
        staged = stagingPathFor(folder, name);
        bool created = false;
        error = copy(staged, &created);
        // Removes a partial copy only when this attempt made it: without the flag, the name may
        // belong to someone else.
        if (error && created)
            (void)removeItem(staged);
        // Ends on success, on a failure after the copy was begun, and on any error but a taken
        // name.
        if (!error || created || error->code != EEXIST)
            break;
    }
    if (!error) {
        // A target that appeared meanwhile gives EEXIST here; it is left alone and the finished
        // copy is thrown away.
        if (int err = renameNoReplace(staged, to)) {
            (void)removeItem(staged);
            return posixError(err, what);
        }
        return std::nullopt;
    }
    std::string message = error->localizedDescription;
    // Replaces each mention, so an error on a child reads as a path below the target. The search
    // goes on behind the inserted text, so it cannot find a match in what it has just put there.
    for (size_t at = message.find(staged); at != std::string::npos; at = message.find(staged, at + to.size()))
        message.replace(at, staged.size(), to);
    return Error{error->domain, error->code, message};
}

} // namespace

OptError copyItem(const std::string &from, const std::string &to)
{
    std::string what = "Cannot copy " + quoted(from) + " to " + quoted(to);
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return posixError(errno, what);
    if (existsAtPath(to))
        return posixError(EEXIST, what);
    // The walk would otherwise meet its own copy inside the source. Checked before anything is
    // created there.
    if (S_ISDIR(st.st_mode) && isInsideItem(to, from))
        return posixError(EINVAL, what + " (a folder cannot be copied into itself)");
    return copyThroughStaging(to, what, [&](const std::string &staged, bool *created) {
        return copyRecursive(from, staged, created);
    });
}

namespace {

OptError copyOpenedContents(const UserFile &in, const std::string &to, const std::string &what)
{
    // Mode and dates come from the open descriptor, so they belong to the file being read even if
    // its name now leads elsewhere.
    struct stat st;
    if (fstat(in.descriptor(), &st) != 0)
        return posixError(errno, what);
    return copyThroughStaging(to, what, [&](const std::string &staged, bool *created) -> OptError {
        Fd out(open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0)
            return posixError(errno, what);
        *created = true;
        if (!copyBytes(in.descriptor(), out.fd, in.size()))
            return posixError(errno, what);
        // Keeps read and write permission only: a source with 0755 gives a copy with 0644.
        fchmod(out.fd, st.st_mode & 0666);
        timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out.fd, times);
        if (::close(out.release()) != 0)
            return posixError(errno, what);
        return std::nullopt;
    });
}

} // namespace

OptError copyUserFileContents(const std::string &from, const std::string &to)
{
    Error refused;
    auto in = UserFile::open(from, &refused);
    // The opener's own reason is passed on unchanged, and nothing has been created yet.
    if (!in)
        return Error{refused.domain, refused.code, refused.localizedDescription};
    return copyOpenedContents(*in, to, "Cannot copy " + quoted(from) + " to " + quoted(to));
}

bool copyOpenedFileBytes(const UserFile &from, int out)
{
    // Writes from where out stands and leaves it open. On false, errno tells why and out may hold
    // part of the bytes.
    return copyBytes(from.descriptor(), out, from.size());
}

OptError copyUserFileContents(const UserFile &in, const std::string &to)
{
    // An open file brings no path along, so the message names the target alone.
    return copyOpenedContents(in, to, "Cannot copy to " + quoted(to));
}

namespace {

// A staging name is a dot, a prefix of the target's name, this infix and 32 hex digits: 16 of the
// container's mark, 8 of the process and 8 random. For "photo.jpg" it starts with
// ".photo.jpg.tmp-".
constexpr std::string_view kStagingInfix = ".tmp-";
constexpr size_t kStagingMarkDigits = 16;
constexpr size_t kStagingDigits = 2 * kStagingMarkDigits; // the mark, then a random part
// The random part: this process's own digits, then digits of the name's own.
constexpr size_t kStagingProcessDigits = kStagingMarkDigits / 2;

// Drawn once per process: what tells the staging names this process makes
// from those an ended one left.
const std::string &processStagingPart()
{
    // Set up at the first call; the language makes that happen once even when several threads
    // arrive together.
    static const std::string part = [] {
        std::random_device device;
        char digits[kStagingProcessDigits + 1];
        // Padded to eight digits with zeros, because the parts of a staging name are found by
        // their position alone.
        snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(device()));
        return std::string(digits);
    }();
    return part;
}

} // namespace

bool isStagingName(std::string_view name)
{
    // At least 1 + 5 + 32 = 38 bytes, which also keeps the subtractions below from wrapping
    // around. The prefix may be empty.
    if (name.size() < 1 + kStagingInfix.size() + kStagingDigits || name.front() != '.')
        return false;
    // Counted from the end, since the prefix varies in length.
    const size_t digitsAt = name.size() - kStagingDigits;
    if (name.compare(digitsAt - kStagingInfix.size(), kStagingInfix.size(), kStagingInfix) != 0)
        return false;
    for (size_t i = digitsAt; i < name.size(); ++i) {
        const char c = name[i];
        // Lower case only, as the digits are written by stagingPathFor.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    // The form alone proves nothing: only this container's mark does.
    return name.substr(digitsAt, kStagingMarkDigits) == Container::shared().stagingMark();
}

std::string stagingPathFor(const std::string &folder, const std::string &name)
{
    // Beside the target, so that the final rename stays within one file
    // system and is atomic. A short prefix of the target's name leaves room
    // for the suffix under the file system's name limit, cut at a character
    // boundary.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // With 64 bytes of prefix the whole name comes to at most 1 + 64 + 5 + 32 = 102 bytes.
    size_t keep = std::min<size_t>(name.size(), 64);
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split one.
    // With 63 ASCII letters and then a two-byte character, keep goes from 64 to 63.
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    char suffix[kStagingProcessDigits + 1];
    // Cut to 32 bits, so it fits in the eight digits the buffer has room for.
    snprintf(suffix, sizeof suffix, "%08llx", static_cast<unsigned long long>(random() & 0xffffffffu));
    // The order of mark, process part and random part is what isStagingName and
    // isStagingNameOfThisProcess read by position; they must change together.
    return path::stringByAppendingPathComponent(folder, "." + name.substr(0, keep) + std::string(kStagingInfix) +
                                                            Container::shared().stagingMark() + processStagingPart() +
                                                            suffix);
}

bool isStagingNameOfThisProcess(std::string_view name)
{
    // isStagingName comes first: it assures the length, so the substr below starts within the
    // name.
    return isStagingName(name) &&
           name.substr(name.size() - kStagingMarkDigits, kStagingProcessDigits) == processStagingPart();
}

size_t removeStagingLeftovers(const std::string &root)
{
    size_t removed = 0;
    DirectoryEnumerator walker(root);
    // A quit ends the walk at its next entry: what it has not reached is
    // still a leftover at the next start.
    while (!processEnding()) {
        auto entry = walker.next();
        if (!entry)
            break;
        const std::string name = path::lastPathComponent(entry->path);
        if (!isStagingName(name))
            continue;
        // Comes before the check for this process, so the walk does not enter a copy still being
        // made, nor a leftover about to be removed as a whole.
        if (entry->attributes.isDirectory)
            walker.skipDescendants();
        // A write this process has under way is no leftover.
        if (isStagingNameOfThisProcess(name))
            continue;
        // Counts successful removals only; an item that cannot be removed stays, and the walk goes
        // on.
        if (!removeLeftoverItem(entry->path))
            ++removed;
    }
    return removed;
}

OptError createFileExclusively(const std::string &path, uint32_t mode)
{
    // O_EXCL makes the look and the creation one step: any existing name, even a dangling link,
    // fails with EEXIST. The umask narrows the mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return posixError(errno, "Cannot create " + quoted(path));
    ::close(fd);
    return std::nullopt;
}

namespace {

OptError removeItemAt(const std::string &path, bool untilEnding)
{
    if (path.empty())
        return posixError(ENOENT, "Cannot remove \"\"");
    std::string parent = path::stringByDeletingLastPathComponent(path);
    std::string name = path::lastPathComponent(path);
    // These name no entry that could be removed from its parent folder.
    if (name == "/" || name == "." || name == "..")
        return posixError(EINVAL, "Cannot remove " + quoted(path));
    if (parent.empty())
        parent = ".";
    // Links in the parent's path are followed; the last name is not. From here removal works
    // through this descriptor, so a later rename of the parent does not lead it elsewhere.
    Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.fd < 0)
        return posixError(errno, "Cannot remove " + quoted(path));
    return removeAt(parentFd.fd, name, path, untilEnding);
}

} // namespace

OptError removeItem(const std::string &path)
{
    // Runs to its end even while the process is ending.
    return removeItemAt(path, false);
}

OptError removeLeftoverItem(const std::string &path)
{
    // May stop part way with ECANCELED when the process ends, leaving a partly removed item for a
    // later call.
    return removeItemAt(path, true);
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string &path, Error *error)
{
    // The names come sorted and include staging names, which countOfItemsInDirectory leaves out.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int err = 0;
    std::optional<std::vector<std::string>> names;
    if (fd < 0)
        err = errno;
    else
        names = readNames(fd, &err);
    if (!names && error)
        *error = posixError(err, "Cannot read folder " + quoted(path));
    return names;
}

std::optional<std::size_t> countOfItemsInDirectory(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // As in readNames, the stream takes the descriptor over on success only.
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::size_t count = 0;
    // Tells a failed read from the end of the folder; a failure gives no count rather than one
    // that is too low.
    errno = 0;
    while (dirent *entry = readdir(dir)) {
        // Items still being written under a staging name are not counted.
        if (!isDotOrDotDot(entry->d_name) && !isStagingName(entry->d_name))
            ++count;
        errno = 0;
    }
    const int readErr = errno;
    closedir(dir);
    if (readErr)
        return std::nullopt;
    return count;
}

std::optional<FileAttributes> attributesOfItem(const std::string &path, Error *error, bool followLinks)
{
    struct stat st;
    // With followLinks a dangling link is an error; without it, the link itself is described.
    int rc = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (rc != 0) {
        if (error)
            *error = posixError(errno, "Cannot read attributes of " + quoted(path));
        return std::nullopt;
    }
    return attributesFromStat(st);
}

OptError setModificationDate(const std::string &path, Date date)
{
    // The access time is left as it is, and for a link the date goes to the link itself.
    timespec times[2] = {{0, UTIME_OMIT}, timespecFromDate(date)};
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return posixError(errno, "Cannot set the date of " + quoted(path));
    return std::nullopt;
}

OptError setPermissions(const std::string &path, uint32_t mode)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return posixError(errno, "Cannot set permissions of " + quoted(path));
    // fchmodat below follows links, so without this check the target's permissions would change
    // instead.
    if (S_ISLNK(st.st_mode))
        return posixError(EOPNOTSUPP, "Cannot set permissions of link " + quoted(path));
    if (fchmodat(AT_FDCWD, path.c_str(), mode & 07777, 0) != 0)
        return posixError(errno, "Cannot set permissions of " + quoted(path));
    return std::nullopt;
}

std::optional<uint64_t> fileSize(const std::string &path)
{
    struct stat st;
    // Folders and links give no value, so 0 means an empty file.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return uint64_t(st.st_size);
}

uint64_t sizeOfItem(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    // A link counts with the length of its own text, not with its target's size.
    if (!S_ISDIR(st.st_mode))
        return uint64_t(st.st_size);
    uint64_t total = 0;
    DirectoryEnumerator walker(path);
    while (auto entry = walker.next()) {
        // Adds up file lengths rather than disk blocks: a file with two names in the tree counts
        // twice, folders add nothing of their own, and a subfolder that cannot be read is left
        // out.
        if (!entry->attributes.isDirectory)
            total += entry->attributes.size;
    }
    return total;
}

OptError writeFileAtomically(const std::string &path, std::string_view bytes, uint32_t mode)
{
    std::string what = "Cannot write " + quoted(path);
    std::string name = path::lastPathComponent(path);
    // A path that is the root or ends in a slash names a folder, which has no contents to write.
    if (path.empty() || name == "/" || path.back() == '/')
        return posixError(EISDIR, what);
    std::string folder = path::stringByDeletingLastPathComponent(path);
    if (folder.empty())
        folder = ".";

    Error error;
    auto staged = StagedFile::create(folder, name, mode, &error);
    if (!staged)
        return posixError(error.code, what);
    // An existing file keeps its permissions.
    struct stat st;
    // Done while the staged file is still empty. Its descriptor is already open, so a mode without
    // write permission does not stop the write below.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        staged->setPermissions(st.st_mode & 07777);
    // The error is built anew so that it names the target instead of the staged file, which the
    // StagedFile removes when it goes out of scope.
    if (auto err = staged->write(bytes.data(), bytes.size()))
        return posixError(err->code, what);
    if (auto err = staged->commit(true))
        return posixError(err->code, what);
    return std::nullopt;
}

std::unique_ptr<StagedFile> StagedFile::create(const std::string &folder, const std::string &name, uint32_t mode, Error *error)
{
    // The temporary file lives beside the target so that the rename stays
    // within one file system and is atomic. Its name keeps a short prefix of
    // the target's, so that a long name still leaves room for the suffix.
    std::string what = "Cannot create a file in " + quoted(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = stagingPathFor(folder, name);
        // The umask narrows this mode; setPermissions later sets one exactly.
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
        if (fd >= 0)
            return std::unique_ptr<StagedFile>(new StagedFile(temp, path::stringByAppendingPathComponent(folder, name), fd));
        // Only a taken name is worth another try; any other error would meet the next name as
        // well.
        if (errno != EEXIST) {
            if (error)
                *error = posixError(errno, what);
            return nullptr;
        }
    }
    if (error)
        *error = posixError(EEXIST, what);
    return nullptr;
}

StagedFile::~StagedFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Without a commit the staged file is removed, so giving up half way needs no cleanup by the
    // caller.
    if (!done_)
        unlink(temp_.c_str());
}

void StagedFile::setPermissions(uint32_t mode)
{
    // Has no effect after commit, when the descriptor is gone.
    if (fd_ >= 0)
        fchmod(fd_, mode & 07777);
}

OptError StagedFile::write(const char *data, size_t size)
{
    // Each call continues where the last one ended. After commit it fails with EBADF; after a
    // failed write the destructor still removes the file.
    if (fd_ < 0 || !writeAll(fd_, data, size))
        return posixError(fd_ < 0 ? EBADF : errno, "Cannot write " + quoted(temp_));
    return std::nullopt;
}

// To be called once: it uses up the descriptor whether it succeeds or not, and a second call
// returns an error.
OptError StagedFile::commit(bool durable)
{
    std::string what = "Cannot write " + quoted(target_);
    int err = 0;
    // The bytes must reach the disk before the rename does, or a power cut could leave the
    // target's name on a file without its contents.
    if (durable && fsync(fd_) != 0)
        err = errno;
    // Closes even when the sync failed, and keeps the first error as the one to report.
    if (::close(fd_) != 0 && !err)
        err = errno;
    fd_ = -1;
    // Skipped after any error, so the old target stays as it was.
    if (!err && rename(temp_.c_str(), target_.c_str()) != 0)
        err = errno;
    // Set on failure too, since the staged file is removed right below and the destructor has
    // nothing left to do.
    done_ = true;
    if (err) {
        unlink(temp_.c_str());
        return posixError(err, what);
    }
    if (durable) {
        // Make the rename itself durable.
        std::string folder = path::stringByDeletingLastPathComponent(target_);
        Fd dirFd(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The new file is already in place, so a failure here is not reported.
        if (dirFd.fd >= 0)
            fsync(dirFd.fd);
    }
    return std::nullopt;
}

std::optional<std::vector<DirectoryEntry>> directoryEntries(const std::string &path, Error *error)
{
    DIR *dir = opendir(path.c_str());
    if (!dir) {
        if (error)
            *error = posixError(errno, "Cannot list " + quoted(path));
        return std::nullopt;
    }
    std::vector<DirectoryEntry> out;
    errno = 0;
    while (dirent *entry = readdir(dir)) {
        if (isDotOrDotDot(entry->d_name)) {
            // The continue skips the reset at the end of the loop, so errno is cleared here too.
            errno = 0;
            continue;
        }
        DirectoryEntry e;
        e.name = entry->d_name;
        switch (entry->d_type) {
        case DT_REG: e.type = FileType::Regular; break;
        case DT_DIR: e.type = FileType::Directory; break;
        case DT_LNK: e.type = FileType::Symlink; break;
        case DT_CHR: e.type = FileType::CharacterSpecial; break;
        case DT_BLK: e.type = FileType::BlockSpecial; break;
        case DT_FIFO: e.type = FileType::Fifo; break;
        case DT_SOCK: e.type = FileType::Socket; break;
        // Some file systems do not give the type with the name, so it is looked up. An entry that
        // has gone meanwhile stays in the list with the type it was constructed with.
        default: {
            struct stat st;
            if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                e.type = fileTypeFromMode(st.st_mode);
        }
        }
        // Entries stay in the order readdir gives them, unlike the sorted names of
        // contentsOfDirectory.
        out.push_back(std::move(e));
        errno = 0;
    }
    int readErr = errno;
    closedir(dir);
    if (readErr) {
        if (error)
            *error = posixError(readErr, "Cannot list " + quoted(path));
        return std::nullopt;
    }
    return out;
}

bool readFileInBlocks(const std::string &path, const std::function<void(uint64_t)> &sizeHint,
                      const std::function<bool(std::string_view)> &take, Error *error)
{
    auto in = UserFile::open(path, error);
    if (!in)
        return false;
    // Given once, before the first block, so the receiver can prepare; an empty function is
    // skipped.
    if (sizeHint)
        sizeHint(in->size());
    if (in->readBlocks(take))
        return true;
    if (error)
        *error = posixError(errno, "Cannot read " + quoted(path));
    return false;
}

std::optional<std::string> readFile(const UserFile &file, Error *error)
{
    // The room grows with what arrives beyond the usual bound: the size is
    // the opener's word, and the opener's bound is what keeps it honest.
    std::string data;
    // The reservation stops at kWholeReadBound, so a huge reported size alone does not claim that
    // much memory.
    data.reserve(size_t(std::min(file.size(), kWholeReadBound)));
    const bool read = file.readBlocks([&](std::string_view block) {
        data.append(block);
        return true;
    });
    if (!read) {
        if (error)
            *error = posixError(errno, "Cannot read the file");
        return std::nullopt;
    }
    return data;
}

std::optional<std::string> readFile(const std::string &path, Error *error, uint64_t maxBytes)
{
    auto in = UserFile::open(path, maxBytes, error);
    if (!in)
        return std::nullopt;
    // The inner read knows no path, so its error is kept apart and only its code is used in a
    // message that names the file.
    Error readError;
    auto data = readFile(*in, &readError);
    if (!data && error)
        *error = posixError(readError.code, "Cannot read " + quoted(path));
    return data;
}

std::optional<uint64_t> freeDiskSpace(const std::string &path, Error *error)
{
    struct statvfs sv;
    if (statvfs(path.c_str(), &sv) != 0) {
        if (error)
            *error = posixError(errno, "Cannot read free space of " + quoted(path));
        return std::nullopt;
    }
    // f_bavail is what an ordinary user may fill, without the blocks reserved for root. Both
    // factors are widened first, so the product is computed in 64 bits.
    return uint64_t(sv.f_bavail) * uint64_t(sv.f_frsize);
}

std::optional<uint64_t> totalDiskSpace(const std::string &path, Error *error)
{
    struct statvfs sv;
    if (statvfs(path.c_str(), &sv) != 0) {
        if (error)
            *error = posixError(errno, "Cannot read size of " + quoted(path));
        return std::nullopt;
    }
    // f_blocks counts in units of f_frsize, not f_bsize.
    return uint64_t(sv.f_blocks) * uint64_t(sv.f_frsize);
}

std::string currentDirectoryPath()
{
    // Without a buffer, getcwd allocates one of the right length, which is freed below. It fails,
    // for instance, when the current folder has been removed, and "/" stands in.
    char *cwd = getcwd(nullptr, 0);
    if (!cwd)
        return "/";
    std::string out = cwd;
    free(cwd);
    return out;
}

std::string systemTemporaryDirectory()
{
    const char *env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. Whether the folder exists is not checked.
    std::string dir = (env && *env) ? env : "/tmp";
    return path::normalizeSlashes(dir);
}

std::optional<std::string> createUniqueDirectory(const std::string &parent, const std::string &prefix, Error *error)
{
    // mkdtemp requires the template to end in these six characters and replaces them with ones
    // that make the name unique.
    std::string templ = path::stringByAppendingPathComponent(parent, prefix + "XXXXXX");
    // mkdtemp writes the chosen name into its argument, so it gets a writable copy with its own
    // terminator.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        if (error)
            *error = posixError(errno, "Could not create a folder in " + parent);
        return std::nullopt;
    }
    return std::string(buffer.data());
}

// ---------------------------------------------------------------------------

struct DirectoryEnumerator::Level {
    std::string path;
    // Path from the root of the walk, empty for the root itself.
    std::string relative;
    // Depth of the entries in this folder: 1 for those directly below the root.
    int depth;
    // Read completely when the folder is entered, so items added later are not seen; index is the
    // next one to give out.
    std::vector<std::string> names;
    size_t index = 0;
};

DirectoryEnumerator::DirectoryEnumerator(std::string root) : root_(path::normalizeSlashes(root)) {}

DirectoryEnumerator::~DirectoryEnumerator() = default;

void DirectoryEnumerator::skipDescendants()
{
    // Has an effect only between the next() that returned a folder and the following one, which
    // would enter it.
    pendingDirectory_.reset();
}

std::optional<DirectoryEnumerator::Entry> DirectoryEnumerator::next()
{
    auto pushLevel = [this](const std::string &dirPath, const std::string &relative, int depth) {
        // O_NOFOLLOW keeps the walk out of a folder replaced by a link since it was looked at; a
        // root that is itself a link is not entered either.
        int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int err = 0;
        std::optional<std::vector<std::string>> names;
        if (fd < 0)
            err = errno;
        else
            names = readNames(fd, &err);
        if (!names) {
            // A folder that cannot be read does not end the walk: it gives no entries, its
            // siblings follow, and lastError_ keeps the latest such failure.
            lastError_ = posixError(err, "Cannot read folder " + quoted(dirPath));
            return;
        }
        auto level = std::make_unique<Level>();
        level->path = dirPath;
        level->relative = relative;
        level->depth = depth;
        level->names = std::move(*names);
        stack_.push_back(std::move(level));
    };

    // The root is read at the first call, not in the constructor.
    if (!started_) {
        started_ = true;
        pushLevel(root_, "", 1);
    }
    // The folder returned last is entered only now, which gave the caller the chance to skip it. A
    // folder thus comes before its contents: "a", "a/x", "b", with depths 1, 2 and 1.
    if (pendingDirectory_) {
        Entry dir = std::move(*pendingDirectory_);
        pendingDirectory_.reset();
        pushLevel(dir.path, dir.relativePath, dir.depth + 1);
    }
    while (!stack_.empty()) {
        Level &top = *stack_.back();
        // This folder is used up; its parent goes on at the index where it stopped.
        if (top.index >= top.names.size()) {
            stack_.pop_back();
            continue;
        }
        const std::string &name = top.names[top.index++];
        Entry entry;
        entry.path = path::stringByAppendingPathComponent(top.path, name);
        entry.relativePath = top.relative.empty() ? name : top.relative + "/" + name;
        entry.depth = top.depth;
        struct stat st;
        if (lstat(entry.path.c_str(), &st) != 0)
            continue; // removed while walking
        entry.attributes = attributesFromStat(st);
        // The attributes come from lstat, so a link to a folder is returned as a link and not
        // entered, which also keeps link loops out of the walk.
        if (entry.attributes.isDirectory)
            pendingDirectory_ = entry;
        return entry;
    }
    // The stack is empty and no folder is pending, so further calls give nothing as well.
    return std::nullopt;
}

} // namespace platform::fs
