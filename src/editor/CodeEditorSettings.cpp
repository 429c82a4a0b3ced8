/*
 * Fills the pickers' lists from the editor's syntax and theme names and carries a tapped row back
 * to the editor. The base class serves rows out of options_, which each subclass fills in
 * viewDidLoad; the subclass also supplies the name in force and the call that changes it. The
 * factory methods hand the editor to a new picker before returning it, because viewDidLoad reads
 * the names from that editor.
 */
#include "editor/CodeEditorSettings.h"

#include "editor/CodeEditorView.h"
#include "platform/uikit/UITableViewCell.h"

int CodeEditorSettingsSelectionViewController::tableViewNumberOfRowsInSection(UITableView &, int)
{
    return static_cast<int>(options_.size());
}

UITableViewCellPtr CodeEditorSettingsSelectionViewController::tableViewCellForRowAtIndexPath(UITableView &,
                                                                                             const NSIndexPath &indexPath)
{
    auto cell = std::make_shared<UITableViewCell>(cellStyle_, "");
    // The row must lie within options_, as the count above ensures; at() throws for one that does
    // not.
    auto &option = options_.at(static_cast<std::size_t>(indexPath.row));
    cell->textLabel()->setText(option.first);
    auto editor = codeEditor();
    // An empty currentName equals no string, so then no row is checked.
    bool current = editor && currentName(*editor) == option.first;
    cell->setAccessoryType(current ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void CodeEditorSettingsSelectionViewController::tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    // A copy, so the name stays valid for the callback even if options_ is refilled meanwhile.
    std::string name = options_.at(static_cast<std::size_t>(indexPath.row)).second;
    apply(name);
    if (action_) action_(name);
}

// --- Syntax picker

SyntaxDefinitionSettingViewController::SyntaxDefinitionSettingViewController(UITableViewStyle style)
    : CodeEditorSettingsSelectionViewController(style, UITableViewCellStyle::Value1)
{
    setPreferredContentSize(CGSizeMake(320, 600));
}

void SyntaxDefinitionSettingViewController::viewDidLoad()
{
    setTitle("Syntax Definition");
    // Emptied first, so loading again does not list each name twice; without an editor the list
    // stays empty.
    options_.clear();
    if (auto editor = codeEditor())
        for (auto &name : editor->syntax()->syntaxFileNames()) options_.emplace_back(name, name);
}

std::optional<std::string> SyntaxDefinitionSettingViewController::currentName(CodeEditorView &editor) const
{
    // CodeEditorSyntax::setSyntaxName takes a new name only when its grammar loads, so this can
    // differ from selectedSyntaxName_.
    return editor.syntax()->syntaxName();
}

void SyntaxDefinitionSettingViewController::apply(const std::string &name)
{
    selectedSyntaxName_ = name;
    if (auto editor = codeEditor()) editor->changeSyntax(name);
}

// --- Theme picker

ThemeSettingViewController::ThemeSettingViewController(UITableViewStyle style)
    : CodeEditorSettingsSelectionViewController(style, UITableViewCellStyle::Default)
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

std::optional<std::string> ThemeSettingViewController::currentName(CodeEditorView &editor) const
{
    return editor.theme()->themeName();
}

void ThemeSettingViewController::apply(const std::string &name)
{
    // Recorded even when the editor is gone and no theme changes.
    selectedThemeName_ = name;
    if (auto editor = codeEditor()) editor->changeTheme(name);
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
