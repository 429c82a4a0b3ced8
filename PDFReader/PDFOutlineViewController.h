// PDFOutlineViewController: the navigator over an open PDF. Under one
// segmented control it shows a grid of page thumbnails, the outline as an
// indented list, and a grid of the bookmarked pages. Choosing a page or an
// outline entry tells the delegate and closes the navigator; a long press
// on a thumbnail toggles that page's bookmark (saved by the viewer).
//
// Main thread only. The delegate is held weakly.
#pragma once

#include "PDFReader/OutlineTableView.h"
#include "PDFReader/ReaderDocument.h"
#include "PDFReader/ThumbsPageThumb.h"
#include "platform/pdf/PdfThumbsView.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

#include <memory>
#include <vector>

class PDFOutlineViewController;

// Told of the reader's choice. The controller does not keep it alive, so the owner has to.
class PDFOutlineViewControllerDelegate {
public:
    virtual ~PDFOutlineViewControllerDelegate() = default;
    // Called before the navigator starts to close. Pages chosen in the grid count from 1.
    virtual void outlineViewControllerGotoPage(PDFOutlineViewController &controller, int page) = 0;
};

// These values are not segment indexes: without an outline, segment 1 is Bookmarks. Use
// typeForSegment to convert.
enum class PDFOutlineType { Thumbnails = 0, Outline = 1, Bookmarks = 2 };

// Create it with initWithReaderDocument, since the methods count on document_ being set. It is
// data source and delegate for both views, which hold it through weak pointers.
class PDFOutlineViewController : public UIViewController,
                                 public platform::pdf::PdfThumbsViewDelegate,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate {
public:
    // Finds the title label in a reused outline cell. It must differ from 0, the tag views have by
    // default.
    static constexpr int kOutlineLabelTag = -301;

    // Null when given no document.
    static std::shared_ptr<PDFOutlineViewController> initWithReaderDocument(const ReaderDocumentPtr &document);
    void setDelegate(std::weak_ptr<PDFOutlineViewControllerDelegate> d) { delegate_ = std::move(d); }

    // Needs the view loaded, because it uses both views untested. It does not move the control's
    // selected segment.
    void showOutlineWithOulineType(PDFOutlineType type);
    // The mode of a segment of the control.
    PDFOutlineType typeForSegment(int segment) const;

    const ReaderDocumentPtr &document() const { return document_; }
    const platform::pdf::PdfThumbsViewPtr &theThumbsView() const { return theThumbsView_; }
    const std::shared_ptr<OutlineTableView> &theOutlineView() const { return theOutlineView_; }
    const std::vector<platform::pdf::OutlineEntry> &outlines() const { return outlines_; }
    const std::vector<int> &bookmarked() const { return bookmarked_; }
    CGPoint thumbsOffset() const { return thumbsOffset_; }
    CGPoint markedOffset() const { return markedOffset_; }
    bool updateBookmarked() const { return updateBookmarked_; }
    bool showBookmarked() const { return showBookmarked_; }
    const std::shared_ptr<UISegmentedControl> &segmentedControl() const { return segments_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfThumbsInThumbsView(platform::pdf::PdfThumbsView &thumbsView) override;
    platform::pdf::PdfThumbCellPtr thumbsViewThumbCellWithFrame(platform::pdf::PdfThumbsView &thumbsView, CGRect frame) override;
    // Fills a cell completely: number, bookmark mark and image. The refresh method below redoes
    // the mark alone.
    void thumbsViewUpdateThumbCellForIndex(platform::pdf::PdfThumbsView &thumbsView, platform::pdf::PdfThumbCell &cell,
                                           int index) override;
    void thumbsViewRefreshThumbCellForIndex(platform::pdf::PdfThumbsView &thumbsView, platform::pdf::PdfThumbCell &cell,
                                            int index) override;
    void thumbsViewDidSelectThumbWithIndex(platform::pdf::PdfThumbsView &thumbsView, int index) override;
    // Toggles the bookmark of the page at this index.
    void thumbsViewDidPressThumbWithIndex(platform::pdf::PdfThumbsView &thumbsView, int index) override;

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    // The page number for a grid index in the present mode, or 0 when the bookmark list has no
    // such entry.
    int pageForIndex(int index) const;
    void choosePage(int page);

    ReaderDocumentPtr document_;
    platform::pdf::PdfThumbsViewPtr theThumbsView_;
    std::shared_ptr<OutlineTableView> theOutlineView_;
    // Filled in viewDidLoad and empty before it; also decides whether the control has an outline
    // segment.
    std::vector<platform::pdf::OutlineEntry> outlines_;
    // The bookmarked pages as last taken from the document; may lag behind its set while
    // updateBookmarked_ is true.
    std::vector<int> bookmarked_;
    // Where the grid was scrolled in each of its two modes, saved when the other mode takes over.
    CGPoint thumbsOffset_{}, markedOffset_{};
    // True at first and after each toggle; cleared once bookmarked_ has been rebuilt.
    bool updateBookmarked_ = true;
    // Which list the grid holds. It stays true while the outline covers the bookmarks.
    bool showBookmarked_ = false;
    std::weak_ptr<PDFOutlineViewControllerDelegate> delegate_;
    std::shared_ptr<UISegmentedControl> segments_;
};

using PDFOutlineViewControllerPtr = std::shared_ptr<PDFOutlineViewController>;
