/*
 * Runs console scripts against a small tree of demo screens and checks both what is printed and
 * what the screens themselves record, since a transcript alone would not prove that a command had
 * an effect. The fixture builds and shows a new root for each test, and drive() then runs a
 * script, returns its transcript and sets the refused count. The tests go from ordinary input and
 * refusals to the rule that only the top layer takes input, then to life cycle events and the two
 * panes of the pad. Transcript checks look for text anywhere in the output, so order is proved by
 * the recorded state instead.
 */
#include "DemoTree.h"

#include "platform/console/Console.h"
#include "platform/dispatch/MainLoop.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class ConsoleTest : public ::testing::Test, protected testsupport::ConsoleScreen {
protected:
    void SetUp() override
    {
        root = demo::makeRoot();
        show(root);
    }

    std::shared_ptr<demo::RootScreen> root;
};

TEST_F(ConsoleTest, ScriptDrivesTheScreensAndTheTranscriptShowsThem)
{
    // The lines depend on each other: "button Save" leaves the form, so "swipe 1.0" acts on the
    // list again, and the swipe has to come before "tap Delete" because it brings up that button.
    auto t = drive("screen\n"
                   "tap 1.1\n"
                   "type HOST:PORT ftp.example.org:21\n"
                   "tap Show Hidden Files\n"
                   "button Save\n"
                   "swipe 1.0\n"
                   "tap Delete\n"
                   "button Clear\n"
                   "alert Clear All\n"
                   "quit\n"
                   "tap 0.0\n");
    EXPECT_EQ(refused, 0) << t;
    // The menu button may be printed on either side of the title, so both orders are accepted.
    EXPECT_TRUE(has(t, "# Servers [Menu]") || has(t, "[Menu] # Servers")) << t;
    EXPECT_TRUE(has(t, "[Local]")) << t;
    EXPECT_TRUE(has(t, "0.0  Local — Documents  >")) << t;
    EXPECT_TRUE(has(t, "1.1  Work — ftp  >")) << t;
    EXPECT_TRUE(has(t, "toolbar: [Clear]")) << t;
    EXPECT_TRUE(has(t, "[< Servers] # Server [Save]")) << t;
    EXPECT_TRUE(has(t, "0.0  FTP Server  [HOST:PORT: ftp.example.org:21]")) << t;
    EXPECT_TRUE(has(t, "0.1  Show Hidden Files  [off]")) << t;
    EXPECT_TRUE(has(t, "1.0  Home NAS — ftp  >  [Delete]")) << t;
    EXPECT_TRUE(has(t, "== Sheet: Clear ==")) << t;
    EXPECT_TRUE(has(t, "buttons: [Clear All] [Cancel]")) << t;
    // The effects are real: the form saved what was typed, the row is gone,
    // and nothing ran after "quit".
    ASSERT_TRUE(root->list->form);
    EXPECT_EQ(root->list->form->saved, "ftp.example.org:21");
    EXPECT_FALSE(root->list->form->hidden->isOn());
    // Row 1.0, "Home NAS", was deleted, which leaves "Work". Confirming "Clear All" on the sheet
    // does not empty this list.
    EXPECT_EQ(root->list->servers, (std::vector<std::string>{"Work"}));
    // Row 1.1 is the single tap recorded: the swipe and the Delete button do not count as row
    // taps, and "tap 0.0" comes after "quit".
    EXPECT_EQ(root->list->taps, (std::vector<NSIndexPath>{{1, 1}}));
}

TEST_F(ConsoleTest, RefusedCommandsSayWhyAndChangeNothing)
{
    std::ostringstream out;
    // The console is used directly here because the test needs render() and lastRefused() after
    // each separate line.
    Console console(out);
    // This picture of the screen is the reference for the whole loop. Every bad line is compared
    // with it, so a change made by one line would also fail the lines after it.
    auto before = console.render();
    const char *bad[] = {"frobnicate", "tap 7.7", "tap Nowhere", "button Nothing", "swipe 0.0", "alert OK", "back",
                         "type Missing text", "wait soon", "rotate sideways", "remote play", "outside", "open /no/such/file",
                         "waitfreed soon"};
    for (const char *line : bad) {
        // The buffer is emptied before each command, so that the two line ends counted below
        // belong to this command alone.
        out.str("");
        console.execute(line);
        EXPECT_TRUE(console.lastRefused()) << line;
        auto text = out.str();
        // The echo, then exactly one line with the reason.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << line << ": " << text;
        EXPECT_NE(text.find("\n! "), std::string::npos) << line;
        EXPECT_EQ(console.render(), before) << line;
    }
    EXPECT_TRUE(root->list->taps.empty());
}

TEST_F(ConsoleTest, InputReachesOnlyTheTopMostLayer)
{
    // A popover is up: rows below it are out of reach; a tap outside closes it.
    auto t = drive("button Menu\ntap 0.0\noutside\ntap 0.0\n");
    EXPECT_TRUE(has(t, "== Popover ==")) << t;
    EXPECT_TRUE(has(t, "! no row 0.0 on this screen")) << t;
    // One tap on 0.0 is recorded although the script sends two: the first met the open popover and
    // was refused, the second came after "outside" had closed it.
    EXPECT_EQ(root->list->taps, (std::vector<NSIndexPath>{{0, 0}}));

    // A modal covers the list; an alert over it takes every tap first.
    auto modal = std::make_shared<demo::FormScreen>();
    root->presentViewControllerAnimatedCompletion(UINavigationController::create(modal), false);
    auto alert = std::make_shared<UIAlertView>("Error", "Login failed", std::weak_ptr<UIAlertViewDelegate>{}, "Cancel",
                                               std::vector<std::string>{});
    alert->show();
    // While the alert is up, "0.0" is looked up among the dialog's buttons and the first "button
    // Save" cannot reach the form. Once "alert Cancel" has closed it, the typing and the second
    // Save get through.
    t = drive("tap 0.0\nbutton Save\nalert Cancel\ntype HOST:PORT a\nbutton Save\n");
    EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
    EXPECT_TRUE(has(t, "! no button \"0.0\" on the dialog")) << t;
    EXPECT_TRUE(has(t, "== Modal ==")) << t;
    EXPECT_EQ(modal->saved, "a");
    // The count is still 1 from the first script, so the tap sent under the alert did not fall
    // through to the list.
    EXPECT_EQ(root->list->taps.size(), 1u);
}

TEST_F(ConsoleTest, TheLockScreenIsAboveEverythingAndOnlyItTakesInput)
{
    root->presentViewControllerAnimatedCompletion(std::make_shared<demo::FormScreen>(), false);
    root->dismissViewControllerAnimatedCompletion(false);
    root->lockDown();
    // The popover is presented after the lock went up and must still lie below it, so the order of
    // presenting does not decide which layer is on top.
    auto menu = UIPopoverController::create(std::make_shared<UIViewController>());
    menu->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectZero, root->view(), UIPopoverArrowDirectionAny, false);

    // The wrong code 9999 brings up the lock's own alert, so the next "tap 0.0" is refused by that
    // dialog. "alert OK" closes it and 1234 then unlocks.
    auto t = drive("screen\ntap 0.0\nbutton Menu\nback\noutside\n"
                   "type Passcode 9999\ntap Unlock\ntap 0.0\nalert OK\n"
                   "type Passcode 1234\ntap Unlock\nscreen\n");
    EXPECT_TRUE(has(t, "== Locked ==")) << t;
    EXPECT_TRUE(has(t, "field: [Passcode: ****]")) << t;
    EXPECT_TRUE(has(t, "! the screen is locked; no row 0.0 on the lock screen")) << t;
    EXPECT_TRUE(has(t, "! the screen is locked; no button \"Menu\" on the lock screen")) << t;
    EXPECT_TRUE(has(t, "! the screen is locked")) << t;
    // The lock's own alert is reachable, and only it.
    EXPECT_TRUE(has(t, "== Alert: Wrong Passcode ==")) << t;
    EXPECT_TRUE(has(t, "! no button \"0.0\" on the lock screen's dialog")) << t;
    EXPECT_TRUE(menu->isPopoverVisible()); // untouched below the lock
    EXPECT_TRUE(root->list->taps.empty());
    // Unlocked: the popover that was up is the top layer again.
    EXPECT_FALSE(UIApplication::sharedApplication().isLockScreenShown());
    EXPECT_NE(t.rfind("== Popover =="), std::string::npos);
}

TEST_F(ConsoleTest, LifeCycleAndRotationCommandsReachTheApplication)
{
    class Delegate : public UIApplicationDelegate {
    public:
        void applicationDidEnterBackground(UIApplication &app) override
        {
            events.push_back("bg");
            // The task is started on entering the background so that the script's "expire" has a
            // handler to run. The handler captures this, and the test's own pointer keeps the
            // delegate alive until the script is done.
            app.beginBackgroundTaskWithExpirationHandler([this] { events.push_back("expired"); });
        }
        void applicationWillEnterForeground(UIApplication &) override { events.push_back("fg"); }
        void remoteControlReceivedWithEvent(const UIEvent &e) override { events.push_back("remote"); }
        std::vector<std::string> events;
    };
    auto delegate = std::make_shared<Delegate>();
    auto &app = UIApplication::sharedApplication();
    app.setDelegate(delegate);
    app.simulateLaunch();
    app.beginReceivingRemoteControlEvents();
    auto t = drive("bg\nexpire\nfg\nremote next\nrotate landscape\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, "(in the background)")) << t;
    // Since all the callbacks write to one list, this also checks the order: the task expires
    // while the application is still in the background, before "fg".
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"bg", "expired", "fg", "remote"}));
    EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientation::LandscapeRight);
}

TEST_F(ConsoleTest, OnThePadBothPanesShow)
{
    // The fixture has already shown the phone tree, so the application is reset first. The device
    // is then set to a pad in landscape before the new screens and window are made.
    UIApplication::sharedApplication().reset();
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    auto list = std::make_shared<demo::ListScreen>();
    auto detail = std::make_shared<UIViewController>();
    detail->setTitle("Viewer");
    auto split = std::make_shared<UISplitViewController>();
    split->setViewControllers({UINavigationController::create(list), UINavigationController::create(detail)});
    auto padWindow = std::make_shared<UIWindow>();
    padWindow->setRootViewController(split);
    padWindow->makeKeyAndVisible();
    auto t = drive("screen\nrotate portrait\n");
    EXPECT_TRUE(has(t, "-- master --")) << t;
    EXPECT_TRUE(has(t, "-- detail --")) << t;
    EXPECT_TRUE(has(t, "# Viewer")) << t;
    // Turning to portrait hides the list pane, and the line then shows the button that stands for
    // it, titled "Servers".
    EXPECT_TRUE(has(t, "(master hidden: [Servers])")) << t;
}

} // namespace
