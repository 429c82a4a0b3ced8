#include "tests/support/common/TestFiles.h"

#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <utime.h>

namespace testsupport {

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string readFile(const std::string &path)
{
    return platform::fs::readFile(path).value_or("<unreadable>");
}

void setModificationTime(const std::string &path, time_t stamp)
{
    struct utimbuf times {stamp, stamp};
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

time_t modificationTime(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

} // namespace testsupport
