#include "platform/foundation/FileCoordinator.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Url.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace {

struct Claim {
    std::string path;
    bool write;
    // A removal, or a write that puts a whole new item in place by a
    // rename: readers that hold the item keep what they opened, so it does
    // not wait for them.
    bool passesReaders = false;
    // Held by an object (a Hold), for as long as its work lasts.
    bool lasting = false;
};

// Every claim of the process, guarded by one mutex; waiters sleep on one
// condition and look again whenever any claim is released.
struct ClaimTable {
    std::mutex mutex;
    std::condition_variable released;
    std::list<Claim> claims;
    size_t waiting = 0;
    std::multiset<std::thread::id> waitingThreads;
};

// Never destroyed: a worker of a global queue may still take or release a
// claim while the process exits and its static objects are destroyed.
ClaimTable &table()
{
    static ClaimTable *t = new ClaimTable;
    return *t;
}

// a is b, or lies below it, or above it.
bool related(const std::string &a, const std::string &b)
{
    if (a == b) return true;
    const std::string &shorter = a.size() < b.size() ? a : b;
    const std::string &longer = a.size() < b.size() ? b : a;
    if (shorter == "/") return true;
    return longer.compare(0, shorter.size(), shorter) == 0 && longer[shorter.size()] == '/';
}

bool conflicts(const Claim &wanted, const Claim &held)
{
    if (wanted.passesReaders && !held.write) return false;
    return (wanted.write || held.write) && related(wanted.path, held.path);
}

// Holds the claims of one coordinated access from construction to
// destruction; all of them are taken in one step.
class ClaimSet {
public:
    // Waits for the claims, or with onlyIfFree takes them only when nothing
    // holds a conflicting claim now (held() says whether it did).
    explicit ClaimSet(std::vector<Claim> wanted, bool onlyIfFree = false)
    {
        // The same item twice is one claim with the stronger mode.
        for (auto &w : wanted) {
            bool merged = false;
            for (auto &m : wanted_)
                if (m.path == w.path) {
                    m.write = m.write || w.write;
                    m.passesReaders = m.passesReaders && w.passesReaders;
                    merged = true;
                }
            if (!merged) wanted_.push_back(w);
        }
        auto &t = table();
        std::unique_lock lock(t.mutex);
        if (onlyIfFree) {
            if (!free(t))
                return;
            take(t);
            return;
        }
        ++t.waiting;
        auto waiter = t.waitingThreads.insert(std::this_thread::get_id());
        t.released.wait(lock, [&] { return free(t); });
        --t.waiting;
        t.waitingThreads.erase(waiter);
        take(t);
    }
    ~ClaimSet()
    {
        if (held_.empty())
            return;
        auto &t = table();
        {
            std::lock_guard lock(t.mutex);
            for (auto it : held_) t.claims.erase(it);
        }
        t.released.notify_all();
    }
    ClaimSet(const ClaimSet &) = delete;
    ClaimSet &operator=(const ClaimSet &) = delete;

    bool held() const { return !held_.empty(); }

private:
    // Called with the table's mutex held.
    bool free(const ClaimTable &t) const
    {
        for (auto &w : wanted_)
            for (auto &h : t.claims)
                if (conflicts(w, h)) return false;
        return true;
    }
    void take(ClaimTable &t)
    {
        for (auto &w : wanted_) held_.push_back(t.claims.insert(t.claims.end(), w));
    }

    std::vector<Claim> wanted_;
    std::vector<std::list<Claim>::iterator> held_;
};

} // namespace

std::string FileCoordinator::claimPath(const std::string &url)
{
    // A file URL names its unescaped path; whatever cannot be read as one
    // is taken as a path.
    std::string path = url;
    if (url.rfind("file:", 0) == 0) {
        if (auto decoded = url::pathFromFileURL(url))
            path = *decoded;
        else if (url.rfind("file://", 0) == 0)
            path = url.substr(7);
    }
    return fs::realPathOf(path);
}

size_t FileCoordinator::activeClaims()
{
    auto &t = table();
    std::lock_guard lock(t.mutex);
    return t.claims.size();
}

size_t FileCoordinator::waitingAccesses()
{
    auto &t = table();
    std::lock_guard lock(t.mutex);
    return t.waiting;
}

bool FileCoordinator::isHeldWithin(const std::string &url)
{
    const std::string path = claimPath(url);
    auto &t = table();
    std::lock_guard lock(t.mutex);
    for (const auto &held : t.claims)
        if (held.lasting && related(path, held.path))
            return true;
    return false;
}

bool FileCoordinator::isWaitingOnThread(std::thread::id thread)
{
    auto &t = table();
    std::lock_guard lock(t.mutex);
    return t.waitingThreads.count(thread) > 0;
}

void FileCoordinator::coordinateReadingItemAtURL(const std::string &url, unsigned, const Accessor &accessor)
{
    std::string path = claimPath(url);
    ClaimSet claims({{path, false}});
    if (accessor) accessor(url);
}

void FileCoordinator::coordinateWritingItemAtURL(const std::string &url, unsigned options, const Accessor &accessor)
{
    std::string path = claimPath(url);
    ClaimSet claims({{path, true, options == WritingForDeleting}});
    if (accessor) accessor(url);
}

void FileCoordinator::coordinateReadingItemAtURLWritingItemAtURL(const std::string &readURL, unsigned,
                                                                 const std::string &writeURL, unsigned,
                                                                 const PairAccessor &accessor)
{
    ClaimSet claims({{claimPath(readURL), false}, {claimPath(writeURL), true}});
    if (accessor) accessor(readURL, writeURL);
}

void FileCoordinator::coordinateWritingItemAtURLWritingItemAtURL(const std::string &firstURL, unsigned,
                                                                 const std::string &secondURL, unsigned,
                                                                 const PairAccessor &accessor)
{
    ClaimSet claims({{claimPath(firstURL), true}, {claimPath(secondURL), true}});
    if (accessor) accessor(firstURL, secondURL);
}

namespace {

// Every write held by a Hold removes an item or puts a whole new one in
// place by a rename: none waits for readers.
std::vector<Claim> writeClaims(const std::vector<std::string> &urls)
{
    std::vector<Claim> wanted;
    for (const auto &url : urls)
        wanted.push_back({FileCoordinator::claimPath(url), true, true, true});
    return wanted;
}

} // namespace

FileCoordinator::Hold FileCoordinator::claimWritingItems(const std::vector<std::string> &urls, unsigned)
{
    return Hold(std::make_shared<ClaimSet>(writeClaims(urls)));
}

std::optional<FileCoordinator::Hold> FileCoordinator::claimWritingItemsIfFree(const std::vector<std::string> &urls,
                                                                              unsigned)
{
    auto claims = std::make_shared<ClaimSet>(writeClaims(urls), true);
    if (!claims->held())
        return std::nullopt;
    return Hold(std::move(claims));
}

} // namespace platform
