#include "app/KQAppDelegate.h"

#include "app/ADService.h"
#include "app/MakerInfo.h"
#include "photos/PhotosInstaller.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/security/Keychain.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/ExitHold.h"
#include "platform/uikit/AppRatingPrompt.h"
#include "remote/CurlGlobal.h"
#include "remote/FtpStreamWrapper.h"
#include "remote/KnownHosts.h"
#include "server/FtpServerService.h"
#include "server/StreamHttpServerService.h"
#include "transfer/TransmissionViewController.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/HistoryService.h"
#include "util/Initialization.h"
#include "util/KQMetadata.h"
#include "viewer/ViewerPaneInstaller.h"

void KQAppDelegate::registerClass()
{
    registerAppDelegateClass(kClassName,
                             [] { return std::static_pointer_cast<UIApplicationDelegate>(std::make_shared<KQAppDelegate>()); });
}

std::shared_ptr<KQAppDelegate> KQAppDelegate::current()
{
    return std::dynamic_pointer_cast<KQAppDelegate>(UIApplication::sharedApplication().delegate());
}

namespace {

void startStreamingServer()
{
    auto stream = StreamHttpServerService::sharedHttpServerService();
    if (stream->startServer())
        // The players are handed URLs on the port really in use.
        FtpStreamWrapper::setStreamServerPort(stream->listeningPort());
}

} // namespace

void KQAppDelegate::removeLeftoversOfEndedProcesses()
{
    namespace fs = platform::fs;
    // Caches a purge had renamed aside and not yet removed.
    CommonUtils::removeLeftoverRemovals();
    // The application's own folders, before anything writes there.
    if (!TransmissionViewController::isAnyTransferRunning()) CommonUtils::cleanAppTempDir();
    platform::Keychain::shared().removeLeftoverTemporaryFiles();
    // The folders a user fills (Documents may hold hundreds of thousands of
    // files) are walked on a worker, so the first screen comes at once.
    // What this process stages meanwhile carries its own digits and is never
    // taken for a leftover. A quit stops the walk at its next entry (what it
    // has not reached goes at the next launch) and waits for no more.
    const std::vector<std::string> roots{
        CommonUtils::getDocFolderPath(),
        platform::ALAssetsLibrary::libraryFolder(),
        platform::path::normalizeSlashes(platform::Container::shared().tmpPath()),
        // Remote files being opened are downloaded into the cache under
        // staging names as well.
        platform::path::normalizeSlashes(platform::Container::shared().cachesPath()),
        platform::Container::shared().home() + "/Outbox",
    };
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Low),
                              [roots, hold = ExitHold::make()] {
                                  for (const auto &root : roots) (void)fs::removeStagingLeftovers(root);
                              });
}

bool KQAppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication &application, const LaunchOptions &)
{
    removeLeftoversOfEndedProcesses();
    startStreamingServer();
    CurlGlobal::init();
    // Asked before any screen reaches a server: an unknown SFTP host key.
    HostKeyAlertQuestion::install();
    // Files opened from the browsers go to the viewer pane.
    ViewerPaneInstaller::install();
    // The photo library and the slideshow reach the media layer.
    PhotosInstaller::install();
    (void)DBManager::sharedDBManager()->openDB();
    if (!Initialization::isInitialized()) Initialization().initializeApp();

    window_ = std::make_shared<KQWindow>(UIScreen::mainScreen().bounds());
    AppPreference::sharedAppPreference()->setNeedLogin(true);
    auto root = RootViewController::create();
    serverViewController_ = root->serverViewController();
    if (CommonUtils::isIPhone()) application.setStatusBarStyle(UIStatusBarStyle::LightContent);
    // Setting the root loads the root view, which is locked at once when a
    // passcode is set (needLogin is already true).
    window_->setRootViewController(root);
    rootViewController_ = root;

    AppRatingPrompt::shared().setAppId(kAppStoreId);
    AppRatingPrompt::shared().appLaunched(true);
    ADService::sharedADService().setAdsURL(MakerInfo::shared().feedURL);
    ADService::sharedADService().syncAndShowADs();
    application.beginReceivingRemoteControlEvents();
    window_->makeKeyAndVisible();
    if (CommonUtils::isIPad())
        if (auto split = root->splitViewController())
            split->layoutSubviewsForInterfaceOrientationAnimated(CommonUtils::currentOrientation(), false);
    CommonUtils::checkCacheSpace();
    return true;
}

bool KQAppDelegate::applicationOpenURLSourceApplicationAnnotation(UIApplication &, const std::string &url,
                                                                  const std::string &)
{
    return handleOpenURL(url);
}

bool KQAppDelegate::handleOpenURL(const std::string &url)
{
    auto sourcePath = platform::url::pathFromFileURL(url);
    if (!sourcePath) return false;
    // The name is what follows the last "/" of the decoded path; a name that
    // is no file name leaves the file where the platform put it.
    const std::string name = sourcePath->substr(sourcePath->rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return false;

    const std::string docs = CommonUtils::getDocFolderPath();
    const std::string target = CommonUtils::getUniqueFileNameFilename(docs, name);
    // moveItem never replaces: a name taken since the look-up fails the move
    // and the file stays in the Inbox.
    const bool moved = !platform::fs::moveItem(*sourcePath, target);
    const std::string shown = moved ? target : *sourcePath;

    const std::string inbox = platform::path::stringByAppendingPathComponent(docs, "Inbox");
    if (auto items = platform::fs::contentsOfDirectory(inbox); items && items->empty())
        (void)platform::fs::removeItem(inbox);

    if (!platform::fs::existsAtPath(shown)) return false;
    if (CommonUtils::isSupportedFile(platform::path::pathExtension(name))) {
        auto entry = std::make_shared<KQMetadata>();
        entry->name = name;
        entry->path = shown;
        entry->localPath = shown;
        entry->isLocalFile = true;
        auto siblings = std::make_shared<KQMetadataList>(KQMetadataList{entry});
        ViewerPanes::open(entry, siblings, rootViewController_ ? rootViewController_->detailViewController() : nullptr,
                          rootViewController_ ? rootViewController_->navigationController() : nullptr);
    } else {
        CommonUtils::showMessageBoxWithTitleMessage("Information", moved ? kSavedInLocal : kSavedInInbox);
    }
    return false;
}

void KQAppDelegate::applicationDidEnterBackground(UIApplication &application)
{
    DBManager::sharedDBManager()->closeDB();
    FtpServerService::sharedFtpServerService().stopServer();
    AppPreference::sharedAppPreference()->setNeedLogin(true);
    if (RootViewController::shouldLockDownApp() && rootViewController_) rootViewController_->lockDownApp();
    std::weak_ptr<KQAppDelegate> weak = weak_from_this();
    bgTaskID_ = application.beginBackgroundTaskWithExpirationHandler([weak] {
        StreamHttpServerService::sharedHttpServerService()->stopServer();
        auto self = weak.lock();
        if (!self || self->bgTaskID_ == UIBackgroundTaskInvalid) return;
        UIApplication::sharedApplication().endBackgroundTask(self->bgTaskID_);
        self->bgTaskID_ = UIBackgroundTaskInvalid;
    });
}

void KQAppDelegate::applicationWillEnterForeground(UIApplication &application)
{
    if (bgTaskID_ != UIBackgroundTaskInvalid) {
        application.endBackgroundTask(bgTaskID_);
        bgTaskID_ = UIBackgroundTaskInvalid;
    }
    (void)DBManager::sharedDBManager()->openDB();
    auto transfers = TransmissionViewController::sharedTransmissionViewController();
    // The queue may hold many rows: they are read off the main thread.
    transfers->reloadTransmissionsInBackground();
    transfers->tableView()->reloadData();
    // Downloads and copies stage their files in the temporary folder as
    // well as uploads: it is emptied only when nothing at all runs.
    if (!TransmissionViewController::isAnyTransferRunning()) CommonUtils::cleanAppTempDir();
    AppRatingPrompt::shared().appEnteredForeground(true);
    HistoryService::sharedHistoryService()->deleteOldHistory();
    ADService::sharedADService().syncAndShowADs();
    if (!StreamHttpServerService::sharedHttpServerService()->isOnline()) startStreamingServer();
    CommonUtils::checkCacheSpace();
}

void KQAppDelegate::applicationWillTerminate(UIApplication &)
{
    // Running transfers stop first (their rows wait again for the next
    // start) while the store can still record that.
    TransmissionViewController::sharedTransmissionViewController()->stopAllForTermination();
    DBManager::sharedDBManager()->closeDB();
    FtpServerService::sharedFtpServerService().stopServer();
    // Returns once the reads in flight have ended, so their performs are over.
    StreamHttpServerService::sharedHttpServerService()->stopServer();
    // Last, and only when no transfer is inside libcurl on another thread.
    cleanedUpCurl_ = CurlGlobal::cleanupUnlessBusy();
}
