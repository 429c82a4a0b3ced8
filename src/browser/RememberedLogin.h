// What a successful listing does with the login it used: the user name (the
// one typed at a prompt, else the saved one) is stored as the server's saved
// user name when "SMB Remember Username" is on, the password likewise under
// "SMB Remember Password"; then the record is saved. The record's store keeps
// the password in the keychain, never in the database.
//
// The two screens differ in two points, given as the policy: whether an empty
// typed value counts as not typed, and whether the record is saved when
// both settings are off. Main thread.
#pragma once

#include "util/ServerInfo.h"

struct RememberedLoginPolicy {
    bool emptyTypedValueCountsAsAbsent = true;
    bool saveWhenNothingRemembered = false;
};

// Answers whether the record was saved.
bool rememberLoginOfServer(const ServerInfoPtr &serverInfo, RememberedLoginPolicy policy);
