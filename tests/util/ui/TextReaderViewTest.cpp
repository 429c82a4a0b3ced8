// The plain text view: its keyboard bar and how it follows the keyboard.
#include "UiHelpersFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKeyboard.h"
#include "util/ui/TextReaderView.h"

namespace {

class TextReaderViewTest : public UiHelpersTest {};

TEST_F(TextReaderViewTest, KeyboardBarHasSaveOnTheRightAndDismissOnTheLeft)
{
    auto view = TextReaderView::make(CGRectMake(0, 0, 320, 400));
    auto bar = view->inputAccessoryView();
    ASSERT_TRUE(bar);
    // The bar takes its width from the view's frame; its height is fixed at 40 points.
    EXPECT_EQ(bar->frame().size.width, 320);
    EXPECT_EQ(bar->frame().size.height, 40);
    auto save = view->saveButton();
    EXPECT_EQ(save->superview(), bar);
    // The button is 48 points wide with a margin of 3, so it starts at 320 - 3 - 48 = 269. This
    // was laid out when the view was made, before any keyboard appeared.
    EXPECT_EQ(save->frame().origin.x, 320 - 3 - 48);
    EXPECT_EQ(save->frame().origin.y, 3);
    EXPECT_EQ(save->titleForState(UIControlStateNormal), "Save");
    ASSERT_TRUE(save->backgroundImageForState(UIControlStateNormal));
    EXPECT_EQ(save->backgroundImageForState(UIControlStateNormal)->name(), "ios6.button_blue_bg.png");
    EXPECT_EQ(view->dismissButton()->frame().origin.x, 3);
    ASSERT_TRUE(view->dismissButton()->imageForState(UIControlStateNormal));
    EXPECT_EQ(view->dismissButton()->imageForState(UIControlStateNormal)->name(), "ios6.keyboard_dismiss.png");

    int saves = 0;
    save->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(saves, 0); // no action set: nothing runs, nothing breaks
    view->setSaveButtonAction([&saves] { ++saves; });
    save->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(saves, 1);
}

TEST_F(TextReaderViewTest, InsetsFollowTheKeyboardAndTheDismissKeyCloses)
{
    auto view = TextReaderView::make(CGRectMake(0, 0, 320, 400));
    // The keyboard notification reaches the view within this call, since the insets are checked
    // right after it.
    ASSERT_TRUE(view->becomeFirstResponder());
    // iPhone portrait: 216 points of keys and the 40-point bar.
    EXPECT_EQ(view->contentInset().bottom, 256);
    EXPECT_EQ(view->scrollIndicatorInsets().bottom, 256);
    EXPECT_EQ(view->contentOffset().y, 0); // taller than the keyboard: no scroll

    view->dismissButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(view->isFirstResponder());
    EXPECT_EQ(view->contentInset().bottom, 0);
    EXPECT_EQ(view->scrollIndicatorInsets().bottom, 0);
}

TEST_F(TextReaderViewTest, AViewNoTallerThanTheKeyboardScrollsUp)
{
    auto view = TextReaderView::make(CGRectMake(0, 100, 320, 200));
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_EQ(view->contentInset().bottom, 256);
    // The view is 200 points high against 256 of keys and bar, so it scrolls as well. The offset
    // is the frame's y of 100 less 256, which is -156.
    EXPECT_EQ(view->contentOffset().y, 100 - 256);
}

TEST_F(TextReaderViewTest, LandscapeTakesTheKeyboardFramesWidth)
{
    // The orientation is set before the notification is posted, because it decides which side of
    // the frame counts as the height. Taking the frame's height here would give an inset of 480
    // and not 202.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    auto view = TextReaderView::make(CGRectMake(0, 0, 480, 300));
    // Before system 8 the frame is in portrait coordinates: the keyboard
    // lies along the long side and its height is the frame's width.
    platform::NotificationCenter::defaultCenter().postNotification(
        UIKeyboardDidShowNotification, {},
        {{UIKeyboardFrameEndUserInfoKey, CGRectMake(118, 0, 202, 480)}});
    EXPECT_EQ(view->contentInset().bottom, 202);
    // Hiding carries no frame, so the inset has to return to 0 without one.
    platform::NotificationCenter::defaultCenter().postNotification(UIKeyboardWillHideNotification);
    EXPECT_EQ(view->contentInset().bottom, 0);
}

TEST_F(TextReaderViewTest, AGoneViewIsNoLongerObserving)
{
    auto &center = platform::NotificationCenter::defaultCenter();
    // The center is shared by the whole process, so the test compares with the count at the start
    // and does not expect zero.
    const auto before = center.observerCount();
    auto view = TextReaderView::make(CGRectMake(0, 0, 320, 400));
    // One view adds two observers, and both have to go with it.
    EXPECT_EQ(center.observerCount(), before + 2);
    // This drops the test's only reference. If an observer held the view strongly, the view would
    // live on and the count would not fall back.
    view.reset();
    EXPECT_EQ(center.observerCount(), before);
    uikeyboard::postShow(40); // reaches no dead view
}

} // namespace
