// The FTP session log screen through the interface stand-in: it shows the
// log as it was when built, "Clear All" empties view and log, "Done" closes
// the modal, and with logging off the "Information" message is shown once.
#include "remote/FtpSessionLog.h"
#include "remote/LogViewController.h"
#include "util/ui/TextReaderView.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

namespace {

class LogScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        window_ = std::make_shared<UIWindow>();
        root_ = std::make_shared<UIViewController>();
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
    }
    void TearDown() override
    {
        AppPreference::sharedAppPreference()->removeValueForKey("ENABLE_FTP_LOG");
        FtpSessionLog::clear();
        reset();
    }
    static void reset()
    {
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    static void setLogging(bool on)
    {
        AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(on), "ENABLE_FTP_LOG");
    }
    static void logLine(const std::string &text)
    {
        std::string bytes = text;
        FtpSessionLog::debugCallback(nullptr, CURLINFO_HEADER_IN, bytes.data(), bytes.size(), nullptr);
    }
    // Presents the screen as the server list does: in a navigation controller
    // of its own.
    std::shared_ptr<LogViewController> open()
    {
        auto screen = std::make_shared<LogViewController>();
        root_->presentViewControllerAnimatedCompletion(UINavigationController::create(screen), false);
        return screen;
    }
    static std::shared_ptr<UITextView> textViewOf(const std::shared_ptr<LogViewController> &screen)
    {
        return std::dynamic_pointer_cast<UITextView>(screen->view()->viewWithTag(LogViewController::kLogTextViewTag));
    }
    static size_t informationAlerts()
    {
        size_t n = 0;
        for (const auto &d : UIDialogView::visibleDialogs())
            if (auto alert = std::dynamic_pointer_cast<UIAlertView>(d))
                n += alert->title() == "Information" && alert->message() == "You need enable logging in setting firstly";
        return n;
    }

    testsupport::ScopedContainer container_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UIViewController> root_;
};

} // namespace

TEST_F(LogScreenTest, ShowsTheLogAsItWasWhenBuiltAndClearAllEmptiesBoth)
{
    setLogging(true);
    FtpSessionLog::clear();
    logLine("220 Welcome");
    auto screen = open();
    EXPECT_EQ(screen->title(), "Log");
    auto textView = textViewOf(screen);
    ASSERT_TRUE(textView);
    EXPECT_FALSE(textView->isEditable());
    EXPECT_EQ(textView->font().pointSize, 13);
    // The viewers' text view, read-only: a tap never brings up the keyboard.
    EXPECT_TRUE(std::dynamic_pointer_cast<TextReaderView>(textView));
    EXPECT_FALSE(textView->becomeFirstResponder());
    EXPECT_EQ(textView->contentInset().bottom, 0);
    EXPECT_EQ(textView->text(), "\n<= Recv header: \n  220 Welcome");
    EXPECT_EQ(informationAlerts(), 0u);

    // Lines logged while the screen is open appear only when it is opened again.
    logLine("230 Logged in");
    EXPECT_EQ(textView->text(), "\n<= Recv header: \n  220 Welcome");

    auto clear = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->title(), "Clear All");
    EXPECT_TRUE(clear->simulateTap());
    EXPECT_EQ(textView->text(), "");
    EXPECT_EQ(FtpSessionLog::logtext(), "");

    auto done = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->title(), "Done");
    EXPECT_TRUE(done->simulateTap());
    EXPECT_EQ(root_->presentedViewController(), nullptr);

    // Opened again, it shows only what was logged after the clearing.
    logLine("250 OK");
    auto again = open();
    EXPECT_EQ(textViewOf(again)->text(), "\n<= Recv header: \n  250 OK");
}

TEST_F(LogScreenTest, WithLoggingOffTheInformationMessageIsShownOnce)
{
    setLogging(false);
    FtpSessionLog::clear();
    auto screen = open();
    EXPECT_EQ(textViewOf(screen)->text(), "");
    EXPECT_EQ(informationAlerts(), 1u);
    // The screen stays open.
    EXPECT_NE(root_->presentedViewController(), nullptr);
}

TEST_F(LogScreenTest, ShowsTheTrimmedTextOfALongLog)
{
    setLogging(true);
    FtpSessionLog::clear();
    const std::string line(150, 'x');
    // About 170 characters a line: 700 lines pass the trimming limit.
    for (int i = 0; i < 700; ++i)
        logLine(line);
    auto screen = open();
    const std::string shown = textViewOf(screen)->text();
    // The log was cut back to its last characters on the way: far less than
    // the 700 lines logged, within the limit, and the same as the log now.
    EXPECT_LE(shown.size(), FtpSessionLog::kTrimAbove);
    EXPECT_LT(shown.size(), 700u * 150u);
    EXPECT_EQ(shown, FtpSessionLog::logtext());
}

TEST_F(LogScreenTest, OnTheIPadTheScreenAsksFor320By600)
{
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    LogViewController screen;
    EXPECT_EQ(screen.preferredContentSize().width, 320);
    EXPECT_EQ(screen.preferredContentSize().height, 600);
}
