// The command runner and the capability questions against real servers:
// logins accepted and refused, refusals turned into the client's texts, FEAT
// learnt once per opening, "OPTS UTF8 ON" only where names are UTF-8, and the
// server-side root folder.
#include "remote/FtpWrapper.h"
#include "remote/KnownHosts.h"
#include "remote/RemoteError.h"
#include "tests/remote/client/ClientTestSupport.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace clienttest;
using namespace testsupport;

namespace {

// Runs a command list as an operation would: under the session lock.
std::optional<std::string> run(const FtpWrapperPtr &wrapper, const std::vector<std::string> &commands,
                               const std::string &url, platform::OptError *error)
{
    // The guard lives until the function returns, so the whole list runs under it. Tests that call
    // the wrapper directly take this lock themselves.
    auto lock = wrapper->lockSession();
    return wrapper->curl_runCommandWithoutBodyWithCommandListWithPathError(commands, url, error);
}

// Text for failure messages: domain, code and description, so a refused login begins with "SMB
// 67".
std::string describe(const platform::OptError &e)
{
    return e ? e->domain + " " + std::to_string(e->code) + " " + e->localizedDescription : "no error";
}

} // namespace

class CommandRunnerTest : public ::testing::Test {
protected:
    // As a fixture member it exists before the servers and wrappers a test body creates, and is
    // destroyed after them.
    ScopedContainer container;
};

// --- Logins on every kind of server ---

class LoginTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // Set before any login, because the sshd case meets a new host key and the client then
        // puts the question to this policy.
        KnownHosts::setQuestion(std::make_shared<HostKeyPolicy>(HostKeyPolicy::Answer::Accept));
        std::string kind = GetParam();
        if (kind == "proftpd") {
            auto s = std::make_shared<ProftpdServer>();
            address_ = s->address(), user_ = s->user(), password_ = s->password(), protocol_ = SETTING_PROTOCOL_FTP;
            keep_ = s;
        } else if (kind == "ftps") {
            ProftpdOptions o;
            // The client's FTPS protocol setting is paired here with a server that speaks TLS from
            // the first byte, without an AUTH command.
            o.implicitTls = true;
            auto s = std::make_shared<ProftpdServer>(o);
            address_ = s->address(), user_ = s->user(), password_ = s->password(), protocol_ = SETTING_PROTOCOL_FTPS;
            keep_ = s;
        } else if (kind == "pyftpdlib") {
            auto s = std::make_shared<PyFtpServer>();
            address_ = s->address(), user_ = s->user(), password_ = s->password(), protocol_ = SETTING_PROTOCOL_FTP;
            keep_ = s;
        } else {
            // Reached by "sshd", the one remaining kind in the instantiation below.
            auto s = std::make_shared<SshServer>();
            address_ = s->address(), user_ = s->user(), password_ = s->password(), protocol_ = SETTING_PROTOCOL_SFTP;
            keep_ = s;
        }
    }
    // The question is process-wide, so it is withdrawn here. TearDown also runs after a failed
    // ASSERT, which a reset at the end of the test body would not.
    void TearDown() override { KnownHosts::setQuestion(nullptr); }

    ScopedContainer container;
    // Needed by the ftps case: without the test CA, verification would fail before any password is
    // sent. Members are destroyed in reverse order, so the server goes first, then this setting,
    // then the container.
    ScopedPreference ca{kPrefFtpsExtraCAFile, TestCertificates::shared().caFile()};
    // Holds a server of any kind. shared_ptr<void> keeps the deleter of the type it was made from,
    // so the right destructor runs.
    std::shared_ptr<void> keep_;
    std::string address_, user_, password_;
    const char *protocol_ = SETTING_PROTOCOL_FTP;
};

TEST_P(LoginTest, RightPasswordIsAcceptedAndAWrongOneRefusedWith67)
{
    auto good = FtpWrapper::initWithServerInfo(makeServer(address_, protocol_, user_, password_));
    platform::OptError error;
    // With an empty command list the outcome depends on connecting and logging in alone.
    auto reply = run(good, {}, good->baseServerURL(), &error);
    EXPECT_TRUE(reply.has_value()) << describe(error);
    EXPECT_FALSE(error.has_value()) << describe(error);

    // A second record means a second session. With the first record's session, the connection
    // already logged in could be reused and the wrong password would not be tested.
    auto bad = FtpWrapper::initWithServerInfo(makeServer(address_, protocol_, user_, password_ + "-wrong"));
    EXPECT_FALSE(run(bad, {}, bad->baseServerURL(), &error).has_value());
    // ASSERT leaves the test here if there is no error, before the empty optional would be
    // dereferenced below.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "SMB");
    // 67 is libcurl's CURLE_LOGIN_DENIED; FTP, FTPS and SFTP servers must all lead to it.
    EXPECT_EQ(error->code, 67) << describe(error);
    EXPECT_FALSE(error->localizedDescription.empty());
    // The wrong password is the right one plus "-wrong", so searching for the right one finds
    // either if the message quotes it.
    EXPECT_EQ(error->localizedDescription.find(password_), std::string::npos);
}

// The kind becomes the end of the test's name. googletest allows only letters, digits and
// underscores there, so a new kind must keep to them.
INSTANTIATE_TEST_SUITE_P(Servers, LoginTest, ::testing::Values("proftpd", "ftps", "pyftpdlib", "sshd"),
                         [](const auto &info) { return std::string(info.param); });

TEST_F(CommandRunnerTest, LoginTakesPromptCredentialsFirstAndFallsBackToAnonymous)
{
    PyFtpOptions a;
    // The accounts are chosen so that a login succeeds only with the expected pair. For "a:b" with
    // "c:d", a joined "a:b:c:d" split at its first colon would log in as "a" and be refused.
    a.extraUsers = {{"anonymous", "anonymous"}, {"ann", ""}, {"bob", "pw1"}, {"carol", "tp"}, {"a:b", "c:d"}};
    PyFtpServer server(a);
    PyFtpOptions b;
    // Here anonymous has a password of its own, which shows that a stored password is still sent
    // when there is no user name.
    b.extraUsers = {{"anonymous", "only-a-password"}};
    PyFtpServer anonymousWithPassword(b);

    // Name and password fall back separately. In "prompt name wins" the record holds ann and pw1
    // and the prompt gives only bob; the login must be bob with pw1, a pair that neither source
    // holds alone. Carol's row does the reverse, replacing just the password.
    struct Case {
        const char *what;
        const PyFtpServer *server;
        std::optional<std::string> user, password, promptUser, promptPassword;
        std::string sentUser;
    } cases[] = {
        {"nothing at all", &server, {}, {}, {}, {}, "anonymous"},
        {"empty texts", &server, std::string(), std::string(), std::string(), std::string(), "anonymous"},
        {"only a password", &anonymousWithPassword, {}, std::string("only-a-password"), {}, {}, "anonymous"},
        {"a user without password", &server, std::string("ann"), {}, {}, {}, "ann"},
        {"prompt name wins", &server, std::string("ann"), std::string("pw1"), std::string("bob"), {}, "bob"},
        {"empty prompt falls back", &server, std::string("bob"), std::string("pw1"), std::string(""), std::string(""),
         "bob"},
        {"prompt password wins", &server, std::string("carol"), std::string("wrong"), {}, std::string("tp"), "carol"},
        {"colons in name and password", &server, std::string("a:b"), std::string("c:d"), {}, {}, "a:b"},
    };
    for (const auto &c : cases) {
        auto info = makeServer(c.server->address(), SETTING_PROTOCOL_FTP, c.user, c.password);
        // Set only when the row has a value, so an absent prompt and an empty one are tested as
        // different inputs.
        if (c.promptUser)
            info->setValueForKey(*c.promptUser, SMB_TEMP_LOGIN_NAME_KEY);
        if (c.promptPassword)
            info->setValueForKey(*c.promptPassword, SMB_TEMP_LOGIN_PASSWD_KEY);
        // Rows share a server, so its log is emptied to make the first command belong to this row.
        // The cast is permitted because the server objects themselves are not const.
        const_cast<PyFtpServer *>(c.server)->clearCommands();
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        platform::OptError error;
        EXPECT_TRUE(run(wrapper, {"NOOP"}, wrapper->baseServerURL(), &error).has_value())
            << c.what << ": " << describe(error);
        auto commands = c.server->commands();
        ASSERT_FALSE(commands.empty()) << c.what;
        // The record's fresh identifier forces a new connection, so USER opens the log. Checking
        // it tells which name was sent, not merely that some login worked.
        EXPECT_EQ(commands[0], "USER " + c.sentUser) << c.what;
    }
}

// --- Refusals ---

TEST_F(CommandRunnerTest, RefusedCommandsReadAsTheClientsTexts)
{
    PyFtpOptions o;
    // Each entry maps a command word to the reply the server gives instead of carrying it out.
    o.refusals = {{"MKD", "550 Not allowed."},
                  {"RMD", "530 Not logged in."},
                  {"SITE", "500 Unknown command."},
                  {"DELE", "553 Bad name."}};
    PyFtpServer server(o);
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(),
                                                             server.password()));
    // The reply code picks the text: 550 and 530 have fixed wordings, 500 is quoted inside a
    // general sentence, and 553 shows the message libcurl itself writes for a refused quote
    // command.
    struct Case {
        std::string command, description;
    } cases[] = {
        {"MKD x", "Permission denied"},
        {"RMD x", "Access denied"},
        {"SITE CHMOD 644 x", "Failed to execute command on server with error code 500"},
        {"DELE x", "QUOT command failed with 553"},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that each row starts with an empty slot and cannot pass on
        // the error of the row before.
        platform::OptError error;
        EXPECT_FALSE(run(wrapper, {c.command}, wrapper->baseServerURL(), &error).has_value()) << c.command;
        ASSERT_TRUE(error.has_value()) << c.command;
        EXPECT_EQ(error->domain, "SMB");
        // The code is the same for all four refusals; only the description tells them apart.
        EXPECT_EQ(error->code, CURLE_QUOTE_ERROR) << c.command;
        EXPECT_EQ(error->localizedDescription, c.description) << c.command;
    }

    // The slot is written only on failure: a later success keeps it.
    platform::OptError slot;
    // Run only to fill the slot; its answer is checked through the slot on the next line.
    run(wrapper, {"MKD x"}, wrapper->baseServerURL(), &slot);
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(run(wrapper, {"NOOP"}, wrapper->baseServerURL(), &slot).has_value());
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->localizedDescription, "Permission denied");
}

TEST_F(CommandRunnerTest, CommandsRunInOrderAndAnswerEveryReplyLine)
{
    PyFtpServer server;
    // The folder must exist, or CWD would be refused and the rest of the list would not run.
    server.folder().mkdir("sub");
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(),
                                                             server.password()));
    platform::OptError error;
    auto reply = run(wrapper, {"CWD /sub", "PWD", "NOOP"}, wrapper->baseServerURL(), &error);
    ASSERT_TRUE(reply.has_value()) << describe(error);
    // The greeting and login replies of the new connection come first.
    EXPECT_LT(reply->find("220 "), reply->find("257 \"/sub\""));
    EXPECT_NE(reply->find("200 "), std::string::npos);
    // After the login (and libcurl's own PWD), the list in its order.
    auto commands = server.commands();
    auto cwd = std::find(commands.begin(), commands.end(), "CWD /sub");
    ASSERT_NE(cwd, commands.end());
    // The list has three commands, so at least three entries must remain from CWD on; otherwise
    // the two reads below would pass the end.
    ASSERT_GE(commands.end() - cwd, 3);
    EXPECT_EQ(*(cwd + 1), "PWD");
    EXPECT_EQ(*(cwd + 2), "NOOP");
    // The log masks the password. If PASS were missing, find would return end(), which is not
    // before cwd, and the check would fail.
    EXPECT_LT(std::find(commands.begin(), commands.end(), "PASS ****"), cwd);
}

TEST_F(CommandRunnerTest, CommandsWithLineBreaksAreNeverSent)
{
    PyFtpServer server;
    server.folder().write("keep.txt", "x");
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(),
                                                             server.password()));
    // Three ways to break a command line: a second command after CR LF, a lone trailing LF, and an
    // embedded NUL. The NUL text needs its length: "DELE keep.txt" is 13 characters, the NUL is
    // the 14th and x the 15th, while a plain literal would end at the NUL.
    for (std::string command : {std::string("DELE a\r\nDELE keep.txt"), std::string("DELE keep.txt\n"),
                                std::string("DELE keep.txt\0x", 15)}) {
        platform::OptError error;
        // The harmless NOOP comes first on purpose: the list must be refused as a whole, not run
        // up to the bad entry.
        EXPECT_FALSE(run(wrapper, {"NOOP", command}, wrapper->baseServerURL(), &error).has_value());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, kRemoteErrorUnsafeCommand);
    }
    // No USER means there was not even a login, so the check takes place before anything is sent.
    EXPECT_EQ(server.countCommands("USER"), 0);
    EXPECT_EQ(server.countCommands("DELE"), 0);
    EXPECT_TRUE(server.folder().exists("keep.txt"));
}

// --- Capabilities ---

TEST_F(CommandRunnerTest, FeatSetsWhatTheServerAnnounced)
{
    ProftpdServer proftpd;
    PyFtpOptions none;
    // The switches take the features out of an answer that still succeeds, whereas the next server
    // refuses FEAT itself.
    none.noMlsd = true;
    none.noMfmt = true;
    none.noUtf8Feature = true;
    PyFtpServer bare(none);
    PyFtpOptions refused;
    refused.refusals = {{"FEAT", "500 Unknown command."}};
    PyFtpServer noFeat(refused);

    struct Case {
        const char *what;
        std::string address, user, password;
        // Three states: true for announced, false for a FEAT answer without the feature, and
        // nullopt when FEAT was refused and nothing is known.
        std::optional<bool> mlsd, mfmt, utf8;
    } cases[] = {
        {"proftpd", proftpd.address(), proftpd.user(), proftpd.password(), true, true, true},
        {"no features", bare.address(), bare.user(), bare.password(), false, false, false},
        {"FEAT refused", noFeat.address(), noFeat.user(), noFeat.password(), std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto &c : cases) {
        auto info = makeServer(c.address, SETTING_PROTOCOL_FTP, c.user, c.password);
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        {
            auto lock = wrapper->lockSession();
            wrapper->sendFEATCommand();
        }
        // The answers are read from the server record, not the wrapper, so other wrappers of the
        // same record can use them.
        EXPECT_EQ(info->supportMLSD(), c.mlsd) << c.what;
        EXPECT_EQ(info->supportMFMT(), c.mfmt) << c.what;
        EXPECT_EQ(info->supportUTF8(), c.utf8) << c.what;
    }
}

TEST_F(CommandRunnerTest, FeatIsAskedOncePerOpening)
{
    PyFtpServer server;
    auto info = makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), server.password());
    // Each round makes a new wrapper over the same record. Had the answers been kept in the
    // wrapper, FEAT would be counted three times. The lock ends with each round, before the next
    // wrapper takes it on the shared session.
    for (int i = 0; i < 3; ++i) {
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        auto lock = wrapper->lockSession();
        EXPECT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Listing, wrapper->baseServerURL()));
        EXPECT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer));
    }
    EXPECT_EQ(server.countCommands("FEAT"), 1);
    EXPECT_EQ(info->supportMLSD(), true);
    // Every wrapper of the server used the one session and its logged-in
    // connection.
    EXPECT_EQ(server.countCommands("USER"), 1);

    // Opening the server again clears what was learnt; the next listing asks.
    info->setSupportMLSD(std::nullopt);
    info->setSupportUTF8(std::nullopt);
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    auto lock = wrapper->lockSession();
    wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Listing, wrapper->baseServerURL());
    // One FEAT from the loop and one after the reset; the count covers the server's whole life.
    EXPECT_EQ(server.countCommands("FEAT"), 2);
}

TEST_F(CommandRunnerTest, OptsUtf8OnGoesOnlyWhereNamesAreUtf8)
{
    struct Case {
        const char *what;
        // The charset setting describes the names on the server. Rows with nullptr leave the key
        // unset.
        const char *charset; // nullptr: UTF-8
        bool serverAnnouncesUtf8;
        FtpWrapper::CapabilityUse use;
        int opts;
    } cases[] = {
        {"UTF-8 names, listing", nullptr, true, FtpWrapper::CapabilityUse::Listing, 1},
        {"UTF-8 names, transfer", nullptr, true, FtpWrapper::CapabilityUse::Transfer, 1},
        {"Latin-1 names, listing", "513", true, FtpWrapper::CapabilityUse::Listing, 0},
        {"Latin-1 names, transfer", "513", true, FtpWrapper::CapabilityUse::Transfer, 0},
        {"server without UTF8", nullptr, false, FtpWrapper::CapabilityUse::Listing, 0},
        // Stream reads only ask what the server announced.
        {"Latin-1 names, stream read", "513", true, FtpWrapper::CapabilityUse::StreamRead, 1},
    };
    for (const auto &c : cases) {
        PyFtpOptions o;
        o.noUtf8Feature = !c.serverAnnouncesUtf8;
        // A new server for each row, so the OPTS count starts from zero.
        PyFtpServer server(o);
        auto info = makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), server.password());
        if (c.charset)
            info->setValueForKey(std::string(c.charset), SETTING_FTP_SERVER_CHARSET);
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        auto lock = wrapper->lockSession();
        // The stream-read row gets its FEAT sent beforehand, so the server's UTF8 answer is
        // already in the record when the question is asked. The other rows leave FEAT to
        // askCapabilitiesFor.
        if (c.use == FtpWrapper::CapabilityUse::StreamRead)
            wrapper->sendFEATCommand();
        EXPECT_TRUE(wrapper->askCapabilitiesFor(c.use, wrapper->baseServerURL())) << c.what;
        EXPECT_EQ(server.countCommands("OPTS UTF8 ON"), c.opts) << c.what;
    }
}

TEST_F(CommandRunnerTest, RefusedOptsUtf8KeepsTheConnection)
{
    PyFtpOptions o;
    o.refuseOptsUtf8 = true;
    PyFtpServer server(o);
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(),
                                                             server.password()));
    auto lock = wrapper->lockSession();
    // A refused OPTS must not count as a failed question, or the transfer that asked would be
    // given up.
    EXPECT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer));
    platform::OptError error;
    // Sent over the same session after the refusal. Had the connection been closed, this NOOP
    // would need a second login and the USER count below would be 2.
    EXPECT_TRUE(wrapper->curl_runCommandWithoutBodyWithPathError("NOOP", wrapper->baseServerURL(), &error))
        << describe(error);
    EXPECT_EQ(server.countCommands("OPTS UTF8 ON"), 1);
    // One login for all of it: the refusal did not close the connection.
    EXPECT_EQ(server.countCommands("USER"), 1);
}

TEST_F(CommandRunnerTest, CapabilityQuestionsStopWhenCancelled)
{
    PyFtpServer server;
    auto info = makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(), server.password());
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    // Cancelled before the first question, so both uses meet a wrapper that is already stopped.
    // The server is running and the login is right, which leaves the cancellation as the cause of
    // the false answers.
    wrapper->cancelListContents();
    auto lock = wrapper->lockSession();
    EXPECT_FALSE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Listing, wrapper->baseServerURL()));
    EXPECT_FALSE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer));
    // A cancelled FEAT learns nothing.
    EXPECT_FALSE(info->supportMLSD().has_value());
    EXPECT_TRUE(info->rootFolderPath().empty());
}

TEST_F(CommandRunnerTest, SftpAsksNoCapabilities)
{
    // Kept in a variable because its list of questions is read at the end. It answers Accept, so
    // an unexpected connection would go ahead and leave a trace there.
    auto policy = std::make_shared<HostKeyPolicy>(HostKeyPolicy::Answer::Accept);
    KnownHosts::setQuestion(policy);
    SshServer server;
    auto info = makeServer(server.address(), SETTING_PROTOCOL_SFTP, server.user(), server.password());
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    {
        auto lock = wrapper->lockSession();
        // True means the operation may go on; for SFTP that holds without anything having been
        // asked.
        EXPECT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Listing, wrapper->baseServerURL()));
        // Called directly as well, since it must do nothing for SFTP even when askCapabilitiesFor
        // does not stand in front of it.
        wrapper->sendFEATCommand();
    }
    EXPECT_FALSE(info->supportMLSD().has_value());
    EXPECT_FALSE(info->supportUTF8().has_value());
    EXPECT_TRUE(info->rootFolderPath().empty());
    // Nothing connected: the new host key was never put to the question.
    EXPECT_TRUE(policy->asked().empty());
    // This fixture has no TearDown that withdraws the question. The checks above are EXPECTs,
    // which do not leave the test early, so this line is reached.
    KnownHosts::setQuestion(nullptr);
}

// --- Folders ---

TEST_F(CommandRunnerTest, RootFolderPathIsTheLoginFolder)
{
    ProftpdServer plain;
    ProftpdOptions jail;
    jail.chroot = true;
    ProftpdServer chrooted(jail);
    PyFtpServer py;
    // docs must exist on all three servers, because the URLs below make libcurl change into it.
    plain.folder().mkdir("docs/deeper");
    chrooted.folder().mkdir("docs");
    py.folder().mkdir("docs");

    // What the client sees as the login folder depends on the server: the plain one reports a full
    // path, the chrooted one and pyftpdlib report "/".
    struct Case {
        const char *what;
        std::string address, user, password, loginPath;
    } cases[] = {
        {"proftpd", plain.address(), plain.user(), plain.password(), plain.loginPath()},
        {"proftpd chrooted", chrooted.address(), chrooted.user(), chrooted.password(), "/"},
        {"pyftpdlib", py.address(), py.user(), py.password(), "/"},
    };
    for (const auto &c : cases) {
        auto info = makeServer(c.address, SETTING_PROTOCOL_FTP, c.user, c.password);
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        auto lock = wrapper->lockSession();
        const std::string docs = wrapper->baseServerURL() + "docs/";
        // A listing of a sub-folder learns the root of the URL, not the folder.
        EXPECT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Listing, docs)) << c.what;
        EXPECT_EQ(info->rootFolderPath(), c.loginPath) << c.what;
        // The connection now stands in docs/; the root is still the login folder.
        EXPECT_EQ(wrapper->currentWorkingDirectory(docs), c.loginPath == "/" ? "/docs" : c.loginPath + "/docs")
            << c.what;
        EXPECT_EQ(wrapper->rootFolderPath(docs), c.loginPath) << c.what;
    }
}

TEST_F(CommandRunnerTest, CurrentWorkingDirectoryIsWhereThePreviousPerformLeftTheConnection)
{
    ProftpdServer server;
    server.folder().mkdir("a/b");
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(),
                                                             server.password()));
    auto lock = wrapper->lockSession();
    const std::string base = wrapper->baseServerURL();
    // Each answer is one step behind its URL, because PWD is sent before libcurl changes folder.
    // The first call reports the login folder and moves to a/b, the second reports a/b and moves
    // to a, the third reports a. The three lines therefore depend on their order.
    EXPECT_EQ(wrapper->currentWorkingDirectory(base + "a/b/"), server.loginPath());
    EXPECT_EQ(wrapper->currentWorkingDirectory(base + "a/"), server.loginPath() + "/a/b");
    EXPECT_EQ(wrapper->currentWorkingDirectory(base), server.loginPath() + "/a");

    // A failed run answers "/".
    auto refused = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTP, server.user(),
                                                             "wrong"));
    // Taken while the first lock is still held. That works because the second record has its own
    // identifier and so its own session.
    auto lock2 = refused->lockSession();
    EXPECT_EQ(refused->currentWorkingDirectory(refused->baseServerURL()), "/");
}

// --- FTPS trust ---

TEST_F(CommandRunnerTest, FtpsCertificatesAreVerifiedAgainstSystemAndExtraCa)
{
    ProftpdOptions t;
    t.implicitTls = true;
    ProftpdServer trusted(t);
    ProftpdOptions u;
    u.implicitTls = true;
    // The server still offers TLS, but its certificate comes from a CA that the extra file does
    // not contain.
    u.untrustedCertificate = true;
    ProftpdServer untrusted(u);
    const std::string ca = TestCertificates::shared().caFile();

    // The first three rows use one server and change only the client's side, so a different result
    // comes from the host name or the trust setting.
    struct Case {
        const char *what;
        const ProftpdServer *server;
        std::string host; // how the address names the server
        std::optional<std::string> extraCa;
        int code; // 0: accepted
    } cases[] = {
        {"test CA trusted, by address", &trusted, "127.0.0.1", ca, 0},
        {"test CA trusted, by name", &trusted, "localhost", ca, 0},
        {"system trust only", &trusted, "127.0.0.1", std::nullopt, CURLE_PEER_FAILED_VERIFICATION},
        {"certificate of another CA", &untrusted, "127.0.0.1", ca, CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const auto &c : cases) {
        // Lives for one row and must be in place before the perform. For the row without a CA,
        // nullopt removes the key and leaves system trust alone.
        ScopedPreference setting(kPrefFtpsExtraCAFile, c.extraCa);
        // Put together from the row's host and the port, because the certificate is checked
        // against the host named in the address.
        auto info = makeServer(c.host + ":" + std::to_string(c.server->port()), SETTING_PROTOCOL_FTPS,
                               c.server->user(), c.server->password());
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        platform::OptError error;
        auto reply = run(wrapper, {"NOOP"}, wrapper->baseServerURL(), &error);
        if (c.code == 0) {
            EXPECT_TRUE(reply.has_value()) << c.what << ": " << describe(error);
        } else {
            EXPECT_FALSE(reply.has_value()) << c.what;
            ASSERT_TRUE(error.has_value()) << c.what;
            // The exact code matters: a server that is down or a refused login would also give no
            // reply, but with another code.
            EXPECT_EQ(error->code, c.code) << c.what << ": " << describe(error);
        }
    }
}

TEST_F(CommandRunnerTest, FtpsTrustIsSetAgainForEveryPerform)
{
    ProftpdOptions t;
    t.implicitTls = true;
    ProftpdServer server(t);
    ScopedPreference setting(kPrefFtpsExtraCAFile, TestCertificates::shared().caFile());
    auto wrapper = FtpWrapper::initWithServerInfo(makeServer(server.address(), SETTING_PROTOCOL_FTPS, server.user(),
                                                             server.password()));
    platform::OptError error;
    // A refused command closes the connection, so each next perform connects
    // and verifies the certificate anew after curl_easy_reset.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(run(wrapper, {"NO-SUCH-COMMAND"}, wrapper->baseServerURL(), &error).has_value());
        ASSERT_TRUE(error.has_value());
        // A quote error shows that the TLS handshake and the login succeeded; lost trust settings
        // would appear as a verification failure instead.
        EXPECT_EQ(error->code, CURLE_QUOTE_ERROR) << describe(error);
        // A success leaves the slot as it was, so without this a failing NOOP could be reported
        // with the old refusal.
        error.reset();
        EXPECT_TRUE(run(wrapper, {"NOOP"}, wrapper->baseServerURL(), &error).has_value()) << describe(error);
    }
}
