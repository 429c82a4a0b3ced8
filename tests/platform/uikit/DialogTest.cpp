/*
 * Exercises alert views and action sheets through simulated taps and dismissals, checking which
 * delegate callbacks run, in what order and with which button index. AlertLog and SheetLog record
 * these calls. A shown dialog is held by a registry in UIDialogView until it closes, so tests can
 * reach it there after the caller's pointer is gone. Tests of a closing sequence clear the log
 * after showing, leaving only the callbacks of the close itself.
 */
#include "UIKitFixture.h"

namespace {

using DialogTest = UIKitTest;

// Writes the button index into the click and dismissal entries, so a wrong index fails the
// comparison as clearly as a wrong order.
class AlertLog : public UIAlertViewDelegate {
public:
    void alertViewClickedButtonAtIndex(UIAlertView &, int i) override { events.push_back("click " + std::to_string(i)); }
    void alertViewCancel(UIAlertView &) override { events.push_back("cancel"); }
    void willPresentAlertView(UIAlertView &) override { events.push_back("willPresent"); }
    void didPresentAlertView(UIAlertView &) override { events.push_back("didPresent"); }
    void alertViewWillDismissWithButtonIndex(UIAlertView &, int i) override { events.push_back("willDismiss " + std::to_string(i)); }
    void alertViewDidDismissWithButtonIndex(UIAlertView &, int i) override { events.push_back("didDismiss " + std::to_string(i)); }
    bool alertViewShouldEnableFirstOtherButton(UIAlertView &a) override
    {
        // An alert without text fields has its button enabled at once; otherwise the first field
        // must hold some text. Asking for the count first avoids reading field 0 where there is
        // none.
        return a.numberOfTextFields() == 0 || !a.textFieldAtIndex(0)->text().empty();
    }
    std::vector<std::string> events;
};

TEST_F(DialogTest, AShownAlertIsRegisteredAndATapClosesIt)
{
    auto log = std::make_shared<AlertLog>();
    {
        auto alert = std::make_shared<UIAlertView>("Error", "Server doesn't exist", log, "Cancel",
                                                   std::vector<std::string>{"Retry"});
        alert->show();
    } // the caller drops it; the registry keeps it
    auto top = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    ASSERT_TRUE(top);
    // The cancel button takes index 0 and the others follow, so "Retry" is 1, and that number runs
    // through the click and both dismissal entries.
    EXPECT_EQ(top->cancelButtonIndex(), 0);
    EXPECT_EQ(top->firstOtherButtonIndex(), 1);
    EXPECT_TRUE(top->simulateTapButtonWithTitle("Retry"));
    EXPECT_EQ(log->events, (std::vector<std::string>{"willPresent", "didPresent", "click 1", "willDismiss 1", "didDismiss 1"}));
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
    EXPECT_FALSE(top->simulateTapButtonAtIndex(0)); // gone
}

// The index passed in is reported by the two dismissal callbacks only; no "click 0" appears,
// because no button was tapped.
TEST_F(DialogTest, DismissingFromCodeNeverRunsAButtonCallback)
{
    auto log = std::make_shared<AlertLog>();
    auto alert = std::make_shared<UIAlertView>("t", "m", log, "OK", std::vector<std::string>{});
    alert->show();
    log->events.clear();
    alert->dismissWithClickedButtonIndexAnimated(0, true);
    EXPECT_EQ(log->events, (std::vector<std::string>{"willDismiss 0", "didDismiss 0"}));
    EXPECT_FALSE(alert->isVisible());
}

// The dismissal carries index 0, the cancel button's, and "cancel" takes the place that a click
// entry would have.
TEST_F(DialogTest, ASystemCancelSendsCancelAndNoClick)
{
    auto log = std::make_shared<AlertLog>();
    auto alert = std::make_shared<UIAlertView>("t", "m", log, "Cancel", std::vector<std::string>{"OK"});
    alert->show();
    log->events.clear();
    alert->simulateSystemCancel();
    EXPECT_EQ(log->events, (std::vector<std::string>{"cancel", "willDismiss 0", "didDismiss 0"}));
}

TEST_F(DialogTest, AlertStylesMakeTheirTextFieldsWhichStayReadable)
{
    struct Case {
        UIAlertViewStyle style;
        // One entry per expected text field, true where the typed text is hidden. Its size is
        // therefore also the expected number of fields, and {false, true} means a login field
        // followed by a password field.
        std::vector<bool> secure;
    };
    const Case cases[] = {
        {UIAlertViewStyle::Default, {}},
        {UIAlertViewStyle::SecureTextInput, {true}},
        {UIAlertViewStyle::PlainTextInput, {false}},
        {UIAlertViewStyle::LoginAndPasswordInput, {false, true}},
    };
    for (const auto &c : cases) {
        auto log = std::make_shared<AlertLog>();
        auto alert = std::make_shared<UIAlertView>("Login", "", log, "Cancel", std::vector<std::string>{"OK"});
        alert->setAlertViewStyle(c.style);
        ASSERT_EQ(alert->numberOfTextFields(), static_cast<int>(c.secure.size()));
        // The size is one past the last valid index, so this asks for a field that does not exist
        // and expects null.
        EXPECT_EQ(alert->textFieldAtIndex(static_cast<int>(c.secure.size())), nullptr);
        alert->show();
        for (std::size_t i = 0; i < c.secure.size(); ++i) {
            EXPECT_EQ(alert->textFieldAtIndex(int(i))->isSecureTextEntry(), c.secure[i]);
        }
        if (!c.secure.empty()) {
            // "OK" stays disabled until the first field has text.
            EXPECT_FALSE(alert->simulateTapButtonAtIndex(1));
            // Filling the first field is enough: in the login style the password stays empty and
            // "OK" can still be tapped.
            EXPECT_TRUE(alert->textFieldAtIndex(0)->simulateTyping("anna"));
        }
        EXPECT_TRUE(alert->simulateTapButtonAtIndex(1));
        if (!c.secure.empty()) {
            EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "anna"); // still readable after dismissal
        }
    }
}

class SheetLog : public UIActionSheetDelegate {
public:
    void actionSheetClickedButtonAtIndex(UIActionSheet &, int i) override { clicks.push_back(i); }
    std::vector<int> clicks;
};

// With three other buttons the order gives "Close" 0, the others 1 to 3 and "Cancel" 4. Index 2 is
// therefore the second of the others, "Open In...".
TEST_F(DialogTest, ActionSheetButtonsAreDestructiveOthersThenCancel)
{
    auto log = std::make_shared<SheetLog>();
    auto sheet = std::make_shared<UIActionSheet>("", log, "Cancel", "Close", std::vector<std::string>{"Add to Favorites", "Open In...", "Print"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 4);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Open In...");
    auto view = std::make_shared<UIView>();
    sheet->showInView(view);
    EXPECT_EQ(sheet->presentation(), UIActionSheetPresentation::InView);
    EXPECT_FALSE(sheet->simulateTapOutside()); // iPhone: nothing
    EXPECT_TRUE(sheet->simulateTapButtonAtIndex(4));
    EXPECT_EQ(log->clicks, (std::vector<int>{4}));
}

// A sheet anchored to a bar button item on the pad is shown in a popover. "Cancel" is left out of
// the visible titles and cannot be tapped, but it keeps its index behind "Clear All" at 0, so a
// tap outside reports a click on 1.
TEST_F(DialogTest, OnThePadASheetFromAnItemHidesCancelAndATapOutsideCancels)
{
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    auto log = std::make_shared<SheetLog>();
    auto sheet = std::make_shared<UIActionSheet>("Clear", log, "Cancel", "", std::vector<std::string>{"Clear All"});
    auto item = UIBarButtonItem::withTitle("Clear All", UIBarButtonItemStyle::Plain, {});
    sheet->showFromBarButtonItemAnimated(item, true);
    EXPECT_TRUE(sheet->isInPopover());
    EXPECT_EQ(sheet->anchorItem(), item);
    EXPECT_EQ(sheet->shownButtonTitles(), (std::vector<std::string>{"Clear All"}));
    EXPECT_FALSE(sheet->simulateTapButtonWithTitle("Cancel"));
    EXPECT_TRUE(sheet->simulateTapOutside());
    EXPECT_EQ(log->clicks, (std::vector<int>{1}));
    EXPECT_FALSE(sheet->isVisible());
}

} // namespace
