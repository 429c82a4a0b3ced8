/*
 * Splits the login over two stores, the user name in the preferences and the password's digest in
 * the keychain, and checks a login against both. No copy is kept here: each call asks the shared
 * stores again. setUserName alone opens no login, as verify also needs the digest that setAccount
 * stores.
 */
#include "server/FtpAccount.h"

#include "util/AppPreference.h"

#include "platform/security/Keychain.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace {

// Equal texts in time that depends on neither their contents nor where they
// differ: both are hashed to the same length first.
bool constantTimeEquals(const std::string &a, const std::string &b)
{
    unsigned char da[SHA256_DIGEST_LENGTH], db[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(a.data()), a.size(), da);
    SHA256(reinterpret_cast<const unsigned char *>(b.data()), b.size(), db);
    // The comparison needs equal lengths: "ab" and "abc" both arrive here as 32 bytes.
    return CRYPTO_memcmp(da, db, sizeof da) == 0;
}

} // namespace

bool FtpAccount::setAccount(const std::string &userName, const std::string &password)
{
    if (userName.empty() || password.empty())
        return false;
    // A true result is an error. The digest goes first, so a failure here leaves the stored user
    // name as it was.
    if (platform::Keychain::shared().setDigest(kKeychainService, kKeychainAccount, password))
        return false;
    auto prefs = AppPreference::sharedAppPreference();
    prefs->setValueForKey(platform::PlistValue(userName), kPrefFtpServerUserName);
    prefs->save();
    return true;
}

bool FtpAccount::setUserName(const std::string &userName)
{
    if (userName.empty())
        return false;
    auto prefs = AppPreference::sharedAppPreference();
    prefs->setValueForKey(platform::PlistValue(userName), kPrefFtpServerUserName);
    prefs->save();
    return true;
}

void FtpAccount::clearAccount()
{
    (void)platform::Keychain::shared().deletePassword(kKeychainService, kKeychainAccount);
    auto prefs = AppPreference::sharedAppPreference();
    prefs->removeValueForKey(kPrefFtpServerUserName);
    prefs->save();
}

std::string FtpAccount::userName() { return AppPreference::sharedAppPreference()->stringForKey(kPrefFtpServerUserName); }

bool FtpAccount::hasPassword() { return platform::Keychain::shared().hasItem(kKeychainService, kKeychainAccount); }

bool FtpAccount::verify(const std::string &userName, const std::string &password)
{
    std::string expected = FtpAccount::userName();
    // Without this, an empty login name would equal an unset user name.
    if (expected.empty() || !hasPassword())
        return false;
    // Both checks always run, so the time taken does not tell which failed.
    bool userMatches = constantTimeEquals(userName, expected);
    bool passwordMatches = platform::Keychain::shared().verifyDigest(kKeychainService, kKeychainAccount, password);
    // Joined only now: with the calls inside the &&, a wrong name would skip the digest check.
    return userMatches && passwordMatches;
}
