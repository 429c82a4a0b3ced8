/*
 * Shows the text settings as rows whose values are looked up afresh whenever a cell is drawn.
 * Encoding, font size and line numbers come from the preferences; syntax and theme come from the
 * editor that codeEditor() finds, and without one their sections are left out. A tap builds a
 * picker, gives it an action and pushes it. That action pops the picker and reloads the table,
 * which is how a new value reaches its row; the line-number switch instead writes its preference
 * directly.
 */
#include "viewer/TextViewerSettingViewController.h"

#include "editor/CodeEditorSettings.h"
#include "editor/CodeEditorSyntax.h"
#include "editor/CodeEditorTheme.h"
#include "editor/CodeEditorView.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "viewer/EncodingSettingViewController.h"
#include "viewer/FontSizeSettingViewController.h"

TextViewerSettingViewController::TextViewerSettingViewController(UITableViewStyle style) : UITableViewController(style)
{
}

void TextViewerSettingViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    setTitle("Settings");
    if (auto nav = navigationController()) nav->setToolbarHidden(true);
    setPreferredContentSize(CGSizeMake(320, 600));
    if (CommonUtils::isIPhone()) {
        // Weak, because the button belongs to this screen's own navigation item: a strong
        // reference would form a cycle and keep the screen alive.
        std::weak_ptr<TextViewerSettingViewController> weak = sharedAs<TextViewerSettingViewController>();
        navigationItem().setRightBarButtonItem(
            UIBarButtonItem::withTitle("Done", UIBarButtonItemStyle::Bordered, [weak](UIBarButtonItem &) {
                if (auto self = weak.lock()) self->dismiss();
            }));
    }
}

void TextViewerSettingViewController::dismiss()
{
    // The device decides how the screen was shown and so how it closes. On the iPad a popover that
    // is gone leaves nothing to do.
    if (CommonUtils::isIPhone()) {
        dismissViewControllerAnimatedCompletion(true);
    } else if (auto popover = myPopoverController_.lock()) {
        popover->dismissPopoverAnimated(true);
    }
}

std::shared_ptr<CodeEditorView> TextViewerSettingViewController::codeEditor() const
{
    // The editor set by setCodeEditor is used only when the delegate is gone or names none. The
    // result may be null, so callers must test it; the returned pointer keeps the editor alive
    // while they use it.
    if (auto d = delegate())
        if (auto editor = d->currentCodeEditor()) return editor;
    return codeEditor_.lock();
}

// Depends on the editor at the moment of asking, so the count can change between two reloads.
int TextViewerSettingViewController::numberOfSectionsInTableView(UITableView &) { return codeEditor() ? 3 : 1; }

int TextViewerSettingViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    // Sections 1 and 2 need no editor test here: without an editor the section count keeps them
    // out of the table.
    switch (section) {
    case 0: return 3;
    case 1:
    case 2: return 1;
    default: return 0;
    }
}

UITableViewCellPtr TextViewerSettingViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                  const NSIndexPath &ip)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "Cell");
    // One reuse identifier serves all rows, so everything a row may change is reset first.
    // Otherwise a cell that once showed the line-number switch could bring its switch and missing
    // selection style to the "Theme" row.
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    cell->detailTextLabel()->setFont(UIFont::systemFontOfSize(13));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    cell->setAccessoryView(nullptr);
    cell->detailTextLabel()->setText("");

    auto pref = AppPreference::sharedAppPreference();
    if (ip.section == 0 && ip.row == 0) {
        cell->textLabel()->setText("Text Encoding");
        auto stored = pref->valueForKey(EncodingSettingViewController::kPrefKey);
        // Stays empty when the preference is missing or is not a number, which keeps "nothing
        // stored" apart from a stored 0.
        std::optional<int64_t> value;
        if (stored) value = stored->asInt();
        // The temporary picker is made only to turn the stored number into a name; it is not
        // shown.
        cell->detailTextLabel()->setText(EncodingSettingViewController().encodingNameForValue(value));
    } else if (ip.section == 0 && ip.row == 1) {
        cell->textLabel()->setText("Font Size");
        cell->detailTextLabel()->setText(std::to_string(pref->integerForKey(FontSizeSettingViewController::kPrefKey)));
    } else if (ip.section == 0 && ip.row == 2) {
        cell->textLabel()->setText("Show Line Number");
        auto sw = std::make_shared<UISwitch>(CGRectMake(0, 0, 79, 27));
        sw->setOn(pref->boolForKey(kShowLineNumberKey));
        // The switch sits in a cell of this screen's table, so its handler must not own the
        // screen.
        std::weak_ptr<TextViewerSettingViewController> weak = sharedAs<TextViewerSettingViewController>();
        sw->addTarget(
            [weak](UIControl &sender) {
                // The cast holds because this handler is added to a UISwitch and to nothing else.
                if (auto self = weak.lock()) self->switchShowLineNumber(static_cast<UISwitch &>(sender));
            },
            UIControlEventValueChanged);
        cell->setAccessoryType(UITableViewCellAccessoryType::None);
        cell->setAccessoryView(sw);
        // Only the switch reacts in this row; a tap on the row itself falls through to the section
        // test in tableViewDidSelectRowAtIndexPath and ends there.
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    } else if (ip.section == 1) {
        cell->textLabel()->setText("Syntax Definiation");
        std::string name = "Plain Text";
        // Each link may be absent: no editor, no syntax or an unnamed one leaves "Plain Text".
        if (auto editor = codeEditor(); editor && editor->syntax() && editor->syntax()->syntaxName())
            name = *editor->syntax()->syntaxName();
        cell->detailTextLabel()->setText(name);
    } else if (ip.section == 2) {
        cell->textLabel()->setText("Theme");
        std::string name = "Default";
        if (auto editor = codeEditor(); editor && editor->theme() && !editor->theme()->themeName().empty())
            name = editor->theme()->themeName();
        cell->detailTextLabel()->setText(name);
    }
    return cell;
}

void TextViewerSettingViewController::switchShowLineNumber(UISwitch &sender)
{
    auto pref = AppPreference::sharedAppPreference();
    pref->setValueForKey(platform::PlistValue(sender.isOn()), kShowLineNumberKey);
    // Saved before reloadText, so that the new read finds the changed setting.
    pref->save();
    if (auto d = delegate()) d->reloadText();
}

void TextViewerSettingViewController::pushPicker(const UIViewControllerPtr &picker)
{
    // Without a navigation controller the picker is simply dropped.
    if (auto nav = navigationController()) nav->pushViewControllerAnimated(picker, true);
}

void TextViewerSettingViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &ip)
{
    tableView.deselectRowAtIndexPathAnimated(ip, true);
    std::weak_ptr<TextViewerSettingViewController> weak = sharedAs<TextViewerSettingViewController>();
    // A choice pops the picker and shows the new value in this screen's row.
    auto back = [weak] {
        if (auto self = weak.lock()) {
            if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
            self->tableView()->reloadData();
        }
    };
    if (ip.section == 0 && (ip.row == 0 || ip.row == 1)) {
        std::shared_ptr<TextOptionPickerViewController> picker;
        if (ip.row == 0) picker = std::make_shared<EncodingSettingViewController>(UITableViewStyle::Plain);
        else picker = std::make_shared<FontSizeSettingViewController>(UITableViewStyle::Plain);
        picker->setMyPopoverController(myPopoverController_);
        // The picker gets the same weak delegate, so a tap there sends reloadText itself, before
        // the action below returns to this screen.
        picker->setDelegate(delegate_);
        // The value is ignored: the picker has already stored it, and the reload reads it from the
        // preferences.
        picker->setSelectedAction([back](int64_t) { back(); });
        pushPicker(picker);
        return;
    }
    auto editor = codeEditor();
    // Ends a tap on the line-number row, and one on the syntax or theme row if the editor has gone
    // since the table was drawn.
    if (!editor || (ip.section != 1 && ip.section != 2)) return;
    std::shared_ptr<CodeEditorSettingsSelectionViewController> picker;
    if (ip.section == 1) picker = editor->settings()->controllerForSyntaxDefinitionSetting();
    else picker = editor->settings()->controllerForThemeSetting();
    if (!picker) return;
    const bool syntax = ip.section == 1;
    // Copied out of the screen, so the action can still reach the delegate if this screen has gone
    // by then.
    std::weak_ptr<TextViewerSettingDelegate> delegate = delegate_;
    picker->setSelectedAction([back, syntax, delegate](const std::string &name) {
        // Only a syntax name goes to the delegate; a theme choice just returns and refreshes.
        if (auto d = delegate.lock(); d && syntax) d->textSyntaxChosen(name);
        back();
    });
    pushPicker(picker);
}
