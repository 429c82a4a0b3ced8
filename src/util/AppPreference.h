// AppPreference: the application's settings, one dictionary from text keys to
// property-list values, kept in "pref.plist" in the hidden settings folder
// (an XML property list, written atomically by save()). save() writes only
// the keys this store changed since it read or wrote the file, over what the
// file holds at that moment (updatePropertyListDictionary), and takes in the
// rest: a copy that went stale never writes back a value it did not change,
// so it cannot undo another writer's change of the lock.
//
// The passcode ("Password") and the two security answers ("Answer 1",
// "Answer 2") never go into the file: they live in the keychain as salted
// digests and are only ever compared (verifySecretForKey). A preferences file
// from an earlier version that still holds one of them is cleaned when it is
// loaded: the value moves into the keychain and the file is saved at once.
//
// Threads: writers run on the main thread; the FTP client reads from its work
// queues. Every read, write and save takes the store's lock. `needLogin` is
// an atomic flag that lives in memory only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// Keys of the preferences file.
inline constexpr const char *kPrefInitialization = "Initialization";
inline constexpr const char *kPrefSortType = "Sort Type";             // 1 name, 2 date, 3 size, 4 kind
inline constexpr const char *kPrefSortOrder = "Sort Order";           // 1 ascending, else descending
inline constexpr const char *kPrefAutoGenerateThumbnail = "Auto Generate Thumbnail";
inline constexpr const char *kPrefEnableMediaStreaming = "Enable Media Streaming";
inline constexpr const char *kPrefEnableFtpLog = "ENABLE_FTP_LOG";
inline constexpr const char *kPrefRememberUsername = "SMB Remember Username";
inline constexpr const char *kPrefRememberPassword = "SMB Remember Password";
inline constexpr const char *kPrefTextViewerFontSize = "TEXT_VIEWER_SETTING_FONT_SIZE";
inline constexpr const char *kPrefTextViewerEncoding = "TEXT_VIEWER_SETTING_ENCODING"; // 0 = detect
inline constexpr const char *kPrefTextViewerShowLineNumber = "TEXT_VIEWER_SHOW_LINE_NUMBER";
inline constexpr const char *kPrefMusicVolume = "Music Volume";
inline constexpr const char *kPrefMusicRepeat = "Music Repeat";
inline constexpr const char *kPrefMusicShuffle = "Music Shuffle";
inline constexpr const char *kPrefSlideshowInterval = "Slideshow Interval";
inline constexpr const char *kPrefSlideshowRepeat = "Slideshow Repeat";
inline constexpr const char *kPrefSlideshowShuffle = "Slideshow Shuffle";
inline constexpr const char *kPrefSlideshowEnableMusic = "Slideshow Enable Music";
inline constexpr const char *kPrefSlideshowMusics = "Slideshow Musics";
inline constexpr const char *kPrefEnablePassword = "Enable Password";
inline constexpr const char *kPrefPassword = "Password";   // secret: keychain digest only
inline constexpr const char *kPrefQuestion1 = "Question 1";
inline constexpr const char *kPrefQuestion2 = "Question 2";
inline constexpr const char *kPrefAnswer1 = "Answer 1";    // secret: keychain digest only
inline constexpr const char *kPrefAnswer2 = "Answer 2";    // secret: keychain digest only
inline constexpr const char *kPrefGoogleDocsConvert = "GOOGLE_DOCS_SETTING_CONVERT";

// A change of the passcode lock's whole state, made ready beforehand: the
// digests (platform::SecretDigest::make) are slow and are made before
// anything is written. For each secret: nullopt keeps the stored digest, an
// empty text removes it, any other text is the new digest.
struct LockChange {
    bool enable = false;
    std::optional<std::string> question1;
    std::optional<std::string> question2;
    std::optional<std::string> passwordDigest;
    std::optional<std::string> answer1Digest;
    std::optional<std::string> answer2Digest;
};

class AppPreference {
public:
    // The shared store; its first use loads the file.
    static std::shared_ptr<AppPreference> sharedAppPreference();

    AppPreference();

    // The value under key, or nullopt when absent. Secret keys answer
    // nullopt: their values are never readable (see verifySecretForKey).
    std::optional<platform::PlistValue> valueForKey(const std::string &key) const;
    // Sets the value in memory (nullopt removes the key); nothing is written
    // until save(). A secret key stores the value's digest in the keychain
    // at once (nullopt or an empty text removes it) and answers the
    // keychain's error when it refuses; the stored state is then unchanged.
    // Other keys never fail.
    platform::OptError setValueForKey(std::optional<platform::PlistValue> value, const std::string &key);
    platform::OptError removeValueForKey(const std::string &key);

    // Typed readers: an absent key (or another type) reads as 0, false or "".
    bool boolForKey(const std::string &key) const;
    int64_t integerForKey(const std::string &key) const;
    double doubleForKey(const std::string &key) const;
    std::string stringForKey(const std::string &key) const;

    // Writes the changed keys over prefFilePath() atomically and reads the
    // other keys again; a failed write leaves the old file and keeps the
    // changes for the next save. True when written.
    bool save();
    // (Re)reads the file; with none, copies the default "pref.plist" from
    // the resources first; with nothing readable, starts empty.
    void load();
    // "pref.plist" in the hidden settings folder (created when missing).
    static std::string prefFilePath();

    bool needLogin() const { return needLogin_.load(); }
    void setNeedLogin(bool v) { needLogin_.store(v); }

    // True for "Password", "Answer 1" and "Answer 2".
    static bool isSecretKey(const std::string &key);
    // Whether a digest is stored for the secret key.
    bool hasSecretForKey(const std::string &key) const;
    // Compares a typed passcode or answer with the stored digest (constant
    // time). False when none is stored.
    bool verifySecretForKey(const std::string &key, const std::string &typed) const;
    bool verifyPassword(const std::string &typed) const { return verifySecretForKey(kPrefPassword, typed); }
    bool verifyAnswer1(const std::string &typed) const { return verifySecretForKey(kPrefAnswer1, typed); }
    bool verifyAnswer2(const std::string &typed) const { return verifySecretForKey(kPrefAnswer2, typed); }

    // Changes the passcode lock in one step, so that an end of the process
    // at any moment leaves the old lock whole or the new one whole. One
    // keychain write (atomic) stores the new digests together with a record
    // of the new switch and questions; the preferences file is then written
    // and the record removed. A record still there at the next load() is
    // applied to the preferences first, before anything reads the switch.
    // When the keychain refuses the write nothing has changed and its error
    // is answered. Fast (no digest is made here); main thread.
    platform::OptError changeLock(const LockChange &change);

    // Keychain service of the secrets (account: the key).
    static constexpr const char *kKeychainService = "Mordax.Preferences";
    // Account of the record of a lock change not yet in the preferences file.
    static constexpr const char *kPendingLockAccount = "Pending Lock";

private:
    // Moves plain-text secrets of an older file into the keychain; true when
    // the dictionary changed. Called with the lock held.
    bool migrateSecretsLocked();
    // Applies a lock change's record left by an ended process; true when
    // the dictionary changed. Called with the lock held.
    bool applyPendingLockLocked();
    bool saveLocked();

    // Marks key changed in memory, for the next save. With the lock held.
    void changedLocked(const std::string &key) { changed_.insert(key); }

    mutable std::recursive_mutex mutex_;
    platform::PlistDict prefDic_;
    std::set<std::string> changed_; // keys changed since the file was read or written
    std::atomic<bool> needLogin_{false};
};
