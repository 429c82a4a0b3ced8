#include "BrowsersDelegate.h"

#include "browser/ViewerPane.h"
#include "browser/local/LocalFolderListViewController.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIKit.h"
#include "remote/KnownHosts.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "viewer/ViewerPaneInstaller.h"

#include <memory>

namespace {

// Things the user may be asked before any screen reaches a server (an
// unknown SFTP host key) are installed here, once, at launch.
void installLaunchQuestions()
{
    HostKeyAlertQuestion::install();
    // Opened files go to the viewer pane.
    ViewerPaneInstaller::install();
}

class MordaxBrowsersDelegate : public UIApplicationDelegate {
public:
    bool applicationDidFinishLaunchingWithOptions(UIApplication &, const LaunchOptions &) override
    {
        installLaunchQuestions();
        AppPreference::sharedAppPreference()->load();
        // The viewer pane records opened files in the history.
        DBManager::sharedDBManager()->openDB();
        const std::string docs = CommonUtils::getDocFolderPath();
        (void)platform::fs::createDirectory(docs, true);

        window_ = std::make_shared<UIWindow>();
        auto browser = std::make_shared<LocalFolderListViewController>(UITableViewStyle::Plain);
        browser->setCurrentFolderPath(docs);
        auto nav = UINavigationController::create(browser);
        if (CommonUtils::isIPad()) {
            auto split = std::make_shared<UISplitViewController>();
            ViewerPanePtr pane = ViewerPanes::make(nullptr);
            // The pane sits in a navigation controller of its own, for its bars.
            UIViewControllerPtr detail = pane ? UINavigationController::create(pane->viewController())
                                              : std::make_shared<UIViewController>();
            browser->setDetailViewController(pane);
            browser->setSplitViewController(split);
            split->setViewControllers({nav, detail});
            window_->setRootViewController(split);
        } else {
            window_->setRootViewController(nav);
        }
        window_->makeKeyAndVisible();
        return true;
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
