#include "editor/CodeEditorSettings.h"

#include "editor/CodeEditorView.h"
#include "platform/uikit/UITableViewCell.h"

int CodeEditorSettingsSelectionViewController::tableViewNumberOfRowsInSection(UITableView &, int)
{
    return static_cast<int>(options_.size());
}

// --- Syntax picker

SyntaxDefinitionSettingViewController::SyntaxDefinitionSettingViewController(UITableViewStyle style)
    : CodeEditorSettingsSelectionViewController(style)
{
    setPreferredContentSize(CGSizeMake(320, 600));
}

void SyntaxDefinitionSettingViewController::viewDidLoad()
{
    setTitle("Syntax Definition");
    options_.clear();
    if (auto editor = codeEditor())
        for (auto &name : editor->syntax()->syntaxFileNames()) options_.emplace_back(name, name);
}

UITableViewCellPtr SyntaxDefinitionSettingViewController::tableViewCellForRowAtIndexPath(UITableView &,
                                                                                         const NSIndexPath &indexPath)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "");
    auto &option = options_.at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel()->setText(option.first);
    auto editor = codeEditor();
    bool current = editor && editor->syntax()->syntaxName() == option.first;
    cell->setAccessoryType(current ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void SyntaxDefinitionSettingViewController::tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    selectedSyntaxName_ = options_.at(static_cast<std::size_t>(indexPath.row)).second;
    if (auto editor = codeEditor()) editor->changeSyntax(selectedSyntaxName_);
    if (action_) action_(selectedSyntaxName_);
}

// --- Theme picker

ThemeSettingViewController::ThemeSettingViewController(UITableViewStyle style)
    : CodeEditorSettingsSelectionViewController(style)
{
    setPreferredContentSize(CGSizeMake(320, 440));
}

void ThemeSettingViewController::viewDidLoad()
{
    setTitle("Theme");
    options_.clear();
    if (auto editor = codeEditor())
        for (auto &name : editor->theme()->themeFileNames()) options_.emplace_back(name, name);
}

UITableViewCellPtr ThemeSettingViewController::tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    auto &option = options_.at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel()->setText(option.first);
    auto editor = codeEditor();
    bool current = editor && editor->theme()->themeName() == option.first;
    cell->setAccessoryType(current ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void ThemeSettingViewController::tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    selectedThemeName_ = options_.at(static_cast<std::size_t>(indexPath.row)).second;
    if (auto editor = codeEditor()) editor->changeTheme(selectedThemeName_);
    if (action_) action_(selectedThemeName_);
}

// --- Factory

std::shared_ptr<SyntaxDefinitionSettingViewController> CodeEditorSettings::controllerForSyntaxDefinitionSetting() const
{
    auto picker = std::make_shared<SyntaxDefinitionSettingViewController>(UITableViewStyle::Plain);
    picker->setCodeEditor(editor_);
    return picker;
}

std::shared_ptr<ThemeSettingViewController> CodeEditorSettings::controllerForThemeSetting() const
{
    auto picker = std::make_shared<ThemeSettingViewController>(UITableViewStyle::Plain);
    picker->setCodeEditor(editor_);
    return picker;
}
