/*
 * Drives the shared UIApplication through simulated system events and checks what delegates,
 * controllers and windows hear of them. RecordingDelegate turns each callback it overrides into a
 * string in one vector, so a test compares order and content in a single assertion. Player and
 * RemoteWindow do the same for remote-control events, which lets the tests tell which receiver got
 * an event and whether it went further. The application, device and screen are process-wide
 * singletons, so a test sets the delegate, idiom or key window it depends on before it triggers
 * anything.
 */
#include "UIKitFixture.h"

#include "platform/foundation/NotificationCenter.h"

namespace {

using ApplicationTest = UIKitTest;

// Appends one word per callback to `events`, with the URL or the numeric subtype added where the
// argument matters. Two callbacks also keep state: the launch options, and the identifier of the
// background task started on entering the background.
class RecordingDelegate : public UIApplicationDelegate {
public:
    bool applicationDidFinishLaunchingWithOptions(UIApplication &, const LaunchOptions &o) override
    {
        events.push_back("launch");
        // Copied into a member so that the test can look at the options after the launch call has
        // returned.
        options = o;
        return true;
    }
    void applicationWillResignActive(UIApplication &) override { events.push_back("resign"); }
    void applicationDidEnterBackground(UIApplication &app) override
    {
        events.push_back("background");
        // The handler reads `task` through `this` when it runs, not when it is created, because
        // the identifier is assigned only after the begin call returns. Expiry must therefore come
        // later than this statement; a copy captured here would still hold
        // UIBackgroundTaskInvalid.
        task = app.beginBackgroundTaskWithExpirationHandler([this, &app] {
            events.push_back("expired");
            app.endBackgroundTask(task);
        });
    }
    void applicationWillEnterForeground(UIApplication &) override { events.push_back("foreground"); }
    void applicationDidBecomeActive(UIApplication &) override { events.push_back("active"); }
    void applicationWillTerminate(UIApplication &) override { events.push_back("terminate"); }
    void applicationDidReceiveMemoryWarning(UIApplication &) override { events.push_back("memory"); }
    bool applicationOpenURLSourceApplicationAnnotation(UIApplication &, const std::string &url, const std::string &) override
    {
        events.push_back("open " + url);
        return true;
    }
    void remoteControlReceivedWithEvent(const UIEvent &e) override
    {
        events.push_back("remote " + std::to_string(static_cast<int>(e.subtype)));
    }
    std::vector<std::string> events;
    LaunchOptions options;
    UIBackgroundTaskIdentifier task = UIBackgroundTaskInvalid;
};

// Each simulated step may cause more than one callback: launching gives "launch" and "active",
// entering the background gives "resign" and "background", and returning gives "foreground" and
// "active". Nine strings thus come from six simulate calls, one of which is the task expiry.
TEST_F(ApplicationTest, LifeCycleEventsReachTheDelegateInOrder)
{
    auto &app = UIApplication::sharedApplication();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    int backgroundNotices = 0;
    // Counts the notification separately from the delegate callback, since both are expected for
    // one move to the background.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        UIApplicationDidEnterBackgroundNotification, [&](const platform::Notification &) { ++backgroundNotices; });

    EXPECT_TRUE(app.simulateLaunch({{"UIApplicationLaunchOptionsURLKey", "file:///x.pdf"}}));
    EXPECT_EQ(delegate->options.at("UIApplicationLaunchOptionsURLKey"), "file:///x.pdf");
    EXPECT_EQ(app.applicationState(), UIApplicationState::Active);
    app.simulateEnterBackground();
    EXPECT_EQ(app.applicationState(), UIApplicationState::Background);
    EXPECT_EQ(app.activeBackgroundTaskCount(), 1u);
    // Runs the delegate's expiry handler, which ends its own task; the count goes from 1 to 0 and
    // "expired" lands between "background" and "foreground".
    app.simulateBackgroundTaskExpiry();
    EXPECT_EQ(app.activeBackgroundTaskCount(), 0u);
    app.simulateEnterForeground();
    app.simulateMemoryWarning();
    app.simulateTerminate();
    // The observer refers to the local counter, so it has to be removed before this test returns;
    // a later background notice would otherwise write to a dead variable.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(delegate->events, (std::vector<std::string>{"launch", "active", "resign", "background", "expired",
                                                          "foreground", "active", "memory", "terminate"}));
    EXPECT_EQ(backgroundNotices, 1);
}

// As on the device, every controller alive hears of a memory warning: the
// one on screen, one pushed away under it, one never shown; one already
// gone does not.
TEST_F(ApplicationTest, AMemoryWarningReachesEveryControllerAliveOnScreenOrNot)
{
    // Each instance counts for itself, so a value of 1 shows both that the warning arrived and
    // that it arrived once.
    struct Counting : UIViewController {
        void didReceiveMemoryWarning() override { ++warnings; }
        int warnings = 0;
    };
    auto under = std::make_shared<Counting>();
    auto top = std::make_shared<Counting>();
    auto never = std::make_shared<Counting>();
    auto gone = std::make_shared<Counting>();
    auto nav = UINavigationController::create(under);
    nav->pushViewControllerAnimated(top, false);
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Drops the only reference, so this controller is destroyed before the warning is sent. The
    // other three stay alive through the local pointers, even `never`, which has no window or
    // parent.
    gone.reset();
    UIApplication::sharedApplication().simulateMemoryWarning();
    EXPECT_EQ(top->warnings, 1);
    EXPECT_EQ(under->warnings, 1);
    EXPECT_EQ(never->warnings, 1);
}

// The two ways to begin a task share one set of identifiers and one expiry. The handlers here only
// count and do not end their tasks, so the test ends both itself and then checks that the name is
// gone along with the task.
TEST_F(ApplicationTest, BackgroundTasksKeepTheirNamesWhileRunning)
{
    auto &app = UIApplication::sharedApplication();
    int expired = 0;
    auto named = app.beginBackgroundTaskWithNameExpirationHandler("upload", [&] { ++expired; });
    auto unnamed = app.beginBackgroundTaskWithExpirationHandler([&] { ++expired; });
    EXPECT_NE(named, unnamed);
    EXPECT_EQ(app.backgroundTaskName(named), "upload");
    EXPECT_EQ(app.backgroundTaskName(unnamed), "");
    app.simulateBackgroundTaskExpiry();
    EXPECT_EQ(expired, 2);
    app.endBackgroundTask(named);
    app.endBackgroundTask(unnamed);
    EXPECT_FALSE(app.isBackgroundTaskActive(named));
    EXPECT_EQ(app.backgroundTaskName(named), "");
}

TEST_F(ApplicationTest, OnlyWebLinksOpenAndEachIsRecorded)
{
    auto &app = UIApplication::sharedApplication();
    struct Case {
        const char *url;
        bool opens;
    };
    // The accepted rows show that a query is allowed and that the scheme is matched without regard
    // to case. The refused rows cover other schemes, a bare path, a web address with shell
    // characters and a line break, and one with no host.
    const Case cases[] = {
        {"https://example.org/help", true},
        {"http://example.org/a?b=c", true},
        {"HTTP://example.org/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tel:123", false},
        {"/bin/sh", false},
        {"https://example.org/$(reboot)\n", false},
        {"https:///nohost", false},
        {"", false},
    };
    std::vector<std::string> expected;
    for (const auto &c : cases) {
        EXPECT_EQ(app.openURL(c.url), c.opens) << c.url;
        if (c.opens) expected.push_back(c.url);
    }
    EXPECT_EQ(app.openedURLs(), expected);
}

// Accepts first responder status, which a UIKit responder refuses by default, and takes every
// remote-control event it gets by returning true.
class Player : public UIViewController {
public:
    bool canBecomeFirstResponder() const override { return true; }
    bool remoteControlReceivedWithEvent(const UIEvent &e) override
    {
        received.push_back(e.subtype);
        return true;
    }
    std::vector<UIEventSubtype> received;
};

TEST_F(ApplicationTest, RemoteControlEventsGoToTheFirstResponderWhileReceiving)
{
    auto &app = UIApplication::sharedApplication();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    // Before receiving has begun the event is dropped: the call returns false and the delegate
    // logs nothing, which is why its list later holds just "remote 100".
    EXPECT_FALSE(app.simulateRemoteControlEvent(UIEventSubtype::RemoteControlPlay));
    app.beginReceivingRemoteControlEvents();
    EXPECT_TRUE(app.simulateRemoteControlEvent(UIEventSubtype::RemoteControlPlay));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"remote 100"}));

    auto player = std::make_shared<Player>();
    EXPECT_TRUE(player->becomeFirstResponder());
    EXPECT_TRUE(app.simulateRemoteControlEvent(UIEventSubtype::RemoteControlNextTrack));
    EXPECT_EQ(player->received, (std::vector<UIEventSubtype>{UIEventSubtype::RemoteControlNextTrack}));
    // Still 1 from the earlier Play event: the player took NextTrack, so it did not go on to the
    // delegate.
    EXPECT_EQ(delegate->events.size(), 1u);
}

// A window that takes remote-control events while `takes` is set.
class RemoteWindow : public UIWindow {
public:
    using UIWindow::UIWindow;
    bool remoteControlReceivedWithEvent(const UIEvent &e) override
    {
        // Recorded before answering, so a declined event counts too; that is how the window
        // reaches two entries while the delegate gets the second event.
        received.push_back(e.subtype);
        return takes;
    }
    bool takes = true;
    std::vector<UIEventSubtype> received;
};

TEST_F(ApplicationTest, ARemoteControlEventNoResponderTakesReachesTheKeyWindowBeforeTheDelegate)
{
    auto &app = UIApplication::sharedApplication();
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    app.beginReceivingRemoteControlEvents();
    auto window = std::make_shared<RemoteWindow>(CGRectMake(0, 0, 320, 568));
    window->makeKeyAndVisible();

    // Nothing on the chain: the key window takes it, the delegate never hears.
    EXPECT_TRUE(app.simulateRemoteControlEvent(UIEventSubtype::RemoteControlPause));
    EXPECT_EQ(window->received, (std::vector<UIEventSubtype>{UIEventSubtype::RemoteControlPause}));
    EXPECT_TRUE(delegate->events.empty());

    // A first responder that takes the event keeps it from the window.
    auto player = std::make_shared<Player>();
    ASSERT_TRUE(player->becomeFirstResponder());
    EXPECT_TRUE(app.simulateRemoteControlEvent(UIEventSubtype::RemoteControlNextTrack));
    EXPECT_EQ(player->received, (std::vector<UIEventSubtype>{UIEventSubtype::RemoteControlNextTrack}));
    EXPECT_EQ(window->received.size(), 1u);
    EXPECT_TRUE(delegate->events.empty());
    // Without this the player would still be first responder and take the next event before the
    // window could decline it.
    player->resignFirstResponder();

    // A window that declines passes the event on to the delegate, once.
    window->takes = false;
    EXPECT_TRUE(app.simulateRemoteControlEvent(UIEventSubtype::RemoteControlTogglePlayPause));
    EXPECT_EQ(window->received.size(), 2u);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"remote 103"}));
}

TEST_F(ApplicationTest, HandedOverDocumentsArriveAsFileURLs)
{
    auto &app = UIApplication::sharedApplication();
    EXPECT_FALSE(app.simulateOpenDocument("/tmp/a b.pdf"));
    auto delegate = std::make_shared<RecordingDelegate>();
    app.setDelegate(delegate);
    EXPECT_TRUE(app.simulateOpenDocument("/tmp/a b.pdf", "com.example.mail"));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"open file:///tmp/a%20b.pdf"}));
}

class NamedDelegate : public UIApplicationDelegate {};
// Makes the class available to makeAppDelegate under its own name as a string; a name that was not
// registered yields null.
MORDAX_REGISTER_APP_DELEGATE(NamedDelegate);

TEST_F(ApplicationTest, DelegatesAreMadeByClassName)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<NamedDelegate>(makeAppDelegate("NamedDelegate")));
    EXPECT_EQ(makeAppDelegate("NoSuchDelegate"), nullptr);
}

// Switching the idiom changes model, identifier and screen size together. On the phone the
// application frame is the screen less the 20 points of the status bar: 568 - 20 = 548, starting
// at y = 20. An identifier set explicitly then replaces the one that came with the idiom.
TEST_F(ApplicationTest, DeviceAndScreenFollowTheIdiom)
{
    auto &device = UIDevice::currentDevice();
    EXPECT_EQ(device.model(), "iPhone");
    EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(UIScreen::mainScreen().scale(), 2);
    EXPECT_EQ(UIScreen::mainScreen().applicationFrame(), CGRectMake(0, 20, 320, 548));
    device.setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    EXPECT_TRUE(isPadIdiom());
    EXPECT_EQ(device.model(), "iPad");
    EXPECT_EQ(device.modelIdentifier(), "iPad4,1");
    EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 768, 1024));
    device.setModelIdentifier("iPad2,5");
    EXPECT_EQ(device.modelIdentifier(), "iPad2,5");
}

// Registering only names the controller; whether it counts as shown follows its view. The answer
// turns true when the view is added below the root and false again once it is removed, with no
// second call to register.
TEST_F(ApplicationTest, LockScreenCountsAsShownOnlyWhileInTheWindow)
{
    auto &app = UIApplication::sharedApplication();
    auto root = std::make_shared<UIViewController>();
    auto lock = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    app.registerLockScreen(lock);
    EXPECT_FALSE(app.isLockScreenShown());
    root->view()->addSubview(lock->view());
    EXPECT_TRUE(app.isLockScreenShown());
    auto alert = std::make_shared<UIAlertView>("Wrong passcode", "", std::weak_ptr<UIAlertViewDelegate>{}, "OK", std::vector<std::string>{});
    // Shown while the lock view is in the window, which is what makes shownOverLock true.
    alert->show();
    EXPECT_TRUE(alert->shownOverLock());
    lock->view()->removeFromSuperview();
    EXPECT_FALSE(app.isLockScreenShown());
}

} // namespace
