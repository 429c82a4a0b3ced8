/*
 * Keeps a sliding window of up to three page views side by side in a paging scroll view and moves
 * it as the page changes. Swipes, double taps at the sides, page links and the page bar all end in
 * showDocumentPage, which makes and drops page views, sets the scroll position and informs the
 * document, the page bar and the delegate. contentViews_ is keyed by page number, so its order is
 * also the order from left to right. The first page is normally shown by showDocument shortly
 * after the view appears, once the content size is set.
 */
#include "PDFReader/PDFReaderViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/pdf/ThumbCache.h"
#include "platform/uikit/UIApplication.h"
#include "util/CommonUtils.h"

#include <algorithm>

using namespace platform;
using platform::pdf::PdfPageBar;
using platform::pdf::PdfPageView;
using platform::pdf::TapResult;

namespace {

// Page thumbnails belong to the application cache folder "myCache", where the
// cache check counts them and its clean-up removes them. Earlier versions
// kept them in "pdfreader" directly in the caches folder; those are dropped
// (they are drawn again when needed) the first time a document opens here.
void useApplicationThumbnailFolder()
{
    pdf::ThumbCache::setRootFolderProvider(
        [] { return path::stringByAppendingPathComponent(CommonUtils::getAppCacheFolderPath(), "pdfreader"); });
    const std::string old = path::stringByAppendingPathComponent(CommonUtils::getCacheFolderPath(), "pdfreader");
    // The result is dropped on purpose: a folder that cannot be removed must not keep the document
    // from opening.
    if (fs::isDirectory(old)) (void)fs::removeItem(old);
}

} // namespace

std::shared_ptr<PDFReaderViewController> PDFReaderViewController::initWithReaderDocument(const ReaderDocumentPtr &document)
{
    if (!document) return nullptr;
    // Comes before the cache is touched below, so that the document's thumbnails are looked for
    // under the new folder.
    useApplicationThumbnailFolder();
    auto controller = std::make_shared<PDFReaderViewController>();
    document->updateProperties();
    controller->document_ = document;
    pdf::ThumbCache::shared().touchThumbCacheWithGUID(document->guid());
    return controller;
}

void PDFReaderViewController::viewDidLoad()
{
    auto root = view();
    CGRect b = root->bounds();
    theScrollView_ = std::make_shared<UIScrollView>(b);
    theScrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    theScrollView_->setPagingEnabled(true);
    theScrollView_->setShowsHorizontalScrollIndicator(false);
    theScrollView_->setShowsVerticalScrollIndicator(false);
    theScrollView_->setBackgroundColor(UIColor::clearColor());
    auto self = std::static_pointer_cast<PDFReaderViewController>(shared_from_this());
    theScrollView_->setScrollDelegate(std::weak_ptr<UIScrollViewDelegate>(self));
    root->addSubview(theScrollView_);

    mainPagebar_ = PdfPageBar::create(CGRectMake(0, b.size.height - PdfPageBar::kHeight, b.size.width, PdfPageBar::kHeight),
                                      document_->fileURL(), document_->password(), document_->guid(),
                                      document_->pageCount());
    mainPagebar_->setDelegate(std::weak_ptr<PdfPageBarDelegate>(self));
    // Added after the scroll view, so the bar lies on top of the pages.
    root->addSubview(mainPagebar_);

    // The controller owns the recognizers and they own these actions; a strong capture would keep
    // all of them alive for good.
    std::weak_ptr<PDFReaderViewController> weak = self;
    singleTap_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer &r) {
        if (auto s = weak.lock()) s->handleSingleTap(r);
    });
    doubleTapOne_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer &r) {
        if (auto s = weak.lock()) s->handleDoubleTap(r, true);
    });
    doubleTapTwo_ = std::make_shared<UITapGestureRecognizer>([weak](UIGestureRecognizer &r) {
        if (auto s = weak.lock()) s->handleDoubleTap(r, false);
    });
    doubleTapOne_->setNumberOfTapsRequired(2);
    doubleTapTwo_->setNumberOfTapsRequired(2);
    doubleTapTwo_->setNumberOfTouchesRequired(2);
    // Without this the first tap of a double tap would already act as a single tap and could
    // follow a link. The two-finger tap is told apart by its number of touches.
    singleTap_->requireGestureRecognizerToFail(doubleTapOne_);
    for (auto &r : {singleTap_, doubleTapOne_, doubleTapTwo_}) {
        r->attachToView(root);
        r->setDelegate(std::weak_ptr<UIGestureRecognizerDelegate>(self));
    }
}

void PDFReaderViewController::viewWillAppear(bool animated)
{
    CGSize now = view()->bounds().size;
    // A width of 0 means no size was recorded, as on the first appearance. The pages are laid out
    // again only when the size changed while the view was away.
    if (lastAppearSize_.width != 0 && (lastAppearSize_.width != now.width || lastAppearSize_.height != now.height))
        updateScrollViewContentViews();
    lastAppearSize_ = {};
}

void PDFReaderViewController::viewDidAppear(bool animated)
{
    // An empty content size tells that showDocument has not run yet, since it sets one.
    if (theScrollView_ && theScrollView_->contentSize().width == 0 && theScrollView_->contentSize().height == 0) {
        std::weak_ptr<PDFReaderViewController> weak = std::static_pointer_cast<PDFReaderViewController>(shared_from_this());
        dispatch::after(dispatch::main(), 0.02, [weak] {
            // In the meantime the controller may have gone or the document may have been shown by
            // another call; either way nothing is left to do.
            if (auto s = weak.lock(); s && !s->isVisible_) s->showDocument();
        });
    }
}

void PDFReaderViewController::viewWillDisappear(bool animated) { lastAppearSize_ = view()->bounds().size; }

void PDFReaderViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from)
{
    if (isVisible_) updateScrollViewContentViews();
}

void PDFReaderViewController::updateContentSize()
{
    CGSize size = theScrollView_->frame().size;
    // One slot for each page, but at least one and at most three: at 320 wide, 2 pages give a
    // content width of 640 and 10 pages give 960.
    int slots = std::min(3, std::max(1, document_->pageCount()));
    theScrollView_->setContentSize({size.width * slots, size.height});
}

void PDFReaderViewController::showDocument()
{
    // Asking for the view loads it if needed, so that the scroll view exists for the next line.
    view();
    updateContentSize();
    showDocumentPage(document_->pageNumber());
    document_->setLastOpen(dateNow());
    isVisible_ = true;
}

// Up to three consecutive pages with the given one in the middle, shifted inwards at the ends: of
// 10 pages, page 1 gives 1 to 3, page 5 gives 4 to 6 and page 10 gives 8 to 10.
std::vector<int> PDFReaderViewController::windowForPage(int page) const
{
    int count = document_->pageCount();
    int first;
    if (count <= 3) first = 1;
    else if (page == 1) first = 1;
    else if (page == count) first = count - 2;
    else first = page - 1;
    std::vector<int> pages;
    // The upper bound cuts the window for short documents: 2 pages give 1 and 2, and none give an
    // empty list.
    for (int p = first; p <= std::min(count, first + 2); ++p) pages.push_back(p);
    return pages;
}

// The position of the page within windowForPage, counted from 0; the two must agree or the wrong
// page is scrolled into view. Of 10 pages, page 1 is in slot 0, page 5 in slot 1 and page 10 in
// slot 2.
int PDFReaderViewController::visibleSlotForPage(int page) const
{
    int count = document_->pageCount();
    if (count < 3) return page == 2 ? 1 : 0;
    if (page == count) return 2;
    if (page == 1) return 0;
    return 1;
}

void PDFReaderViewController::showDocumentPage(int page)
{
    if (!theScrollView_) view();
    // currentPage_ starts at 0, so the first valid page always passes. Asking for the page already
    // shown does nothing: its zoom stays and the delegate is not told again.
    if (page == currentPage_ || page < 1 || page > document_->pageCount()) return;
    CGSize size = theScrollView_->frame().size;
    auto pages = windowForPage(page);
    std::vector<int> fresh;
    // Views still needed are moved, not made again. Going from page 5 to 6 of 10, the window
    // changes from 4-6 to 5-7: pages 5 and 6 move to slots 0 and 1, page 7 is made, and page 4 is
    // dropped by the loop after this one.
    for (size_t slot = 0; slot < pages.size(); ++slot) {
        int p = pages[slot];
        CGRect frame = CGRectMake(size.width * double(slot), 0, size.width, size.height);
        if (auto it = contentViews_.find(p); it != contentViews_.end()) {
            it->second->setFrame(frame);
            it->second->zoomReset();
        } else {
            auto pageView = PdfPageView::create(frame, document_->fileURL(), p, document_->password(),
                                                document_->openedDocument());
            theScrollView_->addSubview(pageView);
            contentViews_[p] = pageView;
            fresh.push_back(p);
        }
    }
    for (auto it = contentViews_.begin(); it != contentViews_.end();) {
        if (std::find(pages.begin(), pages.end(), it->first) == pages.end()) {
            it->second->removeFromSuperview();
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = contentViews_.erase(it);
        } else {
            ++it;
        }
    }
    // After a swipe to page 6 of 10 at 320 wide, the offset is 640, but page 6 now sits in slot 1
    // at 320. Moving the offset along with the frame, without animation, keeps the same page in
    // sight.
    CGPoint target{size.width * visibleSlotForPage(page), 0};
    if (theScrollView_->contentOffset().x != target.x || theScrollView_->contentOffset().y != target.y)
        theScrollView_->setContentOffsetAnimated(target, false);
    if (document_->pageNumber() != page) document_->setPageNumber(page);
    // New page views show their cached thumbnails: the page first, then the
    // others from the highest down.
    if (std::find(fresh.begin(), fresh.end(), page) != fresh.end()) contentViews_[page]->showPageThumb(document_->guid());
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
        if (*it != page) contentViews_[*it]->showPageThumb(document_->guid());
    mainPagebar_->updatePagebar(page);
    // Set before the delegate is called, so a delegate that asks for the current page gets the new
    // one.
    currentPage_ = page;
    if (auto d = delegate_.lock()) d->didOpenPageWithPDFReaderViewControllerIsBookmarked(*this, document_->bookmarks().count(page) > 0);
}

void PDFReaderViewController::updateScrollViewContentViews()
{
    if (!theScrollView_) return;
    updateContentSize();
    CGSize size = theScrollView_->frame().size;
    int slot = 0;
    // The map runs by rising page number, which is the order of the slots, so counting up gives
    // each view its place.
    for (auto &[page, pageView] : contentViews_) {
        pageView->setFrame(CGRectMake(size.width * slot++, 0, size.width, size.height));
        pageView->zoomReset();
    }
    // The slot stays the same but its offset depends on the width: slot 1 moves from 320 to 480
    // when the width does.
    if (currentPage_ > 0) theScrollView_->setContentOffset({size.width * visibleSlotForPage(currentPage_), 0});
}

void PDFReaderViewController::updatePagebarPosition(double offset)
{
    // The bar is missing until viewDidLoad has run.
    if (!mainPagebar_) return;
    CGRect b = view()->bounds();
    // A positive offset lifts the bar by that much from the bottom edge.
    mainPagebar_->setFrame(CGRectMake(0, b.size.height - PdfPageBar::kHeight - offset, b.size.width, PdfPageBar::kHeight));
}

void PDFReaderViewController::scrollViewDidEndDecelerating(UIScrollView &scrollView)
{
    double x = scrollView.contentOffset().x;
    for (auto &[page, pageView] : contentViews_) {
        // Paging comes to rest at a multiple of the width, which is also how the frames were
        // placed, so an exact comparison finds the page. Without a match the page stays as it is.
        if (pageView->frame().origin.x == x) {
            showDocumentPage(page);
            // The loop must end here, because showDocumentPage may have added or erased entries of
            // the map it walks.
            return;
        }
    }
}

void PDFReaderViewController::scrollViewDidEndScrollingAnimation(UIScrollView &scrollView)
{
    // turnPage leaves its target page in the tag; 0 means the animation was not a page turn.
    int page = scrollView.tag();
    if (page == 0) return;
    // Cleared so that the next turn can start; turnPage refuses while the tag is set.
    scrollView.setTag(0);
    showDocumentPage(page);
}

void PDFReaderViewController::turnPage(int step)
{
    // With at least two pages and a page beyond this one, the paging view
    // scrolls there animated; the page is shown when the scroll ends. No
    // turn starts while one is under way (the target is in the tag).
    int count = document_->pageCount();
    int target = currentPage_ + step;
    if (count < 2 || target < 1 || target > count || theScrollView_->tag() != 0) return;
    // Set before the scroll starts, so the target is there whenever the end of the animation is
    // reported.
    theScrollView_->setTag(target);
    CGPoint o = theScrollView_->contentOffset();
    // One page width in the direction of the step: from page 1 at offset 0, a step of 1 scrolls to
    // 320 on a view 320 wide.
    theScrollView_->setContentOffsetAnimated({o.x + step * theScrollView_->frame().size.width, o.y}, true);
}

bool PDFReaderViewController::gestureRecognizerShouldBegin(UIGestureRecognizer &recognizer)
{
    // Only touches on a scrolling view (the page views and the paging view)
    // count; the page bar keeps its own.
    auto root = view();
    auto hit = root->hitTest(recognizer.locationInView(root.get()));
    // No view at the point also answers false, since casting a null pointer gives null.
    return std::dynamic_pointer_cast<UIScrollView>(hit) != nullptr;
}

bool PDFReaderViewController::simulateTaps(CGPoint point, int taps, int touches)
{
    view();
    bool taken = false;
    // Each recognizer decides from the touches; the one that takes them
    // runs. The location is needed by the delegate before the action.
    for (auto &r : {singleTap_, doubleTapOne_, doubleTapTwo_}) taken = r->simulateTapsAt(point, taps, touches) || taken;
    return taken;
}

void PDFReaderViewController::handleSingleTap(UIGestureRecognizer &recognizer)
{
    auto root = view();
    CGPoint point = recognizer.locationInView(root.get());
    // Only the sides are cut off: at 320 wide, taps from 48 up to 272 count over the full height,
    // and the strips are left to the double taps.
    CGRect area = CGRectInset(root->bounds(), kTapAreaSize, 0);
    if (!CGRectContainsPoint(area, point)) return;
    auto it = contentViews_.find(currentPage_);
    // Before a page is shown, currentPage_ is 0 and has no view.
    if (it == contentViews_.end()) return;
    // The page view's own coordinates: through the paging view and its
    // scroll position.
    CGRect scrollFrame = theScrollView_->frame(), pageFrame = it->second->frame();
    // With the page in slot 1 at 320 wide and the offset also 320, a tap at x 100 gives 100 + 320
    // - 320 = 100 within the page.
    CGPoint inPage{point.x - scrollFrame.origin.x + theScrollView_->contentOffset().x - pageFrame.origin.x,
                   point.y - scrollFrame.origin.y + theScrollView_->contentOffset().y - pageFrame.origin.y};
    TapResult hit = it->second->processSingleTap(inPage);
    switch (hit.kind) {
    // A link to a page outside the document is ignored by the range test in showDocumentPage.
    case TapResult::Kind::Page: showDocumentPage(hit.page); break;
    case TapResult::Kind::WebAddress: {
        std::string address = hit.address;
        // With position 0, rfind compares at the start of the text only, so a scheme further
        // inside does not count.
        bool hasScheme = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0 ||
                         address.rfind("HTTP://", 0) == 0 || address.rfind("HTTPS://", 0) == 0;
        if (!hasScheme) {
            // An address written without a scheme is opened only when it
            // begins with "www".
            if (address.rfind("www", 0) != 0) return;
            address = "http://" + address;
        }
        UIApplication::sharedApplication().openURL(address);
        break;
    }
    case TapResult::Kind::Nothing: break;
    }
}

void PDFReaderViewController::handleDoubleTap(UIGestureRecognizer &recognizer, bool oneFinger)
{
    auto root = view();
    CGPoint point = recognizer.locationInView(root.get());
    CGRect b = root->bounds();
    // The middle zooms: in a view of 320 by 480, from 48 to 272 across and from 48 to 432 down.
    // Corners still turn the page, because the side tests look at x alone, while the rest of the
    // top and bottom strips does nothing.
    if (CGRectContainsPoint(CGRectInset(b, kTapAreaSize, kTapAreaSize), point)) {
        auto it = contentViews_.find(currentPage_);
        if (it == contentViews_.end()) return;
        if (oneFinger) it->second->zoomIncrement();
        else it->second->zoomDecrement();
    } else if (point.x >= b.size.width - kTapAreaSize) {
        turnPage(1);
    } else if (point.x < kTapAreaSize) {
        turnPage(-1);
    }
}

// Jumps without animation, and a page already shown is ignored by showDocumentPage.
void PDFReaderViewController::pagebarGotoPage(PdfPageBar &pagebar, int page) { showDocumentPage(page); }
