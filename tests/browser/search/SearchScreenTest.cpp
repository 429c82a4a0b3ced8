/*
 * Checks a live search screen against real files: the fixture builds a small documents tree, opens
 * the screen on its Reports folder and lets console commands type and tap. Hits for the folder
 * itself are in place when a typing command returns, while those from subfolders and from
 * elsewhere come in batches through the main loop. Tests of the latter two therefore run that
 * loop, either until enough hits are in or until the thread pool is idle, before they compare
 * names. A second fixture backdates the folders, so that tests can change files between two
 * searches of one session.
 */
#include "browser/SearchViewController.h"

#include "platform/console/Console.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/CommonUtils.h"

#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/GivenBackWatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

class SearchScreen : public ::testing::TestWithParam<UIUserInterfaceIdiom>, protected testsupport::ConsoleScreen {
protected:
    // Idiom and locale are set before the screen exists, so that it is built for the idiom under
    // test and dates have one fixed form to compare with.
    void SetUp() override
    {
        UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
        platform::Locale::setCurrentLocaleIdentifierForTesting(std::string("en_US"));
        docs = CommonUtils::getDocFolderPath();
        // The entries cover hits in Reports and below it, a sibling folder whose path begins with
        // the same letters, dot names that must stay out, a match in the middle of a name
        // (strange.repx) and names that need case folding beyond ASCII.
        for (const char *f : {"Reports/rep-a.txt", "Reports/deep/rep-deep.txt", "Reports/deep/other.txt",
                              "Reports2/rep-sibling.txt", "rep-top.txt", ".hidden/rep-h.txt", "Reports/.rep-dot",
                              "Reports/strange.repx", "Äpfel/äpfel.txt"})
            write(f, "12345");
        screen = std::make_shared<SearchViewController>(docs + "/Reports");
        nav = UINavigationController::create(screen);
        show(nav);
    }
    // The locale is set through a static call and would outlast the test, so it is put back here
    // along with the interface.
    void TearDown() override
    {
        screen->cancelSearch();
        resetInterface();
        platform::Locale::setCurrentLocaleIdentifierForTesting(std::nullopt);
    }
    // Both calls report a failure as true, hence ASSERT_FALSE. The parent is the path up to its
    // last slash: docs itself for "rep-top.txt", docs/Reports/deep for "Reports/deep/other.txt". A
    // failed assertion leaves this helper only, not the test that called it.
    void write(const std::string &relative, const std::string &contents)
    {
        std::string path = docs + "/" + relative;
        ASSERT_FALSE(platform::fs::createDirectory(path.substr(0, path.rfind('/'))));
        ASSERT_FALSE(platform::fs::writeFileAtomically(path, contents));
    }
    // The set drops order and repeats, so tests need not know the order of a listing, but two hits
    // of one name in different folders count as one.
    static std::set<std::string> names(const KQMetadataList &list)
    {
        std::set<std::string> out;
        for (const auto &hit : list)
            out.insert(hit->name);
        return out;
    }
    // Adds up both background sections and returns false if the sum stays below count until the
    // time limit. Further hits may still be on their way when it returns true; waitForTheWalks
    // waits for the end.
    bool waitForBackgroundHits(size_t count)
    {
        return platform::MainLoop::runUntil(
            [&] { return screen->resultInSubFolders().size() + screen->resultInElseWhere().size() >= count; }, 60);
    }

    // Until the walks have ended and handed over every batch.
    static void waitForTheWalks()
    {
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [] {
                platform::MainLoop::drain();
                auto &pool = platform::dispatch::ThreadPool::shared();
                return pool.busyCount() == 0 && pool.pendingCount() == 0;
            },
            60));
        // A walk may post its last batch after the drain above and finish before the counts are
        // read; this second drain runs that batch.
        platform::MainLoop::drain();
    }

    // Declared first, so it is built before the screen and navigation controller members and
    // destroyed after them.
    testsupport::ScopedContainer container;
    std::string docs;
    std::shared_ptr<SearchViewController> screen;
    std::shared_ptr<UINavigationController> nav;
};

TEST_P(SearchScreen, TypingShowsThisFolderAtOnceThenTheOtherSections)
{
    auto t = drive("type 1 rep\n");
    EXPECT_EQ(refused, 0) << t;
    // The current folder is listed before the call returns; hidden entries never.
    EXPECT_EQ(names(screen->resultInThisFolder()), (std::set<std::string>{"rep-a.txt", "strange.repx"}));
    EXPECT_TRUE(has(t, "[In this folder:]")) << t;

    ASSERT_TRUE(waitForBackgroundHits(4));
    EXPECT_EQ(names(screen->resultInSubFolders()), std::set<std::string>{"rep-deep.txt"});
    // The sibling "Reports2" is elsewhere, not below "Reports".
    EXPECT_EQ(names(screen->resultInElseWhere()), (std::set<std::string>{"Reports", "Reports2", "rep-sibling.txt", "rep-top.txt"}));

    // Builds the expected date text with medium date and short time, the form the rows use; it
    // matches because SetUp fixed the locale.
    platform::DateFormatter formatter;
    formatter.setDateStyle(platform::DateFormatter::Style::Medium);
    formatter.setTimeStyle(platform::DateFormatter::Style::Short);
    auto stamp = platform::fs::attributesOfItem(docs + "/Reports/deep/rep-deep.txt")->modificationDate;
    t = drive("screen\n");
    EXPECT_TRUE(has(t, "# Search")) << t;
    EXPECT_TRUE(has(t, "field: [rep]")) << t;
    EXPECT_TRUE(has(t, "[In subfolders:]")) << t;
    EXPECT_TRUE(has(t, "[Elsewhere:]")) << t;
    // Section 1 is the subfolders, row 0 its single hit. The file's 5 bytes are 5 / 1024 = 0.0049
    // KB, shown as 0.00.
    EXPECT_TRUE(has(t, "1.0  rep-deep.txt  " + formatter.stringFromDate(stamp) + "  0.00 KB")) << t;
    auto folderRow = std::find_if(screen->resultInElseWhere().begin(), screen->resultInElseWhere().end(),
                                  [](const auto &h) { return h->name == "Reports2"; });
    // Stops the test before the end iterator would be dereferenced below.
    ASSERT_NE(folderRow, screen->resultInElseWhere().end());
    // A folder's row shows its place below the documents folder.
    EXPECT_NE(t.find("Reports2  " + formatter.stringFromDate((*folderRow)->timestamp.value()) + "  /Reports2\n"), std::string::npos) << t;
}

TEST_P(SearchScreen, AHitInThisFolderShowsItsDateAndSize)
{
    // 5000 / 1024 = 4.883, so the row must read 4.88 KB.
    write("Reports/rep-big.txt", std::string(5000, 'x'));
    // Written for its parent: the file makes rep-dir exist, while its own name does not match the
    // key.
    write("Reports/rep-dir/inside.txt", "");
    auto t = drive("type 1 rep-\n");
    EXPECT_EQ(refused, 0) << t;
    platform::DateFormatter formatter;
    formatter.setDateStyle(platform::DateFormatter::Style::Medium);
    formatter.setTimeStyle(platform::DateFormatter::Style::Short);
    // A missing item makes value() throw, which fails the test at once instead of comparing
    // made-up attributes.
    auto attributes = [&](const std::string &relative) { return platform::fs::attributesOfItem(docs + "/" + relative).value(); };
    auto big = attributes("Reports/rep-big.txt");
    auto dir = attributes("Reports/rep-dir");
    // A row of this folder ("0.r  name  date  size"), whatever its place.
    auto row = [&](const std::string &text) { return t.find("  " + text + "\n") != std::string::npos; };
    EXPECT_TRUE(row("rep-big.txt  " + formatter.stringFromDate(big.modificationDate) + "  4.88 KB")) << t;
    EXPECT_TRUE(row("rep-dir  " + formatter.stringFromDate(dir.modificationDate) + "  /Reports/rep-dir")) << t;
    // The record a row on screen stands for carries the item's size, date and kind.
    for (const auto &hit : screen->resultInThisFolder()) {
        SCOPED_TRACE(hit->name);
        auto item = attributes("Reports/" + hit->name);
        EXPECT_EQ(hit->path, docs + "/Reports/" + hit->name);
        EXPECT_EQ(hit->fileSizeInBytes, item.size);
        EXPECT_EQ(hit->timestamp, std::optional<platform::Date>(item.modificationDate));
        EXPECT_EQ(hit->isDir, item.isDirectory);
    }
}

// The key "r" matches many names that lack "rep-s", such as "Reports" and "other.txt", so a single
// late batch of the first search would show up in the loop over the lists.
TEST_P(SearchScreen, EachKeystrokeStartsOverAndADotClears)
{
    drive("type 1 r\n");
    drive("type 1 rep-s\n");
    ASSERT_TRUE(waitForBackgroundHits(1));
    // Only hits of the last text ever arrive: the earlier searches were
    // cancelled on the main queue before any of their later batches.
    for (const KQMetadataList &list : {screen->resultInThisFolder(), screen->resultInSubFolders(), screen->resultInElseWhere()})
        for (const auto &hit : list)
            EXPECT_NE(hit->name.find("rep-s"), std::string::npos) << hit->name;
    EXPECT_EQ(names(screen->resultInElseWhere()), std::set<std::string>{"rep-sibling.txt"});

    // A lone dot counts as no key: the search ends and all three sections are emptied, unlike
    // Cancel, which leaves the hits in place.
    auto t = drive("type 1 .\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_FALSE(screen->searching());
    EXPECT_TRUE(screen->resultInThisFolder().empty());
    EXPECT_TRUE(screen->resultInSubFolders().empty());
    EXPECT_TRUE(screen->resultInElseWhere().empty());
    // Looks only at the transcript from the echoed command on, because a heading printed before it
    // would belong to the earlier results.
    EXPECT_FALSE(has(t.substr(t.find("> type")), "[Elsewhere:]")) << t;
}

TEST_P(SearchScreen, ManyHitsGiveTheirMemoryBackWhenADotClearsThem)
{
    // All files go into Reports/deep, which SetUp has made, so that every hit lands in the
    // subfolders section, the list watched below.
    for (size_t i = 0; i < platform::kLargeModelElements; ++i)
        std::ofstream(docs + "/Reports/deep/many-" + std::to_string(i) + ".txt") << "x";
    auto t = drive("type 1 many\n");
    EXPECT_EQ(refused, 0) << t;
    ASSERT_TRUE(waitForBackgroundHits(platform::kLargeModelElements));
    // The count is reached before the walks have necessarily ended; the list must be at rest
    // before it is watched.
    waitForTheWalks();
    // The watch has to be set while the hits still exist, since the dot empties the list it is
    // given.
    testsupport::GivenBackWatch given;
    given.watch(screen->resultInSubFolders());
    t = drive("type 1 .\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return given.givenBackAfterAllGone(); }, 60))
        << "the hits were freed and their memory kept";
}

// Folders last changed an hour ago, whose listings a search session keeps:
// what changes in them between two keystrokes must still show.
class SearchSession : public SearchScreen {
protected:
    // The base builds the tree first and the dates are set last, because adding an entry to a
    // folder renews its modification date. The empty string stands for the documents folder
    // itself. Once the folders look an hour old, any later change in one gives it a clearly
    // different date.
    void SetUp() override
    {
        SearchScreen::SetUp();
        const platform::Date anHourAgo = platform::dateNow() - 3600;
        for (const char *folder : {"", "/Reports", "/Reports/deep", "/Reports2", "/\xC3\x84pfel"})
            ASSERT_FALSE(platform::fs::setModificationDate(docs + folder, anHourAgo));
    }
    // A key typed after the text there: the console's type clears the field
    // first, which ends the session.
    void typeOneMoreKey(const std::string &key)
    {
        // Works only while the field holds "rep", so a test calls drive("type 1 rep\n") first; key
        // "-" then makes the search key "rep-".
        ASSERT_TRUE(screen->searchBar()->textField()->simulateTyping(key));
        EXPECT_EQ(screen->searchKey(), "rep" + key);
    }
};

// Adds one file to each section's ground, so a stale listing in any of the three would leave a
// name out. The longer key also sheds hits of the first search: "strange.repx", "Reports" and
// "Reports2" contain "rep" but not "rep-".
TEST_P(SearchSession, AFileMadeBetweenKeystrokesIsFoundByTheNext)
{
    drive("type 1 rep\n");
    waitForTheWalks();
    write("Reports/rep-new.txt", "1");
    write("Reports/deep/rep-new-deep.txt", "1");
    write("rep-new-top.txt", "1");
    typeOneMoreKey("-");
    EXPECT_EQ(names(screen->resultInThisFolder()), (std::set<std::string>{"rep-a.txt", "rep-new.txt"}));
    waitForTheWalks();
    EXPECT_EQ(names(screen->resultInSubFolders()), (std::set<std::string>{"rep-deep.txt", "rep-new-deep.txt"}));
    EXPECT_EQ(names(screen->resultInElseWhere()), (std::set<std::string>{"rep-sibling.txt", "rep-top.txt", "rep-new-top.txt"}));
}

TEST_P(SearchSession, TheBrowsersListingServesOnlyWhileTheFolderIsAsItWasRead)
{
    // Read by the browser before a file came and another went.
    screen->setFolderListing(FolderListingCache::read(docs + "/Reports/"));
    // One file comes and one goes, so the folder has as many entries as when it was read; a
    // comparison of counts alone would not notice.
    write("Reports/rep-new.txt", "1");
    ASSERT_FALSE(platform::fs::removeItem(docs + "/Reports/strange.repx"));
    drive("type 1 rep\n");
    EXPECT_EQ(names(screen->resultInThisFolder()), (std::set<std::string>{"rep-a.txt", "rep-new.txt"}));
}

TEST_P(SearchSession, AFileRemovedBetweenKeystrokesIsGoneFromTheNext)
{
    drive("type 1 rep\n");
    waitForTheWalks();
    // Makes sure the first search did find the file, as otherwise its absence later would prove
    // nothing.
    ASSERT_EQ(names(screen->resultInThisFolder()), (std::set<std::string>{"rep-a.txt", "strange.repx"}));
    ASSERT_FALSE(platform::fs::removeItem(docs + "/Reports/rep-a.txt"));
    ASSERT_FALSE(platform::fs::removeItem(docs + "/Reports/deep/rep-deep.txt"));
    // Takes the folder with its content, so rep-sibling.txt must vanish from the results too.
    ASSERT_FALSE(platform::fs::removeItem(docs + "/Reports2"));
    typeOneMoreKey("-");
    // strange.repx is still on disk but does not contain "rep-", which leaves this section empty.
    EXPECT_TRUE(screen->resultInThisFolder().empty());
    waitForTheWalks();
    EXPECT_TRUE(screen->resultInSubFolders().empty());
    EXPECT_EQ(names(screen->resultInElseWhere()), std::set<std::string>{"rep-top.txt"});
}

// The console's memory command is the system's memory warning: the walk
// under way, still waiting to hand over its first hits, is cancelled and
// hands over none; the hits in this folder, shown already, stay.
TEST_P(SearchScreen, TheConsolesMemoryWarningCancelsTheRunningSearch)
{
    // Sets the key and reloads directly instead of typing through the console. The current folder
    // is listed within the call, and the batches of the background walk stay queued.
    screen->setSearchKey("rep");
    screen->reloadContents();
    // Straight to the command: nothing runs the main queue before it.
    std::ostringstream out;
    Console console(out);
    console.execute("memory");
    EXPECT_FALSE(console.lastRefused()) << out.str();
    // Empty lists mean something only once the walk has ended and the main queue has been run;
    // checked earlier, they could be empty just because nothing had arrived yet.
    ASSERT_TRUE(platform::MainLoop::runUntil([] { return !platform::dispatch::globalQueuesBusy(); }, 60));
    platform::MainLoop::drain();
    EXPECT_TRUE(screen->resultInSubFolders().empty());
    EXPECT_TRUE(screen->resultInElseWhere().empty());
    EXPECT_EQ(names(screen->resultInThisFolder()), (std::set<std::string>{"rep-a.txt", "strange.repx"}));
}

// The key is a capital Ä and must find both the folder "Äpfel" and the lower-case file "äpfel.txt"
// inside it.
TEST_P(SearchScreen, CaseIsFoldedBeyondAscii)
{
    drive("type 1 Ä\n");
    ASSERT_TRUE(waitForBackgroundHits(2));
    EXPECT_EQ(names(screen->resultInElseWhere()), (std::set<std::string>{"Äpfel", "äpfel.txt"}));
}

TEST_P(SearchScreen, TheBarTakesTheFocusCancelKeepsTheResults)
{
    EXPECT_TRUE(screen->searchBar()->isEditing());
    EXPECT_TRUE(screen->searchBar()->showsCancelButton());
    EXPECT_EQ(screen->searchBar()->spellCheckingType(), UITextSpellCheckingType::No);
    EXPECT_EQ(screen->searchBar()->autocapitalizationType(), UITextAutocapitalizationType::None);
    EXPECT_EQ(screen->searchBar()->searchBarStyle(), UISearchBarStyle::Minimal);
    EXPECT_EQ(screen->resultTable()->frame().origin.y, 44);
    // On the iPad the screen asks for a width of 320, on the iPhone for none.
    EXPECT_EQ(screen->preferredContentSize().width, GetParam() == UIUserInterfaceIdiom::Pad ? 320 : 0);
    drive("type 1 rep\n");
    auto t = drive("tap Cancel\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_FALSE(screen->searching());
    EXPECT_FALSE(screen->searchBar()->isEditing());
    // Both hits, rep-a.txt and strange.repx, and the key outlive the cancel.
    EXPECT_EQ(screen->resultInThisFolder().size(), 2u);
    EXPECT_EQ(screen->searchKey(), "rep");
}

TEST_P(SearchScreen, TappingAHitCancelsTheSearchAndAnswersUnsupportedTypes)
{
    drive("type 1 rep\n");
    ASSERT_EQ(screen->resultInThisFolder().size(), 2u);
    // The order of the listing is not assumed: the index of the file in the list is its row in
    // section 0, as in "tap 0.1". The second half reuses it, relying on an unchanged folder being
    // listed in the same order again.
    size_t strange = screen->resultInThisFolder()[0]->name == "strange.repx" ? 0 : 1;
    auto t = drive("tap 0." + std::to_string(strange) + "\n");
    EXPECT_FALSE(screen->searching());
    EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
    EXPECT_TRUE(has(t, "'repx' file type is not supported.")) << t;
    // The alert has to be gone before the second tap, since the check there is that no dialog is
    // open at all.
    drive("alert OK\n");

    // A file deleted since the search does nothing.
    drive("type 1 rep\n");
    ASSERT_FALSE(platform::fs::removeItem(docs + "/Reports/strange.repx"));
    t = drive("tap 0." + std::to_string(strange) + "\n");
    EXPECT_FALSE(UIDialogView::topDialog()) << t;
    EXPECT_FALSE(screen->searching());
}

// The returned words end the test names, as in Idioms/SearchScreen.CaseIsFoldedBeyondAscii/iPad.
INSTANTIATE_TEST_SUITE_P(Idioms, SearchScreen, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         [](const auto &info) { return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone"; });
// SearchSession needs its own instantiation: tests belong to the fixture they are declared with,
// so those of SearchScreen do not run again here.
INSTANTIATE_TEST_SUITE_P(Idioms, SearchSession, ::testing::Values(UIUserInterfaceIdiom::Phone),
                         [](const auto &) { return "iPhone"; });

} // namespace
