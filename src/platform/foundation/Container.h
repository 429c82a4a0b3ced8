// The application's container folder and its resources folder.
//
// Layout below the home:
//   Documents/            the user's files (shared by the built-in FTP server,
//                         so nothing secret is ever written here)
//   Library/Caches/
//   Library/Preferences/  user defaults
//   Library/Keychain/     secrets, folder mode 0700
//   tmp/                  the application's own temporary folder
//
// One process owns a container at a time: the application and every tool
// that works in a container claim it (claimHome) before they touch it, and a
// second process is refused. The claim is an flock on "Library/Container.lock"
// held for the process's life; the kernel drops it when the process ends,
// however it ends, so a killed process never leaves the container locked.
//
// Thread-safe: setters take a lock, getters answer a copy. The home is set
// once at start (or per test through ScopedContainer); until then the
// default home is used and created on first use.
#pragma once

#include "platform/foundation/Error.h"

#include <mutex>
#include <optional>
#include <string>

namespace platform {

class Container {
public:
    static Container &shared();

    // Makes dir the home, creating it and its sub-folders. The home is set
    // even when a sub-folder cannot be made; the error says which.
    OptError setHome(const std::string &dir);
    // The home; the default home ($XDG_DATA_HOME/mordax or
    // ~/.local/share/mordax), created on first use, when none was set.
    std::string home();
    // True when setHome has been called.
    bool hasExplicitHome();
    // Back to "no home set" (tests).
    void resetHome();

    // Claims the home (as set, else the default one) for this process until
    // it ends. Claiming the home already claimed is success; claiming
    // another drops the earlier claim. When another process holds it, the
    // error names the container (and that process, when it wrote its id).
    OptError claimHome();
    // The lock file of a container's home.
    static std::string lockFilePath(const std::string &home);

    // This container's staging mark: 16 hex digits that every staging name
    // the application makes in it carries (FileManager.h), so that start-up
    // removes only what the application itself left and never a user's file
    // that merely looks like one. Made at random on first need and recorded
    // in "Library/Staging.mark"; a process without an explicit home (tests)
    // gets one of its own in memory only.
    std::string stagingMark();
    static std::string stagingMarkFilePath(const std::string &home);

    std::string documentsPath();
    std::string libraryPath();
    std::string cachesPath();
    std::string preferencesPath();
    std::string keychainPath();
    std::string tmpPath();

    // The resources folder: as set, else MORDAX_DEFAULT_RESOURCES.
    void setResourcesPath(const std::string &dir);
    std::string resourcesPath();
    void resetResourcesPath();

    // The default home from the environment (no folder is created).
    static std::string defaultHome();

private:
    Container() = default;
    std::string homeLocked();

    std::mutex mutex_;
    std::optional<std::string> home_;
    bool defaultPrepared_ = false;
    std::optional<std::string> resources_;
    int claimFd_ = -1;          // open for the process's life once claimed
    std::string claimedHome_;
    std::string markHome_;      // the home stagingMark_ belongs to ("" none)
    std::string stagingMark_;
};

} // namespace platform
