// The application object: its delegate, windows, life-cycle state,
// background tasks, the idle-timer flag, the status bar, remote-control
// events and outward actions (URLs opened).
//
// Every life-cycle event has a test hook (simulate*), which the console's
// commands call too: launch, background, foreground, termination, memory
// warning, a handed-over document, a remote-control event and the expiry
// of background tasks. The matching notifications are posted on
// platform::NotificationCenter::defaultCenter() under the platform's names.
//
// Outward actions are recorded, never executed blindly: openURL accepts
// only http and https links, records them and prints them on stdout
// ("open-url: <url>"); nothing is run through a shell.
//
// The delegate is created by class name from a registry
// (MORDAX_REGISTER_APP_DELEGATE). Main thread only.
#pragma once

#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIApplication;

// Launch options: keys and text values ("UIApplicationLaunchOptionsURLKey",
// "UIApplicationLaunchOptionsSourceApplicationKey").
using LaunchOptions = std::map<std::string, std::string>;

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication &application, const LaunchOptions &options)
    {
        return true;
    }
    virtual void applicationWillResignActive(UIApplication &application) {}
    virtual void applicationDidEnterBackground(UIApplication &application) {}
    virtual void applicationWillEnterForeground(UIApplication &application) {}
    virtual void applicationDidBecomeActive(UIApplication &application) {}
    virtual void applicationWillTerminate(UIApplication &application) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication &application) {}
    // A document handed over by another application (a file URL).
    virtual bool applicationOpenURLSourceApplicationAnnotation(UIApplication &application, const std::string &url,
                                                               const std::string &sourceApplication)
    {
        return false;
    }
    // The remote-control event when no responder took it.
    virtual void remoteControlReceivedWithEvent(const UIEvent &event) {}
    virtual UIWindowPtr window() { return nullptr; }
};

enum class UIApplicationState { Active, Inactive, Background };

using UIBackgroundTaskIdentifier = uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

// Notification names posted by the application object.
inline constexpr const char *UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char *UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char *UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char *UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char *UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char *UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char *UIApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char *UIDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class UIApplication : public UIResponder {
public:
    // The one application object, made on first use.
    static UIApplication &sharedApplication();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> d) { delegate_ = std::move(d); }
    UIApplicationState applicationState() const { return state_; }

    // --- Windows.
    UIWindowPtr keyWindow() const { return keyWindow_.lock(); }
    std::vector<UIWindowPtr> windows() const;
    void registerWindow(const UIWindowPtr &window, bool makeKey);

    // --- The first responder (see UIResponder).
    std::shared_ptr<UIResponder> firstResponder() const { return firstResponder_.lock(); }
    void setFirstResponder(std::weak_ptr<UIResponder> r) { firstResponder_ = std::move(r); }

    // --- The lock screen. A controller registered as the lock screen is,
    // while its view is in a window and visible, the top-most layer: input
    // reaches only it and the dialogs shown while it was up.
    void registerLockScreen(std::weak_ptr<UIViewController> lockScreen);
    std::shared_ptr<UIViewController> lockScreen() const { return lockScreen_.lock(); }
    bool isLockScreenShown() const;
    // Runs block now when no lock screen is shown; else keeps it until the
    // lock screen has left the screen, then runs it on the main queue (and
    // keeps it again should a lock be shown by then). For what must not
    // reach the user past the lock (an alert that acts without the
    // passcode). Main thread.
    void performWhenUnlocked(std::function<void()> block);
    // Sent by the platform when the registered lock screen's view has
    // disappeared: what waits for the unlock runs once no lock is shown.
    void lockScreenDidDisappear();

    // --- Outward actions.
    // Opens an http or https link: recorded, printed, answers true. Any other
    // scheme (file, javascript, tel, a bare path...) is refused: false.
    bool openURL(const std::string &url);
    bool canOpenURL(const std::string &url) const;
    const std::vector<std::string> &openedURLs() const { return openedURLs_; }

    // --- Flags.
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool on) { idleTimerDisabled_ = on; }
    // What the system shows as playing (the music player's song, "title —
    // artist"), empty when nothing plays; the console prints it under the
    // screen. Main thread.
    const std::string &systemNowPlaying() const { return systemNowPlaying_; }
    void setSystemNowPlaying(std::string text) { systemNowPlaying_ = std::move(text); }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool on) { networkActivity_ = on; }
    UIStatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(UIStatusBarStyle s) { statusBarStyle_ = s; }
    void setStatusBarStyleAnimated(UIStatusBarStyle s, bool animated) { statusBarStyle_ = s; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool on) { statusBarHidden_ = on; }
    void setStatusBarHiddenWithAnimation(bool on, int animation) { statusBarHidden_ = on; }
    UIInterfaceOrientation statusBarOrientation() const;
    long applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(long n) { badge_ = n; }

    // --- Remote-control events.
    void beginReceivingRemoteControlEvents() { receivingRemoteControl_ = true; }
    void endReceivingRemoteControlEvents() { receivingRemoteControl_ = false; }
    bool isReceivingRemoteControlEvents() const { return receivingRemoteControl_; }

    // --- Background tasks. The expiration handler runs when the task
    // expires (simulateBackgroundTaskExpiry); the application must then end
    // the task. Ending an unknown or ended task does nothing.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    // The same, under a name that debugging tools show.
    UIBackgroundTaskIdentifier beginBackgroundTaskWithNameExpirationHandler(std::string name,
                                                                            std::function<void()> handler);
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    // The name a running task was begun with; empty when it has none or is
    // not running.
    std::string backgroundTaskName(UIBackgroundTaskIdentifier identifier) const;
    std::size_t activeBackgroundTaskCount() const { return backgroundTasks_.size(); }
    bool isBackgroundTaskActive(UIBackgroundTaskIdentifier identifier) const;
    double backgroundTimeRemaining() const;

    // --- Test hooks and console commands.
    // Calls applicationDidFinishLaunchingWithOptions and makes the
    // application active.
    bool simulateLaunch(const LaunchOptions &options = {});
    // Inactive, then background (resign active, did-enter-background).
    void simulateEnterBackground();
    // Will-enter-foreground, then active (did-become-active).
    void simulateEnterForeground();
    // Work held by ExitHold ends first, then the delegate hears of it.
    void simulateTerminate();
    // The delegate, every controller alive and the observers get the
    // warning.
    void simulateMemoryWarning();
    // Runs the expiration handler of every background task still running.
    void simulateBackgroundTaskExpiry();
    // The event reaches the first responder chain, then the key window, else
    // the delegate; only
    // while receiving remote-control events. Answers whether it was delivered.
    bool simulateRemoteControlEvent(UIEventSubtype subtype);
    // Another application hands over a document (a file path or file URL).
    bool simulateOpenDocument(const std::string &pathOrUrl, const std::string &sourceApplication = "");
    // What the platform does when another application hands over a file:
    // copies it into the documents folder's "Inbox" under a free name
    // ("a.pdf", else "a-1.pdf", "a-2.pdf", ...), then hands the copy's file
    // URL to the delegate. Answers the copy's path, or nullopt (with the
    // reason in error) when the file could not be copied; the delegate's
    // answer is no failure.
    std::optional<std::string> handOverFile(const std::string &path, std::string *error = nullptr);

    // Back to a fresh application: no delegate, no windows, no tasks, flags
    // cleared, nothing recorded, no dialogs or popovers shown (tests).
    void reset();

private:
    UIApplication() = default;

    struct BackgroundTask {
        std::function<void()> handler;
        std::string name;
    };
    std::shared_ptr<UIApplicationDelegate> delegate_;
    UIApplicationState state_ = UIApplicationState::Inactive;
    std::vector<UIWindowPtr> windows_;
    std::weak_ptr<UIWindow> keyWindow_;
    std::weak_ptr<UIResponder> firstResponder_;
    std::weak_ptr<UIViewController> lockScreen_;
    std::vector<std::function<void()>> whenUnlocked_;
    std::vector<std::string> openedURLs_;
    std::string systemNowPlaying_;
    bool idleTimerDisabled_ = false;
    bool networkActivity_ = false;
    UIStatusBarStyle statusBarStyle_ = UIStatusBarStyle::Default;
    bool statusBarHidden_ = false;
    long badge_ = 0;
    bool receivingRemoteControl_ = false;
    std::map<UIBackgroundTaskIdentifier, BackgroundTask> backgroundTasks_;
    UIBackgroundTaskIdentifier nextTask_ = 1;
};

// --- Delegate classes by name.
using AppDelegateFactory = std::function<std::shared_ptr<UIApplicationDelegate>()>;
// Registers a delegate class under its name; answers true (for static
// registration).
bool registerAppDelegateClass(const std::string &name, AppDelegateFactory factory);
// A new delegate of the named class, or none when no such class is registered.
std::shared_ptr<UIApplicationDelegate> makeAppDelegate(const std::string &name);
std::vector<std::string> registeredAppDelegateClasses();

// Registers Class under its own name when the file is loaded. Use it in a
// file linked into the executable itself: a registration inside a static
// library is dropped by the linker unless something else in that file is
// used; otherwise call registerAppDelegateClass from main.
#define MORDAX_REGISTER_APP_DELEGATE(Class)                                                                          \
    static const bool mordaxRegistered##Class =                                                                      \
        registerAppDelegateClass(#Class, [] { return std::static_pointer_cast<UIApplicationDelegate>(std::make_shared<Class>()); })
