// The embeddable HTTP server, driven by real clients on loopback: heads and
// chunked bodies, statuses for missing answers, bodies that fail, clients
// that hang up, keep-alive, bad requests, and stopping while answers run.
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/net/HttpServer.h"
#include "tests/server/streaming/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using platform::MainLoop;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::HttpResponsePtr;
using platform::net::HttpServer;
using streamtest::curlGet;
using streamtest::RawClient;

namespace {

// An answer made of fixed pieces, one per readChunk, ending with `ending`.
// With holdAt, the step that would send that piece waits until the answer is
// cancelled (or released) before it returns.
class ScriptedResponse : public HttpResponse {
public:
    // Plain fields, read by server threads without a lock: set them before the request that will
    // use the answer is sent.
    std::vector<std::string> pieces;
    // Returned together with the last piece, so a Failed ending still lets every piece out first.
    BodyRead ending = BodyRead::End;
    bool opens = true;
    // Counts from zero: 1 sends the first piece and blocks in the second readChunk.
    std::optional<size_t> holdAt;

    std::atomic<bool> opened{false};
    std::atomic<int> closeCount{0};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> holding{false};
    // Once true it stays true, so one check at the end covers open and each readChunk.
    std::atomic<bool> stepOnMainThread{false};
    std::atomic<int> steps{0};

    bool open() override
    {
        opened = true;
        stepOnMainThread = stepOnMainThread || platform::dispatch::isMainThread();
        return opens;
    }

    BodyRead readChunk(const ChunkSink &sink) override
    {
        stepOnMainThread = stepOnMainThread || platform::dispatch::isMainThread();
        // Counts each call, the held one included. With two pieces, call 0 sends the first and
        // answers More, call 1 sends the second and answers the ending.
        size_t index = size_t(steps++);
        if (holdAt && index == *holdAt) {
            std::unique_lock lock(mutex_);
            holding = true;
            // Testing the flags inside the wait means a cancel or release that came earlier isn't
            // missed.
            changed_.wait(lock, [&] { return cancelled.load() || released_; });
            holding = false;
            // The held piece isn't sent after a cancel; after a release the code falls through and
            // sends it.
            if (cancelled)
                return BodyRead::Failed;
        }
        if (index < pieces.size()) {
            sink(pieces[index]);
            return index + 1 == pieces.size() ? ending : BodyRead::More;
        }
        return ending;
    }

    void close() override { ++closeCount; }

    void cancel() override
    {
        // Taking the lock before setting the flag matters: otherwise the change could fall between
        // the waiter's check and its sleep, and the wake-up would be lost.
        std::lock_guard lock(mutex_);
        cancelled = true;
        changed_.notify_all();
    }

    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler asks makeResponse afresh for each request, so a test can change the answer
        // between requests. An unset makeResponse gives a null answer.
        server.setDefaultHandler("GET", [this](const HttpRequest &request) -> HttpResponsePtr {
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
                handlerOnMainThread = handlerOnMainThread || platform::dispatch::isMainThread();
            }
            return makeResponse ? makeResponse(request) : nullptr;
        });
    }

    void start()
    {
        // Port 0 lets the kernel choose, so tests don't collide on a fixed port; url() is usable
        // only after this.
        auto error = server.start(0);
        ASSERT_FALSE(error) << error->localizedDescription;
        ASSERT_NE(server.port(), 0);
        ASSERT_NE(server.port(), 26002);
    }

    std::string url(const std::string &path = "/file") const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    std::vector<HttpRequest> receivedRequests()
    {
        // A copy taken under the lock, as a handler may still be adding to the list.
        std::lock_guard lock(mutex);
        return requests;
    }

    HttpServer server;
    std::function<HttpResponsePtr(const HttpRequest &)> makeResponse;
    std::mutex mutex;
    std::vector<HttpRequest> requests;
    bool handlerOnMainThread = false;
};

TEST_F(HttpServerTest, ChunkedBodyArrivesWholeWithItsHead)
{
    auto response = std::make_shared<ScriptedResponse>();
    // The empty piece matters: in chunked coding a zero-length chunk ends the body, so sending it
    // as it is would lose "last".
    response->pieces = {"first piece, ", std::string(100000, 'x'), "", "last"};
    response->setStatus(206);
    response->setContentType("video/mp4");
    response->addHeader("Content-Range", "bytes 0-9/10");
    makeResponse = [&](const HttpRequest &) { return response; };
    start();

    auto result = curlGet(url("/music/a%20b.mp4"), {"-H", "Range: bytes=100-199"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, 206);
    EXPECT_EQ(result.body, "first piece, " + std::string(100000, 'x') + "last");
    EXPECT_EQ(result.header("Content-Type"), "video/mp4");
    EXPECT_EQ(result.header("Content-Range"), "bytes 0-9/10");
    EXPECT_EQ(result.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(result.header("Content-Length"), "");

    auto seen = receivedRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/music/a%20b.mp4");
    EXPECT_EQ(seen[0].range, (platform::net::HttpByteRange{100, 100}));
    // curl sent the name as Range, so this also checks that the lookup ignores case.
    EXPECT_EQ(seen[0].header("RANGE"), "bytes=100-199");
    EXPECT_EQ(seen[0].peerAddress.rfind("127.0.0.1:", 0), 0u);

    // The client may have the whole body before the server runs close(), so the count is waited
    // for, and the thread flags are read after it.
    ASSERT_TRUE(MainLoop::runUntil([&] { return response->closeCount == 1; }, 300));
    EXPECT_FALSE(handlerOnMainThread);
    EXPECT_FALSE(response->stepOnMainThread);
}

TEST_F(HttpServerTest, KnownLengthBodyIsSentWithContentLength)
{
    auto response = std::make_shared<ScriptedResponse>();
    response->pieces = {"0123", "456789"};
    response->setContentLength(10);
    makeResponse = [&](const HttpRequest &) { return response; };
    start();

    auto result = curlGet(url());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "0123456789");
    EXPECT_EQ(result.header("Content-Length"), "10");
    EXPECT_EQ(result.header("Transfer-Encoding"), "");
}

// An HTTP/1.0 client reads no transfer coding: it gets the body as it is,
// with the length the answer knows, or ended by the close, and the
// connection closes after the answer whatever it asked.
TEST_F(HttpServerTest, Http10ClientsGetThePlainBodyAndTheClose)
{
    struct Case {
        const char *name;
        std::function<void(HttpResponse &)> setLength;
        std::string contentLength; // the header expected; empty: none
    };
    // 100017 is the body's size: 13 + 100000 + 4 bytes. Both ways of stating the length must end
    // in the same header.
    const std::vector<Case> cases = {
        {"no length", [](HttpResponse &) {}, ""},
        {"a length known ahead", [](HttpResponse &r) { r.setKnownLength(100017); }, "100017"},
        {"a content length", [](HttpResponse &r) { r.setContentLength(100017); }, "100017"},
    };
    const std::string body = "first piece, " + std::string(100000, 'x') + "last";
    start();
    for (const auto &c : cases) {
        // Both rounds must end in a close, or rawExchange wouldn't return; asking for keep-alive
        // doesn't change that.
        for (const char *connection : {"", "Connection: keep-alive\r\n"}) {
            SCOPED_TRACE(std::string(c.name) + (*connection ? ", keep-alive asked" : ""));
            auto response = std::make_shared<ScriptedResponse>();
            response->pieces = {"first piece, ", std::string(100000, 'x'), "", "last"};
            c.setLength(*response);
            makeResponse = [&](const HttpRequest &) { return response; };
            // rawExchange reads until the server closes.
            auto result = streamtest::rawExchange(server.port(),
                                                  std::string("GET /a.mp4 HTTP/1.0\r\n") + connection + "\r\n");
            EXPECT_EQ(result.status, 200) << result.head;
            EXPECT_EQ(result.header("Transfer-Encoding"), "");
            EXPECT_EQ(result.header("Content-Length"), c.contentLength);
            // Compared outside EXPECT_EQ so that a mismatch doesn't print two bodies of 100 KB.
            EXPECT_TRUE(result.body == body) << "body of " << result.body.size() << " bytes differs";
            ASSERT_TRUE(MainLoop::runUntil([&] { return response->closeCount == 1; }, 300));
        }
    }
}

TEST_F(HttpServerTest, MissingOrFailedAnswersGetTheirStatus)
{
    struct Case {
        const char *name;
        std::vector<std::string> curlArgs;
        std::function<HttpResponsePtr()> make;
        int status;
    };
    auto refusing = std::make_shared<ScriptedResponse>();
    refusing->opens = false;
    // SetUp registers a handler for GET only, so the DELETE row gets its 405 without its make
    // being asked; the other three reach the handler and end as 500.
    const Case cases[] = {
        {"no answer", {}, [] { return HttpResponsePtr(); }, 500},
        {"answer that does not open", {}, [&] { return refusing; }, 500},
        {"handler that throws", {}, []() -> HttpResponsePtr { throw std::runtime_error("boom"); }, 500},
        {"method without handler", {"-X", "DELETE"}, [] { return HttpResponsePtr(); }, 405},
    };
    std::function<HttpResponsePtr()> current;
    makeResponse = [&](const HttpRequest &) { return current(); };
    start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server thread reads current during the request, and curlGet returns only once that
        // is over, so the next round may replace it.
        current = c.make;
        auto result = curlGet(url(), c.curlArgs);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.status, c.status);
    }
    // An answer that failed to open is still closed, exactly once.
    EXPECT_TRUE(refusing->opened);
    ASSERT_TRUE(MainLoop::runUntil([&] { return refusing->closeCount == 1; }, 300));
    // A refused open() must lead straight to close(), with no readChunk between.
    EXPECT_EQ(refusing->steps, 0);
}

TEST_F(HttpServerTest, FailedBodyEndsTruncatedNeverComplete)
{
    struct Case {
        const char *name;
        bool knownLength;
        HttpResponse::BodyRead ending;
    };
    // The two pieces make 18 bytes, far short of the 1000 promised in the last two rows. The first
    // row has no length, so there the missing final chunk is what shows the failure.
    const Case cases[] = {
        {"chunked body that fails", false, HttpResponse::BodyRead::Failed},
        {"body shorter than its length", true, HttpResponse::BodyRead::End},
        {"body with a length that fails", true, HttpResponse::BodyRead::Failed},
    };
    std::shared_ptr<ScriptedResponse> current;
    makeResponse = [&](const HttpRequest &) { return current; };
    start();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        current = std::make_shared<ScriptedResponse>();
        current->pieces = {"part one;", "part two;"};
        current->ending = c.ending;
        if (c.knownLength)
            current->setContentLength(1000);
        auto result = curlGet(url());
        // curl's 18: the transfer closed with data outstanding.
        EXPECT_EQ(result.exitCode, 18);
        EXPECT_EQ(result.body, "part one;part two;");
        ASSERT_TRUE(MainLoop::runUntil([&] { return current->closeCount == 1; }, 300));
    }
}

TEST_F(HttpServerTest, BodyLongerThanItsLengthIsCutOff)
{
    auto response = std::make_shared<ScriptedResponse>();
    response->pieces = {"12345", "67890"};
    response->setContentLength(7);
    makeResponse = [&](const HttpRequest &) { return response; };
    start();

    // A raw client sees bytes past the stated length, which curl would leave unread. readToEnd
    // returning also shows that the server closed the connection.
    RawClient client(server.port());
    client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto &got = client.readToEnd();
    // The blank line takes four bytes, hence the + 4 below. Of the ten bytes offered at most seven
    // may arrive, so stopping after the first five also passes.
    auto bodyAt = got.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    // Never more than the head promised; the connection is closed instead.
    EXPECT_LE(got.size() - (bodyAt + 4), 7u);
    EXPECT_NE(got.find("Content-Length: 7"), std::string::npos);
}

TEST_F(HttpServerTest, HeaderFieldsWithLineBreaksAreNeverSent)
{
    auto response = std::make_shared<ScriptedResponse>();
    response->pieces = {"ok"};
    response->addHeader("X-Fine", "yes");
    // Written out as given, this would become a field of its own, and the next one does the same
    // through its name.
    response->addHeader("X-Bad", "a\r\nInjected: 1");
    response->addHeader("X-Bad\r\nInjected", "2");
    // The server settles the body's framing itself; 99999 let through would leave curl waiting for
    // bytes that never come.
    response->addHeader("Content-Length", "99999");
    makeResponse = [&](const HttpRequest &) { return response; };
    start();

    auto result = curlGet(url());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.body, "ok");
    EXPECT_EQ(result.header("X-Fine"), "yes");
    EXPECT_EQ(result.head.find("Injected"), std::string::npos);
    EXPECT_EQ(result.head.find("99999"), std::string::npos);
}

TEST_F(HttpServerTest, ClientThatHangsUpCancelsTheRunningStep)
{
    // Reset (a player dropping a probe) and an orderly close both count.
    for (bool hardReset : {true, false}) {
        SCOPED_TRACE(hardReset ? "reset" : "close");
        auto response = std::make_shared<ScriptedResponse>();
        response->pieces = {std::string(50000, 'a'), std::string(50000, 'b')};
        response->holdAt = 1; // the second step waits, as a slow remote read does
        makeResponse = [&](const HttpRequest &) { return response; };
        // One server run serves both rounds; the second must find it still working after a reset.
        if (!server.isRunning())
            start();

        auto client = std::make_unique<RawClient>(server.port());
        client->send("GET / HTTP/1.1\r\nHost: x\r\nRange: bytes=0-\r\n\r\n");
        client->readAtLeast(50000);
        // Holding is set inside step 1, so the client hangs up while the server is blocked in a
        // read and has nothing to write.
        ASSERT_TRUE(MainLoop::runUntil([&] { return response->holding.load(); }, 300));
        // The arrow call resets the TCP connection; the dot call is unique_ptr's and destroys the
        // client, which closes its socket.
        if (hardReset)
            client->reset();
        else
            client.reset();
        // The step blocked in its read hears of it at once, not at its next
        // write.
        ASSERT_TRUE(MainLoop::runUntil([&] { return response->cancelled.load(); }, 300));
        ASSERT_TRUE(MainLoop::runUntil([&] { return response->closeCount == 1; }, 300));
        // Waiting for zero connections keeps this round's connection out of the next round's
        // count.
        ASSERT_TRUE(MainLoop::runUntil([&] { return server.connectionCount() == 0; }, 300));
        EXPECT_EQ(response->steps, 2); // nothing read after the cancel
    }
}

TEST_F(HttpServerTest, KeepAliveServesRequestsInTurnOnOneConnection)
{
    // Numbers answers in the order the handler is called, which lets the body show the order of
    // service.
    std::atomic<int> made{0};
    makeResponse = [&](const HttpRequest &request) {
        auto response = std::make_shared<ScriptedResponse>();
        response->pieces = {"answer " + std::to_string(++made) + " for " + request.target};
        return response;
    };
    start();

    RawClient client(server.port());
    client.send("GET /one HTTP/1.1\r\nHost: x\r\n\r\n");
    // A zero-length chunk ends the first body; the connection stays open for more.
    ASSERT_NE(client.readUntil("0\r\n\r\n").find("answer 1 for /one"), std::string::npos);
    // Two requests sent together (pipelined) are answered in order.
    client.send("GET /two HTTP/1.1\r\nHost: x\r\n\r\nGET /three HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The result holds the first answer as well. It returns because the third request asks for a
    // close.
    const auto &all = client.readToEnd();
    auto one = all.find("answer 1 for /one");
    auto two = all.find("answer 2 for /two");
    auto three = all.find("answer 3 for /three");
    ASSERT_NE(one, std::string::npos) << all;
    ASSERT_NE(two, std::string::npos) << all;
    ASSERT_NE(three, std::string::npos) << all;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);

    auto seen = receivedRequests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].peerAddress, seen[2].peerAddress); // the same connection
}

TEST_F(HttpServerTest, BadRequestsAreAnswered400AndClosed)
{
    makeResponse = [&](const HttpRequest &) {
        auto response = std::make_shared<ScriptedResponse>();
        response->pieces = {"should not be sent"};
        return response;
    };
    start();
    // Three faults: no valid request line, a GET with a body, and a header cut open at a trailing
    // space, which the loop fills up with 20000 bytes.
    const char *requests[] = {
        "THIS IS NOT HTTP\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
        "GET / HTTP/1.1\r\nX-Long: ",
    };
    for (const char *request : requests) {
        SCOPED_TRACE(request);
        RawClient client(server.port());
        std::string bytes = request;
        if (bytes.back() == ' ')
            bytes += std::string(20000, 'a') + "\r\n\r\n"; // header past the limit
        client.send(bytes);
        const auto &got = client.readToEnd();
        EXPECT_EQ(got.rfind("HTTP/1.1 400", 0), 0u) << got;
        EXPECT_EQ(got.find("should not be sent"), std::string::npos);
    }
    EXPECT_TRUE(receivedRequests().empty());
}

TEST_F(HttpServerTest, StopCancelsRunningAnswersAndWaitsForThem)
{
    auto response = std::make_shared<ScriptedResponse>();
    response->pieces = {"before the stop;", "never"};
    response->holdAt = 1;
    makeResponse = [&](const HttpRequest &) { return response; };
    start();
    // Saved because port() answers 0 once the server has stopped.
    auto port = server.port();

    // curlGet blocks until the transfer ends, so it runs on its own thread while this one stops
    // the server.
    auto download = std::async(std::launch::async, [&] { return curlGet(url()); });
    ASSERT_TRUE(MainLoop::runUntil([&] { return response->holding.load(); }, 300));
    server.stop();
    // stop() returned only after the step and the close step had run.
    EXPECT_TRUE(response->cancelled);
    EXPECT_EQ(response->closeCount, 1);
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.port(), 0);

    auto result = download.get();
    // 18 again, as the held piece was never sent and the body ends early.
    EXPECT_EQ(result.exitCode, 18);
    EXPECT_EQ(result.body, "before the stop;");
    // Nothing listens any more.
    auto refused = curlGet("http://127.0.0.1:" + std::to_string(port) + "/");
    // curl's 7: it could not connect.
    EXPECT_EQ(refused.exitCode, 7);
}

TEST_F(HttpServerTest, SeveralAnswersRunAtOnce)
{
    std::vector<std::shared_ptr<ScriptedResponse>> made;
    // Guards made, which two handlers may extend at once while the test reads it.
    std::mutex madeMutex;
    makeResponse = [&](const HttpRequest &) {
        auto response = std::make_shared<ScriptedResponse>();
        response->pieces = {"head;", "tail"};
        response->holdAt = 1;
        std::lock_guard lock(madeMutex);
        made.push_back(response);
        return response;
    };
    start();
    auto first = std::async(std::launch::async, [&] { return curlGet(url("/a")); });
    auto second = std::async(std::launch::async, [&] { return curlGet(url("/b")); });
    // Both answers are held inside a step at the same time.
    ASSERT_TRUE(MainLoop::runUntil(
        [&] {
            std::lock_guard lock(madeMutex);
            // A server that took one request at a time would never make the second answer while
            // the first is held, and this wait would run out.
            return made.size() == 2 && made[0]->holding && made[1]->holding;
        },
        20));
    for (auto &response : made)
        response->release();
    EXPECT_EQ(first.get().body, "head;tail");
    EXPECT_EQ(second.get().body, "head;tail");
}

TEST_F(HttpServerTest, StartFailsCleanlyOnBadAddressOrBusyPort)
{
    // Starting again right after shows that a failed start leaves the server usable.
    auto bad = server.start(0, "not-an-address");
    ASSERT_TRUE(bad);
    EXPECT_FALSE(server.isRunning());

    start();
    HttpServer second;
    // The port is in use by the first server, so the bind must fail and leave second without a
    // port.
    auto busy = second.start(server.port());
    ASSERT_TRUE(busy);
    EXPECT_FALSE(second.isRunning());
    EXPECT_EQ(second.port(), 0);

    // A running server is restarted on a new start.
    uint16_t before = server.port();
    // The old listener has to be gone before the new one binds, or this would fail like the busy
    // port above.
    ASSERT_FALSE(server.start(before));
    EXPECT_EQ(server.port(), before);
}

} // namespace
