// The code editor's pickers: one list of the syntax names and one of the
// theme names, each with a checkmark on the choice in force. The text
// viewer's settings screen (and the editor tool) asks the editor's
// CodeEditorSettings for a picker, pushes it and is told the pick through a
// callback; the pick takes effect in the editor at once. A picker refers to
// its editor weakly: one that outlives its editor shows no checkmark and its
// picks go nowhere. Main thread only.
#pragma once

#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewController.h"

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CodeEditorView;

// The base of both pickers: a callback told the chosen name.
class CodeEditorSettingsSelectionViewController : public UITableViewController {
public:
    void setSelectedAction(std::function<void(const std::string &)> action) { action_ = std::move(action); }

    std::shared_ptr<CodeEditorView> codeEditor() const { return codeEditor_.lock(); }
    void setCodeEditor(std::weak_ptr<CodeEditorView> editor) { codeEditor_ = std::move(editor); }
    // Rows: the name shown and the name applied.
    const std::vector<std::pair<std::string, std::string>> &options() const { return options_; }

    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    // A new cell per row (no reuse), checked when its name is in force.
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    // Applies the row's name to the editor, then tells the callback.
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

protected:
    CodeEditorSettingsSelectionViewController(UITableViewStyle style, UITableViewCellStyle cellStyle)
        : UITableViewController(style), cellStyle_(cellStyle)
    {
    }
    // The name in force in the editor, when there is one.
    virtual std::optional<std::string> currentName(CodeEditorView &editor) const = 0;
    virtual void apply(const std::string &name) = 0;

    UITableViewCellStyle cellStyle_;
    std::function<void(const std::string &)> action_;
    std::weak_ptr<CodeEditorView> codeEditor_;
    std::vector<std::pair<std::string, std::string>> options_;
};

class SyntaxDefinitionSettingViewController : public CodeEditorSettingsSelectionViewController {
public:
    explicit SyntaxDefinitionSettingViewController(UITableViewStyle style);
    void viewDidLoad() override;
    const std::string &selectedSyntaxName() const { return selectedSyntaxName_; }

protected:
    std::optional<std::string> currentName(CodeEditorView &editor) const override;
    void apply(const std::string &name) override;

private:
    std::string selectedSyntaxName_;
};

class ThemeSettingViewController : public CodeEditorSettingsSelectionViewController {
public:
    explicit ThemeSettingViewController(UITableViewStyle style);
    void viewDidLoad() override;
    const std::string &selectedThemeName() const { return selectedThemeName_; }

protected:
    std::optional<std::string> currentName(CodeEditorView &editor) const override;
    void apply(const std::string &name) override;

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
