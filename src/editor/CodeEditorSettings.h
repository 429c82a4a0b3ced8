// The code editor's pickers: one list of the syntax names and one of the
// theme names, each with a checkmark on the choice in force. The text
// viewer's settings screen (and the editor tool) asks the editor's
// CodeEditorSettings for a picker, pushes it and is told the pick through a
// callback; the pick takes effect in the editor at once. A picker refers to
// its editor weakly: one that outlives its editor shows no checkmark and its
// picks go nowhere. Main thread only.
#pragma once

#include "platform/uikit/UITableViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CodeEditorView;

// The base of both pickers: a callback told the chosen name.
class CodeEditorSettingsSelectionViewController : public UITableViewController {
public:
    using UITableViewController::UITableViewController;
    void setSelectedAction(std::function<void(const std::string &)> action) { action_ = std::move(action); }

    std::shared_ptr<CodeEditorView> codeEditor() const { return codeEditor_.lock(); }
    void setCodeEditor(std::weak_ptr<CodeEditorView> editor) { codeEditor_ = std::move(editor); }
    // Rows: the name shown and the name applied.
    const std::vector<std::pair<std::string, std::string>> &options() const { return options_; }

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;

protected:
    std::function<void(const std::string &)> action_;
    std::weak_ptr<CodeEditorView> codeEditor_;
    std::vector<std::pair<std::string, std::string>> options_;
};

class SyntaxDefinitionSettingViewController : public CodeEditorSettingsSelectionViewController {
public:
    explicit SyntaxDefinitionSettingViewController(UITableViewStyle style);
    void viewDidLoad() override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    const std::string &selectedSyntaxName() const { return selectedSyntaxName_; }

private:
    std::string selectedSyntaxName_;
};

class ThemeSettingViewController : public CodeEditorSettingsSelectionViewController {
public:
    explicit ThemeSettingViewController(UITableViewStyle style);
    void viewDidLoad() override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    const std::string &selectedThemeName() const { return selectedThemeName_; }

private:
    std::string selectedThemeName_;
};

// The picker factory, one per editor view.
class CodeEditorSettings {
public:
    std::shared_ptr<CodeEditorView> editor() const { return editor_.lock(); }
    void setEditor(std::weak_ptr<CodeEditorView> editor) { editor_ = std::move(editor); }

    std::shared_ptr<SyntaxDefinitionSettingViewController> controllerForSyntaxDefinitionSetting() const;
    std::shared_ptr<ThemeSettingViewController> controllerForThemeSetting() const;

private:
    std::weak_ptr<CodeEditorView> editor_;
};
