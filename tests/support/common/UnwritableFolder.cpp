/*
 * Blocks writes in one of two ways, chosen by the effective user. immutable_ remembers which one
 * was used, so that release() undoes the same one, and active_ whether there is anything to undo.
 */
#include "tests/support/common/UnwritableFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Reads the flags first and changes one bit, so the folder's other attributes survive.
bool setImmutable(const std::string &folder, bool on)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

UnwritableFolder::UnwritableFolder(std::string folder) : folder_(std::move(folder))
{
    if (::geteuid() == 0) {
        immutable_ = active_ = setImmutable(folder_, true);
        return;
    }
    // 0500 still lets the owner list and enter the folder.
    active_ = ::chmod(folder_.c_str(), 0500) == 0;
}

UnwritableFolder::~UnwritableFolder()
{
    release();
}

// Clearing active_ makes a second call, such as the destructor's, do nothing.
void UnwritableFolder::release()
{
    if (!active_)
        return;
    if (immutable_)
        setImmutable(folder_, false);
    else
        ::chmod(folder_.c_str(), 0700);
    active_ = false;
}

} // namespace testsupport
