// The shared test helpers are used by every area's tests; these checks keep
// them honest.
#include "tests/support/common/Network.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(TestSupport, TempDirIsFreshAndRemovedWithEverythingInIt)
{
    // Declared outside the block because the path is checked again once the directory object is
    // gone.
    std::string path;
    {
        testsupport::TempDir dir;
        path = dir.path();
        EXPECT_TRUE(platform::fs::isDirectory(path));
        EXPECT_TRUE(platform::fs::contentsOfDirectory(path)->empty());
        std::string file = dir.write("a/b/c.txt", "hello");
        EXPECT_EQ(*platform::fs::readFile(file), "hello");
        dir.mkdir("locked/inner");
        // Mode 0500 takes away write permission, so an ordinary user cannot remove inner from
        // locked until it is given back. The destructor has to cope with that to delete the whole
        // tree.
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
    const sockaddr_in addr = testsupport::loopbackAddress(port);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
}

// Ports handed to two test processes at once never meet, and none lies in
// the range the kernel gives outgoing connections.
TEST(TestSupport, FreeTcpPortsOfTwoProcessesNeverMeet)
{
    int low = 0, high = 0;
    {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        ASSERT_TRUE(range >> low >> high);
    }
    // toParent carries the list of ports. toChild carries no data: its closing is the signal to
    // exit.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    constexpr int kCount = 200;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Claims its ports, reports them, and holds them until told to go
        // (the parent closing its end of toChild).
        close(toParent[0]);
        // The child must drop its own copy of this write end, or its read below would never see
        // the end of the pipe.
        close(toChild[1]);
        // Gathered into one string of at most 200 lines of 6 bytes, 1200 in all, which an empty
        // pipe takes in a single write without waiting for the reader.
        std::string ports;
        for (int i = 0; i < kCount; ++i)
            ports += std::to_string(testsupport::freeTcpPort()) + "\n";
        (void)!write(toParent[1], ports.data(), ports.size());
        close(toParent[1]);
        char c;
        (void)!read(toChild[0], &c, 1);
        // _exit skips the exit handlers and stream buffers copied from the parent, and keeps the
        // child from running on into the remaining tests.
        _exit(0);
    }
    // Without this the read loop below would not end: read returns 0 only when no process holds
    // the write end any more.
    close(toParent[1]);
    close(toChild[0]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(toParent[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(toParent[0]);
    std::set<int> childPorts;
    std::istringstream lines(text);
    for (int port; lines >> port;)
        childPorts.insert(port);
    // The set drops duplicates, so a full count also shows that the child got no port twice.
    EXPECT_EQ(childPorts.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        const int port = testsupport::freeTcpPort();
        EXPECT_LT(port, low);
        EXPECT_EQ(childPorts.count(port), 0u) << port << " was handed to both processes";
    }
    // Lets the child go. This must come before waitpid, or the parent would wait for a child that
    // is itself still waiting in read.
    close(toChild[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int port : childPorts)
        EXPECT_LT(port, low);
}

TEST(TestSupport, ScopedContainerGivesAFreshHomeAndRemovesIt)
{
    auto &container = platform::Container::shared();
    // Noted first, so that the last check holds whether or not a home was set before this test.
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
