// PhotoGalleryScrollView: the photo gallery of the viewer pane, a
// horizontally paged view with one PhotoScrollView per image of the list.
// Page views exist only within five pages of the current page; full images
// load only for the current page and its neighbours (the previous one only
// for local lists); remote images are downloaded into the cache.
//
// How the viewer pane drives it: initWithFrame (its bounds), setFiles,
// setCurrentPage, setPageDelegate, setServerInfo (none for local files and
// photo-library entries), loadGallery, then adds it to its view;
// stopLoadingPages when it disappears or clears its content,
// startLoadingPages when shown again, layoutPageViews after a rotation,
// cancelDownload before a slideshow, goToPage when a slideshow ends.
//
// Ownership: the gallery owns its pages (slots of pageViews, none for a page
// that does not exist); the page delegate is weak.
//
// Threads: main thread, except the local loading job, which runs on the
// serial "Image_Loading_Queue" of the gallery. The job never looks at the
// slots: the main thread takes the pages out of their slots and hands them
// to it, and it reads only the shared current page and stop flag.
#pragma once

#include "photos/PageScrollViewDelegate.h"
#include "photos/PhotoScrollView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIScrollView.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <atomic>
#include <memory>
#include <vector>

class PhotoGalleryScrollView : public UIScrollView, public UIScrollViewDelegate {
public:
    // Pages exist within this many pages of the current one.
    static constexpr int kPageWindow = 5;
    // Points of black between two pages.
    static constexpr double kPageGap = 20;

    // Placed at (0, 0), the frame's width plus the gap by its height; paged,
    // black, its own scroll delegate.
    static std::shared_ptr<PhotoGalleryScrollView> initWithFrame(CGRect frame);
    explicit PhotoGalleryScrollView(CGRect frame);

    const KQMetadataList &files() const { return files_; }
    void setFiles(KQMetadataList files) { files_ = std::move(files); }
    int currentPage() const { return state_->currentPage; }
    void setCurrentPage(int page) { state_->currentPage = page; }
    bool stopLoading() const { return state_->stopLoading; }
    std::shared_ptr<PageScrollViewDelegate> pageDelegate() const { return pageDelegate_.lock(); }
    void setPageDelegate(std::weak_ptr<PageScrollViewDelegate> delegate) { pageDelegate_ = std::move(delegate); }
    const ServerInfoPtr &serverInfo() const { return serverInfo_; }
    void setServerInfo(ServerInfoPtr serverInfo) { serverInfo_ = std::move(serverInfo); }
    // One slot per entry: the page, or none.
    const std::vector<PhotoScrollViewPtr> &pageViews() const { return pageViews_; }

    void loadGallery();
    void goToPage(int index);
    void loadPageViews(int index);
    void loadPageView(int index);
    void layoutPageViews();
    void unloadPageViews();
    // Loads the full images around the index: a remote list the current and
    // the next page at once; a local list the current, previous and next page
    // in a job on the gallery queue, each only while the index is current.
    void loadImagesInBackground(int index);
    void stopLoadingPages();
    void startLoadingPages();
    void cancelDownload();
    void updatePageStatusOnUI();

    void scrollViewDidEndDraggingWillDecelerate(UIScrollView &scrollView, bool decelerate) override;
    void scrollViewDidEndDecelerating(UIScrollView &scrollView) override;

    // "image P of N: NAME (screen copy|full|loading|none)".
    std::string consoleText() const override;

    // The gallery's serial "Image_Loading_Queue", made once on first use.
    static platform::dispatch::QueuePtr galleryQueue();

private:
    // What the loading job may read: shared with it, outliving the view.
    struct LoadState {
        std::atomic<int> currentPage{0};
        std::atomic<bool> stopLoading{false};
    };

    // The page under the content offset, or -1 outside the list.
    int pageUnderOffset() const;
    // The page that loadImageOnPage would load now, or none.
    PhotoScrollViewPtr pageToLoad(int index) const;
    CGRect pageFrame(int index) const;

    std::vector<PhotoScrollViewPtr> pageViews_;
    std::shared_ptr<LoadState> state_ = std::make_shared<LoadState>();
    KQMetadataList files_;
    std::weak_ptr<PageScrollViewDelegate> pageDelegate_;
    ServerInfoPtr serverInfo_;
};

using PhotoGalleryScrollViewPtr = std::shared_ptr<PhotoGalleryScrollView>;
