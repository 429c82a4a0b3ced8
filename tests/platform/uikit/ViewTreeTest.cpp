/*
 * Checks how views are parented, tagged, resized, tied to a window and hit-tested, and how
 * controls and text fields report what a user does to them. Each test builds a small tree by hand,
 * acts on it through setters or the simulate calls, and reads the result straight back without
 * running the main loop. Control results arrive through closures that write to local variables.
 * Text field results arrive through a recording delegate, whose answer also decides whether a
 * typed character is kept.
 */
#include "UIKitFixture.h"

namespace {

using ViewTreeTest = UIKitTest;

// Two views share tag 7, one above the other, so the result depends on where the search starts.
TEST_F(ViewTreeTest, ViewWithTagFindsTheViewItselfFirstThenDepthFirst)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    root->setTag(7);
    auto a = std::make_shared<UIView>();
    auto deep = std::make_shared<UIView>();
    deep->setTag(7);
    auto later = std::make_shared<UIView>();
    later->setTag(-1);
    a->addSubview(deep);
    root->addSubview(a);
    root->addSubview(later);

    EXPECT_EQ(root->viewWithTag(7), root);
    // Asked from here the search finds the deeper view: it covers the view asked and those below
    // it, and never climbs to the root with the same tag.
    EXPECT_EQ(a->viewWithTag(7), deep);
    EXPECT_EQ(root->viewWithTag(-1), later);
    EXPECT_EQ(root->viewWithTag(99), nullptr);
}

// A view has one superview at a time. Adding it to the second parent takes it out of the first
// with no explicit removal.
TEST_F(ViewTreeTest, AddingAViewElsewhereMovesIt)
{
    auto first = std::make_shared<UIView>();
    auto second = std::make_shared<UIView>();
    auto child = std::make_shared<UIView>();
    first->addSubview(child);
    second->addSubview(child);
    EXPECT_TRUE(first->subviews().empty());
    ASSERT_EQ(second->subviews().size(), 1u);
    EXPECT_EQ(child->superview(), second);
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_TRUE(second->subviews().empty());
}

// Each case grows the container by 100 in width and 200 in height and checks where the mask sends
// that extra space.
TEST_F(ViewTreeTest, AutoresizingFollowsTheContainer)
{
    struct Case {
        unsigned mask;
        CGRect expected;
    };
    // Flexible sizes take all of it: 50 + 100 = 150 and 50 + 200 = 250. Flexible left and top
    // margins push the child instead, to 110 and 210. With both side margins flexible the extra
    // width is halved, giving x = 10 + 50 = 60. An axis without a flexible part keeps its values.
    const Case cases[] = {
        {UIViewAutoresizingNone, CGRectMake(10, 10, 50, 50)},
        {UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight, CGRectMake(10, 10, 150, 250)},
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin, CGRectMake(110, 210, 50, 50)},
        {UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin, CGRectMake(60, 10, 50, 50)},
    };
    for (const auto &c : cases) {
        auto container = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
        auto child = std::make_shared<UIView>(CGRectMake(10, 10, 50, 50));
        child->setAutoresizingMask(c.mask);
        // The child must be added before the container is resized, because the mask acts on the
        // change from the old size to the new.
        container->addSubview(child);
        container->setFrame(CGRectMake(0, 0, 200, 300));
        EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
    }
}

// The window is found through the superviews, so the same label gains and loses it as it enters
// and leaves the shown tree.
TEST_F(ViewTreeTest, WindowIsKnownOnlyInsideAShownTree)
{
    auto vc = std::make_shared<UIViewController>();
    auto window = showWindow(vc);
    auto label = std::make_shared<UILabel>();
    EXPECT_EQ(label->window(), nullptr);
    vc->view()->addSubview(label);
    EXPECT_EQ(label->window(), window);
    label->removeFromSuperview();
    EXPECT_EQ(label->window(), nullptr);
}

// The two children have the same frame, so only their order and visibility can decide between
// them.
TEST_F(ViewTreeTest, HitTestFindsTheFrontMostVisibleView)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto back = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
    auto front = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
    root->addSubview(back);
    // Added last, so it lies in front of its sibling.
    root->addSubview(front);
    EXPECT_EQ(root->hitTest({10, 10}), front);
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({10, 10}), back);
    // This point misses both 50-point children but lies in the root, which answers for itself. The
    // next one lies outside the root, and nothing is hit.
    EXPECT_EQ(root->hitTest({80, 80}), root);
    EXPECT_EQ(root->hitTest({150, 10}), nullptr);
}

// Handlers capture the counters by reference, so the counters must outlive any action the controls
// send.
TEST_F(ViewTreeTest, ControlsSendTheirActions)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
    button->setTitleForState("Go", UIControlStateNormal);
    auto sw = std::make_shared<UISwitch>();
    auto seg = std::make_shared<UISegmentedControl>(std::vector<std::string>{"FTP", "SFTP", "FTPS"});
    root->addSubview(button);
    root->addSubview(sw);
    root->addSubview(seg);
    int taps = 0, changes = 0, segment = -1;
    button->addTarget([&](UIControl &) { ++taps; }, UIControlEventTouchUpInside);
    // On adds 1 and off adds 100, so the 101 expected after two toggles means one of each. Two of
    // the same would give 2 or 200.
    sw->addTarget([&](UIControl &c) { changes += static_cast<UISwitch &>(c).isOn() ? 1 : 100; }, UIControlEventValueChanged);
    seg->addTarget([&](UIControl &c) { segment = static_cast<UISegmentedControl &>(c).selectedSegmentIndex(); },
                   UIControlEventValueChanged);

    EXPECT_TRUE(button->simulateTap());
    EXPECT_EQ(taps, 1);
    button->setEnabled(false);
    EXPECT_FALSE(button->simulateTap());
    // Enabled again before it is hidden, so the next refusal can come only from the hiding.
    button->setEnabled(true);
    button->setHidden(true);
    EXPECT_FALSE(button->simulateTap());
    EXPECT_EQ(taps, 1);

    EXPECT_TRUE(sw->simulateToggle());
    EXPECT_TRUE(sw->simulateToggle());
    EXPECT_EQ(changes, 101);

    EXPECT_TRUE(seg->simulateSelectSegment(2));
    EXPECT_EQ(segment, 2);
    // Three segments have indexes 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(seg->simulateSelectSegment(3));
    seg->setSelectedSegmentIndex(0); // from code: no action
    EXPECT_EQ(segment, 2);
    // The star follows the selection set from code, though the handler's last value is still 2.
    EXPECT_EQ(seg->consoleText(), "(*FTP) (SFTP) (FTPS)");
}

// Refuses the single character "x" and accepts other input, and keeps what the field asked and
// reported.
class RecordingFieldDelegate : public UITextFieldDelegate {
public:
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &f, NSRange range, const std::string &s) override
    {
        // Recorded before the answer is given, so a refused character leaves a range too.
        ranges.push_back(range);
        return s != "x";
    }
    bool textFieldShouldReturn(UITextField &f) override
    {
        returned = true;
        // Giving up first responder ends the editing, and that is what sets the ended flag.
        f.resignFirstResponder();
        return true;
    }
    void textFieldDidEndEditing(UITextField &) override { ended = true; }
    std::vector<NSRange> ranges;
    bool returned = false;
    bool ended = false;
};

// Typing is split into characters and each is put to the delegate alone, so one refusal drops that
// character and the rest go on.
TEST_F(ViewTreeTest, TypingAsksTheDelegateForEveryCharacter)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto field = std::make_shared<UITextField>();
    root->addSubview(field);
    auto delegate = std::make_shared<RecordingFieldDelegate>();
    field->setDelegate(delegate);

    EXPECT_TRUE(field->simulateTyping("aéx😀b"));
    EXPECT_EQ(field->text(), "aé😀b"); // "x" was refused
    EXPECT_TRUE(field->isFirstResponder());
    // Positions count UTF-16 units: the emoji takes two.
    ASSERT_EQ(delegate->ranges.size(), 5u);
    // The refused "x" took no room, so the emoji goes in at 2, right after "aé". Its two units put
    // the "b" at 4.
    EXPECT_EQ(delegate->ranges[3], NSMakeRange(2, 0));
    EXPECT_EQ(delegate->ranges[4], NSMakeRange(4, 0));
    EXPECT_TRUE(field->simulateBackspace());
    EXPECT_EQ(field->text(), "aé😀");
    // A backspace takes a whole character as the user sees it: the emoji,
    // then a flag (two code points), then a letter with its mark.
    EXPECT_TRUE(field->simulateBackspace());
    EXPECT_EQ(field->text(), "aé");
    delegate->ranges.clear();
    EXPECT_TRUE(field->simulateTyping("e\u0301\U0001F1EB\U0001F1F7"));
    EXPECT_TRUE(field->simulateBackspace());
    // "aé" and the "e" with its mark fill units 0 to 3. The flag is two code points of two units
    // each, so one backspace removes four units from position 4.
    EXPECT_EQ(delegate->ranges.back(), NSMakeRange(4, 4));
    EXPECT_EQ(field->text(), "aée\u0301");
    // The letter and its combining mark go together, although they are two code points.
    EXPECT_TRUE(field->simulateBackspace());
    EXPECT_EQ(field->text(), "aé");
    EXPECT_TRUE(field->simulateReturn());
    EXPECT_TRUE(delegate->returned);
    EXPECT_TRUE(delegate->ended);
    EXPECT_FALSE(field->isFirstResponder());
}

} // namespace
