// The user's Delete through a linked folder and a write through the real one
// meet at the folder's real path: with "alias" a link to "real", a Delete of
// alias/sub waits for a write under way in real/sub, and removes the folder
// once the write has ended, instead of removing it from under the writer.
//
// A Rename in a folder being written waits for the write on a worker, and
// the screen answers meanwhile.
//
// The write is held by a coordinated writer of the test, so it is certainly
// under way whatever the walk does meanwhile.
#include "AppTestKit.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/MainLoopWatch.h"
#include "util/CommonUtils.h"

#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

using apptest::AppTest;

TEST_F(AppTest, ADeleteThroughALinkedFolderWaitsForAWriteThroughTheRealOne)
{
    launch();
    const std::string docs = CommonUtils::getDocFolderPath();
    ASSERT_FALSE(platform::fs::createDirectory(docs + "/real/sub"));
    ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/real/sub/f", "being written"));
    ASSERT_EQ(::symlink((docs + "/real").c_str(), (docs + "/alias").c_str()), 0);

    testsupport::HeldWrite held(docs + "/real/sub/f");

    int refused = 0;
    auto t = testsupport::driveConsole("waitfor Photo Library\ntap Local\nwaitfor alias\ntap alias\nwaitfor sub\n"
                                       "button Edit\ntap sub\nbutton Delete\nalert Delete\nwaitfor Deleting...\n",
                                       &refused);
    EXPECT_EQ(refused, 0) << t;
    // The Delete is either seen waiting for its claim or has removed the
    // folder; it must be the first.
    while (platform::FileCoordinator::waitingAccesses() == 0 && platform::fs::existsAtPath(docs + "/real/sub"))
        std::this_thread::yield();
    EXPECT_EQ(platform::FileCoordinator::waitingAccesses(), 1u);
    EXPECT_TRUE(platform::fs::existsAtPath(docs + "/real/sub/f"));
    t = testsupport::driveConsole("screen\n", &refused);
    EXPECT_NE(t.find("Deleting..."), std::string::npos) << t;

    held.release();
    t = testsupport::driveConsole("waitgone Deleting... 60\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_FALSE(platform::fs::existsAtPath(docs + "/real/sub"));
    EXPECT_TRUE(platform::fs::existsAtPath(docs + "/real"));
}

namespace {

// The local list of "real" (a folder of the Documents folder), in edit
// mode; returns the row of `name` on it.
std::string openRealInEditMode(const std::string &name)
{
    int refused = 0;
    auto t = testsupport::driveConsole("waitfor Photo Library\ntap Local\nwaitfor real\ntap real\nwaitfor " + name +
                                           "\nbutton Edit\nscreen\n",
                                       &refused);
    EXPECT_EQ(refused, 0) << t;
    const size_t at = t.rfind("  " + name);
    if (at == std::string::npos) {
        ADD_FAILURE() << t;
        return "0";
    }
    const size_t lineStart = t.rfind('\n', at) + 1;
    return t.substr(lineStart, t.find(' ', lineStart) - lineStart);
}

// Renames `from` to `to` on the list of "real" while a write on the folder
// is held, and lets the write go once the rename waits for it. `meanwhile`
// runs while the rename waits. Returns the screen once it shows `outcome`
// after the rename ended;
// *mainWaited tells whether the main thread itself waited for the write
// (the screen frozen): the write is then let go, so the test fails instead
// of hanging.
std::string renameWhileAWriteIsHeld(const std::string &docs, const std::string &from, const std::string &to,
                                    const std::function<void()> &meanwhile, const std::string &outcome,
                                    bool *mainWaited)
{
    const std::string row = openRealInEditMode(from);
    testsupport::HeldWrite held(docs + "/real");
    testsupport::MainThreadWaitGuard guard(held);
    int refused = 0;
    auto t = testsupport::driveConsole("accessory " + row + "\nwaitfor Rename\ntype 1 " + to + "\nalert Save\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    // The rename waits for its claims off the main thread: the screen
    // answers meanwhile and shows it under way.
    guard.waitUntilAnAccessWaits();
    t = testsupport::driveConsole("screen\n", &refused);
    *mainWaited = guard.stop();
    EXPECT_NE(t.find("Renaming..."), std::string::npos) << t;
    EXPECT_TRUE(platform::fs::existsAtPath(docs + "/real/" + from) || *mainWaited);
    meanwhile();
    held.release();
    t = testsupport::driveConsole("waitgone Renaming... 60\nwaitfor " + outcome + "\nscreen\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    return t;
}

std::string contentsOf(const std::string &file)
{
    auto text = platform::fs::readFile(file);
    return text ? *text : std::string("<unreadable>");
}

} // namespace

// A rename in a folder a job is writing through (a Move or Delete working
// through it, an extraction) waits for the job on a worker: the screen
// answers under a "Renaming..." cover, and the rename lands once the job
// ends. The main-loop watch sees no block.
TEST_F(AppTest, ARenameInAFolderBeingWrittenWaitsOffTheMainThreadAndLandsAfterTheWrite)
{
    testsupport::InProcessMainLoopWatch watch;
    launch();
    const std::string docs = CommonUtils::getDocFolderPath();
    ASSERT_FALSE(platform::fs::createDirectory(docs + "/real"));
    ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/real/f.txt", "kept"));

    bool mainWaited = false;
    auto t = renameWhileAWriteIsHeld(docs, "f.txt", "g.txt", [] {}, "g.txt", &mainWaited);
    EXPECT_FALSE(mainWaited) << "the main thread waited for the held write";
    EXPECT_FALSE(platform::fs::existsAtPath(docs + "/real/f.txt"));
    EXPECT_EQ(contentsOf(docs + "/real/g.txt"), "kept");
    EXPECT_TRUE(watch.reports().empty()) << watch.reports().front();
}

// What changes while the rename waits: a file taking the new name is never
// replaced (the name is said taken, both files kept), and an item gone is
// said gone with nothing renamed.
void renameMeetsAChange(bool targetAppears)
{
    const std::string docs = CommonUtils::getDocFolderPath();
    ASSERT_FALSE(platform::fs::createDirectory(docs + "/real"));
    ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/real/f.txt", "kept"));
    bool mainWaited = false;
    const std::string said =
        targetAppears ? "The filename has been taken!" : "\"f.txt\" is no longer there: nothing was renamed.";
    auto t = renameWhileAWriteIsHeld(
        docs, "f.txt", "g.txt",
        [&] {
            if (targetAppears)
                ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/real/g.txt", "other"));
            else
                ASSERT_FALSE(platform::fs::removeItem(docs + "/real/f.txt"));
        },
        targetAppears ? said : "is no longer there", &mainWaited);
    EXPECT_FALSE(mainWaited);
    EXPECT_NE(t.find(said), std::string::npos) << t;
    if (targetAppears) {
        EXPECT_EQ(contentsOf(docs + "/real/f.txt"), "kept");
        EXPECT_EQ(contentsOf(docs + "/real/g.txt"), "other");
    } else {
        EXPECT_FALSE(platform::fs::existsAtPath(docs + "/real/f.txt"));
        EXPECT_FALSE(platform::fs::existsAtPath(docs + "/real/g.txt"));
    }
}

TEST_F(AppTest, ARenameThatWaitedNeverReplacesAFileThatTookTheNameMeanwhile)
{
    launch();
    renameMeetsAChange(true);
}

TEST_F(AppTest, ARenameThatWaitedForAnItemRemovedMeanwhileSaysSoAndRenamesNothing)
{
    launch();
    renameMeetsAChange(false);
}

// Leaving the folder while its rename waits: the list goes back at once,
// and the rename lands once the write ends.
TEST_F(AppTest, ARenameLeftWaitingByBackLandsOnceTheWriteEnds)
{
    launch();
    const std::string docs = CommonUtils::getDocFolderPath();
    ASSERT_FALSE(platform::fs::createDirectory(docs + "/real"));
    ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/real/f.txt", "kept"));
    const std::string row = openRealInEditMode("f.txt");
    testsupport::HeldWrite held(docs + "/real");
    testsupport::MainThreadWaitGuard guard(held);
    int refused = 0;
    auto t = testsupport::driveConsole("accessory " + row + "\nwaitfor Rename\ntype 1 g.txt\nalert Save\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    guard.waitUntilAnAccessWaits();
    t = testsupport::driveConsole("back\nwaitfor real\nwaitgone f.txt\nscreen\n", &refused);
    const bool frozen = guard.stop();
    EXPECT_FALSE(frozen) << "the main thread waited for the held write";
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::fs::existsAtPath(docs + "/real/f.txt") || frozen);

    held.release();
    while (platform::fs::existsAtPath(docs + "/real/f.txt"))
        std::this_thread::yield();
    t = testsupport::driveConsole("tap real\nwaitfor g.txt\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(contentsOf(docs + "/real/g.txt"), "kept");
}
