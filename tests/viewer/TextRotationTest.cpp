// A text file open in the code editor while the device turns: the editor
// takes the pane's text area again and lays its line-number column out
// again, on the iPhone and on the iPad.
#include "editor/CodeEditorView.h"
#include "editor/LineNumberTable.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/viewer/ViewerTestKit.h"
#include "util/AppPreference.h"
#include "viewer/TextViewerSettingViewController.h"

using namespace viewertest;

namespace {

class TextRotationTest : public ViewerTest {
protected:
    // The orientation and the preference sit in shared objects that outlive the test. They are put
    // back before the base teardown, which drops the window and the pane and closes the database.
    void TearDown() override
    {
        UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
        AppPreference::sharedAppPreference()->removeValueForKey(TextViewerSettingViewController::kShowLineNumberKey);
        ViewerTest::TearDown();
    }
};

TEST_P(TextRotationTest, TheCodeEditorTakesTheTextAreaAfterEachTurn)
{
    UIDevice::currentDevice().setSystemVersion("7.1");
    // Set before the file is opened, so that the editor has the line-number column that the loop
    // below asserts.
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(true),
                                                         TextViewerSettingViewController::kShowLineNumberKey);
    // Several lines of words.
    std::string text;
    // Forty words on one line: ten of 6 characters and thirty of 7, spaces included, make 270
    // characters. A line that long can wrap differently when the width changes, and so change the
    // height of the content.
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    text += "\nend\n";
    auto pane = openLocal(localEntry(writeDocument("turn.txt", text)));
    ASSERT_TRUE(waitShown(pane));
    auto editor = std::dynamic_pointer_cast<CodeEditorView>(pane->textReaderView());
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->text(), text);

    struct Turn {
        UIDeviceOrientation orientation;
        bool landscape;
    };
    // Landscape and portrait alternate, so the second and third turns each have to undo the layout
    // of the one before.
    const std::vector<Turn> turns = {
        {UIDeviceOrientation::LandscapeLeft, true},
        {UIDeviceOrientation::Portrait, false},
        {UIDeviceOrientation::LandscapeRight, true},
    };
    CGFloat portraitWidth = 0, landscapeWidth = 0;
    for (const auto &turn : turns) {
        SCOPED_TRACE(static_cast<int>(turn.orientation));
        UIDevice::currentDevice().setOrientation(turn.orientation);
        // Runs what the turn queued on the main loop before any frame is read.
        platform::MainLoop::drain();
        const CGRect area = pane->rectForCodeEditor();
        EXPECT_TRUE(editor->frame() == area) << editor->frame().size.width << "x" << editor->frame().size.height
                                             << " against " << area.size.width << "x" << area.size.height;
        EXPECT_EQ(area.size.width, pane->view()->bounds().size.width);
        // Laid out again: the line-number column is as tall as the text.
        ASSERT_TRUE(editor->lineNumberTable());
        EXPECT_EQ(editor->lineNumberTable()->tableView()->frame().size.height, editor->contentSize().height);
        (turn.landscape ? landscapeWidth : portraitWidth) = area.size.width;
    }
    // Without this check a pane that ignored the turns would pass, since its unchanged area would
    // still match the editor's frame.
    EXPECT_GT(landscapeWidth, portraitWidth);
    EXPECT_EQ(editor->text(), text);
}

INSTANTIATE_TEST_SUITE_P(Idioms, TextRotationTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
