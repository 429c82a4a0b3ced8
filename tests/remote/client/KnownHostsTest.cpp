// SFTP host keys: a recorded key passes, a changed key is refused, and a key
// seen for the first time is put to the question with its fingerprint and
// recorded only when accepted.
#include "remote/FtpWrapper.h"
#include "remote/KnownHosts.h"
#include "tests/remote/client/ClientTestSupport.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/servers/SshServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace clienttest;
using namespace testsupport;

namespace {

// Connects to a real SFTP server and checks three things: whether the connection passed, what was
// asked, and what the known hosts file holds afterwards. The question is set for the whole
// process, so each test that connects installs its own before calling connect, and the fixture
// removes it at the end. Every connect uses a new wrapper, so a key can pass later only because it
// was recorded. The last test writes lines directly and needs no server.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Outcome {
    bool ok = false;
    platform::OptError error;
};

// One connection on a fresh session: a run of no commands on the root.
Outcome connect(const SshServer &server)
{
    auto wrapper = FtpWrapper::initWithServerInfo(
        makeServer(server.address(), SETTING_PROTOCOL_SFTP, server.user(), server.password()));
    // The lock is held until the function returns, so it covers the whole run on the session.
    auto lock = wrapper->lockSession();
    Outcome o;
    // Even with an empty command list the connection is made, and with it the host key check. A
    // result with a value means success; otherwise the reason is in the error.
    o.ok = wrapper->curl_runCommandWithoutBodyWithCommandListWithPathError({}, wrapper->baseServerURL(), &o.error)
               .has_value();
    return o;
}

} // namespace

class KnownHostsTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a question left by one test cannot answer for the
    // next.
    void TearDown() override { KnownHosts::setQuestion(nullptr); }
    // Members are built in this order and destroyed in reverse, so the container exists for the
    // whole life of the server.
    ScopedContainer container;
    SshServer server;
};

TEST_F(KnownHostsTest, NewKeyIsRefusedWhenNobodyAccepts)
{
    // With no question set there is nobody to accept the key, and that counts as a refusal.
    KnownHosts::setQuestion(nullptr);
    Outcome o = connect(server);
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.error.has_value());
    EXPECT_EQ(o.error->code, CURLE_PEER_FAILED_VERIFICATION);
    // A missing file reads as "" just like an empty one, so this holds whether or not the file was
    // created.
    EXPECT_EQ(readFile(KnownHosts::filePath()), "");
}

TEST_F(KnownHostsTest, RefusedNewKeyIsShownWithItsFingerprintAndNotRecorded)
{
    auto policy = std::make_shared<HostKeyPolicy>(HostKeyPolicy::Answer::Refuse);
    KnownHosts::setQuestion(policy);
    Outcome o = connect(server);
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.error.has_value());
    EXPECT_EQ(o.error->code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_FALSE(o.error->localizedDescription.empty());

    auto asked = policy->asked();
    // A refusal is final for the connection: the key is not put to the question again. The check
    // also guards the reads of the first element.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].port, server.port());
    EXPECT_EQ(asked[0].keyType, "ssh-ed25519");
    EXPECT_EQ(asked[0].keyBase64, server.hostKeyBase64());
    EXPECT_EQ(asked[0].fingerprint, server.hostKeyFingerprint());
    EXPECT_EQ(readFile(KnownHosts::filePath()), "");
}

TEST_F(KnownHostsTest, AcceptedNewKeyIsRecordedAndThenPassesWithoutAsking)
{
    auto policy = std::make_shared<HostKeyPolicy>(HostKeyPolicy::Answer::Accept);
    KnownHosts::setQuestion(policy);
    Outcome first = connect(server);
    EXPECT_TRUE(first.ok) << (first.error ? first.error->localizedDescription : "");
    EXPECT_EQ(readFile(KnownHosts::filePath()), server.knownHostsLine() + "\n");

    // A new connection (another session) finds the key recorded.
    auto refuseAll = std::make_shared<HostKeyPolicy>(HostKeyPolicy::Answer::Refuse);
    // This question refuses everything, so the second connection can pass only through the
    // recorded key.
    KnownHosts::setQuestion(refuseAll);
    Outcome second = connect(server);
    EXPECT_TRUE(second.ok) << (second.error ? second.error->localizedDescription : "");
    EXPECT_TRUE(refuseAll->asked().empty());
    EXPECT_EQ(policy->asked().size(), 1u);
}

TEST_F(KnownHostsTest, ChangedKeyIsRefusedWithAClearErrorAndWithoutAsking)
{
    {
        // The block closes the stream, which puts the line into the file before the connection
        // reads it.
        std::ofstream out(KnownHosts::filePath());
        out << server.otherKnownHostsLine() << "\n";
    }
    // The question would accept, so the failure shows that a changed key never gets that far.
    auto policy = std::make_shared<HostKeyPolicy>(HostKeyPolicy::Answer::Accept);
    KnownHosts::setQuestion(policy);
    Outcome o = connect(server);
    EXPECT_FALSE(o.ok);
    ASSERT_TRUE(o.error.has_value());
    EXPECT_EQ(o.error->domain, "SMB");
    EXPECT_EQ(o.error->code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(o.error->localizedDescription, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_TRUE(policy->asked().empty());
    // The recorded line stays: a changed key neither replaces it nor is added beside it.
    EXPECT_EQ(readFile(KnownHosts::filePath()), server.otherKnownHostsLine() + "\n");
}

TEST(KnownHostsFileTest, LinesAreWrittenOnlyForSafeHostsAndOnce)
{
    ScopedContainer container;
    const std::string key = "AAAAC3NzaC1lZDI1NTE5AAAAIOv0b8k2Q0rZ0tq3T9cxH1zW8yW3xIY3Dk1W7M1tJq8r";
    // Port 22 gives the bare host, any other port the form "[host]:port". Fields are parted by
    // blanks and entries by line breaks, so a host or type containing either is refused: the host
    // with "\n" would otherwise start a second entry for other.example. An empty host and port 0
    // are refused too.
    struct Case {
        std::string host;
        int port;
        std::string type;
        bool written;
        std::string line;
    } cases[] = {
        {"127.0.0.1", 2222, "ssh-ed25519", true, "[127.0.0.1]:2222 ssh-ed25519 " + key},
        {"files.example.org", 22, "ssh-ed25519", true, "files.example.org ssh-ed25519 " + key},
        {"::1", 2200, "ecdsa-sha2-nistp256", true, "[::1]:2200 ecdsa-sha2-nistp256 " + key},
        {"127.0.0.1", 2222, "ssh-ed25519", true, "[127.0.0.1]:2222 ssh-ed25519 " + key}, // again: not twice
        {"evil host", 22, "ssh-ed25519", false, ""},
        {"host\nother.example ssh-rsa AAAA", 22, "ssh-ed25519", false, ""},
        {"", 22, "ssh-ed25519", false, ""},
        {"h", 0, "ssh-ed25519", false, ""},
        {"h", 22, "ssh ed25519", false, ""},
    };
    std::string expected;
    for (const auto &c : cases) {
        // A key already in the file also returns true, though nothing is written, so the result
        // means "recorded", not "added".
        EXPECT_EQ(KnownHosts::addHostKey(c.host, c.port, c.type, key), c.written) << c.host;
        if (c.written && expected.find(c.line + "\n") == std::string::npos)
            expected += c.line + "\n";
    }
    EXPECT_EQ(readFile(KnownHosts::filePath()), expected);
    // The key itself is held to the same rule, as a line break in it would split the entry.
    EXPECT_EQ(KnownHosts::addHostKey("h", 22, "ssh-ed25519", "AAAA\nBBBB"), false);
}
