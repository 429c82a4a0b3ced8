#include "platform/foundation/Container.h"
#include "mordax_build_config.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <cstdlib>


namespace platform {

namespace {

// Creates the home's sub-folders; answers the first failure.
OptError prepareHome(const std::string &home)
{
    OptError first;
    auto make = [&](const std::string &relative, uint32_t mode) {
        std::string dir = path::stringByAppendingPathComponent(home, relative);
        auto error = fs::createDirectory(dir, true, mode);
        // The keychain folder must stay private even when it existed.
        if (!error && mode == 0700)
            error = fs::setPermissions(dir, 0700);
        // A folder that exists but cannot be written to is as unusable.
        if (!error && ::access(dir.c_str(), W_OK | X_OK) != 0)
            error = fs::posixError(errno, dir);
        if (error && !first)
            first = error;
    };
    make("", 0755);
    make("Documents", 0755);
    make("Library/Caches", 0755);
    make("Library/Preferences", 0755);
    make("Library/Keychain", 0700);
    make("tmp", 0755);
    return first;
}

} // namespace

Container &Container::shared()
{
    // Never destroyed: workers of the global queues may still ask for paths
    // while the process exits.
    static Container *const instance = new Container;
    return *instance;
}

std::string Container::defaultHome()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored.
    if (xdg && xdg[0] == '/')
        return path::stringByAppendingPathComponent(xdg, "mordax");
    const std::string home = path::stringByExpandingTildeInPath("~");
    const bool known = !home.empty() && home != "~";
    return path::stringByAppendingPathComponent(known ? home : std::string("/"), ".local/share/mordax");
}

OptError Container::setHome(const std::string &dir)
{
    std::string absolute = dir;
    if (absolute.empty() || absolute.front() != '/')
        absolute = path::stringByAppendingPathComponent(fs::currentDirectoryPath(), absolute);
    absolute = path::stringByStandardizingPath(absolute);
    std::lock_guard lock(mutex_);
    home_ = absolute;
    return prepareHome(absolute);
}

std::string Container::homeLocked()
{
    if (home_)
        return *home_;
    std::string home = defaultHome();
    if (!defaultPrepared_) {
        prepareHome(home);
        defaultPrepared_ = true;
    }
    return home;
}

std::string Container::home()
{
    std::lock_guard lock(mutex_);
    return homeLocked();
}

bool Container::hasExplicitHome()
{
    std::lock_guard lock(mutex_);
    return home_.has_value();
}

void Container::resetHome()
{
    std::lock_guard lock(mutex_);
    home_.reset();
}

std::string Container::lockFilePath(const std::string &home)
{
    return path::stringByAppendingPathComponent(home, "Library/Container.lock");
}

OptError Container::claimHome()
{
    std::lock_guard lock(mutex_);
    const std::string home = homeLocked();
    if (claimFd_ >= 0 && claimedHome_ == home)
        return std::nullopt;
    const std::string file = lockFilePath(home);
    // Close-on-exec: a child process must not inherit the claim and keep the
    // container locked after this process has ended.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return fs::posixError(errno, "The container " + home + " cannot be locked");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        std::string holder;
        if (err == EWOULDBLOCK) {
            char text[32] = {};
            const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
            for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
                holder += text[i];
        }
        ::close(fd);
        if (err != EWOULDBLOCK)
            return fs::posixError(err, "The container " + home + " cannot be locked");
        return Error{fs::kPOSIXErrorDomain, EBUSY,
                     "The container " + home + " is in use by another process" +
                         (holder.empty() ? std::string() : " (pid " + holder + ")")};
    }
    // The holder's id, for the message a second start shows.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    if (claimFd_ >= 0)
        ::close(claimFd_);
    claimFd_ = fd;
    claimedHome_ = home;
    return std::nullopt;
}

std::string Container::stagingMarkFilePath(const std::string &home)
{
    return path::stringByAppendingPathComponent(home, "Library/Staging.mark");
}

namespace {

std::string randomMark()
{
    std::random_device device;
    const unsigned long long value = (static_cast<unsigned long long>(device()) << 32) ^ device();
    char text[17];
    snprintf(text, sizeof text, "%016llx", value);
    return text;
}

bool isMark(const std::string &text)
{
    return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The mark recorded in file, made and recorded when there is none yet. The
// file appears whole or not at all (written beside it, then linked to its
// name, which fails when another took the name first), so a reader never
// takes a half-written one for damage. A damaged one is made again: what
// carried it is lost to the sweep, never a user's file.
std::string recordedMark(const std::string &file)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto text = fs::readFile(file)) {
            std::string mark = text->substr(0, std::min<size_t>(text->size(), 16));
            if (isMark(mark))
                return mark;
            (void)fs::removeItem(file);
        }
        const std::string mark = randomMark();
        const std::string draft = file + "." + std::to_string(::getpid()) + "." + randomMark();
        const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return mark; // cannot be recorded: this process's own
        const std::string line = mark + "\n";
        const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
        ::close(fd);
        const int linked = written ? ::link(draft.c_str(), file.c_str()) : -1;
        const int linkError = errno;
        (void)::unlink(draft.c_str());
        if (linked == 0)
            return mark;
        if (written && linkError == EEXIST)
            continue; // made meanwhile: read that one
        return mark;
    }
    return randomMark();
}

} // namespace

std::string Container::stagingMark()
{
    std::lock_guard lock(mutex_);
    const std::string home = home_.value_or(std::string());
    if (!stagingMark_.empty() && markHome_ == home)
        return stagingMark_;
    // Without a home the mark is the process's own, the same for its life.
    static const std::string processMark = randomMark();
    stagingMark_ = home.empty() ? processMark : recordedMark(stagingMarkFilePath(home));
    markHome_ = home;
    return stagingMark_;
}

std::string Container::documentsPath() { return path::stringByAppendingPathComponent(home(), "Documents"); }
std::string Container::libraryPath() { return path::stringByAppendingPathComponent(home(), "Library"); }
std::string Container::cachesPath() { return path::stringByAppendingPathComponent(home(), "Library/Caches"); }
std::string Container::preferencesPath() { return path::stringByAppendingPathComponent(home(), "Library/Preferences"); }
std::string Container::keychainPath() { return path::stringByAppendingPathComponent(home(), "Library/Keychain"); }
std::string Container::tmpPath() { return path::stringByAppendingPathComponent(home(), "tmp"); }

void Container::setResourcesPath(const std::string &dir)
{
    std::lock_guard lock(mutex_);
    resources_ = path::normalizeSlashes(dir);
}

std::string Container::resourcesPath()
{
    std::lock_guard lock(mutex_);
    return resources_ ? *resources_ : std::string(MORDAX_DEFAULT_RESOURCES);
}

void Container::resetResourcesPath()
{
    std::lock_guard lock(mutex_);
    resources_.reset();
}

} // namespace platform
