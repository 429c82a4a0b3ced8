// ComposedNameIndex: for each folder the FTP server looks names up in, the
// entries whose names are not in Unicode composed form (NFC), by their
// composed form. FtpPathResolver asks it only when neither the name's own
// bytes nor its composed form name an entry, so that a file stored with
// decomposed characters is reached by the name the listings show, without
// a read of the whole folder for every new or missing name.
//
// A folder's index is made by one read of the folder and then kept up to
// date by an inotify watch on it: every entry created, removed, or moved in
// or out is looked at again (one lstat) before the next lookup, so events
// that name one name twice (two names swapped in one step, a chain of
// renames) leave it as it is on disk. A folder whose times changed
// with no event to account for them (a file system whose changes inotify
// does not see) and every folder after a lost event (the queue overflowed)
// is read again at its next lookup; a removed folder is forgotten. At most
// kMaxFolders folders are kept, the least recently used going first.
//
// Where no watch can be had (no inotify instance, or the user's watches
// all taken by other programs), a folder's index is kept on its times
// alone: read again only when its modification or status-change time
// moves. A folder that has just changed is looked through for the one
// name wanted, without building its index; a quiet one is indexed. The
// instance and the watches are asked for again from time to time.
//
// Threads: any; every call takes the one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

class ComposedNameIndex {
public:
    static constexpr std::size_t kMaxFolders = 256;

    ComposedNameIndex();
    ~ComposedNameIndex();
    ComposedNameIndex(const ComposedNameIndex &) = delete;
    ComposedNameIndex &operator=(const ComposedNameIndex &) = delete;

    // An entry of folder (a real path) stored under other bytes than wanted
    // whose composed form is wanted (wanted itself composed); the smallest
    // such name when there are several. nullopt when there is none or the
    // folder cannot be read.
    std::optional<std::string> find(const std::string &folder, const std::string &wanted);

    // False when no entry stored under other bytes can have wanted (a
    // composed name) as its composed form: an ASCII name without any of the
    // few ASCII characters that another character decomposes to.
    static bool mayBeStoredOtherwise(const std::string &wanted);

    // From now on no folder of any index is watched, as when the user's
    // watches are all taken: for the benches and tests of that case.
    static void forgoWatchesForTesting();

private:
    using Key = std::pair<dev_t, ino_t>; // the folder's device and inode
    // How long a refused inotify instance or watch is not asked for again.
    static constexpr std::chrono::seconds kWatchRetry{10};
    // Without a watch, the lookups in a row that find a folder's times
    // unchanged before it is indexed.
    static constexpr int kQuietLookupsBeforeIndex = 3;
    struct Folder {
        int watch = -1;
        bool current = false;     // names hold the folder as it is
        bool changedByEvent = false;
        struct timespec mtime{}, ctime{};
        std::map<std::string, std::set<std::string>> names; // composed form -> names on disk
        uint64_t lastUse = 0;
        std::string path;         // the path it was last looked in by
        std::chrono::steady_clock::time_point nextWatchTry{}; // no watch: when to ask again
        int quietLookups = 0;     // lookups in a row that found its times unchanged
    };

    // Applies the events waiting on the watch descriptor.
    void applyEvents();
    // Reads the folder opened as fd into folder.names.
    static bool readNames(int fd, Folder &folder);
    static void addName(Folder &folder, const std::string &name);
    // Adds or removes name as an lstat in the folder finds it now.
    static void recheckName(const Key &key, Folder &folder, const std::string &name);
    static void removeName(Folder &folder, const std::string &name);
    void forget(std::map<Key, Folder>::iterator it);
    // Asks for the inotify instance when there is none and it is time.
    void retryInotify();
    // Puts a watch on folder (opened as fd) when it is time to ask.
    void tryToWatch(const Key &key, Folder &folder, int fd, const std::string &folderPath);
    // The smallest entry of the folder opened as fd stored under other bytes
    // whose composed form is wanted, read without making an index.
    static std::optional<std::string> scanFor(int fd, const std::string &wanted);
    void makeRoom();

    std::mutex mutex_;
    int inotify_ = -1;
    std::map<Key, Folder> folders_;
    std::unordered_map<int, Key> byWatch_;
    uint64_t uses_ = 0;
    std::chrono::steady_clock::time_point nextInotifyTry_{};
};
