// Text fields and scroll views.
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIKeyboard.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Graphemes.h"
#include "platform/foundation/Utf8.h"

#include <algorithm>
#include <cmath>

namespace {

// Length in bytes of the UTF-8 sequence that starts with c (1 for stray bytes).
std::size_t sequenceLength(unsigned char c)
{
    // A four-byte lead marks a code point above U+FFFF. Continuation bytes 0x80 to 0xBF fall
    // through every test and count as one byte.
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// The UTF-8 characters of a text, each as its own string.
std::vector<std::string> characters(const std::string &text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        // The cap keeps a sequence cut short at the end of the text from stepping past it: a lone
        // 0xE2 as the last byte yields a one-byte string.
        std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

std::size_t utf16Length(const std::string &utf8)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        // A four-byte sequence takes a surrogate pair in UTF-16, so "a" plus an emoji is 5 bytes
        // but 3 units.
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::size_t utf8OffsetOfUtf16Position(const std::string &utf8, std::size_t position)
{
    std::size_t units = 0, i = 0;
    // Whole sequences are stepped over, so a position inside a surrogate pair rounds up: position
    // 1 in a lone emoji gives byte 4, never the middle of its bytes.
    while (i < utf8.size() && units < position) {
        std::size_t n = std::min(sequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return i;
}

// --- UITextField

bool UITextField::becomeFirstResponder()
{
    if (editing_) return true;
    if (!enabled_) return false;
    auto d = delegate();
    // A refusal here leaves everything as it was: the delegate is asked before first responder
    // status, the keyboard or the text is touched.
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!UIControl::becomeFirstResponder()) return false;
    // Set before any callback runs, so a delegate that calls becomeFirstResponder again gets true
    // at once instead of starting a second round.
    editing_ = true;
    uikeyboard::postShow(inputAccessoryView_ ? inputAccessoryView_->frame().size.height : 0);
    // This clearing is not offered to the delegate and sends no EditingChanged;
    // textFieldDidBeginEditing already sees the empty text.
    if (clearsOnBeginEditing_) text_.clear();
    if (d) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder()
{
    if (!editing_) return UIControl::resignFirstResponder();
    auto d = delegate();
    if (d && !d->textFieldShouldEndEditing(*this)) return false;
    // Cleared before the base class and the delegate run, so a nested resign takes the first
    // branch and does not ask the delegate again.
    editing_ = false;
    UIControl::resignFirstResponder();
    uikeyboard::postHide(inputAccessoryView_ ? inputAccessoryView_->frame().size.height : 0);
    if (d) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    return true;
}

std::string stringByReplacingCharactersInRange(const std::string &utf8, NSRange range, const std::string &replacement)
{
    // Both ends are measured in the unchanged text, and ends past it clamp. In "aé" plus an emoji,
    // the range {2, 2} becomes bytes 3 to 7, exactly the emoji.
    std::size_t from = utf8OffsetOfUtf16Position(utf8, range.location);
    std::size_t to = utf8OffsetOfUtf16Position(utf8, range.location + range.length);
    std::string out = utf8;
    out.replace(from, to - from, replacement);
    return out;
}

bool UITextField::offerChange(NSRange range, const std::string &replacement)
{
    auto d = delegate();
    if (d && !d->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement)) return false;
    text_ = stringByReplacingCharactersInRange(text_, range, replacement);
    // Sent after text_ holds the new value, so actions that read the field see the result of the
    // change.
    sendActionsForControlEvents(UIControlEventEditingChanged);
    return true;
}

bool UITextField::simulateTyping(const std::string &text)
{
    // Delegate and action callbacks may drop the last owner; this reference keeps the field alive
    // until the call returns. The field must already be held by a shared pointer.
    auto self = shared_from_this();
    if (!isVisibleInTree() || !becomeFirstResponder()) return false;
    bool any = false;
    // The insertion point is measured anew for each character, since the delegate may have refused
    // or altered something in between. A refused character does not stop the later ones.
    for (auto &ch : characters(text)) any |= offerChange(NSMakeRange(utf16Length(text_), 0), ch);
    return any || text.empty();
}

bool UITextField::simulateReplaceAll(const std::string &text)
{
    auto self = shared_from_this();
    if (!isVisibleInTree() || !becomeFirstResponder()) return false;
    return offerChange(NSMakeRange(0, utf16Length(text_)), text);
}

bool UITextField::simulateBackspace()
{
    auto self = shared_from_this();
    // Emptiness is tested last because beginning to edit may clear the text. Backspace in an empty
    // field therefore answers false yet leaves it editing.
    if (!isVisibleInTree() || !becomeFirstResponder() || text_.empty()) return false;
    // The last character as the user sees it: a flag, an emoji with its
    // skin tone, a letter with its marks (a field's text is short: read
    // whole).
    const std::u16string units = platform::utf16FromUTF8(text_);
    const std::size_t start = platform::previousGraphemeBoundary(units, units.size());
    // For "a" followed by a flag the text has 5 units and the boundary is 1, so the range {1, 4}
    // removes the whole flag.
    return offerChange(NSMakeRange(start, units.size() - start), "");
}

bool UITextField::simulateReturn()
{
    auto self = shared_from_this();
    if (!editing_) return false;
    auto d = delegate();
    // The key counts as taken even when the delegate says no; only the event is withheld.
    if (d && !d->textFieldShouldReturn(*this)) return true;
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
    return true;
}

std::string UITextField::consoleText() const
{
    // One star per UTF-16 unit, so an emoji in a secure field shows as two.
    std::string shown = secure_ ? std::string(utf16Length(text_), '*') : text_;
    if (shown.empty() && !placeholder_.empty()) return "[" + placeholder_ + ": ]";
    return "[" + (placeholder_.empty() ? std::string{} : placeholder_ + ": ") + shown + "]";
}

// --- UIScrollView

void UIScrollView::setContentSize(CGSize s)
{
    // An unchanged size queues nothing, so a text view that reports its size after every layout
    // does not keep scheduling passes.
    if (s == contentSize_) return;
    contentSize_ = s;
    setNeedsLayoutPass();
}

void UIScrollView::setNeedsLayoutPass()
{
    setNeedsLayout();
    // Several changes before the queued block runs share one pass.
    if (layoutPassPending_) return;
    // A view still being made has no owner to reach it later; its first
    // layout comes with its frame.
    std::weak_ptr<UIResponder> weak = weak_from_this();
    if (weak.expired()) return;
    layoutPassPending_ = true;
    platform::dispatch::async(platform::dispatch::main(), [weak] {
        auto self = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (!self) return;
        // Reset before the layout, so a change made during it can queue another pass.
        self->layoutPassPending_ = false;
        self->layoutIfNeeded();
    });
}

void UIScrollView::setContentOffset(CGPoint offset)
{
    // The offset is stored as given, without clamping to the content; the simulated gestures clamp
    // before they call this.
    contentOffset_ = offset;
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
    // Views inside the content (a table laid along the text) see a new
    // visible part.
    auto copy = subviews_;
    // Walks a copy, because a subview reacting to the scroll may change subviews_ and invalidate
    // the iteration.
    for (auto &sub : copy) sub->ancestorDidScroll();
}

void UIScrollView::setContentOffsetAnimated(CGPoint offset, bool animated)
{
    // Compared before the offset is overwritten. The move itself is immediate; only the
    // end-of-animation callback waits for a later main-queue turn, and a call that moves nothing
    // sends none.
    bool moves = offset.x != contentOffset_.x || offset.y != contentOffset_.y;
    setContentOffset(offset);
    if (!animated || !moves) return;
    std::weak_ptr<UIResponder> weak = weak_from_this();
    platform::dispatch::async(platform::dispatch::main(), [weak] {
        auto self = std::static_pointer_cast<UIScrollView>(weak.lock());
        if (!self) return;
        if (auto d = self->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*self);
    });
}

bool UIScrollView::simulateSwipeToOffset(CGPoint offset)
{
    if (!scrollEnabled_) return false;
    auto keep = weak_from_this().lock(); // a delegate may drop the last owner
    auto d = scrollDelegate();
    if (d) d->scrollViewWillBeginDragging(*this);
    // Content smaller than the frame gives a limit of 0, which also keeps the clamp bounds in
    // order.
    double maxX = std::max(0.0, contentSize_.width - frame_.size.width);
    double maxY = std::max(0.0, contentSize_.height - frame_.size.height);
    if (pagingEnabled_) {
        // Snaps to the nearest page: with a width of 320, an offset of 500 becomes 640. The clamp
        // below may then pull it back, to 580 when the content is 900 wide. The width test avoids
        // dividing by zero.
        if (frame_.size.width > 0) offset.x = std::round(offset.x / frame_.size.width) * frame_.size.width;
        if (frame_.size.height > 0) offset.y = std::round(offset.y / frame_.size.height) * frame_.size.height;
    }
    offset.x = std::clamp(offset.x, 0.0, maxX);
    offset.y = std::clamp(offset.y, 0.0, maxY);
    setContentOffset(offset);
    // The delegate is fetched again before each call, since the previous callback may have
    // replaced or released it.
    if ((d = scrollDelegate())) d->scrollViewDidEndDraggingWillDecelerate(*this, true);
    if ((d = scrollDelegate())) d->scrollViewDidEndDecelerating(*this);
    return true;
}

bool UIScrollView::simulateDragToOffset(CGPoint offset)
{
    if (!scrollEnabled_) return false;
    auto keep = weak_from_this().lock();
    auto d = scrollDelegate();
    if (d) d->scrollViewWillBeginDragging(*this);
    double maxX = std::max(0.0, contentSize_.width - frame_.size.width);
    double maxY = std::max(0.0, contentSize_.height - frame_.size.height);
    if (pagingEnabled_) {
        if (frame_.size.width > 0) offset.x = std::round(offset.x / frame_.size.width) * frame_.size.width;
        if (frame_.size.height > 0) offset.y = std::round(offset.y / frame_.size.height) * frame_.size.height;
    }
    offset.x = std::clamp(offset.x, 0.0, maxX);
    offset.y = std::clamp(offset.y, 0.0, maxY);
    setContentOffset(offset);
    // Announces deceleration but does not finish it: simulateDecelerationEnd sends the closing
    // callback, which lets a caller observe the state in between.
    if ((d = scrollDelegate())) d->scrollViewDidEndDraggingWillDecelerate(*this, true);
    return true;
}

void UIScrollView::simulateDecelerationEnd()
{
    auto keep = weak_from_this().lock();
    if (auto d = scrollDelegate()) d->scrollViewDidEndDecelerating(*this);
}

bool UIScrollView::simulatePinchToScale(double scale)
{
    auto keep = weak_from_this().lock();
    auto d = scrollDelegate();
    auto view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    // Without a delegate that names a view to zoom, the scale stays as it was and no callback
    // follows.
    if (!view) return false;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With limits 1 and 3, a pinch to 5 gives 3.
    zoomScale_ = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    if ((d = scrollDelegate())) d->scrollViewDidZoom(*this);
    if ((d = scrollDelegate())) d->scrollViewDidEndZoomingWithViewAtScale(*this, view, zoomScale_);
    return true;
}

void UIScrollView::scrollRectToVisibleAnimated(CGRect rect, bool)
{
    CGPoint o = contentOffset_;
    // Moves the least distance that shows the rect: at offset 0 in a frame 400 high, a rect from
    // 500 to 544 gives 144. A rect starting above the visible part aligns to its top, even if it
    // also reaches below.
    if (rect.origin.y < o.y) o.y = rect.origin.y;
    else if (CGRectGetMaxY(rect) > o.y + frame_.size.height) o.y = CGRectGetMaxY(rect) - frame_.size.height;
    if (rect.origin.x < o.x) o.x = rect.origin.x;
    else if (CGRectGetMaxX(rect) > o.x + frame_.size.width) o.x = CGRectGetMaxX(rect) - frame_.size.width;
    // Runs even when nothing moved, so the delegate still gets scrollViewDidScroll.
    setContentOffset(o);
}
