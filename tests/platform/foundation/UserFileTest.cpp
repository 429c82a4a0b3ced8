#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFile.h"
#include "platform/foundation/UserFile.h"

#include "tests/support/common/TempDir.h"
#include "tests/support/common/UserFileCases.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

namespace fs = platform::fs;
using testsupport::TempDir;

namespace {

TEST(UserFile, ReadsAtAnyOffset)
{
    TempDir tmp;
    std::string path = tmp.write("r.bin", "0123456789");
    auto file = fs::UserFile::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 10u);
    char buffer[8];
    EXPECT_EQ(file->readAt(3, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    EXPECT_EQ(file->readAt(8, buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file->readAt(10, buffer, 8), 0);
    platform::Error error;
    EXPECT_FALSE(fs::UserFile::open(tmp.file("missing"), &error));
    EXPECT_EQ(error.code, ENOENT);
}

// A link to a regular file is read through; what the file gains after the
// open is not read: the size taken at the open bounds every read.
TEST(UserFile, FollowsLinksToFilesAndReadsNoFurtherThanTheSizeAtTheOpen)
{
    TempDir tmp;
    const std::string target = tmp.write("real.txt", "abc");
    ASSERT_EQ(::symlink(target.c_str(), tmp.file("link.txt").c_str()), 0);
    auto file = fs::UserFile::open(tmp.file("link.txt"));
    ASSERT_TRUE(file);
    std::ofstream(target, std::ios::app) << "def";
    char buffer[16];
    EXPECT_EQ(file->readAt(0, buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(fs::readFile(tmp.file("link.txt")).value_or(""), "abcdef");
}

// A file cut short after it was opened no longer holds the bytes of the
// file that was opened: every read and copy that reaches the cut fails
// (EIO) instead of taking it for the end, and a copy leaves nothing behind.
// Reads before the cut still succeed.
TEST(UserFile, AFileCutShortAfterTheOpenFailsEveryReadAndCopyThatReachesTheCut)
{
    TempDir tmp;
    const std::string path = tmp.write("big.bin", std::string(1 << 20, 'b'));
    std::unique_ptr<fs::UserFile> file;
    {
        testsupport::CutShortAfterOpen cut(path, 100000);
        file = fs::UserFile::open(path);
        ASSERT_TRUE(cut.cut());
    }
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 1u << 20);
    std::string buffer(200000, '\0');
    EXPECT_EQ(file->readAt(0, buffer.data(), 1000), 1000);
    errno = 0;
    EXPECT_EQ(file->readAt(0, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(file->readAt(500000, buffer.data(), 10), -1);
    errno = 0;
    EXPECT_FALSE(file->readBlocks([](std::string_view) { return true; }));
    EXPECT_EQ(errno, EIO);

    const std::string copy = tmp.file("copy.bin");
    auto error = fs::copyUserFileContents(*file, copy);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, EIO);
    EXPECT_FALSE(fs::existsAtPath(copy));
    EXPECT_EQ(fs::contentsOfDirectory(tmp.path()).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"big.bin"}));
}

// One opened file copied twice gives two whole copies: each copy reads from
// the start, wherever the last one left the descriptor.
TEST(UserFile, AnOpenedFileCopiedTwiceGivesTwoWholeCopies)
{
    TempDir tmp;
    const std::string bytes(3 << 20, 'c');
    auto file = fs::UserFile::open(tmp.write("twice.bin", bytes));
    ASSERT_TRUE(file);
    for (const char *name : {"one.bin", "two.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(fs::copyUserFileContents(*file, tmp.file(name)));
        EXPECT_EQ(fs::readFile(tmp.file(name)).value_or(""), bytes);
    }
}

// Whatever is not a regular file once links are followed is refused at
// once, by the opener and by every read built on it: none waits for a
// writer, reads a device without end or lists a folder as bytes.
TEST(UserFile, RefusesEverythingButRegularFilesAtOnce)
{
    TempDir tmp;
    const std::string folder = tmp.mkdir("folder");
    struct Case {
        const char *what;
        std::function<std::string()> make;
        int code;
    };
    const Case cases[] = {
        {"link to /dev/zero", [&] { ::symlink("/dev/zero", tmp.file("zero.txt").c_str()); return tmp.file("zero.txt"); }, EINVAL},
        {"device", [] { return std::string("/dev/zero"); }, EINVAL},
        {"named pipe", [&] { ::mkfifo(tmp.file("pipe.txt").c_str(), 0600); return tmp.file("pipe.txt"); }, EINVAL},
        {"link to a named pipe",
         [&] {
             ::mkfifo(tmp.file("pipe2").c_str(), 0600);
             ::symlink(tmp.file("pipe2").c_str(), tmp.file("pipe2.txt").c_str());
             return tmp.file("pipe2.txt");
         },
         EINVAL},
        {"folder", [&] { return folder; }, EISDIR},
        {"link to a folder", [&] { ::symlink(folder.c_str(), tmp.file("x.txt").c_str()); return tmp.file("x.txt"); }, EISDIR},
        {"dangling link",
         [&] { ::symlink(tmp.file("gone").c_str(), tmp.file("dangling.txt").c_str()); return tmp.file("dangling.txt"); },
         ENOENT},
        {"socket",
         [&] {
             const std::string path = tmp.file("sock.txt");
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
             ::close(s);
             return path;
         },
         ENXIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        platform::Error error;
        EXPECT_FALSE(fs::UserFile::open(path, &error));
        EXPECT_EQ(error.code, c.code) << error.localizedDescription;
        error = {};
        EXPECT_FALSE(fs::readFile(path, &error));
        EXPECT_EQ(error.code, c.code);
        EXPECT_FALSE(platform::text::utf16StringWithContentsOfFile(path, platform::text::encoding::UTF8));
    }
}

// A file larger than the reader's bound is refused by the open, from its
// size, before anything is read: a sparse 64 GB file costs nothing. A
// reader that holds the file whole has a bound even when it names none.
TEST(UserFile, AFileAboveTheReadersBoundIsRefusedUnread)
{
    TempDir tmp;
    const std::string small = tmp.write("small.txt", "twelve bytes");
    EXPECT_TRUE(fs::UserFile::open(small, 12));
    platform::Error error;
    EXPECT_FALSE(fs::UserFile::open(small, 11, &error));
    EXPECT_EQ(error.code, EFBIG) << error.localizedDescription;

    const std::string huge = tmp.write("huge.txt", "the start of 64 GB");
    ASSERT_EQ(::truncate(huge.c_str(), off_t(64ull << 30)), 0);
    struct Case {
        const char *what;
        std::function<bool(platform::Error *)> read;
    };
    const Case cases[] = {
        {"open within a bound", [&](platform::Error *e) { return bool(fs::UserFile::open(huge, 1ull << 30, e)); }},
        {"readFile", [&](platform::Error *e) { return bool(fs::readFile(huge, e)); }},
        {"readFile within a bound", [&](platform::Error *e) { return bool(fs::readFile(huge, e, 1ull << 20)); }},
        {"decoded text",
         [&](platform::Error *e) {
             return bool(platform::text::utf16StringWithContentsOfFile(huge, platform::text::encoding::UTF8, e));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::Error refused;
        EXPECT_FALSE(c.read(&refused));
        EXPECT_EQ(refused.code, EFBIG) << refused.localizedDescription;
    }
    // Unbounded, it opens: a reader that reads in blocks keeps its own bound.
    auto opened = fs::UserFile::open(huge);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 64ull << 30);
}

} // namespace
