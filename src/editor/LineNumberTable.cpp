#include "editor/LineNumberTable.h"

#include "editor/CodeEditorView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

namespace {

const UIColor kColumnGrey = UIColor::colorWithRedGreenBlueAlpha(247.0 / 255, 247.0 / 255, 247.0 / 255, 1);
const UIColor kNumberGrey = UIColor::colorWithRedGreenBlueAlpha(146.0 / 255, 146.0 / 255, 146.0 / 255, 1);

} // namespace

std::size_t LineNumberTable::lineCount() const
{
    auto view = codeView();
    return view ? view->layoutManager()->numberOfTextLines() : 0;
}

NSRange LineNumberTable::lineRange(std::size_t line) const
{
    auto view = codeView();
    return view ? view->layoutManager()->characterRangeOfTextLine(line) : NSMakeRange(0, 0);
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
    edited_ = false;
    if (auto view = codeView()) {
        measuredFontSize_ = view->font().pointSize;
        measuredWidth_ = view->textContainer()->size().width;
    }
    tableView()->reloadData();
}

void LineNumberTable::updateLineNumbers()
{
    auto view = codeView();
    if (!view || waitsForLayout()) return;
    const bool sameMeasure = view->font().pointSize == measuredFontSize_ &&
                             view->textContainer()->size().width == measuredWidth_;
    if (edited_ || !sameMeasure) reloadLineNumbers();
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
}

int LineNumberTable::tableViewNumberOfRowsInSection(UITableView &, int)
{
    // No rows until the layout is complete: counting them would lay the
    // rest of the text out now.
    auto view = codeView();
    if (!view || !view->layoutManager()->layoutIsComplete()) return 0;
    return static_cast<int>(lineCount());
}

double LineNumberTable::tableViewOffsetOfRowInSection(UITableView &, int, int row)
{
    // A row's top is where its line's first fragment is, so each row is as
    // tall as its line is laid out. Asked from the layout's index: a line
    // whose end is not laid out yet (an edit in a long line sends the rest
    // of it back to the slices) places the rows after it by an estimate
    // until the slices reach them, instead of laying the line out to its end.
    auto view = codeView();
    if (!view || row <= 0) return 0;
    ++rowHeightsAsked_;
    auto layout = view->layoutManager();
    return static_cast<double>(layout->lineFragmentIndexOfTextLineStart(static_cast<std::size_t>(row))) *
           layout->lineHeight();
}

int LineNumberTable::tableViewRowAtOffsetInSection(UITableView &, int, double offset)
{
    auto view = codeView();
    if (!view) return 0;
    auto layout = view->layoutManager();
    const std::size_t glyph =
        layout->glyphIndexForPointInTextContainer(CGPointMake(0, std::max(0.0, offset)), view->textContainer().get());
    return static_cast<int>(layout->textLineIndexForCharacterAtIndex(glyph));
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
