#include "platform/foundation/UserFile.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/TestHook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform::fs {

namespace {

TestHook<const std::string &> &openedHook()
{
    static TestHook<const std::string &> hook;
    return hook;
}

} // namespace

void UserFile::setOpenedHookForTesting(std::function<void(const std::string &path)> hook)
{
    openedHook().set(std::move(hook));
}

std::unique_ptr<UserFile> UserFile::open(const std::string &path, Error *error)
{
    return open(path, UINT64_MAX, error);
}

std::unique_ptr<UserFile> UserFile::open(const std::string &path, uint64_t maxBytes, Error *error)
{
    auto fail = [&](Error e) {
        if (error)
            *error = std::move(e);
        return nullptr;
    };
    // O_NONBLOCK: opening a pipe for reading waits for a writer, and some
    // devices wait for a line; the descriptor is checked before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(posixError(errno, "Cannot read \"" + path + "\""));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(posixError(e, "Cannot read \"" + path + "\""));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode))
            return fail(posixError(EISDIR, "Cannot read \"" + path + "\""));
        return fail(Error{kPOSIXErrorDomain, EINVAL,
                          "Cannot read \"" + path + "\": it is not a regular file"});
    }
    if (uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(Error{kPOSIXErrorDomain, EFBIG,
                          "Cannot read \"" + path + "\": it is larger than " + std::to_string(maxBytes) + " bytes"});
    }
    // Reads of a regular file never wait anyway; the flag is cleared so a
    // library handed the descriptor sees an ordinary one.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<UserFile> opened(new UserFile(fd, uint64_t(st.st_size)));
    openedHook()(path);
    return opened;
}

UserFile::~UserFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int UserFile::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::string UserFile::descriptorPath() const
{
    return "/proc/self/fd/" + std::to_string(fd_);
}

bool UserFile::readBlocks(const std::function<bool(std::string_view)> &take) const
{
    char buffer[1 << 16];
    for (uint64_t offset = 0;;) {
        const long n = readAt(offset, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0 || !take(std::string_view(buffer, size_t(n))))
            return true;
        offset += uint64_t(n);
    }
}

long UserFile::readAt(uint64_t offset, char *buffer, size_t length) const
{
    if (offset >= size_)
        return 0;
    if (length > size_ - offset)
        length = size_t(size_ - offset);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, buffer + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0) {
            // The end came before the size the file had when opened.
            errno = EIO;
            return -1;
        }
        done += size_t(n);
    }
    return long(done);
}

} // namespace platform::fs
