// LineNumberTable: the column of line numbers at the left of the code
// editor, a plain table whose view the editor adds to its own scrolling
// content, as tall as the text. One row per line of the text (numbered from
// 1), each as tall as its line is laid out, so a wrapped line gives a taller
// row and the numbers stay level with their lines. Only the rows visible
// through the editor get cells.
//
// The column keeps nothing per line: it places its rows itself from the
// editor's layout, whose index of paragraphs (the text's lines) answers a
// line's characters, its top and the line at a height in logarithmic time.
// Showing, scrolling or editing a long text so costs what shows, not the
// number of lines. While the editor's long text is still being laid out (a
// slice a turn) the column waits: placing its rows would lay the rest out
// in one turn; the editor reloads it once the layout is complete. Main
// thread only; the editor is held weakly.
#pragma once

#include "platform/uikit/UITableViewController.h"

#include <cstdint>
#include <memory>

class CodeEditorView;

// The tag of a row's number label.
inline constexpr int kLineNumberLabelTag = -10001;

class LineNumberTable : public UITableViewController {
public:
    explicit LineNumberTable(UITableViewStyle style = UITableViewStyle::Plain) : UITableViewController(style) {}

    std::shared_ptr<CodeEditorView> codeView() const { return codeView_.lock(); }
    void setCodeView(std::weak_ptr<CodeEditorView> view) { codeView_ = std::move(view); }

    void reloadLineNumbers();
    // An edit of the editor's characters; the next update reloads the rows.
    void noteTextEdited() { edited_ = true; }
    // Brings the rows up to the text after edits, or a change of the font
    // or the width; nothing otherwise.
    void updateLineNumbers();
    // How many times the table has asked where a row lies (each one measures
    // a line).
    std::size_t rowHeightsAsked() const { return rowHeightsAsked_; }
    void viewWillAppear(bool animated) override;

    // The number of lines, and the characters of one (its terminator
    // included), from the editor's layout.
    std::size_t lineCount() const;
    NSRange lineRange(std::size_t line) const;
    // An update or reload was put off until the editor's layout is complete.
    bool waitingForLayout() const { return waitingForLayout_; }

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    bool tableViewPlacesRowsInSection(UITableView &, int) override { return true; }
    double tableViewOffsetOfRowInSection(UITableView &tableView, int section, int row) override;
    int tableViewRowAtOffsetInSection(UITableView &tableView, int section, double offset) override;
    double tableViewHeightForHeaderInSection(UITableView &tableView, int section) override { return 10; }
    double tableViewHeightForFooterInSection(UITableView &tableView, int section) override { return 0; }
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView &tableView, int section) override;
    bool tableViewCanEditRowAtIndexPath(UITableView &, const NSIndexPath &) override { return false; }
    bool tableViewCanMoveRowAtIndexPath(UITableView &, const NSIndexPath &) override { return false; }

private:
    // True (and remembered) while the editor's layout is not complete.
    bool waitsForLayout();

    bool edited_ = false;
    // What the rows were placed with.
    double measuredFontSize_ = 0;
    double measuredWidth_ = 0;
    std::size_t rowHeightsAsked_ = 0;
    bool waitingForLayout_ = false;
    std::weak_ptr<CodeEditorView> codeView_;
};
