// The local documents browser's screen: what it lists and how, sorting,
// taps, the edit mode and its selection, the bars.
#include "LocalBrowserTestKit.h"

#include "browser/ThumbnailGenerator.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "tests/support/common/TestFiles.h"

#include <set>

namespace {

// Checks the browser's screen against real files: a test fills the folder docs, calls show() to
// open a browser on it, and compares either the state read through names(), contents() and
// selectedItems() or the transcript that drive() returns for a script of commands. Listings finish
// on later turns of the main loop, so a file added or removed after show() counts only once
// relist() or a wait on the main loop has let a new listing land. The suite runs for the phone and
// the pad idiom, and pad() picks the expected result where the two differ.
class LocalBrowserScreen : public LocalBrowserTest {};

// A name needs both the leading dot and the .plist ending to be hidden: .x.plist goes, while
// .profile (dot only) and a.plist (ending only) stay. The folder .myDoc is hidden by its own name.
TEST_P(LocalBrowserScreen, HidesOnlyTheSettingsFolderAndDotPlistFiles)
{
    mkdir(".myDoc");
    write("a.plist");
    write(".x.plist");
    write(".profile");
    show(docs);
    EXPECT_EQ(names(), (std::vector<std::string>{".profile", "a.plist"}));
    auto t = drive("screen\n");
    EXPECT_TRUE(contains(t, "# My Documents")) << t;
}

TEST_P(LocalBrowserScreen, AStateFileBeingWrittenLeavesNoRow)
{
    write("Report.pdf");
    // An ordinary file whose name merely looks like a temporary. It has to stay listed, so hiding
    // every dotted name with "tmp" in it would fail here.
    write(".notes.tmp-1");
    // The PDF viewer's state file, halfway through its atomic write: its
    // temporary lies beside the PDF under a name of its own.
    auto staged = platform::fs::StagedFile::create(docs, ".Report.plist");
    ASSERT_TRUE(staged);
    // Proves that the temporary really lies in the listed folder; if it were staged elsewhere, the
    // check of the names below would pass without testing anything.
    ASSERT_EQ(platform::path::stringByDeletingLastPathComponent(staged->temporaryPath()), docs);
    show(docs);
    EXPECT_EQ(names(), (std::vector<std::string>{".notes.tmp-1", "Report.pdf"}));
}

TEST_P(LocalBrowserScreen, RowsShowNameDateAndSizeTexts)
{
    platform::DateFormatter formatter;
    formatter.setDateStyle(platform::DateFormatter::Style::Medium);
    formatter.setTimeStyle(platform::DateFormatter::Style::Short);
    struct Case {
        std::string name;
        size_t bytes;
        // The change of unit comes above 1048576 bytes, not at it: 1048576 / 1024 still prints as
        // 1024.00 KB, and one byte more prints as 1.00 MB.
        std::string size;
    } cases[] = {{"exact.bin", 1048576, "1024.00 KB"}, {"over.bin", 1048577, "1.00 MB"}, {"empty.bin", 0, "0.00 KB"}};
    for (auto &c : cases) write(c.name, std::string(c.bytes, 'z'));
    mkdir("five");
    // Two of the five names start with a dot, so "5 items" holds only if the count includes them.
    for (const char *n : {"1", "2", "3", ".h1", ".h2"}) write(std::string("five/") + n);
    show(docs);
    auto t = drive("screen\n");
    for (auto &c : cases) {
        // The expected date comes from the file's own modification date, so the test depends
        // neither on the clock nor on a fixed date format.
        auto date = formatter.stringFromDate(platform::fs::attributesOfItem(docs + "/" + c.name)->modificationDate);
        // The closing newline makes the size the last text of a file's row; a folder's row goes on
        // with ">".
        EXPECT_TRUE(contains(t, "  " + c.name + "  " + date + "  " + c.size + "\n")) << c.name << "\n" << t;
    }
    EXPECT_TRUE(contains(t, "  five  ")) << t;
    EXPECT_TRUE(contains(t, "  5 items  >")) << t;
}

TEST_P(LocalBrowserScreen, TheSpinnerShowsForMoreThanTwoHundredEntriesOnly)
{
    for (size_t count : {size_t(200), size_t(201)}) {
        SCOPED_TRACE(count);
        std::string folder = docs + "/n" + std::to_string(count);
        ASSERT_FALSE(platform::fs::createDirectory(folder));
        for (size_t i = 0; i < count; ++i)
            ASSERT_FALSE(platform::fs::writeFileAtomically(folder + "/f" + std::to_string(i), ""));
        show(folder);
        // Between the blocks of one listing: the spinner is up while the
        // records are built, and gone once the list shows.
        bool seen = false;
        // Read before the reload, so that the wait ends with the new listing and not with the one
        // show() has already finished.
        int before = browser->listingsFinished();
        browser->reloadContent();
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] {
                // The condition is evaluated again as the loop runs, and the flag keeps a sighting
                // of a spinner that is gone by the time the wait ends.
                if (nav->view()->viewWithTag(LocalFolderListViewController::kSpinnerTag)) seen = true;
                return browser->listingsFinished() > before;
            },
            30));
        // The limit is exclusive: 200 entries show no spinner, 201 do.
        EXPECT_EQ(seen, count == 201);
        EXPECT_EQ(nav->view()->viewWithTag(LocalFolderListViewController::kSpinnerTag), nullptr);
        EXPECT_EQ(browser->contents()->size(), count);
    }
}

TEST_P(LocalBrowserScreen, SortsByEachKeyInBothDirections)
{
    write("b.TXT", std::string(30, 'x'));
    write("a.zip", std::string(10, 'x'));
    write("C.doc", std::string(20, 'x'));
    mkdir("dir");
    // The dates are set by hand because files written one after another could share a time. With
    // the sizes 10, 20 and 30 they give each of the four keys its own ascending order, so sorting
    // by the wrong key cannot pass.
    testsupport::setModificationTime(docs + "/C.doc", 1000);
    testsupport::setModificationTime(docs + "/a.zip", 2000);
    testsupport::setModificationTime(docs + "/b.TXT", 3000);
    testsupport::setModificationTime(docs + "/dir", 4000);
    struct Case {
        int32_t type, order;
        std::vector<std::string> expected;
    } cases[] = {
        {1, 1, {"a.zip", "b.TXT", "C.doc", "dir"}},
        {1, 2, {"dir", "C.doc", "b.TXT", "a.zip"}},
        {2, 1, {"C.doc", "a.zip", "b.TXT", "dir"}},
        {3, 1, {"dir", "a.zip", "C.doc", "b.TXT"}},
        {3, 0, {"b.TXT", "C.doc", "a.zip", "dir"}},  // any order but 1 is descending
        {4, 1, {"C.doc", "b.TXT", "a.zip", "dir"}},  // files first, by extension ignoring case
        {4, 2, {"dir", "a.zip", "b.TXT", "C.doc"}},  // folders first
        {9, 1, {"a.zip", "b.TXT", "C.doc", "dir"}},  // an unknown type sorts by name
    };
    show(docs);
    // One browser goes through all the cases, each starting from the order the last one left. The
    // unknown type 9 therefore starts with dir first and passes only if it really sorts by name.
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.order));
        browser->didPickSortTypeAndSortOrder(c.type, c.order);
        // Compared with no wait: a list this short must be in its new order when the pick returns.
        EXPECT_EQ(names(), c.expected);
    }
}

TEST_P(LocalBrowserScreen, APickedSortIsSavedAndOnlyLaterBrowsersUseIt)
{
    mkdir("sub");
    write("sub/small", "1");
    write("sub/large", std::string(100, 'x'));
    write("z", "");
    show(docs);
    auto t = drive("tap sub\n");
    auto child = std::dynamic_pointer_cast<LocalFolderListViewController>(nav->topViewController());
    ASSERT_TRUE(child);
    waitListed(1, child);
    // The sort is picked in the child, while the browser of docs stays below it on the navigation
    // stack with the sort it had.
    t = drive("button <sort_bar.png>\ntap Size\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(child->sortType(), 3);
    // Read back by another reader.
    std::string plist = AppPreference::prefFilePath();
    // The second form of the command runs only if the first one fails.
    auto xml = run("plistutil -i '" + plist + "' -f xml 2>/dev/null || plistutil -i '" + plist + "'");
    EXPECT_TRUE(contains(xml, "<key>Sort Type</key>\n\t<integer>3</integer>")) << xml;
    EXPECT_TRUE(contains(xml, "<key>Sort Order</key>\n\t<integer>1</integer>")) << xml;
    drive("back\n");
    // The browser below keeps sort type 1 even after it is shown again; the saved choice reaches
    // only a browser constructed later, as the next lines check.
    EXPECT_EQ(browser->sortType(), 1);
    auto later = std::make_shared<LocalFolderListViewController>();
    EXPECT_EQ(later->sortType(), 3);
}

TEST_P(LocalBrowserScreen, ThePadDropsASecondTapWithinAQuarterSecond)
{
    mkdir("one");
    mkdir("two");
    double now = 100;
    // The clock reads the local variable by reference, so adding to now moves the browser's time
    // without any sleeping.
    platform::Delay::setNowForTesting([&] { return now; });
    show(docs);
    auto before = nav->viewControllers().size();
    browser->tableView()->simulateTapRow({0, 0});
    // Exactly a quarter second, a value a double holds without rounding: the pad still drops a tap
    // at the limit itself, while the phone takes both.
    now += 0.25;
    // The second tap lands while the first push is on screen, as a quick
    // finger would on the same list.
    browser->tableViewDidSelectRowAtIndexPath(*browser->tableView(), {0, 1});
    EXPECT_EQ(nav->viewControllers().size(), before + (pad() ? 1 : 2));
    // The third tap comes 0.51 s after the first and 0.26 s after the second, past the limit from
    // either one.
    now += 0.26;
    browser->tableViewDidSelectRowAtIndexPath(*browser->tableView(), {0, 1});
    EXPECT_EQ(nav->viewControllers().size(), before + (pad() ? 2 : 3));
}

TEST_P(LocalBrowserScreen, SelectAllThenOneRowLeavesSelectAllAndTheOthersTicked)
{
    write("a");
    write("b");
    write("c");
    show(docs);
    auto t = drive("button Edit\nbutton Select All\n");
    EXPECT_TRUE(contains(t, "[Deselect All]")) << t;
    EXPECT_TRUE(contains(t, "0.0  {check_box_selected.png} a  ")) << t;
    // Unticking one row turns the button back into Select All, so the next press ticks every row
    // again instead of clearing the two that are left.
    t = drive("tap b\n");
    EXPECT_TRUE(contains(t, "[Select All]")) << t;
    EXPECT_EQ(browser->selectedItems(), (std::vector<std::string>{docs + "/a", docs + "/c"}));
    EXPECT_TRUE(contains(t, "{check_box.png} b  ")) << t;
    t = drive("button Select All\nbutton Deselect All\n");
    EXPECT_TRUE(browser->selectedItems().empty());
    EXPECT_TRUE(contains(t, "[Select All]")) << t;
    // Leaving edit mode forgets the ticks.
    drive("tap a\nbutton Done\n");
    EXPECT_TRUE(browser->selectedItems().empty());
}

TEST_P(LocalBrowserScreen, BarsInViewAndEditMode)
{
    // The folder is still empty here, so the bars are checked independently of any row.
    show(docs);
    auto t = drive("screen\n");
    EXPECT_TRUE(has(t, "toolbar: [<refresh_bar.png>] [<home_bar.png>] [<search_bar.png>] [<sort_bar.png>] "
                       "[<add_item_bar.png>] [<transfer_bar.png>]")) << t;
    EXPECT_TRUE(contains(t, "# My Documents [Edit]")) << t;
    t = drive("button Edit\n");
    EXPECT_TRUE(contains(t, "[Select All] # My Documents [Done]")) << t;
    EXPECT_TRUE(has(t, "toolbar: [Copy to] [Move to] [Delete] [Email]")) << t;
    // The rows of edit mode have the rename button as their accessory.
    write("r.txt");
    // The new file arrives while edit mode is on; its row must come with a check box and the
    // rename button, so a relisting must not end the mode.
    relist();
    t = drive("screen\n");
    EXPECT_TRUE(contains(t, "{check_box.png} r.txt  ")) << t;
    EXPECT_TRUE(contains(t, "[<rename.png>]")) << t;
}

// A re-sort names other files by row number; the ticks are kept as paths,
// so Delete removes exactly the ticked files.
TEST_P(LocalBrowserScreen, TicksFollowTheirFilesThroughAReSortAndARelisting)
{
    write("a", std::string(30, 'x'));
    write("b", std::string(10, 'x'));
    write("c", std::string(20, 'x'));
    show(docs);
    drive("button Edit\ntap b\n");
    // By ascending size the order is b (10), c (20), a (30). The tick was set on row 1, which is
    // now c, so a selection kept by row number would delete the wrong file.
    browser->didPickSortTypeAndSortOrder(3, 1); // b is now the first row
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "a"}));
    relist();
    write("a0"); // a listing that brings a new entry and drops none
    relist();
    EXPECT_EQ(browser->selectedItems(), (std::vector<std::string>{docs + "/b"}));
    auto t = drive("button Delete\nalert Delete\nwaitfor a0\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !exists(docs + "/b"); }, 30));
    // The file disappears before the selection is necessarily cleared, so this is a second wait;
    // the tick on c below should start from an empty selection.
    platform::MainLoop::runUntil([&] { return browser->selectedItems().empty(); }, 30);
    EXPECT_TRUE(exists(docs + "/a"));
    EXPECT_TRUE(exists(docs + "/c"));
    // A ticked file that is gone leaves the selection at the next listing.
    drive("tap c\n");
    // Removed directly on disk, not through the browser, so only the next listing can notice that
    // the ticked file is gone.
    ASSERT_FALSE(platform::fs::removeItem(docs + "/c"));
    relist();
    EXPECT_TRUE(browser->selectedItems().empty());
}

TEST_P(LocalBrowserScreen, TapsOpenFoldersFilesAndAskAboutOthers)
{
    mkdir("iCloud"); // an ordinary folder of that name
    write("notes.txt", "hello");
    write("a.xyz");
    write("b.ZIP");
    show(docs);
    auto t = drive("tap a.xyz\n");
    EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
    // The message quotes the extension without its dot.
    EXPECT_TRUE(contains(t, "'xyz' file type is not supported.\nDo you want to open in Text Editor or other apps?")) << t;
    EXPECT_TRUE(has(t, "buttons: [Text Editor] [Open In] [Cancel]")) << t;
    drive("alert Cancel\n");
    // The capital extension checks that archives are recognised without regard to case.
    t = drive("tap b.ZIP\n");
    EXPECT_TRUE(has(t, "== Alert: Unarchive ==")) << t;
    EXPECT_TRUE(has(t, "Would you unarchive b.ZIP?")) << t;
    drive("alert Cancel\n");
    drive("tap notes.txt\n");
    // The pad reloads the pane it already has and hands it the browser's own list, compared here
    // by pointer. The phone pushes a new pane onto the navigation stack, so it must go back before
    // the next row can be tapped.
    if (pad()) {
        EXPECT_EQ(pane->log, (std::vector<std::string>{"reload notes.txt"}));
        EXPECT_EQ(pane->contents, browser->contents()); // the very list
    } else {
        ASSERT_EQ(phonePanes.size(), 1u);
        EXPECT_EQ(phonePanes[0]->log, (std::vector<std::string>{"load notes.txt"}));
        EXPECT_EQ(nav->topViewController(), phonePanes[0]->screen);
        drive("back\n");
    }
    t = drive("tap iCloud\n");
    auto child = std::dynamic_pointer_cast<LocalFolderListViewController>(nav->topViewController());
    ASSERT_TRUE(child) << t;
    EXPECT_EQ(child->currentFolderPath(), docs + "/iCloud");
    waitListed(1, child);
    EXPECT_TRUE(contains(drive("screen\n"), "# iCloud")) << t;
}

// A thumbnail made for a row is put there only while the row still shows
// the entry it was made for.
TEST_P(LocalBrowserScreen, ThumbnailsFillOnlyTheRowTheyWereMadeFor)
{
    std::string image = docs + "/pic.png";
    auto pixels = UIImage::imageWithPixelSize(64, 48, 200, 30, 30);
    ASSERT_TRUE(pixels);
    auto png = UIImagePNGRepresentation(pixels);
    ASSERT_FALSE(platform::fs::writeFileAtomically(image, std::string(png.begin(), png.end())));
    show(docs);
    // The thumbnail's path is the entry's cache folder plus "thumb_" and the file name. The
    // picture is the only file in docs, hence entry 0.
    std::string thumb = FileService::cachePathForMetadataWithServerInfo(browser->contents()->at(0), nullptr) + "/thumb_pic.png";
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return exists(thumb); }, 30));
    // The thumbnail on disk does not yet mean that the row shows it, so the icon is awaited
    // separately.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            // The table may have no cell for the row at that moment; the icon list is then empty
            // and the wait goes on.
            auto cell = browser->tableView()->cellForRowAtIndexPath({0, 0});
            auto icons = cell ? cell->contentView()->subviewsOfType<UIImageView>() : std::vector<std::shared_ptr<UIImageView>>{};
            return std::any_of(icons.begin(), icons.end(), [&](auto &v) { return v->image() && v->image()->name() == thumb; });
        },
        30));
}

// A file replaced by another of the same name (an overwrite, a download
// that keeps the server's earlier date) gets a thumbnail of its own: the
// earlier file's is not shown again.
TEST_P(LocalBrowserScreen, AReplacedImageGetsAThumbnailOfItsOwn)
{
    std::string image = docs + "/pic.png";
    auto writePng = [&](uint8_t red, uint8_t blue) {
        auto png = UIImagePNGRepresentation(UIImage::imageWithPixelSize(64, 48, red, 30, blue));
        ASSERT_FALSE(platform::fs::writeFileAtomically(image, std::string(png.begin(), png.end())));
    };
    writePng(200, 30);
    show(docs);
    std::string thumb = FileService::cachePathForMetadataWithServerInfo(browser->contents()->at(0), nullptr) + "/thumb_pic.png";
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return exists(thumb); }, 30));
    // Wide margins around the two colours used, (200, 30, 30) and (30, 30, 200), leave room for
    // small changes from scaling. An empty pixel counts as not red.
    auto isRed = [](const std::vector<int> &p) { return p.size() >= 3 && p[0] > 150 && p[2] < 100; };
    // Loads the picture from disk on each call, so the second reading sees the file as it is then.
    auto thumbPixel = [&] {
        auto picture = UIImage::imageWithContentsOfFile(thumb);
        return picture ? picture->pixelAt(10, 10) : std::vector<int>{};
    };
    ASSERT_TRUE(isRed(thumbPixel()));

    const auto earlier = testsupport::modificationTime(image);
    writePng(30, 200);
    // The new image is dated an hour before the old one. A test for "thumbnail newer than image"
    // would keep the red thumbnail; only noticing that the date differs catches this.
    testsupport::setModificationTime(image, earlier - 3600);
    relist();
    // Waiting for the file to exist would end at once, since the earlier thumbnail lies at the
    // same path; the wait is for a copy that matches the new image.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return ThumbnailGenerator::isCurrentCopy(thumb, image); }, 30));
    auto pixel = thumbPixel();
    EXPECT_FALSE(isRed(pixel));
    // A thumbnail that could not be read gives no pixel and would pass the check above, so the
    // size is asserted before the blue value is read.
    ASSERT_GE(pixel.size(), 3u);
    EXPECT_GT(pixel[2], 150);
}

// Runs each test of the suite once per idiom, with idiomName giving the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Idioms, LocalBrowserScreen, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
