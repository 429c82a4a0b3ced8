// Stream reads of byte ranges against real servers: the bytes of the range,
// the position advancing by what was answered, broken transfers continued
// from the missing byte, and cancellation.
#include "platform/dispatch/MainLoop.h"
#include "remote/FtpStreamWrapper.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace remotetest;
using testsupport::ProftpdServer;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::SshServer;
using testsupport::randomBytes;

namespace {

// Checks stream reads by writing known bytes to a server's folder, wrapping the remote file in an
// FtpStreamWrapper and comparing each answer with the same slice of those bytes. The wrapper's
// offset is the state that links calls: setOffset places it, and a read starts there and moves it
// by the number of bytes returned. With pyftpdlib the recorded commands also show how the bytes
// were fetched, through the number of logins and the REST positions, which this helper picks out
// in the order they were sent. The last test needs no server and only maps cache paths to URLs.
std::vector<std::string> commandsStartingWith(const PyFtpServer &server, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const auto &c : server.commands())
        if (c.rfind(prefix, 0) == 0)
            out.push_back(c);
    return out;
}

// Reads the ranges of a table from one server and checks each answer
// against the file on disk.
void readRangesFrom(const ServerInfoPtr &info, const std::string &url, const std::string &contents)
{
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(info, remoteEntry(url, false, contents.size()));
    // The length is known before any read, from the size given to the remote entry.
    EXPECT_EQ(wrapper->contentLength(), contents.size());
    EXPECT_EQ(wrapper->offset(), 0);
    // The ranges cover the start of the file, a jump forward, a jump back from 6000 to 1000 with a
    // long read, the last ten bytes and a single byte. The jumps show that a read starts at the
    // offset just set, not where the previous one ended.
    struct Range {
        int64_t start;
        uint32_t length;
    } ranges[] = {{0, 1000}, {5000, 1000}, {1000, 1597438}, {static_cast<int64_t>(contents.size()) - 10, 10}, {7, 1}};
    for (const auto &r : ranges) {
        wrapper->setOffset(r.start);
        const std::string got = wrapper->readDataOfLength(r.length);
        const std::string want = contents.substr(r.start, r.length);
        EXPECT_EQ(got.size(), want.size()) << r.start << "+" << r.length;
        // Compared as a bool, because EXPECT_EQ would print both strings on a mismatch, up to 1.5
        // MiB of binary data.
        EXPECT_TRUE(got == want) << r.start << "+" << r.length;
        EXPECT_EQ(wrapper->offset(), r.start + static_cast<int64_t>(want.size()));
    }
    // Consecutive reads go on where the last one ended.
    wrapper->setOffset(100);
    // No setOffset between the two calls: the first covers 100 to 399, the second 400 to 699,
    // which leaves the offset at 700.
    std::string joined = wrapper->readDataOfLength(300);
    joined += wrapper->readDataOfLength(300);
    EXPECT_TRUE(joined == contents.substr(100, 600));
    EXPECT_EQ(wrapper->offset(), 700);
}

} // namespace

TEST(StreamReadTest, RangesAreReadExactlyFromEveryKindOfServer)
{
    RemoteTestHome home;
    // 2097169 bytes, so the longest range, ending at 1598438, still stops before the end of the
    // file. The space in the file name checks that a name needing escapes is found too.
    const std::string contents = randomBytes(2 * 1024 * 1024 + 17, 5);
    {
        PyFtpServer server;
        server.folder().write("music/a b.mp3", contents);
        readRangesFrom(home.serverFor(server), server.url() + "music/a b.mp3", contents);
    }
    {
        ProftpdServer server;
        server.folder().write("music/a b.mp3", contents);
        readRangesFrom(home.serverFor(server), server.url() + "music/a b.mp3", contents);
    }
    {
        SshServer server;
        // For the URL below, substr(1) drops the leading slash of the folder's path, so a folder
        // /srv/x would be appended as srv/x/music/a b.mp3.
        server.folder().write("music/a b.mp3", contents);
        // SFTP paths are the server's own file-system paths.
        readRangesFrom(home.serverFor(server), server.url() + server.folder().path().substr(1) + "/music/a b.mp3",
                       contents);
    }
}

// A ranged FTP read ends before the file does, so libcurl closes the control
// connection after it: every read logs in again.
TEST(StreamReadTest, EachRangedFtpReadLogsInAgain)
{
    RemoteTestHome home;
    PyFtpServer server;
    const std::string contents = randomBytes(100000, 7);
    server.folder().write("song.mp3", contents);
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(home.serverFor(server),
                                                                      remoteEntry(server.url() + "song.mp3"));
    // Reads 0 to 499, 1000 to 1499 and 2000 to 2499, each far short of the 100000 bytes in the
    // file, so every transfer is broken off early.
    for (int i = 0; i < 3; ++i) {
        wrapper->setOffset(i * 1000);
        EXPECT_TRUE(wrapper->readDataOfLength(500) == contents.substr(i * 1000, 500));
    }
    // One login and one RETR per read. A change that keeps the connection open between reads would
    // lower the USER count and fail here.
    EXPECT_EQ(server.countCommands("USER"), 3);
    EXPECT_EQ(server.countCommands("RETR"), 3);
}

// Where the server announced UTF8, the read's own connection gets "OPTS UTF8
// ON" before it reads a name with non-ASCII letters.
TEST(StreamReadTest, UtfNamesAreSwitchedOnTheReadingConnection)
{
    RemoteTestHome home;
    PyFtpServer server;
    const std::string contents = randomBytes(3000, 8);
    // The names are UTF-8 bytes. A hex escape takes in every hex digit that follows it, so a
    // letter from a to f or a digit right after one would change the byte; the s, t and dot used
    // here do not.
    server.folder().write("m\xC3\xBCsik/\xC3\xA9t\xC3\xA9.mp3", contents);
    auto info = home.serverFor(server);
    // Set by hand, because nothing in this test has connected earlier to learn it from the server.
    info->setSupportUTF8(true);
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(
        info, remoteEntry(server.url() + "m\xC3\xBCsik/\xC3\xA9t\xC3\xA9.mp3"));
    wrapper->setOffset(100);
    EXPECT_TRUE(wrapper->readDataOfLength(1000) == contents.substr(100, 1000));
    const auto commands = server.commands();
    // Both indexes start at the list's size, meaning not found. The loop keeps the first OPTS and
    // the last RETR, so if OPTS was never sent, opts stays at the size and the comparison with
    // retr fails.
    size_t opts = commands.size(), retr = commands.size();
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i] == "OPTS UTF8 ON" && opts == commands.size())
            opts = i;
        if (commands[i].rfind("RETR", 0) == 0)
            retr = i;
    }
    ASSERT_LT(retr, commands.size());
    EXPECT_LT(opts, retr);
    // A single login shows that both commands went over the same connection; the setting would not
    // carry over to another one.
    EXPECT_EQ(server.countCommands("USER"), 1);
}

// A server that refuses "OPTS UTF8 ON" still serves the read.
TEST(StreamReadTest, RefusedOptsUtf8DoesNotCostTheRead)
{
    RemoteTestHome home;
    PyFtpOptions options;
    options.refuseOptsUtf8 = true;
    PyFtpServer server(options);
    const std::string contents = randomBytes(3000, 12);
    server.folder().write("song.mp3", contents);
    auto info = home.serverFor(server);
    info->setSupportUTF8(true);
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(info, remoteEntry(server.url() + "song.mp3"));
    // No offset was set, so the read starts at byte 0.
    EXPECT_TRUE(wrapper->readDataOfLength(2000) == contents.substr(0, 2000));
    EXPECT_EQ(wrapper->offset(), 2000);
    // The refused command is sent once and not repeated before the file is read.
    EXPECT_EQ(server.countCommands("OPTS UTF8 ON"), 1);
}

TEST(StreamReadTest, ReadOfNothingContactsNobody)
{
    RemoteTestHome home;
    PyFtpServer server;
    server.folder().write("song.mp3", "0123456789");
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(home.serverFor(server),
                                                                      remoteEntry(server.url() + "song.mp3"));
    wrapper->setOffset(3);
    // A length of zero returns at once: the position stays at 3 and the server sees no command,
    // not even a login.
    EXPECT_EQ(wrapper->readDataOfLength(0), "");
    EXPECT_EQ(wrapper->offset(), 3);
    EXPECT_TRUE(server.commands().empty());
}

TEST(StreamReadTest, BrokenTransferAsksForTheMissingBytesOnly)
{
    // Stands in for the real pauses and counts them, so it has to exist before the read starts.
    InstantDelays delays;
    RemoteTestHome home;
    PyFtpOptions options;
    // The first RETR is cut after 400 bytes and later ones run through. The read gets 5000 to
    // 5399, waits once, then asks from 5400 for the remaining 600.
    options.retrCutAfter = 400;
    options.retrCutCount = 1;
    PyFtpServer server(options);
    const std::string contents = randomBytes(10000, 9);
    server.folder().write("song.mp3", contents);
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(home.serverFor(server),
                                                                      remoteEntry(server.url() + "song.mp3"));
    wrapper->setOffset(5000);
    const std::string got = wrapper->readDataOfLength(1000);
    EXPECT_TRUE(got == contents.substr(5000, 1000));
    EXPECT_EQ(wrapper->offset(), 6000);
    EXPECT_EQ(commandsStartingWith(server, "REST"), (std::vector<std::string>{"REST 5000", "REST 5400"}));
    EXPECT_EQ(delays.oneSecondWaits.load(), 1);
}

TEST(StreamReadTest, AfterFourBrokenAttemptsTheBytesReceivedAreAnswered)
{
    InstantDelays delays;
    RemoteTestHome home;
    PyFtpOptions options;
    options.retrCutAfter = 100;
    options.retrCutCount = 0; // every RETR is cut
    PyFtpServer server(options);
    const std::string contents = randomBytes(5000, 11);
    server.folder().write("song.mp3", contents);
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(home.serverFor(server),
                                                                      remoteEntry(server.url() + "song.mp3"));
    wrapper->setOffset(1000);
    const std::string got = wrapper->readDataOfLength(1000);
    // Four attempts of 100 bytes each give 400 of the 1000 requested. Progress does not reset the
    // attempt count, and the caller gets a short answer instead of an empty one.
    EXPECT_TRUE(got == contents.substr(1000, 400));
    // The offset counts only what was delivered, so a later read could go on at 1400 without a
    // gap.
    EXPECT_EQ(wrapper->offset(), 1400);
    EXPECT_EQ(commandsStartingWith(server, "REST"),
              (std::vector<std::string>{"REST 1000", "REST 1100", "REST 1200", "REST 1300"}));
    // The waits lie between attempts, so four attempts make three, with none after the last.
    EXPECT_EQ(delays.oneSecondWaits.load(), 3);
}

TEST(StreamReadTest, CancelledWrapperAnswersNothingAndSendsNothing)
{
    RemoteTestHome home;
    PyFtpServer server;
    server.folder().write("song.mp3", randomBytes(4000, 3));
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(home.serverFor(server),
                                                                      remoteEntry(server.url() + "song.mp3"));
    wrapper->setCancelled(true);
    // The flag is checked before connecting, so the read gives an empty answer and leaves the
    // offset at 0.
    EXPECT_EQ(wrapper->readDataOfLength(1000), "");
    EXPECT_EQ(wrapper->offset(), 0);
    EXPECT_TRUE(server.commands().empty());
}

TEST(StreamReadTest, CancellingStopsARunningReadAndEveryLaterOne)
{
    RemoteTestHome home;
    PyFtpOptions options;
    options.throttleBytesPerSecond = 16 * 1024; // a 1 MiB read would take a minute
    PyFtpServer server(options);
    const std::string contents = randomBytes(1024 * 1024, 13);
    server.folder().write("song.mp3", contents);
    auto wrapper = FtpStreamWrapper::initWithServerInfoWithStreamFile(home.serverFor(server),
                                                                      remoteEntry(server.url() + "song.mp3"));
    std::atomic<bool> done{false};
    std::string got;
    // The read blocks until it ends, so it needs its own thread for the test to cancel it
    // meanwhile. The test looks at got only after join, which makes the plain string safe to
    // share.
    std::thread reader([&] {
        got = wrapper->readDataOfLength(static_cast<uint32_t>(contents.size()));
        done = true;
    });
    // Cancelling waits until RETR has been seen; earlier, it could take effect before the transfer
    // began and test only the case above.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return server.countCommands("RETR") > 0; }, 300));
    wrapper->setCancelled(true);
    // The result is stored and checked after join, so a failed expectation does not skip the join.
    const bool stopped = platform::MainLoop::runUntil([&] { return done.load(); }, 300);
    reader.join();
    EXPECT_TRUE(stopped);
    EXPECT_LT(got.size(), contents.size());
    // What had arrived before the cancel is still returned: an unbroken piece from the start of
    // the file, with the offset moved by exactly its length.
    EXPECT_TRUE(got == contents.substr(0, got.size()));
    EXPECT_EQ(wrapper->offset(), static_cast<int64_t>(got.size()));
    // The cancelled state stays set after the read it stopped, so later reads are empty too.
    EXPECT_EQ(wrapper->readDataOfLength(100), "");
}

TEST(StreamURLTest, PathBelowTheServerAddressOnTheLocalStreamingServer)
{
    const std::string id = "SERVER-42";
    // The part of the path after the id's folder and the address folder behind it is the path
    // below the address. In the third case that is "a/b #1/c?.ogg"; the URL keeps its slashes but
    // escapes the space, # and ?, since a bare # or ? would start a fragment or query. The address
    // folder, with or without a port, does not appear in the URL.
    struct Case {
        std::string cachePath, url, below;
    } cases[] = {
        {"/home/c/Library/Caches/myCache/SERVER-42/h/music/song.mp3", "http://127.0.0.1:26002/music/song.mp3",
         "music/song.mp3"},
        {"/c/myCache/SERVER-42/127.0.0.1:21/music/a b.mp3", "http://127.0.0.1:26002/music/a%20b.mp3", "music/a b.mp3"},
        {"/c/myCache/SERVER-42/h/a/b #1/c?.ogg", "http://127.0.0.1:26002/a/b%20%231/c%3F.ogg", "a/b #1/c?.ogg"},
    };
    for (const auto &c : cases) {
        auto got = FtpStreamWrapper::streamURLForCachePath(c.cachePath, id);
        // An assertion, because the lines below dereference the result.
        ASSERT_TRUE(got) << c.cachePath;
        EXPECT_EQ(got->url, c.url);
        EXPECT_EQ(got->pathBelowAddress, c.below);
    }
    // A path without the id's folder has no place below the server address, so there is no result.
    EXPECT_FALSE(FtpStreamWrapper::streamURLForCachePath("/c/myCache/OTHER/h/song.mp3", id));
    EXPECT_FALSE(FtpStreamWrapper::streamURLForCachePath("/c/myCache/SERVER-42/h/song.mp3", ""));
}
