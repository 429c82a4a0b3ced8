// The user's Delete through a linked folder and a write through the real one
// meet at the folder's real path: with "alias" a link to "real", a Delete of
// alias/sub waits for a write under way in real/sub, and removes the folder
// once the write has ended, instead of removing it from under the writer.
//
// The write is held by a coordinated writer of the test, so it is certainly
// under way whatever the walk does meanwhile.
#include "AppTestKit.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/HeldWrite.h"
#include "util/CommonUtils.h"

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
