/*
 * Keeps server records in two places: the tables behind db_ and the keychain, joined by the
 * server's identifier. A read builds each record from its server_info row first, then fills in the
 * properties from server_props and the password from the keychain. A write runs its SQL in one
 * transaction and touches the keychain only once that has succeeded, so a failed database write
 * leaves the kept password as it was. Saving a server that is stored already hands over to the
 * update path.
 */
#include "util/ServerInfoService.h"

#include "platform/security/Keychain.h"
#include "util/DBManager.h"

namespace {

// recordFromRow reads these columns by position, so their order must match it. Callers append
// their own WHERE and ORDER BY.
constexpr const char *kServerColumns = "SELECT server_uuid, protocol_type, display_name FROM server_info";
constexpr const char *kPropsQuery = "SELECT key, value FROM server_props WHERE server_uuid = ?";
constexpr const char *kPropInsert = "INSERT INTO server_props (server_uuid, key, value) VALUES (?, ?, ?)";

// Properties that never reach server_props: the password lives in the
// keychain, the login-prompt values live in memory only.
bool isUnstoredKey(const std::string &key)
{
    // insertProps skips these keys, so a record can carry them in its properties without their
    // values reaching the table.
    return key == SMB_PASSWORD_KEY || key == SMB_TEMP_LOGIN_NAME_KEY || key == SMB_TEMP_LOGIN_PASSWD_KEY;
}

// A null identifier or name becomes an empty string. The properties are not set here; readProps
// does that where they are wanted.
ServerInfoPtr recordFromRow(const SqlRow &row)
{
    auto info = ServerInfo::init();
    info->setServerID(row.text(0).value_or(""));
    info->setProtocolType(row.int32(1));
    info->setDisplayName(row.text(2).value_or(""));
    return info;
}

// Replaces the record's properties with those stored for it, then adds the
// password from the keychain.
void readProps(DBManager &db, const ServerInfoPtr &info)
{
    ServerInfo::Props props;
    std::string id = info->serverID();
    db.query(kPropsQuery, {id}, [&](const SqlRow &row) {
        auto key = row.text(0);
        auto value = row.text(1);
        // A row with a null key or value is dropped rather than stored as empty text.
        if (key && value)
            props[*key] = *value;
    });
    // This comes after the table rows, so a keychain password would replace a row with the same
    // key. A record without an identifier has no keychain account to ask for.
    if (!id.empty()) {
        if (auto password = platform::Keychain::shared().password(ServerInfoService::kKeychainService, id))
            props[SMB_PASSWORD_KEY] = *password;
    }
    info->setProps(std::move(props));
}

std::vector<ServerInfoPtr> readServers(DBManager &db, const std::string &sql, const SqlParams &params)
{
    std::vector<ServerInfoPtr> servers;
    db.query(sql, params, [&](const SqlRow &row) { servers.push_back(recordFromRow(row)); });
    // The property queries start only after the server query has ended, so none is issued from
    // inside another query's row callback.
    for (const auto &info : servers)
        readProps(db, info);
    return servers;
}

// Inserts one row per stored property (in the dictionary's order).
bool insertProps(DBManager &db, const std::string &id, const ServerInfo::Props &props)
{
    for (const auto &[key, value] : props) {
        if (isUnstoredKey(key))
            continue;
        // The first failed insert ends the loop, and the false answer becomes the result of the
        // caller's transaction body.
        if (!db.run(kPropInsert, {id, key, value}))
            return false;
    }
    return true;
}

// Puts the record's password into the keychain, or removes it there when the
// record has none.
bool storePassword(const std::string &id, const ServerInfo::Props &props)
{
    if (id.empty())
        return true;
    auto it = props.find(SMB_PASSWORD_KEY);
    // An empty password counts as none and removes the kept one. Both keychain results are
    // negated: one that tests true means failure here.
    if (it != props.end() && !it->second.empty())
        return !platform::Keychain::shared().setPassword(ServerInfoService::kKeychainService, id, it->second);
    return !platform::Keychain::shared().deletePassword(ServerInfoService::kKeychainService, id);
}

bool serverExists(DBManager &db, const std::string &id)
{
    bool found = false;
    db.query("SELECT id FROM server_info WHERE server_uuid=?", {id}, [&](const SqlRow &) { found = true; });
    return found;
}

} // namespace

std::shared_ptr<ServerInfoService> ServerInfoService::sharedServerInfoService()
{
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static const auto shared = std::make_shared<ServerInfoService>(DBManager::sharedDBManager());
    return shared;
}

ServerInfoService::ServerInfoService(std::shared_ptr<DBManager> db) : db_(std::move(db)) {}

std::vector<ServerInfoPtr> ServerInfoService::allServerInfos()
{
    return readServers(*db_, std::string(kServerColumns) + " ORDER BY id DESC", {});
}

ServerInfoPtr ServerInfoService::serverInfoWithServerID(const std::string &serverID)
{
    ServerInfoPtr info = serverNameWithServerID(serverID);
    if (info)
        readProps(*db_, info);
    return info;
}

ServerInfoPtr ServerInfoService::serverNameWithServerID(const std::string &serverID)
{
    ServerInfoPtr info;
    db_->query(std::string(kServerColumns) + " WHERE server_uuid=?", {serverID}, [&](const SqlRow &row) {
        // Only the first matching row is used, should the identifier occur more than once.
        if (!info)
            info = recordFromRow(row);
    });
    return info;
}

std::vector<ServerInfoPtr> ServerInfoService::serverInfosWithProtocolType(int32_t protocolType)
{
    return readServers(*db_, std::string(kServerColumns) + " WHERE protocol_type=? ORDER BY id DESC",
                       {protocolType});
}

bool ServerInfoService::saveServerInfo(const ServerInfoPtr &info)
{
    if (!info)
        return false;
    std::string id = info->serverID();
    auto props = info->props();
    bool inserted = false;
    bool ok = db_->transaction([&] {
        // A record that is stored already is updated, so it is never listed
        // twice.
        if (serverExists(*db_, id))
            return true;
        // Tells the two successful outcomes apart after the transaction: a new row was written, or
        // the server was found and nothing was changed.
        inserted = true;
        return db_->run("INSERT INTO server_info (server_uuid, protocol_type, display_name) VALUES (?, ?, ?)",
                        {id, info->protocolType(), info->displayName()}) &&
               insertProps(*db_, id, props);
    });
    if (!ok)
        return false;
    // The update opens a transaction of its own, so it is called after the first one has ended,
    // not from inside it.
    if (!inserted)
        return updateServerInfo(info);
    return storePassword(id, props);
}

bool ServerInfoService::updateServerInfo(const ServerInfoPtr &info)
{
    if (!info)
        return false;
    std::string id = info->serverID();
    auto props = info->props();
    // One transaction: an interruption leaves the old properties, never a
    // server without its address and login. A server that is not stored
    // (removed meanwhile) gets no orphan properties.
    bool ok = db_->transaction([&] {
        // The existence check has to come first: an UPDATE that matches no row is not an SQL
        // error, so the chain would go on to insert properties. Deleting before inserting also
        // drops keys the record no longer has.
        return serverExists(*db_, id) &&
               db_->run("UPDATE server_info SET display_name=? WHERE server_uuid=?", {info->displayName(), id}) &&
               db_->run("DELETE FROM server_props WHERE server_uuid=?", {id}) && insertProps(*db_, id, props);
    });
    return ok && storePassword(id, props);
}

bool ServerInfoService::deleteServerInfo(const ServerInfoPtr &info)
{
    if (!info)
        return false;
    std::string id = info->serverID();
    bool ok = db_->transaction([&] {
        return db_->run("DELETE FROM server_info WHERE server_uuid=?", {id}) &&
               db_->run("DELETE FROM server_props WHERE server_uuid=?", {id});
    });
    if (!ok)
        return false;
    // The rows are gone by now, so the keychain's answer is ignored and the deletion still counts
    // as done.
    if (!id.empty())
        (void)platform::Keychain::shared().deletePassword(kKeychainService, id);
    return true;
}
