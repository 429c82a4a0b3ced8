// What the viewer pane does with its file, on both idioms: the more-actions
// menu (favourite against the real favourites table, "Open In..." on local
// files and on remote media served by pyftpdlib, print, mail to the Outbox,
// "Close"), files that are streamed or gone, saving an image to the photo
// library, sharing it, and the PDF's outline, go-to-page and bookmarks.
#include "ViewerTestKit.h"

#include "PDFReader/PDFOutlineViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Url.h"
#include "tests/support/common/ImageFixtures.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"
#include "util/CommonUtils.h"
#include "viewer/AudioNowPlaying.h"

namespace viewertest {
namespace {

using remotetest::PeerKind;

// The path as the favourites table keeps it: relative to the container.
std::string underContainer(const std::string &path)
{
    // Gives the path with its leading slash: with a home of "/c", "/c/Documents/a.txt" becomes
    // "/Documents/a.txt".
    const std::string home = platform::Container::shared().home();
    // rfind with position 0 can match only at the start, so this is a prefix test. The slash in
    // the prefix keeps a sibling such as "/c2/a.txt" from passing for a path under "/c".
    EXPECT_EQ(path.rfind(home + "/", 0), 0u) << path;
    return path.substr(home.size());
}

// Fixture run once per idiom, with pad() telling a test which one it is in. The helpers build on
// each other: open() gives a pane showing a local file, menu() opens its sheet and choose() taps a
// button on it. Remote tests start with served(), which fills in peer and server; both are null
// until then.
class PaneActionsTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        // Both the mail flag and the print controller are shared by the whole process, so every
        // test starts from a known state: mail possible, nothing presented or printed.
        MFMailComposeViewController::setCanSendMailForTesting(true);
        UIPrintInteractionController::sharedPrintController().reset();
    }
    void TearDown() override
    {
        // Put back here too, because one test switches mail off and others leave print jobs
        // behind, which tests outside this fixture would otherwise inherit.
        MFMailComposeViewController::setCanSendMailForTesting(true);
        UIPrintInteractionController::sharedPrintController().reset();
        ViewerTest::TearDown();
    }
    std::shared_ptr<DetailViewController> open(const std::string &path)
    {
        auto e = localEntry(path);
        auto pane = openLocal(e, listOf({e}));
        // An ASSERT cannot be used in a function that returns a value, so a failed open is
        // recorded here with its path and the pane is handed back as it is.
        EXPECT_TRUE(pane && waitShown(pane)) << path;
        return pane;
    }
    // Opens the menu from the action item; answers the sheet.
    static std::shared_ptr<UIActionSheet> menu(const std::shared_ptr<DetailViewController> &pane)
    {
        // The action item is a toggle: a tap while the sheet is up closes it. The sheet must
        // therefore be closed before this is called, or the visibility check below fails.
        auto action = pane->navigationItem().rightBarButtonItem();
        EXPECT_TRUE(action && action->simulateTap());
        auto sheet = pane->moreActionsMenuSheet();
        EXPECT_TRUE(sheet && sheet->isVisible());
        return sheet;
    }
    // Taps a menu button and lets the queued action run.
    static void choose(const std::shared_ptr<DetailViewController> &pane, const std::string &title)
    {
        auto sheet = menu(pane);
        // An ASSERT leaves only this helper, not the calling test. The caller runs on after a
        // failure here, with the failure recorded.
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->simulateTapButtonWithTitle(title)) << title;
        // The button's action is queued rather than run within the tap, so without the drain a
        // caller would check for its result too early.
        platform::MainLoop::drain();
    }
    UIViewControllerPtr presented(const std::shared_ptr<DetailViewController> &pane) const
    {
        // The pane's sheets come from its navigation controller here (the
        // kit's iPad has no split view).
        return navigationOf(pane)->presentedViewController();
    }
    void startPeer()
    {
        peer = std::make_unique<remotetest::ServerPeer>(PeerKind::PyFtp, home);
        // Tests pass this same server object to openRemote and to the cache path lookup, so that
        // the path they expect is worked out for the server the pane used.
        server = peer->info;
    }
    // Serves a file from the pyftpdlib peer, started on first use.
    KQMetadataPtr served(const std::string &name, const std::string &contents)
    {
        // One peer serves all the files of a test, so server stays the same between calls and
        // retrCount() covers every file served.
        if (!peer)
            startPeer();
        return servedEntry(*peer, name, contents);
    }
    // The player of a streamed song goes (its seek-bar timer would keep the
    // main queue busy); the pane keeps the entry the menu acts on. The
    // player's own complaints about placeholder bytes are left aside.
    static void stopPlayer(const std::shared_ptr<DetailViewController> &pane)
    {
        // The order matters: the pane gives up its player, then the shared now-playing object
        // does, and the drain runs what was still queued. Dialogs are dismissed last, so that one
        // raised during the drain goes as well and is not mistaken for the answer to a menu
        // button.
        pane->removeMediaViewers();
        AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(nullptr);
        platform::MainLoop::drain();
        UIDialogView::dismissAllWithoutCallbacks();
    }
    // A remote song opened with streaming on: streamed, never fetched, and
    // its player stopped again.
    std::shared_ptr<DetailViewController> openStreamedSong(const KQMetadataPtr &song)
    {
        // Set before the open, since it decides whether the load streams the song or downloads it.
        setStreaming(true);
        auto pane = openRemote(song, {song}, server);
        // A local copy on disk would mean the song was fetched after all, and the tests built on
        // this would then exercise the downloaded case. The null check comes first because the
        // other two conditions need the pane to have opened.
        if (!pane || pane->road() != ViewerRoad::Audio || platform::fs::existsAtPath(song->localPath)) {
            ADD_FAILURE() << "the song was not streamed";
            return nullptr;
        }
        stopPlayer(pane);
        return pane;
    }
    // RETR is the FTP command that fetches a file, so the count shows how many downloads the
    // server was asked for. It needs a started peer, so served() must have been called. Tests that
    // want only the menu's own downloads call clearCommands() first.
    int retrCount() const { return peer->pyftpd->countCommands("RETR"); }

    std::unique_ptr<remotetest::ServerPeer> peer;
    ServerInfoPtr server;
};

TEST_P(PaneActionsTest, TheMenuOffersItsButtonsAndASecondTapClosesIt)
{
    auto pane = open(writeDocument("notes.txt", "text"));
    auto action = pane->navigationItem().rightBarButtonItem();
    auto sheet = menu(pane);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), DetailViewController::kMoreActionsSheetTag);
    EXPECT_EQ(sheet->title(), "");
    EXPECT_EQ(sheet->actionSheetStyle(), UIActionSheetStyle::BlackTranslucent);
    EXPECT_EQ(sheet->anchorItem(), action);
    std::vector<std::string> titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        titles.push_back(sheet->buttonTitleAtIndex(i));
    // The order of the buttons is checked as well as their presence. The idioms differ only in the
    // leading "Close".
    if (pad())
        EXPECT_EQ(titles, (std::vector<std::string>{"Close", "Favorite", "Open In...", "Print", "Email", "Cancel"}));
    else
        EXPECT_EQ(titles, (std::vector<std::string>{"Favorite", "Open In...", "Print", "Email", "Cancel"}));
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");

    // The second tap closes it, and nothing is done.
    ASSERT_TRUE(action->simulateTap());
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(pane->moreActionsMenuSheet());
    // Lets an action that was wrongly queued by the closing tap run, so that the two checks below
    // could catch it.
    platform::MainLoop::drain();
    EXPECT_TRUE(favoriteRows().empty());
    EXPECT_FALSE(UIDialogView::topDialog());

    // The third opens it again.
    EXPECT_TRUE(menu(pane));
}

TEST_P(PaneActionsTest, CloseIsOfferedOnThePadOnlyAndClearsThePane)
{
    auto pane = open(writeDocument("notes.txt", "text"));
    auto sheet = menu(pane);
    ASSERT_TRUE(sheet);
    if (!pad()) {
        // An index of -1 means that there is no such button, so the phone has neither "Close" nor
        // a destructive button.
        EXPECT_EQ(sheet->indexOfButtonWithTitle("Close"), -1);
        EXPECT_EQ(sheet->destructiveButtonIndex(), -1);
        return;
    }
    ASSERT_TRUE(sheet->simulateTapButtonWithTitle("Close"));
    // The pane is cleared by the queued action, not by the tap itself, so its state is read after
    // the drain.
    platform::MainLoop::drain();
    EXPECT_EQ(pane->road(), ViewerRoad::None);
    EXPECT_FALSE(pane->textReaderView());
    EXPECT_EQ(pane->title(), "");
}

TEST_P(PaneActionsTest, FavoriteFollowsTheFavoritesTable)
{
    const std::string path = writeDocument("folder/notes.txt", "text");
    auto pane = open(path);
    choose(pane, "Favorite");
    // A row is a pair of path and server. A file on the device carries "Local" where a remote one
    // carries its server's ID.
    EXPECT_EQ(favoriteRows(), (std::vector<std::pair<std::string, std::string>>{{underContainer(path), "Local"}}));
    auto sheet = menu(pane);
    ASSERT_TRUE(sheet);
    // The title is settled each time the menu opens, so the sheet opened after the change shows
    // the opposite action in place of the first one.
    EXPECT_NE(sheet->indexOfButtonWithTitle("Unfavorite"), -1);
    EXPECT_EQ(sheet->indexOfButtonWithTitle("Favorite"), -1);
    ASSERT_TRUE(sheet->simulateTapButtonWithTitle("Unfavorite"));
    platform::MainLoop::drain();
    EXPECT_TRUE(favoriteRows().empty());

    // A remote file is favourited under its cached copy, with its server.
    auto remote = served("remote.txt", "the server's text");
    pane = openRemote(remote, {remote}, server);
    ASSERT_TRUE(pane && waitShown(pane));
    // Pins down where the download went before the favourites row is compared, so that a wrong
    // cache path fails here and not as a puzzling row below.
    ASSERT_EQ(remote->localPath, WrapperPorxy::cachePathForMetadataWithServerInfo(remote, server));
    choose(pane, "Favorite");
    EXPECT_EQ(favoriteRows(), (std::vector<std::pair<std::string, std::string>>{
                                  {underContainer(remote->localPath), server->serverID()}}));
    sheet = menu(pane);
    ASSERT_TRUE(sheet);
    EXPECT_NE(sheet->indexOfButtonWithTitle("Unfavorite"), -1);
}

TEST_P(PaneActionsTest, OpenInOffersALocalFileAtOnceAndSaysWhenNoApplicationTakesIt)
{
    const std::string path = writeDocument("notes.txt", "text");
    auto pane = open(path);
    // Full screen is entered first so that the idioms can be told apart afterwards: the phone must
    // still be in it when the menu is up, the iPad must not.
    pane->switchToFullScreen();
    ASSERT_TRUE(pane->isFullScreen());
    choose(pane, "Open In...");
    ASSERT_TRUE(pane->docInteractionCtrl());
    EXPECT_TRUE(pane->docInteractionCtrl()->isMenuVisible());
    // The iPad leaves full screen for the menu, which hangs from the
    // action item.
    EXPECT_EQ(pane->isFullScreen(), !pad());
    EXPECT_EQ(UIDocumentInteractionController::offeredURLs(),
              (std::vector<std::string>{platform::url::fileURLWithPath(path)}));
    // The menu is the only thing shown: no alert over it.
    EXPECT_FALSE(std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog()));

    // Tapping the action item again closes the menu first.
    auto sheet = menu(pane);
    EXPECT_FALSE(pane->docInteractionCtrl()->isMenuVisible());
    // Closed through its cancel button so that nothing is chosen. Left open, the sheet would be
    // closed by the tap in the next choose(), which expects that tap to open it.
    sheet->dismissWithClickedButtonIndexAnimated(sheet->cancelButtonIndex(), false);

    // With no application to take the file, the same button must answer with an alert instead of a
    // menu.
    UIDocumentInteractionController::setApplicationsForTesting({});
    choose(pane, "Open In...");
    EXPECT_TRUE(alertShown("", "No Open In supported app is available!", {"OK"}));
}

TEST_P(PaneActionsTest, OpenInOnRemoteMediaAsksAndDownloadsOnYes)
{
    auto song = served("song.mp3", "mp3 bytes of the song");
    auto pane = openStreamedSong(song);
    ASSERT_TRUE(pane);
    // From here on the server's log holds only what the menu causes, which makes the counts of 0
    // after "No" and 1 after "Yes" exact.
    peer->pyftpd->clearCommands();

    choose(pane, "Open In...");
    auto question = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title(), "Open In");
    EXPECT_EQ(question->message(), "Do you want to download and open the file in other apps?");
    EXPECT_EQ(question->buttonTitleAtIndex(question->cancelButtonIndex()), "No");
    EXPECT_TRUE(UIDocumentInteractionController::offeredURLs().empty());

    // "No": nothing is fetched.
    ASSERT_TRUE(question->simulateTapButtonWithTitle("No"));
    // A download started by mistake would be queued, so the main queue is run before checking that
    // nothing was fetched or offered.
    platform::MainLoop::drain();
    EXPECT_EQ(retrCount(), 0);
    EXPECT_TRUE(UIDocumentInteractionController::offeredURLs().empty());

    choose(pane, "Open In...");
    question = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
    ASSERT_TRUE(question && question->title() == "Open In");
    ASSERT_TRUE(question->simulateTapButtonWithTitle("Yes"));
    // The file is offered only once the download has finished, so the wait is on the offer itself.
    // The last argument limits the wait, so a download that never ends fails the test instead of
    // hanging it.
    ASSERT_TRUE(platform::MainLoop::runUntil([] { return !UIDocumentInteractionController::offeredURLs().empty(); }, 120));
    EXPECT_EQ(retrCount(), 1);
    const std::string cached = WrapperPorxy::cachePathForMetadataWithServerInfo(song, server);
    EXPECT_EQ(UIDocumentInteractionController::offeredURLs(),
              (std::vector<std::string>{platform::url::fileURLWithPath(cached)}));
    EXPECT_EQ(testsupport::readFile(cached), "mp3 bytes of the song");
}

TEST_P(PaneActionsTest, EmailAttachesTheFileAndTheOutboxHoldsItByteForByte)
{
    struct Case {
        std::string name;
        std::string mimeType;
    };
    const std::string bytes = testsupport::randomBytes(70000, 7);
    // One extension with a known type and one without, which must fall back to the general binary
    // type.
    for (const Case &c : std::vector<Case>{{"report.pdf", "application/pdf"}, {"data.xyz", "application/octet-stream"}}) {
        SCOPED_TRACE(c.name);
        auto pane = open(writeDocument(c.name, bytes));
        // Random bytes are no readable PDF, so opening them may leave an error dialog. It is
        // cleared so that it does not stand in the way of the menu.
        UIDialogView::dismissAllWithoutCallbacks();
        choose(pane, "Email");
        auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(presented(pane));
        ASSERT_TRUE(mail);
        // The pane has to be the delegate, as that is how it learns that the mail is finished and
        // takes the sheet down, which the end of the loop body checks.
        EXPECT_EQ(mail->mailComposeDelegate(), std::static_pointer_cast<MFMailComposeViewControllerDelegate>(pane));
        ASSERT_EQ(mail->attachments().size(), 1u);
        EXPECT_EQ(mail->attachments()[0].mimeType, c.mimeType);
        EXPECT_EQ(mail->attachments()[0].fileName, c.name);
        ASSERT_TRUE(mail->simulateSend());
        // The outbox folder has no name until the mail has been written, so the attachment is read
        // back only after this wait.
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !mail->outboxFolder().empty(); }, 60));
        EXPECT_EQ(testsupport::readFile(mail->outboxFolder() + "/" + c.name), bytes);
        // Finished, the mail sheet is dismissed.
        EXPECT_FALSE(presented(pane));
    }

    // Without a mail account.
    MFMailComposeViewController::setCanSendMailForTesting(false);
    // Reuses the file that the loop's second case wrote; only the mail account is missing now.
    auto pane = open(docs + "/data.xyz");
    choose(pane, "Email");
    EXPECT_TRUE(alertShown("", "You haven't set Email account. Please open the general Settings app and set it up."));
    EXPECT_FALSE(presented(pane));
}

TEST_P(PaneActionsTest, PrintHandsThePrinterTheFileOrNamesTheTypeItCannotPrint)
{
    testsupport::pdf::makePdf(docs + "/doc.pdf");
    auto pane = open(docs + "/doc.pdf");
    choose(pane, "Print");
    // Taken by reference because this is the one shared controller: the jobs counted after the
    // second document include the one from the first.
    auto &printer = UIPrintInteractionController::sharedPrintController();
    ASSERT_TRUE(printer.isPresented());
    EXPECT_EQ(printer.printInfo.jobName, "doc.pdf");
    EXPECT_EQ(printer.printInfo.duplex, UIPrintInfoDuplex::LongEdge);
    EXPECT_EQ(printer.printInfo.outputType, UIPrintInfoOutputType::General);
    EXPECT_EQ(printer.printingItem, platform::url::fileURLWithPath(docs + "/doc.pdf"));
    EXPECT_TRUE(printer.showsPageRange);
    ASSERT_TRUE(printer.simulatePrint());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !printer.printJobs().empty(); }, 60));
    ASSERT_EQ(printer.printJobs().size(), 1u);
    EXPECT_EQ(printer.printJobs()[0].jobName, "doc.pdf");

    pane = open(writeDocument("sheet.docx", "a document"));
    // The web view does not render the document: its failed load says so
    // first.
    ASSERT_TRUE(waitDialog("Error"));
    EXPECT_TRUE(alertShown("Error", "File can't be opened!", {"OK"}));
    // The failed load and the refused print both use the title "Error". Clearing the first makes
    // sure that the alert checked below comes from printing.
    UIDialogView::dismissAllWithoutCallbacks();
    choose(pane, "Print");
    EXPECT_TRUE(alertShown("Error", "'docx' file type is not supported by Air Print.", {"OK"}));
    // Still the single job of doc.pdf, so the refused document added none.
    EXPECT_EQ(printer.printJobs().size(), 1u);
}

TEST_P(PaneActionsTest, AFileThatIsGoneIsNeitherMailedNorPrintedNorShared)
{
    // The version picks the toolbar when the file is loaded, so it is set before the open: 7.1
    // puts a share button under a photo, 5.1 an export button instead.
    UIDevice::currentDevice().setSystemVersion("7.1");
    ASSERT_TRUE(testsupport::makeJpeg(docs + "/photo.jpg", 32, 24));
    auto pane = open(docs + "/photo.jpg");
    // The call returns an error, so false means that the file was removed. This happens after the
    // photo is shown: the pane still has its picture while the file behind it is gone.
    ASSERT_FALSE(platform::fs::removeItem(docs + "/photo.jpg"));
    for (const char *button : {"Email", "Print"}) {
        SCOPED_TRACE(button);
        choose(pane, button);
        auto alert = alertShown("Error", "File can't be opened!", {"OK"});
        ASSERT_TRUE(alert);
        // Answered so that the next button's alert, which has the same text, cannot be confused
        // with this one.
        ASSERT_TRUE(alert->simulateTapButtonWithTitle("OK"));
    }
    EXPECT_FALSE(presented(pane));
    EXPECT_FALSE(UIPrintInteractionController::sharedPrintController().isPresented());
    EXPECT_FALSE(platform::fs::existsAtPath(platform::Container::shared().home() + "/Outbox"));

    // Sharing offers nothing either.
    auto share = barItemNamed(pane->toolbarItems(), "<share_bar.png>");
    ASSERT_TRUE(share && share->simulateTap());
    // The iPad would share in the popover and the phone in a modal screen. Checking both covers
    // either idiom without a branch.
    EXPECT_FALSE(pane->myPopoverController());
    EXPECT_FALSE(pane->presentedViewController());
}

TEST_P(PaneActionsTest, AStreamedRemoteSongIsNotPrinted)
{
    auto song = served("song.mp3", "mp3 bytes");
    auto pane = openStreamedSong(song);
    ASSERT_TRUE(pane);
    for (const char *button : {"Print"}) {
        SCOPED_TRACE(button);
        choose(pane, button);
        auto alert =
            alertShown("Error", "This file is streamed and has not been downloaded. Use \"Open In...\" to download it.");
        ASSERT_TRUE(alert);
        ASSERT_TRUE(alert->simulateTapButtonWithTitle("OK"));
    }
    EXPECT_FALSE(presented(pane));
    EXPECT_FALSE(UIPrintInteractionController::sharedPrintController().isPresented());
    EXPECT_TRUE(UIPrintInteractionController::sharedPrintController().printJobs().empty());
    EXPECT_FALSE(platform::fs::existsAtPath(platform::Container::shared().home() + "/Outbox"));
    // The refusal points to "Open In..." but must not start a download by itself.
    EXPECT_EQ(retrCount(), 0);
}

TEST_P(PaneActionsTest, AStreamedSongIsMailedAndFavouritedOnlyWhole)
{
    const std::string bytes = testsupport::randomBytes(90000, 11);
    auto song = served("song.mp3", bytes);
    song->timestamp = platform::dateFromUnixTime(1600000000);
    auto pane = openStreamedSong(song);
    ASSERT_TRUE(pane);
    // A download cancelled part way left a fragment where the cached copy
    // goes.
    const std::string cached = WrapperPorxy::cachePathForMetadataWithServerInfo(song, server);
    // Written after the song was opened, since openStreamedSong() fails when a local copy exists.
    // With 8000 of 90000 bytes in place, code that merely looked for a file at this path would
    // mail the fragment.
    ASSERT_FALSE(platform::fs::writeFileAtomically(cached, bytes.substr(0, 8000)));
    peer->pyftpd->clearCommands();

    // The mail waits for the whole file.
    choose(pane, "Email");
    // The mail sheet appears only when the download is complete, so its appearance is the sign to
    // wait for.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return presented(pane) != nullptr; }, 120));
    auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(presented(pane));
    ASSERT_TRUE(mail);
    ASSERT_EQ(mail->attachments().size(), 1u);
    EXPECT_EQ(mail->attachments()[0].fileName, "song.mp3");
    ASSERT_TRUE(mail->simulateSend());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !mail->outboxFolder().empty(); }, 60));
    EXPECT_EQ(testsupport::readFile(mail->outboxFolder() + "/song.mp3"), bytes);
    EXPECT_EQ(retrCount(), 1);
    EXPECT_EQ(testsupport::readFile(cached), bytes);

    // The cached copy is whole and current now: favourited at once.
    choose(pane, "Favorite");
    EXPECT_EQ(favoriteRows(), (std::vector<std::pair<std::string, std::string>>{
                                  {underContainer(cached), server->serverID()}}));
    // Still 1: the copy fetched for the mail was used again.
    EXPECT_EQ(retrCount(), 1);

    // A fragment is never favourited: it is fetched whole first.
    choose(pane, "Unfavorite");
    ASSERT_FALSE(platform::fs::writeFileAtomically(cached, bytes.substr(0, 8000)));
    choose(pane, "Favorite");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !favoriteRows().empty(); }, 120));
    EXPECT_EQ(testsupport::readFile(cached), bytes);
    // One fetch for the mail and one for this favourite make 2; a count of 1 would mean that the
    // fragment had been accepted.
    EXPECT_EQ(retrCount(), 2);
}

TEST_P(PaneActionsTest, SavingToThePhotoLibraryKeepsTheBytesUnchanged)
{
    // On 5.1 the photo toolbar has the export button that this test taps; later versions show the
    // share button in its place.
    UIDevice::currentDevice().setSystemVersion("5.1");
    ASSERT_TRUE(testsupport::makeJpeg(docs + "/photo.jpg", 64, 48));
    auto pane = open(docs + "/photo.jpg");
    auto exportItem = barItemNamed(pane->toolbarItems(), "<export_photos.png>");
    ASSERT_TRUE(exportItem);
    ASSERT_TRUE(exportItem->simulateTap());
    // The overlay stays until the library has stored the photo.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return !pane->view()->viewWithTag(DetailViewController::kLoadingViewTag); }, 120));
    auto saved = platform::ALAssetsLibrary::savedAssets();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(testsupport::readFile(saved[0]->defaultRepresentation()->filePath()),
              testsupport::readFile(docs + "/photo.jpg"));

    // Bytes that are no image store nothing, take the overlay away and say
    // so; a file that is gone is refused before any overlay.
    ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/photo.jpg", "no image at all"));
    pane->exportToPhotos();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return !pane->view()->viewWithTag(DetailViewController::kLoadingViewTag); }, 120));
    EXPECT_TRUE(alertShown("Error", "The photo library does not take this file."));
    UIDialogView::dismissAllWithoutCallbacks();
    ASSERT_FALSE(platform::fs::removeItem(docs + "/photo.jpg"));
    pane->exportToPhotos();
    // Checked straight after the call, without running the main queue, which shows that the
    // missing file is refused at once and not by work done later.
    EXPECT_FALSE(pane->view()->viewWithTag(DetailViewController::kLoadingViewTag));
    EXPECT_TRUE(alertShown("Error", "File can't be opened!"));
    platform::MainLoop::drain();
    // Only the first, good export is stored. The drain above gives a late save the chance to show
    // up in this count.
    EXPECT_EQ(platform::ALAssetsLibrary::savedAssets().size(), 1u);
}

TEST_P(PaneActionsTest, ShareOffersTheFileWithoutAssignToContact)
{
    UIDevice::currentDevice().setSystemVersion("7.1");
    ASSERT_TRUE(testsupport::makeJpeg(docs + "/photo.jpg", 64, 48));
    auto pane = open(docs + "/photo.jpg");
    auto shareItem = barItemNamed(pane->toolbarItems(), "<share_bar.png>");
    ASSERT_TRUE(shareItem && shareItem->simulateTap());
    auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(
        pad() ? pane->myPopoverController()->contentViewController() : pane->presentedViewController());
    ASSERT_TRUE(sheet);
    // The picture goes as its file, copied when an activity is chosen:
    // never read into memory on the main thread.
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    EXPECT_TRUE(sheet->activityItems()[0].data.empty());
    EXPECT_EQ(sheet->activityItems()[0].url, platform::url::fileURLWithPath(docs + "/photo.jpg"));
    EXPECT_EQ(sheet->excludedActivityTypes(), (std::vector<std::string>{UIActivityTypeAssignToContact}));
    // An excluded activity cannot be chosen, so the sheet refuses to complete with it and stays
    // open for the next line.
    EXPECT_FALSE(sheet->simulateComplete(UIActivityTypeAssignToContact, true));
    ASSERT_TRUE(sheet->simulateComplete(UIActivityTypeCopyToPasteboard, true));
    // The copy is written on a worker; the sheet is told when it is whole.
    const std::string outbox = platform::Container::shared().home() + "/Outbox/1";
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return platform::fs::existsAtPath(outbox + "/handover.txt"); }, 60));
    // The popover goes once the sheet has been told. On the phone there is no popover, so this
    // wait ends at once.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->myPopoverController(); }, 60));
    EXPECT_EQ(testsupport::readFile(outbox + "/photo.jpg"), testsupport::readFile(docs + "/photo.jpg"));
}

TEST_P(PaneActionsTest, GoToPageTakesOnlyAPageOfTheDocument)
{
    testsupport::pdf::Options options;
    // Nine pages make 10 the first number past the end, while 5, 7 and 2 are all valid.
    options.pages = 9;
    testsupport::pdf::makePdf(docs + "/doc.pdf", options);
    auto pane = open(docs + "/doc.pdf");
    auto document = pane->pdfview()->pdfDocument();
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 9);
    struct Case {
        std::string typed;
        std::string button;
        int page; // after the answer
    };
    // The cases build on each other, as the document keeps its page from one to the next. "5"
    // moves to 5, and the refused ones must leave it there: "0" and "-2" are below the first page,
    // "abc" and "" read as 0, "10" is past the end, and "3" is cancelled. Then " 7x" reads as 7
    // and "+2" as 2, not as two pages further on.
    const std::vector<Case> cases = {
        {"5", "OK", 5},   {"0", "OK", 5},  {"-2", "OK", 5},   {"abc", "OK", 5}, {"", "OK", 5},
        {"10", "OK", 5},  {"3", "Cancel", 5}, {" 7x", "OK", 7}, {"+2", "OK", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("\"" + c.typed + "\" " + c.button);
        auto go = pane->pageBarBtn();
        ASSERT_TRUE(go && go->title() == "Go");
        ASSERT_TRUE(go->simulateTap());
        auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Go to Page");
        EXPECT_EQ(alert->message(), "");
        EXPECT_EQ(alert->tag(), DetailViewController::kGoToPageAlertTag);
        ASSERT_EQ(alert->numberOfTextFields(), 1);
        EXPECT_EQ(alert->textFieldAtIndex(0)->keyboardType(), UIKeyboardType::NumberPad);
        alert->textFieldAtIndex(0)->setText(c.typed);
        ASSERT_TRUE(alert->simulateTapButtonWithTitle(c.button));
        platform::MainLoop::drain();
        EXPECT_EQ(document->pageNumber(), c.page);
    }
}

// A plain test, as reading a number needs neither a pane nor an idiom.
TEST(PaneIntegerValue, ReadsLikeThePlatform)
{
    // Leading spaces and one sign are accepted and reading stops at the first character that is no
    // digit, so "7x" gives 7. Without a digit right after the sign the result is 0, as in "- 4".
    // Numbers too large for an int stop at its limits instead of wrapping round.
    const std::vector<std::pair<std::string, int>> cases = {
        {"5", 5},   {"7x", 7},  {"abc", 0}, {"", 0},           {"  12", 12},         {"-3", -3},
        {"+4", 4},  {"- 4", 0}, {"0012", 12}, {"99999999999", 2147483647}, {"-99999999999", -2147483648},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(DetailViewController::integerValueOfText(text), value) << "\"" << text << "\"";
}

TEST_P(PaneActionsTest, TheBookmarkImageFollowsThePagesBookmark)
{
    testsupport::pdf::makePdf(docs + "/doc.pdf");
    auto pane = open(docs + "/doc.pdf");
    auto bookmark = pane->bookmarkBtn();
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->consoleText(), "<bookmark_bar.png>");
    auto document = pane->pdfview()->pdfDocument();
    // Read from the document rather than taken to be 1, so the test holds whatever page the PDF
    // opens on.
    const int page = document->pageNumber();

    ASSERT_TRUE(bookmark->simulateTap());
    // The tap changes the image at once, without the main loop. The page changes below need a wait
    // because the image then follows from the viewer's callback.
    EXPECT_EQ(bookmark->consoleText(), "<bookmark_red_bar.png>");
    EXPECT_EQ(document->bookmarks().count(page), 1u);

    // Another page without a bookmark, and back to the marked one: the
    // viewer's page callback sets the image.
    const int other = page == 1 ? 2 : 1;
    pane->pdfview()->gotoPage(other);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return bookmark->consoleText() == "<bookmark_bar.png>"; }, 60));
    pane->pdfview()->gotoPage(page);
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return bookmark->consoleText() == "<bookmark_red_bar.png>"; }, 60));

    ASSERT_TRUE(bookmark->simulateTap());
    EXPECT_EQ(bookmark->consoleText(), "<bookmark_bar.png>");
    EXPECT_EQ(document->bookmarks().count(page), 0u);
}

TEST_P(PaneActionsTest, TheOutlineOpensOverThePane)
{
    testsupport::pdf::makePdf(docs + "/doc.pdf");
    auto pane = open(docs + "/doc.pdf");
    auto catalog = barItemNamed(pane->toolbarItems(), "<catalog_bar.png>");
    ASSERT_TRUE(catalog && catalog->simulateTap());
    auto nav = std::dynamic_pointer_cast<UINavigationController>(presented(pane));
    ASSERT_TRUE(nav);
    // Stops the test here when the stack is empty, since front() on an empty list is undefined.
    ASSERT_FALSE(nav->viewControllers().empty());
    auto outline = std::dynamic_pointer_cast<PDFOutlineViewController>(nav->viewControllers().front());
    ASSERT_TRUE(outline);
}

// Runs every TEST_P above once as a phone and once as an iPad, with idiomName supplying the suffix
// that tells the two runs apart in the results.
INSTANTIATE_TEST_SUITE_P(Idioms, PaneActionsTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest
