/*
 * Makes awkward files directly, or through a hook that runs when a user file has been opened. Each
 * hook class installs its hook in the constructor and puts an empty one in its place in the
 * destructor. The hook and the object share one flag, which the hook sets and the test reads.
 */
#include "tests/support/common/UserFileCases.h"

#include "platform/foundation/UserFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace testsupport {

void makeNamedPipe(const std::string &path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path << ": " << std::strerror(errno);
}

void makeLinkToDevice(const std::string &path)
{
    ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path << ": " << std::strerror(errno);
}

SwapAfterOpen::SwapAfterOpen(const std::string &path, const std::string &replacement)
{
    // The hook holds its own reference to the flag, so it never depends on this object's address.
    platform::fs::UserFile::setOpenedHookForTesting([path, replacement, swapped = swapped_](const std::string &opened) {
        // exchange returns the old value: the first matching open gets false and goes on, later
        // ones get true and stop.
        if (opened != path || swapped->exchange(true))
            return;
        EXPECT_EQ(std::rename(replacement.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
    });
}

SwapAfterOpen::~SwapAfterOpen()
{
    platform::fs::UserFile::setOpenedHookForTesting({});
}

CutShortAfterOpen::CutShortAfterOpen(const std::string &path, unsigned long long keep)
{
    platform::fs::UserFile::setOpenedHookForTesting([path, keep, cut = cut_](const std::string &opened) {
        if (opened != path || cut->exchange(true))
            return;
        // With keep 10, a 100-byte file is left with its first 10 bytes.
        EXPECT_EQ(::truncate(path.c_str(), off_t(keep)), 0) << path << ": " << std::strerror(errno);
    });
}

CutShortAfterOpen::~CutShortAfterOpen()
{
    platform::fs::UserFile::setOpenedHookForTesting({});
}

} // namespace testsupport
