// The console with a text view: its visible lines and status line, and the
// edit, select, scroll and runs commands.
#include "platform/console/Console.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

class TextViewConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        root = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Font 10: lines 12 high; 40 high with insets of 8 shows two lines.
        textView = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 40));
        textView->setFont(UIFont::systemFontOfSize(10));
        root->view()->addSubview(textView);
    }
    void TearDown() override
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    std::string drive(const std::string &script)
    {
        std::ostringstream out;
        Console console(out);
        std::istringstream in(script);
        refused = console.run(in);
        return out.str();
    }

    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITextView> textView;
    int refused = 0;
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
    EXPECT_NE(out.find("(caret 3:2 +2, 4 lines)"), std::string::npos) << out;
    EXPECT_EQ(out.find("| one"), std::string::npos) << "scrolled past the first line";
}

TEST_F(TextViewConsoleTest, TextCommandsWithoutATextViewAreRefused)
{
    textView->removeFromSuperview();
    drive("edit x\nselect 1\nscroll 1\nruns\n");
    EXPECT_EQ(refused, 4);
}

} // namespace
