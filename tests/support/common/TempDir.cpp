/*
 * The constructor makes the folder and keeps its name in path_, from which the other methods build
 * full paths. Failing to make it throws, so an object that exists has a folder. The destructor
 * ignores errors, so cleaning up never fails a test.
 */
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace {

// An empty TMPDIR counts as unset. Trailing slashes go, but a lone "/" stays: "/var/tmp//" gives
// "/var/tmp".
std::string systemTempDir()
{
    const char *env = std::getenv("TMPDIR");
    std::string dir = (env && *env) ? env : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace

TempDir::TempDir()
{
    // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
    std::string pattern = systemTempDir() + "/mordax-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so that
    // remove_all can empty them. Links are not followed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The walk enters a folder on the increment after visiting it, when the permissions are
        // already added.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string &relative) const
{
    return path_ + "/" + relative;
}

std::string TempDir::write(const std::string &relative, const std::string &contents) const
{
    std::string full = file(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing flushes the buffer, so a late error such as a full disk still reaches the check
    // below.
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot write test file " << full;
    return full;
}

std::string TempDir::mkdir(const std::string &relative) const
{
    std::string full = file(relative);
    std::filesystem::create_directories(full);
    return full;
}

} // namespace testsupport
