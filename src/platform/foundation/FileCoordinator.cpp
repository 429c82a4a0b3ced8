#include "platform/foundation/FileCoordinator.h"

#include <condition_variable>
#include <list>
#include <mutex>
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
        t.released.wait(lock, [&] {
            for (auto &w : wanted_)
                for (auto &h : t.claims)
                    if (conflicts(w, h)) return false;
            return true;
        });
        --t.waiting;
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
    std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    // Drop "." components and repeated slashes; keep ".." as written (the
    // callers pass resolved absolute paths).
    std::string out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (!part.empty() && part != ".") out += "/" + part;
        i = j + 1;
    }
    if (out.empty()) return path.empty() || path[0] != '/' ? path : "/";
    if (!path.empty() && path[0] != '/') out.erase(0, 1);
    return out;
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
