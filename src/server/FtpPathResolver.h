// FtpPathResolver: the one place where a path named by an FTP client becomes
// a path on disk. Every handler of the built-in FTP server goes through it.
//
// Paths seen by the client ("virtual paths") always begin with "/", which is
// the shared root (the documents folder). The resolver guarantees:
//  - "." and ".." are applied lexically; a path that would climb above the
//    root does not exist;
//  - symbolic links are followed only where their target stays inside the
//    root (checked with realpath on the real file system);
//  - the hidden settings folder ".myDoc" at the root, and everything in it,
//    does not exist for the client;
//  - a name reaches the entry whose Unicode composed form (NFC) is the name's
//    own, when no entry has the name's exact bytes: listings show names
//    composed, so a file stored with decomposed characters is reached by the
//    name the client was shown. A name costs a look-up or two, never a read
//    of its folder: the entries stored in another form come from each
//    folder's ComposedNameIndex;
//  - a new name (a created or renamed entry) holds no control character and
//    no component of the form the application stages its writes under.
//
// Threads: any thread; the paths are fixed at construction and the index
// of composed names locks itself.
#pragma once

#include "server/ComposedNameIndex.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>


class FtpPathResolver {
public:
    // root: the shared folder; made absolute and real here. An empty real root
    // (the folder is missing) makes every path missing.
    explicit FtpPathResolver(const std::string &root);

    // The real path of the shared root.
    const std::string &root() const { return root_; }

    // The name of the hidden settings folder at the root.
    static constexpr const char *kHiddenFolderName = ".myDoc";

    // Joins an argument to the current folder ("/" or "/a/b") and normalises
    // it: an argument beginning with "/" starts from the root. nullopt when
    // the result would climb above the root or names the hidden folder or
    // anything inside it.
    std::optional<std::string> virtualPath(std::string_view currentFolder, std::string_view argument) const;

    // The real path of an existing item, symbolic links followed, each name
    // matched as above (exact bytes first, else the composed form); nullopt
    // when it is missing, or when its real path lies outside the root or in
    // the hidden folder.
    std::optional<std::string> existing(const std::string &virtualPath) const;

    // The path of the entry itself, for deleting, renaming or replacing it:
    // the parent folder resolved as by existing() (it must exist and be a
    // folder), then the last component: the entry of that name, or of the
    // same composed form, when there is one, else the name unchanged (a
    // symbolic link is the link, not its target). nullopt for the root
    // itself, and when the parent does not resolve.
    std::optional<std::string> entry(const std::string &virtualPath) const;

    // Makes the folder and every missing folder above it, each in the
    // folder reached just before it (a look-up or two per level, however
    // deep the path); an existing folder on the way, or at the end, is
    // used as it is. False when a name on the way is no folder, leads out
    // of the root, or a folder cannot be made.
    bool makeFolders(const std::string &virtualPath) const;

    // True when a command that removes, replaces, moves or creates an entry
    // (DELE, RMD, RNFR, RNTO, STOR, MKD) must refuse argument, whatever is
    // there: its last component as the client typed it (before the dots are
    // applied) is "." or "..", or it names the root, the current folder or
    // a folder that holds it (compared by real path, so another spelling of
    // the same folder is refused too; a symbolic link is the link). A client
    // deleting every name a listing gives (MLSD gives "." and "..") must
    // never remove the folders it stands in. False for a path outside the
    // root, which is missing for the command.
    bool isProtectedTarget(std::string_view currentFolder, std::string_view argument) const;

    // True when a client may give an entry this name (the last component of
    // a path it creates or renames to): no control character (C0 or DEL),
    // and no component that is a staging name (platform::fs::isStagingName:
    // one carrying this container's mark, which only the application's own
    // writes in progress bear; a name that merely looks like one is
    // accepted). A line feed in a name would make a line of its own in every
    // listing; a client must never reach a write in progress.
    static bool isAcceptableNewName(std::string_view name);

    // The text in Unicode normalisation form C (composed); unchanged when it
    // already is, or is no valid UTF-8.
    static std::string composed(const std::string &text);

    // True when realPath is the root or lies inside it, and not in the
    // hidden folder.
    bool isInside(const std::string &realPath) const;

    // True when name, listed in the folder whose real path is folderRealPath,
    // must never be shown (the hidden folder at the root).
    bool isHiddenEntry(const std::string &folderRealPath, std::string_view name) const;

    static bool isRoot(const std::string &virtualPath) { return virtualPath == "/"; }
    // The last component of a virtual path ("" for the root).
    static std::string lastComponent(const std::string &virtualPath);
    // The virtual path of the parent ("/" for the root and its children).
    static std::string parentPath(const std::string &virtualPath);

private:
    // A walk down from the root: the folder reached (opened as a path, not
    // for reading) and its real path.
    struct Walk {
        int fd = -1;
        std::string real;
        Walk() = default;
        Walk(const Walk &) = delete;
        Walk &operator=(const Walk &) = delete;
        ~Walk();
    };
    // Opens the root; false when it is missing.
    bool startWalk(Walk &walk) const;
    // Walks the names of virtualPath from start on, each looked up in the
    // folder reached before it; start ends past the last name walked. False
    // when a name is missing or leads where the client may not go.
    bool walkTo(Walk &walk, std::string_view virtualPath, std::size_t &start) const;
    // Steps into the entry onDisk of the folder reached (st: its lstat): a
    // symbolic link only when its target lies inside the root.
    bool descend(Walk &walk, const std::string &onDisk, const struct stat &st) const;
    // The name in the folder reached that stands for name: name itself
    // when an entry of that name exists, else its composed form when an
    // entry has that name, else an entry stored in another form with the
    // same composed form; nullopt when none exists. st: the entry's lstat.
    std::optional<std::string> nameInFolder(const Walk &folder, const std::string &name, struct stat &st) const;

    std::string root_;
    std::string hidden_; // root_ + "/.myDoc"
    std::unique_ptr<ComposedNameIndex> names_ = std::make_unique<ComposedNameIndex>();
};

