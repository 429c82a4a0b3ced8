/*
 * Runs the remote folder browser against local test servers and checks what it lists, how it
 * orders and labels the rows, and when it asks the server again. A typical test fills the peer's
 * folder, pushes a browser with openBrowser and waits with waitListed, because the answer comes in
 * through the main loop. Sort settings and the remember switches outlive a browser, so TearDown
 * resets them, and loops that push a browser pop it before the next round. A few tests never push
 * the browser and call its methods directly.
 */
#include "RemoteBrowserTestKit.h"

#include "browser/SortingMenuViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "tests/support/common/GivenBackWatch.h"
#include "platform/security/Keychain.h"
#include "transfer/TransferNotifications.h"
#include "transfer/TransmissionViewController.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/ServerInfoService.h"

using namespace browsertest;
using remotetest::PeerKind;

namespace {

// Adds to the shared fixture the settings and database checks these tests need. The preferences
// and sort settings it touches are stored outside the browser, so each change here has its
// counterpart in TearDown.
class RemoteFolderBrowserTest : public RemoteBrowserTest {
protected:
    // Writes both switches on each call, so a case never inherits one from the case before. Call
    // it before the browser opens: the login alert fills its fields by these switches, and the
    // save after a login follows them too.
    void setRemember(bool user, bool password)
    {
        auto prefs = AppPreference::sharedAppPreference();
        prefs->setValueForKey(platform::PlistValue(user), kPrefRememberUsername);
        prefs->setValueForKey(platform::PlistValue(password), kPrefRememberPassword);
    }
    void TearDown() override
    {
        AppPreference::sharedAppPreference()->removeValueForKey(kPrefRememberUsername);
        AppPreference::sharedAppPreference()->removeValueForKey(kPrefRememberPassword);
        // 1, 1 sorts by name, ascending. Without this a test that saved 4, 2 would leave its
        // reversed order to the next one, and the name lists expected by tests that save no order
        // would no longer match.
        SortSettings::save(1, 1);
        RemoteBrowserTest::TearDown();
    }
    // Reads the table itself rather than going through the service, with all columns, so that a
    // caller can look for a value wherever it may have been written.
    static std::vector<std::map<std::string, std::string>> propsRows() { return queryDatabase("SELECT * FROM server_props"); }
    // Compares whole cells: a value that is part of a longer text does not count as found. A table
    // without rows gives false.
    static bool anyValueIs(const std::vector<std::map<std::string, std::string>> &rows, const std::string &value)
    {
        for (auto &row : rows)
            for (auto &[column, v] : row)
                if (v == value)
                    return true;
        return false;
    }
    // The overlay is found by its tag beneath the table view, so "shown" means that it is in the
    // view tree; nothing is asked about its visibility.
    bool overlayShown(const std::shared_ptr<ServerFolderListViewController> &browser) const
    {
        return browser->tableView()->viewWithTag(CommonUtils::kLoadingActivatorTag) != nullptr;
    }
};

// Sort type 4 groups by kind: folders, then here jpg, pdf and txt. Names within a kind are
// compared without regard to case, so c.jpg precedes Z.jpg, although byte order would put "Z"
// (0x5A) before "c" (0x63). Order 2 gives the exact reverse, also inside each kind.
TEST_P(RemoteFolderBrowserTest, KindOrderPutsFoldersFirstAscendingAndLastDescendingOnEveryPeer)
{
    for (PeerKind kind : {PeerKind::Proftpd, PeerKind::Ftps, PeerKind::PyFtp, PeerKind::Sftp}) {
        SCOPED_TRACE(remotetest::peerKindName(kind));
        startPeer(kind);
        for (const char *f : {"b.txt", "a.txt", "c.jpg", "Z.jpg", "m.pdf"})
            peer->folder->write(f, "data");
        peer->folder->mkdir("Zeta");
        peer->folder->mkdir("alpha");
        for (int32_t order : {1, 2}) {
            // Saved before the browser opens, because the first listing is already expected in
            // this order.
            SortSettings::save(4, order);
            auto browser = openBrowser();
            ASSERT_TRUE(waitListed(browser));
            EXPECT_FALSE(overlayShown(browser));
            std::vector<std::string> expected = {"alpha", "Zeta", "c.jpg", "Z.jpg", "m.pdf", "a.txt", "b.txt"};
            if (order != 1)
                expected = {"b.txt", "a.txt", "m.pdf", "Z.jpg", "c.jpg", "Zeta", "alpha"};
            EXPECT_EQ(names(browser->contents()), expected);
            EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), 7);
            // Popped so that the next round starts from the same stack, with no browser left over
            // from a peer that is about to be replaced.
            navigation->popViewControllerAnimated(false);
        }
    }
}

// A size moves to the next unit only above the limit: 1048576 bytes are still 1024.00 KB, one byte
// more is 1.00 MB. 1023 bytes are 0.999 KB and round to 1.00, 2147483648 is 2 times 2^30 and gives
// 2.00 GB. Zero has a text of its own without decimals, and a folder gets none whatever its size
// field holds.
TEST_P(RemoteFolderBrowserTest, SizeTextsFollowTheStrictThresholds)
{
    struct Case {
        uint64_t bytes;
        bool isDir;
        const char *text;
    } cases[] = {
        {0, false, "0 KB"},           {1023, false, "1.00 KB"},
        {1048576, false, "1024.00 KB"}, {1048577, false, "1.00 MB"},
        {2147483648ull, false, "2.00 GB"}, {4096, true, ""},
    };
    // sizeText is static and needs just these two fields, so no peer or browser is set up.
    for (const auto &c : cases) {
        KQMetadata entry;
        entry.fileSizeInBytes = c.bytes;
        entry.isDir = c.isDir;
        EXPECT_EQ(ServerFolderListViewController::sizeText(entry), c.text) << c.bytes;
    }
}

// An answer without entries is a finished listing and no error: the overlay goes and no dialog
// comes up. The title comes from the entry the browser was opened with, not from anything in the
// listing.
TEST_P(RemoteFolderBrowserTest, AnEmptyFolderShowsNoRowsAndNoOverlay)
{
    startPeer(PeerKind::Proftpd);
    peer->folder->mkdir("empty");
    auto browser = openBrowser(servedEntry("empty", true));
    ASSERT_TRUE(waitListed(browser));
    EXPECT_EQ(browser->title(), "empty");
    EXPECT_TRUE(browser->contents().empty());
    EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(overlayShown(browser));
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
}

// A LIST reply in a form the parsers do not read (Polish month names) among
// readable lines: the readable entries show, and one alert names how many
// lines were left out and the first of them. A "total" line and a blank line
// are skipped on purpose and never alert.
TEST_P(RemoteFolderBrowserTest, UnreadableListingLinesShowTheReadableRowsAndOneAlertNamingTheFirst)
{
    // The bytes c5 ba are one letter in UTF-8, and the space after them ends the hex escape. The
    // alert has to repeat the line with these bytes unchanged.
    const std::string polish = "-rw-r--r-- 1 ftp ftp 14 pa\xc5\xba 16 07:55 polski.txt";
    struct Case {
        std::string listing;
        std::string message; // empty: no alert
    };
    // The first listing mixes a "total" line, a blank line and a German month with a year, all of
    // which pass without an alert. The second holds two lines with Polish months, so the count is
    // 2, while only the earlier of them is quoted.
    const std::vector<Case> cases = {
        {"total 3\r\n\r\n-rw-r--r-- 1 ftp ftp 30 Oct 16 07:55 english.txt\r\n"
         "-rw-r--r-- 1 ftp ftp 20 Dez 16  2025 deutsch.txt\r\n",
         ""},
        {"total 3\r\n-rw-r--r-- 1 ftp ftp 30 Oct 16 07:55 english.txt\r\n" + polish +
             "\r\n-rw-r--r-- 1 ftp ftp 20 Dez 16  2025 deutsch.txt\r\n"
             "-rw-r--r-- 1 ftp ftp 9 lut 16 07:55 luty.txt\r\n",
         "Lines of this listing that cannot be read and are not shown: 2. The first:\n" + polish},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listing);
        testsupport::PyFtpOptions options;
        // Without MLSD the listing comes from LIST, whose text is given here. No such files exist
        // in the peer's folder; the names come from listText alone.
        options.noMlsd = true;
        options.listText = c.listing;
        startPeer(PeerKind::PyFtp, options);
        auto browser = openBrowser();
        ASSERT_TRUE(waitListed(browser));
        // The server sends english.txt first; the order expected here is the browser's own sort by
        // name.
        EXPECT_EQ(names(browser->contents()), (std::vector<std::string>{"deutsch.txt", "english.txt"}));
        EXPECT_EQ(browser->tableView()->numberOfRowsInSection(0), 2);
        if (c.message.empty()) {
            EXPECT_EQ(UIDialogView::topDialog(), nullptr);
        } else {
            auto alert = waitAlert("Error");
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->message(), c.message);
            EXPECT_EQ(alert->shownButtonTitles(), std::vector<std::string>{"OK"});
            tap(alert, "OK");
            EXPECT_EQ(UIDialogView::topDialog(), nullptr);
            EXPECT_EQ(names(browser->contents()), (std::vector<std::string>{"deutsch.txt", "english.txt"}));
        }
        navigation->popViewControllerAnimated(false);
        // If an expectation failed with a dialog still open, the dialog goes here without running
        // its handlers and cannot be taken for the next case's alert.
        UIDialogView::dismissAllWithoutCallbacks();
    }
}

// The browser starts with a stored login the server refuses, gets an empty user name in the first
// alert and the right login in the second. What is stored afterwards depends on the switches: with
// {true, false} the right user is saved while the old password "wrong" stays.
TEST_P(RemoteFolderBrowserTest, ARejectedLoginAsksUntilAUserIsTypedAndRemembersOnlyWhatTheSettingsSay)
{
    struct Case {
        bool rememberUser, rememberPassword;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.rememberUser) + std::to_string(c.rememberPassword));
        startPeer(PeerKind::PyFtp);
        peer->folder->write("after-login.txt", "x");
        const std::string rightUser = peer->pyftpd->user(), rightPassword = peer->pyftpd->password();
        server->setValueForKey(std::string("nobody"), SMB_USER_NAME_KEY);
        server->setValueForKey(std::string("wrong"), SMB_PASSWORD_KEY);
        // Saved first, so that the store holds a known old login. A switch that is off must leave
        // exactly these values behind, which the checks after the login compare.
        ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->updateServerInfo(server));
        setRemember(c.rememberUser, c.rememberPassword);

        auto browser = openBrowser();
        // waitListed says that the listing has ended, not that it succeeded; here it ended with
        // the refused login.
        ASSERT_TRUE(waitListed(browser));
        auto login = waitAlert("Login");
        ASSERT_TRUE(login);
        EXPECT_EQ(login->message(), "Invalid username or password");
        EXPECT_EQ(login->tag(), ServerFolderListViewController::kLoginAlertTag);
        // The fields are filled by the switches and not by what is stored: with both off they are
        // blank, although "nobody" and "wrong" are saved.
        EXPECT_EQ(login->textFieldAtIndex(0)->text(), c.rememberUser ? "nobody" : "");
        EXPECT_EQ(login->textFieldAtIndex(1)->text(), c.rememberPassword ? "wrong" : "");
        login->textFieldAtIndex(0)->setText("");
        login->textFieldAtIndex(1)->setText("anything");
        tap(login, "OK");
        auto again = waitAlert("Login");
        ASSERT_TRUE(again);
        EXPECT_EQ(again->message(), "Input username and password");
        // The empty user name is caught before anything is sent: the alert is back and no listing
        // runs.
        EXPECT_FALSE(browser->isListing());

        again->textFieldAtIndex(0)->setText(rightUser);
        again->textFieldAtIndex(1)->setText(rightPassword);
        tap(again, "OK");
        ASSERT_TRUE(waitListed(browser));
        EXPECT_EQ(names(browser->contents()), std::vector<std::string>{"after-login.txt"});

        // Read back by its ID, because the check is about what was saved and not about what the
        // object in hand carries after the login.
        auto stored = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(server->serverID());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->valueForKey(SMB_USER_NAME_KEY), c.rememberUser ? rightUser : "nobody");
        EXPECT_EQ(stored->valueForKey(SMB_PASSWORD_KEY), c.rememberPassword ? rightPassword : "wrong");
        // The password lives in the keychain only; the typed login never
        // reaches the table.
        auto rows = propsRows();
        EXPECT_FALSE(anyValueIs(rows, rightPassword));
        EXPECT_FALSE(anyValueIs(rows, "wrong"));
        // Looks for the property's name instead of its value: finding the name would mean that the
        // property was written to the table, whatever its content.
        EXPECT_FALSE(anyValueIs(rows, SMB_PASSWORD_KEY));
        EXPECT_FALSE(anyValueIs(rows, SMB_TEMP_LOGIN_NAME_KEY));
        // Comparing the two flags checks both directions: the right user must be in the table when
        // it is remembered and absent when it is not.
        EXPECT_EQ(anyValueIs(rows, rightUser), c.rememberUser);
        EXPECT_EQ(platform::Keychain::shared().password(ServerInfoService::kKeychainService, server->serverID()),
                  c.rememberPassword ? rightPassword : "wrong");
        navigation->popViewControllerAnimated(false);
        UIDialogView::dismissAllWithoutCallbacks();
    }
}

TEST_P(RemoteFolderBrowserTest, AStoppedServerShowsTheConnectionErrorAndKeepsTheRows)
{
    startPeer(PeerKind::PyFtp);
    peer->folder->write("kept.txt", "x");
    auto browser = openBrowser();
    ASSERT_TRUE(waitListed(browser));
    ASSERT_EQ(names(browser->contents()), std::vector<std::string>{"kept.txt"});
    // The server goes away between two listings, so the refresh fails while the rows of the first
    // listing are still in the table.
    peer->pyftpd->stop();
    browser->refreshFolderContent();
    ASSERT_TRUE(waitListed(browser));
    auto error = waitAlert("Error");
    ASSERT_TRUE(error);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the prefix. The reason that follows may differ between systems, hence the next check
    // asks merely that there is one.
    EXPECT_EQ(error->message().rfind("Connection failed with the error:\n", 0), 0u) << error->message();
    EXPECT_GT(error->message().size(), std::string("Connection failed with the error:\n").size());
    EXPECT_EQ(error->shownButtonTitles(), std::vector<std::string>{"OK"});
    EXPECT_EQ(names(browser->contents()), std::vector<std::string>{"kept.txt"});
    EXPECT_FALSE(overlayShown(browser));
}

// A finished transfer does not make a visible browser list again; it sets needLazyRefresh, and the
// flag is used up when the browser next appears. The test therefore first proves that nothing was
// listed and then makes the browser appear.
TEST_P(RemoteFolderBrowserTest, AFinishedUploadFlagsTheFolderWhichIsListedOnlyAtItsNextAppearance)
{
    startPeer(PeerKind::PyFtp);
    auto browser = openBrowser();
    ASSERT_TRUE(waitListed(browser));
    ASSERT_TRUE(browser->contents().empty());
    const auto proxyBefore = browser->wrapperProxy();

    const std::string local = CommonUtils::getDocFolderPath() + "/up.txt";
    // The call returns a value that is true on failure, so false means the file was written.
    ASSERT_FALSE(platform::fs::writeFileAtomically(local, "uploaded"));
    auto file = std::make_shared<KQMetadata>();
    file->path = local;
    file->name = "up.txt";
    file->fileExtension = "txt";
    file->isLocalFile = true;
    peer->pyftpd->clearCommands();
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {file}, servedFolderEntry());
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return browser->needLazyRefresh(); }, 120));
    EXPECT_EQ(peer->folder->read("up.txt"), "uploaded");
    ASSERT_TRUE(waitTransfersIdle());
    platform::MainLoop::drain();
    // The upload may itself have listed the folder, so the count is not expected to be zero. It is
    // taken once the transfers are idle and the main loop is drained, and compared afterwards.
    // MLSD and LIST are added up because either can carry a listing.
    const int listings = peer->pyftpd->countCommands("MLSD") + peer->pyftpd->countCommands("LIST");
    // On screen all along: no listing of the browser, the old rows stay.
    EXPECT_EQ(navigation->topViewController(), browser);
    EXPECT_EQ(browser->wrapperProxy(), proxyBefore);
    EXPECT_FALSE(browser->isListing());
    EXPECT_TRUE(browser->contents().empty());
    EXPECT_EQ(peer->pyftpd->countCommands("MLSD") + peer->pyftpd->countCommands("LIST"), listings);

    // Covering the browser with an empty controller and uncovering it again makes it appear a
    // second time, which starts the postponed listing.
    navigation->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
    navigation->popViewControllerAnimated(false);
    EXPECT_FALSE(browser->needLazyRefresh());
    ASSERT_TRUE(waitListed(browser));
    EXPECT_EQ(names(browser->contents()), std::vector<std::string>{"up.txt"});
    EXPECT_GT(peer->pyftpd->countCommands("MLSD") + peer->pyftpd->countCommands("LIST"), listings);
}

TEST_P(RemoteFolderBrowserTest, NotifiedPathsMatchWithOneTrailingSlashIgnored)
{
    struct Case {
        const char *mine, *notified;
        bool flagged;
    } cases[] = {
        {"ftp://h/a", "ftp://h/a/", true},  {"ftp://h/a/", "ftp://h/a", true}, {"ftp://h/a/", "ftp://h/a/", true},
        {"ftp://h/a", "ftp://h/a//", false}, {"ftp://h/a", "ftp://h/ab", false}, {"/", "/", true},
        {"/", "", false},
    };
    // These browsers are never pushed, so no server has to answer at this address.
    server = remotetest::makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p");
    for (const auto &c : cases) {
        auto browser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, server);
        auto folder = std::make_shared<KQMetadata>();
        folder->isDir = true;
        folder->path = c.mine;
        browser->setCurrentFolderMeta(folder);
        // The matching path is the second of the two, so the browser must look past the first. The
        // flag is read right afterwards without running the main loop: the notification is handled
        // before the call returns.
        postLazyRefreshFolderNotification({"ftp://elsewhere/", c.notified});
        EXPECT_EQ(browser->needLazyRefresh(), c.flagged) << c.mine << " | " << c.notified;
    }
}

TEST_P(RemoteFolderBrowserTest, ASlowListingLeftByAPushIsDroppedAndListedAgainOnReturn)
{
    testsupport::PyFtpOptions options;
    // The 600 names alone come to 33490 bytes, which at 20000 bytes per second take over a second
    // and a half. That keeps the listing running when the next controller is pushed.
    options.throttleBytesPerSecond = 20000;
    startPeer(PeerKind::PyFtp, options);
    for (int i = 0; i < 600; ++i)
        peer->folder->write("a-rather-long-file-name-to-make-the-listing-slow-" + std::to_string(i) + ".txt", "");
    auto browser = openBrowser();
    ASSERT_TRUE(browser->isListing());
    auto cancelled = browser->wrapperProxy();
    navigation->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
    EXPECT_FALSE(browser->isListing());
    platform::MainLoop::drain();
    EXPECT_FALSE(overlayShown(browser));
    // Waits until the abandoned listing is over, so that a late answer has had its chance to fill
    // the table. Only then do empty contents show that the answer was dropped.
    ASSERT_TRUE(waitForEarlierListings());
    EXPECT_TRUE(browser->contents().empty());
    // Still the cancelled proxy: nothing has started a new listing while the browser is covered.
    EXPECT_EQ(browser->wrapperProxy(), cancelled);

    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(browser->isListing());
    ASSERT_TRUE(waitListed(browser, 300));
    EXPECT_EQ(browser->contents().size(), 600u);
}

TEST_P(RemoteFolderBrowserTest, ABrowserPoppedWhileListingDropsTheAnswer)
{
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 20000;
    startPeer(PeerKind::PyFtp, options);
    for (int i = 0; i < 300; ++i)
        peer->folder->write("another-rather-long-file-name-for-a-slow-listing-" + std::to_string(i) + ".txt", "");
    // A weak pointer watches the browser without owning it. The block below ends the local strong
    // pointer, so that after the pop any remaining owner, such as the running listing, would show
    // as a browser that has not expired.
    std::weak_ptr<ServerFolderListViewController> gone;
    {
        auto browser = openBrowser();
        gone = browser;
        ASSERT_TRUE(browser->isListing());
        navigation->popViewControllerAnimated(false);
    }
    EXPECT_TRUE(gone.expired());
    ASSERT_TRUE(waitForEarlierListings());
    // The answer arrives after its browser is gone and must not bring up a dialog either.
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
}

TEST_P(RemoteFolderBrowserTest, ALeftFolderOfManyEntriesGivesItsMemoryBack)
{
    startPeer(PeerKind::Proftpd);
    peer->folder->mkdir("many");
    for (size_t i = 0; i < platform::kLargeModelElements; ++i)
        peer->folder->write("many/f" + std::to_string(i) + ".txt", "");
    // Weak pointers again: strong copies of the records would keep alive the very memory whose
    // release is to be seen.
    std::vector<std::weak_ptr<KQMetadata>> records;
    std::weak_ptr<ServerFolderListViewController> gone;
    {
        auto browser = openBrowser(servedEntry("many", true));
        gone = browser;
        ASSERT_TRUE(waitListed(browser, 300));
        ASSERT_EQ(browser->contents().size(), platform::kLargeModelElements);
        records.assign(browser->contents().begin(), browser->contents().end());
    }
    testsupport::GivenBackWatch given;
    given.watch(records);
    navigation->popViewControllerAnimated(false);
    EXPECT_TRUE(gone.expired());
    // Freed off the main thread.
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return given.givenBackAfterAllGone(); }, 60))
        << "the listing's records were freed and their memory kept";
}

// On the pad, 100.2 and 100.25 come too soon after the tap accepted at 100.0, while 100.6 is more
// than a quarter second after all of them and passes. The phone accepts every tap. Times are
// passed in as numbers, so the test never waits.
TEST_P(RemoteFolderBrowserTest, TheIPadRefusesASecondTapWithinAQuarterSecond)
{
    server = remotetest::makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "u", "p");
    auto browser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, server);
    EXPECT_TRUE(browser->canSelectRow(100.0));
    EXPECT_EQ(browser->canSelectRow(100.2), !pad());
    EXPECT_EQ(browser->canSelectRow(100.25), !pad());
    EXPECT_TRUE(browser->canSelectRow(100.6));
    EXPECT_EQ(browser->canSelectRow(100.4), !pad()); // the difference is absolute
}

TEST_P(RemoteFolderBrowserTest, TappedFilesGoToTheViewerAndOthersAskFirst)
{
    // Stands in for the real viewer and records each opening, so the test can inspect what a
    // tapped row hands over.
    class Viewer : public RemoteFileViewer {
    public:
        std::vector<RemoteFileOpening> opened;
        int cleaned = 0;
        void openRemoteFile(const RemoteFileOpening &o) override { opened.push_back(o); }
        void cleanContentView() override { ++cleaned; }
    };
    auto viewer = std::make_shared<Viewer>();
    ServerFolderListViewController::setRemoteFileViewer(viewer);
    startPeer(PeerKind::Proftpd);
    for (const char *f : {"doc.pdf", "pack.zip", "data.xyz"})
        peer->folder->write(f, "x");
    peer->folder->mkdir("sub");
    SortSettings::save(1, 1);
    auto browser = openBrowser();
    ASSERT_TRUE(waitListed(browser));
    // The taps below go by row number and depend on this order: 0 is data.xyz, 1 doc.pdf, 2
    // pack.zip and 3 the folder. That is why the sort is saved before the browser opens.
    ASSERT_EQ(names(browser->contents()), (std::vector<std::string>{"data.xyz", "doc.pdf", "pack.zip", "sub"}));

    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath{0, 1}));
    ASSERT_EQ(viewer->opened.size(), 1u);
    EXPECT_EQ(viewer->opened[0].mode, RemoteFileOpening::Mode::Show);
    // Compares pointers: the viewer gets the listed record itself, along with the whole listing it
    // belongs to.
    EXPECT_EQ(viewer->opened[0].entry, browser->contents()[1]);
    EXPECT_EQ(viewer->opened[0].folderContents, browser->contents());
    EXPECT_EQ(viewer->opened[0].serverInfo, server);

    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath{0, 2}));
    auto info = waitAlert("Info");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->message(), "Please download pack.zip to local folder, then unarchive or open in other app.");
    tap(info, "OK");

    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath{0, 0}));
    auto ask = waitAlert("Error");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->message(),
              "'xyz' file type is not supported.\nDo you want to download it and open in Text Editor or other apps?");
    tap(ask, "Text Editor");
    ASSERT_EQ(viewer->opened.size(), 2u);
    EXPECT_TRUE(viewer->opened[1].entry->openInTextEditor);
    EXPECT_EQ(viewer->opened[1].entry->fileType, KQFileTypeText);
    // The same row asks again: choosing Text Editor once does not settle the matter for later
    // taps.
    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath{0, 0}));
    tap(waitAlert("Error"), "Open In");
    ASSERT_EQ(viewer->opened.size(), 3u);
    EXPECT_EQ(viewer->opened[2].mode, RemoteFileOpening::Mode::OpenIn);

    ASSERT_TRUE(browser->tableView()->simulateTapRow(NSIndexPath{0, 3}));
    auto sub = std::dynamic_pointer_cast<ServerFolderListViewController>(navigation->topViewController());
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->currentFolderMeta(), browser->contents()[3]);
    EXPECT_EQ(sub->title(), "sub");
}

// Type 3 sorts by size, here 1, 300 and 5000 bytes. Descending by size happens to equal ascending
// by name, so it is the second pick, 3 with 1, that visibly turns the rows round. The new order is
// there as soon as the call returns, from rows already listed.
TEST_P(RemoteFolderBrowserTest, SortMenuPickReordersStoresTheSettingsAndCloses)
{
    startPeer(PeerKind::Proftpd);
    peer->folder->write("small.txt", "1");
    peer->folder->write("big.txt", std::string(5000, 'x'));
    peer->folder->write("mid.txt", std::string(300, 'x'));
    SortSettings::save(1, 1);
    auto browser = openBrowser();
    ASSERT_TRUE(waitListed(browser));
    EXPECT_EQ(names(browser->contents()), (std::vector<std::string>{"big.txt", "mid.txt", "small.txt"}));
    browser->popupSortingMenu();
    ASSERT_TRUE(browser->menuPopoverController());
    EXPECT_TRUE(browser->menuPopoverController()->isPopoverVisible());
    browser->didPickSortTypeAndSortOrder(3, 2);
    EXPECT_EQ(names(browser->contents()), (std::vector<std::string>{"big.txt", "mid.txt", "small.txt"}));
    browser->didPickSortTypeAndSortOrder(3, 1);
    EXPECT_EQ(names(browser->contents()), (std::vector<std::string>{"small.txt", "mid.txt", "big.txt"}));
    EXPECT_EQ(SortSettings::sortType(), 3);
    EXPECT_EQ(SortSettings::sortOrder(), 1);
    EXPECT_FALSE(browser->menuPopoverController());
}

TEST_P(RemoteFolderBrowserTest, EditModeSelectsRowsAndTheBarsFollowTheMode)
{
    startPeer(PeerKind::Proftpd);
    for (const char *f : {"a.txt", "b.txt", "c.txt"})
        peer->folder->write(f, "x");
    auto browser = openBrowser();
    ASSERT_TRUE(waitListed(browser));
    ASSERT_TRUE(browser->toolbarItemWithImage("refresh_bar.png"));
    ASSERT_TRUE(browser->toolbarItemWithImage("transmission_bar.png"));
    ASSERT_TRUE(browser->navigationItem().rightBarButtonItem());
    browser->navigationItem().rightBarButtonItem()->simulateTap();
    ASSERT_TRUE(browser->isEditingMode());
    EXPECT_TRUE(browser->editToolbarItemWithTag(ServerFolderListViewController::kCopyToButtonTag));
    EXPECT_TRUE(browser->editToolbarItemWithTag(ServerFolderListViewController::kMoveToButtonTag));
    EXPECT_TRUE(browser->editToolbarItemWithTag(ServerFolderListViewController::kChmodButtonTag));
    ASSERT_TRUE(browser->selectAllButton());
    browser->selectAllButton()->simulateTap();
    EXPECT_EQ(browser->selectedItems().size(), 3u);
    EXPECT_EQ(browser->selectAllButton()->title(), "Deselect All");
    browser->selectAllButton()->simulateTap();
    EXPECT_TRUE(browser->selectedItems().empty());
    // The selection keeps the order of the taps and not that of the rows, so c.txt comes before
    // a.txt. Tapping c.txt again takes it out and leaves the rest in place.
    browser->tableView()->simulateTapRow(NSIndexPath{0, 2});
    browser->tableView()->simulateTapRow(NSIndexPath{0, 0});
    EXPECT_EQ(names(browser->selectedEntries()), (std::vector<std::string>{"c.txt", "a.txt"}));
    browser->tableView()->simulateTapRow(NSIndexPath{0, 2});
    EXPECT_EQ(names(browser->selectedEntries()), (std::vector<std::string>{"a.txt"}));
    auto cell = browser->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 0});
    ASSERT_TRUE(cell && cell->accessoryView());
    // The same button leaves edit mode; the selection and the left bar button go with it.
    browser->navigationItem().rightBarButtonItem()->simulateTap();
    EXPECT_FALSE(browser->isEditingMode());
    EXPECT_TRUE(browser->selectedItems().empty());
    EXPECT_FALSE(browser->navigationItem().leftBarButtonItem());
}

INSTANTIATE_TEST_SUITE_P(Idioms, RemoteFolderBrowserTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
