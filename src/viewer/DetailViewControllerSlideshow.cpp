// The gallery's slideshow as the viewer pane runs it: the slideshow screen
// goes over the whole interface as a child of the controller that holds the
// pane's container, fading in and out; the screen stays awake meanwhile; a
// remote gallery's files are fetched into the cache one at a time, in
// gallery order, so that the slideshow finds them there.
#include "viewer/DetailViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "util/CommonUtils.h"

#include <algorithm>

UIViewControllerPtr DetailViewController::slideshowHostViewController() const
{
    UIViewControllerPtr container;
    if (CommonUtils::isIPad())
        container = splitViewController();
    if (!container)
        container = navigationController();
    if (!container)
        return nullptr;
    // A container that is itself the window's root shows the slideshow over
    // its own panes.
    if (auto parent = container->parentViewController())
        return parent;
    return container;
}

void DetailViewController::playSlideshow(SlideshowSettingsViewController &)
{
    if (!galleryView_)
        return;
    auto host = slideshowHostViewController();
    if (!host)
        return;
    stopDownloading_ = false;
    isPlayingSlideshow_ = true;
    galleryView_->cancelDownload();
    // Full screen until stopSlideshow leaves it.
    switchToFullScreen();

    auto slideshow = std::make_shared<SlideshowViewController>();
    slideshow->setDelegate(weakAs<SlideshowViewControllerDelegate>());
    slideshow->setFiles(galleryView_->files());
    slideshow->setCurrentIndex(galleryView_->currentPage());
    slideshow->setPlayFromRemoteServer(serverInfo_ != nullptr);
    slideshow_ = slideshow;

    host->addChildViewController(slideshow);
    auto slideView = slideshow->view();
    slideView->setFrame(host->view()->bounds());
    slideView->setAlpha(0);
    host->view()->addSubview(slideView);
    slideshow->didMoveToParentViewController(host);
    UIView::animateWithDurationAnimations(kSlideshowFadeSeconds, [slideView] { slideView->setAlpha(1); });

    UIApplication::sharedApplication().setIdleTimerDisabled(true);
    if (serverInfo_) {
        downloadFiles_ = galleryView_->files();
        downloadNextFile();
    }
}

void DetailViewController::downloadNextFile()
{
    // One download at a time: a slideshow started again while the previous
    // one's last fetch is still running goes on from that fetch's completion.
    if (stopDownloading_ || downloadFiles_.empty() || slideshowDownload_)
        return;
    auto entry = downloadFiles_.front();
    auto proxy = WrapperPorxy::initWithServerInfo(serverInfo_);
    proxy->setEnableQuickDownload(true);
    // Set before the call: a current cached copy answers at once, inside it.
    slideshowDownload_ = proxy;
    std::weak_ptr<DetailViewController> weak = weakSelf();
    proxy->downloadWithMetadataCompleteHandlerProgressHandler(
        entry,
        [weak, entry](const std::optional<std::string> &localPath, const platform::OptError &error) {
            auto self = weak.lock();
            if (!self)
                return;
            entry->localPath = (!error && localPath) ? *localPath : std::string();
            auto &files = self->downloadFiles_;
            if (auto it = std::find(files.begin(), files.end(), entry); it != files.end())
                files.erase(it);
            // The proxy may be the one calling now: it goes once the call
            // has returned. The next fetch starts from the main queue, so a
            // long run of cached copies does not nest.
            platform::dispatch::async(platform::dispatch::main(), [old = std::move(self->slideshowDownload_)] {});
            self->slideshowDownload_.reset();
            platform::dispatch::async(platform::dispatch::main(), [weak] {
                if (auto strong = weak.lock())
                    strong->downloadNextFile();
            });
        },
        [](int64_t, int64_t) {});
}

void DetailViewController::stopSlideshow(SlideshowViewController &controller)
{
    stopDownloading_ = true;
    switchToNormalScreen();
    isPlayingSlideshow_ = false;
    // The slide on screen is the one before the slideshow's next index.
    const int shown = controller.currentIndex() - 1;
    if (galleryView_ && shown >= 1 && shown < static_cast<int>(galleryView_->files().size()))
        galleryView_->goToPage(shown);

    auto slideshow = controller.sharedAs<SlideshowViewController>();
    auto slideView = slideshow->view();
    UIView::animateWithDurationAnimationsCompletion(
        kSlideshowFadeSeconds, [slideView] { slideView->setAlpha(0); },
        [slideshow, slideView](bool) {
            slideView->removeFromSuperview();
            slideshow->willMoveToParentViewController(nullptr);
            slideshow->removeFromParentViewController();
        });
    UIApplication::sharedApplication().setIdleTimerDisabled(false);
}
