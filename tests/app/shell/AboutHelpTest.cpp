// About and Help: the error-log mail carries cleaned copies (no server
// password, passcode, answer or FTP password anywhere in the outbox, not even
// a deleted row's leftover bytes), the copies open in sqlite3 and plistlib
// and are gone after attaching; the mail and tweet rows without accounts;
// the device report; the help page loads each time it is shown. The copies
// are made on a worker, however large the database.
#include "platform/dispatch/MainLoop.h"
#include "app/ADListViewController.h"
#include "app/AboutViewController.h"
#include "app/HelpViewController.h"
#include "app/MakerInfo.h"
#include "app/PasswordHelper.h"
#include "platform/foundation/Container.h"
#include "server/FtpAccount.h"
#include "tests/app/shell/ShellTestKit.h"
#include "tests/support/common/MainLoopWatch.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/util/model/StoreTestSupport.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfo.h"
#include "util/ServerInfoService.h"

#include <filesystem>
#include <fstream>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// The fixture puts the About screen on top of the root navigation stack with the database open.
// Mail is possible at the start and tweets are not; a test that needs another state flips the
// static switches itself.
class AboutScreen : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        MFMailComposeViewController::setCanSendMailForTesting(true);
        TWTweetComposeViewController::setCanSendTweetForTesting(false);
        // Sent tweets are kept statically, so a list left by an earlier test would upset the count
        // of one checked below.
        TWTweetComposeViewController::clearSentTweets();
        ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
        about = std::make_shared<AboutViewController>(UITableViewStyle::Grouped);
        root->nav->pushViewControllerAnimated(about, false);
    }
    void TearDown() override
    {
        DBManager::sharedDBManager()->closeDB();
        // The switches outlive the fixture object. They go back to the values SetUp chose, so a
        // test that flipped them does not affect the next one.
        MFMailComposeViewController::setCanSendMailForTesting(true);
        TWTweetComposeViewController::setCanSendTweetForTesting(false);
        ShellTest::TearDown();
    }
    // The mail sheet shown now, when any.
    std::shared_ptr<MFMailComposeViewController> mailSheet()
    {
        auto presenter = pad() ? UIViewControllerPtr(root) : UIViewControllerPtr(root);
        // The cast gives null when nothing is presented and also when something else is, such as
        // an alert, so callers can use the result as a yes or no.
        return std::dynamic_pointer_cast<MFMailComposeViewController>(presenter->presentedViewController());
    }
    static std::string readAll(const fs::path &file)
    {
        // Binary mode keeps the bytes as stored, which the search in database files depends on. A
        // file that cannot be opened reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Taps "Send Error Logs" and waits for the mail its copies are
    // attached to (made on a worker behind "Preparing...").
    std::shared_ptr<MFMailComposeViewController> errorLogMail()
    {
        // The tap is one block of the main loop, as on the screen, under
        // the loop's watch when one is on.
        platform::MainLoop::runAsBlock("the tap on Send Error Logs", [&] { drive("tap Send Error Logs\n"); });
        // The result of the wait is not checked here: after 300 seconds without a sheet the method
        // returns null, and the caller's ASSERT_TRUE(mail) reports it.
        platform::MainLoop::runUntil([&] { return mailSheet() != nullptr; }, 300);
        auto mail = mailSheet();
        // By the time the sheet is up, the "Preparing..." cover must be off the screen. This is an
        // EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_FALSE(about->view()->viewWithTag(AboutViewController::kPreparingCoverTag));
        return mail;
    }
    // Every file below the folder that holds the text.
    static std::vector<std::string> grep(const fs::path &folder, const std::string &text)
    {
        // The iterator is made without an error code, so a folder that does not exist throws and
        // fails the test instead of passing for one without hits.
        std::vector<std::string> hits;
        for (auto &e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && readAll(e.path()).find(text) != std::string::npos)
                hits.push_back(e.path().string());
        return hits;
    }
    std::shared_ptr<AboutViewController> about;
};

TEST_P(AboutScreen, RowsAndReport)
{
    std::string out = drive("screen\n");
    EXPECT_TRUE(contains(out, "Mordax Free")) << out;
    EXPECT_TRUE(contains(out, "Version " + CommonUtils::currentAppVersion()));
    // The rows are printed as section.row, so "1.3" is row 3 of section 1.
    for (const char *row : {"1.0  Recommend by Email  >", "1.1  Recommend on Twitter  >", "1.2  Send Feedback  >",
                            "1.3  Send Error Logs  >", "2.0  More Apps  >"})
        EXPECT_TRUE(has(out, row)) << row << "\n" << out;

    std::string report = AboutViewController::deviceReport();
    // rfind with position 0 can match only at the very start, which makes this a "begins with"
    // test.
    EXPECT_EQ(report.rfind("<br/><br/><br/><br/><br/>App Name: Mordax Free<br/>App Version: ", 0), 0u) << report;
    EXPECT_TRUE(contains(report, "<br/>Model: "));
    // The 5 is the length of "<br/>". The first "System: " must be the one that opens the last
    // line so labelled, so no earlier label may merely end in that word. A missing label fails
    // too: npos + 5 wraps round to 4, which is not npos.
    EXPECT_EQ(report.find("System: "), report.rfind("<br/>System: ") + 5);
    EXPECT_EQ(report.substr(report.size() - 5), "<br/>");

    // Feedback: subject from the table, the support address, the report.
    MakerInfo::shared().supportAddress = "help@feedback.test";
    drive("tap Send Feedback\n");
    auto mail = mailSheet();
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject(), "Mordax Free Feedback");
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"help@feedback.test"});
    EXPECT_EQ(mail->messageBody(), report);
    EXPECT_TRUE(mail->attachments().empty());
    // The sheet has to go before the next row is tapped, or mailSheet() would still find this one.
    mail->simulateCancel();
    EXPECT_FALSE(mailSheet());
    // The maker's values are shared by the whole process; the reset drops the test address before
    // the store link is read below.
    MakerInfo::reset();

    // Recommend by mail: the store link after the body.
    drive("tap Recommend by Email\n");
    mail = mailSheet();
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject(), "Check out Mordax Free");
    EXPECT_TRUE(contains(mail->messageBody(), "<br/>" + MakerInfo::shared().storeLink));
    EXPECT_TRUE(mail->toRecipients().empty());
    mail->simulateCancel();
}

TEST_P(AboutScreen, NoAccountsShowTheirAlerts)
{
    // The switch is flipped after the screen was built, so this also shows that the row asks about
    // accounts when it is tapped.
    MFMailComposeViewController::setCanSendMailForTesting(false);
    std::string out = drive("tap Send Error Logs\n");
    EXPECT_TRUE(contains(out, "== Alert: Cannot Send Email ==")) << out;
    EXPECT_TRUE(contains(out, "[Dismiss]"));
    EXPECT_FALSE(mailSheet());
    // The mail alert is dismissed first, so that the tap on the Twitter row reaches the list.
    out = drive("alert Dismiss\ntap Recommend on Twitter\n");
    EXPECT_TRUE(contains(out, "You haven't set Twitter account. Please open the general Settings app and set it up."))
        << out;
    drive("alert OK\n");
    TWTweetComposeViewController::setCanSendTweetForTesting(true);
    out = drive("tap Recommend on Twitter\nbutton Send\n");
    ASSERT_EQ(TWTweetComposeViewController::sentTweets().size(), 1u) << out;
    EXPECT_EQ(TWTweetComposeViewController::sentTweets()[0].text, "Check out this cool app - Mordax Free");
    EXPECT_EQ(TWTweetComposeViewController::sentTweets()[0].urls, std::vector<std::string>{MakerInfo::shared().storeLink});
    EXPECT_FALSE(about->presentedViewController());
}

TEST_P(AboutScreen, ErrorLogMailCarriesNoSecret)
{
    // The seven values differ from one another, so a hit in the outbox tells which store it came
    // from.
    const std::string serverSecret = "Srv-Pass-5150", legacySecret = "Old-Row-Pass-77", deletedSecret = "Deleted-Row-Pass-31",
                      passcode = "Lock-Code-88", answer1 = "Answer-One-44", answer2 = "Answer-Two-55",
                      ftpSecret = "Ftpd-Pass-66";
    // A server with its password (kept in the keychain), a row of an earlier
    // version that still holds a password, and a deleted row whose bytes stay
    // in the file's free pages.
    auto server = std::make_shared<ServerInfo>();
    server->setServerID(CommonUtils::generateUUID());
    server->setDisplayName("box");
    server->setValueForKey(serverSecret, SMB_PASSWORD_KEY);
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    {
        // The second connection lives in its own block, so it is closed before the file's bytes
        // are read and before the application copies the database.
        storetest::RawDatabase raw(storetest::databaseFile());
        // With secure_delete on, SQLite overwrites deleted content with zeros, and the row removed
        // below would leave nothing to look for.
        raw.exec("PRAGMA secure_delete=0");
        raw.exec("INSERT INTO server_props (server_uuid, key, value) VALUES ('old', 'SMB_TEMP_LOGIN_PASSWD_KEY', '" +
                 legacySecret + "')");
        raw.exec("INSERT INTO server_props (server_uuid, key, value) VALUES ('gone', 'SMB_PASSWORD_KEY', '" +
                 deletedSecret + "')");
        raw.exec("DELETE FROM server_props WHERE server_uuid = 'gone'");
    }
    // Without this check the search of the outbox could succeed merely because the deleted secret
    // was never in the source file.
    ASSERT_NE(readAll(storetest::databaseFile()).find(deletedSecret), std::string::npos)
        << "the deleted row's bytes were not planted";
    Password p;
    p.enablePassword = true;
    p.password = p.confirmPassword = passcode;
    p.question1 = "q1";
    p.answer1 = answer1;
    p.question2 = "q2";
    p.answer2 = answer2;
    PasswordHelper().savePassword(p);
    ASSERT_TRUE(FtpAccount::setAccount("erin", ftpSecret));

    auto mail = errorLogMail();
    ASSERT_TRUE(mail);
    // The order is the database, the preferences and the FTP log, named app_0.log to app_2.log.
    // The format checks below open the copies by these names.
    ASSERT_EQ(mail->attachments().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mail->attachments()[i].fileName, "app_" + std::to_string(i) + ".log");
        EXPECT_EQ(mail->attachments()[i].mimeType, "application/octet-stream");
    }
    EXPECT_EQ(mail->subject(), "Mordax Free Error Logs");
    ASSERT_TRUE(mail->simulateSend());
    // Sending finishes later on the loop. outboxFolder() stays empty until the mail is written, so
    // the path is taken only after this wait.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !mail->outboxFolder().empty(); }, 60));
    const std::string folder = mail->outboxFolder();

    // The copies were removed once the mail was sent.
    for (auto &e : fs::directory_iterator(CommonUtils::getAppTempPath()))
        EXPECT_EQ(e.path().filename().string().rfind("error-logs-", 0), std::string::npos) << e.path();

    // The search covers the whole Outbox and not just this mail's folder, so it takes in the
    // message as well as the attachments.
    fs::path outbox = fs::path(platform::Container::shared().home()) / "Outbox";
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    for (auto &secret : {serverSecret, legacySecret, deletedSecret, passcode, answer1, answer2, ftpSecret})
        EXPECT_TRUE(grep(outbox, secret).empty()) << secret << " found in " << grep(outbox, secret).front();

    // The copies keep their formats.
    std::string dbCopy = (fs::path(folder) / "app_0.log").string();
    {
        storetest::RawDatabase copy(dbCopy);
        EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM server_info"), 1);
        // The earlier version's row is still in the copy with its key, but its value is empty:
        // cleaning blanks the secret and keeps the row.
        EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM server_props WHERE key = 'SMB_TEMP_LOGIN_PASSWD_KEY' AND value = ''"), 1);
    }
    std::string sqliteOut;
    // A separate program opens the copy here. For a sound database integrity_check prints "ok";
    // damage from the cleaning would be listed instead.
    EXPECT_EQ(testsupport::runProgram({"/usr/bin/sqlite3", dbCopy, "PRAGMA integrity_check;"}, {}, &sqliteOut), 0);
    EXPECT_TRUE(contains(sqliteOut, "ok")) << sqliteOut;
    auto prefs = storetest::readPlistWithPython((fs::path(folder) / "app_1.log").string());
    ASSERT_TRUE(prefs);
    // Settings that are not secret, such as this switch and the FTP user name, must come through
    // the cleaning.
    EXPECT_EQ((*prefs)["Enable Password"], true);
    EXPECT_EQ((*prefs)["FTP Server User Name"], "erin");
    EXPECT_TRUE(fs::exists(fs::path(folder) / "app_2.log"));
    // The originals are untouched.
    EXPECT_TRUE(PasswordHelper().isValidPassword(passcode));
    // The password is asked for again by server ID, through the service that saved it, which shows
    // that the cleaning did not reach the stored original.
    EXPECT_EQ(ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(server->serverID())->valueForKey(SMB_PASSWORD_KEY),
              serverSecret);
}

TEST_P(AboutScreen, ErrorLogWithoutFtpLogHasTwoAttachments)
{
    // "FTP.log" cannot be written: a folder stands in its place.
    fs::create_directories(fs::path(CommonUtils::getCacheFolderPath()) / "FTP.log");
    auto mail = errorLogMail();
    ASSERT_TRUE(mail);
    // A log that cannot be had is left out without stopping the mail, and the two remaining files
    // keep the names app_0.log and app_1.log.
    ASSERT_EQ(mail->attachments().size(), 2u);
    EXPECT_EQ(mail->attachments()[1].fileName, "app_1.log");
    mail->simulateCancel();
    // Nothing sent: the copies go all the same.
    for (auto &e : fs::directory_iterator(CommonUtils::getAppTempPath()))
        EXPECT_EQ(e.path().filename().string().rfind("error-logs-", 0), std::string::npos) << e.path();
}

// A database of 40 MB: it is copied and compacted on a worker, and the mail
// attaches the copies as files; the main loop never stalls, from the tap to
// the mail written.
TEST_P(AboutScreen, ErrorLogsOfALargeDatabaseArePreparedOffTheMainThread)
{
    {
        storetest::RawDatabase raw(storetest::databaseFile());
        // The recursive query counts i from 1 to 40000. Each path is "/Documents/" (11 characters)
        // plus 512 random bytes as 1024 hex digits, 1035 in all, so the paths alone make
        // 41,400,000 bytes.
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                 "INSERT INTO history (file_path, server_uuid, timestamp) "
                 "SELECT '/Documents/' || hex(randomblob(512)), '', i FROM n");
    }
    // The limit is 40 * 1,048,576 = 41,943,040 bytes. The paths fall just short of it, and
    // SQLite's record and page overhead carries the file past it.
    ASSERT_GT(fs::file_size(storetest::databaseFile()), uintmax_t(40) << 20);
    std::vector<std::string> reports;
    // Declared outside the watched block because the mail's outbox folder is needed after the
    // watch has ended.
    std::shared_ptr<MFMailComposeViewController> mail;
    {
        // The watch starts after the rows are inserted, so that slow work on the test's own thread
        // is not reported as a stall.
        testsupport::InProcessMainLoopWatch watch;
        // If the watch were off, the empty report list at the end would prove nothing.
        ASSERT_TRUE(watch.on());
        // errorLogMail() makes its tap as a named block of the loop, so the watch times the tap's
        // handler as well as what the loop runs afterwards.
        mail = errorLogMail();
        ASSERT_TRUE(mail);
        for (const auto &attachment : mail->attachments()) {
            // An attachment carries either its bytes or a path. Here it must be the path, so that
            // a large database is not read into memory for the mail.
            EXPECT_TRUE(attachment.data.empty()) << attachment.fileName << " is held in memory";
            EXPECT_FALSE(attachment.path.empty()) << attachment.fileName;
        }
        ASSERT_TRUE(mail->simulateSend());
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !mail->outboxFolder().empty(); }, 300));
        // The reports are taken while the watch still exists, and after the outbox is written, so
        // they cover the sending too.
        reports = watch.reports();
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
    storetest::RawDatabase copy((fs::path(mail->outboxFolder()) / "app_0.log").string());
    // Compacting must lose no row: all 40000 inserted above are in the copy.
    EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM history"), 40000);
}

TEST_P(AboutScreen, AnActionClosesTheMasterListShownOverTheViewer)
{
    if (!pad())
        GTEST_SKIP() << "the split view is the iPad's";
    // The fixture's About screen sits in a plain navigation stack, so the test builds a split view
    // of its own in a second window, with another About list as its master.
    auto split = std::make_shared<UISplitViewController>();
    auto list = std::make_shared<AboutViewController>(UITableViewStyle::Grouped);
    auto detail = std::make_shared<UIViewController>();
    split->setViewControllers({UINavigationController::create(list), detail});
    list->setSplitViewController(split);
    list->setDetailViewController(detail);
    auto splitWindow = std::make_shared<UIWindow>();
    splitWindow->setRootViewController(split);
    splitWindow->makeKeyAndVisible();
    // In portrait the split view hides its master list behind a bar button. The layout has to run
    // before that button can be tapped.
    split->layoutSubviewsForInterfaceOrientationAnimated(UIInterfaceOrientation::Portrait, false);
    ASSERT_TRUE(split->masterBarButtonItem());
    ASSERT_TRUE(split->masterBarButtonItem()->simulateTap());
    // The popover must be seen open first, or finding it closed after the action would mean
    // nothing.
    ASSERT_TRUE(split->masterPopover() && split->masterPopover()->isPopoverVisible());
    MFMailComposeViewController::setCanSendMailForTesting(false);
    // This is row 1.2, Send Feedback. With mail switched off it cannot bring up a mail sheet, yet
    // the master list must close all the same.
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath{1, 2});
    EXPECT_FALSE(split->masterPopover()->isPopoverVisible());
    // The header row is not an action: the list stays.
    split->masterBarButtonItem()->simulateTap();
    // The popover was closed by the action above, so the bar button opens it again before the
    // header row is selected.
    list->tableViewDidSelectRowAtIndexPath(*list->tableView(), NSIndexPath{0, 0});
    EXPECT_TRUE(split->masterPopover()->isPopoverVisible());
}

TEST_P(AboutScreen, MoreAppsWithNothingStoredShowsAnEmptyList)
{
    drive("tap More Apps\n");
    // The cast doubles as the check that the tap pushed the list: with another screen on top it
    // gives null.
    auto list = std::dynamic_pointer_cast<ADListViewController>(root->nav->topViewController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->ads().empty());
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
}

TEST_P(AboutScreen, HelpLoadsThePageEachTimeItIsShown)
{
    MakerInfo::shared().helpURL = "https://help.mordax.example/mordax/help/help_main.php";
    auto help = std::make_shared<HelpViewController>();
    auto nav = UINavigationController::create(help);
    // The page is requested as part of being shown, so the request can be checked straight after
    // this call without running the loop.
    root->presentViewControllerAnimatedCompletion(nav, true);
    auto web = help->helpWebView();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->request(), MakerInfo::shared().helpURL);
    // The loading view's superview tells the state: it lies on the web view while a page loads and
    // has none once the load has finished.
    EXPECT_EQ(help->loadingView()->superview(), web);
    EXPECT_TRUE(web->simulateFinishLoad());
    EXPECT_FALSE(help->loadingView()->superview());
    std::string out = drive("button Done\n");
    // Done has to be accepted by the console and must really close the screen, since the same
    // controller is presented a second time below.
    EXPECT_EQ(refused, 0) << out;
    EXPECT_FALSE(root->presentedViewController());
    root->presentViewControllerAnimatedCompletion(nav, true);
    // The web view is the same object as before, so a second entry in its history means the page
    // was requested again and not just shown from the first load.
    EXPECT_EQ(web->requestHistory().size(), 2u);
    // A failed load leaves the overlay until Done.
    EXPECT_TRUE(web->simulateFailLoad(platform::makeError("NSURLErrorDomain", -1009, "offline")));
    EXPECT_EQ(help->loadingView()->superview(), web);
    // Puts back the shared help address, which would otherwise stay changed for later tests in
    // this process.
    MakerInfo::reset();
}

// Each test of the fixture runs once as a phone and once as a pad; the master list test skips
// itself on the phone.
INSTANTIATE_TEST_SUITE_P(Idioms, AboutScreen,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace shelltest
