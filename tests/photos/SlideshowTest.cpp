// The slideshow: its timer (read through the Delay observer with instant
// waits), the order of slides with and without repeat, shuffle (seeded),
// slides that are not there yet, the music it asks for by persistent ID,
// and a tap that ends it. The settings screens: rows, the interval list,
// songs picked, Start that saves the settings file (read with plistutil)
// and cancel that does not.
#include "photos/SlideshowMusic.h"
#include "photos/SlideshowSettingsViewController.h"
#include "photos/SlideshowViewController.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIKit.h"
#include "platform/uikit/UITouch.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace platform;

namespace {

// One recorder is the delegate of both the slideshow and the settings screens. It only counts
// calls, so a test can tell one stop from two.
struct StopRecorder : SlideshowViewControllerDelegate, SlideshowSettingsViewControllerDelegate {
    int stops = 0;
    int plays = 0;
    void stopSlideshow(SlideshowViewController &) override { ++stops; }
    void playSlideshow(SlideshowSettingsViewController &) override { ++plays; }
};

// Stands in for the music library and player. The mutex covers asked, played and playedOnMain, so
// a test may read them while a lookup or playback call comes from another thread.
struct RecordingMusic : SlideshowMusic {
    std::mutex mutex;
    std::vector<uint64_t> library{7, 9, 5};
    std::vector<uint64_t> asked, played;
    bool playedOnMain = false;
    int stops = 0;
    int pickers = 0;
    std::vector<uint64_t> itemsWithPersistentIDs(const std::vector<uint64_t> &ids) override
    {
        std::lock_guard lock(mutex);
        asked = ids;
        std::vector<uint64_t> out;
        // Walks the library and not the wanted IDs, so the answer has the library's order and
        // names a song once even if it was asked for twice: asking for {5, 7, 5} gives {7, 5}.
        for (uint64_t id : library)
            if (std::find(ids.begin(), ids.end(), id) != ids.end())
                out.push_back(id);
        return out;
    }
    void playItemsRepeatingAll(const std::vector<uint64_t> &ids) override
    {
        std::lock_guard lock(mutex);
        played = ids;
        // Stored under the same lock as the songs, so whoever sees played filled also sees the
        // matching thread answer.
        playedOnMain = platform::dispatch::isMainThread();
    }
    void stop() override { ++stops; }
    void presentPicker(const std::shared_ptr<SlideshowSettingsViewController> &) override { ++pickers; }
};

class SlideshowTest : public ::testing::Test {
protected:
    // Sets repeat and shuffle to off explicitly, so the order tests start from known values and
    // turn on just what they need. The pictures are real JPEG files in the container, because the
    // slideshow loads them from disk. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override
    {
        pref = AppPreference::sharedAppPreference();
        pref->setValueForKey(PlistValue(false), kPrefSlideshowRepeat);
        pref->setValueForKey(PlistValue(false), kPrefSlideshowShuffle);
        SlideshowMusic::install(music);
        for (const char *name : {"a", "b", "c"}) {
            auto entry = std::make_shared<KQMetadata>();
            entry->name = std::string(name) + ".jpg";
            entry->path = container.home() + "/Documents/" + entry->name;
            entry->isLocalFile = true;
            ASSERT_TRUE(testsupport::makeJpeg(entry->path, 40, 30));
            files.push_back(entry);
        }
    }
    // Undoes the process-wide hooks. The timer test can leave early through an ASSERT with its
    // observer still set, and that observer refers to locals which are gone by then; its scale of
    // 0 would also carry over into later tests.
    void TearDown() override
    {
        SlideshowMusic::install(nullptr);
        Delay::setObserver(nullptr);
        Delay::setScale(1);
    }

    // A slideshow whose timer is stopped before it can tick, driven by hand.
    SlideshowViewControllerPtr manual(int start = 0, bool remote = false)
    {
        // The settings go in before view(), which creates the timer. The timer is stopped before
        // viewDidAppear and before any loop runs, so from here on slides change only when a test
        // calls transitSlide().
        auto show = std::make_shared<SlideshowViewController>();
        show->setDelegate(recorder);
        show->setFiles(files);
        show->setCurrentIndex(start);
        show->setPlayFromRemoteServer(remote);
        show->view();
        show->slideTimer()->invalidate();
        show->viewDidAppear(false);
        return show;
    }
    std::string shown(const SlideshowViewControllerPtr &show) const
    {
        // The first letter of the file name stands for the slide, "b.jpg" giving "b", and "-"
        // means that nothing is shown yet. Orders can then be compared as short strings.
        return show->shownEntry() ? show->shownEntry()->name.substr(0, 1) : "-";
    }

    testsupport::ScopedContainer container;
    std::shared_ptr<AppPreference> pref;
    std::shared_ptr<StopRecorder> recorder = std::make_shared<StopRecorder>();
    std::shared_ptr<RecordingMusic> music = std::make_shared<RecordingMusic>();
    KQMetadataList files;
};

TEST_F(SlideshowTest, TimerWaitsIntervalPlusOneOrFourSecondsWhenUnset)
{
    // The wait is the stored interval plus one second: 20 gives 21 and 2 gives 3. With nothing
    // stored the interval counts as 3, which gives 4.
    struct Case {
        std::optional<int> interval;
        double seconds;
    } cases[] = {{std::nullopt, 4}, {3, 4}, {20, 21}, {2, 3}};
    // Scale 0 makes the waits end at once, while the observer is still told the full length in
    // seconds.
    Delay::setScale(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        if (c.interval)
            pref->setValueForKey(PlistValue(*c.interval), kPrefSlideshowInterval);
        else
            pref->removeValueForKey(kPrefSlideshowInterval);
        // The lock lets the waits be reported from a thread other than the one running the test.
        std::mutex mutex;
        std::vector<double> waits;
        Delay::setObserver([&](double s) {
            std::lock_guard lock(mutex);
            waits.push_back(s);
        });
        // The recorder is shared by the cases, and the wait below needs the count to reach exactly
        // 1 again.
        recorder->stops = 0;
        auto show = std::make_shared<SlideshowViewController>();
        show->setDelegate(recorder);
        show->setFiles(files);
        show->view();
        show->viewDidAppear(false);
        // Has to be read before the loop runs, since the slideshow drops its timer when it ends.
        EXPECT_EQ(show->slideTimer()->timeInterval(), c.seconds);
        // The timer shows b and c, then ends the slideshow at the end.
        ASSERT_TRUE(MainLoop::runUntil([&] { return recorder->stops == 1; }, 30));
        EXPECT_EQ(shown(show), "c");
        EXPECT_FALSE(show->slideTimer());
        // Taken out before waits and mutex, which the observer holds by reference, go out of scope
        // at the end of this pass.
        Delay::setObserver(nullptr);
        std::lock_guard lock(mutex);
        // One wait before b, one before c and one before the tick that finds no slide left.
        ASSERT_GE(waits.size(), 3u);
        for (double w : waits)
            EXPECT_EQ(w, c.seconds);
    }
}

TEST_F(SlideshowTest, InOrderFromTheCurrentIndexEndsOrRepeats)
{
    // Starting at index 1 without repeat shows b and c and then ends; a, which lies before the
    // start, is not fetched afterwards.
    auto once = manual(1);
    EXPECT_EQ(shown(once), "b");
    once->transitSlide();
    EXPECT_EQ(shown(once), "c");
    once->transitSlide();
    EXPECT_TRUE(once->isStopped());
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(music->stops, 1);
    // A tick that comes after the end must do nothing, or the delegate would be told to close the
    // slideshow twice.
    once->transitSlide();
    EXPECT_EQ(recorder->stops, 1);

    pref->setValueForKey(PlistValue(true), kPrefSlideshowRepeat);
    auto repeated = manual(1);
    std::string seen = shown(repeated);
    // Four steps from b wrap past the last index back to 0: c, a, b, c, which with the first slide
    // makes "bcabc".
    for (int i = 0; i < 4; ++i) {
        repeated->transitSlide();
        seen += shown(repeated);
    }
    EXPECT_EQ(seen, "bcabc");
    EXPECT_FALSE(repeated->isStopped());
    // The image on screen is the last one, cross-faded in.
    ASSERT_TRUE(repeated->slideImgView());
    EXPECT_EQ(repeated->slideImgView()->alpha(), 1);
    EXPECT_TRUE(repeated->slideImgView()->image());
}

TEST_F(SlideshowTest, ShuffleNeverDrawsTheLastRemainingWhileTwoOrMoreRemain)
{
    pref->setValueForKey(PlistValue(true), kPrefSlideshowShuffle);
    struct Case {
        // The expected orders fit an index of random % (n - 1) while n slides, two or more,
        // remain. With 1 and three left, 1 % 2 picks b; with a and c left, 1 % 1 picks a; c comes
        // last. 1000001 is odd and gives the same, whereas a plain % 3 would pick c first.
        uint32_t random;
        std::string order;
    } cases[] = {{0, "abc"}, {1, "bac"}, {1000001, "bac"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.random);
        auto show = std::make_shared<SlideshowViewController>();
        show->setDelegate(recorder);
        show->setFiles(files);
        show->setRandomSource([r = c.random] { return r; });
        show->view();
        show->slideTimer()->invalidate();
        show->viewDidAppear(false);
        std::string seen = shown(show);
        for (int i = 0; i < 2; ++i) {
            show->transitSlide();
            seen += shown(show);
        }
        EXPECT_EQ(seen, c.order);
        // The three slides shown have used up the list, so without repeat the next step ends the
        // slideshow instead of drawing again.
        EXPECT_TRUE(show->shuffleFiles().empty());
        show->transitSlide();
        EXPECT_TRUE(show->isStopped());
    }

    // With repeat the list refills: every cycle shows each image once.
    pref->setValueForKey(PlistValue(true), kPrefSlideshowRepeat);
    auto show = std::make_shared<SlideshowViewController>();
    show->setFiles(files);
    uint32_t seed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps on overflow, give the same sequence on
    // each run, so a failure can be repeated.
    show->setRandomSource([&seed] { return seed = seed * 1103515245u + 12345u; });
    show->view();
    show->slideTimer()->invalidate();
    show->viewDidAppear(false);
    std::string seen = shown(show);
    // The first slide plus eight steps make nine, three full cycles of three.
    for (int i = 0; i < 8; ++i) {
        show->transitSlide();
        seen += shown(show);
    }
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::string part = seen.substr(cycle * 3, 3);
        // Sorting removes the order within a cycle, which is free; a slide shown twice in one
        // cycle would give something like "aab".
        std::sort(part.begin(), part.end());
        EXPECT_EQ(part, "abc") << seen;
    }
}

TEST_F(SlideshowTest, ShuffleIsIgnoredForRemoteImages)
{
    pref->setValueForKey(PlistValue(true), kPrefSlideshowShuffle);
    for (auto &entry : files)
        entry->localPath = entry->path; // the cached copies
    auto show = std::make_shared<SlideshowViewController>();
    show->setFiles(files);
    show->setPlayFromRemoteServer(true);
    // With shuffle in force this source would give b, then a, as in the shuffle test. In plain
    // order the slide after one step is b, so the check below tells the two apart.
    show->setRandomSource([] { return 1u; });
    show->view();
    show->slideTimer()->invalidate();
    show->viewDidAppear(false);
    show->transitSlide();
    EXPECT_EQ(shown(show), "b");
}

TEST_F(SlideshowTest, MissingSlideIsTriedAgainAtTheNextTick)
{
    // Remote: b is not downloaded yet.
    files[0]->localPath = files[0]->path;
    // A remote slideshow reads localPath, so b counts as missing although its file at path exists.
    files[1]->localPath = container.home() + "/Library/Caches/b.jpg";
    files[2]->localPath = files[2]->path;
    auto show = manual(0, true);
    EXPECT_EQ(shown(show), "a");
    // The first step moves the index to b and finds no file, so a stays on screen. The second
    // tries b again and does not skip ahead to c.
    show->transitSlide();
    show->transitSlide();
    EXPECT_EQ(shown(show), "a");
    EXPECT_EQ(show->currentIndex(), 1);
    // copyItem answers something that tests false on success, hence ASSERT_FALSE; removeItem below
    // does the same.
    ASSERT_FALSE(fs::copyItem(files[1]->path, files[1]->localPath));
    show->transitSlide();
    EXPECT_EQ(shown(show), "b");
    show->transitSlide();
    EXPECT_EQ(shown(show), "c");

    // Local: a file removed meanwhile holds the slideshow at it.
    auto local = manual(0);
    // Removed only after the slideshow has started. The cached copy of b still exists, so staying
    // at a also shows that a local slideshow goes by path and not by localPath.
    ASSERT_FALSE(fs::removeItem(files[1]->path));
    local->transitSlide();
    EXPECT_EQ(shown(local), "a");
    EXPECT_FALSE(local->isStopped());
}

TEST_F(SlideshowTest, MusicPlaysTheChosenSongsTheLibraryHolds)
{
    pref->setValueForKey(PlistValue(true), kPrefSlideshowEnableMusic);
    // Of this list 5, 17 and 99 remain: 017 is read as decimal, while junk, 0x10, the empty item,
    // 0 and the last number, one more than 64 bits hold, are skipped.
    pref->setValueForKey(PlistValue("5,junk,0x10,017,,0,99,18446744073709551616"), kPrefSlideshowMusics);
    auto show = manual(0);
    // The songs arrive while the loop runs, after manual() has returned. The predicate holds the
    // lock just for its look, so the player can store the list in between.
    ASSERT_TRUE(MainLoop::runUntil(
        [&] {
            std::lock_guard lock(music->mutex);
            return !music->played.empty();
        },
        30));
    std::lock_guard lock(music->mutex);
    EXPECT_EQ(music->asked, (std::vector<uint64_t>{5, 17, 99}));
    // In the library's order, only what it holds.
    EXPECT_EQ(music->played, (std::vector<uint64_t>{5}));
    EXPECT_TRUE(music->playedOnMain);
}

TEST(SlideshowMusicIDs, ParseInBaseTenAndSkipJunk)
{
    // An item counts only if it is digits from end to end: a sign, a space or a hex prefix drops
    // it whole. Zero is dropped too, and a number above the largest 64-bit value is left out, not
    // cut down to that value.
    struct Case {
        std::string text;
        std::vector<uint64_t> ids;
    } cases[] = {
        {"", {}},
        {"12,34", {12, 34}},
        {"0x1F,017,-3,+4, 5,6 ,7", {17, 7}},
        {"18446744073709551615,18446744073709551616", {18446744073709551615ull}},
        {",,0,abc,", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SlideshowMusic::parseMusicIDs(c.text), c.ids);
    }
    EXPECT_EQ(SlideshowMusic::formatMusicIDs({1, 18446744073709551615ull, 3}), "1,18446744073709551615,3");
    EXPECT_EQ(SlideshowMusic::formatMusicIDs({}), "");
}

TEST_F(SlideshowTest, ATapEndsTheSlideshow)
{
    auto show = manual(0);
    {
        // The touch must land on something, or lifting the finger would prove nothing about the
        // tap.
        UIFingers finger(show->view(), {CGPointMake(10, 10)});
        ASSERT_TRUE(finger.touchedSomething());
        finger.lift();
    }
    EXPECT_TRUE(show->isStopped());
    EXPECT_EQ(recorder->stops, 1);
}

// --- Settings screens ---

class SlideshowSettingsTest : public SlideshowTest {
protected:
    // Presents the screen in a navigation controller over a host, because dismiss() needs a
    // presenter to return to. drain() lets the work queued by the presentation finish. A second
    // call replaces nav, host and window, so tests read host after the latest call.
    std::shared_ptr<SlideshowSettingsViewController> settings(bool remote)
    {
        auto screen = std::make_shared<SlideshowSettingsViewController>(UITableViewStyle::Grouped);
        screen->setDelegate(recorder);
        screen->setPlayFromRemoteServer(remote);
        nav = UINavigationController::create(screen);
        host = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        host->presentViewControllerAnimatedCompletion(nav, false);
        MainLoop::drain();
        return screen;
    }
    std::string detail(const std::shared_ptr<UITableViewController> &screen, int section, int row)
    {
        auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath{section, row});
        return cell ? cell->detailTextLabel()->text() : "(no cell)";
    }
    // Reads the preference from the file on disk and not from memory, which is how a test tells a
    // saved change from one that is merely set. A missing key gives "(absent)".
    std::string storedFileValue(const std::string &key)
    {
        // If plistutil fails with the -f option, a second call leaves the output format to it.
        auto xml = testsupport::runProgramCollecting({"plistutil", "-i", AppPreference::prefFilePath(), "-f", "xml"});
        if (xml.exitCode != 0)
            xml = testsupport::runProgramCollecting({"plistutil", "-i", AppPreference::prefFilePath()});
        const size_t at = xml.out.find("<key>" + key + "</key>");
        if (at == std::string::npos)
            return "(absent)";
        // The 11 is the length of "<key>" plus "</key>", so the search starts right behind the key
        // and finds the tag of its value.
        const size_t start = xml.out.find('<', at + key.size() + 11);
        const size_t end = xml.out.find('>', start);
        std::string value = xml.out.substr(start, end - start + 1);
        // A boolean is complete as a tag, such as "<true/>". A number or string gets its text
        // added, so 20 comes back as "<integer>20".
        if (value == "<integer>" || value == "<string>")
            value += xml.out.substr(end + 1, xml.out.find('<', end) - end - 1);
        return value;
    }

    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UIViewController> host;
    std::shared_ptr<UIWindow> window;
};

TEST_F(SlideshowSettingsTest, RowsShowTheStoredValuesAndShuffleOnlyForLocalImages)
{
    pref->removeValueForKey(kPrefSlideshowInterval);
    pref->setValueForKey(PlistValue(""), kPrefSlideshowMusics);
    auto local = settings(false);
    auto table = local->tableView();
    EXPECT_EQ(local->title(), "Slideshow");
    EXPECT_EQ(table->numberOfRowsInSection(0), 5);
    EXPECT_EQ(detail(local, 0, 0), "3 seconds");
    // The shipped empty list counts as no music.
    EXPECT_EQ(detail(local, 0, 3), "No music");
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{1, 0})->textLabel()->text(), "Start Slideshow");

    auto remote = settings(true);
    EXPECT_EQ(remote->tableView()->numberOfRowsInSection(0), 4);
}

TEST_F(SlideshowSettingsTest, IntervalListMarksAndStoresTheChoice)
{
    pref->setValueForKey(PlistValue(5), kPrefSlideshowInterval);
    auto list = std::make_shared<SlideshowIntervalViewController>(UITableViewStyle::Grouped);
    auto table = list->tableView();
    // The list stands in no window here, so the table is told directly to load its rows.
    table->reloadData();
    // Draws the five rows as a string with x for a checkmark, so a second mark or a missing one
    // shows up as well as a wrong one.
    auto marked = [&] {
        std::string out;
        for (int r = 0; r < 5; ++r)
            out += table->cellForRowAtIndexPath(NSIndexPath{0, r})->accessoryType() ==
                           UITableViewCellAccessoryType::Checkmark
                       ? "x"
                       : ".";
        return out;
    };
    EXPECT_EQ(marked(), "..x..");
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath{0, 4})->textLabel()->text(), "20 seconds");
    // The tap moves the mark from row 2 to row 4 and stores 20 at once, without a separate
    // confirmation.
    ASSERT_TRUE(table->simulateTapRow(NSIndexPath{0, 4}));
    EXPECT_EQ(marked(), "....x");
    EXPECT_EQ(pref->integerForKey(kPrefSlideshowInterval), 20);
}

TEST_F(SlideshowSettingsTest, PickedSongsReplaceTheListAndPickingNoneKeepsIt)
{
    auto screen = settings(false);
    ASSERT_TRUE(screen->tableView()->simulateTapRow(NSIndexPath{0, 3}));
    EXPECT_EQ(music->pickers, 1);
    // The recording picker shows nothing, so the test delivers the choice itself. The largest
    // 64-bit ID checks that IDs are stored digit for digit.
    screen->mediaPickerDidPickMediaItems({12, 18446744073709551615ull});
    EXPECT_EQ(pref->stringForKey(kPrefSlideshowMusics), "12,18446744073709551615");
    EXPECT_EQ(detail(screen, 0, 3), "2 songs");
    screen->mediaPickerDidPickMediaItems({});
    EXPECT_EQ(pref->stringForKey(kPrefSlideshowMusics), "12,18446744073709551615");
}

TEST_F(SlideshowSettingsTest, StartSavesTheSettingsFileAndCancelDoesNot)
{
    // Puts the starting value into the file first, so that the check after cancel has something to
    // compare with.
    ASSERT_TRUE(pref->save());
    auto screen = settings(false);
    auto repeatSwitch = std::dynamic_pointer_cast<UISwitch>(
        screen->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 1})->accessoryView());
    ASSERT_TRUE(repeatSwitch);
    const bool before = pref->boolForKey(kPrefSlideshowRepeat);
    repeatSwitch->setOn(!before);
    // In UIKit, setOn from code sends no event, so the change a finger would cause is sent by
    // hand; the screen stores the value on that event.
    repeatSwitch->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(pref->boolForKey(kPrefSlideshowRepeat), !before);

    // Cancel: the change stays in memory only.
    screen->dismiss();
    MainLoop::drain();
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_EQ(storedFileValue(kPrefSlideshowRepeat), before ? "<true/>" : "<false/>");
    EXPECT_EQ(recorder->plays, 0);

    // Start: saved, closed, and the delegate plays.
    auto again = settings(false);
    // The switch is not touched again: memory still holds the flipped value from the cancelled
    // screen, and Start writes it. With repeat off at first, the file reads "<false/>" after
    // cancel and "<true/>" now.
    ASSERT_TRUE(again->tableView()->simulateTapRow(NSIndexPath{1, 0}));
    MainLoop::drain();
    EXPECT_EQ(recorder->plays, 1);
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_EQ(storedFileValue(kPrefSlideshowRepeat), before ? "<false/>" : "<true/>");
}

} // namespace
