// Coordinated access: which claims exclude each other, and that a waiting
// access runs once the claim in its way is released. Threads wait on the
// coordinator's own counts, never on time.
#include "platform/foundation/FileCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using platform::FileCoordinator;

namespace {

// A gate the holding accessor waits behind until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    void enterAndWait()
    {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

void waitUntilWaiting(size_t n)
{
    while (FileCoordinator::waitingAccesses() < n)
        std::this_thread::yield();
}

enum class Kind { Read, Write, Delete };

void access(Kind kind, const std::string &path, const std::function<void()> &body)
{
    FileCoordinator c;
    if (kind == Kind::Read)
        c.coordinateReadingItemAtURL(path, 0, [&](const std::string &) { body(); });
    else
        c.coordinateWritingItemAtURL(path,
                                     kind == Kind::Delete ? FileCoordinator::WritingForDeleting
                                                          : FileCoordinator::WritingForMoving,
                                     [&](const std::string &) { body(); });
}

struct Case {
    Kind held;
    std::string heldPath;
    Kind wanted;
    std::string wantedPath;
    bool waits;
};

} // namespace

TEST(FileCoordinator, ConflictingClaimsWaitAndOthersRunAtOnce)
{
    const Case cases[] = {
        {Kind::Read, "/d/a.jpg", Kind::Read, "/d/a.jpg", false},     // readers share
        {Kind::Read, "/d/a.jpg", Kind::Write, "/d/a.jpg", true},     // a move waits for a read
        {Kind::Write, "/d/a.jpg", Kind::Read, "/d/a.jpg", true},     // a read waits for a move
        {Kind::Write, "/d/a.jpg", Kind::Write, "/d/a.jpg", true},
        {Kind::Read, "/d/sub/a.jpg", Kind::Write, "/d/sub", true},   // a folder's move waits for a read inside
        {Kind::Write, "/d/sub", Kind::Read, "/d/sub/x/a.jpg", true}, // and a read inside waits for it
        // A delete never waits for a read (the reader keeps the file it
        // opened), of the item or inside the folder; it waits for a writer,
        // and a read waits for it.
        {Kind::Read, "/d/a.jpg", Kind::Delete, "/d/a.jpg", false},
        {Kind::Read, "/d/sub/a.jpg", Kind::Delete, "/d/sub", false},
        {Kind::Write, "/d/a.jpg", Kind::Delete, "/d/a.jpg", true},
        {Kind::Delete, "/d/a.jpg", Kind::Delete, "/d/a.jpg", true},
        {Kind::Delete, "/d/a.jpg", Kind::Read, "/d/a.jpg", true},
        {Kind::Delete, "/d/sub", Kind::Read, "/d/sub/x/a.jpg", true},
        {Kind::Write, "/d/sub", Kind::Write, "/d/subway", false},    // a name that only starts alike is another item
        {Kind::Write, "/d/a.jpg", Kind::Write, "/d/b.jpg", false},
        {Kind::Write, "file:///d/a.jpg", Kind::Read, "/d/./a.jpg/", true}, // URL and path forms name one item
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.heldPath + " / " + c.wantedPath);
        Gate gate;
        std::thread holder([&] { access(c.held, c.heldPath, [&] { gate.enterAndWait(); }); });
        gate.waitEntered();
        std::atomic<bool> ran{false};
        std::thread other([&] { access(c.wanted, c.wantedPath, [&] { ran = true; }); });
        if (c.waits) {
            waitUntilWaiting(1);
            EXPECT_FALSE(ran.load());
            gate.release();
            other.join();
            EXPECT_TRUE(ran.load());
        } else {
            other.join(); // runs to its end while the first claim is held
            EXPECT_TRUE(ran.load());
            gate.release();
        }
        holder.join();
        EXPECT_EQ(FileCoordinator::activeClaims(), 0u);
        EXPECT_EQ(FileCoordinator::waitingAccesses(), 0u);
    }
}

TEST(FileCoordinator, TwoItemFormsClaimBothAtOnceWithoutDeadlock)
{
    // Many moves A->B and B->A at once: each claims both items in one step,
    // so they all finish, and never two at a time touch the pair.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] {
            FileCoordinator c;
            auto body = [&](const std::string &, const std::string &) {
                int now = ++inside;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --inside;
            };
            for (int k = 0; k < 200; ++k) {
                if (i % 2)
                    c.coordinateWritingItemAtURLWritingItemAtURL("/m/A", FileCoordinator::WritingForDeleting, "/m/B",
                                                                 FileCoordinator::WritingForReplacing, body);
                else
                    c.coordinateReadingItemAtURLWritingItemAtURL("/m/B", 0, "/m/A", FileCoordinator::WritingForReplacing, body);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(FileCoordinator::activeClaims(), 0u);
}

TEST(FileCoordinator, TheSameItemTwiceIsOneClaimAndTheAccessorGetsThePathsAsked)
{
    FileCoordinator c;
    std::string first, second;
    c.coordinateReadingItemAtURLWritingItemAtURL("/s/x", 0, "/s/x", FileCoordinator::WritingForReplacing,
                                                 [&](const std::string &a, const std::string &b) {
                                                     first = a;
                                                     second = b;
                                                     EXPECT_EQ(FileCoordinator::activeClaims(), 1u);
                                                 });
    EXPECT_EQ(first, "/s/x");
    EXPECT_EQ(second, "/s/x");
    EXPECT_EQ(FileCoordinator::claimPath("file:///a//b/./c/"), "/a/b/c");
    EXPECT_EQ(FileCoordinator::claimPath("/"), "/");
}
