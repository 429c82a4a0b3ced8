/*
 * Checks the sort menu: what a tap reports, how the rows and the direction image look, the size it
 * asks for, and the saved sort settings. Most tests call show() with a starting type and order,
 * which puts a new menu with a new recorder into a popover on both idioms. Console taps then go
 * through the table to the delegate, whose recorded pairs are compared. The settings test uses no
 * menu and works on the preferences and their file.
 */
#include "browser/SortingMenuViewController.h"

#include "MenuTestKit.h"
#include "tests/support/servers/ChildProcess.h"
#include "util/AppPreference.h"

namespace {

// Keeps every report as a pair of type and order, so that a double report would show as a second
// entry.
class Picks : public SortingMenuViewControllerDelegate {
public:
    std::vector<std::pair<int32_t, int32_t>> picks;
    void didPickSortTypeAndSortOrder(int32_t type, int32_t order) override { picks.emplace_back(type, order); }
};

// The show() below hides the inherited one that takes a screen; the base's SetUp still reaches its
// own, as that call is resolved there.
class SortingMenu : public MenuTest {
protected:
    // The menu in a navigation controller inside a popover, as a browser
    // shows it; answers the menu.
    std::shared_ptr<SortingMenuViewController> show(int32_t type, int32_t order)
    {
        menu = std::make_shared<SortingMenuViewController>(UITableViewStyle::Plain, type, order);
        // Renewed with each menu, so every case starts with no picks.
        picks = std::make_shared<Picks>();
        menu->setDelegate(picks);
        popover = UIPopoverController::create(UINavigationController::create(menu));
        popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectMake(0, 0, 10, 10), root->view(), 0, false);
        return menu;
    }
    std::shared_ptr<SortingMenuViewController> menu;
    std::shared_ptr<Picks> picks;
    std::shared_ptr<UIPopoverController> popover;
};

TEST_P(SortingMenu, APickReportsTheTypeAndTheOrderItImplies)
{
    struct Case {
        int32_t type, order;
        const char *row; // the console's row
        int32_t pickedType, pickedOrder;
    };
    // The types are not row numbers: rows 0 to 3 report 2, 4, 1 and 3. A tap on the current key
    // turns 1 into 2 and anything else into 1, so 5 becomes 1. Another key passes the order on
    // untouched, so 5 stays 5.
    const Case cases[] = {
        {SortByName, 1, "0.2", 1, 2}, // the current key flips the direction
        {SortByName, 2, "0.2", 1, 1},
        {SortByName, 2, "0.0", 2, 2}, // another key keeps it
        {SortByName, 0, "0.2", 1, 1}, // any order but 1 is descending
        {SortByName, 5, "0.2", 1, 1},
        {SortByName, 0, "0.0", 2, 0},
        {SortByName, 5, "0.3", 3, 5},
        {SortByKind, 1, "0.1", 4, 2},
        {SortBySize, 2, "0.3", 3, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.order) + " tap " + c.row);
        show(c.type, c.order);
        auto t = drive(std::string("tap ") + c.row + "\n");
        EXPECT_EQ(refused, 0) << t;
        EXPECT_EQ(picks->picks, (std::vector<std::pair<int32_t, int32_t>>{{c.pickedType, c.pickedOrder}}));
        // The menu reports only: it stays open and changes nothing of its own.
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(menu->sortType(), c.type);
        EXPECT_EQ(menu->sortOrder(), c.order);
        // The menu does not close itself, so it is closed here before the next case opens its own.
        popover->dismissPopoverAnimated(false);
    }
    show(SortByName, 1);
    // Row 4 is one past the last of the four. It is not on screen to be tapped, so the table's
    // callback is called directly; it must report nothing.
    menu->tableViewDidSelectRowAtIndexPath(*menu->tableView(), NSIndexPath{0, 4});
    EXPECT_TRUE(picks->picks.empty());
}

TEST_P(SortingMenu, OnlyTheCurrentKeyShowsTheDirectionImage)
{
    // Orders 0 and 5 show the descending image, in line with the picks, where anything but 1
    // counts as descending.
    for (int32_t order : {1, 2, 0, 5}) {
        SCOPED_TRACE(order);
        show(SortByDate, order);
        auto t = drive("screen\n");
        EXPECT_TRUE(has(t, "== Popover ==")) << t;
        EXPECT_TRUE(has(t, "0.0  {sort_by_date.png} Date  <" + std::string(order == 1 ? "sort_asd.png" : "sort_desc.png") + ">")) << t;
        EXPECT_TRUE(has(t, "0.1  {sort_by_type.png} Kind")) << t;
        EXPECT_TRUE(has(t, "0.2  {sort_by_name.png} Name")) << t;
        EXPECT_TRUE(has(t, "0.3  {sort_by_size.png} Size")) << t;
        popover->dismissPopoverAnimated(false);
    }
    // A reused cell loses the image of the row it showed before.
    show(SortBySize, 1);
    auto table = menu->tableView();
    // Reloading makes the table fill its cells again, so an image left over from another row would
    // show up below.
    table->reloadData();
    for (int row = 0; row < 4; row++) {
        auto cell = table->cellForRowAtIndexPath(NSIndexPath{0, row});
        ASSERT_TRUE(cell);
        // Size is the last row, so row 3 alone may have an accessory.
        EXPECT_EQ(cell->accessoryView() != nullptr, row == 3) << row;
    }
}

TEST_P(SortingMenu, LooksAsDrawn)
{
    show(SortByName, 1);
    auto table = menu->tableView();
    EXPECT_EQ(menu->itemCount(), 4);
    EXPECT_EQ(table->separatorStyle(), UITableViewCellSeparatorStyle::None);
    EXPECT_FALSE(table->isScrollEnabled());
    EXPECT_EQ(table->rowHeight(), 25);
    auto header = table->tableHeaderView();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().size.height, 25);
    auto label = std::dynamic_pointer_cast<UILabel>(header->subviews().at(0));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Sort By");
    EXPECT_EQ(label->textAlignment(), NSTextAlignment::Center);
    // In row order, so the index is also the row.
    const char *images[] = {"sort_by_date.png", "sort_by_type.png", "sort_by_name.png", "sort_by_size.png"};
    for (int row = 0; row < 4; row++) {
        auto cell = table->cellForRowAtIndexPath(NSIndexPath{0, row});
        ASSERT_TRUE(cell);
        // Guards the name check below, which would otherwise go through a null image.
        ASSERT_TRUE(cell->imageView()->image()) << images[row] << " is among the resources";
        EXPECT_EQ(cell->imageView()->image()->name(), images[row]);
        EXPECT_EQ(cell->textLabel()->font().pointSize, 13);
        EXPECT_EQ(cell->selectionStyle(), UITableViewCellSelectionStyle::Gray);
    }
    auto image = menu->sortOrderImageView();
    EXPECT_EQ(image->frame().size.width, 25);
    EXPECT_EQ(image->frame().size.height, 25);
}

TEST_P(SortingMenu, AsksForItsSizeByTheSystemVersion)
{
    for (auto [version, width] : {std::pair{"7.0", 145.0}, {"6.1", 123.0}}) {
        SCOPED_TRACE(version);
        // Set before the menu is made, so the check holds whether the version is read then or when
        // the size is asked for.
        UIDevice::currentDevice().setSystemVersion(version);
        SortingMenuViewController m(UITableViewStyle::Plain, 1, 1);
        EXPECT_EQ(m.contentSizeForViewInPopover().width, width);
        // Four rows of 25 and the header of 25 make 125, whatever the version.
        EXPECT_EQ(m.contentSizeForViewInPopover().height, 125);
    }
}

TEST_P(SortingMenu, SettingsReadOneWhenAbsentAndAreSavedTogether)
{
    auto prefs = AppPreference::sharedAppPreference();
    // Both keys are removed first, so the values read next can only be the fallback of 1.
    prefs->removeValueForKey(kPrefSortType);
    prefs->removeValueForKey(kPrefSortOrder);
    EXPECT_EQ(SortSettings::sortType(), 1);
    EXPECT_EQ(SortSettings::sortOrder(), 1);
    SortSettings::save(SortByKind, SortDescending);
    EXPECT_EQ(SortSettings::sortType(), 4);
    EXPECT_EQ(SortSettings::sortOrder(), 2);
    std::string output;
    // Another program reads the file, which proves that save() wrote to disk and not just to
    // memory, and that the result is a valid property list. A missing key would make the script
    // fail with a non-zero status.
    ASSERT_EQ(testsupport::runProgram({"/usr/bin/python3", "-c",
                                       "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                       "print(d['Sort Type'], d['Sort Order'])",
                                       AppPreference::prefFilePath()},
                                      {}, &output),
              0)
        << output;
    EXPECT_EQ(output, "4 2\n");
}

INSTANTIATE_TEST_SUITE_P(Idioms, SortingMenu, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
