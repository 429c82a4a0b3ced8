/*
 * Drives alerts and action sheets through simulated taps and checks which button callbacks run,
 * when, and with which index. Showing an alert and running a tapped button's callback are
 * deferred, so the tests run the main loop until a condition holds before they take the next step.
 * The waits the fixture records tell whether something was scheduled at all. The last test covers
 * a second family of dialogs, whose handlers report within the tap itself.
 */
#include "UiHelpersFixture.h"

#include "util/LocalizedUtils.h"
#include "util/ui/DialogBlocks.h"
#include "util/ui/VantrelAlertView.h"

namespace {

using VantrelDialogTest = UiHelpersTest;
using platform::MainLoop;

// Null both when no dialog is up and when the top one is of another kind, so a test can poll it
// while the delayed show is pending.
std::shared_ptr<VantrelAlertView> shownAlert()
{
    return std::dynamic_pointer_cast<VantrelAlertView>(UIDialogView::topDialog());
}

TEST_F(VantrelDialogTest, ShowIsDelayedAndTheAlertLivesWithoutItsCaller)
{
    {
        // The inner scope drops the test's only reference before the main loop has run, so the
        // pending show has to keep the alert alive.
        auto alert = VantrelAlertView::alertViewWithTitleMessage("Error", "Server doesn't exist");
        alert->addButtonWithTitleHandler("OK", {});
        alert->show();
        EXPECT_FALSE(alert->isVisible()); // not within the call
    }
    // The main loop has not run yet, so the single entry is the wait asked for by show().
    EXPECT_EQ(recordedWaits(), (std::vector<double>{0.3}));
    ASSERT_TRUE(MainLoop::runUntil([] { return shownAlert() != nullptr; }, 300));
    EXPECT_EQ(shownAlert()->title(), "Error");
}

TEST_F(VantrelDialogTest, ATappedButtonsCallbackRunsLaterAfterTheAlertIsGone)
{
    std::vector<std::string> ran;
    bool goneWhenRun = false;
    auto alert = VantrelAlertView::alertViewWithTitleMessage("Delete", "Delete the file?");
    // On an alert the cancel button set first takes index 0 and the next button 1; the action
    // sheet below has its cancel button last.
    int cancel = alert->setCancelButtonWithTitleHandler(std::string("No"), [&] { ran.push_back("no"); });
    int yes = alert->addButtonWithTitleHandler("Yes", [&, weak = std::weak_ptr<VantrelAlertView>(alert)] {
        ran.push_back("yes");
        // Sampled inside the callback, because a check made after it could not tell which came
        // first, the closing or the callback.
        goneWhenRun = UIDialogView::visibleDialogs().empty();
    });
    EXPECT_EQ(cancel, 0);
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    alert->show();
    ASSERT_TRUE(MainLoop::runUntil([&] { return alert->isVisible(); }, 300));

    EXPECT_TRUE(alert->simulateTapButtonWithTitle("Yes"));
    EXPECT_TRUE(ran.empty()); // not at the tap
    EXPECT_FALSE(alert->isVisible());
    alert.reset(); // the pending callback keeps the alert alive
    ASSERT_TRUE(MainLoop::runUntil([&] { return !ran.empty(); }, 300));
    EXPECT_EQ(ran, (std::vector<std::string>{"yes"}));
    EXPECT_TRUE(goneWhenRun);
    auto waits = recordedWaits();
    ASSERT_EQ(waits.size(), 2u); // the show, then the tap
    EXPECT_DOUBLE_EQ(waits[1], 0.3);
}

TEST_F(VantrelDialogTest, TheCancelButtonsTapAlsoRunsLaterButASystemCancelRunsAtOnce)
{
    int cancelRuns = 0;
    auto alert = VantrelAlertView::alertViewWithTitleMessage("t", "m");
    alert->setCancelButtonWithTitleHandler(std::nullopt, [&] { ++cancelRuns; });
    alert->addButtonWithTitleHandler("OK", {});
    alert->show();
    ASSERT_TRUE(MainLoop::runUntil([&] { return alert->isVisible(); }, 300));
    alert->simulateSystemCancel();
    EXPECT_EQ(cancelRuns, 1); // at once
    // Gives a wrongly scheduled second run the chance to happen; without this the next check would
    // prove nothing.
    MainLoop::drain();
    EXPECT_EQ(cancelRuns, 1); // and the slot's copy did not run as well

    // The same alert is shown again with its handler still set, now to take the tap path: the
    // count stays 1 right after the tap and reaches 2 only once the loop runs.
    alert->show();
    ASSERT_TRUE(MainLoop::runUntil([&] { return alert->isVisible(); }, 300));
    EXPECT_TRUE(alert->simulateTapButtonAtIndex(alert->cancelButtonIndex()));
    EXPECT_EQ(cancelRuns, 1);
    ASSERT_TRUE(MainLoop::runUntil([&] { return cancelRuns == 2; }, 300));
}

TEST_F(VantrelDialogTest, AMissingCancelTitleIsTheCurrentLanguagesCancel)
{
    struct Case {
        const char *language;
        const char *title;
    };
    for (const Case &c : {Case{"en", "Cancel"}, Case{"de", "Abbrechen"}, Case{"ja", "キャンセル"}}) {
        LocalizedUtils::setCurrentLanguageId(c.language);
        auto alert = VantrelAlertView::alertViewWithTitleMessage("", "");
        int index = alert->setCancelButtonWithTitleHandler(std::nullopt, {});
        EXPECT_EQ(alert->buttonTitleAtIndex(index), c.title) << c.language;
        auto sheet = VantrelActionSheet::actionSheetWithTitle("");
        index = sheet->setCancelButtonWithTitleHandler(std::nullopt, {});
        EXPECT_EQ(sheet->buttonTitleAtIndex(index), c.title) << c.language;
    }
    // The language is set by a static call and outlives this test, while others expect English
    // titles such as "Delete".
    LocalizedUtils::setCurrentLanguageId("en");
}

// Buttons 0 to 19 have a callback slot. The 21st, index 20, still gets its index, shows and closes
// the alert, but its handler is dropped.
TEST_F(VantrelDialogTest, OnlyTheFirstTwentyButtonsCarryCallbacks)
{
    std::vector<int> ran;
    auto alert = VantrelAlertView::alertViewWithTitleMessage("Many", "");
    for (int i = 0; i < 21; ++i) {
        // Takes i by value, since the loop variable is gone by the time a callback runs.
        int index = alert->addButtonWithTitleHandler("b" + std::to_string(i), [&ran, i] { ran.push_back(i); });
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(alert->numberOfButtons(), 21);
    EXPECT_TRUE(alert->buttonBlocks()[19]);
    alert->show();
    ASSERT_TRUE(MainLoop::runUntil([&] { return alert->isVisible(); }, 300));
    EXPECT_TRUE(alert->simulateTapButtonAtIndex(20)); // shown and tappable
    MainLoop::drain();
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(alert->isVisible());

    alert->show();
    ASSERT_TRUE(MainLoop::runUntil([&] { return alert->isVisible(); }, 300));
    EXPECT_TRUE(alert->simulateTapButtonAtIndex(19));
    ASSERT_TRUE(MainLoop::runUntil([&] { return !ran.empty(); }, 300));
    EXPECT_EQ(ran, (std::vector<int>{19}));
}

TEST_F(VantrelDialogTest, ButtonWithAnEmptySlotClosesWithoutCallback)
{
    auto alert = VantrelAlertView::alertViewWithTitleMessage("", "");
    alert->addButtonWithTitle("Plain"); // no handler
    alert->show();
    ASSERT_TRUE(MainLoop::runUntil([&] { return alert->isVisible(); }, 300));
    // Counted after the alert is visible, so the wait of its own show is not mistaken for one
    // caused by the tap.
    auto before = recordedWaits().size();
    EXPECT_TRUE(alert->simulateTapButtonAtIndex(0));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(recordedWaits().size(), before); // nothing scheduled
}

TEST_F(VantrelDialogTest, ActionSheetIndexesWithAndWithoutCancelAndDestructive)
{
    std::vector<std::string> ran;
    auto sheet = VantrelActionSheet::actionSheetWithTitle("Clear");
    int destructive = sheet->setDestructiveButtonWithTitleHandler(std::nullopt, [&] { ran.push_back("destructive"); });
    int other = sheet->addButtonWithTitleHandler("Clear Finished", [&] { ran.push_back("other"); });
    int cancel = sheet->setCancelButtonWithTitleHandler(std::string("Cancel"), [&] { ran.push_back("cancel"); });
    EXPECT_EQ(destructive, 0);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(cancel, 2);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Delete");
    EXPECT_TRUE(sheet->destructiveBlock());

    auto view = std::make_shared<UIView>();
    // Tapped straight after this call, without running the main loop first as the alerts need.
    sheet->showInView(view);
    EXPECT_TRUE(sheet->simulateTapButtonAtIndex(0));
    ASSERT_TRUE(MainLoop::runUntil([&] { return ran.size() == 1; }, 300));
    EXPECT_EQ(ran.back(), "destructive");

    // Without cancel or destructive buttons, indexes start at the others.
    auto plain = VantrelActionSheet::actionSheetWithTitle("");
    EXPECT_EQ(plain->addButtonWithTitleHandler("A", [&] { ran.push_back("A"); }), 0);
    // -1 means there is no such button; 0 would be confused with the first button, "A".
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->destructiveButtonIndex(), -1);
    plain->showInView(view);
    EXPECT_TRUE(plain->simulateTapButtonWithTitle("A"));
    // back() needs a non-empty list, which holds because the first sheet already left
    // "destructive" in it.
    ASSERT_TRUE(MainLoop::runUntil([&] { return ran.back() == "A"; }, 300));
}

TEST_F(VantrelDialogTest, OnThePadATapOutsideASheetWithoutCancelRunsNothing)
{
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    int runs = 0;
    auto sheet = VantrelActionSheet::actionSheetWithTitle("");
    sheet->addButtonWithTitleHandler("A", [&] { ++runs; });
    sheet->showFromBarButtonItemAnimated(UIBarButtonItem::withTitle("x", UIBarButtonItemStyle::Plain, {}), true);
    EXPECT_TRUE(sheet->simulateTapOutside());
    // Lets any deferred callback run before the count is checked.
    MainLoop::drain();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(VantrelDialogTest, BlockFamilyForwardsEveryDelegateCall)
{
    std::vector<std::string> events;
    UIAlertViewBlockHandlers h;
    h.click = [&](UIAlertView &, int i) { events.push_back("click " + std::to_string(i)); };
    h.willPresent = [&](UIAlertView &) { events.push_back("willPresent"); };
    h.didDismiss = [&](UIAlertView &, int i) { events.push_back("didDismiss " + std::to_string(i)); };
    // Cancel is index 0, so the first other button is "A" at index 1, and answering false disables
    // it.
    h.shouldEnableFirstOtherButton = [&](UIAlertView &) { return false; };
    auto alert = UIAlertViewBlockExtension::alertViewWithTitleMessageHandlers("t", "m", h, "Cancel", {"A", "B"});
    alert->show();
    // The refused tap returns false and leaves the alert open for the next one. It also adds no
    // "click 1" to the events compared below.
    EXPECT_FALSE(alert->simulateTapButtonAtIndex(1)); // first other disabled
    EXPECT_TRUE(alert->simulateTapButtonAtIndex(2));
    EXPECT_EQ(events, (std::vector<std::string>{"willPresent", "click 2", "didDismiss 2"}));

    auto ok = UIAlertViewBlockExtension::alertViewWithTitleMessage("t", "m");
    EXPECT_EQ(ok->numberOfButtons(), 1);
    EXPECT_EQ(ok->buttonTitleAtIndex(ok->cancelButtonIndex()), "OK");

    // Starts at a value no tapped button can have, so a handler that never ran would show.
    int clicked = -1;
    auto sheet = UIActionSheetBlock::actionSheetWithTitleClickedButtonHandler(
        "s", [&](UIActionSheet &, int i) { clicked = i; }, "Cancel", "Delete", {"One"});
    sheet->showInView(std::make_shared<UIView>());
    EXPECT_TRUE(sheet->simulateTapButtonWithTitle("One"));
    // "Delete" comes ahead of the other titles, so "One" is 1 and not 0.
    EXPECT_EQ(clicked, 1);
}

} // namespace
