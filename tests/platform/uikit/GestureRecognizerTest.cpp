// Tap and pan recognizers driven by simulated touches: the finger's position
// stays put while the watched view moves under it, a hidden or disabled view
// takes no touch, a pan runs Began, Changed, Ended in order and refuses too
// many fingers.
#include "UIKitFixture.h"

#include "platform/uikit/UIGestureRecognizer.h"

namespace {

using GestureRecognizerTest = UIKitTest;

// One call of the action, as it was at that moment. The recognizer is reused for the whole pan, so
// its state and location have to be copied out during the call.
struct Seen {
    UIGestureRecognizerState state;
    CGPoint inWatched;
};

} // namespace

TEST_F(GestureRecognizerTest, PanReportsTheFingerWhereItIsWhileTheViewMovesUnderIt)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    auto sliding = std::make_shared<UIView>(CGRectMake(0, 100, 320, 90));
    root->addSubview(sliding);
    std::vector<Seen> seen;
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer &r) {
        // Recorded before the frame changes below, so an entry shows the view where the previous
        // call left it.
        seen.push_back({r.state(), r.locationInView(sliding.get())});
        // The view follows the finger, as a swiped cell's content does.
        if (r.state() == UIGestureRecognizerState::Changed) {
            CGRect f = sliding->frame();
            // A fixed offset, not an added one: the second Changed sets the same frame again.
            f.origin.x = -30;
            sliding->setFrame(f);
        }
    });
    pan->attachToView(sliding);

    // One start and two moves give four calls, because the end of the pan is reported as well, at
    // the last point.
    ASSERT_TRUE(pan->simulatePan(CGPointMake(250, 140), {CGPointMake(220, 140), CGPointMake(200, 140)}, root.get()));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].state, UIGestureRecognizerState::Began);
    EXPECT_EQ(seen[1].state, UIGestureRecognizerState::Changed);
    EXPECT_EQ(seen[2].state, UIGestureRecognizerState::Changed);
    EXPECT_EQ(seen[3].state, UIGestureRecognizerState::Ended);
    // The view starts at (0, 100), so the finger at y 140 is 40 points down inside it.
    EXPECT_EQ(seen[0].inWatched, CGPointMake(250, 40));
    EXPECT_EQ(seen[1].inWatched, CGPointMake(220, 40));
    // Moved 30 points left, the view sees the same finger 30 points further right.
    EXPECT_EQ(seen[2].inWatched, CGPointMake(230, 40));
    // The root did not move, so the last point comes back unchanged.
    EXPECT_EQ(pan->locationInView(root.get()), CGPointMake(200, 140));
    // From x 250 to x 200 is -50. Measured in the root, the view's own shift of 30 adds nothing.
    EXPECT_EQ(pan->translationInView(root.get()), CGPointMake(-50, 0));
}

TEST_F(GestureRecognizerTest, TouchesNeedAVisibleEnabledViewAndTheDelegatesConsent)
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    int taps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer &) { ++taps; });
    EXPECT_FALSE(tap->simulateTapAt(CGPointMake(1, 1))) << "not attached";
    tap->attachToView(view);
    EXPECT_TRUE(tap->simulateTapAt(CGPointMake(1, 1)));
    view->setHidden(true);
    EXPECT_FALSE(tap->simulateTapAt(CGPointMake(1, 1)));
    view->setHidden(false);
    // The view is visible again here, so only the disabled recognizer can explain the refusal that
    // follows.
    tap->setEnabled(false);
    EXPECT_FALSE(tap->simulateTapAt(CGPointMake(1, 1)));
    tap->setEnabled(true);

    struct Refusing : UIGestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(UIGestureRecognizer &) override { return false; }
    };
    auto refusing = std::make_shared<Refusing>();
    tap->setDelegate(refusing);
    EXPECT_FALSE(tap->simulateTapAt(CGPointMake(1, 1)));
    tap->detachFromView();
    // With the refusing delegate gone, the missing view is the only reason left for the last
    // refusal.
    tap->setDelegate({});
    EXPECT_FALSE(tap->simulateTapAt(CGPointMake(1, 1)));
    // Only the one accepted tap ran the action; the refused ones did not reach it.
    EXPECT_EQ(taps, 1);
}

TEST_F(GestureRecognizerTest, PanRefusesTooManyFingersAndMovesWithoutABeginning)
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    std::vector<UIGestureRecognizerState> states;
    auto pan = std::make_shared<UIPanGestureRecognizer>([&](UIGestureRecognizer &r) { states.push_back(r.state()); });
    pan->attachToView(view);
    pan->setMaximumNumberOfTouches(1);
    EXPECT_FALSE(pan->simulateMovedTo(CGPointMake(5, 5)));
    EXPECT_FALSE(pan->simulateEndedAt(CGPointMake(5, 5)));
    // The last argument is the number of fingers: two, against the maximum of one set above.
    EXPECT_FALSE(pan->simulateBeganAt(CGPointMake(5, 5), nullptr, 2));
    EXPECT_TRUE(states.empty());

    // The refused start left no pan behind, so a start with one finger is accepted.
    EXPECT_TRUE(pan->simulateBeganAt(CGPointMake(5, 5)));
    EXPECT_FALSE(pan->simulateBeganAt(CGPointMake(6, 6))) << "one pan at a time";
    EXPECT_TRUE(pan->simulateCancelled());
    EXPECT_FALSE(pan->simulateMovedTo(CGPointMake(7, 7))) << "a cancelled pan is over";
    // The refused second start and the move after the cancel added no state.
    EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerState::Began,
                                                             UIGestureRecognizerState::Cancelled}));
}
