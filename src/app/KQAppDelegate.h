// KQAppDelegate: the application delegate. It builds the window and the root
// controller at launch, starts and stops the built-in servers and the
// database around background, foreground and termination, puts the passcode
// lock in place whenever the application leaves the screen, takes files that
// other applications hand over, and lets the promotions feed and the
// app-rating prompt run.
//
// Launch: first the leftovers of an ended process go (removeLeftovers...),
// then the streaming server, libcurl's global set-up, database, first-run
// set-up (the user manual), window, needLogin, root controller, status bar,
// rating prompt, promotions, remote-control events, key window, the iPad's
// split layout, the cache check.
//
// Background: database closed, FTP server stopped, needLogin, the lock when a
// passcode is set, and a background task whose expiry stops the streaming
// server. Foreground: the task ends, the database opens, the transfer queue
// is rescanned; the temporary folder is emptied only when no transfer runs
// after the rescan (downloads and copies stage there as well as uploads);
// history pruned, promotions, the streaming server started when it is not
// online, the cache check.
//
// Termination: running transfers stopped with their rows waiting again,
// database closed, FTP server stopped, streaming server stopped
// (its stop returns once the reads in flight have ended), and libcurl's
// global clean-up last, skipped while a perform may still run elsewhere.
//
// Handed-over files: the name is the last component of the decoded path
// ("", "." and ".." are refused and the file stays where the platform put
// it); the file moves into the documents folder under a free name, never
// over another file; it opens in the viewer when its type is supported, else
// a message says where it is. The answer is always NO.
//
// Main thread only; owned by the application object for the life of the
// process.
#pragma once

#include "app/KQWindow.h"
#include "app/RootViewController.h"
#include "platform/uikit/UIKit.h"

#include <memory>
#include <string>

class KQAppDelegate : public UIApplicationDelegate, public std::enable_shared_from_this<KQAppDelegate> {
public:
    // The class name the delegate is registered under.
    static constexpr const char *kClassName = "KQAppDelegate";
    // The store identifier given to the app-rating prompt.
    static constexpr const char *kAppStoreId = "mordax-free";
    // Registers the class (call before UIApplicationMain).
    static void registerClass();
    // The running application's delegate, when it is a KQAppDelegate.
    static std::shared_ptr<KQAppDelegate> current();

    bool applicationDidFinishLaunchingWithOptions(UIApplication &application, const LaunchOptions &options) override;
    bool applicationOpenURLSourceApplicationAnnotation(UIApplication &application, const std::string &url,
                                                       const std::string &sourceApplication) override;
    void applicationDidEnterBackground(UIApplication &application) override;
    void applicationWillEnterForeground(UIApplication &application) override;
    void applicationWillTerminate(UIApplication &application) override;
    UIWindowPtr window() override { return window_; }

    // Removes what an ended process left half written: every staging name
    // (FileManager.h, those carrying this container's mark only) below the
    // documents folder, the photo library, the outbox, the temporary folder
    // and Library/Caches, the keychain's temporary files, and the
    // application's temporary folder's contents
    // (the transfer engines' staging folders, each an engine's own, which no
    // queue row resumes from: a waiting row starts its file again). What an
    // engine of this process stages is kept. Call at launch, before anything
    // starts writing. The staging names are looked for on a worker (those of
    // this process are never removed) and a quit waits for the walk; the
    // rest is done before this returns.
    static void removeLeftoversOfEndedProcesses();

    // application:handleOpenURL:. Always NO.
    bool handleOpenURL(const std::string &url);

    RootViewControllerPtr rootViewController() const { return rootViewController_; }
    std::shared_ptr<RootViewController::MasterList> serverViewController() const { return serverViewController_; }
    UIBackgroundTaskIdentifier bgTaskID() const { return bgTaskID_; }
    // Whether the last termination ran libcurl's global clean-up.
    bool cleanedUpCurl() const { return cleanedUpCurl_; }

    // The fixed texts of the handed-over file's message.
    static constexpr const char *kSavedInLocal = "The file saved in the Local folder.";
    static constexpr const char *kSavedInInbox = "The file saved in the Local/Inbox folder.";

private:
    KQWindowPtr window_;
    RootViewControllerPtr rootViewController_;
    std::shared_ptr<RootViewController::MasterList> serverViewController_;
    UIBackgroundTaskIdentifier bgTaskID_ = UIBackgroundTaskInvalid;
    bool cleanedUpCurl_ = false;
};
