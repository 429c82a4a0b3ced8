// FtpAccount: the one account that may log in to the built-in FTP server. The
// user name is a setting ("FTP Server User Name" in the preferences file);
// the password is kept only as a salted digest in the keychain (service
// "Mordax.FtpServer"), never in the preferences file, a log or a mail. While
// no password is set every login is refused.
//
// Threads: any thread (the settings store and the keychain lock).
#pragma once

#include <string>

inline constexpr const char *kPrefFtpServerUserName = "FTP Server User Name";

class FtpAccount {
public:
    static constexpr const char *kKeychainService = "Mordax.FtpServer";
    static constexpr const char *kKeychainAccount = "password";

    // Stores the user name and the password's digest and saves the settings.
    // An empty user name or password is refused (answers false, nothing
    // changes).
    static bool setAccount(const std::string &userName, const std::string &password);
    // Changes the user name alone (the password stays) and saves the
    // settings. An empty name is refused (answers false, nothing changes).
    static bool setUserName(const std::string &userName);
    // Removes the user name and the password's digest.
    static void clearAccount();

    static std::string userName();
    static bool hasPassword();

    // True only when a password is set, the user name matches and the
    // password matches its digest; both compared in constant time.
    static bool verify(const std::string &userName, const std::string &password);
};
