// TextViewerSettingViewController: the text viewer's settings screen
// ("Settings"), opened from the text toolbar. Section 0 holds "Text
// Encoding", "Font Size" (each pushing its picker) and "Show Line Number"
// (a switch); with the code editor shown, sections 1 and 2 hold its
// "Syntax Definiation" and "Theme" pickers. Every change is stored at once,
// and the encoding, font-size and line-number changes re-read the shown file
// (reloadText on the delegate). A pushed picker's choice pops it and
// refreshes this screen's rows.
//
// The code editor is the one the delegate shows now (asked at each use, since
// a re-read replaces it), else the one set; a syntax picked here is told to
// the delegate, so a later re-read keeps it.
//
// The delegate, the code editor and the popover are held weakly. On the
// iPhone the screen is presented modally with "Done"; on the iPad it lives
// in myPopoverController. Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"
#include "viewer/TextViewerSettingDelegate.h"

#include <memory>

class CodeEditorView;

class TextViewerSettingViewController : public UITableViewController {
public:
    static constexpr const char *kShowLineNumberKey = "TEXT_VIEWER_SHOW_LINE_NUMBER";

    explicit TextViewerSettingViewController(UITableViewStyle style = UITableViewStyle::Grouped);

    void setDelegate(std::weak_ptr<TextViewerSettingDelegate> delegate) { delegate_ = std::move(delegate); }
    void setCodeEditor(std::weak_ptr<CodeEditorView> editor) { codeEditor_ = std::move(editor); }
    void setMyPopoverController(std::weak_ptr<UIPopoverController> popover) { myPopoverController_ = std::move(popover); }
    std::shared_ptr<TextViewerSettingDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<CodeEditorView> codeEditor() const;

    // iPhone: dismisses the modal screen; iPad: dismisses the popover.
    void dismiss();
    // The switch of "Show Line Number": stores it, saves, re-reads the file.
    void switchShowLineNumber(UISwitch &sender);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int numberOfSectionsInTableView(UITableView &) override;
    int tableViewNumberOfRowsInSection(UITableView &, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    void pushPicker(const UIViewControllerPtr &picker);

    std::weak_ptr<UIPopoverController> myPopoverController_;
    std::weak_ptr<TextViewerSettingDelegate> delegate_;
    std::weak_ptr<CodeEditorView> codeEditor_;
};
