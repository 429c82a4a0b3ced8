/*
 * Exercises the CommonUtils helpers through a UIKit stand-alone enough to be driven from a test:
 * device and system queries, size arithmetic, the fullscreen flag, the message box and the loading
 * overlay. Device and application are shared singletons, so a test sets the state it needs on them
 * and the fixture resets them around it. Helpers that touch the screen queue their work: a test
 * calls them, perhaps from a worker thread, checks that nothing has happened yet, drains the main
 * loop and only then looks at the views. The two value tests need none of this and run without the
 * fixture.
 */
#include "util/CommonUtils.h"

#include "tests/support/common/ScopedContainer.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/UIKit.h"
#include "util/ui/TKLoadingView.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::MainLoop;

class CommonUtilsInterfaceTest : public ::testing::Test {
protected:
    // Resetting here as well as in TearDown means a test starts from the default device even if
    // something outside this fixture changed it earlier in the process.
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        platform::Delay::setScale(0);
    }
    void TearDown() override
    {
        // Draining comes first: a block still queued may put up a dialog, which the next line then
        // dismisses. In the other order that dialog would survive into the following test.
        MainLoop::drain();
        UIDialogView::dismissAllWithoutCallbacks();
        // The fullscreen test begins by expecting the flag to be false, so a test that ends with
        // it set must not leave it that way.
        CommonUtils::switchFullscreen(false);
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        platform::Delay::setScale(1);
    }

    // As a fixture member it is constructed before SetUp runs and destroyed after TearDown has
    // finished.
    testsupport::ScopedContainer container;
};

// Counts the overlay covers among the direct subviews; each tag comparison adds 0 or 1. Covers
// nested deeper are not counted, and a result of 2 would mean that two show calls each added their
// own.
int coversIn(const std::shared_ptr<UIView> &view)
{
    int n = 0;
    for (const auto &sub : view->subviews())
        n += sub->tag() == CommonUtils::kLoadingActivatorTag;
    return n;
}

// --- Device and system -------------------------------------------------------

TEST_F(CommonUtilsInterfaceTest, IdiomDecidesPhoneOrPad)
{
    // No idiom is set beforehand, so this also pins that a reset device is a phone.
    EXPECT_TRUE(CommonUtils::isIPhone());
    EXPECT_FALSE(CommonUtils::isIPad());
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    EXPECT_FALSE(CommonUtils::isIPhone());
    EXPECT_TRUE(CommonUtils::isIPad());
}

TEST_F(CommonUtilsInterfaceTest, SystemsFromIOS7OnAreRecognised)
{
    // The last row guards against comparing versions as text: "12.4" sorts before "7.0" because
    // '1' is less than '7', yet it must count as later.
    struct Case {
        const char *version;
        bool ios7;
    } cases[] = {
        {"5.1", false}, {"5.1.1", false}, {"6.0", false}, {"6.1.4", false}, {"7.0", true},
        {"7.0.4", true}, {"7.1", true},   {"8.0", true},   {"9.3", true},   {"12.4", true},
    };
    for (const auto &c : cases) {
        UIDevice::currentDevice().setSystemVersion(c.version);
        EXPECT_EQ(CommonUtils::isIOS7orLater(), c.ios7) << c.version;
    }
}

TEST_F(CommonUtilsInterfaceTest, OrientationIsTheDevicesUnlessItLiesFlat)
{
    // A key window whose interface is turned to landscape (home button left).
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window->setRootViewController(std::make_shared<UIViewController>());
    window->makeKeyAndVisible();
    window->setInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft);

    // The first three rows show that the device's orientation wins, since the interface stays at 4
    // throughout. LandscapeRight would give 4 from either source, because UIKit numbers the
    // interface's LandscapeLeft like the device's LandscapeRight.
    struct Case {
        UIDeviceOrientation device;
        int expected;
    } cases[] = {
        {UIDeviceOrientation::Portrait, 1},
        {UIDeviceOrientation::PortraitUpsideDown, 2},
        {UIDeviceOrientation::LandscapeLeft, 3},
        {UIDeviceOrientation::LandscapeRight, 4},
        // Face up, face down and unknown: the status bar's orientation.
        {UIDeviceOrientation::FaceUp, 4},
        {UIDeviceOrientation::FaceDown, 4},
        {UIDeviceOrientation::Unknown, 4},
    };
    for (const auto &c : cases) {
        UIDevice::currentDevice().setOrientation(c.device);
        // Turning the device turns the window too; put it back so the
        // status bar keeps the orientation under test.
        window->setInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft);
        EXPECT_EQ(static_cast<int>(CommonUtils::currentOrientation()), c.expected) << static_cast<int>(c.device);
    }
}

TEST_F(CommonUtilsInterfaceTest, ScreenBoundsFollowTheOrientationOnlyUpToIOS71)
{
    const CGRect portrait = UIScreen::mainScreen().bounds();
    // The rows below spell out sizes for this screen, so a different default must stop the test
    // here instead of failing row by row.
    ASSERT_EQ(portrait, CGRectMake(0, 0, 320, 568));
    // Up to 7.1 a landscape device swaps width and height, so 320 by 568 becomes 568 by 320;
    // upside down counts as portrait and swaps nothing.
    struct Case {
        const char *version;
        UIDeviceOrientation orientation;
        CGRect expected;
    } cases[] = {
        {"6.1", UIDeviceOrientation::Portrait, CGRectMake(0, 0, 320, 568)},
        {"6.1", UIDeviceOrientation::LandscapeLeft, CGRectMake(0, 0, 568, 320)},
        {"7.1", UIDeviceOrientation::PortraitUpsideDown, CGRectMake(0, 0, 320, 568)},
        {"7.1", UIDeviceOrientation::LandscapeRight, CGRectMake(0, 0, 568, 320)},
        // After 7.1 the screen's bounds, whatever the orientation.
        {"8.0", UIDeviceOrientation::LandscapeLeft, portrait},
        {"8.0", UIDeviceOrientation::Portrait, portrait},
    };
    for (const auto &c : cases) {
        UIDevice::currentDevice().setSystemVersion(c.version);
        UIDevice::currentDevice().setOrientation(c.orientation);
        EXPECT_EQ(CommonUtils::screenBounds(), c.expected) << c.version << " " << static_cast<int>(c.orientation);
    }
}

TEST_F(CommonUtilsInterfaceTest, LargestImageSideByModel)
{
    // The number after the family name decides, not the family alone: iPhone2 gets 1024 but
    // iPhone3 gets 1536, and iPad2 gets 1536 but iPad3 gets 2600. An identifier of no known
    // family, or an empty one, gets 1536.
    struct Case {
        const char *model;
        int side;
    } cases[] = {
        {"iPod4,1", 1024},   {"iPod5,1", 1024},   {"iPhone1,1", 1024}, {"iPhone1,2", 1024}, {"iPhone2,1", 1024},
        {"iPhone3,1", 1536}, {"iPhone6,1", 1536}, {"iPad1,1", 1536},   {"iPad2,5", 1536},   {"iPad3,1", 2600},
        {"iPad4,1", 2600},   {"x86_64", 1536},    {"", 1536},
    };
    for (const auto &c : cases) {
        UIDevice::currentDevice().setModelIdentifier(c.model);
        EXPECT_EQ(CommonUtils::maxImageSizeForDisplay(), c.side) << c.model;
    }
}

TEST_F(CommonUtilsInterfaceTest, FullscreenAsksTheRootControllerForItsStatusBarFromIOS7)
{
    // Hands out a window that is never made key, so the root controller can be reached only
    // through the delegate.
    class Delegate : public UIApplicationDelegate {
    public:
        UIWindowPtr window() override { return window_; }
        UIWindowPtr window_ = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    };
    auto delegate = std::make_shared<Delegate>();
    auto root = std::make_shared<UIViewController>();
    delegate->window_->setRootViewController(root);
    UIApplication::sharedApplication().setDelegate(delegate);

    EXPECT_FALSE(CommonUtils::isFullscreen());
    CommonUtils::switchFullscreen(true);
    EXPECT_TRUE(CommonUtils::isFullscreen());
    // One request is expected for each switch, so the count is 1 after turning on and 2 after
    // turning off. No version is set before this, which relies on the reset device being iOS 7 or
    // later.
    EXPECT_EQ(root->statusBarAppearanceUpdateCount(), 1);
    CommonUtils::switchFullscreen(false);
    EXPECT_FALSE(CommonUtils::isFullscreen());
    EXPECT_EQ(root->statusBarAppearanceUpdateCount(), 2);

    // Before iOS 7 there is no such request; the flag still changes.
    UIDevice::currentDevice().setSystemVersion("6.1");
    CommonUtils::switchFullscreen(true);
    EXPECT_TRUE(CommonUtils::isFullscreen());
    EXPECT_EQ(root->statusBarAppearanceUpdateCount(), 2);

    // Without a delegate only the flag changes.
    UIDevice::currentDevice().setSystemVersion("7.1");
    UIApplication::sharedApplication().setDelegate(nullptr);
    // The flag is still true from the 6.1 step, so turning it off is a visible change.
    CommonUtils::switchFullscreen(false);
    EXPECT_FALSE(CommonUtils::isFullscreen());
}

// --- Text and sizes ------------------------------------------------------------

TEST(CommonUtilsValues, EmptyStringMeansMissingOrNothing)
{
    EXPECT_TRUE(CommonUtils::isEmptyString(std::nullopt));
    EXPECT_TRUE(CommonUtils::isEmptyString(""));
    // Whitespace is content: the string is not trimmed before the check.
    EXPECT_FALSE(CommonUtils::isEmptyString(" "));
    EXPECT_FALSE(CommonUtils::isEmptyString("\n"));
    EXPECT_FALSE(CommonUtils::isEmptyString(std::string("a")));
}

TEST(CommonUtilsValues, ScaleFactorFitsTheSourceInsideTheTarget)
{
    // The factor is the smaller of the two side ratios. For a 200 by 400 source in 100 by 100 the
    // ratios are 0.5 and 0.25, so 0.25 gives 50 by 100. Small sources are enlarged: 150 by 50 in
    // 300 by 200 has ratios 2 and 4, and 2 gives 300 by 100.
    struct Case {
        CGSize target, source;
        double factor;
        CGSize scaled;
    } cases[] = {
        {{100, 100}, {200, 400}, 0.25, {50, 100}},
        {{100, 100}, {400, 200}, 0.25, {100, 50}},
        {{300, 200}, {150, 50}, 2, {300, 100}},
        {{100, 100}, {100, 100}, 1, {100, 100}},
        {{1024, 768}, {2048, 1536}, 0.5, {1024, 768}},
    };
    for (const auto &c : cases) {
        // The target size is the first argument and the source the second; swapping them would
        // invert the factor.
        EXPECT_DOUBLE_EQ(CommonUtils::getScaleFactorWithOriginalSize(c.target, c.source), c.factor);
        EXPECT_EQ(CommonUtils::scaleToTargetSizeWithOriginalSize(c.target, c.source), c.scaled);
    }
}

// --- Message box and loading overlay ------------------------------------------

TEST_F(CommonUtilsInterfaceTest, MessageBoxFromAWorkerAppearsOnTheMainQueueWithOneOK)
{
    std::thread worker([] { CommonUtils::showMessageBoxWithTitleMessage("Error", "Connection refused"); });
    // Joining first makes the next check meaningful: the call has certainly returned, and the box
    // is still waiting for the main loop.
    worker.join();
    EXPECT_EQ(UIDialogView::topDialog(), nullptr) << "nothing is shown off the main queue";
    MainLoop::drain();

    auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    // Also fails when the top dialog is of another kind, since the cast then gives null; the lines
    // below dereference it.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Connection refused");
    EXPECT_EQ(alert->shownButtonTitles(), std::vector<std::string>{"OK"});
    EXPECT_TRUE(alert->simulateTapButtonWithTitle("OK"));
    EXPECT_FALSE(alert->isVisible());
    // With the one alert closed, no second one may be waiting underneath.
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
}

TEST_F(CommonUtilsInterfaceTest, QuickOverlayCallsFromAnyThreadLeaveOneOverlay)
{
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    // A bystander: it must survive the removal of the overlay, and later it serves as a view that
    // never had one.
    auto other = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    view->addSubview(other);

    CommonUtils::showLoadingActivatorInView(view);
    // The lambda borrows view by reference, which holds because the worker is joined before the
    // test goes on.
    std::thread worker([&] { CommonUtils::showLoadingActivatorInViewWithTitle(view, "Deleting..."); });
    worker.join();
    // The first call came from the test's own thread and is not carried out at once either, so the
    // count is 0 for both.
    EXPECT_EQ(coversIn(view), 0) << "the overlay is added on the main queue";
    MainLoop::drain();

    ASSERT_EQ(coversIn(view), 1);
    auto cover = view->viewWithTag(CommonUtils::kLoadingActivatorTag);
    EXPECT_EQ(cover->frame(), view->bounds());
    auto overlays = cover->subviewsOfType<TKLoadingView>();
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0]->labelText(), "Loading...") << "the first call wins";
    EXPECT_TRUE(overlays[0]->isShown());
    // Half of the 320 by 480 bounds.
    EXPECT_EQ(overlays[0]->center(), (CGPoint{160, 240}));

    CommonUtils::removeLoadingActivatorFromView(view);
    MainLoop::drain();
    EXPECT_EQ(coversIn(view), 0);
    EXPECT_EQ(view->subviews().size(), 1u) << "other subviews stay";

    // Removing again, or from a view that never had one, changes nothing.
    CommonUtils::removeLoadingActivatorFromView(view);
    CommonUtils::removeLoadingActivatorFromView(other);
    MainLoop::drain();
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_TRUE(other->subviews().empty());
}

TEST_F(CommonUtilsInterfaceTest, OverlayHelpersIgnoreAMissingView)
{
    CommonUtils::showLoadingActivatorInView(nullptr);
    CommonUtils::showLoadingActivatorInViewWithTitle(nullptr, "x");
    CommonUtils::removeLoadingActivatorFromView(nullptr);
    MainLoop::drain();
    // A view that goes away before the main queue runs is left alone too.
    auto gone = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    // Resetting gone drops the test's own reference while the show request is still queued. The
    // final check shows that nothing holds the view once the queue has run.
    std::weak_ptr<UIView> weak = gone;
    CommonUtils::showLoadingActivatorInView(gone);
    gone.reset();
    MainLoop::drain();
    EXPECT_TRUE(weak.expired());
}

} // namespace
