// Mounts a small tmpfs on a folder (made when missing) for as long as the
// object lives, so a test meets a really full disk. Needs the right to mount
// (root, as the test machines run); `active()` is false when mounting is
// refused here, and tests then skip.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class SmallDisk {
public:
    SmallDisk(std::string folder, uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool active() const { return active_; }
    const std::string &folder() const { return folder_; }
    // What mounting answered when it was refused.
    const std::string &why() const { return why_; }

private:
    std::string folder_;
    bool active_ = false;
    std::string why_;
};

} // namespace testsupport
