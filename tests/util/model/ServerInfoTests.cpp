/*
 * Checks that server records keep their fields, properties and passwords on the way through
 * memory, the database and the keychain. The first tests work on a bare ServerInfo. The
 * ServerRecords tests save through ServerInfoService and then look at the outcome from a second
 * side, as raw SQL rows or keychain entries, so a mistake shared by the service's writing and
 * reading still shows. Both connections use the one database file of the fixture's container, and
 * the raw one does not create that file, so the fixture has to open the store first.
 */
#include "StoreTestSupport.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/security/Keychain.h"
#include "util/ServerInfoService.h"

#include <gtest/gtest.h>

#include <thread>

using storetest::RawDatabase;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// The kind is fixed to FTP; a test that needs another one calls setProtocolType on the result
// before saving it. Nothing is stored until the server is handed to the service.
ServerInfoPtr makeServer(const std::string &id, const std::string &name, ServerInfo::Props props)
{
    auto server = ServerInfo::init();
    server->setServerID(id);
    server->setProtocolType(ServerProtocolFTP);
    server->setDisplayName(name);
    server->setProps(std::move(props));
    return server;
}

// Every byte of every file in the container's keychain folder.
std::string keychainFiles()
{
    // The contents are joined into one string so that a single find covers the whole folder. A
    // file that cannot be read adds nothing.
    std::string all;
    platform::fs::DirectoryEnumerator walk(platform::Container::shared().keychainPath());
    while (auto entry = walk.next())
        if (entry->attributes.type == platform::fs::FileType::Regular)
            all += platform::fs::readFile(entry->path).value_or("");
    return all;
}

class ServerRecords : public ::testing::Test {
protected:
    // Must stay declared before servers: members are built in declaration order, so the connection
    // exists when the service receives it, and are destroyed in reverse, so the service is gone
    // before the connection closes.
    storetest::StoreFixtureBase f;
    ServerInfoService servers{f.db};
};

} // namespace

TEST(ServerInfo, TransferProtocolFromItsProperty)
{
    // The value is matched whole and with case. Only the exact SFTP and FTPS constants lead away
    // from plain FTP; an absent, empty, lower-case or shortened value such as "SFTP" falls back to
    // it.
    const std::pair<std::optional<std::string>, int32_t> cases[] = {
        {std::nullopt, FtpProtocolFTP},
        {"SETTING_PROTOCOL_FTP", FtpProtocolFTP},
        {"SETTING_PROTOCOL_SFTP", FtpProtocolSFTP},
        {"SETTING_PROTOCOL_FTPS", FtpProtocolFTPS},
        {"setting_protocol_ftps", FtpProtocolFTP},
        {"", FtpProtocolFTP},
        {"SFTP", FtpProtocolFTP},
    };
    for (const auto &[value, expected] : cases) {
        auto server = ServerInfo::init();
        server->setValueForKey(value, SETTING_FTP_PROTOCOL_KEY);
        EXPECT_EQ(server->ftpProtocol(), expected) << value.value_or("(absent)");
    }
}

TEST(ServerInfo, PropertiesAreSeparateFromFields)
{
    // Fields and properties are kept apart: a field's name used as a key finds nothing, and a
    // property called displayName leaves the field alone.
    auto server = ServerInfo::init();
    server->setServerID("ID-1");
    server->setDisplayName("Name");
    EXPECT_EQ(server->valueForKey("serverID"), std::nullopt);
    EXPECT_EQ(server->valueForKey("displayName"), std::nullopt);
    server->setValueForKey("from props", "displayName");
    EXPECT_EQ(server->displayName(), "Name");
    EXPECT_EQ(server->valueForKey("displayName"), std::optional<std::string>("from props"));
    // Setting nullopt takes the entry out instead of keeping a key without a value, so the map is
    // empty again. removeObjectForKey below has the same effect.
    server->setValueForKey(std::nullopt, "displayName");
    EXPECT_TRUE(server->props().empty());
    server->setValueForKey("x", SMB_USER_NAME_KEY);
    server->removeObjectForKey(SMB_USER_NAME_KEY);
    EXPECT_TRUE(server->props().empty());
}

TEST(ServerInfo, CapabilitiesStartUnknown)
{
    // Each capability has three states, and unset is not the same as false. Setting nullopt
    // returns a known answer to unknown.
    auto server = ServerInfo::init();
    EXPECT_EQ(server->supportMLSD(), std::nullopt);
    EXPECT_EQ(server->supportMFMT(), std::nullopt);
    EXPECT_EQ(server->supportUTF8(), std::nullopt);
    server->setSupportMLSD(true);
    server->setSupportMFMT(false);
    EXPECT_EQ(server->supportMLSD(), std::optional<bool>(true));
    EXPECT_EQ(server->supportMFMT(), std::optional<bool>(false));
    server->setSupportMLSD(std::nullopt);
    EXPECT_EQ(server->supportMLSD(), std::nullopt);
    server->setProtocolType(4);
    server->setServerID("ABC");
    // The text is compared letter for letter, spelling included, so a change to the wording of
    // description() needs the same change here.
    EXPECT_EQ(server->description(), "ServerInfo:protocalType=4, account=ABC");
}

TEST(ServerInfo, PropertiesMayChangeWhileAnotherThreadReadsThem)
{
    auto server = ServerInfo::init();
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            server->setValueForKey("host" + std::to_string(i), SMB_SERVER_ADDR_KEY);
            server->setSupportUTF8(i % 2 == 0);
        }
    });
    // The reader may run before the first write, so an absent value is accepted. A value that is
    // present must begin with "host"; which number follows depends on timing and is not checked.
    for (int i = 0; i < 2000; ++i) {
        auto value = server->valueForKey(SMB_SERVER_ADDR_KEY);
        if (value) {
            EXPECT_EQ(value->rfind("host", 0), 0u);
        }
        (void)server->supportUTF8();
    }
    // Joining first makes the last check certain: the final pass has i = 1999, so the property
    // must be "host1999".
    writer.join();
    EXPECT_EQ(server->valueForKey(SMB_SERVER_ADDR_KEY), std::optional<std::string>("host1999"));
}

TEST_F(ServerRecords, SavedServersAreListedNewestFirstWithTheirProperties)
{
    ASSERT_TRUE(servers.saveServerInfo(makeServer("ID-A", "First", {{SMB_SERVER_ADDR_KEY, "a.example"}})));
    ASSERT_TRUE(servers.saveServerInfo(makeServer("ID-B", "Second", {})));

    auto all = servers.allServerInfos();
    ASSERT_EQ(all.size(), 2u);
    // ID-B was saved last and is therefore listed first. The raw query further down sorts by
    // ascending row id and so shows the opposite order.
    EXPECT_EQ(all[0]->serverID(), "ID-B");
    EXPECT_EQ(all[0]->displayName(), "Second");
    EXPECT_TRUE(all[0]->props().empty());
    EXPECT_EQ(all[1]->serverID(), "ID-A");
    EXPECT_EQ(all[1]->protocolType(), ServerProtocolFTP);
    EXPECT_EQ(all[1]->valueForKey(SMB_SERVER_ADDR_KEY), std::optional<std::string>("a.example"));

    // RawDatabase hands back each column as text, which is why the protocol number is compared
    // with "4".
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.rows("SELECT server_uuid, protocol_type, display_name FROM server_info ORDER BY id"),
              (Rows{{"ID-A", "4", "First"}, {"ID-B", "4", "Second"}}));
    // ID-B was saved without properties and has no row here.
    EXPECT_EQ(raw.rows("SELECT server_uuid, key, value FROM server_props"),
              (Rows{{"ID-A", SMB_SERVER_ADDR_KEY, "a.example"}}));
}

TEST_F(ServerRecords, OneServerByIdentifierAndServersByKind)
{
    ASSERT_TRUE(servers.saveServerInfo(makeServer("ID-1", "ftp", {{SMB_USER_NAME_KEY, "joe"}})));
    // The kind is changed before the first save because a later update would not alter the stored
    // one.
    auto smb = makeServer("ID-2", "smb", {});
    smb->setProtocolType(ServerProtocolSMB);
    ASSERT_TRUE(servers.saveServerInfo(smb));
    ASSERT_TRUE(servers.saveServerInfo(makeServer("ID-3", "ftp2", {})));

    auto one = servers.serverInfoWithServerID("ID-1");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->displayName(), "ftp");
    EXPECT_EQ(one->valueForKey(SMB_USER_NAME_KEY), std::optional<std::string>("joe"));
    EXPECT_EQ(servers.serverInfoWithServerID("NOPE"), nullptr);
    // Bound as a value: a quote in the identifier is just a character.
    EXPECT_EQ(servers.serverInfoWithServerID("' OR '1'='1"), nullptr);

    // The newest-first order also holds within one kind: ID-3 comes before ID-1, and the SMB
    // server saved between them is left out. A kind without servers gives an empty list.
    auto ftp = servers.serverInfosWithProtocolType(ServerProtocolFTP);
    ASSERT_EQ(ftp.size(), 2u);
    EXPECT_EQ(ftp[0]->serverID(), "ID-3");
    EXPECT_EQ(ftp[1]->serverID(), "ID-1");
    EXPECT_EQ(servers.serverInfosWithProtocolType(ServerProtocolSMB).size(), 1u);
    EXPECT_TRUE(servers.serverInfosWithProtocolType(ServerProtocolDropbox).empty());
}

TEST_F(ServerRecords, NullPropertyValuesAreSkippedAndReadingReplacesProperties)
{
    ASSERT_TRUE(servers.saveServerInfo(makeServer("ID-N", "n", {{SMB_SERVER_ADDR_KEY, "h"}})));
    {
        // The service would not write such rows itself, so they are inserted by hand. The braces
        // close this connection before the service reads.
        RawDatabase raw(storetest::databaseFile());
        raw.exec("INSERT INTO server_props (server_uuid, key, value) VALUES ('ID-N', 'NULL_VALUE', NULL)");
        raw.exec("INSERT INTO server_props (server_uuid, key, value) VALUES ('ID-N', NULL, 'no key')");
    }
    auto read = servers.serverInfoWithServerID("ID-N");
    ASSERT_NE(read, nullptr);
    // Three property rows exist for ID-N, but only the one with both a key and a value reaches the
    // map.
    EXPECT_EQ(read->props(), (ServerInfo::Props{{SMB_SERVER_ADDR_KEY, "h"}}));
}

TEST_F(ServerRecords, UpdatingReplacesNameAndPropertiesButNotTheKind)
{
    auto server = makeServer("ID-U", "Old", {{SMB_SERVER_ADDR_KEY, "h"}, {SMB_DOMAIN_SUFFIX_KEY, "lan"}});
    ASSERT_TRUE(servers.saveServerInfo(server));
    server->setDisplayName("New");
    server->removeObjectForKey(SMB_DOMAIN_SUFFIX_KEY);
    server->setValueForKey("YES", SETTING_FTP_EXTERNAL_IP);
    // Changed in memory only: the row still holds 4 after the update, although the call succeeds
    // and the new name is stored.
    server->setProtocolType(ServerProtocolSMB);
    ASSERT_TRUE(servers.updateServerInfo(server));

    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.rows("SELECT protocol_type, display_name FROM server_info"), (Rows{{"4", "New"}}));
    // The stored set is replaced, not merged: the removed domain suffix has no row left, the new
    // key has one, and the untouched address is still there once.
    EXPECT_EQ(raw.rows("SELECT key, value FROM server_props ORDER BY key"),
              (Rows{{SETTING_FTP_EXTERNAL_IP, "YES"}, {SMB_SERVER_ADDR_KEY, "h"}}));
}

TEST_F(ServerRecords, SavingAStoredServerAgainUpdatesIt)
{
    auto server = makeServer("ID-S", "Once", {{SMB_SERVER_ADDR_KEY, "h1"}});
    ASSERT_TRUE(servers.saveServerInfo(server));
    server->setDisplayName("Twice");
    server->setValueForKey("h2", SMB_SERVER_ADDR_KEY);
    // The identifier decides: a second save with the same one takes over the existing record.
    // Otherwise there would be two servers, or two property rows "h1" and "h2", where the checks
    // expect one.
    ASSERT_TRUE(servers.saveServerInfo(server));
    auto all = servers.allServerInfos();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->displayName(), "Twice");
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.rows("SELECT value FROM server_props"), (Rows{{"h2"}}));
}

TEST_F(ServerRecords, UpdatingAServerThatIsNotStoredWritesNothing)
{
    auto ghost = makeServer("ID-GHOST", "ghost", {{SMB_SERVER_ADDR_KEY, "h"}, {SMB_PASSWORD_KEY, "pw"}});
    // The refusal must come without side effects, or property rows and a keychain password would
    // remain for a server that has no record.
    EXPECT_FALSE(servers.updateServerInfo(ghost));
    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM server_props"), 0);
    EXPECT_EQ(platform::Keychain::shared().password(ServerInfoService::kKeychainService, "ID-GHOST"), std::nullopt);
}

TEST_F(ServerRecords, AnInterruptedUpdateKeepsTheOldAddressAndLogin)
{
    auto server = makeServer("ID-T", "t", {{SMB_SERVER_ADDR_KEY, "old.host"}, {SMB_USER_NAME_KEY, "old"}});
    ASSERT_TRUE(servers.saveServerInfo(server));
    {
        // The property insert fails part-way (as a full disk would make it).
        RawDatabase raw(storetest::databaseFile());
        // The trigger is part of the database file, so it outlives this connection and also fires
        // for the service's inserts. ABORT undoes only the failing statement and leaves a
        // surrounding transaction open, so restoring the earlier changes of the update is up to
        // the service.
        raw.exec("CREATE TRIGGER interrupt BEFORE INSERT ON server_props WHEN NEW.key = 'zz_last' "
                 "BEGIN SELECT RAISE(ABORT, 'interrupted'); END");
    }
    server->setValueForKey("new.host", SMB_SERVER_ADDR_KEY);
    server->setValueForKey("new", SMB_USER_NAME_KEY);
    server->setValueForKey("x", "zz_last");
    server->setDisplayName("renamed");
    EXPECT_FALSE(servers.updateServerInfo(server));

    auto stored = servers.serverInfoWithServerID("ID-T");
    ASSERT_NE(stored, nullptr);
    // The name and the properties must go back together. A new name with old properties, or a new
    // address with the old login, would be a record nobody saved.
    EXPECT_EQ(stored->displayName(), "t");
    EXPECT_EQ(stored->props(), (ServerInfo::Props{{SMB_SERVER_ADDR_KEY, "old.host"}, {SMB_USER_NAME_KEY, "old"}}));
}

TEST_F(ServerRecords, PasswordsLiveInTheKeychainOnlyAndLeaveWithTheServer)
{
    const std::string password = "s3cret-Pa55-word";
    auto server = makeServer("ID-P", "p",
                             {{SMB_SERVER_ADDR_KEY, "h"},
                              {SMB_PASSWORD_KEY, password},
                              {SMB_TEMP_LOGIN_NAME_KEY, "typed-user"},
                              {SMB_TEMP_LOGIN_PASSWD_KEY, "typed-secret"}});
    ASSERT_TRUE(servers.saveServerInfo(server));

    // This connection stays open through the later updates and the delete. Each rows() call
    // finishes its statement, so it keeps no read lock in the service's way and the next query
    // sees the newest commit.
    RawDatabase raw(storetest::databaseFile());
    // Four properties went in and only the address became a row; the password and both
    // login-prompt values are held back.
    EXPECT_EQ(raw.rows("SELECT key FROM server_props"), (Rows{{SMB_SERVER_ADDR_KEY}}));
    EXPECT_EQ(platform::Keychain::shared().password(ServerInfoService::kKeychainService, "ID-P"),
              std::optional<std::string>(password));
    // Read back: the password returns from the keychain; the login-prompt
    // values were never stored.
    auto read = servers.serverInfoWithServerID("ID-P");
    EXPECT_EQ(read->valueForKey(SMB_PASSWORD_KEY), std::optional<std::string>(password));
    EXPECT_EQ(read->valueForKey(SMB_TEMP_LOGIN_NAME_KEY), std::nullopt);
    EXPECT_EQ(read->valueForKey(SMB_TEMP_LOGIN_PASSWD_KEY), std::nullopt);
    EXPECT_EQ(servers.allServerInfos()[0]->valueForKey(SMB_PASSWORD_KEY), std::optional<std::string>(password));

    // Updated without a password: the keychain entry goes.
    server->removeObjectForKey(SMB_PASSWORD_KEY);
    ASSERT_TRUE(servers.updateServerInfo(server));
    EXPECT_EQ(platform::Keychain::shared().password(ServerInfoService::kKeychainService, "ID-P"), std::nullopt);
    // The second password contains the first as its beginning, so the one search at the end finds
    // traces of either.
    server->setValueForKey(password + "2", SMB_PASSWORD_KEY);
    ASSERT_TRUE(servers.updateServerInfo(server));

    // Removed: no row and no password remain anywhere.
    ASSERT_TRUE(servers.deleteServerInfo(server));
    EXPECT_TRUE(servers.allServerInfos().empty());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM server_info"), 0);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM server_props"), 0);
    EXPECT_EQ(platform::Keychain::shared().password(ServerInfoService::kKeychainService, "ID-P"), std::nullopt);
    // The identifier is searched for as well, since an entry could lose its password and still
    // leave the account name behind.
    std::string keychain = keychainFiles();
    EXPECT_EQ(keychain.find(password), std::string::npos);
    EXPECT_EQ(keychain.find("ID-P"), std::string::npos);
    // Nothing secret ever reached the documents folder either.
    std::string documents;
    platform::fs::DirectoryEnumerator walk(platform::Container::shared().documentsPath());
    while (auto entry = walk.next())
        if (entry->attributes.type == platform::fs::FileType::Regular)
            documents += platform::fs::readFile(entry->path).value_or("");
    EXPECT_EQ(documents.find(password), std::string::npos);
}

TEST_F(ServerRecords, APasswordRowFromAnEarlierVersionMovesToTheKeychain)
{
    {
        RawDatabase raw(storetest::databaseFile());
        raw.exec("INSERT INTO server_info (server_uuid, protocol_type, display_name) VALUES ('ID-OLD', 4, 'old')");
        raw.exec("INSERT INTO server_props (server_uuid, key, value) VALUES ('ID-OLD', 'SMB_SERVER_ADDR_KEY', 'h')");
        raw.exec("INSERT INTO server_props (server_uuid, key, value) VALUES ('ID-OLD', 'SMB_PASSWORD_KEY', 'legacy')");
    }
    auto server = servers.serverInfoWithServerID("ID-OLD");
    ASSERT_NE(server, nullptr);
    // Reading accepts a password that is still a property row, so an old record works before it
    // has been moved.
    EXPECT_EQ(server->valueForKey(SMB_PASSWORD_KEY), std::optional<std::string>("legacy"));
    // Nothing was edited: the object carries the password it read from the row, and the update
    // stores it in the keychain and rewrites the rows without it.
    ASSERT_TRUE(servers.updateServerInfo(server));

    RawDatabase raw(storetest::databaseFile());
    EXPECT_EQ(raw.rows("SELECT key FROM server_props"), (Rows{{SMB_SERVER_ADDR_KEY}}));
    EXPECT_EQ(platform::Keychain::shared().password(ServerInfoService::kKeychainService, "ID-OLD"),
              std::optional<std::string>("legacy"));
    EXPECT_EQ(servers.serverInfoWithServerID("ID-OLD")->valueForKey(SMB_PASSWORD_KEY),
              std::optional<std::string>("legacy"));
}

TEST_F(ServerRecords, DeletingAServerLeavesItsOtherRowsAndOtherServers)
{
    ASSERT_TRUE(servers.saveServerInfo(makeServer("KEEP", "k", {{SMB_SERVER_ADDR_KEY, "k"}})));
    auto gone = makeServer("GONE", "g", {{SMB_SERVER_ADDR_KEY, "g"}, {SMB_USER_NAME_KEY, "u"}});
    ASSERT_TRUE(servers.saveServerInfo(gone));
    RawDatabase raw(storetest::databaseFile());
    // These tables refer to the server by the same identifier. Their rows must outlast the delete,
    // so code that reads them has to cope with an identifier that no longer has a server.
    raw.exec("INSERT INTO favorites (file_path, server_uuid) VALUES ('/f', 'GONE')");
    raw.exec("INSERT INTO history (file_path, server_uuid, timestamp) VALUES ('/h', 'GONE', 0)");
    raw.exec("INSERT INTO transmission_info_2 (server_uuid) VALUES ('GONE')");

    ASSERT_TRUE(servers.deleteServerInfo(gone));
    EXPECT_EQ(raw.rows("SELECT server_uuid FROM server_info"), (Rows{{"KEEP"}}));
    EXPECT_EQ(raw.rows("SELECT server_uuid, value FROM server_props"), (Rows{{"KEEP", "k"}}));
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM favorites WHERE server_uuid='GONE'"), 1);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM history WHERE server_uuid='GONE'"), 1);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM transmission_info_2 WHERE server_uuid='GONE'"), 1);
}
