// A scrolling grid of page thumbnails driven by a delegate: it asks for the
// number of cells, a new cell for a frame, the contents of a cell for an
// index, and reports a tap (select) and a long press (press) on a cell. It
// reloads centred on an index or at a content offset, reports its content
// offset, refreshes one cell and takes a thumbnail size. Only the cells of
// the rows in view exist; cells leaving the view are reused.
//
// Main thread only. The delegate is held weakly.
#pragma once

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScrollView.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform::pdf {

// One cell of the grid: an image view; subclasses add their own parts.
class PdfThumbCell : public UIView {
public:
    explicit PdfThumbCell(CGRect frame);
    const std::shared_ptr<UIImageView> &imageView() const { return imageView_; }
    virtual void showImage(const std::shared_ptr<UIImage> &image) { imageView_->setImage(image); }
    virtual void showTouched(bool touched) {}
    virtual void reuse() { imageView_->setImage(nullptr); ++requestToken_; }
    // The largest image the cell shows.
    virtual CGSize maximumContentSize() const { return bounds().size; }
    // Tells an image that arrives later whether the cell still wants it.
    int requestToken() const { return requestToken_; }

protected:
    std::shared_ptr<UIImageView> imageView_;
    int requestToken_ = 0;
};

using PdfThumbCellPtr = std::shared_ptr<PdfThumbCell>;
class PdfThumbsView;

class PdfThumbsViewDelegate {
public:
    virtual ~PdfThumbsViewDelegate() = default;
    virtual int numberOfThumbsInThumbsView(PdfThumbsView &thumbsView) = 0;
    virtual PdfThumbCellPtr thumbsViewThumbCellWithFrame(PdfThumbsView &thumbsView, CGRect frame) = 0;
    virtual void thumbsViewUpdateThumbCellForIndex(PdfThumbsView &thumbsView, PdfThumbCell &cell, int index) = 0;
    virtual void thumbsViewRefreshThumbCellForIndex(PdfThumbsView &thumbsView, PdfThumbCell &cell, int index) {}
    virtual void thumbsViewDidSelectThumbWithIndex(PdfThumbsView &thumbsView, int index) {}
    virtual void thumbsViewDidPressThumbWithIndex(PdfThumbsView &thumbsView, int index) {}
};

class PdfThumbsView : public UIScrollView {
public:
    static std::shared_ptr<PdfThumbsView> create(CGRect frame);
    using UIScrollView::UIScrollView;

    void setDelegate(std::weak_ptr<PdfThumbsViewDelegate> d) { delegate_ = std::move(d); }
    void setThumbSize(CGSize size);
    CGSize thumbSize() const { return thumbSize_; }
    // Reloads every cell, scrolled so that the index's row is in the middle
    // of the view (as far as the content allows).
    void reloadThumbsCenterOnIndex(int index);
    // Reloads every cell at the offset (kept within the content).
    void reloadThumbsContentOffset(CGPoint offset);
    CGPoint insetContentOffset() const { return contentOffset(); }
    // Refreshes the cell of the index when it is in view.
    void refreshThumbWithIndex(int index);

    int thumbCount() const { return count_; }
    // The cells in view, by index.
    const std::map<int, PdfThumbCellPtr> &visibleCells() const { return visible_; }
    // The frame of the index's cell in content coordinates.
    CGRect frameForIndex(int index) const;
    // The index under a point of the view (bounds coordinates), or -1.
    int indexAtPoint(CGPoint point) const;

    // The user taps or long-presses the index's cell (scrolled into view
    // first); answers whether the gesture was taken.
    bool simulateTapOnThumb(int index);
    bool simulateLongPressOnThumb(int index);

    void setContentOffset(CGPoint offset) override;
    void setFrame(CGRect frame) override;

private:
    void attachGestures();
    void layoutGrid();
    void updateVisibleCells();
    void scrollIndexIntoView(int index);
    // The middle of the index's cell in the view, scrolled into view first.
    std::optional<CGPoint> touchPointForIndex(int index);
    int columns() const;

    std::weak_ptr<PdfThumbsViewDelegate> delegate_;
    CGSize thumbSize_{160, 160};
    int count_ = 0;
    std::map<int, PdfThumbCellPtr> visible_;
    std::vector<PdfThumbCellPtr> pool_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
    std::shared_ptr<UILongPressGestureRecognizer> press_;
};

using PdfThumbsViewPtr = std::shared_ptr<PdfThumbsView>;

} // namespace platform::pdf
