/*
 * Drives one thumbnail grid and one outline table from a single segmented control. The grid serves
 * both the page thumbnails and the bookmarks: showBookmarked_ decides which, and the indexes it
 * hands in go through pageForIndex to become page numbers. viewDidLoad has to run before the mode
 * can change, since it creates both views and copies the outline. A press changes the document's
 * bookmark set at once, while the grid's own list, bookmarked_, is rebuilt at the next switch to
 * the bookmarks.
 */
#include "PDFReader/PDFOutlineViewController.h"

#include "platform/pdf/ThumbCache.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"
#include "util/LocalizedUtils.h"

using namespace platform;
using platform::pdf::PdfThumbCell;
using platform::pdf::PdfThumbsView;

std::shared_ptr<PDFOutlineViewController> PDFOutlineViewController::initWithReaderDocument(const ReaderDocumentPtr &document)
{
    // No controller exists without a document, which is why the other methods use document_
    // without testing it.
    if (!document) return nullptr;
    auto controller = std::make_shared<PDFOutlineViewController>();
    controller->document_ = document;
    controller->updateBookmarked_ = true;
    return controller;
}

void PDFOutlineViewController::viewDidLoad()
{
    auto root = view();
    root->setBackgroundColor(UIColor::grayColor());
    auto self = std::static_pointer_cast<PDFOutlineViewController>(shared_from_this());
    CGRect b = root->bounds();

    theThumbsView_ = PdfThumbsView::create(b);
    theThumbsView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    theThumbsView_->setDelegate(std::weak_ptr<PdfThumbsViewDelegate>(self));
    root->addSubview(theThumbsView_);

    theOutlineView_ = OutlineTableView::initWithFrameWithDocument(b, document_);
    theOutlineView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The list starts hidden to match segment 0, the thumbnails, selected below.
    theOutlineView_->setHidden(true);
    theOutlineView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
    theOutlineView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
    root->addSubview(theOutlineView_);
    // Rows are counted and looked up in this copy, so a row index is also an index into outlines_.
    outlines_ = theOutlineView_->outlines();

    double side = isPadIdiom() ? 256 : 160;
    theThumbsView_->setThumbSize({side, side});

    // The controller owns the control and its action, so a strong capture would form a cycle and
    // neither would be freed.
    std::weak_ptr<PDFOutlineViewController> weak = self;
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle(
        LocalizedUtils::localizedStringForKeyComment("pdfreader.resume", "Resume"), UIBarButtonItemStyle::Bordered,
        [weak](UIBarButtonItem &) {
            if (auto s = weak.lock()) s->dismissViewControllerAnimatedCompletion(true);
        }));
    std::vector<std::string> names = {"thumbnail_bar_small.png"};
    // Without an outline the control has two segments and index 1 means bookmarks; typeForSegment
    // makes the same test on outlines_, and the two must stay in step.
    if (!outlines_.empty()) names.push_back("outline_bar_small.png");
    names.push_back("bookmark_bar_small.png");
    segments_ = std::make_shared<UISegmentedControl>(names);
    for (size_t i = 0; i < names.size(); ++i) segments_->setImageForSegmentAtIndex(UIImage::imageNamed(names[i]), int(i));
    segments_->setSelectedSegmentIndex(0);
    segments_->addTarget(
        [weak](UIControl &sender) {
            auto s = weak.lock();
            if (!s) return;
            s->showOutlineWithOulineType(s->typeForSegment(static_cast<UISegmentedControl &>(sender).selectedSegmentIndex()));
        },
        UIControlEventValueChanged);
    navigationItem().setRightBarButtonItem(std::make_shared<UIBarButtonItem>(segments_));
}

void PDFOutlineViewController::viewWillAppear(bool animated)
{
    // Pages count from 1 and grid indexes from 0, so page 5 is centred as index 4.
    theThumbsView_->reloadThumbsCenterOnIndex(document_->pageNumber() - 1);
}

PDFOutlineType PDFOutlineViewController::typeForSegment(int segment) const
{
    // Negative indexes fall back to the thumbnails as well.
    if (segment <= 0) return PDFOutlineType::Thumbnails;
    if (outlines_.empty()) return PDFOutlineType::Bookmarks;
    return segment == 1 ? PDFOutlineType::Outline : PDFOutlineType::Bookmarks;
}

void PDFOutlineViewController::showOutlineWithOulineType(PDFOutlineType type)
{
    switch (type) {
    case PDFOutlineType::Outline:
        // The grid keeps its contents while hidden and showBookmarked_ is left alone, so the next
        // switch can still tell which of its two lists the grid holds.
        theOutlineView_->setHidden(false);
        theThumbsView_->setHidden(true);
        theOutlineView_->reloadData();
        break;
    case PDFOutlineType::Bookmarks:
        theThumbsView_->setHidden(false);
        theOutlineView_->setHidden(true);
        // Coming from the outline, the grid still shows the thumbnails.
        if (!showBookmarked_) thumbsOffset_ = theThumbsView_->insetContentOffset();
        // Has to be set before the reload, because the data source methods read it to count and
        // number the cells.
        showBookmarked_ = true;
        // The list is taken again only on first use or after a toggle, and then starts at the top,
        // since the old offset belonged to other contents. Otherwise the grid returns to where it
        // was left.
        if (updateBookmarked_) {
            auto marks = document_->bookmarksInRange();
            bookmarked_.assign(marks.begin(), marks.end());
            markedOffset_ = {0, 0};
            updateBookmarked_ = false;
        }
        theThumbsView_->reloadThumbsContentOffset(markedOffset_);
        break;
    case PDFOutlineType::Thumbnails:
        theThumbsView_->setHidden(false);
        theOutlineView_->setHidden(true);
        // showBookmarked_ still tells which list is being left; clearing it first would lose the
        // bookmarks' scroll position.
        if (showBookmarked_) markedOffset_ = theThumbsView_->insetContentOffset();
        showBookmarked_ = false;
        theThumbsView_->reloadThumbsContentOffset(thumbsOffset_);
        break;
    }
}

int PDFOutlineViewController::pageForIndex(int index) const
{
    // In bookmark mode the index is a position in the list: with pages 3 and 8 marked, index 1
    // gives page 8. An index outside the list gives 0, which is no page, and the select and press
    // handlers ignore it.
    if (showBookmarked_) return index >= 0 && index < int(bookmarked_.size()) ? bookmarked_[size_t(index)] : 0;
    return index + 1;
}

int PDFOutlineViewController::numberOfThumbsInThumbsView(PdfThumbsView &)
{
    // Counts the list as last taken, not the live set, so a page unmarked in bookmark mode keeps
    // its cell until the list is rebuilt.
    return showBookmarked_ ? int(bookmarked_.size()) : document_->pageCount();
}

pdf::PdfThumbCellPtr PDFOutlineViewController::thumbsViewThumbCellWithFrame(PdfThumbsView &, CGRect frame)
{
    return ThumbsPageThumb::initWithFrame(frame);
}

void PDFOutlineViewController::thumbsViewUpdateThumbCellForIndex(PdfThumbsView &, PdfThumbCell &cell, int index)
{
    // The cast relies on thumbsViewThumbCellWithFrame, which makes cells of this type only.
    auto &thumb = static_cast<ThumbsPageThumb &>(cell);
    int page = pageForIndex(index);
    thumb.showText(std::to_string(page));
    thumb.showBookmark(document_->bookmarks().count(page) > 0);
    pdf::ThumbRequest request{document_->fileURL(), document_->password(), document_->guid(), page,
                              thumb.maximumContentSize()};
    // The image may arrive after the cell has gone or moved on to another request. The callback
    // therefore holds the cell weakly and drops the image when the token differs from the one
    // taken here.
    std::weak_ptr<UIResponder> weakCell = thumb.weak_from_this();
    int token = thumb.requestToken();
    auto image = pdf::ThumbCache::shared().thumbRequest(request, [weakCell, token](std::shared_ptr<UIImage> image) {
        auto cell = std::static_pointer_cast<ThumbsPageThumb>(weakCell.lock());
        if (cell && image && cell->requestToken() == token) cell->showImage(image);
    });
    // An image returned directly is shown now; the callback serves one that comes later.
    if (image) thumb.showImage(image);
}

void PDFOutlineViewController::thumbsViewRefreshThumbCellForIndex(PdfThumbsView &, PdfThumbCell &cell, int index)
{
    // Touches only the bookmark mark, so the number and image already in the cell stay.
    static_cast<ThumbsPageThumb &>(cell).showBookmark(document_->bookmarks().count(pageForIndex(index)) > 0);
}

void PDFOutlineViewController::choosePage(int page)
{
    // The delegate hears the page before the dismissal starts; with no delegate left, the
    // navigator just closes.
    if (auto d = delegate_.lock()) d->outlineViewControllerGotoPage(*this, page);
    dismissViewControllerAnimatedCompletion(true);
}

void PDFOutlineViewController::thumbsViewDidSelectThumbWithIndex(PdfThumbsView &, int index)
{
    int page = pageForIndex(index);
    if (page >= 1) choosePage(page);
}

void PDFOutlineViewController::thumbsViewDidPressThumbWithIndex(PdfThumbsView &thumbsView, int index)
{
    int page = pageForIndex(index);
    if (page < 1) return;
    auto &marks = document_->bookmarks();
    // erase answers how many entries it removed, so 0 means the page was not marked and it is
    // inserted instead.
    if (!marks.erase(page)) marks.insert(page);
    // bookmarked_ itself is not changed here, which keeps the index valid for the refresh below.
    updateBookmarked_ = true;
    thumbsView.refreshThumbWithIndex(index);
}

int PDFOutlineViewController::tableViewNumberOfRowsInSection(UITableView &, int) { return int(outlines_.size()); }

UITableViewCellPtr PDFOutlineViewController::tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "Cell");
    // A reused cell still carries the title label of its former row; left in place, it would show
    // through the new one.
    if (auto old = cell->viewWithTag(kOutlineLabelTag)) old->removeFromSuperview();
    const auto &entry = outlines_[size_t(indexPath.row)];
    bool pad = isPadIdiom();
    // Each level moves the title right: level 2 starts at 50 + 80 = 130 on a pad and at 15 + 20 =
    // 35 elsewhere.
    double indent = pad ? 50 + 40 * entry.level : 15 + 10 * entry.level;
    // A cell that has no size yet takes the table's width. At 320 wide and an indent of 35, the
    // label below gets 320 - 35 - 40 = 245.
    double width = cell->bounds().size.width > 0 ? cell->bounds().size.width : tableView.bounds().size.width;
    auto label = std::make_shared<UILabel>(CGRectMake(indent, 0, width - indent - 40, OutlineTableView::kRowHeight));
    label->setTag(kOutlineLabelTag);
    label->setNumberOfLines(3);
    label->setLineBreakMode(NSLineBreakMode::WordWrapping);
    double size = pad ? 18 : 15;
    label->setFont(entry.level == 0 ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
    label->setText(entry.title);
    cell->contentView()->addSubview(label);
    if (entry.target.kind == pdf::LinkTarget::Kind::Page) {
        cell->detailTextLabel()->setText(std::to_string(entry.target.page));
        cell->detailTextLabel()->setTextColor(UIColor::grayColor());
    } else {
        // Cleared explicitly, because a reused cell would otherwise keep the page number of its
        // former row.
        cell->detailTextLabel()->setText("");
    }
    return cell;
}

void PDFOutlineViewController::tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    const auto &entry = outlines_[size_t(indexPath.row)];
    // An entry that leads anywhere but to a page does nothing, and the navigator stays open.
    if (entry.target.kind == pdf::LinkTarget::Kind::Page) choosePage(entry.target.page);
}
