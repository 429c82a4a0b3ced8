#include "editor/LineNumberTable.h"

#include "editor/CodeEditorView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

namespace {

const UIColor kColumnGrey = UIColor::colorWithRedGreenBlueAlpha(247.0 / 255, 247.0 / 255, 247.0 / 255, 1);
const UIColor kNumberGrey = UIColor::colorWithRedGreenBlueAlpha(146.0 / 255, 146.0 / 255, 146.0 / 255, 1);

} // namespace

void LineNumberTable::calculateLineRanges()
{
    auto view = codeView();
    if (!view) return;
    auto &storage = *view->textStorage();
    if (storage.length() == previousTextLength_) return;
    previousTextLength_ = static_cast<uint32_t>(storage.length());
    lineRanges_.clear();
    storage.enumerateLines([&](NSRange, NSRange enclosing) {
        lineRanges_.push_back(enclosing);
        return true;
    });
}

bool LineNumberTable::waitsForLayout()
{
    auto view = codeView();
    if (view && !view->layoutManager()->layoutIsComplete()) waitingForLayout_ = true;
    else waitingForLayout_ = false;
    return waitingForLayout_;
}

void LineNumberTable::reloadLineNumbers()
{
    if (waitsForLayout()) return;
    const std::size_t before = previousTextLength_;
    calculateLineRanges();
    // Rebuilt from the whole text: the edits noted are in it.
    if (previousTextLength_ != before || lineRanges_.empty()) {
        edited_.reset();
        editedDelta_ = 0;
    }
    if (auto view = codeView()) {
        measuredFontSize_ = view->font().pointSize;
        measuredWidth_ = view->textContainer()->size().width;
    }
    tableView()->reloadData();
}

void LineNumberTable::noteTextEdited(NSRange range, long delta)
{
    if (!edited_) {
        edited_ = range;
        editedDelta_ = delta;
        return;
    }
    // The earlier union, moved into the text after this edit: a part after
    // the edit moves by its change, a part inside it ends where it ends.
    const NSRange before = *edited_;
    const long oldEditEnd = static_cast<long>(NSMaxRange(range)) - delta;
    long end = static_cast<long>(NSMaxRange(before));
    if (end >= oldEditEnd) end += delta;
    else if (end > static_cast<long>(range.location)) end = static_cast<long>(NSMaxRange(range));
    const std::size_t start = std::min(before.location, range.location);
    const std::size_t stop = std::max<std::size_t>(static_cast<std::size_t>(std::max<long>(end, 0)), NSMaxRange(range));
    edited_ = NSMakeRange(start, std::max(stop, start) - start);
    editedDelta_ += delta;
}

std::size_t LineNumberTable::lineHolding(std::size_t position) const
{
    auto after = std::upper_bound(lineRanges_.begin(), lineRanges_.end(), position,
                                  [](std::size_t at, const NSRange &line) { return at < line.location; });
    return after == lineRanges_.begin() ? 0 : static_cast<std::size_t>(after - lineRanges_.begin()) - 1;
}

void LineNumberTable::updateLineNumbers()
{
    auto view = codeView();
    if (!view) return;
    if (waitsForLayout()) return;
    auto &storage = *view->textStorage();
    const bool sameMeasure = view->font().pointSize == measuredFontSize_ &&
                             view->textContainer()->size().width == measuredWidth_;
    if (!sameMeasure || !edited_ || lineRanges_.empty() || storage.length() == 0) {
        if (!sameMeasure || storage.length() != previousTextLength_) reloadLineNumbers();
        return;
    }
    if (storage.length() == previousTextLength_) return;

    // The lines the edits touched, in the text the ranges were built for,
    // with the line before (a line break deleted at its end joins it to the
    // next).
    const long oldLength = static_cast<long>(previousTextLength_);
    const long start = std::min<long>(static_cast<long>(edited_->location), oldLength);
    const long oldEnd = std::clamp<long>(static_cast<long>(NSMaxRange(*edited_)) - editedDelta_, start, oldLength);
    std::size_t first = lineHolding(static_cast<std::size_t>(start));
    if (first > 0) --first;
    const std::size_t last = lineHolding(static_cast<std::size_t>(oldEnd));
    // The same stretch in the text now: what follows it did not change.
    const std::size_t from = lineRanges_[first].location;
    std::size_t to = storage.length();
    if (last + 1 < lineRanges_.size())
        to = static_cast<std::size_t>(
            std::clamp<long>(static_cast<long>(NSMaxRange(lineRanges_[last])) + editedDelta_, static_cast<long>(from),
                             static_cast<long>(storage.length())));
    std::vector<NSRange> fresh;
    for (std::size_t at = from; at < to;) {
        std::size_t end = at;
        storage.getLineStartEndContentsEnd(at, nullptr, &end, nullptr);
        if (end <= at) break;
        fresh.push_back(NSMakeRange(at, end - at));
        at = end;
    }
    const std::size_t oldCount = last - first + 1, newCount = fresh.size();
    lineRanges_.erase(lineRanges_.begin() + static_cast<long>(first), lineRanges_.begin() + static_cast<long>(last + 1));
    lineRanges_.insert(lineRanges_.begin() + static_cast<long>(first), fresh.begin(), fresh.end());
    for (std::size_t i = first + newCount; i < lineRanges_.size(); ++i)
        lineRanges_[i].location = static_cast<std::size_t>(static_cast<long>(lineRanges_[i].location) + editedDelta_);
    previousTextLength_ = static_cast<uint32_t>(storage.length());
    edited_.reset();
    editedDelta_ = 0;

    // Rows for the lines added or removed, then the others of the stretch
    // measured again.
    auto paths = [](std::size_t from, std::size_t to) {
        std::vector<NSIndexPath> out;
        for (std::size_t r = from; r < to; ++r) out.push_back(NSIndexPath{0, static_cast<int>(r)});
        return out;
    };
    auto table = tableView();
    if (newCount > oldCount)
        table->insertRowsAtIndexPathsWithRowAnimation(paths(first + oldCount, first + newCount), UITableViewRowAnimation::None);
    else if (newCount < oldCount)
        table->deleteRowsAtIndexPathsWithRowAnimation(paths(first + newCount, first + oldCount), UITableViewRowAnimation::None);
    if (std::min(oldCount, newCount) > 0)
        table->reloadRowsAtIndexPathsWithRowAnimation(paths(first, first + std::min(oldCount, newCount)),
                                                      UITableViewRowAnimation::None);
}

void LineNumberTable::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    auto table = tableView();
    table->setScrollEnabled(false);
    table->setShowsVerticalScrollIndicator(false);
    table->setShowsHorizontalScrollIndicator(false);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setAllowsSelection(false);
    table->setSectionFooterHeight(0);
    table->setSectionHeaderHeight(10);
    table->setUserInteractionEnabled(false);
    table->setBackgroundColor(UIColor::clearColor());
    calculateLineRanges();
}

int LineNumberTable::tableViewNumberOfRowsInSection(UITableView &, int)
{
    return static_cast<int>(lineRanges_.size());
}

double LineNumberTable::tableViewHeightForRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    ++rowHeightsAsked_;
    auto view = codeView();
    if (!view) return UIFont::systemFontOfSize(12).lineHeight();
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row < lineRanges_.size()) {
        auto layout = view->layoutManager();
        return layout->boundingRectForGlyphRangeInTextContainer(lineRanges_[row], view->textContainer().get()).size.height;
    }
    return view->font().lineHeight();
}

std::shared_ptr<UIView> LineNumberTable::tableViewViewForHeaderInSection(UITableView &, int)
{
    auto view = codeView();
    CGFloat width = view ? view->lineNumberColumnWidth() : 30;
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, width, 10));
    header->setBackgroundColor(kColumnGrey);
    return header;
}

UITableViewCellPtr LineNumberTable::tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    static const std::string identifier = "lineNumberCell";
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    cell->setBackgroundColor(kColumnGrey);
    auto view = codeView();
    CGFloat width = view ? view->lineNumberColumnWidth() : 30;
    if (auto old = cell->viewWithTag(kLineNumberLabelTag)) old->removeFromSuperview();
    UIFont font = UIFont::systemFontOfSize(11);
    auto label = std::make_shared<UILabel>(CGRectMake(2, 0, width - 4, font.lineHeight()));
    label->setTag(kLineNumberLabelTag);
    label->setFont(font);
    label->setTextAlignment(NSTextAlignment::Right);
    label->setNumberOfLines(1);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setTextColor(kNumberGrey);
    label->setBackgroundColor(UIColor::clearColor());
    label->setUserInteractionEnabled(false);
    label->setText(std::to_string(indexPath.row + 1));
    cell->addSubview(label);
    return cell;
}
