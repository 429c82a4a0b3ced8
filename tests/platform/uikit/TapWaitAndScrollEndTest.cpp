// Taps by count and fingers, a single tap that waits for a double tap to
// fail, the long press, and the scroll view's swipe and end of an animated
// scroll.
#include "UIKitFixture.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScrollView.h"

namespace {

using TapWaitAndScrollEndTest = UIKitTest;

TEST_F(TapWaitAndScrollEndTest, SingleTapWaitsForTheDoubleTapAndFingersMustMatch)
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    std::vector<std::string> seen;
    auto single = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer &) { seen.push_back("single"); });
    auto doubleOne = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer &) { seen.push_back("double1"); });
    auto doubleTwo = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer &) { seen.push_back("double2"); });
    doubleOne->setNumberOfTapsRequired(2);
    doubleTwo->setNumberOfTapsRequired(2);
    doubleTwo->setNumberOfTouchesRequired(2);
    single->requireGestureRecognizerToFail(doubleOne);
    // The single tap stands first, so with two taps it has to hold back before doubleOne has been
    // given them.
    std::vector<std::shared_ptr<UITapGestureRecognizer>> all = {single, doubleOne, doubleTwo};
    for (auto &r : all) r->attachToView(view);
    // Every recognizer gets the same taps. The log is cleared first and returned as a copy, so
    // each result holds only what this offer set off.
    auto offer = [&](int taps, int touches) {
        seen.clear();
        for (auto &r : all) r->simulateTapsAt({10, 10}, taps, touches);
        return seen;
    };
    EXPECT_EQ(offer(1, 1), std::vector<std::string>{"single"});
    EXPECT_EQ(offer(2, 1), std::vector<std::string>{"double1"});
    EXPECT_EQ(offer(2, 2), std::vector<std::string>{"double2"});
    // One tap with two fingers has too many fingers for single and too few taps for doubleTwo, so
    // the log stays empty.
    EXPECT_EQ(offer(1, 2), std::vector<std::string>{});
    // Once the double tap cannot happen (its view is gone), the single tap no
    // longer waits for it.
    doubleOne->detachFromView();
    // doubleOne is still in the list but has no view. Two taps now satisfy single, which needs
    // one, and it must fire once, not twice.
    EXPECT_EQ(offer(2, 1), std::vector<std::string>{"single"});
}

struct RefuseLeftHalf : UIGestureRecognizerDelegate {
    // The edge at 50 belongs to the accepted half. The location is read before the gesture begins,
    // so a recognizer has to store it ahead of asking its delegate.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer &r) override { return r.locationInView(nullptr).x >= 50; }
};

TEST_F(TapWaitAndScrollEndTest, DelegateSeesWhereTheFingerIsBeforeItBegins)
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    int taps = 0, presses = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer &) { ++taps; });
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer &r) {
        // The handler runs again when the press ends, so only Began is added; counting calls would
        // give 2 for one press.
        presses += r.state() == UIGestureRecognizerState::Began;
    });
    auto refuse = std::make_shared<RefuseLeftHalf>();
    // The casts give the braced list one element type, which tap and press, being of different
    // classes, would not.
    for (UIGestureRecognizer *r : {static_cast<UIGestureRecognizer *>(tap.get()), static_cast<UIGestureRecognizer *>(press.get())}) {
        r->attachToView(view);
        r->setDelegate(refuse);
    }
    EXPECT_TRUE(tap->simulateTapsAt({80, 10}, 1, 1));
    EXPECT_FALSE(tap->simulateTapsAt({10, 10}, 1, 1));
    // Comes right after a refusal at x 10, so it fails if the old point or a failed state lingers.
    EXPECT_TRUE(tap->simulateTapsAt({60, 10}, 1, 1));
    EXPECT_FALSE(press->simulateLongPressAt({20, 10}));
    EXPECT_TRUE(press->simulateLongPressAt({70, 10}));
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(presses, 1);
}

TEST_F(TapWaitAndScrollEndTest, LongPressBeginsThenEnds)
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    std::vector<UIGestureRecognizerState> states;
    CGPoint at{};
    auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer &r) {
        states.push_back(r.state());
        at = r.locationInView(view.get());
    });
    press->attachToView(view);
    EXPECT_TRUE(press->simulateLongPressAt({30, 40}));
    EXPECT_EQ(states, (std::vector{UIGestureRecognizerState::Began, UIGestureRecognizerState::Ended}));
    EXPECT_EQ(at.x, 30);
    EXPECT_EQ(at.y, 40);
    EXPECT_FALSE(press->simulateLongPressAt({30, 40}, nullptr, 2));
    view->setHidden(true);
    EXPECT_FALSE(press->simulateLongPressAt({30, 40}));
    EXPECT_EQ(states.size(), 2u);
}

struct ScrollLog : UIScrollViewDelegate {
    std::vector<std::string> events;
    void scrollViewDidScroll(UIScrollView &) override { events.push_back("scroll"); }
    void scrollViewWillBeginDragging(UIScrollView &) override { events.push_back("drag"); }
    // The plus marks a release after which the view goes on moving, so a rest event has to follow
    // it.
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView &, bool d) override { events.push_back(d ? "release+" : "release"); }
    void scrollViewDidEndDecelerating(UIScrollView &) override { events.push_back("rest"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView &) override { events.push_back("animation end"); }
};

TEST_F(TapWaitAndScrollEndTest, AnimatedScrollEndsLaterAndSwipesSnapToPages)
{
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 50));
    auto log = std::make_shared<ScrollLog>();
    scroll->setScrollDelegate(log);
    scroll->setContentSize({300, 50});
    scroll->setContentOffsetAnimated({100, 0}, true);
    // The offset is at its goal at once; only the news of the end comes later.
    EXPECT_EQ(scroll->contentOffset().x, 100);
    EXPECT_EQ(log->events, std::vector<std::string>{"scroll"}) << "the end comes from the main queue";
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return log->events.size() == 2; }, 30));
    EXPECT_EQ(log->events.back(), "animation end");
    log->events.clear();
    scroll->setContentOffsetAnimated({100, 0}, true); // already there
    scroll->setContentOffsetAnimated({0, 0}, false);
    // Runs whatever is queued, so that a late end of animation would show in the log. Neither call
    // may send one: the first does not move the view and the second is not animated.
    platform::MainLoop::drain();
    EXPECT_EQ(log->events, (std::vector<std::string>{"scroll", "scroll"}));

    log->events.clear();
    scroll->setPagingEnabled(true);
    EXPECT_TRUE(scroll->simulateSwipeToOffset({160, 0}));
    // Pages are as wide as the view, 100, so 160 snaps to the nearer of 100 and 200. For the next
    // swipe the limit is 300 - 100 = 200.
    EXPECT_EQ(scroll->contentOffset().x, 200);
    EXPECT_EQ(log->events, (std::vector<std::string>{"drag", "scroll", "release+", "rest"}));
    scroll->simulateSwipeToOffset({900, 0});
    EXPECT_EQ(scroll->contentOffset().x, 200) << "kept within the content";
    scroll->setScrollEnabled(false);
    EXPECT_FALSE(scroll->simulateSwipeToOffset({0, 0}));
    EXPECT_EQ(scroll->contentOffset().x, 200);
}

} // namespace
