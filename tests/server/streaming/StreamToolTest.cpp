// stream-tool, the harness that serves one remote file through the streaming
// server: it prints its local URL once listening, serves the file byte for
// byte from FTP, FTPS and SFTP, refuses what it cannot serve, and ends on
// SIGTERM.
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/server/streaming/StreamTestSupport.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"

#include <gtest/gtest.h>

using streamtest::curlGet;
using streamtest::patternBytes;

namespace {

const std::string kTool = STREAM_TOOL_PATH;

// Starts the tool and answers the URL it prints.
std::string startTool(testsupport::ChildProcess &tool, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    tool.start(argv);
    // Waiting for a newline means the line is complete before it is cut up. Each failure here
    // answers an empty string, which the caller has to check.
    if (!tool.waitForOutput("\n", 60))
        return {};
    auto out = tool.output();
    const std::string marker = "stream-tool serving ";
    auto at = out.find(marker);
    if (at == std::string::npos)
        return {};
    auto end = out.find('\n', at);
    return out.substr(at + marker.size(), end - at - marker.size());
}

TEST(StreamTool, ServesAFileFromEachKindOfServer)
{
    testsupport::TempDir dir;
    // 2097251 bytes, not a multiple of 64 KiB, so the last piece of a transfer cut into such
    // blocks is a short one.
    const auto contents = patternBytes(2 * 1024 * 1024 + 99);

    testsupport::PyFtpServer ftp;
    ftp.folder().write("media/a b.mp4", contents);
    testsupport::ProftpdServer ftps(testsupport::ProftpdOptions{.implicitTls = true});
    ftps.folder().write("clip.mp4", contents);
    testsupport::SshServer sftp;
    sftp.folder().write("song.mp3", contents);
    const std::string knownHosts = dir.file("known_hosts");
    // Has to be written before the sftp case starts the tool, which is given this file through
    // --known-hosts.
    sftp.writeKnownHosts(knownHosts);

    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string localPath;
    };
    // Each argument list must end in user, password, path, because the loop picks the password as
    // the second from the end. localPath is the path expected in the printed URL: the space
    // becomes %20, and the relative "clip.mp4" gains a leading slash.
    const Case cases[] = {
        {"ftp", {"--port", "0", ftp.url(), ftp.user(), ftp.password(), "/media/a b.mp4"}, "/media/a%20b.mp4"},
        {"ftps",
         {"--ca", testsupport::TestCertificates::shared().caFile(), "--port", "0", ftps.url(), ftps.user(),
          ftps.password(), "clip.mp4"},
         "/clip.mp4"},
        {"sftp",
         {"--known-hosts", knownHosts, "--port", "0", sftp.url(), sftp.user(), sftp.password(),
          sftp.folder().path() + "/song.mp3"},
         sftp.folder().path() + "/song.mp3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ChildProcess tool;
        std::string url = startTool(tool, c.args);
        // An assertion that leaves the test, since the requests below mean nothing without a URL.
        ASSERT_FALSE(url.empty()) << tool.output();
        EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
        EXPECT_NE(url.find(c.localPath), std::string::npos) << url;
        // The password never shows.
        EXPECT_EQ(tool.output().find(c.args[c.args.size() - 2]), std::string::npos);

        auto whole = curlGet(url);
        EXPECT_EQ(whole.exitCode, 0);
        EXPECT_EQ(whole.status, 200);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 2 MiB strings.
        EXPECT_TRUE(whole.body == contents);
        // An open-ended range: the answer holds the last 97251 bytes, from offset 2000000 to the
        // end.
        auto part = curlGet(url, {"-r", "2000000-"});
        EXPECT_EQ(part.status, 206);
        EXPECT_TRUE(part.body == contents.substr(2000000));

        tool.stop(); // SIGTERM
        EXPECT_FALSE(tool.running());
    }
}

TEST(StreamTool, RefusesWhatItCannotServe)
{
    testsupport::PyFtpServer ftp;
    ftp.folder().write("there.bin", "x");
    testsupport::SshServer sftp;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 goes with arguments refused for their form, status 1 with failures met while
    // dealing with the server. Each case aims at one fault: "wrong password" names a file that
    // exists, and "unknown host key" has the right login but no --known-hosts. There "/x" does not
    // exist either, yet the expected message is "cannot list" and not "no file", so the listing
    // itself must fail.
    const Case cases[] = {
        {"no arguments", {}, 2, "usage:"},
        {"no port", {ftp.url(), ftp.user(), ftp.password(), "there.bin"}, 2, "usage:"},
        {"bad port", {"--port", "70000", ftp.url(), ftp.user(), ftp.password(), "there.bin"}, 2, "usage:"},
        {"unknown scheme", {"--port", "0", "http://127.0.0.1:1/", "u", "p", "x"}, 2, "usage:"},
        {"folder instead of a file", {"--port", "0", ftp.url(), ftp.user(), ftp.password(), "/dir/"}, 2, "usage:"},
        {"missing file", {"--port", "0", ftp.url(), ftp.user(), ftp.password(), "absent.bin"}, 1, "no file"},
        {"wrong password", {"--port", "0", ftp.url(), ftp.user(), "wrong", "there.bin"}, 1, "cannot list"},
        // Without its key, an SFTP server is not trusted.
        {"unknown host key", {"--port", "0", sftp.url(), sftp.user(), sftp.password(), "/x"}, 1, "cannot list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string output;
        // Runs the tool to its end, so a case passes only if the tool exits by itself with the
        // expected status.
        EXPECT_EQ(testsupport::runProgram(argv, {}, &output), c.status) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        // The word must be absent from the whole output, usage text included; adding it to a
        // message of the tool would fail these cases.
        EXPECT_EQ(output.find("serving"), std::string::npos);
    }
}

} // namespace
