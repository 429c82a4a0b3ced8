/*
 * Shows one image with zooming, first as a cached screen copy or a loading indicator, then at full
 * quality. loadScreenImg prepares the page on the main thread and needs the file and server info
 * set. After that a local image is decoded on the gallery's job, while a remote one is downloaded
 * and then decoded on pagesQueue. Both ways end in showFullImage on the main thread and may write
 * a screen copy for the next visit. stopLoading_ is read again between the slow steps, so a page
 * can be abandoned midway.
 */
#include "photos/PhotoScrollView.h"

#include "browser/ThumbnailGenerator.h"
#include "photos/PhotoGalleryScrollView.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/photos/AssetsLibrary.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"
#include "util/ui/TKLoadingView.h"
#include "util/ui/UIImage+Resize.h"

namespace dispatch = platform::dispatch;

namespace {

constexpr double kZoomAnimationSeconds = 0.3;

// Releases a page on the main queue: a loading job may hold the last
// reference, and views are only torn down there.
void releaseOnMain(PhotoScrollViewPtr page)
{
    dispatch::async(dispatch::main(), [page = std::move(page)]() mutable { page.reset(); });
}

} // namespace

std::shared_ptr<PhotoScrollView> PhotoScrollView::initWithFrame(CGRect frame)
{
    auto view = std::make_shared<PhotoScrollView>(frame);
    view->setScrollDelegate(std::static_pointer_cast<UIScrollViewDelegate>(view));
    // The page owns the recognizer, so a strong reference in its handler would form a cycle and
    // the page would never be freed.
    std::weak_ptr<PhotoScrollView> weak = view;
    view->doubleTap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer &recognizer) {
        if (auto self = weak.lock())
            self->handleDoubleTap(recognizer);
    });
    view->doubleTap_->setNumberOfTapsRequired(2);
    view->doubleTap_->setNumberOfTouchesRequired(1);
    view->doubleTap_->attachToView(view);
    view->addSubview(view->imageView_);
    return view;
}

PhotoScrollView::PhotoScrollView(CGRect frame) : UIScrollView(frame)
{
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setScrollEnabled(true);
    setBounces(true);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setMinimumZoomScale(1.0);
    setMaximumZoomScale(2.0);
    // Narrower than the page by the gap: a 340-point page holds a 320-point image view.
    imageView_ = std::make_shared<UIImageView>(
        CGRectMake(0, 0, frame.size.width - PhotoGalleryScrollView::kPageGap, frame.size.height));
    imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView_->setClipsToBounds(true);
    imageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

PhotoScrollView::~PhotoScrollView()
{
    stopLoading_ = true;
}

// Works only once a shared pointer owns the page, so it must not be called from the constructor.
std::shared_ptr<PhotoScrollView> PhotoScrollView::self()
{
    return std::static_pointer_cast<PhotoScrollView>(shared_from_this());
}

// A separate queue from the gallery's, although the label is the same, so decoding a download does
// not wait for local jobs.
platform::dispatch::QueuePtr PhotoScrollView::pagesQueue()
{
    static const auto queue = dispatch::createSerial("Image_Loading_Queue");
    return queue;
}

void PhotoScrollView::loadScreenImg()
{
    loadedFullResolution_ = false;
    // A library photo gets neither a screen copy nor an indicator; the image view stays as it is
    // until loadLocalImage delivers the picture.
    if (file_->fileType == KQFileTypeLibraryPhoto) {
        needGenerateScreenImage_ = false;
        return;
    }
    cacheFolderPath_ = FileService::cachePathForMetadataWithServerInfo(file_, serverInfo_);
    const std::string screenCopy = cacheFolderPath_ + "/screen_" + file_->name;
    // Copies of an earlier file of the same name go; the page then makes
    // them again from the file it shows.
    ThumbnailGenerator::dropStaleImages(file_->isLocalFile ? file_->path : file_->localPath, cacheFolderPath_);
    if (platform::fs::isRegularFile(screenCopy)) {
        // A copy that exists but cannot be decoded falls through to the indicator, and
        // needGenerateScreenImage_ then asks for a new one.
        if (auto image = UIImage::imageWithContentsOfFile(screenCopy)) {
            imageView_->setImage(image);
            shown_ = Shown::ScreenCopy;
            needGenerateScreenImage_ = false;
            return;
        }
    }
    // Clears an indicator left by an earlier call, so that they do not pile up.
    removeLoadingView();
    auto loading = TKLoadingView::initWithTitle("Loading...");
    loading->setTag(kLoadingViewTag);
    loading->setCenter(imageView_->center());
    imageView_->addSubview(loading);
    loading->startAnimating();
    shown_ = Shown::Loading;
    needGenerateScreenImage_ = true;
}

void PhotoScrollView::removeLoadingView()
{
    while (auto loading = imageView_->viewWithTag(kLoadingViewTag)) {
        // viewWithTag also looks at the view it is called on. Without this check an image view
        // carrying the tag would be found again and again and the loop would not end.
        if (loading == imageView_)
            break;
        loading->removeFromSuperview();
    }
}

// A null image means the load failed: a screen copy already shown stays, while an indicator goes
// and leaves the page empty. Main thread only.
void PhotoScrollView::showFullImage(const UIImagePtr &image)
{
    removeLoadingView();
    if (image) {
        imageView_->setImage(image);
        shown_ = Shown::Full;
    } else if (shown_ == Shown::Loading) {
        shown_ = Shown::None;
    }
    // The zoom limits depend on the image's size, so they are worked out again for the new one.
    layoutPageView();
}

// Must run off the main thread, since it waits for the main thread to change the views and would
// otherwise wait for itself.
void PhotoScrollView::loadLocalImage()
{
    // Set before the work starts, so pageToLoad does not offer the page again meanwhile. A stopped
    // load takes it back at the end.
    loadedFullResolution_ = true;
    auto page = self();
    if (file_->fileType == KQFileTypeLibraryPhoto) {
        UIImagePtr image;
        std::string name;
        if (file_->asset)
            if (auto representation = file_->asset->defaultRepresentation()) {
                image = representation->fullScreenImage();
                name = representation->filename();
            }
        dispatch::sync(dispatch::main(), [&] {
            // The name the library gives replaces the entry's own, unless it is empty.
            if (!name.empty())
                file_->name = name;
            showFullImage(image);
        });
        releaseOnMain(std::move(page));
        return;
    }
    const std::string filePath = file_->path;
    UIImagePtr image;
    std::string readPath;
    bool stopped = false;
    if (!filePath.empty()) {
        // Decoded inside the read claim; the views change after it is let
        // go, so a delete waiting on the main thread for its claim cannot
        // hold up this job's wait for the main thread.
        platform::FileCoordinator().coordinateReadingItemAtURL(filePath, 0, [&](const std::string &path) {
            // The stop is remembered in a local because startLoadingPages may clear the flag
            // before it is read again below. Without it, an image that was never decoded would
            // pass for a failed load.
            if ((stopped = stopLoading_))
                return;
            readPath = path;
            image = resizeImageFromFileWithMaxSize(path, CommonUtils::maxImageSizeForDisplay());
        });
    }
    // Tells a stopped load from a failed one: an unreadable file still reaches showFullImage and
    // sets this, so it is not tried again.
    bool shown = false;
    if (!stopped && !stopLoading_) {
        dispatch::sync(dispatch::main(), [&] {
            // Stopped while the job waited for the main thread.
            if (stopLoading_)
                return;
            // generateScreenImage works from localPath, so it has to be set before that call.
            if (!readPath.empty())
                file_->localPath = readPath;
            showFullImage(image);
            shown = true;
        });
        if (image)
            generateScreenImage();
    }
    // A load stopped half-way showed nothing: the page loads again once the
    // gallery is started again.
    if (!shown)
        loadedFullResolution_ = false;
    releaseOnMain(std::move(page));
}

void PhotoScrollView::loadRemoteImage()
{
    // The proxy gets only a weak reference to the page, so a download does not keep a dropped page
    // alive.
    wrapperProxy_ = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, std::weak_ptr<WrapperPorxyDelegate>(
                                                                               std::static_pointer_cast<WrapperPorxyDelegate>(self())));
    wrapperProxy_->setEnableQuickDownload(true);
    wrapperProxy_->startDownloadWithMetadata(file_);
}

// A download without a path ends as a null image, which takes the same route and removes the
// indicator.
void PhotoScrollView::didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                                 const platform::OptError &)
{
    if (localPath)
        file_->localPath = *localPath;
    const std::string path = localPath.value_or(std::string());
    // Keeps the page alive until the job is done. Each way out of the job hands this reference to
    // releaseOnMain.
    auto page = self();
    dispatch::async(pagesQueue(), [page, path]() mutable {
        if (page->stopLoading_) {
            releaseOnMain(std::move(page));
            return;
        }
        UIImagePtr image = path.empty() ? nullptr
                                        : resizeImageFromFileWithMaxSize(path, CommonUtils::maxImageSizeForDisplay());
        // Checked again because the decode takes time and the page may have been stopped during
        // it. loadedFullResolution_ stays false then, so the page can load later.
        if (page->stopLoading_) {
            releaseOnMain(std::move(page));
            return;
        }
        // Does not wait, unlike the local load: the block holds its own copies of the page and the
        // image, and the job goes straight on to the screen copy.
        dispatch::async(dispatch::main(), [page, image] {
            if (page->stopLoading_)
                return;
            page->showFullImage(image);
            // A failed download is not asked for again either.
            page->loadedFullResolution_ = true;
        });
        if (image)
            page->generateScreenImage();
        releaseOnMain(std::move(page));
    });
}

void PhotoScrollView::generateScreenImage()
{
    // Nothing to do when loadScreenImg found a usable copy or the photo comes from the library,
    // nor while no local file is known.
    if (!needGenerateScreenImage_ || file_->localPath.empty())
        return;
    ThumbnailGenerator::genThumbnailForImageToFolder(file_->localPath, cacheFolderPath_);
}

void PhotoScrollView::layoutPageView()
{
    const CGRect frame = this->frame();
    // Uses the page's present width, so after a resize page 2 moves from x = 680 at width 340 to x
    // = 1000 at width 500.
    setFrame(CGRectMake(pageNumber_ * frame.size.width, 0, frame.size.width, frame.size.height));
    CGSize imageSize = frame.size;
    if (auto image = imageView_->image()) {
        imageSize = image->size();
    } else if (auto loading = imageView_->viewWithTag(kLoadingViewTag); loading && loading != imageView_) {
        loading->setCenter(CGPointMake(imageView_->frame().size.width / 2, imageView_->frame().size.height / 2));
    }
    const double scale = CommonUtils::getScaleFactorWithOriginalSize(imageView_->frame().size, imageSize);
    setMinimumZoomScale(1.0);
    // Keeps the maximum above the minimum of 1: a scale of 0.25 allows zooming to 4, and a scale
    // of 1 or more allows 2.
    setMaximumZoomScale(scale >= 1 ? 2.0 : 1 / scale);
}

void PhotoScrollView::cancelDownload()
{
    // There is no proxy until loadRemoteImage has run, so the gallery can call this on pages that
    // never started a download.
    if (wrapperProxy_)
        wrapperProxy_->cancel();
}

int PhotoScrollView::currentPage() const
{
    // A page that is not inside a gallery, for example after removeFromSuperview, answers with its
    // own number.
    if (auto gallery = std::dynamic_pointer_cast<PhotoGalleryScrollView>(superview()))
        return gallery->currentPage();
    return pageNumber_;
}

void PhotoScrollView::handleDoubleTap(UIGestureRecognizer &recognizer)
{
    if (recognizer.state() != UIGestureRecognizerState::Ended)
        return;
    UIView::animateWithDurationAnimations(kZoomAnimationSeconds, [this] {
        // Any scale other than the minimum goes back to the minimum, so a double tap after a pinch
        // to 1.3 zooms out, not in.
        setZoomScale(zoomScale() == minimumZoomScale() ? maximumZoomScale() : minimumZoomScale());
    });
}

void PhotoScrollView::setContentOffset(CGPoint offset)
{
    const CGSize page = frame().size;
    // imageView_ is null until the constructor creates it; the page's own size then stands in and
    // the offset passes unchanged.
    const CGSize image = imageView_ ? imageView_->frame().size : page;
    // Centres an image view smaller than the page, whatever offset was asked for. With a 340-point
    // page, a width of 320 gives x = 0 and a width of 300 gives -10; a height of 400 in 480 gives
    // y = -40.
    if (image.width < page.width)
        offset.x = (PhotoGalleryScrollView::kPageGap - (page.width - image.width)) / 2;
    if (image.height < page.height)
        offset.y = -(page.height - image.height) / 2;
    UIScrollView::setContentOffset(offset);
}

std::shared_ptr<UIView> PhotoScrollView::viewForZoomingInScrollView(UIScrollView &)
{
    // Only the image view is scaled, so its frame changes with the zoom, and setContentOffset
    // reads that frame to centre it.
    return imageView_;
}

void PhotoScrollView::scrollViewDidEndZoomingWithViewAtScale(UIScrollView &, const std::shared_ptr<UIView> &,
                                                             double scale)
{
    UIView::animateWithDurationAnimations(kZoomAnimationSeconds, [this, scale] { setZoomScale(scale); });
}
