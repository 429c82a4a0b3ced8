/*
 * The constructor mounts and the destructor unmounts, with active_ linking them: only a mount that
 * succeeded is undone.
 */
#include "tests/support/common/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/mount.h>

namespace testsupport {

SmallDisk::SmallDisk(std::string folder, uint64_t bytes) : folder_(std::move(folder))
{
    // Not checked: without the folder the mount fails and why_ tells.
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        active_ = true;
    else
        why_ = std::string("mount: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH works even while files there are open.
    if (active_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

} // namespace testsupport
