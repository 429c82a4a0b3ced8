/*
 * Lays out a delegate's thumbnails in a scrolling grid and keeps cells only for the rows in view.
 * A reload counts the thumbnails in layoutGrid() and sets the offset; the overridden
 * setContentOffset() then runs updateVisibleCells(), which moves cells between visible_ and pool_.
 * Touches are resolved by indexAtPoint() against the same frameForIndex() that places the cells.
 * The delegate is asked for the count only during a reload, so thumbnails added or removed need
 * one to show.
 */
#include "platform/pdf/PdfThumbsView.h"

#include <algorithm>
#include <cmath>

namespace platform::pdf {

PdfThumbCell::PdfThumbCell(CGRect frame) : UIView(frame)
{
    imageView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    imageView_->setContentMode(UIViewContentMode::Center);
}

std::shared_ptr<PdfThumbsView> PdfThumbsView::create(CGRect frame)
{
    auto view = std::make_shared<PdfThumbsView>(frame);
    view->setShowsHorizontalScrollIndicator(false);
    // Needs shared_from_this(), so it can run only once a shared_ptr owns the view, not in the
    // constructor.
    view->attachGestures();
    return view;
}

void PdfThumbsView::attachGestures()
{
    // The view owns the recognizers and they own these handlers; a strong pointer here would be a
    // cycle that keeps the view alive.
    std::weak_ptr<UIResponder> weak = weak_from_this();
    auto indexOf = [weak](UIGestureRecognizer &r) -> std::pair<std::shared_ptr<PdfThumbsView>, int> {
        auto self = std::static_pointer_cast<PdfThumbsView>(weak.lock());
        if (!self) return {nullptr, -1};
        return {self, self->indexAtPoint(r.locationInView(self.get()))};
    };
    tap_ = std::make_shared<UITapGestureRecognizer>([indexOf](UIGestureRecognizer &r) {
        auto [self, index] = indexOf(r);
        if (!self || index < 0) return;
        if (auto d = self->delegate_.lock()) d->thumbsViewDidSelectThumbWithIndex(*self, index);
    });
    press_ = std::make_shared<UILongPressGestureRecognizer>([indexOf](UIGestureRecognizer &r) {
        auto [self, index] = indexOf(r);
        if (!self || index < 0) return;
        // The count is checked first because operator[] would insert a null cell for an index that
        // is not in view.
        auto cell = self->visible_.count(index) ? self->visible_[index] : nullptr;
        if (r.state() == UIGestureRecognizerState::Began) {
            if (cell) cell->showTouched(true);
            if (auto d = self->delegate_.lock()) d->thumbsViewDidPressThumbWithIndex(*self, index);
        } else if (cell) {
            cell->showTouched(false);
        }
    });
    auto me = std::static_pointer_cast<UIView>(shared_from_this());
    tap_->attachToView(me);
    press_->attachToView(me);
}

int PdfThumbsView::columns() const
{
    if (thumbSize_.width <= 0) return 1;
    return std::max(1, int(frame_.size.width / thumbSize_.width));
}

// Spreads the spare width evenly around the columns. A view 501 wide with 160x160 thumbs has 3
// columns of 167, so index 4 is row 1, column 1: x = floor(167 + 3.5) = 170, y = 160.
CGRect PdfThumbsView::frameForIndex(int index) const
{
    int cols = columns();
    double column = frame_.size.width / cols;
    int row = index / cols, col = index % cols;
    return CGRectMake(std::floor(col * column + (column - thumbSize_.width) / 2), row * thumbSize_.height,
                      thumbSize_.width, thumbSize_.height);
}

int PdfThumbsView::indexAtPoint(CGPoint point) const
{
    CGPoint content{point.x + contentOffset().x, point.y + contentOffset().y};
    int cols = columns();
    // Tested before the conversion to int, which rounds towards zero and would put a point
    // slightly above the content in row 0.
    if (content.y < 0 || thumbSize_.height <= 0) return -1;
    int row = int(content.y / thumbSize_.height);
    int col = int(content.x / (frame_.size.width / cols));
    if (col < 0 || col >= cols) return -1;
    int index = row * cols + col;
    // The column includes the gaps beside the thumb, so the point must also lie within the cell's
    // own frame; a touch in a gap gives -1.
    if (index >= count_ || !CGRectContainsPoint(frameForIndex(index), content)) return -1;
    return index;
}

// Ignores a size that is not positive. Cells already in view keep their frames until a reload.
void PdfThumbsView::setThumbSize(CGSize size)
{
    if (size.width > 0 && size.height > 0) thumbSize_ = size;
}

void PdfThumbsView::layoutGrid()
{
    auto d = delegate_.lock();
    count_ = d ? std::max(0, d->numberOfThumbsInThumbsView(*this)) : 0;
    // Rounds up so that a part-filled last row counts: 7 thumbs in 3 columns give (7 + 2) / 3 = 3
    // rows.
    int rows = (count_ + columns() - 1) / columns();
    setContentSize({frame_.size.width, rows * thumbSize_.height});
}

void PdfThumbsView::updateVisibleCells()
{
    auto d = delegate_.lock();
    double top = contentOffset().y, bottom = top + frame_.size.height;
    // Cells that left the view go back to the pool.
    for (auto it = visible_.begin(); it != visible_.end();) {
        CGRect f = frameForIndex(it->first);
        // A cell that merely touches the top or bottom edge counts as out of view; the filling
        // loop below uses the same test, so the two agree.
        if (it->first >= count_ || f.origin.y + f.size.height <= top || f.origin.y >= bottom) {
            it->second->removeFromSuperview();
            it->second->reuse();
            pool_.push_back(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    // Checked after the recycling, so cells can still leave the view when the delegate is gone.
    if (!d || count_ == 0 || thumbSize_.height <= 0) return;
    int cols = columns();
    int firstRow = std::max(0, int(top / thumbSize_.height));
    // One past the last row in view. With rows 160 high and a view from 100 to 500, firstRow is 0
    // and lastRow is 4, so rows 0 to 3 are filled.
    int lastRow = int(std::ceil(bottom / thumbSize_.height));
    for (int index = firstRow * cols; index < std::min(count_, lastRow * cols); ++index) {
        if (visible_.count(index)) continue;
        CGRect f = frameForIndex(index);
        if (f.origin.y + f.size.height <= top || f.origin.y >= bottom) continue;
        PdfThumbCellPtr cell;
        if (!pool_.empty()) {
            cell = pool_.back();
            pool_.pop_back();
            // reuse() ran when the cell entered the pool, so its image is cleared and its request
            // token raised; only the frame is still the old one.
            cell->setFrame(f);
        } else {
            cell = d->thumbsViewThumbCellWithFrame(*this, f);
            if (!cell) continue;
        }
        addSubview(cell);
        // Recorded before the delegate fills the cell, so refreshThumbWithIndex() already finds it
        // if called from there.
        visible_[index] = cell;
        d->thumbsViewUpdateThumbCellForIndex(*this, *cell, index);
    }
}

void PdfThumbsView::setContentOffset(CGPoint offset)
{
    // The base class comes first, because updateVisibleCells() reads the offset back through
    // contentOffset().
    UIScrollView::setContentOffset(offset);
    updateVisibleCells();
}

void PdfThumbsView::setFrame(CGRect frame)
{
    UIScrollView::setFrame(frame);
    // A new width can change the number of columns, and with it the place of each cell, so the
    // whole grid is laid out again.
    reloadThumbsContentOffset(contentOffset());
}

void PdfThumbsView::reloadThumbsContentOffset(CGPoint offset)
{
    for (auto &[index, cell] : visible_) {
        cell->removeFromSuperview();
        cell->reuse();
        pool_.push_back(cell);
    }
    visible_.clear();
    layoutGrid();
    // Zero when the content is shorter than the view, which keeps the range for std::clamp valid.
    double maxY = std::max(0.0, contentSize().height - frame_.size.height);
    offset.x = 0;
    offset.y = std::clamp(offset.y, 0.0, maxY);
    setContentOffset(offset);
}

void PdfThumbsView::reloadThumbsCenterOnIndex(int index)
{
    // Run here for a fresh count_ to clamp the index with; the reload below runs it again. With
    // rows 160 high and a view of 400, row 5 asks for offset 800 + 80 - 200 = 680, which the
    // reload keeps within the content.
    layoutGrid();
    CGRect f = frameForIndex(std::clamp(index, 0, std::max(0, count_ - 1)));
    reloadThumbsContentOffset({0, f.origin.y + f.size.height / 2 - frame_.size.height / 2});
}

void PdfThumbsView::refreshThumbWithIndex(int index)
{
    auto it = visible_.find(index);
    if (it == visible_.end()) return;
    if (auto d = delegate_.lock()) d->thumbsViewRefreshThumbCellForIndex(*this, *it->second, index);
}

// Leaves the offset alone when the whole cell is in view; otherwise its row goes to the top, or as
// near as the end of the content allows.
void PdfThumbsView::scrollIndexIntoView(int index)
{
    CGRect f = frameForIndex(index);
    double top = contentOffset().y;
    if (f.origin.y < top || f.origin.y + f.size.height > top + frame_.size.height)
        setContentOffset({0, std::clamp(f.origin.y, 0.0, std::max(0.0, contentSize().height - frame_.size.height))});
}

std::optional<CGPoint> PdfThumbsView::touchPointForIndex(int index)
{
    if (index < 0 || index >= count_) return std::nullopt;
    // Scrolls before the point is worked out, as the point is relative to the offset that results.
    scrollIndexIntoView(index);
    CGRect f = frameForIndex(index);
    return CGPoint{f.origin.x + f.size.width / 2 - contentOffset().x, f.origin.y + f.size.height / 2 - contentOffset().y};
}

bool PdfThumbsView::simulateTapOnThumb(int index)
{
    auto point = touchPointForIndex(index);
    return point && tap_->simulateTapsAt(*point, 1, 1);
}

bool PdfThumbsView::simulateLongPressOnThumb(int index)
{
    auto point = touchPointForIndex(index);
    return point && press_->simulateLongPressAt(*point);
}

} // namespace platform::pdf
