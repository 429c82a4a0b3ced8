// The FTP session log: header lines only, passwords masked, long lines cut,
// trimmed when read past its limit, and filled only while logging is on.
#include "remote/FtpSessionLog.h"
#include "remote/FtpWrapper.h"
#include "tests/remote/client/ClientTestSupport.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>

using namespace clienttest;
using namespace testsupport;

// Checks the log at three depths: how one line is formatted, how the stored text is trimmed, and
// what a real login leaves in it. The text is shared by the whole process, so the tests that read
// it clear it first and again at the end. One feeds it straight through debugCallback, the other
// through wrapper sessions with the logging preference switched. Reading is not neutral, since a
// read of a text past the limit also shortens it.
TEST(FtpSessionLogTest, HeaderLinesAreFormattedAndPasswordsMasked)
{
    const std::string long250(250, 'x');
    // An empty line means that nothing is logged: for types other than headers, for empty text and
    // for bytes that are not UTF-8 (0xC3 needs a continuation byte, and 0x28 is none). The
    // password command is found in any letter case and after leading blanks, and its masked line
    // loses the line end. Of 250 characters, 200 are kept before the cut mark.
    struct Case {
        curl_infotype type;
        std::string text, line;
    } cases[] = {
        {CURLINFO_HEADER_OUT, "USER ann\r\n", "=> Send header: \n  USER ann\r\n"},
        {CURLINFO_HEADER_IN, "230 Logged in\r\n", "<= Recv header: \n  230 Logged in\r\n"},
        {CURLINFO_HEADER_OUT, "PASS secret\r\n", "=> Send header: \n  PASS ****"},
        {CURLINFO_HEADER_OUT, "  pass secret", "=> Send header: \n  PASS ****"},
        {CURLINFO_HEADER_IN, long250, "<= Recv header: \n  " + std::string(200, 'x') + " \n...\n"},
        {CURLINFO_TEXT, "Connected to host", ""},
        {CURLINFO_DATA_IN, "file bytes", ""},
        {CURLINFO_SSL_DATA_OUT, "tls bytes", ""},
        {CURLINFO_HEADER_IN, "", ""},
        {CURLINFO_HEADER_IN, "bad \xC3\x28 utf8", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FtpSessionLog::lineForHeader(c.type, c.text), c.line) << c.text.substr(0, 30);
}

TEST(FtpSessionLogTest, LogIsTrimmedToItsLastCharactersWhenReadPastTheLimit)
{
    FtpSessionLog::clear();
    // The callback takes a pointer to writable characters, which a const string does not give,
    // hence the copy.
    auto add = [](const std::string &text) {
        std::string copy = text;
        FtpSessionLog::debugCallback(nullptr, CURLINFO_HEADER_IN, copy.data(), copy.size(), nullptr);
    };
    // Lines of 200 characters while the text stays within 102,400 (each
    // line adds "\n" and its prefix).
    const std::string body(196, 'a');
    // Counts what one entry adds to the log: the "\n" in front of it, the prefix of 19 characters
    // and the kept text.
    auto pieceSize = [](const std::string &text) {
        return 1 + FtpSessionLog::lineForHeader(CURLINFO_HEADER_IN, text).size();
    };
    size_t total = 0;
    int n = 0;
    // The size is tested before a line is added, so the total ends at or below the limit and one
    // more line of the same size must pass it.
    while (total + pieceSize(std::to_string(1000 + n) + body) <= FtpSessionLog::kTrimAbove) {
        // Counting from 1000 keeps the number at four digits, so every text has 4 + 196 = 200
        // characters and still differs from the others.
        std::string text = std::to_string(1000 + n++) + body;
        total += pieceSize(text);
        add(text);
    }
    // Within the limit nothing is cut.
    std::string whole = FtpSessionLog::logtext();
    ASSERT_EQ(whole.size(), total);
    EXPECT_NE(whole.find("1000" + body), std::string::npos);

    // One more line passes the limit: the next read keeps the last 1,024.
    const std::string passing = std::to_string(1000 + n) + body;
    add(passing);
    // This is the log as it would read untrimmed; its tail is what the next read must return.
    const std::string expected = whole + "\n" + FtpSessionLog::lineForHeader(CURLINFO_HEADER_IN, passing);
    ASSERT_GT(expected.size(), FtpSessionLog::kTrimAbove);
    std::string trimmed = FtpSessionLog::logtext();
    EXPECT_EQ(trimmed.size(), FtpSessionLog::kKeepAfterTrim);
    // (Compared as a flag: a failure would print 100 kB.)
    EXPECT_TRUE(trimmed == expected.substr(expected.size() - FtpSessionLog::kKeepAfterTrim));
    const std::string last = "the last line";
    // Lines go on after the cut.
    add(last);
    // 1,024 characters and one short line are far below the limit, so this read cuts nothing and
    // the trimmed text is still the start.
    std::string log = FtpSessionLog::logtext();
    EXPECT_TRUE(log.substr(0, trimmed.size()) == trimmed);
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    FtpSessionLog::clear();
    EXPECT_EQ(FtpSessionLog::logtext(), "");
}

TEST(FtpSessionLogTest, LoginIsLoggedWithoutThePasswordOnlyWhileLoggingIsOn)
{
    ScopedContainer container;
    PyFtpServer server;
    auto info = makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), server.password());
    FtpSessionLog::clear();
    {
        ScopedPreference off(kPrefEnableFtpLog, false);
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        auto lock = wrapper->lockSession();
        ASSERT_TRUE(wrapper->curl_runCommandWithoutBodyWithPathError("NOOP", wrapper->baseServerURL(), nullptr));
    }
    // The command above succeeded, login included, so an empty log shows that nothing is recorded
    // while the preference is off.
    EXPECT_EQ(FtpWrapper::logtext(), "");

    ScopedPreference on(kPrefEnableFtpLog, true);
    // The checks below look for the login itself, so this command has to run on a connection that
    // logs in anew, not on one kept from the block above.
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(),
                                                             server.password()));
    auto lock = wrapper->lockSession();
    ASSERT_TRUE(wrapper->curl_runCommandWithoutBodyWithPathError("NOOP", wrapper->baseServerURL(), nullptr));
    std::string log = FtpWrapper::logtext();
    EXPECT_NE(log.find("=> Send header: \n  USER " + server.user()), std::string::npos) << log;
    EXPECT_NE(log.find("=> Send header: \n  PASS ****"), std::string::npos) << log;
    EXPECT_NE(log.find("<= Recv header: \n  220 "), std::string::npos) << log;
    EXPECT_NE(log.find("NOOP"), std::string::npos) << log;
    EXPECT_EQ(log.find(server.password()), std::string::npos) << log;
    // libcurl's own informational lines stay out.
    EXPECT_EQ(log.find("Trying 127.0.0.1"), std::string::npos) << log;
    FtpSessionLog::clear();
}
