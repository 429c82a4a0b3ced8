/*
 * Shows a list of images as horizontal pages, with one slot per file and a view only in the slots
 * near the current page. A finished scroll or a jump sets the current page first; the slots
 * outside the window are then emptied, the missing ones filled, the full images requested and the
 * delegate told. The slots get their size in loadGallery, so the files must be set and loadGallery
 * called before anything that fills or shows pages. The current page and the stop flag live in
 * state_, which the loading job shares.
 */
#include "photos/PhotoGalleryScrollView.h"

#include <algorithm>
#include <cmath>

namespace dispatch = platform::dispatch;

std::shared_ptr<PhotoGalleryScrollView> PhotoGalleryScrollView::initWithFrame(CGRect frame)
{
    auto view = std::make_shared<PhotoGalleryScrollView>(frame);
    // Set here and not in the constructor, because no shared pointer to the view exists until
    // make_shared returns.
    view->setScrollDelegate(std::static_pointer_cast<UIScrollViewDelegate>(view));
    return view;
}

// Paging moves by the view's own width, so the gap is part of each page: a 320-point frame gives
// 340-point pages, whose image views take 320 and leave 20 black.
PhotoGalleryScrollView::PhotoGalleryScrollView(CGRect frame)
    : UIScrollView(CGRectMake(0, 0, frame.size.width + kPageGap, frame.size.height))
{
    setPagingEnabled(true);
    setScrollEnabled(true);
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setBackgroundColor(UIColor::blackColor());
    (void)galleryQueue();
}

platform::dispatch::QueuePtr PhotoGalleryScrollView::galleryQueue()
{
    static const auto queue = dispatch::createSerial("Image_Loading_Queue");
    return queue;
}

CGRect PhotoGalleryScrollView::pageFrame(int index) const
{
    const CGSize size = frame().size;
    // The width already holds the gap: at 340 points, page 2 starts at x = 680.
    return CGRectMake(index * size.width, 0, size.width, size.height);
}

void PhotoGalleryScrollView::loadGallery()
{
    const CGSize size = frame().size;
    setContentSize(CGSizeMake(files_.size() * size.width, size.height));
    // The slots must match files_ before loadPageViews indexes them. An empty list passes through
    // the calls below without making a page.
    pageViews_.assign(files_.size(), nullptr);
    loadPageViews(currentPage());
    loadImagesInBackground(currentPage());
    updatePageStatusOnUI();
}

void PhotoGalleryScrollView::goToPage(int index)
{
    // Comes first because unloadPageViews keeps the window around the current page. It also makes
    // a local job queued for another index give up at its next check.
    setCurrentPage(index);
    unloadPageViews();
    loadPageViews(index);
    setContentOffsetAnimated(pageFrame(index).origin, false);
    loadImagesInBackground(index);
    // The pane's title, counter and actions follow the page now shown.
    updatePageStatusOnUI();
}

void PhotoGalleryScrollView::loadPageViews(int index)
{
    const int count = static_cast<int>(files_.size());
    // Clamped to the list: in a list of 10, index 2 covers pages 0 to 7 and index 8 covers pages 3
    // to 9.
    for (int i = std::max(index - kPageWindow, 0); i <= std::min(index + kPageWindow, count - 1); ++i)
        if (!pageViews_[i])
            loadPageView(i);
}

void PhotoGalleryScrollView::loadPageView(int index)
{
    if (index < 0 || index >= static_cast<int>(files_.size()))
        return;
    auto page = PhotoScrollView::initWithFrame(pageFrame(index));
    page->setPageNumber(index);
    page->setFile(files_[index]);
    page->setServerInfo(serverInfo_);
    // Needs the file and the server info set above, since both decide the cache folder it looks
    // in.
    page->loadScreenImg();
    addSubview(page);
    pageViews_[index] = page;
    if (index == currentPage())
        setContentOffsetAnimated(page->frame().origin, false);
}

void PhotoGalleryScrollView::layoutPageViews()
{
    const CGSize size = frame().size;
    setContentSize(CGSizeMake(files_.size() * size.width, size.height));
    for (auto &page : pageViews_)
        if (page)
            page->layoutPageView();
    // The offset depends on the page width, so it is set anew to keep the same page in view: page
    // 3 moves from 1020 at width 340 to 1500 at width 500.
    setContentOffsetAnimated(pageFrame(currentPage()).origin, false);
}

void PhotoGalleryScrollView::unloadPageViews()
{
    if (state_->stopLoading)
        return;
    const int current = currentPage();
    for (int i = 0; i < static_cast<int>(pageViews_.size()); ++i) {
        auto &page = pageViews_[i];
        // With current page 7, slots 2 to 12 stay.
        if (!page || (i >= current - kPageWindow && i <= current + kPageWindow))
            continue;
        // A loading job may still hold the page after its slot is emptied; the flag makes the job
        // skip it.
        page->setStopLoading(true);
        if (serverInfo_)
            page->cancelDownload();
        page->removeFromSuperview();
        page.reset();
    }
}

// Accepts an index outside the list, so callers can ask for both neighbours at either end and get
// none.
PhotoScrollViewPtr PhotoGalleryScrollView::pageToLoad(int index) const
{
    if (state_->stopLoading || index < 0 || index >= static_cast<int>(pageViews_.size()))
        return nullptr;
    const auto &page = pageViews_[index];
    if (!page || page->stopLoading() || page->isLoadedFullResolutionImage())
        return nullptr;
    return page;
}

void PhotoGalleryScrollView::loadImagesInBackground(int index)
{
    if (serverInfo_) {
        if (index != currentPage())
            return;
        for (int i : {index, index + 1})
            if (auto page = pageToLoad(i))
                page->loadRemoteImage();
        return;
    }
    // The pages leave their slots here, on the main thread; the job checks
    // only whether the index is still current and whether a page was stopped
    // meanwhile (a page that is loaded or stopped is skipped by the page's
    // own flags, read again when its turn comes).
    std::vector<PhotoScrollViewPtr> pages{pageToLoad(index), pageToLoad(index - 1), pageToLoad(index + 1)};
    // Captures the shared state instead of the view, so a queued job does not keep the gallery
    // alive. The current page comes first in the vector so that its image appears before those of
    // its neighbours.
    dispatch::async(galleryQueue(), [state = state_, index, pages = std::move(pages)]() mutable {
        for (auto &page : pages) {
            // Leaves the whole job, not just this page: once the user moves from 4 to 5, what
            // remains of the job for 4 is dropped.
            if (state->currentPage != index || state->stopLoading)
                break;
            if (page && !page->stopLoading() && !page->isLoadedFullResolutionImage())
                page->loadLocalImage();
        }
        // The job may hold the last reference of a dropped page.
        dispatch::async(dispatch::main(), [pages = std::move(pages)] {});
    });
}

void PhotoGalleryScrollView::stopLoadingPages()
{
    state_->stopLoading = true;
    for (auto &page : pageViews_)
        if (page)
            page->setStopLoading(true);
}

// Only clears the flags; pages load at the next loadImagesInBackground. Pages dropped from their
// slots keep their stop flag.
void PhotoGalleryScrollView::startLoadingPages()
{
    state_->stopLoading = false;
    for (auto &page : pageViews_)
        if (page)
            page->setStopLoading(false);
}

void PhotoGalleryScrollView::cancelDownload()
{
    for (auto &page : pageViews_)
        if (page)
            page->cancelDownload();
}

void PhotoGalleryScrollView::updatePageStatusOnUI()
{
    const int current = currentPage();
    if (current < 0 || current >= static_cast<int>(files_.size()))
        return;
    // The delegate counts from 1: index 0 of 12 files is reported as 1 of 12.
    if (auto delegate = pageDelegate())
        delegate->didScrollToPageWithPageCountWithFile(current + 1, static_cast<int>(files_.size()), files_[current]);
}

int PhotoGalleryScrollView::pageUnderOffset() const
{
    const double width = frame().size.width;
    if (width <= 0)
        return -1;
    // Rounds to the nearest page, an exact half going to the left one: at width 340, offset 170
    // gives 0, 171 gives 1 and -200 gives -1.
    const int page = static_cast<int>(std::ceil((contentOffset().x - width / 2) / width));
    return page >= 0 && page < static_cast<int>(files_.size()) ? page : -1;
}

void PhotoGalleryScrollView::scrollViewDidEndDraggingWillDecelerate(UIScrollView &, bool)
{
    const int page = pageUnderOffset();
    if (page < 0)
        return;
    // Makes the views around the target page before the scroll comes to rest. The current page
    // changes only in scrollViewDidEndDecelerating.
    loadPageViews(page);
    updatePageStatusOnUI();
}

void PhotoGalleryScrollView::scrollViewDidEndDecelerating(UIScrollView &)
{
    const int page = pageUnderOffset();
    if (page < 0)
        return;
    setCurrentPage(page);
    unloadPageViews();
    loadImagesInBackground(page);
    updatePageStatusOnUI();
}

std::string PhotoGalleryScrollView::consoleText() const
{
    const int current = currentPage();
    if (current < 0 || current >= static_cast<int>(files_.size()))
        return {};
    const char *state = "none";
    // setFiles does not resize the slots, so until loadGallery runs there may be fewer slots than
    // files.
    if (const auto &page = pageViews_.size() > static_cast<size_t>(current) ? pageViews_[current] : nullptr) {
        switch (page->shown()) {
        case PhotoScrollView::Shown::Full: state = "full"; break;
        case PhotoScrollView::Shown::ScreenCopy: state = "screen copy"; break;
        case PhotoScrollView::Shown::Loading: state = "loading"; break;
        case PhotoScrollView::Shown::None: state = "none"; break;
        }
    }
    return "image " + std::to_string(current + 1) + " of " + std::to_string(files_.size()) + ": " +
           files_[current]->name + " (" + state + ")";
}
