// The keychain: secrets kept by (service, account).
//
// Two kinds of item:
// - a password: a secret that must be given back, because it is sent to a
//   peer (a server's password). setPassword / password.
// - a digest: a secret that is only ever compared (the passcode, security
//   answers, the FTP server's account password). Only its salted digest is
//   stored (SecretDigest.h). setDigest / verifyDigest; password() never
//   answers a digest item.
// Storing an item replaces the item of the same service and account,
// whatever its kind.
//
// Storage: one file, "keychain.json", in the container's Library/Keychain
// folder (Container::shared().keychainPath(), read at every call, so the
// shared keychain follows the container's home). The folder is kept at mode
// 0700 and the file at 0600, whatever the umask or earlier modes were; a
// folder inside the shared Documents folder, or reached through a symbolic
// link, is refused. Every change rewrites the file atomically: a temporary
// file in the same folder, fsync, rename, fsync of the folder, so a crash
// leaves the old file or the new one. Each call reads the file afresh, so
// several Keychain objects on one folder (or a new one after a restart) see
// the same items.
//
// A damaged file (truncated, garbled, or not of this form) is never
// overwritten and never crashes the caller: reads answer nothing and
// lastError() names the damage. The next change moves the damaged file aside
// as "keychain.json.damaged" (or ".damaged-2", "-3", ...), where it stays for
// recovery, notes the move on standard error, and starts a new file holding
// the changed item.
//
// Secrets never appear in error texts or logs; errors name the file only.
//
// Threads: every method may be called from any thread; one process-wide lock
// serialises all keychain files' reads and writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"

namespace platform {

class Keychain {
public:
    static constexpr const char *kErrorDomain = "Keychain";
    enum ErrorCode {
        kInvalidArgument = 1, // empty service, or a name that is not UTF-8
        kDamaged = 2,         // the file is not a readable keychain
        kIOFailure = 3,       // the folder or file cannot be made, read or written
        kForbiddenLocation = 4, // the folder lies in Documents or is a link
    };
    static constexpr const char *kFileName = "keychain.json";

    // The application's keychain in the current container.
    static Keychain &shared();

    // A keychain in the given folder (created with mode 0700 when missing).
    explicit Keychain(std::string folder);

    OptError setPassword(std::string_view service, std::string_view account, std::string_view secret);
    // The stored password; nothing when there is none, when the item is a
    // digest, or when the file cannot be read (see lastError()).
    std::optional<std::string> password(std::string_view service, std::string_view account);
    // Removes the item of either kind. Removing an item that does not exist
    // is not an error.
    OptError deletePassword(std::string_view service, std::string_view account);
    // Accounts that have an item of either kind under the service, sorted.
    std::vector<std::string> allAccounts(std::string_view service);
    bool hasItem(std::string_view service, std::string_view account);

    // Stores only a salted digest of the secret (SecretDigest::make, at the
    // current work factor; it takes a noticeable fraction of a second).
    OptError setDigest(std::string_view service, std::string_view account, std::string_view secret);
    // True when a digest item exists and was made from this secret. False
    // for a password item, a missing item or an unreadable file.
    bool verifyDigest(std::string_view service, std::string_view account, std::string_view secret);

    // One change of a batch: set a password, set a digest made beforehand
    // (SecretDigest::make, so the slow part can run where the caller likes),
    // or remove the item.
    struct Change {
        enum class Kind { Password, Digest, Remove };
        std::string service;
        std::string account;
        Kind kind = Kind::Remove;
        std::string value; // the password, or the digest text
    };
    // Applies every change in one rewrite of the file: after a crash the
    // file holds all of them or none. A malformed name or digest refuses the
    // whole batch before anything is written.
    OptError applyChanges(const std::vector<Change> &changes);

    // Removes the temporary files that a write cut short by the end of an
    // earlier process left in the folder (they hold old digests). Call at
    // launch; writes of this process never leave one behind.
    void removeLeftoverTemporaryFiles();

    // The problem the last call met (a damaged file, a folder that cannot
    // be used); nothing after a call that went well.
    OptError lastError();

    // The folder and file this keychain uses now.
    std::string folderPath() const;
    std::string filePath() const;

private:
    Keychain() = default; // the shared keychain: folder from the container

    std::optional<std::string> folder_;
    OptError lastError_;
};

} // namespace platform
