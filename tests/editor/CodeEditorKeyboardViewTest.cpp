// The extra key row: its geometry on each device, the pop-up and its
// choices under a finger, the caret moves and edits, the special keys and
// the drawn key caps.
#include "EditorFixture.h"

#include "editor/CodeEditorKeyboardView.h"
#include "platform/uikit/UITouch.h"

#include <cmath>

using namespace editortest;

namespace {

// Presses simulated fingers on the key row and checks the resulting text, caret, pop-up and
// recorded drawing operations. Tests that edit get their row from rowFor, where the editor view
// installs it on becoming first responder; the geometry and key-cap tests build a bare row and
// call layoutSubviews themselves. A press runs from finger down, which opens the pop-up, through
// an optional slide to a lift that applies the highlighted choice, or a cancel that drops it.
// Idiom and orientation are process-wide device state, so they are set before the row is laid out.
struct GeometryCase {
    UIUserInterfaceIdiom idiom;
    UIDeviceOrientation orientation;
    CGFloat width, height, keyWidth, side, gap, top;
    std::vector<int> tags;
};

} // namespace

class KeyRowTest : public EditorTest {
protected:
    // The text goes in before the selection because the range refers to positions in it. A failed
    // EXPECT does not stop the test, so a null row can still be returned to the caller.
    std::shared_ptr<CodeEditorKeyboardView> rowFor(const std::string &text, NSRange selection)
    {
        makeView();
        view->setText(text);
        view->becomeFirstResponder(); // installs the row
        view->setSelectedRange(selection);
        auto row = std::dynamic_pointer_cast<CodeEditorKeyboardView>(view->inputAccessoryView());
        EXPECT_TRUE(row);
        return row;
    }
    // A frame is expressed in its superview's coordinates, so the conversion starts from the
    // superview and not from the view itself. The view must therefore have one. This serves both
    // keys in the row and labels inside the pop-up.
    static CGPoint centreOf(const std::shared_ptr<UIView> &v, const UIView *in)
    {
        CGRect f = v->frame();
        return v->superview()->convertPointToView(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), in);
    }
    // Returns null when the current key set lacks the tag, which the special-key test uses to
    // check that a key is absent.
    std::shared_ptr<ComponentButton> key(const std::shared_ptr<CodeEditorKeyboardView> &row, int tag)
    {
        for (auto &b : row->buttons())
            if (b->tag() == tag) return b;
        return nullptr;
    }
};

TEST_F(KeyRowTest, KeysSpanTheScreenInEachDeviceAndOrientation)
{
    std::vector<int> phone{-10000, -9999, -9998, -9997, -9996, -9995, -9994, -30001, -30000};
    std::vector<int> pad{-20000, -19999, -19998, -19997, -19996, -19995, -19994, -19993, -19992, -30002, -30001};
    // Key width is what remains after two side margins and the gaps, shared equally. On the
    // 320-point phone nine keys leave eight gaps of 6, so (320 - 8 - 48) / 9 = 29.33; on the
    // 768-point iPad eleven keys leave ten gaps of 13, so (768 - 14 - 130) / 11 = 56.73.
    const std::vector<GeometryCase> cases = {
        {UIUserInterfaceIdiom::Phone, UIDeviceOrientation::Portrait, 320, 40, (320.0 - 8 - 48) / 9, 4, 6, 2, phone},
        {UIUserInterfaceIdiom::Phone, UIDeviceOrientation::LandscapeLeft, 568, 40, (568.0 - 8 - 48) / 9, 4, 6, 2, phone},
        {UIUserInterfaceIdiom::Pad, UIDeviceOrientation::Portrait, 768, 60, (768.0 - 14 - 130) / 11, 7, 13, 5, pad},
        {UIUserInterfaceIdiom::Pad, UIDeviceOrientation::LandscapeLeft, 1024, 60, (1024.0 - 14 - 130) / 11, 7, 13, 5, pad},
    };
    for (auto &c : cases) {
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        auto window = std::make_shared<UIWindow>();
        window->setRootViewController(std::make_shared<UIViewController>());
        window->makeKeyAndVisible();
        UIDevice::currentDevice().setOrientation(c.orientation);
        // The odd frame is deliberately unlike any expected one: layoutSubviews has to replace it
        // with the screen's width and the device's row height.
        auto row = std::make_shared<CodeEditorKeyboardView>(CGRectMake(1, 2, 3, 4));
        row->layoutSubviews();
        EXPECT_EQ(row->frame().size.width, c.width);
        EXPECT_EQ(row->frame().size.height, c.height);
        ASSERT_EQ(row->buttons().size(), c.tags.size());
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            auto &b = row->buttons()[i];
            EXPECT_EQ(b->tag(), c.tags[i]);
            // With these steps the last phone key starts at 4 + 8 * 35.33 = 286.67 and ends at
            // 316, leaving the same 4-point margin as on the left.
            EXPECT_NEAR(b->frame().origin.x, c.side + i * (c.keyWidth + c.gap), 1e-9);
            EXPECT_NEAR(b->frame().size.width, c.keyWidth, 1e-9);
            EXPECT_EQ(b->frame().origin.y, c.top);
            EXPECT_EQ(b->frame().size.height, c.height - c.top);
        }
        EXPECT_EQ(row->subviews().size(), c.tags.size() + 1) << "a background under the keys";
        // Window and device are process-wide, so each case puts them back for the next. The check
        // after the loop also relies on this, as it expects the default portrait iPhone.
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    // 320 points on the iPhone: keys of 29 1/3 points.
    auto row = std::make_shared<CodeEditorKeyboardView>(CGRectZero);
    row->layoutSubviews();
    EXPECT_NEAR(row->buttons()[0]->frame().size.width, 29.0 + 1.0 / 3, 1e-9);
}

TEST_F(KeyRowTest, RotatingSwapsTheKeySetsMadeOnceEach)
{
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(std::make_shared<UIViewController>());
    window->makeKeyAndVisible();
    auto row = std::make_shared<CodeEditorKeyboardView>(CGRectZero);
    row->layoutSubviews();
    // Holding the pointer keeps this button alive, so a newly made one cannot land at the same
    // address and pass for it in the comparisons below.
    auto portraitFirst = row->buttons().front();
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    row->layoutSubviews();
    EXPECT_NE(row->buttons().front(), portraitFirst);
    EXPECT_NEAR(row->buttons().front()->frame().size.width, (568.0 - 56) / 9, 1e-9);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
    row->layoutSubviews();
    EXPECT_EQ(row->buttons().front(), portraitFirst) << "made once, reused";
}

TEST_F(KeyRowTest, AFingerLiftedWithoutMovingInsertsTheCentreTextAndSlidingPicksAnother)
{
    // In landscape the pop-up of the second key stays centred on it (in
    // portrait it is pushed right, off-centre: see the next test).
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(std::make_shared<UIViewController>());
    window->makeKeyAndVisible();
    // Landscape keys are 512 / 9 = 56.89 wide, which puts the second key's centre at 4 + 56.89 + 6
    // + 28.44 = 95.33. The 180-point pop-up centred there starts at 5.33, just inside its 5-point
    // margin, so it is not shifted and the middle label lies under the finger.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    auto row = rowFor("ab", NSMakeRange(1, 0));
    auto k = key(row, -9999);
    ASSERT_TRUE(k);
    {
        UIFingers finger(row, {centreOf(k, row.get())});
        // The pop-up exists as soon as the finger is down, before any move or lift.
        auto pop = row->popup();
        ASSERT_TRUE(pop);
        EXPECT_EQ(pop->tag(), -8080);
        // Choice labels carry tags -6001 to -6005 from left to right, so -6003 is the middle one.
        auto middle = std::dynamic_pointer_cast<UILabel>(pop->viewWithTag(-6003));
        EXPECT_EQ(middle->textColor(), UIColor::whiteColor());
        EXPECT_EQ(middle->backgroundColor(), UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1));
        EXPECT_EQ(middle->shadowColor(), UIColor::blackColor());
        finger.lift();
    }
    EXPECT_FALSE(row->popup()) << "lifting removes the pop-up";
    EXPECT_EQ(view->text(), "a$b");
    EXPECT_EQ(view->selectedRange().location, 2u);
    {
        UIFingers finger(row, {centreOf(k, row.get())});
        auto right = row->popup()->viewWithTag(-6005);
        // The pop-up lies above the row, so this point has a negative y in the row's coordinates.
        // The row must keep following a finger that has left its bounds.
        finger.moveTo({centreOf(right, row.get())});
        auto label = std::dynamic_pointer_cast<UILabel>(right);
        EXPECT_EQ(label->textColor(), UIColor::whiteColor());
        auto middle = std::dynamic_pointer_cast<UILabel>(row->popup()->viewWithTag(-6003));
        EXPECT_EQ(middle->textColor(), UIColor::blackColor()) << "one highlighted at a time";
        EXPECT_EQ(middle->backgroundColor(), UIColor::clearColor());
        finger.lift();
    }
    // The first insertion left the caret at 2, so the second choice lands after the dollar sign.
    EXPECT_EQ(view->text(), "a$]b");
    {
        UIFingers finger(row, {centreOf(k, row.get())});
        finger.cancel();
    }
    EXPECT_FALSE(row->popup());
    EXPECT_EQ(view->text(), "a$]b") << "a cancelled touch inserts nothing";
    {
        // Both fingers are on the row, one of them on the very key that opened a pop-up before, so
        // the number of touches is what makes the difference.
        UIFingers two(row, {centreOf(k, row.get()), CGPointMake(5, 5)});
        EXPECT_FALSE(row->popup()) << "two fingers are not a key press";
        two.lift();
    }
    EXPECT_EQ(view->text(), "a$]b");
}

TEST_F(KeyRowTest, ThePopUpStaysOnScreenWithItsFiveChoices)
{
    auto row = rowFor("", NSMakeRange(0, 0));
    auto first = key(row, -10000);
    UIFingers finger(row, {centreOf(first, row.get())});
    auto pop = row->popup();
    ASSERT_TRUE(pop);
    // Label side and padding. Five labels with six paddings give 5 * 30 + 6 * 5 = 180 points of
    // width, and one label with two paddings gives 40 of height.
    CGFloat C = 30, P = 5;
    EXPECT_EQ(pop->frame().size.width, 5 * C + 6 * P);
    EXPECT_EQ(pop->frame().size.height, C + 2 * P);
    // The first key's centre is 4 + 14.67 = 18.67, so a centred pop-up would start at -71.33, off
    // the screen.
    EXPECT_EQ(pop->frame().origin.x, P) << "moved right from the left edge";
    // A middle at -20 with a height of 40 puts the lower edge at 0, exactly on the row's top edge.
    EXPECT_EQ(CGRectGetMidY(pop->frame()), -(C / 2 + P));
    EXPECT_EQ(pop->layer().cornerRadius, 6);
    EXPECT_EQ(pop->layer().borderWidth, 0.5);
    EXPECT_EQ(pop->layer().shadowOpacity, 0.5);
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
        auto label = std::dynamic_pointer_cast<UILabel>(pop->viewWithTag(-6001 - i));
        ASSERT_TRUE(label);
        texts.push_back(label->text());
        EXPECT_EQ(label->frame().origin.x, P + i * (C + P));
        EXPECT_EQ(label->shadowOffset().width, 0.5);
    }
    // The arrow glyphs are commands to applyChoice (tab, untab, line start and line end), while
    // "<?" is inserted as written.
    EXPECT_EQ(texts, (std::vector<std::string>{"\u21E5", "\u21E4", "<?", "\u21E0", "\u21E2"}));
    auto highlighted = std::dynamic_pointer_cast<UILabel>(pop->viewWithTag(-6003));
    EXPECT_NE(highlighted->textColor(), UIColor::whiteColor()) << "the nearest label is not the middle one";
    // The finger is at 18.67. With the pop-up at 5, the first label's centre is at 5 + 5 + 15 = 25
    // and the middle one's at 95, so the shift changes which choice a plain press selects.
    auto nearest = std::dynamic_pointer_cast<UILabel>(pop->viewWithTag(-6001));
    EXPECT_EQ(nearest->textColor(), UIColor::whiteColor());
    // Cancelling keeps the text empty, so the last check sees nothing but the second key's choice.
    finger.cancel();

    // The second key's pop-up (centre 54) is pushed right to x = 5 too: its
    // nearest label is the second, ")".
    UIFingers second(row, {centreOf(key(row, -9999), row.get())});
    EXPECT_EQ(row->popup()->frame().origin.x, P);
    // The finger at 54 is 6 points from the second label's centre at 60 and 29 from the first
    // one's at 25.
    EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(row->popup()->viewWithTag(-6002))->textColor(), UIColor::whiteColor());
    second.lift();
    EXPECT_EQ(view->text(), ")");
}

TEST_F(KeyRowTest, ChoicesEditAndMoveTheCaret)
{
    // Locations count characters and not UTF-8 bytes: the euro sign takes three bytes in the
    // string, yet its case moves the caret from 1 to 2. Untab deletes just a tab directly before
    // the caret, so the cases with a letter there, or with the tab after the caret, leave the text
    // as it was.
    struct Case {
        const char *name;
        std::string text;
        NSRange selection;
        std::string choice;
        std::string after;
        std::size_t caret;
    } cases[] = {
        {"tab replaces the selection", "abc", {1, 1}, "\u21E5", "a\tc", 2},
        {"untab after a tab", "a\tb", {2, 0}, "\u21E4", "ab", 1},
        {"untab without a tab", "ab", {1, 0}, "\u21E4", "ab", 1},
        {"untab at the start", "\tb", {0, 0}, "\u21E4", "\tb", 0},
        {"line start from the end of the text", "ab\ncd", {5, 0}, "\u21E0", "ab\ncd", 3},
        {"line start on the empty last line", "ab\n", {3, 0}, "\u21E0", "ab\n", 3},
        {"line start on an empty middle line", "ab\n\ncd", {3, 0}, "\u21E0", "ab\n\ncd", 0},
        {"line start from a line's end", "ab\ncd\nef", {5, 0}, "\u21E0", "ab\ncd\nef", 3},
        {"line start in an empty text", "", {0, 0}, "\u21E0", "", 0},
        {"line start after CR LF", "ab\r\ncd", {6, 0}, "\u21E0", "ab\r\ncd", 4},
        {"line end", "ab\ncd", {0, 0}, "\u21E2", "ab\ncd", 2},
        {"line end on the last line", "ab\ncd", {4, 0}, "\u21E2", "ab\ncd", 5},
        // Only a CR or an LF stops them: other line terminators are passed.
        {"line start past a line separator", "ab\ncd\u2028ef", {8, 0}, "\u21E0", "ab\ncd\u2028ef", 3},
        {"line end past a line separator", "ab\u2028cd\r\nef", {0, 0}, "\u21E2", "ab\u2028cd\r\nef", 5},
        {"line end past a next-line character", "a\u0085b", {0, 0}, "\u21E2", "a\u0085b", 3},
        {"line end before a CR LF pair", "ab\r\ncd", {1, 0}, "\u21E2", "ab\r\ncd", 2},
        {"snippet", "ab", {1, 0}, "<!--", "a<!--b", 5},
        {"euro sign", "x", {1, 0}, "\u20AC", "x\u20AC", 2},
    };
    for (auto &c : cases) {
        makeView();
        view->setText(c.text);
        view->setSelectedRange(c.selection);
        // Called directly, without a row or a finger, so these cases depend on nothing but the
        // view's text and selection.
        CodeEditorKeyboardView::applyChoice(*view, c.choice);
        EXPECT_EQ(view->text(), c.after) << c.name;
        EXPECT_EQ(view->selectedRange().location, c.caret) << c.name;
        EXPECT_EQ(view->selectedRange().length, 0u) << c.name;
        // Lets the work started by the edit finish before the view is released and the next case
        // makes its own.
        waitIdle();
        view.reset();
    }
}

TEST_F(KeyRowTest, AKeyRowInsertIsColouredButCancelsNoWholeTextPassAndDoesNotIndent)
{
    auto row = rowFor("  int x;\n", NSMakeRange(8, 0));
    // Setting the text starts colouring of its own. It must be over first, or the pending pass
    // counted below could not be put down to the key press.
    ASSERT_TRUE(waitIdle());
    auto k = key(row, -9998); // "{" "}" "%" "<" ">"
    {
        UIFingers finger(row, {centreOf(k, row.get())});
        // Lifting at once would insert "%": the key's centre is at 89.33 and the middle label's at
        // 95. The slide to the first label picks the brace, a character that might be expected to
        // trigger indenting.
        finger.moveTo({centreOf(row->popup()->viewWithTag(-6001), row.get())});
        finger.lift();
    }
    EXPECT_EQ(view->text(), "  int x;{\n");
    EXPECT_FALSE(view->syntax()->cancelledFullBackgroundSyntax());
    // Read before waiting again, because the wait lets the pending pass run and the count would no
    // longer show it.
    EXPECT_EQ(view->syntax()->pendingWindowPasses(), 1) << "the storage edit is coloured";
    ASSERT_TRUE(waitIdle());
}

TEST_F(KeyRowTest, SpecialKeysSaveSearchAndHideOrDoNothingWithoutTheirAction)
{
    auto row = rowFor("x", NSMakeRange(0, 0));
    auto save = key(row, kKeyTagSave), hide = key(row, kKeyTagHide);
    ASSERT_TRUE(save && hide);
    EXPECT_FALSE(key(row, kKeyTagSearch)) << "no search key on the iPhone";
    { UIFingers(row, {centreOf(save, row.get())}).lift(); } // no action set: nothing
    int saved = 0;
    view->setSaveAction([&] { ++saved; });
    {
        UIFingers finger(row, {centreOf(save, row.get())});
        finger.lift();
    }
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(row->popup());
    // Saving leaves the keyboard up, in contrast to the hide key pressed next.
    EXPECT_TRUE(view->isFirstResponder());
    {
        UIFingers finger(row, {centreOf(hide, row.get())});
        finger.lift();
    }
    EXPECT_FALSE(view->isFirstResponder()) << "the hide key dismisses the keyboard";

    view->resignFirstResponder();
    waitIdle();
    view.reset();
    // The idiom changes before rowFor makes a new view, so the new row is laid out with the iPad's
    // key set, which has a search key in place of the hide key.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    row = rowFor("x", NSMakeRange(0, 0));
    int searched = 0;
    view->setSearchAction([&] { ++searched; });
    auto search = key(row, kKeyTagSearch);
    ASSERT_TRUE(search);
    {
        UIFingers finger(row, {centreOf(search, row.get())});
        finger.lift();
    }
    EXPECT_EQ(searched, 1);
    EXPECT_FALSE(key(row, kKeyTagHide)) << "no hide key on the iPad";
}

TEST_F(KeyRowTest, KeyCapsDrawTheirShadowFaceAndTextsOrImage)
{
    auto row = std::make_shared<CodeEditorKeyboardView>(CGRectZero);
    row->layoutSubviews();
    auto cap = row->buttons()[1];
    CGFloat W = cap->bounds().size.width, H = cap->bounds().size.height;
    auto drawn = cap->drawnContent().operations();
    // One shadow, one face and five choice texts, in drawing order; the shadow comes first so that
    // the face covers most of it.
    ASSERT_EQ(drawn.size(), 7u);
    EXPECT_EQ(drawn[0].kind, CGDrawOperation::FillRoundedRect);
    // The shadow starts 20 points above the bottom and the face stops 1 point short of it, so a
    // one-point grey edge stays visible below the key.
    EXPECT_EQ(drawn[0].rect.origin.y, H - 20);
    EXPECT_EQ(drawn[0].color, UIColor::grayColor());
    EXPECT_EQ(drawn[1].rect.size.height, H - 1);
    EXPECT_EQ(drawn[1].cornerRadius, 4);
    EXPECT_EQ(drawn[1].color, UIColor::colorWithRedGreenBlueAlpha(0.984, 0.984, 0.984, 1));
    // The expected positions are computed from text widths, so this must match the font the cap
    // draws with.
    UIFont font = UIFont::systemFontOfSize(10);
    EXPECT_EQ(drawn[2].text, "(");
    EXPECT_EQ(drawn[2].rect.origin.x, 3);
    EXPECT_EQ(drawn[3].text, ")");
    EXPECT_EQ(drawn[3].rect.origin.x, W - 3 - font.widthOfText(")"));
    EXPECT_EQ(drawn[4].text, "$");
    EXPECT_EQ(drawn[4].rect.origin.x, W / 2 - font.widthOfText("$") / 2);
    // The lower texts sit 3 points above the face's bottom edge, which is itself 1 point above the
    // key's.
    EXPECT_EQ(drawn[6].rect.origin.y, H - 1 - 3 - font.lineHeight());

    auto hide = row->buttons().back();
    auto image = hide->drawnContent().operations();
    // Shadow and face as before, then a single image instead of the five texts.
    ASSERT_EQ(image.size(), 3u);
    EXPECT_EQ(image[2].kind, CGDrawOperation::Image);
    ASSERT_TRUE(image[2].image) << "keyboard_dismiss ships among the resources";
    EXPECT_EQ(image[2].image->name(), "keyboard_dismiss");
    EXPECT_EQ(image[2].rect.size.width, 25);
    // Built alone while the device is still an iPhone, so just shadow and face are recorded.
    ComponentButton search(CGRectMake(0, 0, 40, 38), {SPECIAL_KEY_SEARCH_KEYBOARD});
    EXPECT_EQ(search.drawnContent().operations().size(), 2u) << "the search image is drawn on the iPad only";
}
