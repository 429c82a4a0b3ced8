// Coordinated access: which claims exclude each other, and that a waiting
// access runs once the claim in its way is released. Threads wait on the
// coordinator's own counts, never on time.
#include "platform/foundation/FileCoordinator.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>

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

namespace {

// A folder of links for the rows below: real/ with a file and a subfolder,
// alias -> real, alias2 -> alias (a link to a link), deep -> real/sub (so
// "deep/.." is real, as the kernel takes it, not the folder itself), a
// dangling link, a link that loops, and names that differ from real ones
// only in case or in Unicode composition.
class LinkedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("real/x", "x");
        dir.write("real/my file", "spaced");
        dir.write("real/sub/f", "f");
        dir.write("Real/x", "other x");
        dir.write("real/\xc3\xa9", "composed");
        dir.write("real/e\xcc\x81", "decomposed");
        dir.write("x", "top x");
        link(dir.file("real"), "alias");
        link("alias", "alias2");
        link(dir.file("real/sub"), "deep");
        link("real/new", "dangling");
        link("loop", "loop");
    }
    void link(const std::string &target, const std::string &name)
    {
        ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
    }
    // A row's path: "url:" names a file URL (escaped) below the folder, a
    // path starting with "/" is taken as it is, any other lies below the
    // folder.
    std::string spelled(const std::string &p) const
    {
        if (p.rfind("url:", 0) == 0)
            return "file://" + dir.path() + "/" + p.substr(4);
        return p.front() == '/' ? p : dir.file(p);
    }

    testsupport::TempDir dir;
};

// Runs the second access while the first holds its claim and answers
// whether it waited for it. The second either runs or is seen waiting,
// whichever happens (a wrong answer fails the row instead of hanging).
bool secondWaits(Kind held, const std::string &heldPath, Kind wanted, const std::string &wantedPath)
{
    Gate gate;
    std::thread holder([&] { access(held, heldPath, [&] { gate.enterAndWait(); }); });
    gate.waitEntered();
    std::atomic<bool> ran{false};
    std::thread other([&] { access(wanted, wantedPath, [&] { ran = true; }); });
    while (!ran.load() && FileCoordinator::waitingAccesses() == 0)
        std::this_thread::yield();
    const bool waited = !ran.load();
    gate.release();
    other.join();
    holder.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(FileCoordinator::activeClaims(), 0u);
    return waited;
}

} // namespace

TEST_F(LinkedFolders, ClaimsMeetAtTheRealPathWhateverTheSpelling)
{
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/status";
    const Case cases[] = {
        {Kind::Read, "alias/x", Kind::Write, "real/x", true},           // a reader through a link, a writer through the real folder
        {Kind::Write, "alias/x", Kind::Read, "real/x", true},           // and the other way round
        {Kind::Write, "alias/sub", Kind::Write, "real/sub/f", true},    // a folder's move through a link, a write inside it
        {Kind::Write, "real/sub/f", Kind::Write, "alias/sub", true},
        {Kind::Read, "alias2/x", Kind::Write, "real/x", true},          // a link to a link
        {Kind::Write, "alias2", Kind::Read, "real/sub/f", true},        // the link itself names what it reaches
        {Kind::Write, "deep/../x", Kind::Read, "real/x", true},         // ".." after a link leaves the link's target
        {Kind::Write, "deep/../x", Kind::Read, "x", false},
        {Kind::Write, "alias/gone/y", Kind::Read, "real/gone/y", true}, // a path that is gone below a link
        {Kind::Write, "alias/gone", Kind::Read, "real/gone/z/y", true},
        {Kind::Write, "dangling", Kind::Read, "real/new", true},        // a write through a dangling link makes its target
        {Kind::Read, "loop/x", Kind::Write, "loop/x", true},            // a loop keeps its own name below its real folder
        {Kind::Read, "loop", Kind::Write, "alias/../loop", true},
        {Kind::Read, "loop", Kind::Write, "real/x", false},
        {Kind::Read, "url:alias/my%20file", Kind::Write, "real/my file", true}, // a file URL names the unescaped path
        {Kind::Read, "/proc/self/status", Kind::Write, self, true},     // a link into another mount
        {Kind::Write, "Real/x", Kind::Read, "real/x", false},           // names are compared as the file system does:
        {Kind::Write, "real/\xc3\xa9", Kind::Read, "alias/e\xcc\x81", false}, // case and composition count
        {Kind::Read, "alias/sub/f", Kind::Delete, "real/sub", false},   // a delete still never waits for a reader
        {Kind::Write, "alias/sub/f", Kind::Delete, "real/sub", true},   // but does for a writer
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.heldPath + " / " + c.wantedPath);
        EXPECT_EQ(secondWaits(c.held, spelled(c.heldPath), c.wanted, spelled(c.wantedPath)), c.waits);
    }
}

TEST_F(LinkedFolders, ALinkChangedBetweenTwoAccessesIsResolvedAgain)
{
    dir.write("other/x", "other");
    // A reader holds real/x through alias; alias is then turned to other/.
    Gate gate;
    std::thread holder([&] { access(Kind::Read, dir.file("alias/x"), [&] { gate.enterAndWait(); }); });
    gate.waitEntered();
    ASSERT_EQ(::unlink(dir.file("alias").c_str()), 0);
    link(dir.file("other"), "alias");
    // A write through alias now reaches other/x and runs at once; the file
    // the reader holds is still claimed under its real path.
    std::atomic<bool> ran{false};
    std::thread writer([&] { access(Kind::Write, dir.file("alias/x"), [&] { ran = true; }); });
    while (!ran.load() && FileCoordinator::waitingAccesses() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(ran.load());
    std::atomic<bool> ranReal{false};
    std::thread realWriter([&] { access(Kind::Write, dir.file("real/x"), [&] { ranReal = true; }); });
    const size_t waitingBefore = ran.load() ? 0 : 1;
    while (!ranReal.load() && FileCoordinator::waitingAccesses() == waitingBefore)
        std::this_thread::yield();
    EXPECT_FALSE(ranReal.load());
    gate.release();
    writer.join();
    realWriter.join();
    holder.join();
    EXPECT_TRUE(ranReal.load());
}

TEST(FileCoordinatorPaths, AClaimIsTheRealPathOfWhatExistsAndTheRestAsSpelled)
{
    testsupport::TempDir dir;
    dir.write("real/x", "x");
    dir.mkdir("real/sub");
    ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("alias").c_str()), 0);
    ASSERT_EQ(::symlink("alias", dir.file("alias2").c_str()), 0);
    ASSERT_EQ(::symlink("real/sub", dir.file("deep").c_str()), 0);
    ASSERT_EQ(::symlink("alias2/new", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
    char *realDir = ::realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(realDir, nullptr);
    const std::string root = realDir;
    ::free(realDir);
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("alias/x"), root + "/real/x"},
        {dir.file("alias/new/./deeper/"), root + "/real/new/deeper"},   // a file about to be made
        {dir.file("alias/gone/../y"), root + "/real/y"},                // the part that is gone, as spelled
        {dir.file("alias/../real/x"), root + "/real/x"},
        {dir.file("deep/../x"), root + "/real/x"},                      // ".." leaves the link's target
        {dir.file("deep/../gone/../x"), root + "/real/x"},
        {dir.file("alias2/x"), root + "/real/x"},                       // a link to a link
        {dir.file("dangling"), root + "/real/new"},                     // a dangling link: its target
        {dir.file("dangling/y"), root + "/real/new/y"},
        {dir.file("loop/x"), root + "/loop/x"},                         // a loop: its name, not an error
        {"file://" + dir.file("alias/a%20b"), root + "/real/a b"},
        {"/", "/"},
    };
    for (const auto &[given, claimed] : cases)
        EXPECT_EQ(FileCoordinator::claimPath(given), claimed) << given;
}

// A claim held by an object (an upload arriving in blocks, an extraction
// holding its new folder): taken without waiting, it is refused while a
// writer of the item, of a folder above it or of an item inside it works,
// and taken while only readers do; a road that waits for it runs once it is
// released.
TEST(FileCoordinator, AHeldClaimIsRefusedOnlyByWritersAndWaitedForUntilReleased)
{
    struct HoldCase {
        Kind held;
        std::string heldPath;
        std::string wantedPath;
        bool refused;
    };
    const HoldCase cases[] = {
        {Kind::Write, "/d/sub", "/d/sub", true},
        {Kind::Write, "/d/sub", "/d/sub/new.txt", true}, // a write into a folder being moved
        {Kind::Write, "/d/sub/a.txt", "/d/sub", true},   // a removal of a folder being written into
        {Kind::Delete, "/d/sub", "/d/sub/new.txt", true},
        {Kind::Read, "/d/sub/a.txt", "/d/sub", false},   // a reader keeps what it opened
        {Kind::Read, "/d/a.txt", "/d/a.txt", false},
        {Kind::Write, "/d/sub", "/d/subway", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.heldPath + " / " + c.wantedPath);
        Gate gate;
        std::thread holder([&] { access(c.held, c.heldPath, [&] { gate.enterAndWait(); }); });
        gate.waitEntered();
        auto claim = FileCoordinator::claimWritingItemsIfFree({"/d/elsewhere", c.wantedPath},
                                                              FileCoordinator::WritingForReplacing);
        EXPECT_EQ(!claim, c.refused);
        // Refused, it holds nothing, not even the free item.
        EXPECT_EQ(FileCoordinator::activeClaims(), claim ? 3u : 1u);
        gate.release();
        holder.join();
    }

    auto held = FileCoordinator::claimWritingItems({"/d/sub/new.txt"}, 0);
    std::atomic<bool> ran{false};
    std::thread mover([&] { access(Kind::Write, "/d/sub", [&] { ran = true; }); });
    waitUntilWaiting(1);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(FileCoordinator::claimWritingItemsIfFree({"/d"}, FileCoordinator::WritingForDeleting));
    held.release();
    mover.join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(FileCoordinator::activeClaims(), 0u);
}
