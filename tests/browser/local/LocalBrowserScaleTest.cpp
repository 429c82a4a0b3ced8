// The local browser on long folders and overlapping listings: a screen
// update draws the rows on screen only (its icons decoded once, not per
// row), and a listing read before the one shown never replaces it.
#include "LocalBrowserTestKit.h"

#include "browser/ListingSort.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "tests/support/common/GivenBackWatch.h"
#include "tests/support/common/HeldWrite.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>

namespace {

class LocalBrowserScale : public LocalBrowserTest {
protected:
    // A folder "many" of kLargeModelElements files: a listing the browser
    // counts as large.
    std::string largeFolder()
    {
        const std::string folder = mkdir("many");
        for (size_t i = 0; i < platform::kLargeModelElements; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/f%05zu.txt", i);
            std::ofstream(folder + name) << "x";
        }
        return folder;
    }
};

// How many table rows ("s.r  ...") a transcript printed.
size_t rowLines(const std::string &text)
{
    static const std::regex row(R"(^\d+\.\d+  )", std::regex::multiline);
    return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), row), std::sregex_iterator()));
}

// Lets a held listing go and takes the test hook away when a test ends,
// also when it stops half-way.
struct HeldListingCleanup {
    std::promise<void> &release;
    ~HeldListingCleanup()
    {
        try {
            release.set_value();
        } catch (const std::future_error &) {
        }
        LocalFolderListViewController::setListingReadHookForTesting(nullptr);
    }
};

// Holds the next listing on its thread, once it has read and sorted the
// folder, until release(); lets it go and takes the hook away when the test
// ends, also when it stops half-way.
class NextListingHold {
public:
    NextListingHold()
    {
        LocalFolderListViewController::setListingReadHookForTesting(
            [this, released = released_](uint64_t generation, const KQMetadataList &) {
                uint64_t none = 0;
                if (held_.compare_exchange_strong(none, generation)) released.wait();
            });
    }
    ~NextListingHold() { const HeldListingCleanup cleanup{release_}; }
    NextListingHold(const NextListingHold &) = delete;
    NextListingHold &operator=(const NextListingHold &) = delete;

    // The number of the listing held; 0 until one is.
    uint64_t held() const { return held_.load(); }
    void release() { release_.set_value(); }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::atomic<uint64_t> held_{0};
};

TEST_P(LocalBrowserScale, TwoRendersOfALongListDecodeItsIconsOnceNotPerRow)
{
    const std::string folder = docs + "/long";
    ASSERT_FALSE(platform::fs::createDirectory(folder));
    const char *kinds[] = {".txt", ".pdf", ".doc", ".mp3", ".zip"};
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d%s", i, kinds[i % 5]);
        ASSERT_FALSE(platform::fs::writeFileAtomically(folder + "/" + name, "x"));
    }
    show(folder);
    ASSERT_EQ(browser->contents()->size(), 2000u);

    const auto before = UIImage::decodeCount();
    auto t = drive("screen\nbutton Edit\nscreen\n");
    const auto decodes = UIImage::decodeCount() - before;
    EXPECT_EQ(refused, 0) << t;
    // The icons of five kinds, the check boxes and the rename button, each
    // at most once.
    EXPECT_LE(decodes, 10u) << t;
    // Each screen printed its visible rows, and said how many lie below.
    const size_t visible = browser->tableView()->indexPathsForVisibleRows().size();
    ASSERT_GT(visible, 0u);
    EXPECT_LT(visible, 100u);
    EXPECT_LE(rowLines(t), 4 * visible) << t; // the first screen, then one per command
    EXPECT_TRUE(contains(t, "0.0  {check_box.png} f0000.txt")) << t;
    EXPECT_TRUE(contains(t, "(" + std::to_string(2000 - visible) + " rows below)")) << t;

    // A row off screen is still reached: tapped by name, and waited for.
    t = drive("tap f0061.pdf\nwaitfor f0040.txt\n");
    EXPECT_EQ(refused, 0) << t;
    ASSERT_FALSE(browser->selectedItems().empty()) << t;
    EXPECT_EQ(browser->selectedItems().front(), folder + "/f0061.pdf");
    EXPECT_TRUE(contains(t, "0.40  {check_box.png} f0040.txt")) << t;
}

TEST_P(LocalBrowserScale, AnOlderListingLandingLateNeverReplacesTheNewerOne)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) write(name);
    show(docs);
    ASSERT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    // The next listing is held on its thread once it has read the folder.
    NextListingHold hold;

    const int before = browser->listingsFinished();
    browser->reloadContent();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return hold.held() != 0; }, 30));
    // The files move away; the newer listing sees the folder empty.
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) ASSERT_FALSE(platform::fs::removeItem(docs + "/" + name));
    browser->reloadContent();
    waitListed(before + 1);
    EXPECT_TRUE(names().empty());

    hold.release();
    waitListed(before + 2);
    EXPECT_TRUE(names().empty()) << "the older listing put back what it had read";
    EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), 0);
}

TEST_P(LocalBrowserScale, AListingStillReadingWhenItsFolderIsLeftGivesItsMemoryBackWhenItEnds)
{
    const std::string folder = largeFolder();
    show(docs);

    // The first listing of the opened folder is held on its thread once it
    // has read the folder; its records are watched.
    std::mutex mutex;
    bool holding = false;
    std::vector<std::weak_ptr<KQMetadata>> records;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LocalFolderListViewController::setListingReadHookForTesting(
        [&, released](uint64_t, const KQMetadataList &list) {
            {
                std::lock_guard lock(mutex);
                if (holding) return;
                holding = true;
                records.assign(list.begin(), list.end());
            }
            released.wait();
        });
    HeldListingCleanup cleanup{release};

    auto t = drive("tap many\n");
    std::weak_ptr<LocalFolderListViewController> left =
        std::dynamic_pointer_cast<LocalFolderListViewController>(nav->topViewController());
    ASSERT_FALSE(left.expired()) << t;
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            std::lock_guard lock(mutex);
            return holding;
        },
        30));
    ASSERT_EQ(records.size(), platform::kLargeModelElements);
    // The folder is left while its listing is held.
    t = drive("back\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(left.expired()) << "the browser outlived its screen";

    testsupport::GivenBackWatch given;
    given.watch(records);
    release.set_value();
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return given.givenBackAfterAllGone(); }, 30))
        << "the records the listing read were freed and their memory kept";
}

TEST_P(LocalBrowserScale, AListingWhoseFolderIsLeftBeforeItsRowsAreBuiltBuildsNone)
{
    // More entries than the spinner's threshold: the listing puts it up
    // through the main thread before it builds the rows.
    mkdir("many");
    for (size_t i = 0; i <= LocalFolderListViewController::kSpinnerThreshold; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%04zu.txt", i);
        std::ofstream(docs + "/many" + name) << "x";
    }
    show(docs);
    auto t = drive("tap many\n");
    auto child = std::dynamic_pointer_cast<LocalFolderListViewController>(nav->topViewController());
    ASSERT_TRUE(child) << t;
    waitListed(1, child);

    // Rows built for the folder left (the browser shown again lists its own).
    const std::string many = docs + "/many/";
    std::atomic<int> built{0};
    LocalFolderListViewController::setListingReadHookForTesting([&built, many](uint64_t, const KQMetadataList &list) {
        if (!list.empty() && list.front()->path.rfind(many, 0) == 0) ++built;
    });
    std::promise<void> nothingHeld;
    HeldListingCleanup cleanup{nothingHeld};
    // The listing reads the folder and waits for the main thread to put up
    // its spinner; the folder is left before the main thread turns.
    child->reloadContent();
    std::weak_ptr<LocalFolderListViewController> left = child;
    child.reset();
    nav->popViewControllerAnimated(true);
    ASSERT_TRUE(left.expired());
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [] {
            auto &pool = platform::dispatch::ThreadPool::shared();
            return pool.busyCount() == 0 && pool.pendingCount() == 0;
        },
        30));
    EXPECT_EQ(built.load(), 0) << "rows were built for a browser that had gone";
}

TEST_P(LocalBrowserScale, AFolderRowShowsItsItemCountWithoutReadingTheFolderOnTheMainThread)
{
    const std::string folder = docs + "/sub";
    ASSERT_FALSE(platform::fs::createDirectory(folder));
    for (const char *name : {"a.txt", ".hidden", "b.txt"})
        ASSERT_FALSE(platform::fs::writeFileAtomically(folder + "/" + name, "x"));
    show(docs);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), 0);

    // The rows are drawn again, as a scroll or a screen update does.
    browser->tableView()->reloadData();
    auto t = drive("screen\n");
    EXPECT_TRUE(contains(t, "3 items")) << t;
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the folder of a row was read to draw it";
    ::close(watch);
}

TEST_P(LocalBrowserScale, ALongListingIsSortedOffTheMainThreadWhenASortIsPickedAndWhenItLandsUnderAnotherSort)
{
    const std::string folder = largeFolder();
    show(folder);
    ASSERT_EQ(browser->contents()->size(), platform::kLargeModelElements);
    const int sortsOnMain = largeListingSortsOnMainThread().load();

    // The next listing is held on its thread once it has read and sorted
    // the folder by the sort then picked.
    NextListingHold hold;
    const int before = browser->listingsFinished();
    browser->reloadContent();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return hold.held() != 0; }, 30));

    // Name, descending, picked meanwhile: the rows shown are sorted again.
    browser->didPickSortTypeAndSortOrder(1, 2);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return names().front() == "f04999.txt"; }, 60));
    // The held listing lands sorted as it was read, and is sorted again.
    hold.release();
    waitListed(before + 1);
    EXPECT_EQ(names().front(), "f04999.txt");
    EXPECT_EQ(names().back(), "f00000.txt");
    EXPECT_EQ(largeListingSortsOnMainThread().load(), sortsOnMain) << "a long listing was sorted on the main thread";
}

// A folder is listed once as it opens, and again each time it shows again.
TEST_P(LocalBrowserScale, AFolderIsListedOnceAsItOpensAndAgainWhenItShowsAgain)
{
    write("sub/a.txt");
    show(docs);
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->listingsFinished(), 1);
    auto t = drive("tap sub\n");
    auto child = std::dynamic_pointer_cast<LocalFolderListViewController>(nav->topViewController());
    ASSERT_TRUE(child) << t;
    ASSERT_TRUE(settle());
    EXPECT_EQ(child->listingsFinished(), 1);
    EXPECT_EQ(browser->listingsFinished(), 1);
    drive("back\n");
    ASSERT_TRUE(settle());
    EXPECT_EQ(browser->listingsFinished(), 2);
}

// Select All and Delete of a large folder while the folder is listed again
// meanwhile (the new listing's records stand for the same files): every
// row goes with its file.
TEST_P(LocalBrowserScale, DeleteOfEveryRowLeavesNoneWhenAListingLandsWhileItRuns)
{
    const std::string folder = largeFolder();
    show(folder);
    auto t = drive("button Edit\nbutton Select All\n");
    ASSERT_EQ(browser->selectedItems().size(), platform::kLargeModelElements) << t;
    const std::vector<std::string> listed = names();
    // The Delete waits at the last file, the others gone.
    std::optional<testsupport::HeldWrite> held(std::in_place, folder + "/" + listed.back());
    t = drive("button Delete\nalert Delete\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !exists(folder + "/" + listed[listed.size() - 2]); }, 300))
        << t;
    relist();
    EXPECT_EQ(names(), std::vector<std::string>{listed.back()});
    held.reset();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return browser->selectedItems().empty() && !browser->view()->viewWithTag(LocalFolderListViewController::kCoverTag); },
        300));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(exists(folder + "/" + listed.back()));
    EXPECT_TRUE(names().empty()) << names().size() << " rows left, the first " << names().front();
    EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), 0);
}

// A listing that read the folder before a Delete ended lands after it: the
// rows of the removed files do not come back.
TEST_P(LocalBrowserScale, AListingReadBeforeADeleteEndedNeverBringsItsRowsBack)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) write(name);
    write("kept/inside.txt");
    show(docs);
    drive("button Edit\ntap a.txt\ntap b.txt\ntap c.txt\n");
    ASSERT_EQ(browser->selectedItems().size(), 3u);

    NextListingHold hold;
    browser->reloadContent();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return hold.held() != 0; }, 30));
    auto t = drive("button Delete\nalert Delete\n");
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return browser->selectedItems().empty() && !browser->view()->viewWithTag(LocalFolderListViewController::kCoverTag); },
        30))
        << t;
    EXPECT_EQ(names(), std::vector<std::string>{"kept"});
    hold.release();
    ASSERT_TRUE(settle());
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) EXPECT_FALSE(exists(docs + "/" + name));
    EXPECT_EQ(names(), std::vector<std::string>{"kept"});
    EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Idioms, LocalBrowserScale, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
