/*
 * Exercises queued and repeated work, loading covers, device model names and the single selection
 * list. The tests rely on the fixture's Delay clock, which records waits without spending them,
 * and turn the main queue by hand with MainLoop::drain or runUntil, so queued work is seen only
 * after such a turn. The list tests set the list's fields first and then show it in a window, a
 * modal presentation or a popover, because the title, checkmark and scroll position are checked as
 * soon as it is shown.
 */
#include "UiHelpersFixture.h"

#include "platform/dispatch/Dispatch.h"
#include "util/ui/GCD.h"
#include "util/ui/TKLoadingView.h"
#include "util/ui/UIDeviceHardware.h"
#include "util/ui/VNTSingleSelectionTableViewController.h"

#include <atomic>
#include <thread>

namespace {

using HelpersTest = UiHelpersTest;
using platform::MainLoop;

// Counts direct subviews only and adds one for each match. A lookup by tag would return a single
// view and so hide a second cover with the same tag.
int coversIn(const std::shared_ptr<UIView> &view, int tag)
{
    int n = 0;
    for (auto &sub : view->subviews()) n += sub->tag() == tag;
    return n;
}

TEST_F(HelpersTest, TwoQuickOverlayCallsLeaveOneCoverThatOneRemovalTakesAway)
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    // Both calls are made before the main queue has run either, once from
    // this thread and once from a worker.
    TKLoadingView::showCoverInViewWithTitle(view, "Deleting...", -2001);
    std::thread worker([&] { TKLoadingView::showCoverInViewWithTitle(view, "Deleting...", -2001); });
    // Joining before the drain makes sure the worker's request is queued too, so both are waiting
    // when the main queue first turns.
    worker.join();
    EXPECT_EQ(coversIn(view, -2001), 0); // nothing within the calls
    MainLoop::drain();
    // Neither call could have seen a cover among the subviews, as none existed until the drain.
    // Looking for an existing one at call time would therefore let both through and leave two.
    EXPECT_EQ(coversIn(view, -2001), 1);
    auto cover = view->viewWithTag(-2001);
    EXPECT_EQ(cover->frame(), view->bounds());
    auto overlays = cover->subviewsOfType<TKLoadingView>();
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0]->labelText(), "Deleting...");
    EXPECT_TRUE(overlays[0]->isShown());
    // The overlay sits in the middle of the 320 x 480 cover: half of each side is 160 and 240.
    EXPECT_EQ(overlays[0]->center(), (CGPoint{160, 240}));

    TKLoadingView::removeCoverFromView(view, -2001);
    MainLoop::drain();
    EXPECT_EQ(coversIn(view, -2001), 0);
}

TEST_F(HelpersTest, LoadingViewStartsAndStops)
{
    auto overlay = TKLoadingView::initWithTitle("Preparing...");
    EXPECT_EQ(overlay->frame(), CGRectZero);
    // Creating the overlay does not show it. That takes startAnimating, and stopAnimating hides it
    // again.
    EXPECT_FALSE(overlay->isShown());
    overlay->startAnimating();
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->consoleText(), "(Preparing...)");
    overlay->stopAnimating();
    EXPECT_FALSE(overlay->isShown());
}

TEST_F(HelpersTest, ForegroundAfterZeroRunsOnALaterTurnOfTheMainQueue)
{
    bool ran = false;
    GCD::doInForegroundAfter([&] { ran = true; }, 0);
    // Even a delay of zero must not run the callback inside the call, so callers can rely on their
    // own code finishing first.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(MainLoop::runUntil([&] { return ran; }, 300));
    GCD::doInForegroundAfter([] {}, 1.5);
    // The recorded wait is the one asked for, before the fixture's scale of 0 shortens it. It is
    // recorded during the call, so no turn of the main queue is needed to read it.
    EXPECT_DOUBLE_EQ(recordedWaits().back(), 1.5);
    GCD::doInForegroundAfter([] {}, -3); // a past time is now
    EXPECT_DOUBLE_EQ(recordedWaits().back(), 0);
}

TEST_F(HelpersTest, ForegroundAndBackgroundRunWhereTheySay)
{
    std::atomic<int> onMain{0}, onWorker{0};
    // A run on the wrong thread adds 100 instead of 1, so the counter can never equal 1 and the
    // wait below fails.
    GCD::doInForeground([&] { onMain += platform::dispatch::isMainThread() ? 1 : 100; });
    GCD::doInBackground([&] { onWorker += platform::dispatch::isMainThread() ? 100 : 1; });
    ASSERT_TRUE(MainLoop::runUntil([&] { return onMain == 1 && onWorker == 1; }, 300));

    // A flag set at the call runs the callback once, on the main queue; one
    // that is not set can never change, so nothing runs.
    int whenRuns = 0;
    GCD::doInForegroundWhen([&] { ++whenRuns; }, true);
    GCD::doInForegroundWhen([&] { whenRuns += 100; }, false);
    ASSERT_TRUE(MainLoop::runUntil([&] { return whenRuns >= 1; }, 300));
    // One more drain gives a second run, or the callback that must not run, the chance to show up
    // before the count is checked.
    MainLoop::drain();
    EXPECT_EQ(whenRuns, 1);
}

TEST_F(HelpersTest, OnlyTheFirstOnceCallbackEverRuns)
{
    int first = 0, second = 0;
    // The once state is shared by all callbacks and not kept for each one: the second callback is
    // a different one and still does not run. The first runs within the call, as the count is read
    // without a drain.
    GCD::doOnce([&] { ++first; });
    GCD::doOnce([&] { ++second; });
    GCD::doOnce([&] { ++first; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(HelpersTest, RepeatingWorkRunsUntilCancelledWithWholeSecondPauses)
{
    // Counters are shared: a worker may hand over one more run while the
    // cancel reaches it.
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto repeat = GCD::doInBackgroundEvery([runs] { ++*runs; }, 0.4);
    ASSERT_TRUE(MainLoop::runUntil([&] { return *runs >= 3; }, 300));
    repeat.cancel();
    // Cancelling only asks the loop to stop. Waiting until it is no longer running keeps a worker
    // from going on into the teardown.
    ASSERT_TRUE(MainLoop::runUntil([&] { return !repeat.isRunning(); }, 300));
    // The pause was at least one whole second, even for 0.4.
    auto waits = recordedWaits();
    ASSERT_FALSE(waits.empty());
    EXPECT_DOUBLE_EQ(waits.front(), 1.0);

    // A plain int is enough here, because the callback and the condition that reads it both run on
    // the main thread.
    auto mainRuns = std::make_shared<int>(0);
    auto foreground = GCD::doInForegroundEvery([mainRuns] {
        EXPECT_TRUE(platform::dispatch::isMainThread());
        ++*mainRuns;
    }, 2.7);
    ASSERT_TRUE(MainLoop::runUntil([&] { return *mainRuns >= 2; }, 300));
    foreground.cancel();
    ASSERT_TRUE(MainLoop::runUntil([&] { return !foreground.isRunning(); }, 300));
    // The pause drops its fraction and is then at least one second: 2.7 becomes 2, not 3, and 0.4
    // would become 0 but is raised to 1.
    EXPECT_DOUBLE_EQ(recordedWaits().back(), 2.0);
}

} // namespace

namespace {

using DeviceHardwareTest = UiHelpersTest;

TEST_F(DeviceHardwareTest, NamesAndSlowModels)
{
    struct Case {
        const char *id;
        const char *name;
        bool slow;
    };
    // An identifier without a known name, such as iPhone5,2, is returned unchanged as its own
    // name. The mirror answer is the opposite of the slow answer in each row.
    const Case cases[] = {
        {"iPad4,5", "iPad Mini Retina (Cellular)", false},
        {"iPhone3,3", "Verizon iPhone 4", true},
        {"iPhone4,1", "iPhone 4S", false},
        {"iPod4,1", "iPod Touch 4G", true},
        {"iPad1,1", "iPad", true},
        {"iPad2,5", "iPad Mini (WiFi)", false},
        {"x86_64", "Simulator", false},
        {"i386", "Simulator", false},
        {"iPhone5,2", "iPhone5,2", false},
        {"iPhone10,3", "iPhone10,3", true}, // contains "iPhone1"
    };
    // One object serves all the rows, so the identifier has to be read again at each call and not
    // kept from construction.
    UIDeviceHardware hw;
    for (const auto &c : cases) {
        UIDevice::currentDevice().setModelIdentifier(c.id);
        EXPECT_EQ(hw.platform(), c.id);
        EXPECT_EQ(hw.platformString(), c.name) << c.id;
        EXPECT_EQ(hw.isSlowDevice(), c.slow) << c.id;
        EXPECT_EQ(hw.isMirrorAvailable(), !c.slow) << c.id;
    }
    EXPECT_FALSE(UIDeviceHardware::isSlowIdentifier(""));
}

using SingleSelectionTest = UiHelpersTest;

// Row n holds the text "Encoding n", so a row and its value can be told from each other. The list
// is returned before its view is shown, leaving the caller time to set the selection.
std::shared_ptr<VNTSingleSelectionTableViewController> makeList(int rows)
{
    auto list = std::make_shared<VNTSingleSelectionTableViewController>();
    for (int i = 0; i < rows; ++i) list->data.push_back("Encoding " + std::to_string(i));
    list->tableTitle = "Select Encoding";
    return list;
}

// A row without a cell counts as unchecked. UIKit gives no cell for a row that is off screen, so
// true proves the row is visible and marked, while false may only mean it is out of sight.
bool checked(const std::shared_ptr<VNTSingleSelectionTableViewController> &list, int row)
{
    auto cell = list->tableView()->cellForRowAtIndexPath({0, row});
    return cell && cell->accessoryType() == UITableViewCellAccessoryType::Checkmark;
}

TEST_F(SingleSelectionTest, SelectedValueWinsOverIndexAndSetsIt)
{
    auto list = makeList(40);
    // Only the value is set. The list searches its rows for it and writes the index found, 5, back
    // to selectedIndex.
    list->selectedValue = "Encoding 5";
    auto nav = UINavigationController::create(list);
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(list->navigationItem().title(), "Select Encoding");
    EXPECT_TRUE(checked(list, 5));
    EXPECT_FALSE(checked(list, 0));
    EXPECT_EQ(list->selectedIndex, 5);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 40);
    EXPECT_EQ(list->tableView()->numberOfSections(), 1);
    auto cell = list->tableView()->cellForRowAtIndexPath({0, 5});
    EXPECT_EQ(cell->textLabel()->font(), UIFont::boldSystemFontOfSize(15));
    EXPECT_EQ(cell->textLabel()->lineBreakMode(), NSLineBreakMode::TruncatingMiddle);
    EXPECT_EQ(list->navigationItem().rightBarButtonItem(), nullptr); // pushed: no Done
}

TEST_F(SingleSelectionTest, NoMatchChecksNothingAndDoesNotScroll)
{
    auto list = makeList(40);
    list->selectedValue = "Nothing like it";
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(list));
    window->makeKeyAndVisible();
    for (auto &cell : list->tableView()->visibleCells())
        EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryType::None);
    // A value that matches no row leaves the index at -1, so there is nothing to mark or to scroll
    // to.
    EXPECT_EQ(list->selectedIndex, -1);
    EXPECT_EQ(list->tableView()->contentOffset().y, 0);
}

TEST_F(SingleSelectionTest, AChosenRowFarDownIsScrolledToTheMiddle)
{
    auto list = makeList(40);
    // Here only the index is set, so it has to be enough to choose the row when there is no value.
    list->selectedIndex = 30;
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(list));
    window->makeKeyAndVisible();
    // Only a move is checked, because the exact offset depends on the row height and the window's
    // size.
    EXPECT_GT(list->tableView()->contentOffset().y, 0);
    EXPECT_TRUE(checked(list, 30));
}

TEST_F(SingleSelectionTest, TappingMovesTheCheckmarkAndReportsEveryTap)
{
    auto list = makeList(10);
    list->selectedIndex = 2;
    std::vector<int32_t> reported;
    list->selectedHandler = [&](int32_t row) { reported.push_back(row); };
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(UINavigationController::create(list));
    window->makeKeyAndVisible();
    auto table = list->tableView();
    EXPECT_TRUE(table->simulateTapRow({0, 7}));
    EXPECT_FALSE(checked(list, 2));
    EXPECT_TRUE(checked(list, 7));
    // A tap updates the value as well as the checkmark, so the two cannot disagree when the list
    // is shown again.
    EXPECT_EQ(list->selectedValue, "Encoding 7");
    EXPECT_FALSE(table->indexPathForSelectedRow()); // deselected after the tap
    EXPECT_TRUE(table->simulateTapRow({0, 7})); // the chosen row again
    EXPECT_TRUE(checked(list, 7));
    EXPECT_EQ(reported, (std::vector<int32_t>{7, 7}));
}

TEST_F(SingleSelectionTest, DoneDismissesUnlessIgnored)
{
    auto root = std::make_shared<UIViewController>();
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto list = makeList(3);
    // This flag is what puts the Done button in the bar; a pushed list has none. It is set before
    // the list is shown, as the button is expected right after the presentation.
    list->isPresented = true;
    list->ignoreDismiss = true;
    auto nav = UINavigationController::create(list);
    root->presentViewControllerAnimatedCompletion(nav, true);
    auto done = list->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "Done");
    EXPECT_EQ(done->style(), UIBarButtonItemStyle::Bordered);
    EXPECT_TRUE(done->simulateTap());
    EXPECT_EQ(root->presentedViewController(), nav); // still open
    // The same button now closes the list, so the flag is read at each tap and not when the button
    // is made.
    list->ignoreDismiss = false;
    EXPECT_TRUE(done->simulateTap());
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(SingleSelectionTest, OnThePadDoneClosesThePopover)
{
    // The idiom is set before any view exists, so everything below is built for the pad. The
    // fixture's reset puts the device back afterwards.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    auto root = std::make_shared<UIViewController>();
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto list = makeList(3);
    list->isPresented = true;
    auto nav = UINavigationController::create(list);
    auto popover = UIPopoverController::create(nav);
    // The list is given its popover because on the pad Done closes that, not a modal presentation.
    list->popoverCtrl = popover;
    popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectZero, root->view(), UIPopoverArrowDirectionAny, true);
    EXPECT_EQ(list->preferredContentSize(), (CGSize{320, 600}));
    ASSERT_TRUE(list->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(list->navigationItem().rightBarButtonItem()->simulateTap());
    EXPECT_FALSE(popover->isPopoverVisible());
}

} // namespace
