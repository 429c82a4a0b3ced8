// The music library over "Library/Music Library": facts from the files,
// persistent IDs that are the FNV-1a hash of the relative path (stable, never
// 0), non-audio files left out, and the picker's choices and cancel.
#include "platform/foundation/Container.h"
#include "platform/media/MPMediaLibrary.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Keeps one list of titles for each pick, in the order handed over, so that an empty pick is still
// an entry and differs from no pick at all.
struct PickRecorder : MPMediaPickerControllerDelegate {
    std::vector<std::vector<std::string>> picks;
    int cancels = 0;
    void mediaPickerDidPickMediaItems(MPMediaPickerController &, const std::vector<MPMediaItemPtr> &items) override
    {
        std::vector<std::string> titles;
        for (auto &item : items)
            titles.push_back(item->title);
        picks.push_back(titles);
    }
    void mediaPickerDidCancel(MPMediaPickerController &) override { ++cancels; }
};

class MusicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The container member is constructed before SetUp runs, so the folder is looked up while
        // the scoped container is in place.
        folder = MPMediaLibrary::libraryFolder();
        std::filesystem::create_directories(folder + "/Album Ä");
        // Five files are made, three of which become items. Only this one is given a title and an
        // artist, and its folder name has a space and a non-ASCII letter, so the ID is also
        // checked on a path of more than plain ASCII.
        mediatest::makeTone(folder + "/Album Ä/Morning.mp3", 2.5, "Morning Song", "The Band");
        mediatest::makeTone(folder + "/plain.m4a", 1.5);
        mediatest::makeMp3WithCover(folder + "/covered.mp3", 1);
        mediatest::makeMovie(folder + "/clip.mp4", 1);
        std::ofstream(folder + "/notes.txt") << "not music\n";
    }
    testsupport::ScopedContainer container;
    std::string folder;
};

TEST_F(MusicLibraryTest, ItemsCarryTheirFactsAndIDsHashTheirRelativePaths)
{
    EXPECT_EQ(folder, platform::Container::shared().libraryPath() + "/Music Library");
    auto items = MPMediaLibrary::items();
    ASSERT_EQ(items.size(), 3u) << "the movie, the text and the cover picture are no items";
    // The items come in the order of their relative paths: "Album Ä/Morning.mp3", "covered.mp3",
    // "plain.m4a". The indexes 0, 1 and 2 in the picker tests rely on it.
    EXPECT_EQ(items[0]->relativePath, "Album Ä/Morning.mp3");
    EXPECT_EQ(items[0]->title, "Morning Song");
    EXPECT_EQ(items[0]->artist, "The Band");
    EXPECT_NEAR(items[0]->playbackDuration, mediatest::ffprobeDuration(items[0]->assetURL), 0.05);
    EXPECT_EQ(items[1]->relativePath, "covered.mp3");
    EXPECT_FALSE(items[1]->artwork.empty());
    EXPECT_EQ(items[2]->title, "plain") << "no title tag: the file's name";
    EXPECT_TRUE(items[2]->artwork.empty());

    // FNV-1a 64 of the relative path's bytes: known values.
    EXPECT_EQ(MPMediaLibrary::persistentIDForRelativePath(""), 14695981039346656037ull);
    // The empty path gives the hash's bare start value; "a" adds one round of XOR and
    // multiplication, and "foobar" adds six, where the order of the bytes counts.
    EXPECT_EQ(MPMediaLibrary::persistentIDForRelativePath("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(MPMediaLibrary::persistentIDForRelativePath("foobar"), 0x85944171f73967e8ull);
    for (auto &item : items) {
        EXPECT_EQ(item->persistentID, MPMediaLibrary::persistentIDForRelativePath(item->relativePath));
        EXPECT_NE(item->persistentID, 0u);
        auto found = MPMediaLibrary::itemForPersistentID(item->persistentID);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->assetURL, item->assetURL);
    }
    // An ID that belongs to none of the three songs gives an empty pointer.
    EXPECT_FALSE(MPMediaLibrary::itemForPersistentID(12345));
}

// The picker's own list: with multiple picking a tap checks or unchecks a
// song and Done hands over the checked ones in the library's order (none
// checked: an empty pick); without it a tap picks that song at once.
TEST_F(MusicLibraryTest, ThePickersListChecksSongsAndDoneHandsThemOver)
{
    auto recorder = std::make_shared<PickRecorder>();
    auto multiple = MPMediaPickerController::create();
    multiple->setDelegate(recorder);
    multiple->setAllowsPickingMultipleItems(true);
    multiple->view();
    ASSERT_EQ(multiple->listedItems().size(), 3u);
    // Tapped in the order 2, 0, and then 1 twice, which checks and unchecks it. Songs 0 and 2 stay
    // checked and are handed over as 0, 2, not in the order of the taps.
    multiple->tapItemAtIndex(2);
    multiple->tapItemAtIndex(0);
    multiple->tapItemAtIndex(1);
    multiple->tapItemAtIndex(1);
    multiple->tapItemAtIndex(7); // no such row
    EXPECT_TRUE(multiple->isItemChecked(0));
    EXPECT_FALSE(multiple->isItemChecked(1));
    EXPECT_TRUE(multiple->isItemChecked(2));
    // Taps alone report nothing while multiple picking is on; the pick waits for done().
    EXPECT_TRUE(recorder->picks.empty());
    multiple->done();
    auto single = MPMediaPickerController::create();
    single->setDelegate(recorder);
    // This picker is tapped without a call of view() first, so its rows must not depend on that
    // call. The tap is a pick, not a check, and leaves the row unchecked.
    single->tapItemAtIndex(1);
    EXPECT_FALSE(single->isItemChecked(1));
    auto none = MPMediaPickerController::create();
    none->setDelegate(recorder);
    none->setAllowsPickingMultipleItems(true);
    none->done();
    none->cancel();
    const auto items = MPMediaLibrary::items();
    // All three pickers report to one recorder, so the lists stand in the order of the picks: two
    // songs from done(), one from the single tap, and the empty one.
    EXPECT_EQ(recorder->picks, (std::vector<std::vector<std::string>>{{items[0]->title, items[2]->title}, {items[1]->title}, {}}));
    EXPECT_EQ(recorder->cancels, 1);
}

TEST_F(MusicLibraryTest, ThePickerHandsOverTheChosenItemsOrACancel)
{
    auto items = MPMediaLibrary::items();
    ASSERT_EQ(items.size(), 3u);
    auto recorder = std::make_shared<PickRecorder>();
    auto picker = MPMediaPickerController::create();
    picker->setDelegate(recorder);
    // An unknown ID alone is refused and reaches no delegate: the picks compared below have no
    // entry for it.
    EXPECT_FALSE(picker->pickItemsForTesting({999}));
    // Without multiple picking only the first of the given IDs is handed over, here "plain".
    EXPECT_TRUE(picker->pickItemsForTesting({items[2]->persistentID, items[0]->persistentID}));
    picker->setAllowsPickingMultipleItems(true);
    // The unknown ID is passed over and the others are kept in the order given, "plain" before
    // "Morning Song". This differs from done(), which follows the library's order.
    EXPECT_TRUE(picker->pickItemsForTesting({999, items[2]->persistentID, items[0]->persistentID}));
    picker->cancelForTesting();
    EXPECT_EQ(recorder->picks, (std::vector<std::vector<std::string>>{{"plain"}, {"plain", "Morning Song"}}));
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_EQ(picker->listedItems().size(), 3u);
}

} // namespace
