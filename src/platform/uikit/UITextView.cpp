#include "platform/uikit/UITextView.h"

#include "platform/foundation/Graphemes.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"

#include <algorithm>
#include <sstream>

UITextView::UITextView(CGRect frame) : UITextView(frame, nullptr) {}

UITextView::UITextView(CGRect frame, std::shared_ptr<NSTextContainer> container) : UIScrollView(frame)
{
    ownsContainer_ = !container;
    if (!container) container = std::make_shared<NSTextContainer>(CGSizeMake(frame.size.width, 10000000));
    textContainer_ = container;
    layoutManager_ = container->layoutManager();
    if (!layoutManager_) {
        layoutManager_ = std::make_shared<NSLayoutManager>();
        layoutManager_->addTextContainer(container);
    }
    textStorage_ = layoutManager_->textStorage();
    if (!textStorage_) {
        textStorage_ = std::make_shared<NSTextStorage>();
        textStorage_->addLayoutManager(layoutManager_);
    }
    attach();
}

UITextView::~UITextView()
{
    if (!textStorage_ || textStorage_->length() < kLargeTextUnits) return;
    // The parts go together, the text last: what else still shares one of
    // them (a copy of the text under way) keeps it, and frees it in turn.
    // One holder, so that no copy of the block the queues make keeps them.
    struct Parts {
        std::shared_ptr<NSTextStorage> storage;
        std::shared_ptr<NSLayoutManager> layout;
        std::shared_ptr<NSTextContainer> container;
    };
    auto parts = std::make_shared<Parts>(
        Parts{std::move(textStorage_), std::move(layoutManager_), std::move(textContainer_)});
    platform::releaseLargeModel([parts] {
        std::weak_ptr<NSTextStorage> storage = parts->storage;
        std::weak_ptr<NSLayoutManager> layout = parts->layout;
        std::weak_ptr<NSTextContainer> container = parts->container;
        parts->container.reset();
        parts->layout.reset();
        parts->storage.reset();
        // All gone at once: freed here, and the memory goes back right after.
        if (storage.expired() && layout.expired() && container.expired()) return;
        // A layout slice already under way on the main thread may hold the
        // layout for the rest of its turn and frees it there; a part can
        // read as gone while its destructor still runs on that thread. So
        // the memory is given back again once that turn is over. Another
        // owner (a copy of the text under way) frees what it holds in turn.
        platform::giveBackAfterMainTurn(
            [storage, layout, container] { return storage.expired() && layout.expired() && container.expired(); });
    });
}

void UITextView::attach()
{
    // The token dies with the view, which ends the observation.
    layoutManager_->addLayoutObserver(layoutToken_, [this] { updateContentSize(); });
    // Lines laid out ahead of the rest that find their real place take what
    // shows along: the same text stays on screen.
    layoutManager_->addLineShiftObserver(layoutToken_, [this](std::size_t fromLine, long lines) {
        const CGFloat lh = layoutManager_->lineHeight();
        const CGFloat top = fromLine * lh + textContainerInset_.top;
        if (contentOffset_.y + frame_.size.height <= top) return;
        setContentOffset(CGPointMake(contentOffset_.x, std::max<CGFloat>(0, contentOffset_.y + lines * lh)));
    });
    if (ownsContainer_)
        textContainer_->setSize(CGSizeMake(std::max<CGFloat>(0, frame_.size.width - textContainerInset_.left -
                                                                        textContainerInset_.right),
                                           textContainer_->size().height));
    updateContentSize();
}

void UITextView::updateContentSize()
{
    CGRect used = layoutManager_->usedRectForTextContainer(textContainer_.get());
    setContentSize(CGSizeMake(frame_.size.width, used.size.height + textContainerInset_.top + textContainerInset_.bottom));
}

void UITextView::setFrame(CGRect frame)
{
    UIScrollView::setFrame(frame);
    if (ownsContainer_)
        textContainer_->setSize(CGSizeMake(std::max<CGFloat>(0, frame.size.width - textContainerInset_.left -
                                                                        textContainerInset_.right),
                                           textContainer_->size().height));
    updateContentSize();
}

void UITextView::setTextContainerInset(UIEdgeInsets inset)
{
    textContainerInset_ = inset;
    setFrame(frame_);
}

void UITextView::setEditable(bool on)
{
    editable_ = on;
    if (!on && editing_) resignFirstResponder();
}

void UITextView::setText(std::string text) { setTextUnits(platform::utf16FromUTF8(text)); }

void UITextView::setTextUnits(std::u16string units)
{
    textStorage_->setString(std::move(units));
    std::size_t len = textStorage_->length();
    if (selectedRange_.location > len) selectedRange_ = NSMakeRange(len, 0);
    selectedRange_.length = std::min(selectedRange_.length, len - selectedRange_.location);
    selectedRange_ = onCharacterBoundaries(selectedRange_);
}

void UITextView::setSelectedRange(NSRange r)
{
    std::size_t len = textStorage_->length();
    r.location = std::min(r.location, len);
    r.length = std::min(r.length, len - r.location);
    selectedRange_ = onCharacterBoundaries(r);
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

NSRange UITextView::characterContext(std::size_t position) const
{
    // From the nearest boundary before the position that holds whatever
    // came before it (at least one character back) to the nearest such
    // boundary at or after it: no fixed window, so the parity of a run of
    // flags, or a long run of marks, is read from the run's start however
    // long the run. In ordinary text both lie a character or two away.
    const std::size_t len = textStorage_->length();
    position = std::min(position, len);
    auto unit = [&](std::size_t i) { return textStorage_->characterAtIndex(i); };
    auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto isLow = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    // The code point that ends at i, and the one that starts at i.
    auto before = [&](std::size_t i) -> char32_t {
        const char16_t c = unit(i - 1);
        if (isLow(c) && i >= 2 && isHigh(unit(i - 2))) return 0x10000 + ((unit(i - 2) - 0xD800) << 10) + (c - 0xDC00);
        return c;
    };
    auto at = [&](std::size_t i) -> char32_t {
        const char16_t c = unit(i);
        if (isHigh(c) && i + 1 < len && isLow(unit(i + 1))) return 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
        return c;
    };
    auto fixed = [&](std::size_t i) {
        if (i == 0 || i == len) return true;
        if (isHigh(unit(i - 1)) && isLow(unit(i))) return false; // inside a surrogate pair
        return platform::isGraphemeBoundaryAnywhere(before(i), at(i));
    };
    auto back = [&](std::size_t i) { return i - (before(i) > 0xFFFF ? 2 : 1); };
    std::size_t from = position;
    if (from > 0) from = back(from);
    while (!fixed(from)) from = back(from);
    std::size_t to = position;
    while (!fixed(to)) to += at(to) > 0xFFFF ? 2 : 1;
    return NSMakeRange(from, to - from);
}

std::size_t UITextView::characterBoundaryNear(std::size_t position) const
{
    const NSRange context = characterContext(position);
    std::u16string scratch;
    std::u16string_view around = textStorage_->unitsInRange(context, scratch);
    return context.location + platform::nearestGraphemeBoundary(around, std::min(position, NSMaxRange(context)) - context.location);
}

NSRange UITextView::onCharacterBoundaries(NSRange r) const
{
    const std::size_t start = characterBoundaryNear(r.location);
    const std::size_t end = r.length ? std::max(start, characterBoundaryNear(NSMaxRange(r))) : start;
    return NSMakeRange(start, end - start);
}

// --- Geometry

CGRect UITextView::caretRectForPosition(std::size_t position) const
{
    position = std::min(position, textStorage_->length());
    CGRect r = layoutManager_->boundingRectForGlyphRangeInTextContainer({position, 0}, textContainer_.get());
    return CGRectMake(r.origin.x + textContainerInset_.left, r.origin.y + textContainerInset_.top, 2, r.size.height);
}

CGRect UITextView::firstRectForRange(NSRange range) const
{
    std::size_t len = textStorage_->length();
    range.location = std::min(range.location, len);
    range.length = std::min(range.length, len - range.location);
    NSRange line;
    layoutManager_->lineFragmentRectForGlyphAtIndex(range.location, &line);
    NSRange first{range.location, std::min(NSMaxRange(range), std::max(NSMaxRange(line), range.location)) - range.location};
    CGRect r = layoutManager_->boundingRectForGlyphRangeInTextContainer(first, textContainer_.get());
    return CGRectMake(r.origin.x + textContainerInset_.left, r.origin.y + textContainerInset_.top, r.size.width,
                      r.size.height);
}

NSRange UITextView::visibleCharacterRange() const
{
    CGRect visible = CGRectMake(contentOffset_.x - textContainerInset_.left, contentOffset_.y - textContainerInset_.top,
                                frame_.size.width, frame_.size.height);
    return layoutManager_->glyphRangeForBoundingRectInTextContainer(visible, textContainer_.get());
}

void UITextView::scrollCaretIntoView()
{
    CGRect caret = caretRectForPosition(selectedRange_.location);
    CGFloat visibleHeight = frame_.size.height - contentInset_.bottom;
    CGPoint offset = contentOffset_;
    if (caret.origin.y < offset.y) offset.y = caret.origin.y;
    else if (CGRectGetMaxY(caret) > offset.y + visibleHeight) offset.y = CGRectGetMaxY(caret) - visibleHeight;
    else return;
    setContentOffset(offset);
}

// --- Editing

void UITextView::replaceRangeWithText(NSRange range, const std::string &text)
{
    auto self = shared_from_this();
    std::u16string units = platform::utf16FromUTF8(text);
    textStorage_->replaceCharactersInRange(range, std::u16string_view(units));
    std::size_t len = textStorage_->length();
    selectedRange_ = NSMakeRange(std::min(range.location + units.size(), len), 0);
    if (auto d = delegate()) d->textViewDidChange(*this);
}

bool UITextView::userEdit(NSRange range, const std::string &text)
{
    auto d = delegate();
    if (d && !d->textViewShouldChangeTextInRangeReplacementText(*this, range, text)) return false;
    std::u16string units = platform::utf16FromUTF8(text);
    textStorage_->replaceCharactersInRange(range, std::u16string_view(units));
    selectedRange_ = NSMakeRange(std::min(range.location + units.size(), textStorage_->length()), 0);
    scrollCaretIntoView();
    if (d) d->textViewDidChange(*this);
    return true;
}

bool UITextView::simulateTyping(const std::string &text)
{
    auto self = shared_from_this();
    if (!editable_ || !isVisibleInTree() || !becomeFirstResponder()) return false;
    return userEdit(selectedRange_, text);
}

bool UITextView::simulateBackspace()
{
    auto self = shared_from_this();
    if (!editable_ || !isVisibleInTree() || !becomeFirstResponder()) return false;
    NSRange range = selectedRange_;
    if (range.length == 0) {
        if (std::min(range.location, textStorage_->length()) == 0) return false;
        // One whole character as the user sees it: an emoji with its skin
        // tone, a letter with its combining marks, a flag, CR LF.
        const std::size_t end = std::min(range.location, textStorage_->length());
        const NSRange context = characterContext(end);
        std::u16string scratch;
        std::u16string_view around = textStorage_->unitsInRange(context, scratch);
        std::size_t start = context.location + platform::previousGraphemeBoundary(around, end - context.location);
        range = NSMakeRange(start, end - start);
    }
    return userEdit(range, "");
}

bool UITextView::becomeFirstResponder()
{
    if (editing_) return true;
    if (!editable_) return false;
    auto d = delegate();
    if (d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!UIScrollView::becomeFirstResponder()) return false;
    editing_ = true;
    uikeyboard::postShow(inputAccessoryView_ ? inputAccessoryView_->frame().size.height : 0);
    if (d) d->textViewDidBeginEditing(*this);
    return true;
}

bool UITextView::resignFirstResponder()
{
    if (!editing_) return UIScrollView::resignFirstResponder();
    auto d = delegate();
    if (d && !d->textViewShouldEndEditing(*this)) return false;
    editing_ = false;
    UIScrollView::resignFirstResponder();
    uikeyboard::postHide(inputAccessoryView_ ? inputAccessoryView_->frame().size.height : 0);
    if (d) d->textViewDidEndEditing(*this);
    return true;
}

// --- Console

namespace {

// A column of the text view's content (a table of line numbers beside the
// text): what its visible rows show, with where each stands in the text
// view's content, top to bottom.
struct ColumnRow {
    double top;
    double bottom;
    std::string text;
};

std::string shownText(const UITableViewCellPtr &cell)
{
    std::string text = cell->textLabel()->text();
    if (!text.empty()) return text;
    cell->forEachInTree([&](const std::shared_ptr<UIView> &v) {
        if (auto label = std::dynamic_pointer_cast<UILabel>(v); text.empty() && label && label->isVisibleInTree())
            text = label->text();
    });
    return text;
}

std::vector<ColumnRow> columnRows(const UITextView &view)
{
    std::vector<ColumnRow> rows;
    for (auto &sub : view.subviews()) {
        auto table = std::dynamic_pointer_cast<UITableView>(sub);
        if (!table || table->isHidden()) continue;
        const CGPoint origin = table->frame().origin;
        for (auto &ip : table->indexPathsForVisibleRows()) {
            auto cell = table->cellForRowAtIndexPath(ip);
            if (!cell) continue;
            CGRect r = table->rectForRowAtIndexPath(ip);
            double top = origin.y + r.origin.y - table->contentOffset().y;
            rows.push_back({top, top + r.size.height, shownText(cell)});
        }
    }
    return rows;
}

} // namespace

std::string UITextView::consoleText() const
{
    std::ostringstream os;
    NSRange visible = visibleCharacterRange();
    // A column standing beside the text (line numbers) prints its row's text
    // before the first fragment that row stands level with.
    auto column = columnRows(*this);
    std::size_t width = 0;
    for (auto &row : column) width = std::max(width, row.text.size());
    const ColumnRow *lastShown = nullptr;
    layoutManager_->enumerateLineFragmentsForGlyphRange(visible, [&](CGRect rect, CGRect, NSRange glyphs) {
        std::size_t end = NSMaxRange(glyphs);
        while (end > glyphs.location && isLineTerminator(textStorage_->characterAtIndex(end - 1))) --end;
        if (!column.empty()) {
            const double middle = rect.origin.y + textContainerInset_.top + rect.size.height / 2;
            std::string number;
            for (auto &row : column)
                if (middle >= row.top && middle < row.bottom && &row != lastShown) {
                    number = row.text;
                    lastShown = &row;
                    break;
                }
            os << std::string(width - std::min(width, number.size()), ' ') << number << " ";
        }
        os << "| " << textStorage_->utf8Substring({glyphs.location, end - glyphs.location}) << "\n";
        return true;
    });
    // The caret's line, where it starts and the number of lines come from
    // the layout's index of lines, in logarithmic time: a command costs the
    // same in a long text, or a long line, as in a short one. While a long
    // text is still being laid out the count is an estimate.
    const std::size_t caret = selectedRange_.location;
    const std::size_t lineStart = layoutManager_->startOfTextLineForCharacterAtIndex(caret);
    const std::size_t line = layoutManager_->textLineIndexForCharacterAtIndex(caret) + 1;
    bool exact = true;
    const std::size_t lines = layoutManager_->numberOfTextLines(&exact);
    // Marked stretches on screen (a find's hits, with a background colour).
    std::size_t marked = 0;
    textStorage_->enumerateAttributesInRange(visible, [&](NSRange, const NSTextAttributes &a) {
        if (a.backgroundColor) ++marked;
        return true;
    });
    os << "(caret " << line << ":" << caret - lineStart + 1;
    if (selectedRange_.length) os << " +" << selectedRange_.length;
    os << ", " << (exact ? "" : "about ") << lines << (lines == 1 ? " line" : " lines");
    if (marked) os << ", " << marked << " marked";
    os << ")";
    return os.str();
}
