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
    // A removal: readers that hold the item keep what they opened, so it
    // does not wait for them.
    bool deleting = false;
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
    if (wanted.deleting && !held.write) return false;
    return (wanted.write || held.write) && related(wanted.path, held.path);
}

// Holds the claims of one coordinated access from construction to
// destruction; all of them are taken in one step.
class ClaimSet {
public:
    explicit ClaimSet(std::vector<Claim> wanted)
    {
        // The same item twice is one claim with the stronger mode.
        for (auto &w : wanted) {
            bool merged = false;
            for (auto &m : wanted_)
                if (m.path == w.path) {
                    m.write = m.write || w.write;
                    m.deleting = m.deleting && w.deleting;
                    merged = true;
                }
            if (!merged) wanted_.push_back(w);
        }
        auto &t = table();
        std::unique_lock lock(t.mutex);
        ++t.waiting;
        auto waiter = t.waitingThreads.insert(std::this_thread::get_id());
        t.released.wait(lock, [&] {
            for (auto &w : wanted_)
                for (auto &h : t.claims)
                    if (conflicts(w, h)) return false;
            return true;
        });
        --t.waiting;
        t.waitingThreads.erase(waiter);
        for (auto &w : wanted_) held_.push_back(t.claims.insert(t.claims.end(), w));
    }
    ~ClaimSet()
    {
        auto &t = table();
        {
            std::lock_guard lock(t.mutex);
            for (auto it : held_) t.claims.erase(it);
        }
        t.released.notify_all();
    }
    ClaimSet(const ClaimSet &) = delete;
    ClaimSet &operator=(const ClaimSet &) = delete;

private:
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

} // namespace platform
