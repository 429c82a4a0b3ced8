#include "editor/LineNumberTable.h"

#include "editor/CodeEditorView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewCell.h"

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

void LineNumberTable::reloadLineNumbers()
{
    calculateLineRanges();
    tableView()->reloadData();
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
