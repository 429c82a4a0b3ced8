// ServerInfoService: the saved servers, in the tables server_info (one row per
// server) and server_props (one row per property), through DBManager.
//
// A server's password (SMB_PASSWORD_KEY) is kept in the keychain under the
// server's identifier, never in the database; reading a record puts it back
// into the record's properties. The two login-prompt keys are never stored.
//
// Threads: the main thread, except that the transfer engines call
// serverInfoWithServerID from their own threads; every operation is safe from
// any thread. While the database is closed, reads answer empty and writes do
// nothing.
#pragma once

#include "util/ServerInfo.h"

#include <memory>
#include <string>
#include <vector>

class DBManager;

class ServerInfoService {
public:
    static std::shared_ptr<ServerInfoService> sharedServerInfoService();

    explicit ServerInfoService(std::shared_ptr<DBManager> db);

    // Every server, newest first, each with its properties.
    std::vector<ServerInfoPtr> allServerInfos();
    // The server with that identifier, or null.
    ServerInfoPtr serverInfoWithServerID(const std::string &serverID);
    // The server's name and kind only, or null: no properties and no
    // password (no keychain read), for drawing a row that names it.
    ServerInfoPtr serverNameWithServerID(const std::string &serverID);
    // Servers of one kind, newest first.
    std::vector<ServerInfoPtr> serverInfosWithProtocolType(int32_t protocolType);

    // Stores a new server with its properties in one transaction. A record
    // whose identifier is stored already is updated instead (never listed
    // twice). False when nothing was written (database closed, failure).
    bool saveServerInfo(const ServerInfoPtr &info);
    // Replaces the display name and all properties in one transaction, so an
    // interruption never loses the address or login. protocol_type is kept.
    bool updateServerInfo(const ServerInfoPtr &info);
    // Removes the server's row, its properties and its keychain password.
    // Favourites, history and queue rows of the server stay.
    bool deleteServerInfo(const ServerInfoPtr &info);

    // Keychain service under which server passwords are kept (account: the
    // server identifier).
    static constexpr const char *kKeychainService = "Mordax.ServerPassword";

private:
    std::shared_ptr<DBManager> db_;
};
