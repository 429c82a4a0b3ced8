// Sessions: one per server and kind, kept for the process's life, looked up
// by identifier only.
#include "remote/CURLSession.h"
#include "remote/NamedException.h"
#include "tests/remote/client/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace clienttest;

TEST(CURLSessionTest, OneSessionPerServerAndKind)
{
    auto server = makeServer("127.0.0.1:1");
    auto &list = FolderListCURLSessionService::sharedInstance();
    auto &transfer = FileTransferCURLSessionService::sharedInstance();
    auto &quick = QuickDownloadCURLSessionService::sharedInstance();

    auto a = list.CURLSessionByServerInfo(server);
    // A repeated look-up must hand back the same pointer, so a serves as the reference for the
    // comparisons that follow.
    EXPECT_EQ(list.CURLSessionByServerInfo(server), a);
    auto b = transfer.CURLSessionByServerInfo(server);
    auto c = quick.CURLSessionByServerInfo(server);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->sessionType(), 0);
    EXPECT_EQ(b->sessionType(), 1);
    EXPECT_EQ(c->sessionType(), 2);
    // Each session carries two curl handles of its own. They must differ, since an easy handle can
    // serve only one transfer at a time.
    for (const auto &s : {a, b, c}) {
        EXPECT_EQ(s->serverID(), server->serverID());
        EXPECT_NE(s->curl(), nullptr);
        EXPECT_NE(s->curl4streaming(), nullptr);
        EXPECT_NE(s->curl(), s->curl4streaming());
    }
    // The address is the same, but makeServer gives the new record a fresh identifier, so a
    // different session is expected.
    EXPECT_NE(list.CURLSessionByServerInfo(makeServer("127.0.0.1:1")), a);
}

TEST(CURLSessionTest, LookUpUsesOnlyTheIdentifier)
{
    auto server = makeServer("127.0.0.1:1");
    server->setDisplayName("First name");
    auto &list = FolderListCURLSessionService::sharedInstance();
    // The session has to be created here, while the server still bears its first name; the last
    // check depends on that order.
    auto session = list.CURLSessionByServerInfo(server);

    // A changed address, protocol or name keeps the session and its name.
    server->setDisplayName("Second name");
    server->setValueForKey(std::string("127.0.0.1:2"), SMB_SERVER_ADDR_KEY);
    server->setValueForKey(std::string(SETTING_PROTOCOL_SFTP), SETTING_FTP_PROTOCOL_KEY);
    EXPECT_EQ(list.CURLSessionByServerInfo(server), session);
    EXPECT_EQ(session->displayName(), "First name");
}

// Sixteen threads race to look up an identifier that has no session yet. If checking and inserting
// were separate steps, two threads could each make one.
TEST(CURLSessionTest, ConcurrentFirstLookUpsMakeOneSession)
{
    auto server = makeServer("127.0.0.1:1");
    auto &list = FolderListCURLSessionService::sharedInstance();
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not reallocate under them.
    std::vector<CURLSessionPtr> seen(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = list.CURLSessionByServerInfo(server); });
    // Joining first makes the writes to seen complete and visible before they are read.
    for (auto &t : threads)
        t.join();
    // Equal pointers collapse in the set, so a size of 1 means all sixteen look-ups agreed.
    std::set<CURLSessionPtr> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), 1u);
}

TEST(CURLSessionTest, AbstractRegistryRaisesMustOverride)
{
    CURLSessionService abstract;
    try {
        abstract.CURLSessionByServerInfo(makeServer("h"));
        FAIL() << "no exception";
    } catch (const NamedException &e) {
        EXPECT_EQ(e.name(), "MUST OVERRIDE");
        EXPECT_EQ(e.reason(),
                  "Method -[CURLSessionService CURLSessionByServerInfo:] must be overridden in a subclass/category");
    }
}

TEST(CURLSessionTest, CleanUpRemovesEntries)
{
    // A local registry instead of the shared one, so sessions left by other tests do not enter the
    // counts.
    FileTransferCURLSessionService registry;
    auto one = makeServer("h"), two = makeServer("h");
    auto first = registry.CURLSessionByServerInfo(one);
    registry.CURLSessionByServerInfo(two);
    EXPECT_EQ(registry.sessionCount(), 2u);
    registry.cleanUpCURLSessionByServerInfo(one);
    // Both records have the address "h", yet only one entry goes: removal is by identifier too.
    EXPECT_EQ(registry.sessionCount(), 1u);
    // This look-up also puts an entry back, so the final clean-up has two sessions to remove.
    EXPECT_NE(registry.CURLSessionByServerInfo(one), first);
    registry.cleanUpAllCURLSessions();
    EXPECT_EQ(registry.sessionCount(), 0u);
}
