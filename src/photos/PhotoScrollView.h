// PhotoScrollView: one zoomable page of the photo gallery. It shows the
// entry's small "screen_" copy (or a loading indicator) as soon as it is
// built, and the full image, decoded no larger than the display maximum,
// once the gallery asks for it; it makes the "screen_" and "thumb_" copies
// the first time an image is shown.
//
// Ownership: the gallery owns its pages (PhotoGalleryScrollView::pageViews);
// a loading job holds its page until it ends and hands it back to the main
// queue to be released there. A page the gallery drops is stopped first
// (stopLoading), so results that arrive for it later are discarded.
//
// Threads: views and the remote download on the main thread. loadLocalImage
// runs on the gallery's loading queue; a remote image is decoded on the
// pages' loading queue. stopLoading, pageNumber and
// isLoadedFullResolutionImage are atomics read by those queues.
#pragma once

#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScrollView.h"
#include "remote/WrapperPorxy.h"
#include "remote/WrapperPorxyDelegate.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <atomic>
#include <memory>
#include <string>

class PhotoScrollView : public UIScrollView, public UIScrollViewDelegate, public WrapperPorxyDelegate {
public:
    // The tag of the loading indicator inside the image view.
    static constexpr int kLoadingViewTag = -40;
    // What the page shows now (for the console and tests).
    enum class Shown { None, Loading, ScreenCopy, Full };

    // Its own scroll delegate, zoom 1.0 to 2.0, a two-tap recogniser, the
    // image view (0, 0, width - 20, height).
    static std::shared_ptr<PhotoScrollView> initWithFrame(CGRect frame);
    explicit PhotoScrollView(CGRect frame);
    ~PhotoScrollView() override;

    const std::shared_ptr<UIImageView> &imageView() const { return imageView_; }
    bool needGenerateScreenImage() const { return needGenerateScreenImage_; }
    bool isLoadedFullResolutionImage() const { return loadedFullResolution_; }
    bool stopLoading() const { return stopLoading_; }
    void setStopLoading(bool stop) { stopLoading_ = stop; }
    const KQMetadataPtr &file() const { return file_; }
    void setFile(KQMetadataPtr file) { file_ = std::move(file); }
    int pageNumber() const { return pageNumber_; }
    void setPageNumber(int page) { pageNumber_ = page; }
    const std::string &cacheFolderPath() const { return cacheFolderPath_; }
    const ServerInfoPtr &serverInfo() const { return serverInfo_; }
    void setServerInfo(ServerInfoPtr serverInfo) { serverInfo_ = std::move(serverInfo); }
    const std::shared_ptr<WrapperPorxy> &wrapperProxy() const { return wrapperProxy_; }
    Shown shown() const { return shown_; }
    const std::shared_ptr<UITapGestureRecognizer> &doubleTapRecognizer() const { return doubleTap_; }

    // Main thread: the "screen_" copy when it exists, else the indicator.
    void loadScreenImg();
    // The gallery's loading queue: the full image of a local file or a
    // photo-library entry; views change synchronously on the main queue.
    void loadLocalImage();
    // Main thread: downloads the entry (a current cached copy answers at once).
    void loadRemoteImage();
    // Any queue but main: the "screen_" and "thumb_" copies, when missing.
    void generateScreenImage();
    // Main thread: frame by page number, zoom range by the image's size.
    void layoutPageView();
    void cancelDownload();
    // The gallery's current page when the page is in a gallery, else its own.
    int currentPage() const;
    void handleDoubleTap(UIGestureRecognizer &recognizer);

    // Keeps a zoomed-out image centred in the visible part of the page.
    void setContentOffset(CGPoint offset) override;

    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView &scrollView) override;
    void scrollViewDidEndZoomingWithViewAtScale(UIScrollView &scrollView, const std::shared_ptr<UIView> &view,
                                                double scale) override;
    void didDownloadFileAtPathError(const std::optional<std::string> &localPath,
                                    const platform::OptError &error) override;

    // The serial "Image_Loading_Queue" of the pages, made once on first use.
    static platform::dispatch::QueuePtr pagesQueue();

private:
    std::shared_ptr<PhotoScrollView> self();
    // Main thread: puts the decoded image (or nothing) on screen.
    void showFullImage(const UIImagePtr &image);
    void removeLoadingView();

    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UITapGestureRecognizer> doubleTap_;
    bool needGenerateScreenImage_ = false;
    std::atomic<bool> loadedFullResolution_{false};
    std::atomic<bool> stopLoading_{false};
    KQMetadataPtr file_;
    std::atomic<int> pageNumber_{0};
    std::string cacheFolderPath_;
    std::shared_ptr<WrapperPorxy> wrapperProxy_;
    ServerInfoPtr serverInfo_;
    Shown shown_ = Shown::None;
};

using PhotoScrollViewPtr = std::shared_ptr<PhotoScrollView>;
