#include "BrowsersDelegate.h"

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
        if (CommonUtils::isIPad()) {
            auto split = std::make_shared<UISplitViewController>();
            ViewerPanePtr pane = ViewerPanes::make(nullptr);
            // The pane sits in a navigation controller of its own, for its bars.
            UIViewControllerPtr detail = pane ? UINavigationController::create(pane->viewController())
                                              : std::make_shared<UIViewController>();
            list->setSplitViewController(split);
            list->setDetailViewController(pane);
            split->setViewControllers({nav, detail});
            window_->setRootViewController(split);
        } else {
            window_->setRootViewController(nav);
        }
        window_->makeKeyAndVisible();
        return true;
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
};

} // namespace

void registerBrowsersDelegate()
{
    registerAppDelegateClass(kBrowsersDelegateClassName,
                             [] { return std::static_pointer_cast<UIApplicationDelegate>(std::make_shared<MordaxBrowsersDelegate>()); });
}
