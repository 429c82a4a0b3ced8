// File-system operations. Stateless free functions, callable from any
// thread; the only place besides the container that knows the POSIX calls.
//
// Every failure is a platform::Error with domain "NSPOSIXErrorDomain", the
// errno value as code, and a message naming the operation and the path,
// e.g. "Cannot move \"a\" to \"b\": File exists".
//
// Safety rules shared by every operation here:
//  - moveItem and copyItem never overwrite: an existing target is refused
//    (EEXIST) and both items stay as they were;
//  - nothing follows a symbolic link unless it says so: a link is copied,
//    moved, removed, enumerated and described as the link itself.
#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

inline constexpr const char *kPOSIXErrorDomain = "NSPOSIXErrorDomain";

// An Error for errno value `code` with "<what>: <strerror>" as message.
Error posixError(int code, const std::string &what);

enum class FileType { Regular, Directory, Symlink, CharacterSpecial, BlockSpecial, Fifo, Socket, Unknown };

struct FileAttributes {
    uint64_t size = 0;          // bytes (of the link itself for a symlink)
    Date modificationDate = 0;
    Date creationDate = 0;      // the status-change time: Linux keeps no creation time in stat
    FileType type = FileType::Unknown;
    bool isDirectory = false;
    bool isSymlink = false;
    uint32_t permissions = 0;   // the mode's permission bits (07777)
    uint32_t ownerID = 0;
    uint32_t groupID = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    uint64_t linkCount = 0;
};

// True when something (even a dangling symlink) is at the path.
bool existsAtPath(const std::string &path);

// The real path of an item that exists (realpath: every link resolved, "."
// and ".." taken as the kernel takes them); nothing when it cannot be
// resolved, with errno saying why.
std::optional<std::string> existingRealPath(const std::string &path);

// The place a path reaches, by which two spellings of one item (through a
// link, a link to a link, "..", "." or repeated slashes) compare equal: the
// links resolved and each ".." taken after the link before it, as the
// kernel takes them. The part that does not exist (an item about to be
// made, one gone) is kept as spelled below the real path of the deepest
// folder that does, with "." and ".." applied to it; a dangling link counts
// as the place its target names. A link loop, or a name that cannot be
// resolved for another reason (no search permission), keeps its name below
// the real folder above it instead of failing. A relative path is taken
// from the current folder. A few system calls, never a walk of a folder.
std::string realPathOf(const std::string &path);
// True when place is the item at itemPath or lies below it, whatever either
// is spelled through: copying or moving the item to place would put it
// inside itself. A link is the item itself, not its target (a link may go
// into the folder it names).
bool isInsideItem(const std::string &place, const std::string &itemPath);
// True for a folder, or with followLinks a link to one.
bool isDirectory(const std::string &path, bool followLinks = false);
bool isRegularFile(const std::string &path, bool followLinks = false);
bool isSymlink(const std::string &path);
bool isReadable(const std::string &path);
bool isWritable(const std::string &path);

// Creates the folder; with intermediates, missing parents too, and an
// existing folder is success. Without, an existing item is EEXIST.
OptError createDirectory(const std::string &path, bool withIntermediates = true, uint32_t mode = 0755);

// Staging names. Whatever is written where a user sees it (a copy, a move
// across file systems, an extracted entry, a download, a saved photo or
// movie) is written under a staging name in the target's own folder and
// renamed to its real name only when whole, so a real name never holds a
// partial item, whenever the process ends. A staging name is
// "." + up to 64 bytes of the target's name + ".tmp-" + the container's
// staging mark (16 hex digits, Container::stagingMark) + 8 hex digits drawn
// once per process + 8 random hex digits. Only names carrying this
// container's mark are staging names: a
// user's file, a download or an archive entry that merely looks like one
// (".notes.txt.tmp-0123456789abcdef") is an ordinary file everywhere.
// Listings, item counts, searches and the built-in server skip staging
// names, and start-up removes the ones an ended process left.
bool isStagingName(std::string_view name);
// Whether a staging name was made by this process (a write under way here,
// never a leftover of an ended one).
bool isStagingNameOfThisProcess(std::string_view name);
// A fresh staging path in folder for an item to be called name (nothing is
// made; the caller creates it exclusively and retries on EEXIST).
std::string stagingPathFor(const std::string &folder, const std::string &name);
// Removes every item with a staging name an ended process left below root
// (those of this process are writes under way and stay), at any depth,
// never following links and never entering a staging folder. Answers how
// many it removed. Any thread: it may run while this process writes. Once
// the process is ending (ProcessEnd.h) it stops at its next entry, so a
// quit never waits for the walk: the rest is removed at the next start.
size_t removeStagingLeftovers(const std::string &root);
// Removes an item nothing waits for (a leftover of an ended process, a
// cache put aside for removal) as removeItem does, but once the process is
// ending it stops at its next entry and fails with ECANCELED, leaving the
// rest for the removal the next start makes again.
OptError removeLeftoverItem(const std::string &path);

// Renames without ever replacing the target (RENAME_NOREPLACE). Across file
// systems the item is copied as copyItem does (under a staging name beside
// the target, renamed into place once whole) and only then the source
// removed: the target's name never holds a partial copy. An existing target
// is still refused and a failed copy is rolled back, leaving the source
// intact.
OptError moveItem(const std::string &from, const std::string &to);

// Renames a file within one file system onto to, replacing a file or link
// of that name in one step (a folder there refuses it): the name never goes
// missing and never holds a part of either file. Across file systems it
// fails (EXDEV) and changes nothing.
OptError replaceItem(const std::string &from, const std::string &to);

// Copies files, folders recursively and symlinks as links, keeping
// permissions and modification dates. The copy is made under a staging name
// beside the target and renamed to the target's name when whole. Refuses an
// existing target; a failed copy removes what it had made. Once the process
// is ending (ProcessEnd.h) the copy stops at its next block, fails with
// ECANCELED and removes its staging.
OptError copyItem(const std::string &from, const std::string &to);
// Copies the bytes of a user's file (UserFile.h: links followed, a regular
// file only, as large as it was when opened) into a new regular file at to,
// through a staging name as copyItem does; anything else is refused with
// the opener's error and nothing is made.
OptError copyUserFileContents(const std::string &from, const std::string &to);
// The same for a file opened already: its bytes as opened, never the path's.
OptError copyUserFileContents(const UserFile &from, const std::string &to);
// Appends the bytes of a file opened already (no more than its size when
// opened; from its descriptor's offset, the start unless something read
// through it) to out: in the kernel where it can, through one small buffer
// otherwise, never the whole file in memory. Once the process is ending it
// stops at its next block. False with errno (ECANCELED then) on failure.
bool copyOpenedFileBytes(const UserFile &from, int out);

// Creates a new empty file with O_EXCL and O_NOFOLLOW: anything already at
// the path (a file, a folder, a link, even a dangling one) is EEXIST and
// stays as it was.
OptError createFileExclusively(const std::string &path, uint32_t mode = 0644);
// Removes a file, a link (not what it points to) or a folder with all it
// holds; links inside are removed, never followed. Missing is ENOENT.
OptError removeItem(const std::string &path);

// Names in the folder, without "." and "..", sorted byte-wise.
std::optional<std::vector<std::string>> contentsOfDirectory(const std::string &path, Error *error = nullptr);
// How many entries the folder holds, without "." and ".." and without
// staging names (writes in progress): what a user counts as its items. Reads
// the names once without keeping or sorting them. None when the folder
// cannot be read.
std::optional<std::size_t> countOfItemsInDirectory(const std::string &path);

// One entry of a folder as the folder's own listing describes it.
struct DirectoryEntry {
    std::string name;
    FileType type = FileType::Unknown; // a link is a Symlink, never what it points to
};

// The folder's entries without "." and "..", in the order the file system
// lists them, each with the type the listing gives (lstat only for file
// systems that give none): one read of the folder, no stat per entry.
std::optional<std::vector<DirectoryEntry>> directoryEntries(const std::string &path, Error *error = nullptr);

// A new file that is filled under a hidden temporary name in its folder and
// takes its own name only when complete, so that no reader ever sees it half
// written. Created with O_EXCL and O_NOFOLLOW, never through a link. The
// destructor removes the temporary file unless it was committed. One thread.
class StagedFile {
public:
    // Creates the temporary file in folder for a file to be called name, with
    // mode less the process's umask.
    static std::unique_ptr<StagedFile> create(const std::string &folder, const std::string &name, uint32_t mode = 0644,
                                              Error *error = nullptr);
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Sets the permissions exactly (no umask).
    void setPermissions(uint32_t mode);
    OptError write(const char *data, size_t size);
    // Closes the file and renames it to its name, replacing a file (or a
    // link, never followed) of that name; a folder of that name refuses it.
    // With durable, the data and the rename are flushed to the disk first.
    // On failure the temporary file is removed.
    OptError commit(bool durable = false);
    const std::string &temporaryPath() const { return temp_; }
    // The temporary file's descriptor, for a writer that copies into it
    // (still owned here; -1 once committed).
    int descriptor() const { return fd_; }
    // Whether a file name has the form of a staged file's temporary: a
    // staging name (isStagingName), a write in progress or one a crash left
    // behind, never a finished file.
    static bool isTemporaryName(const std::string &name) { return isStagingName(name); }

private:
    StagedFile(std::string temp, std::string target, int fd) : temp_(std::move(temp)), target_(std::move(target)), fd_(fd) {}
    std::string temp_;
    std::string target_;
    int fd_;
    bool done_ = false;
};

// Attributes read with lstat (or stat with followLinks).
std::optional<FileAttributes> attributesOfItem(const std::string &path, Error *error = nullptr, bool followLinks = false);

// Sets the modification time (the access time is left alone); a symlink
// itself is changed, not what it points to.
OptError setModificationDate(const std::string &path, Date date);
// Sets the permission bits; refuses a symlink (Linux links have no mode of
// their own, and following one could change a file outside the tree).
OptError setPermissions(const std::string &path, uint32_t mode);

// Size of a regular file (lstat), nullopt when it cannot be read.
std::optional<uint64_t> fileSize(const std::string &path);
// Total size of the files below a folder (or of one file), links counted as
// links and never followed.
uint64_t sizeOfItem(const std::string &path);

// Writes bytes to a temporary file in the target's folder, fsyncs it and the
// folder, and renames it over the target: the target holds the old bytes or
// the new ones, never part of them. mode is used for a new file; an
// existing file's permissions are kept. A symlink at the path is replaced by
// the file, never written through.
OptError writeFileAtomically(const std::string &path, std::string_view bytes, uint32_t mode = 0644);

// The most a whole-file read holds in memory unless its caller names
// another bound: a settings file, a string table, a small document.
constexpr uint64_t kWholeReadBound = 256ull << 20;

// Whole-file read of a user file (UserFile.h: a regular file after links,
// as large as it was when opened); nullopt with the error on failure. A
// file larger than maxBytes is refused (EFBIG) before a byte is read: what
// is held is never more than the bound, whatever size the file claims.
std::optional<std::string> readFile(const std::string &path, Error *error = nullptr,
                                    uint64_t maxBytes = kWholeReadBound);
// The same read through a file already opened (within its bound).
std::optional<std::string> readFile(const UserFile &file, Error *error = nullptr);

// The same read handed over block by block as it arrives, so a large file
// is never held whole: sizeHint first gets the file's size (the read stops
// there, however the file grows meanwhile), then take gets each block in
// order and stops the read by answering false. False with readFile's errors
// when the read fails.
bool readFileInBlocks(const std::string &path, const std::function<void(uint64_t)> &sizeHint,
                      const std::function<bool(std::string_view)> &take, Error *error = nullptr);

// Bytes free for an unprivileged user on the file system holding path.
std::optional<uint64_t> freeDiskSpace(const std::string &path, Error *error = nullptr);
std::optional<uint64_t> totalDiskSpace(const std::string &path, Error *error = nullptr);

std::string currentDirectoryPath();
// The system temporary folder ($TMPDIR or "/tmp"), without trailing slash.
std::string systemTemporaryDirectory();

// Makes a new folder inside parent named prefix and six random characters
// (mkdtemp: created by this call and by no one else, mode 0700) and answers
// its path; nullopt with the error when it cannot be made.
std::optional<std::string> createUniqueDirectory(const std::string &parent, const std::string &prefix,
                                                 Error *error = nullptr);

// Pre-order walk below a root folder. Never follows symbolic links (a link
// to a folder is reported as a link and not entered). Entries of a folder
// come in byte-wise sorted order. Not thread-safe: one enumerator, one
// thread.
class DirectoryEnumerator {
public:
    struct Entry {
        std::string path;          // full path
        std::string relativePath;  // below the root, e.g. "sub/file.txt"
        int depth = 0;             // 1 for the root's direct children
        FileAttributes attributes; // lstat of the entry
    };

    explicit DirectoryEnumerator(std::string root);
    ~DirectoryEnumerator();
    DirectoryEnumerator(const DirectoryEnumerator &) = delete;
    DirectoryEnumerator &operator=(const DirectoryEnumerator &) = delete;

    // The next entry, or nullopt at the end. A folder that cannot be read is
    // skipped and its error remembered (see lastError()).
    std::optional<Entry> next();

    // Do not descend into the folder last answered by next().
    void skipDescendants();

    // The last error met (unreadable folder), if any.
    const OptError &lastError() const { return lastError_; }

private:
    struct Level;
    std::string root_;
    std::vector<std::unique_ptr<Level>> stack_;
    std::optional<Entry> pendingDirectory_;
    bool started_ = false;
    OptError lastError_;
};

} // namespace platform::fs
