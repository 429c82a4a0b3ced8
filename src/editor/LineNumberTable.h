// LineNumberTable: the column of line numbers at the left of the code
// editor, a plain table whose view the editor adds to its own scrolling
// content, as tall as the text. One row per line of the text (numbered from
// 1), each as tall as its line is laid out, so a wrapped line gives a taller
// row and the numbers stay level with their lines. Only the rows visible
// through the editor get cells.
//
// The line ranges are rebuilt only when the text's length changes. The
// editor tells each edit; an update then measures again only the lines the
// edits since the last one touched, and inserts or deletes rows for the
// lines they added or removed, so a newline costs the same in a long text
// as in a short one. Every row is measured again only when the font or the
// width changed. While the editor's long text is still being laid out (a
// slice a turn) the column waits: measuring its rows would lay the rest out
// in one turn; the editor reloads it once the layout is complete. Main
// thread only; the editor is held weakly.
#pragma once

#include "platform/uikit/UITableViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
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
    // An edit of the editor's characters: the edited range in the new text
    // and the change in length. Edits add up until the next update.
    void noteTextEdited(NSRange editedRange, long delta);
    // Brings the rows up to the text as described above; nothing while the
    // text's length is the one the ranges were built for.
    void updateLineNumbers();
    // How many row heights the table has asked for (each one measures a
    // line).
    std::size_t rowHeightsAsked() const { return rowHeightsAsked_; }
    void viewWillAppear(bool animated) override;

    const std::vector<NSRange> &lineRanges() const { return lineRanges_; }
    // An update or reload was put off until the editor's layout is complete.
    bool waitingForLayout() const { return waitingForLayout_; }

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForHeaderInSection(UITableView &tableView, int section) override { return 10; }
    double tableViewHeightForFooterInSection(UITableView &tableView, int section) override { return 0; }
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView &tableView, int section) override;
    bool tableViewCanEditRowAtIndexPath(UITableView &, const NSIndexPath &) override { return false; }
    bool tableViewCanMoveRowAtIndexPath(UITableView &, const NSIndexPath &) override { return false; }

private:
    // The index of the line holding a position of the text the ranges were
    // built for (the last line for its end).
    std::size_t lineHolding(std::size_t position) const;
    // True (and remembered) while the editor's layout is not complete.
    bool waitsForLayout();

    std::vector<NSRange> lineRanges_;
    // The edits since the ranges were last built: their union in the
    // current text and the change in length they made.
    std::optional<NSRange> edited_;
    long editedDelta_ = 0;
    // What the row heights were measured with.
    double measuredFontSize_ = 0;
    double measuredWidth_ = 0;
    std::size_t rowHeightsAsked_ = 0;
    bool waitingForLayout_ = false;
    uint32_t previousTextLength_ = 0;
    std::weak_ptr<CodeEditorView> codeView_;
};
