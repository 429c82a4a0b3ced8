/*
 * Reads the settings and the login values first, then changes the record in memory, then hands it
 * to the shared service, whose answer is returned. The typed values are only read here and stay in
 * the record.
 */
#include "browser/RememberedLogin.h"

#include "util/AppPreference.h"
#include "util/ServerInfoService.h"

namespace {

std::string typedOrSaved(const ServerInfo &server, const char *typedKey, const char *savedKey, bool emptyIsAbsent)
{
    auto typed = server.valueForKey(typedKey);
    // With a typed "" and a saved "bob", the answer is "bob" if empty counts as absent, else "".
    // With neither value present it is "".
    if (typed && !(emptyIsAbsent && typed->empty()))
        return *typed;
    return server.valueForKey(savedKey).value_or("");
}

} // namespace

bool rememberLoginOfServer(const ServerInfoPtr &serverInfo, RememberedLoginPolicy policy)
{
    if (!serverInfo)
        return false;
    auto prefs = AppPreference::sharedAppPreference();
    const bool rememberUser = prefs->boolForKey(kPrefRememberUsername);
    const bool rememberPassword = prefs->boolForKey(kPrefRememberPassword);
    const std::string user =
        typedOrSaved(*serverInfo, SMB_TEMP_LOGIN_NAME_KEY, SMB_USER_NAME_KEY, policy.emptyTypedValueCountsAsAbsent);
    const std::string password =
        typedOrSaved(*serverInfo, SMB_TEMP_LOGIN_PASSWD_KEY, SMB_PASSWORD_KEY, policy.emptyTypedValueCountsAsAbsent);
    if (rememberUser)
        serverInfo->setValueForKey(user, SMB_USER_NAME_KEY);
    if (rememberPassword)
        serverInfo->setValueForKey(password, SMB_PASSWORD_KEY);
    // When the policy does ask for saving, the record goes to the service with its saved login
    // untouched.
    if (!rememberUser && !rememberPassword && !policy.saveWhenNothingRemembered)
        return false;
    return ServerInfoService::sharedServerInfoService()->updateServerInfo(serverInfo);
}
