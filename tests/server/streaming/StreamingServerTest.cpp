// The streaming server over the stand-in reader of a local file: every GET is
// answered from the selected file in the requested byte range, ranges that
// cannot be served get 416, broken or cancelled reads end the answer
// truncated, players that hang up stop the read behind them, and a new
// selection ends the answers in flight.
#include "platform/dispatch/MainLoop.h"
#include "server/StreamHttpServerService.h"
#include "tests/server/streaming/StreamTestSupport.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>

using platform::MainLoop;
using streamtest::curlGet;
using streamtest::CurlResult;
using streamtest::LocalFileReader;
using streamtest::patternBytes;
using streamtest::RawClient;

namespace {

// Gives each test its own service on a free port, with readers that take their bytes from local
// files. A test registers files with remoteFile(), chooses one with select() and fetches it
// through url().
class StreamingServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = StreamHttpServerService::create();
        service->setPort(0);
        // The file's path is the key to its local copy. A path that was not registered gives no
        // reader, which the service has to answer with 500. The options are taken when a reader is
        // made, so a test sets them before its request.
        service->setStreamReaderFactory([this](const ServerInfoPtr &, const KQMetadataPtr &file) -> StreamReaderPtr {
            std::lock_guard lock(mutex);
            auto local = localFiles.find(file->path);
            if (local == localFiles.end())
                return nullptr;
            auto reader = std::make_shared<LocalFileReader>(local->second, readerOptions);
            readers.push_back(reader);
            return reader;
        });
        // A fatal failure in SetUp skips the test body, so no test runs against a server that is
        // not up.
        ASSERT_TRUE(service->startServer());
        ASSERT_TRUE(service->isOnline());
        ASSERT_NE(service->listeningPort(), 26002);
        server = ServerInfo::init();
        server->setServerID("STREAM-TEST");
        server->setProtocolType(ServerProtocolFTP);
    }

    // The factory reaches into the mutex, the file map and the reader list, all of which are
    // destroyed before the service. The server therefore has to stop while the fixture is still
    // whole.
    void TearDown() override { service->stopServer(); }

    // A file of the test, known to the stand-in reader under a remote URL.
    KQMetadataPtr remoteFile(const std::string &name, const std::string &contents)
    {
        auto entry = std::make_shared<KQMetadata>();
        // Nothing connects to this address; the URL only serves as the key the factory looks up.
        entry->path = "ftp://127.0.0.1:21/media/" + name;
        entry->name = name;
        // This is the size the service believes. A test may change it afterwards to make the
        // listing disagree with the file.
        entry->fileSizeInBytes = contents.size();
        std::lock_guard lock(mutex);
        localFiles[entry->path] = dir.write(name, contents);
        return entry;
    }

    // Selecting again while answers are open ends them, which several tests rely on.
    void select(const KQMetadataPtr &file)
    {
        service->setServerInfo(server);
        service->setMetadata(file);
    }

    // The port is asked for on each call because a restart can change it. The default path names
    // no registered file, as the path plays no part in choosing what is served.
    std::string url(const std::string &path = "/media/file") const
    {
        return "http://127.0.0.1:" + std::to_string(service->listeningPort()) + path;
    }

    std::vector<std::shared_ptr<LocalFileReader>> madeReaders()
    {
        std::lock_guard lock(mutex);
        return readers;
    }

    // Mostly used inside runUntil(), since an answer can close a little after the player has
    // received everything.
    bool allClosed() { return service->openResponseCount() == 0; }

    testsupport::TempDir dir;
    StreamHttpServerServicePtr service;
    ServerInfoPtr server;
    // Guards localFiles, readerOptions and readers, which the factory uses while the test thread
    // may be working with them.
    std::mutex mutex;
    std::map<std::string, std::string> localFiles;
    LocalFileReader::Options readerOptions;
    std::vector<std::shared_ptr<LocalFileReader>> readers;
};

TEST_F(StreamingServerTest, WholeFileWithoutRange)
{
    const auto contents = patternBytes(3 * 1024 * 1024 + 17); // more than one chunk
    select(remoteFile("movie.bin", contents));

    auto result = curlGet(url());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.body == contents) << "body differs; size " << result.body.size();
    EXPECT_EQ(result.header("Content-Range"), "bytes 0-3145744/3145745");
    EXPECT_EQ(result.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(result.header("Content-Type"), "application/octet-stream");

    // One ranged read per chunk, each at most 1,597,438 bytes, in order.
    auto reads = madeReaders().at(0)->reads();
    // Exactly two: an extra read at the end of the file would fail here too.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (std::pair<uint64_t, uint32_t>{0, 1597438}));
    // The second read asks only for what is left: 3145745 - 1597438 = 1548307 bytes, not a full
    // chunk.
    EXPECT_EQ(reads[1], (std::pair<uint64_t, uint32_t>{1597438, uint32_t(contents.size() - 1597438)}));
    ASSERT_TRUE(MainLoop::runUntil([&] { return allClosed(); }, 300));
}

TEST_F(StreamingServerTest, RangesAreAnsweredPartialWithTheirBytes)
{
    const auto contents = patternBytes(2 * 1024 * 1024);
    const uint64_t S = contents.size();
    select(remoteFile("clip.bin", contents));
    struct Case {
        std::string range;
        uint64_t first, last;
    };
    // With S = 2097152, a suffix longer than the file (-2097162) means the whole file. The last
    // case ends at the largest 64-bit value, where computing end - start + 1 before clamping the
    // end would wrap to 0.
    const Case cases[] = {
        {"100-199", 100, 199},
        {"100-", 100, S - 1},
        {"0-0", 0, 0},
        {"0-", 0, S - 1},
        {"-500", S - 500, S - 1},
        {"-" + std::to_string(S + 10), 0, S - 1},
        {std::to_string(S - 1) + "-", S - 1, S - 1},
        {std::to_string(S - 10) + "-" + std::to_string(S + 100), S - 10, S - 1}, // end clamped
        {"1000000-1700000", 1000000, 1700000},                                   // across a chunk limit
        {"0-18446744073709551615", 0, S - 1},
    };
    // curl over HTTP/1.1, and a player speaking HTTP/1.0, which reads the
    // body as it comes: no transfer coding, the range's length as
    // Content-Length.
    for (const bool http10 : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.range + (http10 ? " over HTTP/1.0" : " over HTTP/1.1"));
            // Both ways give the same kind of result, so the checks below serve either protocol
            // version.
            auto result = http10 ? streamtest::rawExchange(service->listeningPort(),
                                                           "GET /media/file HTTP/1.0\r\nRange: bytes=" + c.range +
                                                               "\r\n\r\n")
                                 : curlGet(url(), {"-r", c.range});
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.status, 206);
            EXPECT_EQ(result.header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                          std::to_string(c.last) + "/" + std::to_string(S));
            EXPECT_TRUE(result.body == contents.substr(c.first, c.last - c.first + 1))
                << "body of " << result.body.size() << " bytes differs";
            if (http10) {
                EXPECT_EQ(result.header("Transfer-Encoding"), "");
                EXPECT_EQ(result.header("Content-Length"), std::to_string(c.last - c.first + 1));
            } else {
                // The chunked coding also lets curl notice a cut answer: if the closing chunk
                // never comes, it exits with 18, which the tests of broken reads look for.
                EXPECT_EQ(result.header("Transfer-Encoding"), "chunked");
            }
        }
    }
}

TEST_F(StreamingServerTest, RangesThatCannotBeServedAre416WithoutARemoteRead)
{
    const auto contents = patternBytes(1000);
    auto file = remoteFile("song.bin", contents);
    auto empty = remoteFile("empty.bin", "");
    struct Case {
        KQMetadataPtr file;
        std::string range;
        std::string contentRange;
    };
    // The last valid position of the 1000-byte file is 999, so 1000- is already outside.
    // 18000000000000000000 fits in an unsigned 64-bit number but not in a signed one, where it
    // would turn negative. An empty file has no position at all, so even the suffix -10 fails.
    const Case cases[] = {
        {file, "1000-", "bytes */1000"},
        {file, "1000-2000", "bytes */1000"},
        {file, "5000-", "bytes */1000"},
        {file, "18000000000000000000-", "bytes */1000"},
        {empty, "0-", "bytes */0"},
        {empty, "0-10", "bytes */0"},
        {empty, "-10", "bytes */0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file->name + " " + c.range);
        select(c.file);
        // Requests may each add a reader, so the reads are summed over all readers made so far;
        // the sum must not change.
        size_t readsBefore = 0;
        for (auto &reader : madeReaders())
            readsBefore += reader->reads().size();
        auto result = curlGet(url(), {"-r", c.range});
        // A 416 is still a complete answer, so curl ends normally.
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.status, 416);
        EXPECT_EQ(result.header("Content-Range"), c.contentRange);
        EXPECT_EQ(result.body, "");
        size_t readsAfter = 0;
        for (auto &reader : madeReaders())
            readsAfter += reader->reads().size();
        EXPECT_EQ(readsAfter, readsBefore);
    }
}

// Several ranges, an unknown unit, a suffix of zero bytes and plain nonsense are all treated as if
// no Range header had been sent: status 200 and the full body, not 416.
TEST_F(StreamingServerTest, RequestsThatAreNotOneRangeGetTheWholeFile)
{
    const auto contents = patternBytes(5000);
    select(remoteFile("whole.bin", contents));
    for (const char *range : {"bytes=0-99,200-299", "items=0-10", "bytes=-0", "bytes=nonsense"}) {
        SCOPED_TRACE(range);
        // The header is written by hand because -r puts "bytes=" in front itself and could not
        // send another unit.
        auto result = curlGet(url(), {"-H", std::string("Range: ") + range});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.header("Content-Range"), "bytes 0-4999/5000");
        EXPECT_TRUE(result.body == contents);
    }
}

// A plain request for an empty file succeeds, while any range on it is refused with 416. There is
// no Content-Range here because the last position would be 0 - 1.
TEST_F(StreamingServerTest, EmptyFileWithoutRangeIsAnEmptyAnswer)
{
    select(remoteFile("empty.bin", ""));
    auto result = curlGet(url());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "");
    EXPECT_EQ(result.header("Content-Range"), ""); // no byte positions to name
}

TEST_F(StreamingServerTest, AnyPathServesTheSelectedFileWithItsType)
{
    select(remoteFile("CLIP.MP4", "not really a movie"));
    // The third path has an extension of its own and a query. The type must still come from the
    // selected CLIP.MP4, whose upper-case ending has to be recognised.
    for (const char *path : {"/media/CLIP.MP4", "/", "/other/name.mp3?x=1"}) {
        SCOPED_TRACE(path);
        auto result = curlGet(url(path));
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.body, "not really a movie");
        EXPECT_EQ(result.header("Content-Type"), "video/mp4");
    }
}

TEST_F(StreamingServerTest, NoUsableSelectionIs500)
{
    // Nothing selected yet.
    auto nothing = curlGet(url());
    EXPECT_EQ(nothing.status, 500);

    auto file = remoteFile("a.bin", "abc");
    // The file is fine here, but its server speaks a protocol that is not streamed.
    auto smb = ServerInfo::init();
    smb->setProtocolType(ServerProtocolSMB);
    service->setServerInfo(smb);
    service->setMetadata(file);
    EXPECT_EQ(curlGet(url()).status, 500);

    // Now the server is usable and the file is missing, so each half of the selection is shown to
    // be required.
    service->setServerInfo(server);
    service->setMetadata(nullptr);
    EXPECT_EQ(curlGet(url()).status, 500);

    // A file the reader cannot reach: the answer does not open.
    auto unknown = std::make_shared<KQMetadata>();
    // This path was never registered, so the factory returns no reader even though the selection
    // itself is complete.
    unknown->path = "ftp://127.0.0.1:21/media/unknown.bin";
    unknown->fileSizeInBytes = 10;
    service->setMetadata(unknown);
    EXPECT_EQ(curlGet(url()).status, 500);

    // The same service answers a good selection straight away, so the failures before it left
    // nothing behind. The wait below also shows that no refused request stays counted as open.
    service->setMetadata(file);
    EXPECT_EQ(curlGet(url()).body, "abc");
    ASSERT_TRUE(MainLoop::runUntil([&] { return allClosed(); }, 300));
}

TEST_F(StreamingServerTest, BrokenRemoteReadEndsTheAnswerTruncated)
{
    const auto contents = patternBytes(4 * 1024 * 1024);
    struct Case {
        const char *name;
        uint64_t failAfter;
        std::string range;
    };
    // The second case breaks exactly at the chunk limit: the first read is complete and the next
    // brings nothing, so the failure lies between chunks. The third gives a head without any body.
    const Case cases[] = {
        {"inside the first chunk", 300000, "0-"},
        {"after a whole chunk", 1597438, "0-"},
        {"at once", 0, "1000-"},
    };
    auto file = remoteFile("broken.bin", contents);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The factory reads the options under the same lock, possibly on another thread.
            std::lock_guard lock(mutex);
            readerOptions.failAfter = c.failAfter;
        }
        select(file);
        auto result = curlGet(url(), {"-r", c.range});
        EXPECT_EQ(result.exitCode, 18); // the player sees the answer end short
        EXPECT_EQ(result.status, 206);
        // All bytes delivered before the break reach the player, and none after it.
        EXPECT_EQ(result.body.size(), c.failAfter);
        // Must follow the ranges in the table: any other than "0-" is taken to start at 1000.
        const uint64_t start = c.range == "0-" ? 0 : 1000;
        EXPECT_TRUE(result.body == contents.substr(start, c.failAfter));
        ASSERT_TRUE(MainLoop::runUntil([&] { return allClosed(); }, 300));
    }
}

TEST_F(StreamingServerTest, FileShorterThanItsListedSizeEndsTruncated)
{
    // The listing said 1000 bytes, the server has 600: the answer must not
    // look complete.
    auto file = remoteFile("shrunk.bin", patternBytes(600));
    // Changed before select(), so the service plans for 1000 bytes. Its read then returns only
    // 600, and ending normally there would pass a damaged file off as whole.
    file->fileSizeInBytes = 1000;
    select(file);
    auto result = curlGet(url());
    EXPECT_EQ(result.exitCode, 18);
    EXPECT_EQ(result.body.size(), 600u);
}

TEST_F(StreamingServerTest, PlayerThatHangsUpStopsTheRemoteRead)
{
    const auto contents = patternBytes(8 * 1024 * 1024);
    // The reader delivers 524288 bytes and then stays inside its read, so the hang-up is sure to
    // meet a read in progress.
    readerOptions.holdAfter = 512 * 1024; // the remote side goes slow here
    select(remoteFile("probe.mp4", contents));

    // Players probe an open-ended range and drop it after a little.
    RawClient player(service->listeningPort());
    player.send("GET /probe.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=1000-\r\n\r\n");
    // Half of what the reader delivers before it holds, so this cannot block on bytes that never
    // come.
    player.readAtLeast(256 * 1024);
    // Once the reader holds, the number of delivered bytes is fixed, which lets the check at the
    // end ask for an exact value.
    ASSERT_TRUE(MainLoop::runUntil([&] { return !madeReaders().empty() && madeReaders()[0]->held(); }, 300));
    EXPECT_EQ(service->openResponseCount(), 1u);
    player.reset();

    auto reader = madeReaders()[0];
    // Cancelling alone is not enough: the read has to return as well, or its thread would stay
    // stuck.
    ASSERT_TRUE(MainLoop::runUntil([&] { return reader->cancelled() && !reader->reading(); }, 300));
    ASSERT_TRUE(MainLoop::runUntil([&] { return allClosed(); }, 300));
    // Nothing more was read for the player that left.
    EXPECT_EQ(reader->delivered(), 512u * 1024);
    EXPECT_EQ(reader->reads().size(), 1u);
}

TEST_F(StreamingServerTest, NewSelectionEndsTheAnswersInFlight)
{
    const auto first = patternBytes(6 * 1024 * 1024);
    const std::string second = "the next song";
    readerOptions.holdAfter = 1024 * 1024;
    auto a = remoteFile("a.mp3", first);
    auto b = remoteFile("b.mp3", second);
    select(a);

    // Fetched on another thread because curl only returns when the answer ends, and that takes the
    // select() below.
    auto playing = std::async(std::launch::async, [&] { return curlGet(url()); });
    ASSERT_TRUE(MainLoop::runUntil([&] { return !madeReaders().empty() && madeReaders()[0]->held(); }, 300));
    EXPECT_EQ(service->openResponseCount(), 1u);

    select(b);
    // Checked without turning the main loop: the old answers must be closed by the time select()
    // returns.
    EXPECT_EQ(service->openResponseCount(), 0u);
    auto old = playing.get();
    EXPECT_EQ(old.exitCode, 18);
    // The cut drops nothing that was already delivered: the full 1048576 bytes before the hold
    // still arrive.
    EXPECT_EQ(old.body.size(), 1024u * 1024);
    EXPECT_TRUE(old.body == first.substr(0, 1024 * 1024));
    EXPECT_TRUE(madeReaders()[0]->cancelled());

    {
        // Readers made from here on run to their end without holding.
        std::lock_guard lock(mutex);
        readerOptions.holdAfter.reset();
    }
    auto next = curlGet(url());
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.body, second);
    ASSERT_TRUE(MainLoop::runUntil([&] { return allClosed(); }, 300));
}

TEST_F(StreamingServerTest, SelectionChangesWhileManyPlayersReadNeverMixFiles)
{
    // Every answer is either one whole file, with its own head, or visibly
    // cut short; never bytes of one file under the head of the other.
    const auto first = patternBytes(2 * 1024 * 1024);
    auto second = patternBytes(1024 * 1024 + 5);
    // Reversed and of another length, so bytes of one file cannot pass for the other's.
    std::reverse(second.begin(), second.end());
    auto a = remoteFile("a.bin", first);
    auto b = remoteFile("b.bin", second);
    {
        std::lock_guard lock(mutex);
        readerOptions.blockSize = 4096; // many small deliveries: room for interleaving
    }
    select(a);

    std::vector<std::future<CurlResult>> players;
    for (int i = 0; i < 8; ++i)
        players.push_back(std::async(std::launch::async, [&] { return curlGet(url()); }));
    // Starts with b and ends with a. There are no pauses between the changes, so they can fall
    // before, during or after any of the eight requests.
    for (int i = 0; i < 20; ++i)
        select(i % 2 ? a : b);

    for (auto &player : players) {
        auto result = player.get();
        if (result.exitCode == 18)
            continue; // cut by a new selection
        // Leaving the test early here is fine for the players still running: a future from
        // std::async waits for its thread when destroyed.
        ASSERT_EQ(result.exitCode, 0);
        if (result.status == 500)
            continue; // arrived while its file was being replaced
        ASSERT_EQ(result.status, 200);
        // The size in the head tells which file was promised: 2097152 bytes is the first, 1048581
        // the second. The body then has to be that file in full.
        if (result.header("Content-Range") == "bytes 0-2097151/2097152")
            EXPECT_TRUE(result.body == first);
        else if (result.header("Content-Range") == "bytes 0-1048580/1048581")
            EXPECT_TRUE(result.body == second);
        else
            ADD_FAILURE() << "unexpected head " << result.head;
    }
    ASSERT_TRUE(MainLoop::runUntil([&] { return allClosed(); }, 300));
}

TEST_F(StreamingServerTest, StartAndStopFollowTheOnlineFlag)
{
    // Kept before the stop, so that the old port can be tried once nothing should listen on it.
    uint16_t port = service->listeningPort();
    select(remoteFile("x.bin", "x"));
    ASSERT_EQ(curlGet(url()).body, "x");

    ASSERT_TRUE(service->stopServer());
    EXPECT_FALSE(service->isOnline());
    // Exit code 7 means curl could not connect, so the listening socket is really closed and not
    // just the flag cleared.
    EXPECT_EQ(curlGet("http://127.0.0.1:" + std::to_string(port) + "/").exitCode, 7);

    // A port another program holds: the start fails and the flag stays off.
    auto other = StreamHttpServerService::create();
    other->setPort(0);
    ASSERT_TRUE(other->startServer());
    // The second service still listens on this port, so binding it again has to fail.
    service->setPort(other->listeningPort());
    EXPECT_FALSE(service->startServer());
    EXPECT_FALSE(service->isOnline());

    service->setPort(0);
    ASSERT_TRUE(service->startServer());
    EXPECT_TRUE(service->isOnline());
    // Starting again restarts it; the selection stays.
    ASSERT_TRUE(service->startServer());
    EXPECT_TRUE(service->isOnline());
    // The selection made at the top has survived a stop, a failed start and two successful ones.
    EXPECT_EQ(curlGet(url()).body, "x");
}

// Holds only while nothing else in this process starts the shared instance or gives it a
// selection, since its state would carry over between tests.
TEST(StreamHttpServerServiceShared, OneInstanceStoppedOnPort26002)
{
    auto shared = StreamHttpServerService::sharedHttpServerService();
    EXPECT_EQ(shared, StreamHttpServerService::sharedHttpServerService());
    EXPECT_FALSE(shared->isOnline());
    EXPECT_EQ(shared->port(), 26002);
    EXPECT_EQ(shared->openResponseCount(), 0u);
    EXPECT_EQ(shared->serverInfo(), nullptr);
}

// ffprobe reads an MP4 whose index sits at its end, which makes it jump there
// with a range request; what it reads through the server is what it reads
// from the file itself.
TEST_F(StreamingServerTest, FfprobeReadsAMovieWithItsIndexAtTheEnd)
{
    const std::string movie = dir.file("source.mp4");
    std::string log;
    // A generated picture of 4 seconds at 25 frames; ffmpeg writes the index last unless told
    // otherwise.
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                       "testsrc=duration=4:size=320x240:rate=25", "-c:v", "mpeg4", "-q:v", "3",
                                       "-y", movie},
                                      {}, &log),
              0)
        << log;
    std::ifstream in(movie, std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(contents.find("moov"), contents.find("mdat")) << "the index must come after the media data";
    select(remoteFile("movie.mp4", contents));

    // The format section is printed too, and it contains the input's name. The file and the URL
    // therefore differ there, and the comparison has to cut it off.
    auto probe = [](const std::string &input) {
        std::string out;
        int status = testsupport::runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_packets", "-show_data_hash",
                                              "MD5", "-show_format", "-of", "compact", input},
                                             {}, &out);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    auto direct = probe(movie);
    auto streamed = probe(url("/movie.mp4"));
    // The format section names its source; every packet and its hash must match.
    auto packets = [](const std::string &text) { return text.substr(0, text.find("format|")); };
    // Guards against two empty packet lists being equal.
    ASSERT_NE(packets(direct).find("packet|"), std::string::npos);
    EXPECT_EQ(packets(streamed), packets(direct));

    // It did jump: some read started past the start of the file.
    bool jumped = false;
    for (auto &reader : madeReaders())
        for (auto &[offset, length] : reader->reads())
            jumped = jumped || offset > 0;
    EXPECT_TRUE(jumped);
    ASSERT_TRUE(MainLoop::runUntil([&] { return allClosed(); }, 300));
}

} // namespace
