/*
 * Plays the system's side of an application: tests and the console call the simulate methods, and
 * these move the state and pass each event on to the delegate, the controllers and the
 * notification centre. One shared object holds the windows, the background tasks, the opened links
 * and the blocks that wait for the lock screen to go. reset clears that state between tests, while
 * the registry of delegate classes at the end is separate, guarded by its own mutex, and survives
 * it.
 */
#include "platform/uikit/UIApplication.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/ExitHold.h"
#include "platform/uikit/OutwardActions.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIPopoverController.h"

#include <unistd.h>
#include <algorithm>
#include <iostream>
#include <mutex>

UIApplication &UIApplication::sharedApplication()
{
    // Never destroyed: it must outlive every static that may reach it at exit.
    static UIApplication *app = new UIApplication();
    return *app;
}

void UIApplication::registerLockScreen(std::weak_ptr<UIViewController> lockScreen) { lockScreen_ = std::move(lockScreen); }

bool UIApplication::isLockScreenShown() const
{
    auto vc = lockScreen_.lock();
    // Asked before view(), so that a mere question does not make a lock screen load its view.
    if (!vc || !vc->isViewLoaded()) return false;
    auto v = vc->view();
    // Both are needed: a lock view still in a window but hidden there, itself or through a parent,
    // does not count as shown.
    return v->window() != nullptr && v->isVisibleInTree();
}

// Runs the block before returning when no lock is shown; otherwise the block waits, in order of
// arrival, until lockScreenDidDisappear hands it on.
void UIApplication::performWhenUnlocked(std::function<void()> block)
{
    if (!block) return;
    if (!isLockScreenShown()) {
        block();
        return;
    }
    whenUnlocked_.push_back(std::move(block));
}

void UIApplication::lockScreenDidDisappear()
{
    // A modal over the lock also makes it disappear; the lock is still
    // shown then, and what waits goes on waiting.
    if (whenUnlocked_.empty() || isLockScreenShown()) return;
    auto blocks = std::move(whenUnlocked_);
    // A moved-from vector has no promised content; clearing makes it surely empty for blocks that
    // arrive from now on.
    whenUnlocked_.clear();
    // The blocks run in a later turn of the main queue, not inside the disappearance callback.
    // Each goes through performWhenUnlocked again, so if the lock is back by then, or the first of
    // three blocks brings it up, those left over wait again in the same order.
    platform::dispatch::async(platform::dispatch::main(), [blocks = std::move(blocks)] {
        for (const auto &block : blocks) UIApplication::sharedApplication().performWhenUnlocked(block);
    });
}

std::vector<UIWindowPtr> UIApplication::windows() const { return windows_; }

void UIApplication::registerWindow(const UIWindowPtr &window, bool makeKey)
{
    // A window registered twice keeps its first place in the list, yet can still become key
    // through the line below.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
    if (makeKey) keyWindow_ = window;
}

namespace {

void post(const char *name)
{
    platform::NotificationCenter::defaultCenter().postNotification(name);
}

} // namespace

bool UIApplication::canOpenURL(const std::string &url) const
{
    // Control characters and spaces never belong in a link we hand on.
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7F) return false;
    auto parsed = platform::url::parseURL(url);
    if (!parsed) return false;
    // The host is checked too, so a web scheme with nothing to connect to is refused.
    return (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty();
}

bool UIApplication::openURL(const std::string &url)
{
    // Repeats the check itself, so a caller that never asked canOpenURL gets the same refusal. An
    // accepted link is only recorded and printed.
    if (!canOpenURL(url)) {
        std::cout << "open-url refused: only http and https links open outside" << std::endl;
        return false;
    }
    openedURLs_.push_back(url);
    std::cout << "open-url: " << url << std::endl;
    return true;
}

UIInterfaceOrientation UIApplication::statusBarOrientation() const
{
    if (auto w = keyWindow()) return w->interfaceOrientation();
    return UIInterfaceOrientation::Portrait;
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler)
{
    return beginBackgroundTaskWithNameExpirationHandler(std::string(), std::move(handler));
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithNameExpirationHandler(std::string name,
                                                                                       std::function<void()> handler)
{
    // Numbers only count up, and reset leaves the counter alone, so a late endBackgroundTask with
    // an old identifier cannot end a newer task.
    auto id = nextTask_++;
    backgroundTasks_[id] = {std::move(handler), std::move(name)};
    return id;
}

std::string UIApplication::backgroundTaskName(UIBackgroundTaskIdentifier identifier) const
{
    auto it = backgroundTasks_.find(identifier);
    return it == backgroundTasks_.end() ? std::string() : it->second.name;
}

// Erasing an unknown identifier does nothing, so ending a task twice is harmless. The expiration
// handler is dropped without being run.
void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) { backgroundTasks_.erase(identifier); }

bool UIApplication::isBackgroundTaskActive(UIBackgroundTaskIdentifier identifier) const
{
    return backgroundTasks_.count(identifier) != 0;
}

double UIApplication::backgroundTimeRemaining() const
{
    // Two fixed answers chosen by the state; nothing counts down while a task runs.
    return state_ == UIApplicationState::Background ? 600.0 : 1.0e9;
}

bool UIApplication::simulateLaunch(const LaunchOptions &options)
{
    // Without a delegate the launch counts as accepted. A delegate that answers false changes only
    // the result: the application still becomes active.
    bool ok = true;
    if (delegate_) ok = delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
    post(UIApplicationDidFinishLaunchingNotification);
    // Set after the launch callback and its notification, so both still see the earlier state, and
    // before the activation pair, which sees Active.
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
    return ok;
}

void UIApplication::simulateEnterBackground()
{
    // A second call in the background sends nothing. From Active or Inactive both steps run, and
    // the state changes before each step's callback, so a delegate that reads it sees the new one.
    if (state_ == UIApplicationState::Background) return;
    state_ = UIApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
    state_ = UIApplicationState::Background;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::simulateEnterForeground()
{
    // Only a return from the background counts; an application that is merely inactive, as before
    // launch, gets no callbacks here.
    if (state_ != UIApplicationState::Background) return;
    state_ = UIApplicationState::Inactive;
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    state_ = UIApplicationState::Active;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::simulateTerminate()
{
    // What the user asked to keep (a save under way) is kept first.
    ExitHold::finishAll();
    if (delegate_) delegate_->applicationWillTerminate(*this);
    post(UIApplicationWillTerminateNotification);
}

void UIApplication::simulateMemoryWarning()
{
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
    // Every controller alive hears of it, on screen or not, as on the
    // device; those made while the warning goes round do not.
    for (auto &vc : UIViewController::liveViewControllers()) vc->didReceiveMemoryWarning();
    post(UIApplicationDidReceiveMemoryWarningNotification);
    // What the warning's listeners let go goes back to the system now.
    platform::giveBackFreedMemory();
}

void UIApplication::simulateBackgroundTaskExpiry()
{
    // Handlers usually end their own task; work on a copy.
    auto tasks = backgroundTasks_;
    // The live map is asked again before each handler, so a task that an earlier handler ended is
    // passed over. A task begun by a handler is not in the copy and does not expire in this round.
    // A handler that does not end its task leaves it active.
    for (auto &[id, task] : tasks)
        if (backgroundTasks_.count(id) && task.handler) task.handler();
}

bool UIApplication::simulateRemoteControlEvent(UIEventSubtype subtype)
{
    if (!receivingRemoteControl_) return false;
    UIEvent event;
    event.type = UIEventType::RemoteControl;
    event.subtype = subtype;
    auto key = keyWindow();
    // Remembers whether the responder chain already passed through the key window, so that it is
    // not offered the same event twice. With no first responder the loop does not run and the key
    // window is asked first.
    bool keyAsked = false;
    for (auto r = firstResponder(); r; r = r->nextResponder()) {
        keyAsked = keyAsked || r == key;
        if (r->remoteControlReceivedWithEvent(event)) return true;
    }
    // The key window gets what the chain left, before the delegate.
    if (key && !keyAsked && key->remoteControlReceivedWithEvent(event)) return true;
    // A delegate counts as having handled the event whatever it does with it, so false means that
    // nobody took it and there is no delegate.
    if (delegate_) {
        delegate_->remoteControlReceivedWithEvent(event);
        return true;
    }
    return false;
}

bool UIApplication::simulateOpenDocument(const std::string &pathOrUrl, const std::string &sourceApplication)
{
    std::string url = pathOrUrl.rfind("file://", 0) == 0 ? pathOrUrl : platform::url::fileURLWithPath(pathOrUrl);
    if (!delegate_) return false;
    return delegate_->applicationOpenURLSourceApplicationAnnotation(*this, url, sourceApplication);
}

std::optional<std::string> UIApplication::handOverFile(const std::string &path, std::string *error)
{
    namespace fs = platform::fs;
    const std::string inbox = platform::path::stringByAppendingPathComponent(platform::Container::shared().documentsPath(), "Inbox");
    if (auto e = fs::createDirectory(inbox, true)) {
        if (error) *error = e->localizedDescription;
        return std::nullopt;
    }
    const std::string name = platform::path::lastPathComponent(path);
    const std::string ext = platform::path::pathExtension(name);
    const std::string base = platform::path::stringByDeletingPathExtension(name);
    // The plain name is tried first, then numbered ones: "a.txt", "a-1.txt", "a-2.txt"; a name
    // without an extension gives "notes", "notes-1". The bound ends the search in a crowded Inbox
    // with an error.
    for (int n = 0; n < 10000; ++n) {
        std::string candidate = name;
        if (n > 0) {
            candidate = base + "-" + std::to_string(n);
            if (!ext.empty()) candidate += "." + ext;
        }
        const std::string target = platform::path::stringByAppendingPathComponent(inbox, candidate);
        // Links are asked about separately, because a link whose target is gone can look like a
        // free name to an existence check that follows links.
        if (fs::existsAtPath(target) || fs::isSymlink(target)) continue;
        // What is handed over is a copy of the document's bytes (never a
        // link, which could dangle or point out of the container; never a
        // pipe or a device). The copy refuses an existing target, so a name
        // taken meanwhile is skipped, never overwritten.
        auto e = fs::copyUserFileContents(path, target);
        if (!e) {
            // The delegate's answer is not used: a returned path says that the copy is in the
            // Inbox, not that the application opened it.
            simulateOpenDocument(target);
            return target;
        }
        if (fs::existsAtPath(target)) continue;
        if (error) *error = e->localizedDescription;
        ::rmdir(inbox.c_str()); // only when this left it empty
        return std::nullopt;
    }
    if (error) *error = "no free name in the Inbox";
    return std::nullopt;
}

void UIApplication::reset()
{
    // Dialogs and popovers close first and silently, so none of them calls a delegate or a
    // controller that the lines below let go.
    UIDialogView::dismissAllWithoutCallbacks();
    UIPopoverController::dismissAllWithoutCallbacks();
    // Windows are let go without appearance callbacks: the screens of the
    // previous test may refer to state that is already gone.
    windows_.clear();
    keyWindow_.reset();
    delegate_.reset();
    firstResponder_.reset();
    openedURLs_.clear();
    idleTimerDisabled_ = false;
    systemNowPlaying_.clear();
    networkActivity_ = false;
    statusBarStyle_ = UIStatusBarStyle::Default;
    statusBarHidden_ = false;
    badge_ = 0;
    receivingRemoteControl_ = false;
    backgroundTasks_.clear();
    lockScreen_.reset();
    whenUnlocked_.clear();
    UIDocumentInteractionController::clearRecords();
    MFMailComposeViewController::setCanSendMailForTesting(true);
    UIPrintInteractionController::sharedPrintController().reset();
    state_ = UIApplicationState::Inactive;
}

// --- The delegate registry

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, AppDelegateFactory> factories;
};

Registry &registry()
{
    // Built on the first call, so a registration made while another file's statics are being
    // initialised finds it ready.
    static Registry r;
    return r;
}

} // namespace

bool registerAppDelegateClass(const std::string &name, AppDelegateFactory factory)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    // A name registered again takes the newer factory. The constant true lets a call stand as the
    // initialiser of a static variable.
    r.factories[name] = std::move(factory);
    return true;
}

std::shared_ptr<UIApplicationDelegate> makeAppDelegate(const std::string &name)
{
    // The factory is copied out and run after the lock is released: one that registers or looks up
    // a class itself would otherwise block on the mutex its own thread holds.
    AppDelegateFactory factory;
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(name);
        if (it == r.factories.end()) return nullptr;
        factory = it->second;
    }
    return factory();
}

std::vector<std::string> registeredAppDelegateClasses()
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    // Copied under the lock and sorted by name, since the map keeps its keys in order.
    std::vector<std::string> out;
    for (auto &[name, f] : r.factories) out.push_back(name);
    return out;
}
