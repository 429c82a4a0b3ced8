// LineNumberTable: the column of line numbers at the left of the code
// editor, a plain table whose view the editor adds to its own scrolling
// content, as tall as the text. One row per line of the text (numbered from
// 1), each as tall as its line is laid out, so a wrapped line gives a taller
// row and the numbers stay level with their lines. Only the rows visible
// through the editor get cells.
//
// The line ranges are rebuilt only when the text's length changes. Main
// thread only; the editor is held weakly.
#pragma once

#include "platform/uikit/UITableViewController.h"

#include <cstdint>
#include <memory>
#include <vector>

class CodeEditorView;

// The tag of a row's number label.
inline constexpr int kLineNumberLabelTag = -10001;

class LineNumberTable : public UITableViewController {
public:
    explicit LineNumberTable(UITableViewStyle style = UITableViewStyle::Plain) : UITableViewController(style) {}

    std::shared_ptr<CodeEditorView> codeView() const { return codeView_.lock(); }
    void setCodeView(std::weak_ptr<CodeEditorView> view) { codeView_ = std::move(view); }

    // Rebuilds the line ranges when the text's length differs from the last.
    void calculateLineRanges();
    void reloadLineNumbers();
    void viewWillAppear(bool animated) override;

    const std::vector<NSRange> &lineRanges() const { return lineRanges_; }

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForHeaderInSection(UITableView &tableView, int section) override { return 10; }
    double tableViewHeightForFooterInSection(UITableView &tableView, int section) override { return 0; }
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView &tableView, int section) override;
    bool tableViewCanEditRowAtIndexPath(UITableView &, const NSIndexPath &) override { return false; }
    bool tableViewCanMoveRowAtIndexPath(UITableView &, const NSIndexPath &) override { return false; }

private:
    std::vector<NSRange> lineRanges_;
    uint32_t previousTextLength_ = 0;
    std::weak_ptr<CodeEditorView> codeView_;
};
