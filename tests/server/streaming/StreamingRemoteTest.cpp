// The streaming server end to end: files on real FTP (pyftpdlib) and SFTP
// (sshd) servers, read through the FTP client's stream read, fetched with
// curl and probed with ffprobe, byte for byte; remote reads stop when the
// player leaves or the selection changes, and broken transfers end the answer
// truncated.
#include "platform/dispatch/MainLoop.h"
#include "server/FtpStreamReader.h"
#include "server/StreamHttpServerService.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/server/streaming/StreamTestSupport.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>

using platform::MainLoop;
using streamtest::curlGet;
using streamtest::patternBytes;
using streamtest::RawClient;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::SshServer;

namespace {

// The FTP client's reader, with a record of what each read asked and got.
class RecordingReader : public StreamReader {
public:
    explicit RecordingReader(StreamReaderPtr inner) : inner_(std::move(inner)) {}

    // Forwards the read without holding the lock, so results() and cancel() stay usable while a
    // slow transfer is running. The count goes up before the call and the record is added after it
    // returns: a read in progress shows in started() but not yet in results().
    uint64_t read(uint64_t offset, uint32_t length, const BytesHandler &onBytes) override
    {
        ++started_;
        uint64_t got = inner_->read(offset, length, onBytes);
        std::lock_guard lock(mutex_);
        results_.push_back({offset, length, got});
        return got;
    }
    // Sets the flag before passing the call on, so a read that returns because of the cancel
    // already finds cancelled() true. It takes no lock and does not wait for the read to end.
    void cancel() override
    {
        cancelled_ = true;
        inner_->cancel();
    }

    // One finished read. A got below length means the read ended short, through a cancel, a broken
    // transfer or the end of the data.
    struct Result {
        uint64_t offset;
        uint32_t length;
        uint64_t got;
    };
    // Returns a copy, so the caller can walk it while another read adds its record.
    std::vector<Result> results() const
    {
        std::lock_guard lock(mutex_);
        return results_;
    }
    int started() const { return started_; }
    bool cancelled() const { return cancelled_; }

private:
    StreamReaderPtr inner_;
    mutable std::mutex mutex_;
    std::vector<Result> results_;
    // Atomic because both are read without the mutex, possibly while a read is still running on
    // another thread.
    std::atomic<int> started_{0};
    std::atomic<bool> cancelled_{false};
};

enum class Peer { PyFtp, Sshd };

// One real server with a file on it, selected on a streaming server of the
// test's own.
class RemoteStreaming {
public:
    // The options reach only the pyftpdlib server; with Peer::Sshd they are ignored. Exactly one
    // of pyftp_ and sshd_ is set afterwards, and the other methods tell the peer by testing
    // pyftp_.
    explicit RemoteStreaming(Peer peer, PyFtpOptions options = {}) : peer_(peer)
    {
        if (peer == Peer::PyFtp)
            pyftp_ = std::make_unique<PyFtpServer>(options);
        else
            sshd_ = std::make_unique<SshServer>();
        server_ = pyftp_ ? home_.serverFor(*pyftp_) : home_.serverFor(*sshd_);
        service_ = StreamHttpServerService::create();
        // Port 0 lets the system pick a free port, so tests do not collide; url() asks for the
        // real one.
        service_->setPort(0);
        // Each reader is kept here as well as handed to the service, so a test can still inspect
        // it after its answer has ended. The list is locked because the factory may run while the
        // test thread copies it.
        service_->setStreamReaderFactory([this](const ServerInfoPtr &server, const KQMetadataPtr &file) {
            auto reader = std::make_shared<RecordingReader>(FtpStreamReader::make(server, file));
            std::lock_guard lock(mutex_);
            readers_.push_back(reader);
            return reader;
        });
        // ASSERT macros cannot be used in a constructor, so a failed start is thrown and ends the
        // test.
        if (!service_->startServer())
            throw std::runtime_error("the streaming server did not start");
    }
    // The factory uses mutex_ and readers_, which are declared after service_ and so destroyed
    // before it. Stopping here, while every member is still alive, keeps a late request from
    // touching them.
    ~RemoteStreaming() { service_->stopServer(); }

    // Puts a file on the server and selects it; answers its entry.
    KQMetadataPtr put(const std::string &name, const std::string &contents)
    {
        const auto &folder = pyftp_ ? pyftp_->folder() : sshd_->folder();
        folder.write(name, contents);
        // The FTP URL takes the name directly, as the folder is that server's root. The SFTP URL
        // needs the full path, and its leading slash is dropped since the base already supplies
        // one: /tmp/x becomes tmp/x/movie.bin after the base.
        std::string remoteUrl = pyftp_ ? pyftp_->url() + name : sshd_->url() + folder.path().substr(1) + "/" + name;
        auto entry = remotetest::remoteEntry(remoteUrl, false, contents.size());
        // A second put() replaces the selection, which also cuts answers still sending the earlier
        // file.
        service_->setServerInfo(server_);
        service_->setMetadata(entry);
        return entry;
    }

    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(service_->listeningPort()) + path;
    }

    std::vector<std::shared_ptr<RecordingReader>> readers()
    {
        std::lock_guard lock(mutex_);
        return readers_;
    }

    StreamHttpServerService &service() { return *service_; }
    // Valid only for Peer::PyFtp; with sshd the pointer is null.
    PyFtpServer &pyftp() { return *pyftp_; }
    const ServerInfoPtr &server() const { return server_; }
    const char *peerName() const { return peer_ == Peer::PyFtp ? "pyftpdlib" : "sshd"; }

private:
    Peer peer_;
    remotetest::RemoteTestHome home_;
    std::unique_ptr<PyFtpServer> pyftp_;
    std::unique_ptr<SshServer> sshd_;
    ServerInfoPtr server_;
    StreamHttpServerServicePtr service_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<RecordingReader>> readers_;
};

// Every TEST_P of this suite runs once for each peer, so what it expects has to hold for FTP and
// SFTP alike.
class StreamingRemoteTest : public ::testing::TestWithParam<Peer> {};

TEST_P(StreamingRemoteTest, CurlReadsTheWholeFileAndItsRangesByteForByte)
{
    RemoteStreaming streaming(GetParam());
    const auto contents = patternBytes(3 * 1024 * 1024 + 333); // three remote reads for the whole file
    const uint64_t S = contents.size();
    streaming.put("movie.bin", contents);

    auto whole = curlGet(streaming.url("/movie.bin"));
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.status, 200);
    // Positions count from 0, so the last one is the size less one: 3 * 1048576 + 333 = 3146061
    // bytes end at 3146060.
    EXPECT_EQ(whole.header("Content-Range"), "bytes 0-3146060/3146061");
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of both bodies, as
    // EXPECT_EQ would.
    EXPECT_TRUE(whole.body == contents) << "whole body of " << whole.body.size() << " bytes differs";

    // Both first and last are inclusive, as in the Content-Range header, so a body has last -
    // first + 1 bytes: 0-99 gives 100.
    struct Case {
        std::string range;
        uint64_t first, last;
    };
    const Case ranges[] = {
        {"0-99", 0, 99},
        {"1000000-1999999", 1000000, 1999999}, // across the chunk limit
        {"3000000-", 3000000, S - 1},          // open-ended, as players probe
        {"0-", 0, S - 1},
        {"-4096", S - 4096, S - 1},
        {std::to_string(S - 1) + "-", S - 1, S - 1},
        {std::to_string(S - 100) + "-" + std::to_string(S + 5000), S - 100, S - 1},
    };
    for (const auto &c : ranges) {
        SCOPED_TRACE(c.range);
        auto result = curlGet(streaming.url("/movie.bin"), {"-r", c.range});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.status, 206);
        EXPECT_EQ(result.header("Content-Range"),
                  "bytes " + std::to_string(c.first) + "-" + std::to_string(c.last) + "/" + std::to_string(S));
        EXPECT_TRUE(result.body == contents.substr(c.first, c.last - c.first + 1))
            << "body of " << result.body.size() << " bytes differs";
    }

    // Valid positions end at 3146060, so the first range starts just one past the end and the
    // second far beyond it.
    const char *unsatisfiable[] = {"3146061-", "9999999-10000000"};
    for (const char *range : unsatisfiable) {
        SCOPED_TRACE(range);
        // A reader may be made for a refused range, but it must not be used. Only the readers
        // added after this count are checked.
        size_t readsBefore = streaming.readers().size();
        auto result = curlGet(streaming.url("/movie.bin"), {"-r", range});
        EXPECT_EQ(result.status, 416);
        EXPECT_EQ(result.header("Content-Range"), "bytes */3146061");
        EXPECT_EQ(result.body, "");
        // No remote read for it.
        for (size_t i = readsBefore; i < streaming.readers().size(); ++i)
            EXPECT_EQ(streaming.readers()[i]->started(), 0);
    }
    // An answer can still be closing when curl already has its last byte, so the count is awaited
    // instead of checked at once.
    ASSERT_TRUE(MainLoop::runUntil([&] { return streaming.service().openResponseCount() == 0; }, 300));
}

TEST_P(StreamingRemoteTest, FfprobeReadsAMovieWithItsIndexAtTheEnd)
{
    RemoteStreaming streaming(GetParam());
    testsupport::TempDir dir;
    const std::string movie = dir.file("source.mp4");
    std::string log;
    // ffmpeg draws the picture itself, 6 seconds at 25 frames, so no sample file is needed.
    // Without the faststart flag it writes the moov index after the media data.
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                       "testsrc=duration=6:size=320x240:rate=25", "-c:v", "mpeg4", "-q:v", "2",
                                       "-y", movie},
                                      {}, &log),
              0)
        << log;
    std::ifstream in(movie, std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(contents.find("moov"), contents.find("mdat")) << "the index must come after the media data";
    streaming.put("clip.MP4", contents);

    // Prints one line per packet with an MD5 of its data. The output does not name the input, so
    // the two runs can be compared as a whole.
    auto probe = [](const std::string &input) {
        std::string out;
        int status = testsupport::runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_packets", "-show_data_hash",
                                              "MD5", "-of", "compact", input},
                                             {}, &out);
        EXPECT_EQ(status, 0) << out;
        return out;
    };
    auto direct = probe(movie);
    auto streamed = probe(streaming.url("/clip.MP4"));
    // Two runs that both found nothing would also be equal; this rules that out.
    ASSERT_NE(direct.find("packet|"), std::string::npos);
    EXPECT_EQ(streamed, direct);

    // The index at the end was reached by a ranged read past the start.
    bool jumped = false;
    for (auto &reader : streaming.readers())
        for (auto &result : reader->results())
            jumped = jumped || (result.offset > 0 && result.got > 0);
    EXPECT_TRUE(jumped);
    // One byte is enough to see the headers. The upper-case extension in clip.MP4 must still give
    // the MP4 type.
    auto head = curlGet(streaming.url("/clip.MP4"), {"-r", "0-0"});
    EXPECT_EQ(head.header("Content-Type"), "video/mp4");
}

INSTANTIATE_TEST_SUITE_P(Peers, StreamingRemoteTest, ::testing::Values(Peer::PyFtp, Peer::Sshd),
                         [](const auto &info) { return info.param == Peer::PyFtp ? "pyftpdlib" : "sshd"; });

// A slow server (64 KB/s): a remote read of one chunk would take about
// twenty-five seconds, so a read that ends much earlier was stopped.
PyFtpOptions slowServer()
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = 64 * 1024;
    return options;
}

// True once the server has been asked for a download. The test files are written straight into its
// folder, so a RETR can only come from the streaming side.
bool retrieving(PyFtpServer &server)
{
    return server.countCommands("RETR") > 0;
}

TEST(StreamingRemoteReads, PlayerThatHangsUpStopsTheRemoteTransfer)
{
    RemoteStreaming streaming(Peer::PyFtp, slowServer());
    streaming.put("big.mp4", patternBytes(8 * 1024 * 1024));

    // A raw socket lets the test drop the connection at a chosen moment, in the middle of the
    // answer.
    RawClient player(streaming.service().listeningPort());
    player.send("GET /big.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=1000-\r\n\r\n");
    // Hanging up before the download has begun would leave no transfer to stop, and the test would
    // prove nothing.
    ASSERT_TRUE(MainLoop::runUntil([&] { return retrieving(streaming.pyftp()); }, 300));
    player.reset();

    ASSERT_TRUE(MainLoop::runUntil([&] { return streaming.service().openResponseCount() == 0; }, 300));
    auto readers = streaming.readers();
    ASSERT_EQ(readers.size(), 1u);
    EXPECT_TRUE(readers[0]->cancelled());
    auto results = readers[0]->results();
    ASSERT_EQ(results.size(), 1u); // and no read after it
    EXPECT_EQ(results[0].offset, 1000u);
    // The answer still has 8 MiB - 1000 bytes to go, so a full chunk was asked for and a smaller
    // got can only come from the cut.
    EXPECT_EQ(results[0].length, kStreamChunkLength);
    EXPECT_LT(results[0].got, kStreamChunkLength); // cut off, not read to its end
}

TEST(StreamingRemoteReads, NewSelectionStopsTheReadOfTheOldFile)
{
    RemoteStreaming streaming(Peer::PyFtp, slowServer());
    streaming.put("old.mp3", patternBytes(4 * 1024 * 1024));

    // curl blocks until its answer ends, so it runs on its own thread while this one turns the
    // main loop and changes the selection.
    auto playing = std::async(std::launch::async, [&] { return curlGet(streaming.url("/old.mp3")); });
    ASSERT_TRUE(MainLoop::runUntil([&] { return retrieving(streaming.pyftp()); }, 300));
    streaming.put("new.mp3", "short new file");

    auto old = playing.get();
    EXPECT_EQ(old.exitCode, 18); // truncated, never a short file that looks whole
    auto readers = streaming.readers();
    ASSERT_EQ(readers.size(), 1u);
    // curl may see the end before the remote read has returned, and the record is only added on
    // that return.
    ASSERT_TRUE(MainLoop::runUntil([&] { return readers[0]->results().size() == 1; }, 300));
    EXPECT_LT(readers[0]->results()[0].got, kStreamChunkLength);

    auto next = curlGet(streaming.url("/new.mp3"));
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(next.body, "short new file");
}

TEST(StreamingRemoteReads, BrokenTransfersAreContinuedOrEndTheAnswerTruncated)
{
    remotetest::InstantDelays instant;
    // After cutAfter bytes a transfer is broken off, for the first cutCount transfers; 0 there
    // means all of them, as the second case uses it.
    struct Case {
        const char *name;
        int64_t cutAfter;
        int cutCount;
        bool complete;
    };
    const Case cases[] = {
        {"one transfer cut, continued from the missing byte", 300000, 1, true},
        {"every transfer cut at once", 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PyFtpOptions options;
        options.retrCutAfter = c.cutAfter;
        options.retrCutCount = c.cutCount;
        RemoteStreaming streaming(Peer::PyFtp, options);
        const auto contents = patternBytes(1024 * 1024);
        streaming.put("song.mp3", contents);

        // The first transfer starts at byte 100. Cut after 300000 bytes, it has to be continued at
        // 300100 for the body to match; a restart at 100 would repeat bytes.
        auto result = curlGet(streaming.url("/song.mp3"), {"-r", "100-"});
        // The status is 206 even where no byte arrives: the head is already out when the read
        // fails, so only the short end can tell the player.
        EXPECT_EQ(result.status, 206);
        if (c.complete) {
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_TRUE(result.body == contents.substr(100));
        } else {
            EXPECT_EQ(result.exitCode, 18);
            EXPECT_EQ(result.body, "");
        }
        ASSERT_TRUE(MainLoop::runUntil([&] { return streaming.service().openResponseCount() == 0; }, 300));
    }
}

} // namespace

TEST(StreamingRemoteReads, AServerThatRefusesRestIsReadFromTheStartAndSkipped)
{
    PyFtpOptions options;
    // Each REST gets this error reply, so a download can only start at byte 0. The client must
    // throw away what lies before the wanted offset, for ranges and for the later chunk of a whole
    // file.
    options.refusals = {{"REST", "500 'REST': command not understood."}};
    RemoteStreaming streaming(Peer::PyFtp, options);
    const auto contents = patternBytes(3 * 1024 * 1024 + 333); // the second chunk needs a start part way
    const uint64_t S = contents.size();
    streaming.put("movie.bin", contents);

    auto whole = curlGet(streaming.url("/movie.bin"));
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_TRUE(whole.body == contents) << "whole body of " << whole.body.size() << " bytes differs";
    for (const std::string range : {"2000000-2000099", "3000000-"}) {
        SCOPED_TRACE(range);
        // stoull stops at the dash, so "2000000-2000099" gives 2000000. The end is not parsed: a
        // closed range in this list has to be exactly 100 bytes long for the next line to hold.
        const uint64_t first = std::stoull(range);
        const uint64_t last = range.back() == '-' ? S - 1 : first + 99;
        auto result = curlGet(streaming.url("/movie.bin"), {"-r", range});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.status, 206);
        EXPECT_TRUE(result.body == contents.substr(first, last - first + 1))
            << "body of " << result.body.size() << " bytes differs";
    }
    ASSERT_TRUE(MainLoop::runUntil([&] { return streaming.service().openResponseCount() == 0; }, 300));
}
