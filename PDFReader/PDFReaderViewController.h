// PDFReaderViewController: pages through a PDF horizontally, one page per
// screen, holding at most three page views (the page shown and its
// neighbours) in a paging scroll view. Taps page, zoom and follow links; a
// page bar at the bottom picks pages. After every page change the delegate
// hears whether the page shown is bookmarked.
//
// Main thread only.
#pragma once

#include "PDFReader/ReaderDocument.h"
#include "platform/pdf/PdfPageBar.h"
#include "platform/pdf/PdfPageView.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

#include <map>
#include <memory>

class PDFReaderViewController;

class PDFReaderViewControllerDelegate {
public:
    virtual ~PDFReaderViewControllerDelegate() = default;
    virtual void didOpenPageWithPDFReaderViewControllerIsBookmarked(PDFReaderViewController &controller,
                                                                    bool bookmarked) = 0;
};

class PDFReaderViewController : public UIViewController,
                                public UIScrollViewDelegate,
                                public UIGestureRecognizerDelegate,
                                public platform::pdf::PdfPageBarDelegate {
public:
    // The width of the paging strips at the sides (and, for double taps,
    // at the top and bottom).
    static constexpr double kTapAreaSize = 48;

    // None unless given a record; refreshes the record from its file and
    // marks its thumbnails as in use.
    static std::shared_ptr<PDFReaderViewController> initWithReaderDocument(const ReaderDocumentPtr &document);

    void setDelegate(std::weak_ptr<PDFReaderViewControllerDelegate> d) { delegate_ = std::move(d); }
    void showDocumentPage(int page);
    void showDocument();
    // Lays the page views out again for the present size, keeping the page.
    void updateScrollViewContentViews();
    void updatePagebarPosition(double offset);
    const platform::pdf::PdfPageBarPtr &getMainPageBar() const { return mainPagebar_; }

    const ReaderDocumentPtr &document() const { return document_; }
    const std::shared_ptr<UIScrollView> &scrollView() const { return theScrollView_; }
    const std::map<int, platform::pdf::PdfPageViewPtr> &contentViews() const { return contentViews_; }
    int currentPage() const { return currentPage_; }
    bool isVisible() const { return isVisible_; }
    // The recognizers: single tap, double tap with one finger, with two.
    const std::shared_ptr<UITapGestureRecognizer> &singleTap() const { return singleTap_; }
    const std::shared_ptr<UITapGestureRecognizer> &doubleTapOne() const { return doubleTapOne_; }
    const std::shared_ptr<UITapGestureRecognizer> &doubleTapTwo() const { return doubleTapTwo_; }
    // The user taps `taps` times with `touches` fingers at a point of the
    // view; every recognizer is offered the touches. Answers whether one
    // took them.
    bool simulateTaps(CGPoint point, int taps, int touches);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

    void scrollViewDidEndDecelerating(UIScrollView &scrollView) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView &scrollView) override;
    bool gestureRecognizerShouldBegin(UIGestureRecognizer &recognizer) override;
    void pagebarGotoPage(platform::pdf::PdfPageBar &pagebar, int page) override;

private:
    void handleSingleTap(UIGestureRecognizer &recognizer);
    void handleDoubleTap(UIGestureRecognizer &recognizer, bool oneFinger);
    // Next (1) or previous (-1) page.
    void turnPage(int step);
    // The pages held for a page, lowest first.
    std::vector<int> windowForPage(int page) const;
    int visibleSlotForPage(int page) const;
    void updateContentSize();

    ReaderDocumentPtr document_;
    std::shared_ptr<UIScrollView> theScrollView_;
    platform::pdf::PdfPageBarPtr mainPagebar_;
    std::map<int, platform::pdf::PdfPageViewPtr> contentViews_;
    int currentPage_ = 0;
    CGSize lastAppearSize_{};
    bool isVisible_ = false;
    std::weak_ptr<PDFReaderViewControllerDelegate> delegate_;
    std::shared_ptr<UITapGestureRecognizer> singleTap_, doubleTapOne_, doubleTapTwo_;
};

using PDFReaderViewControllerPtr = std::shared_ptr<PDFReaderViewController>;
