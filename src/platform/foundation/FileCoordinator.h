// FileCoordinator: coordinated access to files and folders within this
// process, in place of the platform's file coordinator. A reader and a
// writer of the same item never run at once, nor two writers: every access
// holds a reader/writer claim on its path for as long as its accessor runs.
//
// Claims are hierarchical, as the platform's are: a claim on a folder also
// covers everything below it, so moving a folder waits for a running read
// of a file inside it (a thumbnail being made), and a read inside waits for
// the move to finish. Readers share; a writer excludes every other claim
// on the same item, an item above it or an item below it.
//
// A delete alone (coordinateWritingItemAtURL with WritingForDeleting) does
// not wait for readers: a reader reads the file it opened, which a removal
// leaves whole until the reader closes it, so a Delete takes effect at once
// however long a read of the item (a huge picture's thumbnail) runs. It
// still waits for writers, and readers that come after it wait for it and
// find the item gone.
//
// The two-item forms claim both paths at once (never one and then the
// other), so two jobs moving A to B and B to A cannot deadlock. The same
// path given twice is claimed once, with the stronger mode.
//
// A claim is on the real path an item's path reaches (fs::realPathOf): a
// reader through a link to a folder and a writer through the folder's own
// path claim one item, and a folder's move through one spelling covers the
// work inside it through any other. A path is resolved when its access
// asks for its claim: a link turned elsewhere later does not move a claim
// already held. Resolving costs a few system calls and never fails: an item
// about to be made or gone is claimed at its place below its real folder,
// and a link loop under its own name there. Names are compared as the file
// system does, byte for byte (case and Unicode composition count). Callers
// pass absolute paths or "file://" URLs (unescaped here). The accessor is
// given the paths it may use, the same as it asked for (nothing here moves
// items on their own, and a link is not replaced by its target: a delete of
// a link removes the link).
//
// Threads: any. The accessor runs on the caller's thread while the claims
// are held; it must not ask for a conflicting claim of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class FileCoordinator {
public:
    // Options as the platform names them; they only choose the claim here:
    // every reading option claims for reading, every writing option for
    // writing.
    enum ReadingOptions : unsigned { ReadingWithoutChanges = 1, ReadingResolvesSymbolicLink = 2 };
    enum WritingOptions : unsigned { WritingForDeleting = 1, WritingForMoving = 2, WritingForMerging = 4, WritingForReplacing = 8 };

    using Accessor = std::function<void(const std::string &path)>;
    using PairAccessor = std::function<void(const std::string &first, const std::string &second)>;

    FileCoordinator() = default;

    void coordinateReadingItemAtURL(const std::string &url, unsigned options, const Accessor &accessor);
    void coordinateWritingItemAtURL(const std::string &url, unsigned options, const Accessor &accessor);
    // A read of the first item and a write of the second, claimed together.
    void coordinateReadingItemAtURLWritingItemAtURL(const std::string &readURL, unsigned readOptions,
                                                    const std::string &writeURL, unsigned writeOptions,
                                                    const PairAccessor &accessor);
    // Writes of two items (a move: the source for deleting, the target for
    // replacing), claimed together.
    void coordinateWritingItemAtURLWritingItemAtURL(const std::string &firstURL, unsigned firstOptions,
                                                    const std::string &secondURL, unsigned secondOptions,
                                                    const PairAccessor &accessor);

    // A write claim on one or more items (all taken in one step) held by an
    // object instead of for one accessor: a write that spans several turns
    // of a loop (an upload arriving in blocks, an extraction holding its
    // new folder from its creation to its last entry) holds it for as long
    // as it works. The claims go with the object, or with release().
    //
    // Each such write removes an item or puts a whole new one in place by a
    // rename (a staged file, a new folder), never rewriting an opened file:
    // like a delete, it does not wait for readers, who keep what they
    // opened. Readers and writers that come later wait for it. The options
    // name the kind of write for the reader of the call.
    class Hold {
    public:
        explicit Hold(std::shared_ptr<void> claims) : claims_(std::move(claims)) {}
        void release() { claims_.reset(); }

    private:
        std::shared_ptr<void> claims_;
    };
    // Waits for the claims, as the accessor forms do.
    static Hold claimWritingItems(const std::vector<std::string> &urls, unsigned options);
    // Takes the claims only when no conflicting claim is held now, and never
    // waits: nothing when an item, one above it or one below it is being
    // written (or, but for a delete, read). The main thread claims this way:
    // it answers at once that the item is busy instead of freezing for as
    // long as another road works on it.
    static std::optional<Hold> claimWritingItemsIfFree(const std::vector<std::string> &urls, unsigned options);

    // True while a claim held by a Hold is on the item, a folder holding it
    // or an item inside it: a road that would wait for it (a Delete or Move
    // of a folder a client uploads into, or an archive is extracted into)
    // may wait as long as that work lasts, and says so instead.
    static bool isHeldWithin(const std::string &url);

    // The path a URL or path names for claims: a file URL unescaped, then
    // its real path (fs::realPathOf). Exposed for tests.
    static std::string claimPath(const std::string &url);
    // Number of claims held now, and of accesses waiting for theirs, in the
    // whole process (tests wait on these instead of on time).
    static size_t activeClaims();
    static size_t waitingAccesses();
    // True while an access of the given thread waits for its claims (a test
    // tells a wait on the main thread from one on a worker).
    static bool isWaitingOnThread(std::thread::id thread);
};

} // namespace platform
