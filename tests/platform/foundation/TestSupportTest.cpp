// The shared test helpers are used by every area's tests; these checks keep
// them honest.
#include "tests/support/common/Network.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(TestSupport, TempDirIsFreshAndRemovedWithEverythingInIt)
{
    std::string path;
    {
        testsupport::TempDir dir;
        path = dir.path();
        EXPECT_TRUE(platform::fs::isDirectory(path));
        EXPECT_TRUE(platform::fs::contentsOfDirectory(path)->empty());
        std::string file = dir.write("a/b/c.txt", "hello");
        EXPECT_EQ(*platform::fs::readFile(file), "hello");
        dir.mkdir("locked/inner");
        ASSERT_EQ(chmod(dir.file("locked").c_str(), 0500), 0);
        testsupport::TempDir other;
        EXPECT_NE(other.path(), path);
    }
    EXPECT_FALSE(platform::fs::existsAtPath(path));
}

TEST(TestSupport, FreeTcpPortCanBeBoundOnLoopback)
{
    uint16_t port = testsupport::freeTcpPort();
    EXPECT_NE(port, 0);
    EXPECT_NE(port, 2121);
    EXPECT_NE(port, 26002);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
}

TEST(TestSupport, ScopedContainerGivesAFreshHomeAndRemovesIt)
{
    auto &container = platform::Container::shared();
    bool hadHome = container.hasExplicitHome();
    std::string home;
    {
        testsupport::ScopedContainer scoped;
        home = scoped.home();
        EXPECT_EQ(container.home(), home);
        EXPECT_TRUE(platform::fs::isDirectory(container.documentsPath()));
    }
    EXPECT_FALSE(platform::fs::existsAtPath(home));
    EXPECT_EQ(container.hasExplicitHome(), hadHome);
}

} // namespace
