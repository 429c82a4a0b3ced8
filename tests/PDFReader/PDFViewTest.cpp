// The PDF viewer: the password flow, which pages are held and which slot is
// shown, taps on links and strips, double taps, swipes, the page bar,
// bookmarks, saving, broken files and what the console shows.
#include "PDFReaderFixture.h"

#include "platform/console/Console.h"
#include "platform/foundation/FileManager.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/support/common/TestFiles.h"
#include "util/LocalizedUtils.h"

#include <cstdio>
#include <sstream>

using namespace pdfreadertest;
using namespace platform;

namespace {

using PDFViewTest = PDFReaderTest;

// The page numbers are the keys of contentViews, taken in its own order, which the tests expect to
// be ascending. The view must have a controller, so call this only after checking for one.
std::vector<int> heldPages(const PDFView &view)
{
    std::vector<int> pages;
    for (auto &[page, pageView] : view.pdfReaderViewCtrl()->contentViews()) pages.push_back(page);
    return pages;
}

// The slot counts from 0 among the held pages and is not a page number: with pages 2, 3 and 4 held
// at width 300, offset 300 gives slot 1, which is page 3. The cast cuts off fractions, so an
// offset between two slots gives the left one.
int visibleSlot(const PDFView &view)
{
    auto scroll = view.pdfReaderViewCtrl()->scrollView();
    return int(scroll->contentOffset().x / scroll->frame().size.width);
}

// A well-formed PDF whose page tree holds no page (poppler opens it).
std::string writeZeroPagePdf(const std::string &path)
{
    std::string out = "%PDF-1.4\n";
    // The cross-reference table lists the byte position of each object, so positions are collected
    // while the text grows.
    std::vector<size_t> offsets;
    for (const char *object : {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
                               "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"}) {
        // Taken before the object is added, when the size is where it will start: 9 for the first
        // one, just after the header line.
        offsets.push_back(out.size());
        out += object;
    }
    // Also taken before the table is added, since startxref has to point at the table's first
    // byte.
    const size_t xref = out.size();
    // Three entries from number 0: the fixed entry that heads the free list, then the two objects.
    out += "xref\n0 3\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, which the ten padded digits and the space before the
        // line break provide. The first object's entry reads "0000000009 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // The call returns an error, so false means that the file was written.
    EXPECT_FALSE(fs::writeFileAtomically(path, out));
    return path;
}

// Null when no dialog is up, and also when the top dialog is not an alert view.
std::shared_ptr<UIAlertView> topAlert() { return std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog()); }

// Each call renders with a new console, so the text shows the interface as it is now. The stream
// is declared first because it has to outlive the console that refers to it.
std::string consoleScreen()
{
    std::ostringstream out;
    Console console(out);
    return console.render();
}

TEST_F(PDFViewTest, EmptyUserPasswordOpensWithoutAPrompt)
{
    // The file is encrypted, but its user password is empty, so it can be opened without asking.
    auto path = fx::encryptedCopy(pdf("plain.pdf"), docs + "/open.pdf", "");
    auto view = open(path);
    EXPECT_FALSE(UIDialogView::topDialog());
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    EXPECT_EQ(view->pdfReaderViewCtrl()->currentPage(), 1);
    EXPECT_EQ(view->pdfDocument()->pageCount(), 3);
}

TEST_F(PDFViewTest, WrongPasswordAsksAgainThenTheRightOneOpensAndIsNeverKept)
{
    // A string that no other text on the screen or in the record will hold by chance, so a search
    // for it can be relied on.
    const std::string secret = "Sesame-4711-x";
    auto path = fx::encryptedCopy(pdf("plain.pdf"), docs + "/locked.pdf", secret);
    auto view = open(path);
    // open returns as soon as a dialog is up, so having no controller here means that the document
    // still waits for its password.
    ASSERT_FALSE(view->pdfReaderViewCtrl());
    auto prompt = topAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), LocalizedUtils::localizedStringForKeyComment("pdfreader.password.title", "Password"));
    // The line above compares two results of the same lookup and would also hold if both gave back
    // the bare key; this rules that out.
    EXPECT_NE(prompt->title(), "pdfreader.password.title");
    EXPECT_EQ(prompt->message(), LocalizedUtils::localizedStringForKeyComment("pdfreader.password.message", ""));
    EXPECT_EQ(prompt->alertViewStyle(), UIAlertViewStyle::SecureTextInput);

    // The empty password is one of the wrong ones: it must lead to another prompt and not be taken
    // for a cancel.
    for (std::string wrong : {"nope", ""}) {
        prompt->textFieldAtIndex(0)->setText(wrong);
        ASSERT_TRUE(prompt->simulateTapButtonWithTitle(LocalizedUtils::localizedStringForKeyComment("ok", "OK")));
        EXPECT_FALSE(prompt->isVisible());
        EXPECT_FALSE(view->pdfReaderViewCtrl());
        // The new prompt is told from the old one by its pointer. Since prompt still holds the old
        // dialog, its address cannot be used again for the new one.
        ASSERT_TRUE(MainLoop::runUntil([&] { return topAlert() && topAlert() != prompt; }, 30)) << "asked again";
        prompt = topAlert();
        // From the second prompt on, the message says that the password was wrong.
        EXPECT_EQ(prompt->message(),
                  LocalizedUtils::localizedStringForKeyComment("pdfreader.password.error_message", ""));
    }
    prompt->textFieldAtIndex(0)->setText(secret);
    ASSERT_TRUE(prompt->simulateTapButtonWithTitle(LocalizedUtils::localizedStringForKeyComment("ok", "OK")));
    // The dialog has closed, but prompt keeps the object alive, so its field can still be looked
    // at.
    EXPECT_EQ(prompt->textFieldAtIndex(0)->text(), "") << "the typed password does not stay in the dialog";
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    // The controller exists as soon as the tap returns; its first page may need some turns of the
    // main loop to appear.
    ASSERT_TRUE(MainLoop::runUntil([&] { return view->pdfReaderViewCtrl()->isVisible(); }, 30));
    EXPECT_EQ(view->pdfReaderViewCtrl()->currentPage(), 1);
    EXPECT_TRUE(view->pdfReaderViewCtrl()->contentViews().at(1)->isPageLoaded());
    EXPECT_EQ(consoleScreen().find(secret), std::string::npos);

    settleThumbnails();
    root->view()->subviews().back()->removeFromSuperview(); // the view goes away and saves
    std::string state = testsupport::readFile(ReaderDocument::archiveFilePath(path));
    // readFile gives this text when it cannot read the file. Without the check, a missing record
    // would pass the two searches below.
    ASSERT_NE(state, "<unreadable>");
    EXPECT_EQ(state.find(secret), std::string::npos);
    // Looks for a part of the password too, in case the record holds it split or cut short.
    EXPECT_EQ(state.find("Sesame"), std::string::npos);
}

TEST_F(PDFViewTest, CancelLeavesTheViewEmpty)
{
    auto path = fx::encryptedCopy(pdf("plain.pdf"), docs + "/locked.pdf", "pw");
    auto view = open(path);
    auto prompt = topAlert();
    ASSERT_TRUE(prompt);
    // The right password is typed in before cancelling, so the view can stay empty only because of
    // the cancel.
    prompt->textFieldAtIndex(0)->setText("pw");
    ASSERT_TRUE(prompt->simulateTapButtonAtIndex(prompt->cancelButtonIndex()));
    MainLoop::drain();
    EXPECT_FALSE(UIDialogView::topDialog());
    EXPECT_FALSE(view->pdfReaderViewCtrl());
    EXPECT_FALSE(view->pdfDocument());
    EXPECT_TRUE(view->subviews().empty());
    // A document that was not opened leaves no record behind.
    EXPECT_FALSE(fs::existsAtPath(ReaderDocument::archiveFilePath(path)));
}

TEST_F(PDFViewTest, FilesThatDoNotOpenShowAnErrorNotAnEmptyView)
{
    std::string plain = pdf("plain.pdf");
    // Four kinds of failure: text under a PDF name, a file cut short, a path with no file, and a
    // well-formed file without pages. The last one can be parsed, so it has to be turned away by
    // its page count.
    for (std::string path : {container.dir().write("Documents/notes.pdf", "hello"), fx::truncatedCopy(plain, docs + "/cut.pdf"),
                             docs + "/missing.pdf", writeZeroPagePdf(docs + "/empty.pdf")}) {
        auto view = open(path);
        ASSERT_TRUE(MainLoop::runUntil([] { return topAlert() != nullptr; }, 30)) << path;
        auto alert = topAlert();
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_FALSE(alert->message().empty());
        EXPECT_FALSE(view->pdfReaderViewCtrl());
        // Nothing waits for a first page, and nothing can be bookmarked.
        EXPECT_EQ(consoleScreen().find("(opening)"), std::string::npos) << consoleScreen();
        EXPECT_FALSE(view->addOrDeleteBookmark(1));
        EXPECT_FALSE(fs::existsAtPath(ReaderDocument::archiveFilePath(path))) << path;
        // Closed here so that the alert awaited in the next round can only come from the next
        // file.
        UIDialogView::dismissAllWithoutCallbacks();
        view->removeFromSuperview();
    }
    // A stored record does not hide a file that has turned into junk.
    auto first = open(plain);
    ASSERT_TRUE(first->pdfReaderViewCtrl());
    settleThumbnails();
    // Leaving the window saves the record, so the second open finds a stored state for a file that
    // can no longer be read.
    first->removeFromSuperview();
    first.reset();
    ASSERT_FALSE(fs::writeFileAtomically(plain, "%PDF-1.4 but nothing else"));
    auto second = open(plain);
    ASSERT_TRUE(MainLoop::runUntil([] { return topAlert() != nullptr; }, 30));
    EXPECT_EQ(topAlert()->title(), "Error");
    EXPECT_FALSE(second->pdfReaderViewCtrl());
}

TEST_F(PDFViewTest, PageWindowAndVisibleSlot)
{
    // At most three pages are held, with the current one in the middle where there is room and the
    // window pushed inwards at either end. Of five pages, page 3 holds 2 to 4 and sits in slot 1,
    // while page 5 holds 3 to 5 and sits in slot 2.
    struct Case {
        int pages, page;
        std::vector<int> held;
        int slot;
    } cases[] = {
        {1, 1, {1}, 0},          {2, 1, {1, 2}, 0},       {2, 2, {1, 2}, 1},       {3, 1, {1, 2, 3}, 0},
        {3, 2, {1, 2, 3}, 1},    {3, 3, {1, 2, 3}, 2},    {5, 1, {1, 2, 3}, 0},    {5, 3, {2, 3, 4}, 1},
        {5, 5, {3, 4, 5}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, page " + std::to_string(c.page));
        // Each case has its own file name, because the record is stored by path and would carry
        // the page of one case into the next.
        std::string path = pdf("w" + std::to_string(c.pages) + "-" + std::to_string(c.page) + ".pdf",
                               {.pages = c.pages, .outline = false, .links = false});
        // The stored page is where the document opens.
        auto record = ReaderDocument::documentWithFilePathWithPassword(path, std::nullopt);
        ASSERT_TRUE(record);
        record->setPageNumber(c.page);
        // Has to be written before open, which reads the page from the stored record.
        record->saveReaderDocument();
        auto view = open(path);
        ASSERT_TRUE(view->pdfReaderViewCtrl());
        EXPECT_EQ(view->pdfReaderViewCtrl()->currentPage(), c.page);
        EXPECT_EQ(heldPages(*view), c.held);
        EXPECT_EQ(visibleSlot(*view), c.slot);
        // One view width for each held page: 300 for one page, 600 for two, and 900 for three or
        // more.
        EXPECT_EQ(view->pdfReaderViewCtrl()->scrollView()->contentSize().width, 300.0 * std::min(3, c.pages));
        // A page is placed by its index in the window, not by its number: with pages 3, 4 and 5
        // held, page 5 is at 300 * 2 = 600.
        for (auto &[page, pageView] : view->pdfReaderViewCtrl()->contentViews())
            EXPECT_EQ(pageView->frame().origin.x,
                      300.0 * double(std::find(c.held.begin(), c.held.end(), page) - c.held.begin()));
        EXPECT_GT(view->pdfDocument()->lastOpen(), 0);
        settleThumbnails();
        view->removeFromSuperview();
    }
}

TEST_F(PDFViewTest, GotoPageIgnoresPagesOutsideTheDocument)
{
    auto view = open(pdf("five.pdf", {.pages = 5}));
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    // Opening may already have reported pages, so the checks below count from here.
    size_t heard = log->bookmarkedFlags.size();
    // 0 and 6 are the nearest numbers outside 1 to 5. Each must leave the page alone and report
    // nothing to the delegate.
    for (int page : {0, 6, -1}) view->gotoPage(page);
    EXPECT_EQ(view->pdfReaderViewCtrl()->currentPage(), 1);
    EXPECT_EQ(log->bookmarkedFlags.size(), heard);
    view->gotoPage(5);
    EXPECT_EQ(view->pdfReaderViewCtrl()->currentPage(), 5);
    EXPECT_EQ(view->pdfDocument()->pageNumber(), 5);
    // One turn is reported exactly once.
    EXPECT_EQ(log->bookmarkedFlags.size(), heard + 1);
}

TEST_F(PDFViewTest, ThePageShownIsWrittenOnLeavingForTheBackgroundAndAtTermination)
{
    const std::string file = pdf("five.pdf", {.pages = 5});
    // Reads the record from disk on each call, so it shows what has been saved and not what the
    // open document holds in memory. It gives -1, which is no page, when there is no record to
    // read.
    auto storedPage = [&] {
        auto doc = ReaderDocument::unarchiveFromFilePathPassword(file, std::nullopt);
        return doc ? doc->pageNumber() : -1;
    };
    auto view = open(file);
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    view->gotoPage(3);
    // Turning a page changes only memory; the file still has the page from when the document was
    // opened.
    EXPECT_EQ(storedPage(), 1);
    UIApplication::sharedApplication().simulateEnterBackground();
    EXPECT_EQ(storedPage(), 3);
    UIApplication::sharedApplication().simulateEnterForeground();
    view->gotoPage(4);
    UIApplication::sharedApplication().simulateTerminate();
    EXPECT_EQ(storedPage(), 4);
    // A view on a file that went away writes no state beside nothing.
    view->gotoPage(2);
    // Both the document and its record go, so a record found at the end could only have been
    // written after this point.
    ASSERT_FALSE(platform::fs::removeItem(file));
    ASSERT_FALSE(platform::fs::removeItem(ReaderDocument::archiveFilePath(file)));
    // Going to the background, leaving the window and being destroyed are all tried, since each is
    // a moment at which the view might save.
    UIApplication::sharedApplication().simulateEnterBackground();
    view->removeFromSuperview();
    view.reset();
    EXPECT_FALSE(platform::fs::existsAtPath(ReaderDocument::archiveFilePath(file)));
}

TEST_F(PDFViewTest, BookmarkToggledTwiceIsGoneAndSavedTwice)
{
    auto view = open(pdf("plain.pdf"));
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    auto doc = view->pdfDocument();
    // Opening may count as a save, so the toggles are measured from here.
    int saves = doc->saveCount();
    std::string state = ReaderDocument::archiveFilePath(doc->fileURL());
    // Only pages of the document are bookmarked.
    for (int page : {0, -1, 4})
        EXPECT_FALSE(view->addOrDeleteBookmark(page)) << page;
    EXPECT_EQ(doc->saveCount(), saves);
    // The result is the new state, true for added and false for removed. A refused page also gives
    // false, so the save count is what tells a removal from a refusal.
    EXPECT_TRUE(view->addOrDeleteBookmark(2));
    EXPECT_EQ(doc->saveCount(), saves + 1);
    // Read back from disk, which shows that the toggle was saved at once and not left for closing.
    EXPECT_EQ(ReaderDocument::unarchiveFromFilePathPassword(doc->fileURL(), std::nullopt)->bookmarks(), std::set<int>{2});
    view->gotoPage(2);
    EXPECT_EQ(log->bookmarkedFlags.back(), true);
    EXPECT_NE(consoleScreen().find("page 2 of 3 [bookmarked]"), std::string::npos) << consoleScreen();
    EXPECT_FALSE(view->addOrDeleteBookmark(2));
    EXPECT_EQ(doc->saveCount(), saves + 2);
    EXPECT_TRUE(ReaderDocument::unarchiveFromFilePathPassword(doc->fileURL(), std::nullopt)->bookmarks().empty());
    // The flag is reported when a page opens, so the test leaves page 2 and returns to hear its
    // present state.
    view->gotoPage(1);
    view->gotoPage(2);
    EXPECT_EQ(log->bookmarkedFlags.back(), false);
}

TEST_F(PDFViewTest, TapsOnLinksOpenOnlyWebAddressesAndFollowPages)
{
    auto view = open(pdf("links.pdf"));
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    auto controller = view->pdfReaderViewCtrl();
    auto &app = UIApplication::sharedApplication();
    // The order matters: the named link turns to page 3 and so comes last, because the rows before
    // it tap on links of page 1.
    struct Case {
        CGPoint point;
        std::string opened; // empty: nothing opened
        int page;           // the page shown afterwards
    } cases[] = {
        {middle(fx::kHttpsLink), "https://example.com/a", 1},
        {middle(fx::kWwwLink), "http://www.example.org/b", 1},
        {middle(fx::kHttpLink), "http://example.com/plain", 1},
        {middle(fx::kScriptLink), "", 1},
        {middle(fx::kFileLink), "", 1},
        {{30, middle(fx::kHttpsLink).y}, "", 1}, // on the link, but inside the left strip
        {{200, 320}, "", 1},                     // no link there
        {middle(fx::kNamedLink), "", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
        // The list of opened addresses grows through the whole test, so each row compares with its
        // own starting size.
        size_t before = app.openedURLs().size();
        // The second argument is the number of taps. The gesture is recognised in every row, even
        // where the link may not be opened or none is there.
        EXPECT_TRUE(controller->simulateTaps(c.point, 1, 1));
        if (c.opened.empty()) {
            EXPECT_EQ(app.openedURLs().size(), before);
        } else {
            ASSERT_EQ(app.openedURLs().size(), before + 1);
            EXPECT_EQ(app.openedURLs().back(), c.opened);
        }
        EXPECT_EQ(controller->currentPage(), c.page);
    }
    // A tap on the page bar is the bar's own.
    EXPECT_FALSE(controller->simulateTaps({150, 390}, 1, 1));
}

TEST_F(PDFViewTest, LaunchRemoteAndScriptActionsDoNothing)
{
    auto view = open(fx::makeActionsPdf(docs + "/actions.pdf"));
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    auto &app = UIApplication::sharedApplication();
    for (const CGRect &r : {fx::kLaunchLink, fx::kRemoteLink, fx::kScriptAction})
        view->pdfReaderViewCtrl()->simulateTaps(middle(r), 1, 1);
    EXPECT_TRUE(app.openedURLs().empty());
    // The web link in the same file does open, which shows that taps reach its links and that the
    // three actions above were turned down.
    view->pdfReaderViewCtrl()->simulateTaps(middle(fx::kHttpsLink), 1, 1);
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"https://example.com/a"});
}

TEST_F(PDFViewTest, DoubleTapsZoomInTheMiddleAndTurnPagesAtTheSides)
{
    auto view = open(pdf("plain.pdf"));
    auto controller = view->pdfReaderViewCtrl();
    ASSERT_TRUE(controller);
    // Kept so that the zoom can be checked on the very page view that was tapped.
    auto page1 = controller->contentViews().at(1);
    // A double tap on a link zooms; the single tap waits for it and fails.
    EXPECT_TRUE(controller->simulateTaps(middle(fx::kHttpsLink), 2, 1));
    EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
    EXPECT_GT(page1->zoomScale(), 1);
    // The opposite gesture brings the scale back to exactly 1, so the taps that follow start from
    // an unzoomed page.
    controller->simulateTaps({150, 200}, 2, 2);
    EXPECT_EQ(page1->zoomScale(), 1);

    auto turnTo = [&](CGPoint p, int expected) {
        controller->simulateTaps(p, 2, 1);
        // The scroll view's tag is 0 when no page turn is running. Where the tap starts no turn it
        // is 0 already, and the wait ends at once.
        EXPECT_TRUE(MainLoop::runUntil([&] { return controller->scrollView()->tag() == 0; }, 30));
        EXPECT_EQ(controller->currentPage(), expected);
    };
    // Starting from page 1 of 3; each line goes on from the page the one before it reached.
    turnTo({295, 200}, 2);  // right strip
    turnTo({295, 200}, 3);
    turnTo({295, 200}, 3);  // the last page: nothing
    turnTo({5, 200}, 2);    // left strip
    turnTo({150, 10}, 2);   // top strip: nothing
    turnTo({150, 395}, 2);  // bottom strip: nothing
    // No turn starts while one is under way.
    controller->simulateTaps({295, 200}, 2, 1);
    // Sent before the main loop has run, so it arrives while the turn from page 2 to page 3 is
    // still under way.
    controller->simulateTaps({295, 200}, 2, 1);
    ASSERT_TRUE(MainLoop::runUntil([&] { return controller->scrollView()->tag() == 0; }, 30));
    EXPECT_EQ(controller->currentPage(), 3);
}

TEST_F(PDFViewTest, OnePageDocumentNeverTurns)
{
    auto view = open(pdf("one.pdf", {.pages = 1, .outline = false, .links = false}));
    auto controller = view->pdfReaderViewCtrl();
    ASSERT_TRUE(controller);
    // The content is just as wide as the view, so there is no second slot to scroll to.
    EXPECT_EQ(controller->scrollView()->contentSize().width, 300);
    // Aims one full width to the right, where a second page would be; the offset has to end at 0
    // again.
    controller->scrollView()->simulateSwipeToOffset({300, 0});
    controller->simulateTaps({295, 200}, 2, 1);
    controller->simulateTaps({5, 200}, 2, 1);
    MainLoop::drain();
    EXPECT_EQ(controller->currentPage(), 1);
    EXPECT_EQ(controller->scrollView()->contentOffset().x, 0);
    // No turn may be left marked as running, since that would block later ones.
    EXPECT_EQ(controller->scrollView()->tag(), 0);
}

TEST_F(PDFViewTest, SwipeAndPageBarShowPages)
{
    auto view = open(pdf("five.pdf", {.pages = 5}));
    auto controller = view->pdfReaderViewCtrl();
    ASSERT_TRUE(controller);
    // A swipe need not stop exactly on a slot: 310 at width 300 counts as slot 1, which is page 2.
    // Its window is still 1 to 3.
    controller->scrollView()->simulateSwipeToOffset({310, 0});
    EXPECT_EQ(controller->currentPage(), 2);
    EXPECT_EQ(heldPages(*view), (std::vector<int>{1, 2, 3}));
    // Offset 600 is slot 2 of pages 1 to 3, so page 3 is shown. The window then moves on to 2 to
    // 4.
    controller->scrollView()->simulateSwipeToOffset({600, 0});
    EXPECT_EQ(controller->currentPage(), 3);
    EXPECT_EQ(heldPages(*view), (std::vector<int>{2, 3, 4}));
    // Page 3 is now the middle one of the held pages, so the offset has to go back from slot 2 to
    // slot 1 or page 4 would be seen.
    EXPECT_EQ(visibleSlot(*view), 1);

    auto bar = controller->getMainPageBar();
    EXPECT_EQ(bar->pageLabelText(), "3 of 5");
    EXPECT_TRUE(bar->simulatePickPage(5));
    EXPECT_EQ(controller->currentPage(), 5);
    // A page past the end is refused by the bar itself.
    EXPECT_FALSE(bar->simulatePickPage(6));
    EXPECT_TRUE(view->canFullScreen());
    bar->simulateTouchDown();
    // Full screen hides the bar, so it is not allowed while a finger rests on it.
    EXPECT_FALSE(view->canFullScreen());
    bar->simulateTouchUp();
    view->switchToFullScreen();
    EXPECT_TRUE(bar->isHidden());
    view->switchToNormalScreen();
    EXPECT_FALSE(bar->isHidden());
    view->updatePagebarPosition(44);
    // The bar is 48 high and sits at the bottom of the 400 high view; raised by 44, its top is at
    // 308.
    EXPECT_EQ(bar->frame().origin.y, 400 - 48 - 44);
}

TEST_F(PDFViewTest, RotationLaysThePagesOutAgainKeepingThePage)
{
    auto view = open(pdf("five.pdf", {.pages = 5}));
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    view->gotoPage(4);
    view->setFrame(CGRectMake(0, 0, 400, 300));
    // Called after the new frame is set, so that the pages are laid out for the new width.
    view->updateUI(0);
    auto controller = view->pdfReaderViewCtrl();
    EXPECT_EQ(controller->currentPage(), 4);
    // Page 4 of 5 holds pages 3 to 5 and sits in slot 1, so at the new width of 400 the content is
    // 3 * 400 wide and both the offset and the page start at 400.
    EXPECT_EQ(controller->scrollView()->contentSize().width, 1200);
    EXPECT_EQ(controller->scrollView()->contentOffset().x, 400);
    EXPECT_EQ(controller->contentViews().at(4)->frame().origin.x, 400);
    EXPECT_EQ(controller->getMainPageBar()->frame().origin.y, 300 - 48);
}

TEST_F(PDFViewTest, ReopeningReturnsToTheSavedPage)
{
    std::string path = pdf("five.pdf", {.pages = 5});
    {
        auto view = open(path);
        view->gotoPage(4);
        settleThumbnails();
        // Leaving the window writes page 4 to the record; the scope then releases the first view
        // before the file is opened again.
        view->removeFromSuperview();
    }
    auto again = open(path);
    ASSERT_TRUE(again->pdfReaderViewCtrl());
    EXPECT_EQ(again->pdfReaderViewCtrl()->currentPage(), 4);
}

// Closing the viewer drops the page images it asked for that still wait:
// with the file's drawing held up while the viewer shows, none of them is
// drawn once it closes.
TEST_F(PDFViewTest, ClosingTheViewerCancelsItsPageImagesThatWait)
{
    std::string path = pdf("slow.pdf", {.pages = 5});
    // Taken before the viewer opens, so that its page images are asked for but cannot be drawn,
    // and are still waiting when it closes.
    auto held = platform::pdf::PdfDocument::holdDrawingLockForTesting(path);
    {
        auto view = open(path);
        ASSERT_TRUE(view->pdfReaderViewCtrl());
        // Makes sure that something is waiting; otherwise there would be nothing to cancel and the
        // last check would prove little.
        EXPECT_GT(platform::pdf::ThumbCache::shared().pendingCount(), 0);
        view->removeFromSuperview();
    }
    MainLoop::drain();
    // The counter is shared and may already hold drawings from elsewhere, so only its change from
    // here on counts. It is read before the lock is released, as drawing can go on from then.
    const uint64_t rendered = platform::pdf::PdfDocument::renderCount();
    held.unlock();
    // Any request that was not cancelled would be drawn during this wait and raise the count.
    settleThumbnails();
    EXPECT_EQ(platform::pdf::PdfDocument::renderCount(), rendered);
}

TEST_F(PDFViewTest, ConsoleShowsThePageAndItsFirstLines)
{
    auto view = open(pdf("plain.pdf"));
    ASSERT_TRUE(view->pdfReaderViewCtrl());
    std::string screen = consoleScreen();
    // The line break right after the count also shows that no bookmark mark follows it, as it does
    // for a bookmarked page.
    EXPECT_NE(screen.find("page 1 of 3\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Page 1"), std::string::npos) << screen;
    view->gotoPage(3);
    screen = consoleScreen();
    EXPECT_NE(screen.find("page 3 of 3\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Body of page 3"), std::string::npos) << screen;
}

TEST_F(PDFViewTest, PageThatDoesNotLoadShowsEmptyAndGetsNoThumbnail)
{
    std::string path = fx::scrambledCopy(pdf("plain.pdf"), docs + "/scrambled.pdf", 2);
    // The damaged page is looked up instead of assumed, and the name page2 below stands for
    // whichever page this is.
    int broken = fx::firstBrokenPage(path);
    // Page 1 has to load because its thumbnail is compared with that of the broken page further
    // down.
    ASSERT_GE(broken, 2) << "page 1 must load for this test";
    auto view = open(path);
    auto controller = view->pdfReaderViewCtrl();
    ASSERT_TRUE(controller);
    view->gotoPage(broken);
    auto page2 = controller->contentViews().at(broken);
    // The page still has a view among those held; it is shown empty and keeps the reason, which
    // the console prints.
    EXPECT_FALSE(page2->isPageLoaded());
    EXPECT_FALSE(page2->failureReason().empty());
    EXPECT_NE(consoleScreen().find(page2->failureReason()), std::string::npos);
    // Waits for all drawings first, so that a missing thumbnail means none was made and not that
    // it is still on its way.
    settleThumbnails();
    EXPECT_FALSE(page2->thumbView()->image());
    // The sound page has its thumbnail, so thumbnails are being made and only the broken page goes
    // without.
    EXPECT_TRUE(controller->contentViews().at(1)->thumbView()->image());
    std::string folder = pdf::ThumbCache::folderForGUID(view->pdfDocument()->guid());
    auto files = fs::contentsOfDirectory(folder);
    ASSERT_TRUE(files);
    // Thumbnail names start with the page number and a dash, and rfind from position 0 matches
    // only at the start: "2-" finds "2-144x144.png" but not "12-144x144.png".
    for (const auto &name : *files) EXPECT_NE(name.rfind(std::to_string(broken) + "-", 0), 0u) << name;
}

} // namespace
