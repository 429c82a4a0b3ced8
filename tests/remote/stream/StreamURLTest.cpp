// The stream URL: the FTP client answers the local streaming server's URL of
// a remote file inside the call, on the calling thread; a file whose cache
// path does not hold the server's identifier gets error 3001. End to end, the
// URL the proxy answers plays the file from pyftpdlib through the streaming
// server, fetched with curl.
#include "platform/foundation/FileManager.h"
#include "remote/FtpWrapper.h"
#include "remote/WrapperPorxy.h"
#include "server/StreamHttpServerService.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace remotetest;
using testsupport::PyFtpServer;

namespace {

struct StreamAnswer : WrapperPorxyDelegate {
    struct Call {
        std::optional<std::string> url, path;
        platform::OptError error;
        std::thread::id thread;
    };
    std::vector<Call> calls;
    void didLoadStreamableURLForFileError(const std::optional<std::string> &url, const std::optional<std::string> &path,
                                          const platform::OptError &error) override
    {
        calls.push_back({url, path, error, std::this_thread::get_id()});
    }
};

} // namespace

TEST(StreamURLTest, TheUrlIsAnsweredBeforeTheCallReturns)
{
    RemoteTestHome home;
    auto record = makeServer("h", SETTING_PROTOCOL_FTP, "u", "p");
    auto wrapper = FtpWrapper::initWithServerInfo(record);
    auto delegate = std::make_shared<StreamAnswer>();
    wrapper->setDelegate(delegate);

    struct Case {
        std::string url;
        std::string localPath; // empty: the entry comes without one
        std::optional<std::string> wantURL, wantPath;
    };
    const std::string cached = WrapperPorxy::cachePathForMetadataWithServerInfo(
        remoteEntry("ftp://h/docs/song.ogg"), record);
    const Case cases[] = {
        // The cache path is worked out from the record and the entry's URL.
        {"ftp://h/music/a b.mp3", "", "http://127.0.0.1:26002/music/a%20b.mp3", "music/a b.mp3"},
        {"ftp://h/x/#1?.mp4", "", "http://127.0.0.1:26002/x/%231%3F.mp4", "x/#1?.mp4"},
        // A cache path the entry already has is used as it is.
        {"ftp://h/other.mp3", cached, "http://127.0.0.1:26002/docs/song.ogg", "docs/song.ogg"},
        // No server identifier in it: no URL.
        {"ftp://h/music/a b.mp3", "/somewhere/else/h/music/a b.mp3", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url + " " + c.localPath);
        delegate->calls.clear();
        auto file = remoteEntry(c.url);
        file->localPath = c.localPath;
        wrapper->loadStreamableURLForFile(file);
        ASSERT_EQ(delegate->calls.size(), 1u);
        const auto &answer = delegate->calls[0];
        EXPECT_EQ(answer.thread, std::this_thread::get_id());
        EXPECT_EQ(answer.url, c.wantURL);
        EXPECT_EQ(answer.path, c.wantPath);
        if (c.wantURL) {
            EXPECT_FALSE(answer.error);
        } else {
            ASSERT_TRUE(answer.error);
            EXPECT_EQ(answer.error->domain, "SMB");
            EXPECT_EQ(answer.error->code, 3001);
            EXPECT_EQ(answer.error->localizedDescription, "Cannot get the server stream URL");
        }
        if (c.localPath.empty()) {
            EXPECT_EQ(file->localPath, WrapperPorxy::cachePathForMetadataWithServerInfo(file, record));
        }
    }

    // Without a delegate nobody is called, and nothing fails.
    wrapper->setDelegate({});
    delegate->calls.clear();
    wrapper->loadStreamableURLForFile(remoteEntry("ftp://h/music/a b.mp3"));
    EXPECT_TRUE(delegate->calls.empty());
}

// The URL the proxy answers, opened with curl, plays the remote file through
// the shared streaming server. That server listens on a free port here (never
// the application's own), so curl is sent there for 127.0.0.1:26002.
TEST(StreamURLTest, TheProxysUrlPlaysTheRemoteFileThroughTheStreamingServer)
{
    RemoteTestHome home;
    PyFtpServer server;
    auto record = home.serverFor(server);
    std::string contents(300000, '\0');
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    server.folder().write("music/a b.mp3", contents);

    // The entry as the browser has it, from a listing.
    platform::OptError error;
    auto entries = WrapperPorxy::initWithServerInfo(record)->contentsOfDirectoryAtPathSyncError(
        remoteEntry(server.url() + "music/", true), &error);
    ASSERT_TRUE(entries) << (error ? error->localizedDescription : "");
    ASSERT_EQ(entries->size(), 1u);
    const KQMetadataPtr file = entries->front();
    ASSERT_EQ(file->fileSizeInBytes, contents.size());

    auto streaming = StreamHttpServerService::sharedHttpServerService();
    streaming->setPort(0);
    ASSERT_TRUE(streaming->startServer());
    struct Stop {
        std::shared_ptr<StreamHttpServerService> service;
        ~Stop() { service->stopServer(); }
    } stop{streaming};

    auto delegate = std::make_shared<StreamAnswer>();
    WrapperPorxy::initWithServerInfoDelegate(record, delegate)->loadStreamableURLForFile(file);
    ASSERT_EQ(delegate->calls.size(), 1u);
    ASSERT_TRUE(delegate->calls[0].url);
    const std::string url = *delegate->calls[0].url;
    ASSERT_EQ(url, "http://127.0.0.1:26002/music/a%20b.mp3");

    testsupport::TempDir out;
    const std::string body = out.file("body");
    const std::string redirect = "127.0.0.1:26002:127.0.0.1:" + std::to_string(streaming->listeningPort());
    const std::vector<std::string> curl = {"/usr/bin/curl", "-sS", "--fail", "--speed-limit", "1", "--speed-time", "300",
                                           "--connect-to", redirect, "-o", body};
    std::string output;
    auto whole = curl;
    whole.push_back(url);
    ASSERT_EQ(testsupport::runProgram(whole, {}, &output), 0) << output;
    std::string got = platform::fs::readFile(body).value_or("");
    EXPECT_EQ(got.size(), contents.size());
    EXPECT_TRUE(got == contents);

    // A range, as a player that seeks asks for it.
    auto ranged = curl;
    ranged.insert(ranged.end(), {"-r", "100000-100999", url});
    ASSERT_EQ(testsupport::runProgram(ranged, {}, &output), 0) << output;
    got = platform::fs::readFile(body).value_or("");
    EXPECT_TRUE(got == contents.substr(100000, 1000));
}
