// The console with a text view: its visible lines and status line, and the
// edit, select, scroll and runs commands.
#include "platform/console/Console.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

namespace {

class TextViewConsoleTest : public ::testing::Test, protected testsupport::ConsoleScreen {
protected:
    void SetUp() override
    {
        root = std::make_shared<UIViewController>();
        show(root);
        // Font 10: lines 12 high; 40 high with insets of 8 shows two lines.
        textView = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 40));
        textView->setFont(UIFont::systemFontOfSize(10));
        root->view()->addSubview(textView);
    }

    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UITextView> textView;
};

TEST_F(TextViewConsoleTest, EditTypesWithEscapesAndTheScreenShowsTheVisibleLines)
{
    auto out = drive("edit ab\\ncX\\bd\\t\\\\\n");
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(textView->text(), "ab\ncd\t\\");
    EXPECT_NE(out.find("| ab\n| cd\t\\\n(caret 2:5, 2 lines)"), std::string::npos) << out;
}

TEST_F(TextViewConsoleTest, SelectScrollAndRuns)
{
    textView->setText("one\ntwo\nthree\nfour\n");
    auto storage = textView->textStorage();
    storage->addAttribute(NSAttribute::ForegroundColor, UIColor::redColor(), {4, 3});
    storage->addAttribute(NSAttribute::BackgroundColor, UIColor::colorWithRedGreenBlueAlpha(1, 1, 0, 1), {9, 2});
    auto out = drive("select 9 2\nscroll 2\nruns\n");
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(textView->selectedRange(), NSMakeRange(9, 2));
    EXPECT_EQ(textView->contentOffset().y, 12 + 8);
    out = out.substr(out.rfind("> runs"));
    EXPECT_NE(out.find("2 1+3 fg=#FF0000\n3 2+2 bg=#FFFF00\n"), std::string::npos) << out;
    EXPECT_NE(out.find("| two\n| three\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(caret 3:2 +2, 4 lines, 1 marked)"), std::string::npos) << out;
    EXPECT_EQ(out.find("| one"), std::string::npos) << "scrolled past the first line";
}

// runs given units prints the runs of the lines through them, each clipped
// to them, and counts the coloured runs outside; a lone location is refused.
TEST_F(TextViewConsoleTest, RunsOfGivenUnitsAreClippedAndTheRestCounted)
{
    textView->setText("one\ntwo\nthree\nfour\n");
    auto storage = textView->textStorage();
    storage->addAttribute(NSAttribute::ForegroundColor, UIColor::redColor(), {4, 3});
    storage->addAttribute(NSAttribute::BackgroundColor, UIColor::colorWithRedGreenBlueAlpha(1, 1, 0, 1), {9, 2});
    auto out = drive("runs 5 5\n");
    EXPECT_EQ(refused, 0);
    out = out.substr(out.rfind("> runs"));
    EXPECT_NE(out.find("> runs 5 5\n2 2+2 fg=#FF0000\n3 2+1 bg=#FFFF00\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("elsewhere"), std::string::npos) << out;
    out = drive("runs 0 4\n");
    out = out.substr(out.rfind("> runs"));
    EXPECT_NE(out.find("> runs 0 4\n(2 more runs elsewhere)\n"), std::string::npos) << out;
    drive("runs 5\n");
    EXPECT_EQ(refused, 1);
}

TEST_F(TextViewConsoleTest, TextCommandsWithoutATextViewAreRefused)
{
    textView->removeFromSuperview();
    drive("edit x\nselect 1\nscroll 1\nruns\n");
    EXPECT_EQ(refused, 4);
}

} // namespace
