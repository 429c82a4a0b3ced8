// The text viewer's settings screen and its two pickers.
#include "TextViewerFixture.h"

#include "editor/CodeEditorView.h"
#include "viewer/EncodingSettingViewController.h"
#include "viewer/FontSizeSettingViewController.h"
#include "viewer/TextViewerSettingViewController.h"

#include <regex>

namespace {

using namespace viewertest;

// Stands in for the text viewer behind the settings screens. It counts the calls instead of
// setting a flag, so a test can tell one reload from two.
struct CountingDelegate : TextViewerSettingDelegate {
    int reloads = 0;
    void reloadText() override { ++reloads; }
};

// The stored preferences as plistutil reads the file.
std::string prefFileAsXml()
{
    // The first call asks for XML output by name. If it exits with an error, the second call runs
    // without the format option, and only the last exit code is checked.
    auto xml = testsupport::runProgramCollecting({"plistutil", "-i", AppPreference::prefFilePath(), "-f", "xml"});
    if (xml.exitCode != 0) xml = testsupport::runProgramCollecting({"plistutil", "-i", AppPreference::prefFilePath()});
    EXPECT_EQ(xml.exitCode, 0);
    return xml.out;
}

// The key goes into the pattern unescaped, so it must hold no regex metacharacters; the keys used
// here are letters and underscores. An absent key and a value that is not an integer both give
// nullopt.
std::optional<int64_t> integerInXml(const std::string &xml, const std::string &key)
{
    std::smatch m;
    if (std::regex_search(xml, m, std::regex("<key>" + key + "</key>\\s*<integer>(-?[0-9]+)</integer>")))
        return std::stoll(m[1]);
    return std::nullopt;
}

// Rows follow the order of options(), so the index doubles as the table row. An unknown name
// records a failure without stopping the test, and the caller goes on with -1.
int rowNamed(const TextOptionPickerViewController &picker, const std::string &name)
{
    for (std::size_t i = 0; i < picker.options().size(); ++i)
        if (picker.options()[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << name;
    return -1;
}

// Asks the picker for a fresh cell on each call. That counts as drawing the row, which can settle
// where the checkmark goes, so the order of calls to this helper matters.
bool checked(TextOptionPickerViewController &picker, int row)
{
    return picker.tableViewCellForRowAtIndexPath(*picker.tableView(), NSIndexPath{0, row})->accessoryType() ==
           UITableViewCellAccessoryType::Checkmark;
}

class TextSettingsScreens : public TextViewerTest {};

TEST_F(TextSettingsScreens, PickersListTheirOptions)
{
    auto encoding = std::make_shared<EncodingSettingViewController>();
    EXPECT_EQ(encoding->options().size(), 141u); // built at initialisation
    encoding->view();
    EXPECT_EQ(encoding->title(), "Text Encoding");
    EXPECT_EQ(encoding->tableView()->numberOfRowsInSection(0), 141);
    EXPECT_EQ(encoding->preferredContentSize().width, 320);
    EXPECT_EQ(encoding->preferredContentSize().height, 600);

    auto font = std::make_shared<FontSizeSettingViewController>();
    EXPECT_TRUE(font->options().empty()); // built when the view loads
    font->view();
    EXPECT_EQ(font->title(), "Font Size");
    // An ASSERT, because the lines below read the front, back and sixth option, which a short list
    // would not have.
    ASSERT_EQ(font->tableView()->numberOfRowsInSection(0), 21);
    EXPECT_EQ(font->options().front().name, "10 pt");
    EXPECT_EQ(font->options().back().name, "30 pt");
    // Sizes rise by one point per row from 10, so row 5 holds 10 + 5 = 15 and row 20 holds 30.
    EXPECT_EQ(font->options()[5].value, 15);
}

TEST_F(TextSettingsScreens, TheFirstDrawnRowOfASharedValueIsTheOneChecked)
{
    // Both "Unicode" and "UTF16" carry 0x0100, so the stored value alone cannot say which row to
    // check.
    setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(int64_t(0x0100)));
    // Each pass builds a new picker, so the row settled in the first pass does not carry over.
    // Swapping the drawing order shows that the order decides, not the position in the list.
    for (bool unicodeFirst : {true, false}) {
        auto picker = std::make_shared<EncodingSettingViewController>();
        picker->view();
        const int unicode = rowNamed(*picker, "Unicode"), utf16 = rowNamed(*picker, "UTF16");
        const int first = unicodeFirst ? unicode : utf16, second = unicodeFirst ? utf16 : unicode;
        EXPECT_TRUE(checked(*picker, first));
        EXPECT_FALSE(checked(*picker, second));
        EXPECT_TRUE(checked(*picker, first)); // drawn again: still the one
        EXPECT_FALSE(checked(*picker, 0));
    }
    // A missing preference checks nothing.
    setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);
    auto picker = std::make_shared<EncodingSettingViewController>();
    picker->view();
    for (int row = 0; row < 141; ++row) EXPECT_FALSE(checked(*picker, row)) << row;
}

TEST_F(TextSettingsScreens, AChoiceIsStoredInTheFileAndReloadsTheTextOnce)
{
    auto delegate = std::make_shared<CountingDelegate>();
    // Declared before the picker, whose action holds a reference to it, so it outlives the local
    // picker pointer.
    std::vector<int64_t> told;
    auto picker = std::make_shared<EncodingSettingViewController>();
    picker->setDelegate(delegate);
    picker->setSelectedAction([&told](int64_t value) { told.push_back(value); });
    picker->view();
    const int row = rowNamed(*picker, "WindowsCyrillic");
    picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), NSIndexPath{0, row});
    EXPECT_EQ(delegate->reloads, 1);
    EXPECT_EQ(told, std::vector<int64_t>{0x0502});
    // The file is read back through plistutil, not through the preference class, so this proves
    // the value reached the disk. The XML holds decimal: 0x0502 is 5 * 256 + 2 = 1282.
    EXPECT_EQ(integerInXml(prefFileAsXml(), "TEXT_VIEWER_SETTING_ENCODING"), std::optional<int64_t>(0x0502));
    EXPECT_TRUE(checked(*picker, row));

    auto font = std::make_shared<FontSizeSettingViewController>();
    font->setDelegate(delegate);
    font->view();
    // Row 12 is 10 + 12 = 22 points. The delegate is the one used above, so its count goes on from
    // 1 to 2.
    font->tableViewDidSelectRowAtIndexPath(*font->tableView(), NSIndexPath{0, 12});
    EXPECT_EQ(delegate->reloads, 2);
    EXPECT_EQ(integerInXml(prefFileAsXml(), "TEXT_VIEWER_SETTING_FONT_SIZE"), std::optional<int64_t>(22));
    // Storing the font size must leave the encoding written earlier in place.
    EXPECT_EQ(integerInXml(prefFileAsXml(), "TEXT_VIEWER_SETTING_ENCODING"), std::optional<int64_t>(0x0502));
}

TEST_F(TextSettingsScreens, EncodingNamesForStoredValues)
{
    // No view is loaded here: the options exist from initialisation, and the name lookup needs
    // nothing more.
    EncodingSettingViewController picker;
    // A missing value and a stored 0 are different cases with different names. Values outside the
    // list, such as 0x7777 and -1, fall back to the name for a missing one, and the shared 0x0100
    // resolves to "Unicode".
    const std::vector<std::pair<std::optional<int64_t>, std::string>> cases = {
        {std::nullopt, "Automatic"}, {0, "Automatic Detect"}, {0x0100, "Unicode"}, {0x0628, "ShiftJIS_X0213"},
        {0x0502, "WindowsCyrillic"}, {0x7777, "Automatic"}, {-1, "Automatic"}};
    for (const auto &[value, name] : cases) EXPECT_EQ(picker.encodingNameForValue(value), name);
}

class SettingsScreenOnStack : public TextSettingsScreens {
protected:
    // Sets the delegate and editor before view() loads the screen. A null editor leaves the plain
    // text form. The screen is the root of a navigation controller so that pickers can be pushed
    // and popped, and a second call replaces both.
    void open(std::shared_ptr<CodeEditorView> editor)
    {
        screen = std::make_shared<TextViewerSettingViewController>(UITableViewStyle::Grouped);
        screen->setDelegate(delegate);
        if (editor) screen->setCodeEditor(editor);
        nav = UINavigationController::create(screen);
        screen->view();
    }
    // Builds the cell anew each time, so it shows the preference as stored at that moment.
    std::string detail(int section, int row)
    {
        return screen->tableViewCellForRowAtIndexPath(*screen->tableView(), NSIndexPath{section, row})
            ->detailTextLabel()
            ->text();
    }
    // Shared by each screen that open() makes. GoogleTest creates a new fixture per test, so the
    // count starts at 0.
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<TextViewerSettingViewController> screen;
    std::shared_ptr<UINavigationController> nav;
};

TEST_F(SettingsScreenOnStack, PlainViewHasOneSectionCodeEditorThree)
{
    open(nullptr);
    EXPECT_EQ(screen->title(), "Settings");
    EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
    ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem()->title(), "Done");

    auto editor = CodeEditorView::make(CGRectMake(0, 0, 320, 400), "main.cpp");
    open(editor);
    EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
    auto syntax = screen->tableViewCellForRowAtIndexPath(*screen->tableView(), NSIndexPath{1, 0});
    EXPECT_EQ(syntax->textLabel()->text(), "Syntax Definiation");
    EXPECT_FALSE(syntax->detailTextLabel()->text().empty());
    auto theme = screen->tableViewCellForRowAtIndexPath(*screen->tableView(), NSIndexPath{2, 0});
    EXPECT_EQ(theme->textLabel()->text(), "Theme");
    EXPECT_EQ(theme->detailTextLabel()->text(), editor->theme()->themeName());
}

TEST_F(SettingsScreenOnStack, RowsShowTheStoredValues)
{
    setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);
    setPref("TEXT_VIEWER_SETTING_FONT_SIZE", std::nullopt);
    open(nullptr);
    EXPECT_EQ(detail(0, 0), "Automatic");
    EXPECT_EQ(detail(0, 1), "0");
    // The preferences change while the screen is already open; the next cells must show them
    // without reopening it.
    setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(int64_t(0)));
    setPref("TEXT_VIEWER_SETTING_FONT_SIZE", platform::PlistValue(int64_t(18)));
    EXPECT_EQ(detail(0, 0), "Automatic Detect");
    EXPECT_EQ(detail(0, 1), "18");
}

TEST_F(SettingsScreenOnStack, ChoosingAFontSizeStoresItReloadsAndReturns)
{
    open(nullptr);
    screen->tableViewDidSelectRowAtIndexPath(*screen->tableView(), NSIndexPath{0, 1});
    // The cast gives null if some other controller is on top, which the ASSERT catches before the
    // picker is used.
    auto picker = std::dynamic_pointer_cast<FontSizeSettingViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    // The font sizes are built when the view loads, so this must come before a row is selected.
    picker->view();
    picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), NSIndexPath{0, 2});
    EXPECT_EQ(nav->topViewController(), screen);
    // The test gave its delegate only to the screen, so this count shows that a choice in the
    // pushed picker reaches it, and just once.
    EXPECT_EQ(delegate->reloads, 1);
    EXPECT_EQ(detail(0, 1), "12");
    EXPECT_EQ(integerInXml(prefFileAsXml(), "TEXT_VIEWER_SETTING_FONT_SIZE"), std::optional<int64_t>(12));
}

TEST_F(SettingsScreenOnStack, TheLineNumberSwitchStoresAndReloads)
{
    setPref("TEXT_VIEWER_SHOW_LINE_NUMBER", std::nullopt);
    open(nullptr);
    auto cell = screen->tableViewCellForRowAtIndexPath(*screen->tableView(), NSIndexPath{0, 2});
    EXPECT_EQ(cell->textLabel()->text(), "Show Line Number");
    auto sw = std::dynamic_pointer_cast<UISwitch>(cell->accessoryView());
    ASSERT_TRUE(sw);
    EXPECT_FALSE(sw->isOn());
    // Changing the state and sending the event are separate steps, together standing for a user's
    // tap. The single reload expected below comes from the event.
    sw->setOn(true);
    sw->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(delegate->reloads, 1);
    // A boolean is stored as a bare true element, which integerInXml would not match, hence the
    // separate pattern.
    EXPECT_TRUE(std::regex_search(prefFileAsXml(), std::regex("<key>TEXT_VIEWER_SHOW_LINE_NUMBER</key>\\s*<true/>")));
    // Selecting the row itself does nothing.
    screen->tableViewDidSelectRowAtIndexPath(*screen->tableView(), NSIndexPath{0, 2});
    EXPECT_EQ(nav->topViewController(), screen);
}

} // namespace
