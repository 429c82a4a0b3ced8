// An extraction belongs to the folder it writes into, not to the list that
// started it: Back and Local again during an extraction of many entries
// shows the new list covered by "Unarchiving...", a tap on the archive there
// starts nothing, and when the extraction ends every list of the folder
// shows the one folder it made ("big", never "big 2").
//
// The archive is held by a coordinated writer while the console walks, so
// the extraction is still running whatever the walk does meanwhile.
#include "AppTestKit.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/TestFiles.h"
#include "util/CommonUtils.h"

#include <atomic>
#include <thread>

#include <unistd.h>

using apptest::AppTest;

namespace {

// A zip of count small entries "<folder>f00000.txt"..., written by Python's
// zipfile; answers its exit status.
int makeZip(const std::string &zip, const std::string &folder, int count)
{
    return testsupport::runProgram({"/usr/bin/python3", "-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                    "    for i in range(int(sys.argv[3])):\n"
                                    "        z.writestr(sys.argv[2] + 'f%05d.txt' % i, 'entry %d' % i)\n",
                                    zip, folder, std::to_string(count)});
}

// From the first screen: the zip in alias is unarchived, and the walk waits
// for the list to be covered.
constexpr const char *kUnarchiveInAlias = "waitfor Photo Library\ntap Local\nwaitfor alias\ntap alias\nwaitfor many.zip\n"
                                          "tap many.zip\nwaitfor Would you unarchive\nalert Unarchive\n"
                                          "waitfor Unarchiving...\n";

// Documents/real with a zip of count entries, and Documents/alias a link to
// real; answers the zip's path (below real).
std::string linkedFolderWithZip(const std::string &docs, int count)
{
    EXPECT_FALSE(platform::fs::createDirectory(docs + "/real"));
    EXPECT_EQ(::symlink((docs + "/real").c_str(), (docs + "/alias").c_str()), 0);
    const std::string zip = docs + "/real/many.zip";
    EXPECT_EQ(makeZip(zip, "", count), 0);
    return zip;
}

// Lets the held archive go and, from the list above in edit mode, opens
// real: the extraction ends with every entry in real/many.
void endsWhole(testsupport::HeldWrite &held, const std::string &docs, int count)
{
    held.release();
    int refused = 0;
    auto t = testsupport::driveConsole("button Done\ntap real\nwaitgone Unarchiving... 600\nwaitfor \"many\" 60\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(platform::fs::contentsOfDirectory(docs + "/real/many").value_or(std::vector<std::string>{}).size(),
              size_t(count));
}

} // namespace

TEST_F(AppTest, BackAndLocalDuringAnExtractionShowTheOverlayAndASecondTapUnpacksNothing)
{
    launch();
    const std::string docs = CommonUtils::getDocFolderPath();
    const std::string zip = docs + "/big.zip";
    constexpr int kEntries = 2000;
    ASSERT_EQ(makeZip(zip, "big/", kEntries), 0);

    testsupport::HeldWrite held(zip);

    int refused = 0;
    auto t = testsupport::driveConsole("waitfor Photo Library\ntap Local\nwaitfor big.zip\ntap big.zip\n"
                                       "waitfor Would you unarchive\nalert Unarchive\nwaitfor Unarchiving...\n",
                                       &refused);
    EXPECT_EQ(refused, 0) << t;
    // A new list of the same folder is covered from its first screen.
    t = testsupport::driveConsole("back\nwaitfor Photo Library\ntap Local\nwaitfor Unarchiving...\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    t = testsupport::driveConsole("tap big.zip\nscreen\n", &refused);
    EXPECT_EQ(t.find("Would you unarchive"), std::string::npos) << t;
    EXPECT_NE(t.find("Unarchiving..."), std::string::npos) << t;

    held.release();
    t = testsupport::driveConsole("waitgone Unarchiving... 600\nwaitfor \"big\" 60\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(testsupport::readFile(docs + "/big/big/f01999.txt"), "entry 1999");
    EXPECT_EQ(platform::fs::contentsOfDirectory(docs + "/big/big").value_or(std::vector<std::string>{}).size(),
              size_t(kEntries));
    EXPECT_FALSE(platform::fs::existsAtPath(docs + "/big 2"));
}

// A folder is known by its real path: with "alias" a link to "real", the
// extraction started in alias covers the list of real too, a second start
// from there unpacks nothing, and a Delete of the folder being written, from
// the list that names it "real", is refused with a word. One folder results.
TEST_F(AppTest, AnExtractionReachedThroughALinkIsOneExtractionUnderEverySpelling)
{
    launch();
    const std::string docs = CommonUtils::getDocFolderPath();
    constexpr int kEntries = 500;
    linkedFolderWithZip(docs, kEntries);
    ASSERT_FALSE(HasFailure());

    // Held under the spelling the extraction reads it by.
    testsupport::HeldWrite held(docs + "/alias/many.zip");

    int refused = 0;
    auto t = testsupport::driveConsole(kUnarchiveInAlias, &refused);
    EXPECT_EQ(refused, 0) << t;
    // The other spelling's list is covered, and a tap there starts nothing.
    t = testsupport::driveConsole("back\nwaitfor real\ntap real\nwaitfor Unarchiving...\ntap many.zip\nscreen\n", &refused);
    EXPECT_EQ(t.find("Would you unarchive"), std::string::npos) << t;
    // The folder written into cannot be deleted from the list above it.
    t = testsupport::driveConsole("back\nwaitfor real\nbutton Edit\ntap real\nbutton Delete\nalert Delete\n"
                                  "waitfor holds a folder an archive is being unarchived into\nalert OK\n",
                                  &refused);
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::fs::existsAtPath(docs + "/real/many.zip"));

    endsWhole(held, docs, kEntries);
    EXPECT_FALSE(platform::fs::existsAtPath(docs + "/real/many 2"));
}

// A rename is a move: the folder an extraction writes into, reached through
// a link, keeps its name while the extraction runs (a rename from the list
// above is refused with a word), and the extraction ends whole.
TEST_F(AppTest, ARenameOfTheFolderAnExtractionWritesIntoIsRefusedWhateverItsSpelling)
{
    launch();
    const std::string docs = CommonUtils::getDocFolderPath();
    constexpr int kEntries = 200;
    const std::string zip = linkedFolderWithZip(docs, kEntries);
    ASSERT_FALSE(HasFailure());

    // Held under the real spelling; the extraction reads it through the link.
    testsupport::HeldWrite held(zip);

    int refused = 0;
    auto t = testsupport::driveConsole(std::string(kUnarchiveInAlias) + "back\nwaitfor real\nbutton Edit\nscreen\n", &refused);
    EXPECT_EQ(refused, 0) << t;
    // The row of "real" on the list above.
    const size_t at = t.rfind("  real");
    ASSERT_NE(at, std::string::npos) << t;
    const size_t lineStart = t.rfind('\n', at) + 1;
    const std::string row = t.substr(lineStart, t.find(' ', lineStart) - lineStart);
    // A rename let through would wait for the held write on the main
    // thread: it is then let go, so the rename fails the test, not hangs it.
    std::atomic<bool> answered{false};
    std::thread unblock([&] {
        while (!answered.load() && platform::FileCoordinator::waitingAccesses() < 2)
            std::this_thread::yield();
        if (!answered.load())
            held.release();
    });
    t = testsupport::driveConsole("accessory " + row + "\nwaitfor Rename\ntype 1 renamed\nalert Save\n"
                                  "waitfor holds a folder an archive is being unarchived into\nalert OK\n",
                                  &refused);
    answered = true;
    unblock.join();
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::fs::isDirectory(docs + "/real"));
    EXPECT_FALSE(platform::fs::existsAtPath(docs + "/renamed"));

    endsWhole(held, docs, kEntries);
}
