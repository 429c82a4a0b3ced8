// The root layout on both idioms and the lock screen it hosts: locked from
// launch with a passcode, locked again on entering the background, and the
// interface exactly as it was left after the right passcode.
#include "AppTestKit.h"

#include "platform/console/Console.h"
#include "remote/FtpSessionLog.h"
#include "tests/support/common/ConsoleScript.h"
#include "viewer/DetailViewController.h"

using apptest::AppTest;

namespace {

struct Layout {
    const char *name;
    UIUserInterfaceIdiom idiom;
    UIDeviceOrientation orientation;
};

const Layout kLayouts[] = {
    {"iPhone", UIUserInterfaceIdiom::Phone, UIDeviceOrientation::Portrait},
    {"iPadPortrait", UIUserInterfaceIdiom::Pad, UIDeviceOrientation::Portrait},
    {"iPadLandscape", UIUserInterfaceIdiom::Pad, UIDeviceOrientation::LandscapeLeft},
};

void PrintTo(const Layout &layout, std::ostream *os) { *os << layout.name; }

class RootLayout : public AppTest, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override { setUpApp(GetParam().idiom, GetParam().orientation); }
    bool pad() const { return GetParam().idiom == UIUserInterfaceIdiom::Pad; }
    bool portrait() const { return GetParam().orientation == UIDeviceOrientation::Portrait; }
    static bool masterPopoverShown(const RootViewControllerPtr &root)
    {
        auto split = root->splitViewController();
        return split && split->masterPopover() && split->masterPopover()->isPopoverVisible();
    }
    static std::string screen()
    {
        std::ostringstream out;
        Console console(out);
        return console.render();
    }
};

} // namespace

TEST_P(RootLayout, WithoutPasscodeTheMasterListShowsAndTheIPadPortraitPopsItUp)
{
    platform::Delay::setScale(0); // the 0.5 s pop-up comes at once
    auto delegate = launch();
    auto root = delegate->rootViewController();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->isLocked());
    EXPECT_FALSE(UIApplication::sharedApplication().isLockScreenShown());
    EXPECT_EQ(root->navigationController()->topViewController(), root->serverViewController());
    EXPECT_EQ(delegate->serverViewController(), root->serverViewController());
    EXPECT_FALSE(root->navigationController()->isToolbarHidden());
    ASSERT_EQ(root->childViewControllers().size(), 2u);
    EXPECT_EQ(root->childViewControllers()[1], root->loginViewController());
    if (!pad()) {
        // The master list is the server list, on screen with its rows.
        const std::string text = screen();
        EXPECT_NE(text.find("Photo Library"), std::string::npos) << text;
        EXPECT_EQ(root->childViewControllers()[0], root->navigationController());
        EXPECT_FALSE(root->splitViewController());
        EXPECT_FALSE(root->serverViewController()->splitContainer());
        EXPECT_FALSE(root->serverViewController()->detailViewController());
        return;
    }
    EXPECT_EQ(root->childViewControllers()[0], root->splitViewController());
    // The server list is handed the split view and the real viewer pane.
    EXPECT_EQ(root->serverViewController()->splitContainer(), root->splitViewController());
    ASSERT_TRUE(std::dynamic_pointer_cast<DetailViewController>(root->detailViewController()));
    EXPECT_EQ(root->serverViewController()->detailViewController(), root->detailViewController());
    EXPECT_EQ(root->splitViewController()->masterViewController(), root->navigationController());
    if (portrait())
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return masterPopoverShown(root); }, 60.0));
    else {
        platform::MainLoop::drain();
        EXPECT_TRUE(root->splitViewController()->isShowingMaster());
        EXPECT_FALSE(masterPopoverShown(root));
    }
    // The server list shows, in its popover or beside the pane.
    const std::string text = screen();
    EXPECT_NE(text.find("Photo Library"), std::string::npos) << text;
}

// The window starts in the orientation the device has at launch, so the
// first turn either way is a turn: on the iPad the split view hides the
// master list in portrait and shows it in landscape.
TEST_P(RootLayout, TheWindowTakesTheLaunchOrientationAndFollowsTheFirstTurn)
{
    platform::Delay::setScale(0);
    auto delegate = launch();
    auto window = UIApplication::sharedApplication().keyWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(UIInterfaceOrientationIsPortrait(window->interfaceOrientation()), portrait());
    auto split = delegate->rootViewController()->splitViewController();
    if (pad()) {
        ASSERT_TRUE(split);
        EXPECT_EQ(split->isShowingMaster(), !portrait());
    }
    UIDevice::currentDevice().setOrientation(portrait() ? UIDeviceOrientation::LandscapeLeft : UIDeviceOrientation::Portrait);
    platform::MainLoop::drain();
    if (!pad())
        return; // no split view; whether the iPhone's screens turn is theirs to say
    EXPECT_EQ(UIInterfaceOrientationIsPortrait(window->interfaceOrientation()), !portrait());
    EXPECT_EQ(split->isShowingMaster(), portrait());
}

TEST_P(RootLayout, WithPasscodeTheLockCoversTheInterfaceFromLaunch)
{
    platform::Delay::setScale(0);
    setPasscode();
    auto delegate = launch();
    platform::MainLoop::drain();
    auto root = delegate->rootViewController();
    EXPECT_TRUE(root->isLocked());
    EXPECT_TRUE(UIApplication::sharedApplication().isLockScreenShown());
    EXPECT_FALSE(masterPopoverShown(root));
    // Only the lock is on screen: the master list's title is not.
    const std::string text = screen();
    EXPECT_EQ(text.find("Photo Library"), std::string::npos) << text;
}

TEST_P(RootLayout, BackgroundLocksOnlyWithAPasscodeAndUnlockRestoresTheInterface)
{
    platform::Delay::setScale(0);
    auto delegate = launch();
    auto root = delegate->rootViewController();
    auto &app = UIApplication::sharedApplication();
    app.simulateEnterBackground();
    app.simulateEnterForeground();
    EXPECT_FALSE(app.isLockScreenShown());

    setPasscode();
    // A screen pushed and a modal shown before leaving.
    auto pushed = std::make_shared<UIViewController>();
    pushed->setTitle("Pushed");
    root->navigationController()->pushViewControllerAnimated(pushed, false);
    auto modal = std::make_shared<UIViewController>();
    modal->setTitle("Modal");
    root->navigationController()->presentViewControllerAnimatedCompletion(modal, false);
    platform::MainLoop::drain();
    const auto stack = root->navigationController()->viewControllers();

    app.simulateEnterBackground();
    EXPECT_TRUE(app.isLockScreenShown());
    EXPECT_FALSE(masterPopoverShown(root));
    // The lock is above the modal, and input reaches only the lock.
    const std::string locked = screen();
    EXPECT_EQ(locked.find("Modal"), std::string::npos) << locked;
    int refusedCount = 0;
    testsupport::driveConsole("back\n", &refusedCount);
    EXPECT_EQ(root->navigationController()->presentedViewController(), modal);
    EXPECT_EQ(root->navigationController()->topViewController(), pushed);
    app.simulateEnterForeground();
    EXPECT_TRUE(app.isLockScreenShown()); // stays until the passcode

    std::string transcript = testsupport::driveConsole("type #-2 wrong\nreturn #-2\nscreen\n");
    EXPECT_TRUE(app.isLockScreenShown());
    EXPECT_NE(transcript.find("Invalid Password"), std::string::npos) << transcript;
    transcript = testsupport::driveConsole("type #-2 Secret-1\nreturn #-2\n");
    platform::MainLoop::drain();
    EXPECT_FALSE(app.isLockScreenShown());
    EXPECT_FALSE(root->isLocked());
    EXPECT_EQ(root->navigationController()->viewControllers(), stack);
    EXPECT_EQ(root->navigationController()->topViewController(), pushed);
    EXPECT_EQ(root->navigationController()->presentedViewController(), modal);
    EXPECT_NE(screen().find("Modal"), std::string::npos);
}

TEST_P(RootLayout, TheViewerPanePopsTheMasterListUpInPortraitAndClosesItBeforeTheLock)
{
    if (!pad())
        GTEST_SKIP() << "the iPhone has no master list over a viewer pane";
    platform::Delay::setScale(0);
    auto delegate = launch();
    auto root = delegate->rootViewController();
    auto split = root->splitViewController();
    auto pane = std::dynamic_pointer_cast<DetailViewController>(root->detailViewController());
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->splitViewController(), split);
    if (!portrait()) {
        platform::MainLoop::drain();
        EXPECT_FALSE(masterPopoverShown(root));
        EXPECT_FALSE(pane->masterPopoverController());
        return;
    }
    // The pane pops the list up from its own left button.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return masterPopoverShown(root); }, 60.0));
    EXPECT_EQ(pane->masterPopoverController(), split->masterPopover());
    ASSERT_TRUE(pane->navigationItem().leftBarButtonItem());
    EXPECT_EQ(split->masterPopover()->anchorItem(), pane->navigationItem().leftBarButtonItem());

    setPasscode();
    UIApplication::sharedApplication().simulateEnterBackground();
    EXPECT_TRUE(root->isLocked());
    EXPECT_FALSE(masterPopoverShown(root));
    EXPECT_EQ(split->masterPopover()->lastDismissAnimated(), false);
}

TEST_P(RootLayout, AMemoryWarningEmptiesTheFtpLog)
{
    auto delegate = launch();
    char line[] = "220 hello\r\n";
    FtpSessionLog::debugCallback(nullptr, CURLINFO_HEADER_IN, line, sizeof line - 1, nullptr);
    ASSERT_NE(FtpSessionLog::logtext(), "");
    UIApplication::sharedApplication().simulateMemoryWarning();
    EXPECT_EQ(FtpSessionLog::logtext(), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, RootLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });
