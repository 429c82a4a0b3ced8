/*
 * Drives a search bar in a shown window through simulated typing, key presses and taps, and checks
 * both its state and the calls its delegate receives. The fixture builds a fresh window, bar and
 * recording delegate for each test. The delegate turns each call into a string in one shared log,
 * so comparing the log checks the order and number of calls as well as their content.
 */
#include "UIKitFixture.h"

namespace {

class Recorder : public UISearchBarDelegate {
public:
    std::vector<std::string> log;
    // The answer given to the bar when it asks to begin editing; a test sets it to false before
    // trying to focus.
    bool allowBegin = true;
    bool searchBarShouldBeginEditing(UISearchBar &) override
    {
        // Logged before answering, so a refused attempt leaves an entry too.
        log.push_back("shouldBegin");
        return allowBegin;
    }
    void searchBarTextDidBeginEditing(UISearchBar &) override { log.push_back("didBegin"); }
    void searchBarTextDidEndEditing(UISearchBar &) override { log.push_back("didEnd"); }
    void searchBarTextDidChange(UISearchBar &, const std::string &text) override { log.push_back("change:" + text); }
    void searchBarSearchButtonClicked(UISearchBar &) override { log.push_back("search"); }
    void searchBarCancelButtonClicked(UISearchBar &) override { log.push_back("cancel"); }
};

class SearchBarTest : public UIKitTest {
protected:
    void SetUp() override
    {
        UIKitTest::SetUp();
        screen = std::make_shared<UIViewController>();
        window = showWindow(screen);
        bar = UISearchBar::make(CGRectMake(0, 0, 320, 44));
        screen->view()->addSubview(bar);
        recorder = std::make_shared<Recorder>();
        bar->setDelegate(recorder);
    }
    std::shared_ptr<UIViewController> screen;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UISearchBar> bar;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(SearchBarTest, EachKeystrokeTellsTheDelegateTheWholeText)
{
    // Nothing focused the bar beforehand: typing itself must start editing, hence the two begin
    // entries ahead of the first change.
    ASSERT_TRUE(bar->textField()->simulateTyping("rep"));
    EXPECT_TRUE(bar->isFirstResponder() || bar->textField()->isFirstResponder());
    EXPECT_TRUE(bar->isEditing());
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"shouldBegin", "didBegin", "change:r", "change:re", "change:rep"}));
    // Emptied so that the next comparison covers only the backspace and return.
    recorder->log.clear();
    ASSERT_TRUE(bar->textField()->simulateBackspace());
    EXPECT_EQ(bar->text(), "re");
    ASSERT_TRUE(bar->textField()->simulateReturn());
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"change:re", "search"}));
    EXPECT_TRUE(bar->isEditing()); // the search key alone does not end editing
    recorder->log.clear();
    EXPECT_TRUE(bar->resignFirstResponder());
    EXPECT_FALSE(bar->isEditing());
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"didEnd"}));
    // Text set from code tells nobody.
    recorder->log.clear();
    bar->setText("set");
    EXPECT_EQ(bar->text(), "set");
    EXPECT_TRUE(recorder->log.empty());
}

TEST_F(SearchBarTest, TheCancelButtonAnswersOnlyWhileShown)
{
    EXPECT_FALSE(bar->showsCancelButton());
    // The log is not cleared after this tap, so the single "cancel" expected at the end also shows
    // that the hidden button reported nothing.
    EXPECT_FALSE(bar->cancelButton()->simulateTap());
    bar->setShowsCancelButton(true);
    EXPECT_EQ(bar->cancelButton()->currentTitle(), "Cancel");
    EXPECT_TRUE(bar->cancelButton()->simulateTap());
    EXPECT_EQ(recorder->log, std::vector<std::string>{"cancel"});
}

TEST_F(SearchBarTest, TheDelegateMayRefuseTheFocusAndTheFlagsReachTheField)
{
    recorder->allowBegin = false;
    EXPECT_FALSE(bar->becomeFirstResponder());
    // With the focus refused, typing must fail and leave the text empty.
    EXPECT_FALSE(bar->textField()->simulateTyping("x"));
    EXPECT_EQ(bar->text(), "");
    recorder->allowBegin = true;
    // An earlier refusal must not stick: the same bar takes the focus once the delegate allows it.
    EXPECT_TRUE(bar->becomeFirstResponder());

    bar->setAutocapitalizationType(UITextAutocapitalizationType::None);
    bar->setAutocorrectionType(UITextAutocorrectionType::No);
    bar->setSpellCheckingType(UITextSpellCheckingType::No);
    bar->setSearchBarStyle(UISearchBarStyle::Minimal);
    bar->setBarStyle(UIBarStyle::Black);
    EXPECT_EQ(bar->textField()->autocapitalizationType(), UITextAutocapitalizationType::None);
    EXPECT_EQ(bar->textField()->autocorrectionType(), UITextAutocorrectionType::No);
    EXPECT_EQ(bar->spellCheckingType(), UITextSpellCheckingType::No);
    EXPECT_EQ(bar->searchBarStyle(), UISearchBarStyle::Minimal);
    EXPECT_EQ(bar->barStyle(), UIBarStyle::Black);
    // The parts follow the bar's width.
    bar->setFrame(CGRectMake(0, 0, 600, 44));
    // 400 is more than the bar's original width of 320, so a field still sized for the old frame
    // would fail.
    EXPECT_GT(bar->textField()->frame().size.width, 400);
}

} // namespace
