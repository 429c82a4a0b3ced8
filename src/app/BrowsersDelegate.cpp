#include "BrowsersDelegate.h"

#include "app/LoginViewController.h"
#include "app/RootViewController.h"
#include "app/KQAppDelegate.h"
#include "browser/ViewerPane.h"
#include "browser/servers/ServerListViewController.h"
#include "photos/PhotosInstaller.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIKit.h"
#include "remote/CurlGlobal.h"
#include "remote/KnownHosts.h"
#include "transfer/TransmissionViewController.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "viewer/ViewerPaneInstaller.h"

#include <curl/curl.h>
#include <memory>

namespace {

// Things the user may be asked before any screen reaches a server (an
// unknown SFTP host key) are installed here, once, at launch.
void installLaunchQuestions()
{
    HostKeyAlertQuestion::install();
    // Opened files go to the viewer pane.
    ViewerPaneInstaller::install();
    // The photo library and the slideshow reach the media layer.
    PhotosInstaller::install();
}

// The window's root in this mode: the browsers' layout as its one main
// child, and the lock screen over it while a passcode is set and needLogin is
// true, as the application's root layout hosts it. The main child stays
// loaded under the lock.
class BrowsersRoot : public UIViewController, public LoginViewControllerDelegate {
public:
    static std::shared_ptr<BrowsersRoot> create(UIViewControllerPtr main)
    {
        auto root = std::make_shared<BrowsersRoot>();
        root->main_ = std::move(main);
        root->addChildViewController(root->main_);
        root->login_ = std::make_shared<LoginViewController>();
        root->login_->setDelegate(root->weakAs<LoginViewControllerDelegate>());
        root->addChildViewController(root->login_);
        return root;
    }

    void loadView() override
    {
        auto root = std::make_shared<UIView>(CommonUtils::screenBounds());
        root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        setView(root);
        main_->view()->setFrame(root->bounds());
        root->addSubview(main_->view());
        main_->didMoveToParentViewController(sharedAs<UIViewController>());
        if (RootViewController::shouldLockDownApp()) {
            login_->view()->setFrame(root->bounds());
            root->addSubview(login_->view());
            login_->didMoveToParentViewController(sharedAs<UIViewController>());
        }
    }

    bool isLocked() { return isViewLoaded() && login_->isViewLoaded() && login_->view()->superview() == view(); }

    void lockDownApp()
    {
        if (!isViewLoaded() || isLocked()) return;
        std::weak_ptr<BrowsersRoot> weak = weakAs<BrowsersRoot>();
        auto main = main_;
        transitionFromViewControllerToViewControllerDurationOptionsAnimationsCompletion(
            main_, login_, 0, UIViewAnimationOptionNone, [] {}, [weak, main](bool) {
                if (auto self = weak.lock()) self->view()->insertSubviewBelowSubview(main->view(), self->login_->view());
            });
    }

    void didPassVerification() override
    {
        if (!isLocked()) return;
        main_->view()->removeFromSuperview();
        transitionFromViewControllerToViewControllerDurationOptionsAnimationsCompletion(
            login_, main_, RootViewController::kUnlockDuration, UIViewAnimationOptionTransitionCrossDissolve, [] {},
            [](bool) {});
    }
    void didFailVerification() override {}

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override
    {
        return main_->shouldAutorotateToInterfaceOrientation(o);
    }

private:
    UIViewControllerPtr main_;
    std::shared_ptr<LoginViewController> login_;
};

class MordaxBrowsersDelegate : public UIApplicationDelegate {
public:
    bool applicationDidFinishLaunchingWithOptions(UIApplication &, const LaunchOptions &) override
    {
        KQAppDelegate::removeLeftoversOfEndedProcesses();
        installLaunchQuestions();
        AppPreference::sharedAppPreference()->load();
        const std::string docs = CommonUtils::getDocFolderPath();
        (void)platform::fs::createDirectory(docs, true);
        // Every libcurl handle of the FTP client is made after this.
        CurlGlobal::init();
        // The server list reads the saved servers; the viewer pane records
        // opened files in the history.
        DBManager::sharedDBManager()->openDB();

        window_ = std::make_shared<UIWindow>();
        auto list = ServerListViewController::initWithStyle(UITableViewStyle::Grouped);
        auto nav = UINavigationController::create(list);
        UIViewControllerPtr main = nav;
        if (CommonUtils::isIPad()) {
            auto split = std::make_shared<UISplitViewController>();
            ViewerPanePtr pane = ViewerPanes::make(nullptr);
            // The pane sits in a navigation controller of its own, for its bars.
            UIViewControllerPtr detail = pane ? UINavigationController::create(pane->viewController())
                                              : std::make_shared<UIViewController>();
            list->setSplitViewController(split);
            list->setDetailViewController(pane);
            split->setViewControllers({nav, detail});
            main = split;
        }
        // A container with a passcode opens behind its lock here too: the
        // root's view shows the lock at once since needLogin is set first.
        AppPreference::sharedAppPreference()->setNeedLogin(true);
        root_ = BrowsersRoot::create(main);
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        return true;
    }
    void applicationDidEnterBackground(UIApplication &) override
    {
        AppPreference::sharedAppPreference()->setNeedLogin(true);
        if (RootViewController::shouldLockDownApp() && root_) root_->lockDownApp();
    }
    void applicationWillTerminate(UIApplication &) override
    {
        TransmissionViewController::sharedTransmissionViewController()->stopAllForTermination();
        DBManager::sharedDBManager()->closeDB();
        curl_global_cleanup();
    }
    UIWindowPtr window() override { return window_; }

private:
    UIWindowPtr window_;
    std::shared_ptr<BrowsersRoot> root_;
};

} // namespace

void registerBrowsersDelegate()
{
    registerAppDelegateClass(kBrowsersDelegateClassName,
                             [] { return std::static_pointer_cast<UIApplicationDelegate>(std::make_shared<MordaxBrowsersDelegate>()); });
}
