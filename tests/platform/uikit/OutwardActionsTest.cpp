/*
 * Drives the screens that hand a user's data on (mail, web view, Open In, print, activity sheet)
 * with simulated taps, and checks what they write and what their delegates hear. Sends and choices
 * finish through the main loop, so a test starts one, runs the loop until a log or a folder shows
 * the end, and then reads the result. Hand-overs land in numbered folders of Outbox under a home
 * directory made for each test, which is why exact folder numbers can be expected. Small delegate
 * classes turn callbacks into lists, so that order and repetition can be compared.
 */
#include "UIKitFixture.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "tests/support/common/UserFileCases.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives each test a home directory of its own. The process id and the test's name are part of the
// path, so tests running side by side do not share an Outbox and the numbering starts at 1 in
// each.
class OutwardActionsTest : public UIKitTest {
protected:
    void SetUp() override
    {
        UIKitTest::SetUp();
        home = fs::temp_directory_path() / ("uikit-outward-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(home);
        // Has to come before a test sends anything, since the Outbox is looked for under this
        // home.
        platform::Container::shared().setHome(home.string());
    }
    void TearDown() override
    {
        // The shared container outlives the test, so it lets go of the directory before that is
        // deleted.
        platform::Container::shared().resetHome();
        fs::remove_all(home);
        UIKitTest::TearDown();
    }
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison and not as an exception.
    static std::string read(const fs::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path home;
};

// Keeps every result in order, so a test can tell one report from two, while the error is that of
// the latest report only.
class MailLog : public MFMailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController &, MFMailComposeResult r,
                                                       const platform::OptError &e) override
    {
        results.push_back(r);
        error = e;
    }
    std::vector<MFMailComposeResult> results;
    platform::OptError error;
};

TEST_F(OutwardActionsTest, ASentMailIsWrittenToTheOutboxWithItsAttachments)
{
    auto log = std::make_shared<MailLog>();
    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->setMailComposeDelegate(log);
    // Written as it stands, the line break would start a header line of its own. Each of its two
    // characters becomes a space, which gives the two spaces expected in the message below.
    mail->setSubject("Report\r\nBcc: someone@example.org");
    mail->setToRecipients({"anna@example.org"});
    mail->setMessageBodyIsHTML("Hello", false);
    // Only the last part of the name is kept: the file becomes report.pdf inside the outbox
    // folder.
    mail->addAttachmentDataMimeTypeFileName({'%', 'P', 'D', 'F'}, "application/pdf", "../../etc/report.pdf");
    // The same name again must not overwrite the first attachment. As the second one it is stored
    // as 2-report.pdf.
    mail->addAttachmentDataMimeTypeFileName({'a'}, "text/plain", "report.pdf");
    // This name points to a parent folder and leaves nothing to call a file, so the plain name
    // "attachment" is used.
    mail->addAttachmentDataMimeTypeFileName({'b'}, "text/plain", "..");
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    root->presentViewControllerAnimatedCompletion(mail, true);

    ASSERT_TRUE(mail->simulateSend());
    // Written on a worker behind "Preparing...": the delegate hears when
    // it is whole.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !log->results.empty(); }, 60));
    EXPECT_EQ(fs::path(mail->outboxFolder()), home / "Outbox" / "1");
    EXPECT_EQ(read(home / "Outbox" / "1" / "report.pdf"), "%PDF");
    EXPECT_EQ(read(home / "Outbox" / "1" / "2-report.pdf"), "a");
    EXPECT_EQ(read(home / "Outbox" / "1" / "attachment"), "b");
    EXPECT_FALSE(fs::exists(home / "etc"));
    auto message = read(home / "Outbox" / "1" / "message.txt");
    EXPECT_NE(message.find("To: anna@example.org\n"), std::string::npos) << message;
    EXPECT_NE(message.find("Subject: Report  Bcc: someone@example.org\n"), std::string::npos) << message;
    // The text may stay inside the subject, but no line of the message may begin with it.
    EXPECT_EQ(message.find("\nBcc:"), std::string::npos) << message;
    EXPECT_EQ(log->results, (std::vector<MFMailComposeResult>{MFMailComposeResult::Sent}));
    mail->simulateCancel(); // finished already: told once
    EXPECT_EQ(log->results.size(), 1u);

    // Has no delegate and is not presented; sending works all the same.
    auto second = std::make_shared<MFMailComposeViewController>();
    ASSERT_TRUE(second->simulateSend());
    // Without a delegate to listen to, the folder's path is the sign of the end: it stays empty
    // until the mail is written.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !second->outboxFolder().empty(); }, 60));
    EXPECT_EQ(fs::path(second->outboxFolder()), home / "Outbox" / "2");
}

TEST_F(OutwardActionsTest, TheComposeScreenHasCancelAndSend)
{
    auto log = std::make_shared<MailLog>();
    auto mail = std::make_shared<MFMailComposeViewController>();
    mail->setMailComposeDelegate(log);
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    root->presentViewControllerAnimatedCompletion(mail, true);
    // The composer is a navigation controller, and the buttons belong to the page on top of it.
    auto page = mail->topViewController();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->navigationItem().leftBarButtonItem()->title(), "Cancel");
    EXPECT_TRUE(page->navigationItem().leftBarButtonItem()->simulateTap());
    EXPECT_EQ(log->results, (std::vector<MFMailComposeResult>{MFMailComposeResult::Cancelled}));
    // A cancelled mail does not use up a folder number either.
    EXPECT_FALSE(fs::exists(home / "Outbox" / "1"));
    MFMailComposeViewController::setCanSendMailForTesting(false);
    EXPECT_FALSE(MFMailComposeViewController::canSendMail());
}

// Writes each callback as one line of text in a single list, so the order across different
// callbacks can be checked. It refuses addresses that begin with "blocked:" and lets the others
// load.
class WebLog : public UIWebViewDelegate {
public:
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView &, const std::string &url, UIWebViewNavigationType) override
    {
        events.push_back("should " + url);
        // Searching backwards from position 0 can match only at the very start: "blocked:x" gives
        // 0 and is refused, while an address without that prefix gives npos and is allowed.
        return url.rfind("blocked:", 0) != 0;
    }
    void webViewDidStartLoad(UIWebView &) override { events.push_back("start"); }
    void webViewDidFinishLoad(UIWebView &) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(UIWebView &, const platform::Error &e) override { events.push_back("fail " + e.localizedDescription); }
    std::vector<std::string> events;
};

TEST_F(OutwardActionsTest, WebViewRecordsRequestsAndTestsFinishOrFailThem)
{
    auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    web->loadRequest("file:///docs/help.html");
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(web->request(), "file:///docs/help.html");
    EXPECT_TRUE(web->simulateFinishLoad());
    // The load has ended already, so there is nothing left to finish and no second "finish" in the
    // log.
    EXPECT_FALSE(web->simulateFinishLoad());
    // The delegate is asked and says no, so the log gets a "should" line without a "start".
    EXPECT_FALSE(web->simulateTapLink("blocked:x"));
    EXPECT_TRUE(web->simulateTapLink("https://example.org/"));
    EXPECT_TRUE(web->simulateFailLoad(platform::makeError("NSURLErrorDomain", -1009, "offline")));
    EXPECT_EQ(log->events, (std::vector<std::string>{"should file:///docs/help.html", "start", "finish", "should blocked:x",
                                                     "should https://example.org/", "start", "fail offline"}));
    // The two requests that were allowed; the blocked link is not part of the history.
    EXPECT_EQ(web->requestHistory().size(), 2u);
}

// Runs four addresses through a fresh web view each: a readable file, a missing file, a directory
// and a web address. Only the missing file and the directory are expected to fail, each with its
// own message.
TEST_F(OutwardActionsTest, WebViewFailsFileURLsThatNameNoReadableFileOnTheMainQueue)
{
    auto readable = home / "page.html";
    std::ofstream(readable) << "<p>hi</p>";
    struct Case {
        std::string url;
        std::vector<std::string> events; // after the main queue has run
    };
    const std::vector<Case> cases = {
        {"file://" + readable.string(), {"start"}},
        {"file://" + (home / "missing.html").string(), {"start", "fail The requested URL was not found on this server."}},
        {"file://" + home.string() + "/", {"start", "fail You do not have permission to access the requested resource."}},
        {"https://example.org/", {"start"}},
    };
    for (const auto &c : cases) {
        auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
        auto log = std::make_shared<WebLog>();
        web->setDelegate(log);
        web->loadRequest(c.url);
        // Never inside the call: the delegate is told as the platform tells it.
        EXPECT_EQ(log->events.size(), 2u) << c.url;
        EXPECT_TRUE(web->isLoading()) << c.url;
        // The question to the delegate comes first in every case. For the missing file the full
        // list is "should", "start" and "fail", three events.
        std::vector<std::string> expected{"should " + c.url};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        // The failure comes through the main queue once the page was looked
        // at on a worker; what follows a page that loads may come as well.
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return log->events.size() >= expected.size(); }, 30)) << c.url;
        // Compares only as many events as expected, because a page that loads may already have
        // added its "finish". The two cases without a failure expect two events and have them
        // already, so their wait ends at once.
        EXPECT_EQ(std::vector<std::string>(log->events.begin(), log->events.begin() + long(expected.size())), expected)
            << c.url;
        // More than one event in the case means that it fails, and a failed load is over. The
        // other cases may or may not still be loading here, so nothing is asked of them.
        if (c.events.size() > 1) EXPECT_FALSE(web->isLoading()) << c.url;
    }
}

// The first request is replaced before the main loop has run, so its failure is still on the way
// when the second one starts. An answer that is not tied to its own request would end the wrong
// load.
TEST_F(OutwardActionsTest, WebViewFailureOfAnEarlierFileRequestDoesNotReachALaterOne)
{
    auto readable = home / "page.html";
    std::ofstream(readable) << "<p>hi</p>";
    auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    web->loadRequest("file://" + (home / "missing.html").string());
    web->loadRequest("file://" + readable.string());
    // The later load ends as its own answer says: it finishes.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !web->isLoading(); }, 60));
    // Runs what is still queued, so that a late failure of the first request would be in the log
    // before it is examined.
    platform::MainLoop::drain();
    EXPECT_EQ(log->events.back(), "finish");
    EXPECT_EQ(web->pageLines(), (std::vector<std::string>{"hi"}));
    // Both requests did start; it is only the end of the first that goes unreported.
    EXPECT_EQ(std::count(log->events.begin(), log->events.end(), "start"), 2);
    EXPECT_EQ(std::count_if(log->events.begin(), log->events.end(), [](const std::string &e) { return e.rfind("fail", 0) == 0; }), 0);
}

// A file larger than the web view reads is refused by the size of the file
// opened, also when the page's name is a small link to it.
TEST_F(OutwardActionsTest, WebViewRefusesAFileOverItsBoundAlsoBehindALink)
{
    const auto large = home / "large.txt";
    std::ofstream(large) << "x";
    // 16 x 1024 x 1024 + 1 = 16777217 bytes, a single byte over 16 MiB. Growing the file this way
    // spares the test writing that much text.
    fs::resize_file(large, (16u << 20) + 1);
    // A link's own size is just the length of the path it holds, so a check that looked at the
    // link and not at its target would let the large file through.
    fs::create_symlink(large, home / "link.txt");
    std::ofstream(home / "small.txt") << "small text";
    const struct {
        const char *name;
        const char *failure; // empty: the page shows
    } cases[] = {{"large.txt", "the file is too large to show"},
                 {"link.txt", "the file is too large to show"},
                 {"small.txt", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto web = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
        auto log = std::make_shared<WebLog>();
        web->setDelegate(log);
        web->loadRequest("file://" + (home / c.name).string());
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !web->isLoading(); }, 60));
        // The first character decides: an empty failure text begins with the terminating zero and
        // selects "finish".
        EXPECT_EQ(log->events.back(), *c.failure ? std::string("fail ") + c.failure : "finish");
        if (!*c.failure) EXPECT_EQ(web->pageLines(), (std::vector<std::string>{"small text"}));
    }
}

TEST_F(OutwardActionsTest, OpenInPrintAndActivityAreRecorded)
{
    auto file = home / "Documents" / "a.pdf";
    fs::create_directories(file.parent_path());
    // The file has to exist with some content, since Open In and Print both copy it to the Outbox.
    std::ofstream(file) << "%PDF-1.4";
    auto url = "file://" + file.string();

    auto doc = UIDocumentInteractionController::interactionControllerWithURL(url);
    EXPECT_EQ(doc->name(), "a.pdf");
    EXPECT_TRUE(doc->presentOpenInMenuFromRectInViewAnimated(CGRectZero, nullptr, true));
    EXPECT_TRUE(doc->simulateChooseApplication("Files"));
    // The menu closes with the choice, while the copy goes on and is waited for next.
    EXPECT_FALSE(doc->isMenuVisible());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return fs::exists(home / "Outbox" / "1"); }, 60));
    // With no application to offer, the menu is not shown and the call says so.
    UIDocumentInteractionController::setApplicationsForTesting({});
    EXPECT_FALSE(doc->presentOpenInMenuFromRectInViewAnimated(CGRectZero, nullptr, true));
    // Two entries: the offer that found no application is recorded like the one that was shown.
    EXPECT_EQ(UIDocumentInteractionController::offeredURLs(), (std::vector<std::string>{url, url}));

    auto &printer = UIPrintInteractionController::sharedPrintController();
    EXPECT_TRUE(UIPrintInteractionController::canPrintURL(url));
    EXPECT_FALSE(UIPrintInteractionController::canPrintURL("file://" + (home / "a.mkv").string()));
    printer.printInfo.jobName = "a.pdf";
    printer.printingItem = url;
    bool completed = false;
    EXPECT_TRUE(printer.presentAnimatedCompletionHandler(true, [&](UIPrintInteractionController &, bool c, const platform::OptError &) { completed = c; }));
    EXPECT_TRUE(printer.simulatePrint());
    // Set by the handler only if the job was printed, so a cancelled print would let this wait run
    // out.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return completed; }, 60));
    ASSERT_EQ(printer.printJobs().size(), 1u);
    EXPECT_EQ(printer.printJobs()[0].jobName, "a.pdf");

    auto activity = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{{"", url, {}, nullptr}});
    // Written out as a string here, where the test below uses the named constant for the same kind
    // of exclusion.
    activity->setExcludedActivityTypes({"com.apple.UIKit.activity.AssignToContact"});
    std::string chosen;
    activity->setCompletionHandler([&](const std::string &type, bool done) { chosen = done ? type : "cancelled"; });
    // An excluded activity cannot be completed, and the handler is not called for it: the text is
    // still empty when the next wait begins.
    EXPECT_FALSE(activity->simulateComplete("com.apple.UIKit.activity.AssignToContact", true));
    EXPECT_TRUE(activity->simulateComplete("com.apple.UIKit.activity.Mail", true));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !chosen.empty(); }, 60));
    EXPECT_EQ(chosen, "com.apple.UIKit.activity.Mail");
    // The sheet was completed above and cannot be ended a second time, not even by a cancel.
    EXPECT_FALSE(activity->simulateComplete("", false));
}

// Both callbacks go into one list, because the test has to see that the menu's dismissal comes
// before the report of the copy.
class OpenInLog : public UIDocumentInteractionControllerDelegate {
public:
    void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController &,
                                                                 const std::string &application) override
    {
        events.push_back("sent " + application);
    }
    void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController &) override
    {
        events.push_back("dismissed");
    }
    std::vector<std::string> events;
};

// The menu, the print options and the activity sheet each show their
// choices and can be chosen or cancelled; a choice writes what it hands over
// to a new Outbox folder, a cancel writes nothing, and each can be shown
// again afterwards.
TEST_F(OutwardActionsTest, MenuPrintOptionsAndActivitySheetAreChosenOrCancelledFromTheirScreens)
{
    auto file = home / "Documents" / "report.pdf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "%PDF-1.4 report";
    const auto url = "file://" + file.string();
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    // Names of the folders in the Outbox, or none while it does not exist. Directory entries come
    // in no fixed order, so they are sorted for the comparison.
    auto outbox = [&] {
        std::vector<std::string> names;
        if (fs::exists(home / "Outbox"))
            for (auto &e : fs::directory_iterator(home / "Outbox")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    // "Open In": the applications and Cancel; Cancel writes nothing.
    UIDocumentInteractionController::setApplicationsForTesting({"Files", "Reader"});
    auto doc = UIDocumentInteractionController::interactionControllerWithURL(url);
    auto log = std::make_shared<OpenInLog>();
    doc->setDelegate(log);
    ASSERT_TRUE(doc->presentOpenInMenuFromRectInViewAnimated(CGRectZero, root->view(), true));
    // The top dialog is known only by its base class; the cast also proves that the menu is an
    // action sheet.
    auto menu = std::dynamic_pointer_cast<UIActionSheet>(UIDialogView::topDialog());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), "Open In: report.pdf");
    EXPECT_EQ(menu->shownButtonTitles(), (std::vector<std::string>{"Files", "Reader", "Cancel"}));
    ASSERT_TRUE(menu->simulateTapButtonWithTitle("Cancel"));
    EXPECT_FALSE(doc->isMenuVisible());
    EXPECT_FALSE(UIDialogView::topDialog());
    EXPECT_EQ(log->events, (std::vector<std::string>{"dismissed"}));
    EXPECT_TRUE(outbox().empty());
    // Shown again and chosen: the file goes to Outbox/1.
    ASSERT_TRUE(doc->presentOpenInMenuFromRectInViewAnimated(CGRectZero, root->view(), true));
    ASSERT_TRUE(UIDialogView::topDialog()->simulateTapButtonWithTitle("Reader"));
    // The menu closes at once; the delegate hears when the copy is whole.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return log->events.size() == 3; }, 60));
    // One "dismissed" from the cancelled menu, then "dismissed" and "sent Reader" from the chosen
    // one: a choice closes the menu too, and the delegate is told so before the copy is done.
    EXPECT_EQ(log->events, (std::vector<std::string>{"dismissed", "dismissed", "sent Reader"}));
    EXPECT_FALSE(UIDialogView::topDialog());
    EXPECT_EQ(read(home / "Outbox" / "1" / "report.pdf"), "%PDF-1.4 report");
    // "%PDF-1.4" is 8 characters, the space 1 and "report" 6, which makes the 15 bytes of the
    // record.
    EXPECT_EQ(read(home / "Outbox" / "1" / "handover.txt"), "Action: Open In\nTo: Reader\nFile: report.pdf (15 bytes)\n");

    // Print: Cancel completes uncompleted and writes nothing; a second
    // print is offered and prints.
    auto &printer = UIPrintInteractionController::sharedPrintController();
    // There is one printer for the whole process, so it is cleared of anything left by an earlier
    // use before its jobs are counted.
    printer.reset();
    printer.printInfo.jobName = "report.pdf";
    printer.printingItem = url;
    std::vector<bool> completions;
    auto record = [&](UIPrintInteractionController &, bool done, const platform::OptError &) { completions.push_back(done); };
    ASSERT_TRUE(printer.presentAnimatedCompletionHandler(true, record));
    // The refused call does not run its handler: only the cancel and the print are counted in the
    // completions below.
    EXPECT_FALSE(printer.presentAnimatedCompletionHandler(true, record)) << "refused while shown";
    auto options = UIDialogView::topDialog();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->title(), "Print: report.pdf");
    EXPECT_EQ(options->shownButtonTitles(), (std::vector<std::string>{"Print", "Cancel"}));
    ASSERT_TRUE(options->simulateTapButtonWithTitle("Cancel"));
    EXPECT_FALSE(printer.isPresented());
    ASSERT_TRUE(printer.presentAnimatedCompletionHandler(true, record));
    ASSERT_TRUE(UIDialogView::topDialog()->simulateTapButtonWithTitle("Print"));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return completions.size() == 2; }, 60));
    // The cancel completes with false and the print with true, in that order.
    EXPECT_EQ(completions, (std::vector<bool>{false, true}));
    EXPECT_FALSE(UIDialogView::topDialog());
    ASSERT_EQ(printer.printJobs().size(), 1u);
    // Folder 2 follows Open In's folder 1, so the cancelled print in between took no number.
    EXPECT_EQ(read(home / "Outbox" / "2" / "report.pdf"), "%PDF-1.4 report");
    EXPECT_NE(read(home / "Outbox" / "2" / "handover.txt").find("Action: Print\nJob: report.pdf\n"), std::string::npos);
    // Options dropped without a word (every dialog closed at once) do not
    // hold the printer.
    ASSERT_TRUE(printer.presentAnimatedCompletionHandler(true, record));
    UIDialogView::dismissAllWithoutCallbacks();
    EXPECT_TRUE(printer.presentAnimatedCompletionHandler(true, record));
    // The options accepted on the line above were neither chosen nor cancelled, so the shared
    // printer is cleared before the next part.
    printer.reset();

    // The activity sheet: a button per activity not excluded, and Cancel.
    auto makeSheet = [&](std::vector<std::string> &results) {
        auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{{"", "", {'J', 'P', 'G'}, nullptr}});
        sheet->setExcludedActivityTypes({UIActivityTypeAssignToContact});
        sheet->setCompletionHandler([&results](const std::string &type, bool done) { results.push_back(done ? type : "cancelled"); });
        root->presentViewControllerAnimatedCompletion(sheet, true);
        // Lets whatever the presentation queued run before the sheet's buttons are read or tapped.
        platform::MainLoop::drain();
        return sheet;
    };
    // Looks only at the buttons placed directly in the sheet's view, in the order of its subviews,
    // and passes over any other view.
    auto titles = [](const UIViewControllerPtr &vc) {
        std::vector<std::string> out;
        for (auto &v : vc->view()->subviews())
            if (auto b = std::dynamic_pointer_cast<UIButton>(v)) out.push_back(b->currentTitle());
        return out;
    };
    // Gives false if no button has the title, so the assertion around the call also catches a
    // missing button.
    auto tap = [](const UIViewControllerPtr &vc, const std::string &title) {
        for (auto &v : vc->view()->subviews())
            if (auto b = std::dynamic_pointer_cast<UIButton>(v); b && b->currentTitle() == title) return b->simulateTap();
        return false;
    };
    std::vector<std::string> results;
    auto sheet = makeSheet(results);
    // Assigning to a contact is missing from the row because makeSheet excludes it.
    EXPECT_EQ(titles(sheet), (std::vector<std::string>{"Mail", "Twitter", "Facebook", "Print", "Copy", "Save Image", "Cancel"}));
    ASSERT_TRUE(tap(sheet, "Cancel"));
    platform::MainLoop::drain();
    EXPECT_EQ(results, (std::vector<std::string>{"cancelled"}));
    // A cancel takes the sheet off the screen as well, which leaves the root free to present the
    // next one.
    EXPECT_FALSE(root->presentedViewController());
    sheet = makeSheet(results);
    ASSERT_TRUE(tap(sheet, "Copy"));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return results.size() == 2; }, 60));
    EXPECT_EQ(results, (std::vector<std::string>{"cancelled", UIActivityTypeCopyToPasteboard}));
    EXPECT_FALSE(root->presentedViewController());
    // The item has no name to go by, so its file is named by its position: item1.
    EXPECT_EQ(read(home / "Outbox" / "3" / "item1"), "JPG");
    EXPECT_EQ(read(home / "Outbox" / "3" / "handover.txt"), "Action: Share\nTo: Copy\nFile: item1 (3 bytes)\n");
    // Three completed hand-overs, three folders; the three cancelled screens left none.
    EXPECT_EQ(outbox(), (std::vector<std::string>{"1", "2", "3"}));
}

// A file cut short after the user chose to hand it over (another program
// truncating it while it is copied) is no whole hand-over: Open In, Share,
// Print and Mail each fail aloud and leave nothing in the outbox, never a
// torn copy whose record gives the size the file had.
TEST_F(OutwardActionsTest, AFileCutShortWhileItIsHandedOverIsRefusedAndLeavesNothing)
{
    const auto file = home / "Documents" / "big.bin";
    fs::create_directories(file.parent_path());
    const auto url = "file://" + file.string();
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    // Collects the failures told to the user. It is filled by reference from the reporter set
    // next, so it must live longer than that reporter.
    std::vector<std::string> reported;
    setHandoverFailureReporter([&](const platform::Error &error) { reported.push_back(error.localizedDescription); });
    // Takes the reporter away however the test ends, also when an assertion returns early. Being
    // declared after the list, it is destroyed first, so the reporter is gone before the list it
    // writes to.
    struct Reset {
        ~Reset() { setHandoverFailureReporter({}); }
    } reset;
    auto mailLog = std::make_shared<MailLog>();
    // Kept outside the case that makes it, so the composer is still there after that function
    // returns and its send is coming to an end.
    std::shared_ptr<MFMailComposeViewController> mail;
    // Set to true when the handler reports that the action was not completed, so true here stands
    // for the expected failure.
    bool shared = false, printed = false;
    const struct {
        const char *what;
        // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves
        // only this function, and the loop below still goes on.
        std::function<void()> start;
        std::function<bool()> ended;
    } cases[] = {
        {"open in",
         [&] {
             auto doc = UIDocumentInteractionController::interactionControllerWithURL(url);
             ASSERT_TRUE(doc->presentOpenInMenuFromRectInViewAnimated(CGRectZero, root->view(), true));
             ASSERT_TRUE(doc->simulateChooseApplication("Files"));
         },
         [&] { return reported.size() == 1; }},
        {"share",
         [&] {
             auto activity = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{{"", url, {}, nullptr}});
             activity->setCompletionHandler([&](const std::string &, bool done) { shared = !done; });
             ASSERT_TRUE(activity->simulateComplete("com.apple.UIKit.activity.Mail", true));
         },
         [&] { return shared && reported.size() == 1; }},
        {"print",
         [&] {
             auto &printer = UIPrintInteractionController::sharedPrintController();
             printer.reset();
             printer.printInfo.jobName = "big.bin";
             printer.printingItem = url;
             ASSERT_TRUE(printer.presentAnimatedCompletionHandler(
                 true, [&](UIPrintInteractionController &, bool done, const platform::OptError &) { printed = !done; }));
             ASSERT_TRUE(printer.simulatePrint());
         },
         [&] { return printed && reported.size() == 1; }},
        {"mail",
         [&] {
             mail = std::make_shared<MFMailComposeViewController>();
             mail->setMailComposeDelegate(mailLog);
             // Gives a path and not the bytes, so the mail has a file to open that can be cut
             // short like the others.
             mail->addAttachmentFileMimeTypeFileName(file.string(), "application/octet-stream", "big.bin");
             ASSERT_TRUE(mail->simulateSend());
         },
         [&] { return !mailLog->results.empty(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases wait for exactly one report, so those of the previous case must not be counted
        // again.
        reported.clear();
        // Written anew for each case, because the previous one left the file cut short. It is 4 <<
        // 20 = 4194304 bytes long, far more than the 100000 it is cut to.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4 << 20, 'x');
        {
            // Has to be in place before the hand-over starts, since it acts when the file is
            // opened.
            testsupport::CutShortAfterOpen cut(file.string(), 100000);
            c.start();
            // Proves that the cut did take place. Without this, a hand-over that failed for some
            // other reason would pass the test.
            EXPECT_TRUE(cut.cut());
        }
        ASSERT_TRUE(platform::MainLoop::runUntil(c.ended, 60));
        // Runs what is still queued, so that late work shows before the outbox is examined.
        platform::MainLoop::drain();
        // The Outbox folder itself may exist but must hold nothing. Existence is asked first,
        // because is_empty throws for a path that is not there.
        EXPECT_FALSE(fs::exists(home / "Outbox") && !fs::is_empty(home / "Outbox"));
    }
    // Only the mail case uses this log, so there is exactly one result, and it is Failed, not
    // Sent.
    EXPECT_EQ(mailLog->results, (std::vector<MFMailComposeResult>{MFMailComposeResult::Failed}));
    // The failed print is not recorded as a job either.
    EXPECT_TRUE(UIPrintInteractionController::sharedPrintController().printJobs().empty());
}

} // namespace
