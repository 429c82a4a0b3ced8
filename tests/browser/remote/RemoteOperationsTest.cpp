/*
 * Checks the operations that change a remote folder or queue transfers: create, rename, delete,
 * change mode, copy, move and download. A test fills the peer's folder on disk, opens a browser on
 * it, calls the browser's method or taps its dialog, and then compares the files on disk, the
 * commands the server counted or the rows of the transfer queue. Many peers are set up to hide
 * files or refuse commands, so that a name is taken although the listing does not show it.
 * Operations finish through the main loop, so their effects are waited for with runUntil or an
 * alert.
 */
#include "RemoteBrowserTestKit.h"

#include "browser/LocationPickerViewController.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/WrapperPorxy.h"
#include "tests/support/servers/PyFtpServer.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/FileService.h"
#include "util/ServerInfoService.h"

#include <sys/stat.h>

using namespace browsertest;
using remotetest::PeerKind;
using testsupport::PyFtpOptions;

namespace {

// Collects the steps the tests share: opening a listed browser, planting and finding cached
// images, expecting a refused name, and reading the transfer queue. Helpers that use ASSERT return
// only from themselves when they fail; the calling test goes on.
class RemoteOperationsTest : public RemoteBrowserTest {
protected:
    // Uses EXPECT because googletest's ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    std::shared_ptr<ServerFolderListViewController> listedBrowser()
    {
        auto browser = openBrowser();
        EXPECT_TRUE(waitListed(browser));
        return browser;
    }
    // The folder holding an entry's "thumb_" and "screen_" images.
    std::string imageFolder(const KQMetadataPtr &entry) const
    {
        return FileService::cachePathForMetadataWithServerInfo(entry, server);
    }
    // Plants both images by hand, so a test can tell whether an operation moved or removed them
    // without having any generated.
    void putImages(const KQMetadataPtr &entry) const
    {
        for (const char *prefix : {"thumb_", "screen_"})
            ASSERT_FALSE(platform::fs::writeFileAtomically(imageFolder(entry) + "/" + prefix + entry->name, "img"));
    }
    // The entry's name is part of the file name, so after a rename the old and the new entry lead
    // to different files and can be checked separately.
    bool hasImage(const KQMetadataPtr &entry, const char *prefix) const
    {
        return platform::fs::existsAtPath(imageFolder(entry) + "/" + prefix + entry->name);
    }
    // Compares names exactly, case included: "report.txt" does not find "Report.txt", which the
    // test of case-only renames relies on. Gives null when the listing has no such name.
    KQMetadataPtr listed(const std::shared_ptr<ServerFolderListViewController> &browser, const std::string &name)
    {
        for (const auto &e : browser->contents())
            if (e->name == name)
                return e;
        return nullptr;
    }
    // New Text File `name`, or Rename of the listed entry `renamed` to it;
    // the alert that must refuse it (titled `title`) is then dismissed.
    void expectNameRefused(const std::shared_ptr<ServerFolderListViewController> &browser, const std::string &name,
                           const std::string &renamed = {}, const std::string &title = "",
                           const std::string &message = "The filename has been taken!")
    {
        // An empty `renamed` means creation. With a name, the entry must be in the current
        // listing, or the helper fails before it calls the browser.
        if (!renamed.empty()) {
            auto entry = listed(browser, renamed);
            ASSERT_TRUE(entry);
            const auto &contents = browser->contents();
            // The browser takes a row number, which is worked out from the present contents on
            // each call, because a new listing may have moved the entry.
            browser->renameEntryTo(int(std::find(contents.begin(), contents.end(), entry) - contents.begin()), name);
        } else {
            browser->createNewFileNamed(name);
        }
        auto refused = waitAlert(title);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(), message);
        tap(refused, "OK");
    }
    // The refusal of a name the server will not say anything about.
    void expectNameUntold(const std::shared_ptr<ServerFolderListViewController> &browser, const std::string &name,
                          const std::string &renamed = {})
    {
        // The two refusals differ in title as well as in text: a name known to be taken has an
        // empty title, one the server is silent about has "Error".
        expectNameRefused(browser, name, renamed, "Error", untoldMessage(name));
    }
    static std::string untoldMessage(const std::string &name)
    {
        return "The server will not say whether \"" + name + "\" is in this folder; nothing was changed";
    }
    // proftpd that keeps dot-files out of every listing and refuses MLSD
    // (MLST stays in FEAT).
    static testsupport::ProftpdOptions hiddenListingWithoutMlsd()
    {
        testsupport::ProftpdOptions options;
        options.strictHiddenListing = true;
        // The server goes on announcing facts while it refuses MLSD, so the browser cannot rely on
        // the announcement and has to cope with the refusal.
        options.factsInFeat = true;
        options.deniedCommands = {"MLSD"};
        return options;
    }
    // Another server's record, saved as "other".
    ServerInfoPtr savedOtherServer(const testsupport::PyFtpServer &other)
    {
        // The record is saved through the service as well as returned, like a server the user has
        // added. A queued transfer names its target server by ID.
        auto info = home.serverFor(other);
        info->setDisplayName("other");
        EXPECT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(info));
        return info;
    }
    // Copy to from the other server's login folder: a browser there selects
    // `name` and picks `target` of this server.
    void copyFromOtherServer(const ServerInfoPtr &other, const std::string &name, const KQMetadataPtr &target)
    {
        // The source browser stays on the navigation stack afterwards; the loops that use this
        // helper pop back to the root before the next round.
        auto sourceBrowser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, other);
        sourceBrowser->setCurrentFolderMeta(WrapperPorxy::rootFolderForServerInfo(other));
        navigation->pushViewControllerAnimated(sourceBrowser, false);
        ASSERT_TRUE(waitListed(sourceBrowser));
        selectByName(sourceBrowser, {name});
        // The last argument is the action: 2 copies, 1 moves, as the queue rows in
        // PickedDestinationsQueueTheRightTransfers show.
        sourceBrowser->didPickServerWithFolderWithAction(server, target, 2);
    }
    // Copy to or Move to asks whether to merge; Cancel queues nothing.
    void expectMergeQuestionCancelled()
    {
        // The question comes only after the names at the target have been checked, so it is waited
        // for. The queue must be empty before the call, because the check below reads the whole
        // table.
        auto warning = waitAlert("Warning");
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->message(),
                  "Folders/Files of the same name already exist in the destination. Do you want to merge contents?");
        tap(warning, "Cancel");
        EXPECT_TRUE(queueRows().empty());
        ASSERT_TRUE(waitTransfersIdle());
    }
    // Copy to is refused because the server will not say whether `name`
    // is at the target; nothing is queued.
    void expectCopyUntold(const std::string &name)
    {
        // Waits for the refusal that takes the place of the merge question: with the name's state
        // unknown, the user is not offered to merge at all.
        auto refused = waitAlert("Error");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(), untoldMessage(name));
        tap(refused, "OK");
        EXPECT_TRUE(queueRows().empty());
        ASSERT_TRUE(waitTransfersIdle());
    }
    static std::vector<std::map<std::string, std::string>> queueRows()
    {
        // Reads the stored queue in the order of insertion, so a test can compare a list of rows
        // directly.
        return queryDatabase("SELECT * FROM transmission_info_2 ORDER BY id");
    }
    // The transfer screen is one shared object, so its occurrences on the stack can be counted by
    // pointer. 1 means it was pushed once, 0 that it was not opened. The cast gives std::count the
    // element type of the stack.
    int transferScreensOnStack() const
    {
        auto screen = TransmissionViewController::sharedTransmissionViewController();
        const auto &stack = navigation->viewControllers();
        return int(std::count(stack.begin(), stack.end(), std::static_pointer_cast<UIViewController>(screen)));
    }
};

TEST_P(RemoteOperationsTest, NewFolderIsCreatedAndScrolledIntoView)
{
    startPeer(PeerKind::Proftpd);
    // The names run from file-100.txt to file-139.txt and sort before "zz new". The new folder
    // thus becomes row 40, counted from zero, at the end of the table.
    for (int i = 0; i < 40; ++i)
        peer->folder->write("file-" + std::to_string(100 + i) + ".txt", "x");
    auto browser = listedBrowser();
    browser->showNewItemMenu(browser->toolbarItemWithImage("add_item_bar.png"));
    auto menu = waitDialog("");
    ASSERT_TRUE(menu);
    EXPECT_EQ(browser->actionSheet(), menu);
    tap(menu, "New Folder");
    auto alert = waitAlert("New Folder");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), ServerFolderListViewController::kNewFolderAlertTag);
    alert->textFieldAtIndex(0)->setText("zz new");
    tap(alert, "Save");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return listed(browser, "zz new") != nullptr; }, 60));
    EXPECT_TRUE(platform::fs::isDirectory(peer->folder->file("zz new")));
    auto visible = browser->tableView()->indexPathsForVisibleRows();
    // Row 40 among the visible rows shows that the table was scrolled to the new folder. The
    // browser's note of the new item is empty by then, so a later listing has nothing to scroll
    // to.
    EXPECT_NE(std::find(visible.begin(), visible.end(), NSIndexPath{0, 40}), visible.end());
    EXPECT_FALSE(browser->newlyCreatedItem());
}

TEST_P(RemoteOperationsTest, ASecondTapOnTheAddButtonClosesTheMenuAndAnEmptyFolderNameSendsNothing)
{
    testsupport::PyFtpOptions options;
    startPeer(PeerKind::PyFtp, options);
    auto browser = listedBrowser();
    auto add = browser->toolbarItemWithImage("add_item_bar.png");
    browser->showNewItemMenu(add);
    ASSERT_TRUE(browser->actionSheet() && browser->actionSheet()->isVisible());
    // The same button closes the sheet it opened: the browser gives up its reference and no dialog
    // is left on top.
    browser->showNewItemMenu(add);
    EXPECT_FALSE(browser->actionSheet());
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
    peer->pyftpd->clearCommands();
    browser->createNewFolder();
    auto alert = waitAlert("New Folder");
    tap(alert, "Save");
    // Runs what the tap may have queued, so that a request started by the empty name would show in
    // the checks that follow.
    platform::MainLoop::drain();
    EXPECT_FALSE(browser->isListing());
    EXPECT_EQ(peer->pyftpd->countCommands("MKD"), 0);
}

TEST_P(RemoteOperationsTest, ARefusedFolderCreationShowsFailed)
{
    testsupport::PyFtpOptions options;
    // The server answers MKD with a permanent error. The alert has to carry some text, but its
    // wording is left open.
    options.refusals = {{"MKD", "550 Not allowed."}};
    startPeer(PeerKind::PyFtp, options);
    auto browser = listedBrowser();
    browser->createNewFolder();
    auto alert = waitAlert("New Folder");
    alert->textFieldAtIndex(0)->setText("refused");
    tap(alert, "Save");
    auto failed = waitAlert("Failed");
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->message().empty());
    EXPECT_FALSE(peer->folder->exists("refused"));
    EXPECT_FALSE(browser->isListing());
}

TEST_P(RemoteOperationsTest, NewTextFileArrivesEmptyAndLeavesTheCacheFolderAsItWas)
{
    startPeer(PeerKind::Proftpd);
    peer->folder->write("taken.txt", "keep me");
    auto browser = listedBrowser();
    // Something of this server already lies in the cache folder, under the
    // server's identifier: a new file of that very name must not touch it.
    const std::string cache = CommonUtils::getAppCacheFolderPath();
    // The cache subfolder of this server, which the later case with the server's identifier as
    // file name is about.
    const std::string serverCache = WrapperPorxy::cacheRootFolderWithServerInfo(server);
    ASSERT_FALSE(platform::fs::createDirectory(serverCache));
    ASSERT_FALSE(platform::fs::writeFileAtomically(serverCache + "/cached.bin", "cached"));
    // An older file under the default name. Creating a file with an empty name field uses that
    // same name and must not overwrite or remove this one.
    ASSERT_FALSE(platform::fs::writeFileAtomically(cache + "/New Text File.txt", "old"));
    const auto before = snapshotFolder(cache);

    // The empty name becomes "New Text File.txt"; the second name equals the server's identifier.
    // Both therefore match something already in the cache folder.
    for (const std::string &name : {std::string(""), server->serverID()}) {
        browser->createNewFile();
        auto ask = waitAlert("New Text File");
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->textFieldAtIndex(0)->placeholder(), "Input File Name");
        ask->textFieldAtIndex(0)->setText(name);
        tap(ask, "Create");
        const std::string expected = name.empty() ? "New Text File.txt" : name;
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return listed(browser, expected) != nullptr; }, 60)) << expected;
        EXPECT_EQ(peer->folder->read(expected), "");
        // Checked after each upload: whatever local file the upload needs must neither stay in the
        // cache folder nor replace what lies there.
        EXPECT_EQ(snapshotFolder(cache), before);
    }

    // A listed name uploads nothing.
    browser->createNewFileNamed("taken.txt");
    auto taken = waitAlert("");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->message(), "The filename has been taken!");
    tap(taken, "OK");
    EXPECT_EQ(peer->folder->read("taken.txt"), "keep me");
    EXPECT_EQ(snapshotFolder(cache), before);
}

TEST_P(RemoteOperationsTest, NewTextFileNamesThatAreNotOneEntryAreRefused)
{
    startPeer(PeerKind::PyFtp);
    auto browser = listedBrowser();
    const std::string cache = CommonUtils::getAppCacheFolderPath();
    const auto before = snapshotFolder(cache);
    peer->pyftpd->clearCommands();
    // The last name has an explicit length of 9, which keeps the zero byte and the text behind it.
    // Without the length the string would end at the zero byte and be "nul", an acceptable name.
    for (const std::string &name : {std::string("."), std::string(".."), std::string("../up.txt"),
                                    std::string("a/b.txt"), std::string("nul\0x.txt", 9)}) {
        browser->createNewFileNamed(name);
        auto refused = waitAlert("");
        ASSERT_TRUE(refused) << name;
        EXPECT_EQ(refused->message(), "A file name cannot be \".\" or \"..\" or contain \"/\".");
        tap(refused, "OK");
    }
    // The names are refused before any upload: no STOR was sent, no local file was left in the
    // cache folder and the server's folder is still empty.
    EXPECT_EQ(peer->pyftpd->countCommands("STOR"), 0);
    EXPECT_EQ(snapshotFolder(cache), before);
    EXPECT_TRUE(snapshotFolder(peer->folder->path()).empty());
}

TEST_P(RemoteOperationsTest, RenameMovesTheCachedImagesAndKeepsEditMode)
{
    startPeer(PeerKind::Proftpd);
    peer->folder->write("old.jpg", "jpeg");
    auto browser = listedBrowser();
    auto oldEntry = listed(browser, "old.jpg");
    ASSERT_TRUE(oldEntry);
    // The images are written under the old name before the rename, since moving them is what the
    // test watches.
    putImages(oldEntry);
    browser->switchToEditMode();
    browser->rename(0);
    auto ask = waitAlert("Rename");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->textFieldAtIndex(0)->text(), "old.jpg");
    ask->textFieldAtIndex(0)->setText("new.jpg");
    tap(ask, "Save");
    // The new name in the listing marks the end of the operation. Disk and cache are examined only
    // after that.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return listed(browser, "new.jpg") != nullptr; }, 60));
    EXPECT_EQ(peer->folder->read("new.jpg"), "jpeg");
    EXPECT_FALSE(peer->folder->exists("old.jpg"));
    auto newEntry = listed(browser, "new.jpg");
    // All four are checked because a copy would leave the old images behind, while a mere removal
    // would leave the new entry without any.
    EXPECT_FALSE(hasImage(oldEntry, "thumb_"));
    EXPECT_FALSE(hasImage(oldEntry, "screen_"));
    EXPECT_TRUE(hasImage(newEntry, "thumb_"));
    EXPECT_TRUE(hasImage(newEntry, "screen_"));
    // The browser has listed the folder again by now; edit mode survives that and no row is
    // selected.
    EXPECT_TRUE(browser->isEditingMode());
    EXPECT_TRUE(browser->selectedItems().empty());
}

TEST_P(RemoteOperationsTest, RenameOntoANameTheFolderHoldsIsRefusedAndReplacesNothing)
{
    startPeer(PeerKind::PyFtp);
    const std::string small(12345, 's');
    peer->folder->write("notes.txt", "notes");
    peer->folder->write("small.bin", small);
    auto browser = listedBrowser();
    // Arrives after the listing: only the server knows of it.
    peer->folder->write("later.bin", "later");
    browser->switchToEditMode();
    // Cleared after the listing, so the count of RNFR below covers just the two attempts.
    peer->pyftpd->clearCommands();
    // small.bin is in the browser's own listing, while later.bin can be found only by asking the
    // server. Both must end in the same refusal.
    for (const std::string &taken : {std::string("small.bin"), std::string("later.bin")}) {
        SCOPED_TRACE(taken);
        auto notes = listed(browser, "notes.txt");
        ASSERT_TRUE(notes);
        const auto &contents = browser->contents();
        browser->rename(int(std::find(contents.begin(), contents.end(), notes) - contents.begin()));
        auto ask = waitAlert("Rename");
        ASSERT_TRUE(ask);
        ask->textFieldAtIndex(0)->setText(taken);
        tap(ask, "Save");
        auto refused = waitAlert("");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(), "The filename has been taken!");
        tap(refused, "OK");
    }
    // RNFR is the first half of a rename in FTP. None was sent, so the name was checked before the
    // rename was begun.
    EXPECT_EQ(peer->pyftpd->countCommands("RNFR"), 0);
    EXPECT_EQ(peer->folder->read("small.bin"), small);
    EXPECT_EQ(peer->folder->read("later.bin"), "later");
    EXPECT_EQ(peer->folder->read("notes.txt"), "notes");
    EXPECT_EQ(browser->tableView()->viewWithTag(-2001), nullptr);
}

// The name is checked with the server right before a create or rename is
// sent: a dot-file the browser does not show and a file made after the
// listing are never replaced.
TEST_P(RemoteOperationsTest, CreateAndRenameNeverReplaceAHiddenFileOrOneMadeAfterTheListing)
{
    // The phone run already covers this check, and running it against the peers again would add
    // nothing.
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    struct Case {
        bool rename;
        const char *name;
    } cases[] = {{false, ".hidden.txt"}, {false, "later.txt"}, {true, ".hidden.txt"}, {true, "later.txt"}};
    for (PeerKind kind : {PeerKind::PyFtp, PeerKind::Proftpd, PeerKind::Sftp}) {
        SCOPED_TRACE(remotetest::peerKindName(kind));
        startPeer(kind);
        // Set before the browser opens, so that its listing leaves out .hidden.txt and the name
        // can be found only with the server's help.
        server->setValueForKey("NO", SETTING_FTP_SHOW_HIDDEN_FILES);
        const std::string hidden(1022, 'h');
        peer->folder->write(".hidden.txt", hidden);
        peer->folder->write("notes.txt", "notes");
        auto browser = listedBrowser();
        // Makes sure of the starting point: were the file listed, the refusals below would show
        // nothing about the check with the server.
        ASSERT_FALSE(listed(browser, ".hidden.txt"));
        peer->folder->write("later.txt", "later");
        browser->switchToEditMode();
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.rename ? "rename onto " : "create ") + c.name);
            expectNameRefused(browser, c.name, c.rename ? "notes.txt" : "");
            // All three files are compared after each attempt, so a failure points to the step
            // that changed one.
            EXPECT_EQ(peer->folder->read(".hidden.txt"), hidden);
            EXPECT_EQ(peer->folder->read("later.txt"), "later");
            EXPECT_EQ(peer->folder->read("notes.txt"), "notes");
        }
        navigation->popViewControllerAnimated(false);
    }
}

// A server that never lists dot-files ("LIST -a" included) and refuses SIZE,
// or SIZE and MDTM, in the folder: New Text File and Rename onto a hidden
// file are refused and the file keeps its bytes; a free dot-name is still
// created.
TEST_P(RemoteOperationsTest, HiddenFilesOnAServerThatWillNotTellAreNeverReplaced)
{
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    // With SIZE alone refused, the server still tells a file's date through MDTM. With both
    // refused, that way is closed as well. The result must be the same.
    const std::vector<std::vector<std::string>> refusals = {{"SIZE", "MDTM"}, {"SIZE"}};
    for (const auto &refused : refusals) {
        SCOPED_TRACE("refused: " + refused.front() + (refused.size() > 1 ? " " + refused.back() : ""));
        testsupport::ProftpdOptions options;
        options.strictHiddenListing = true;
        options.deniedCommands = refused;
        startPeer(PeerKind::Proftpd, {}, options);
        const std::string profile(1022, 'p');
        peer->folder->write(".profile", profile);
        peer->folder->write(".env", "SECRET=1");
        peer->folder->write("vis.txt", "visible");
        auto browser = listedBrowser();
        ASSERT_FALSE(listed(browser, ".profile"));
        browser->switchToEditMode();
        struct Case {
            bool rename;
            const char *name;
        } cases[] = {{false, ".profile"}, {false, ".env"}, {true, ".profile"}, {true, ".env"}};
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.rename ? "rename onto " : "create ") + c.name);
            expectNameRefused(browser, c.name, c.rename ? "vis.txt" : "");
            EXPECT_EQ(peer->folder->read(".profile"), profile);
            EXPECT_EQ(peer->folder->read(".env"), "SECRET=1");
            EXPECT_EQ(peer->folder->read("vis.txt"), "visible");
        }
        // A dot-name the folder does not hold is free.
        browser->createNewFileNamed(".new");
        // Waits for the file on disk and not in the listing, because this server does not list a
        // dot-file and the name would never show up there.
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return peer->folder->exists(".new"); }, 60));
        navigation->popViewControllerAnimated(false);
    }
}

// A server that lists MLST in FEAT but denies MLSD and MLST, keeps dot-files
// out of every listing, and in one folder also denies SIZE and MDTM: its
// folders list (by LIST); the refusals never make a hidden name free: where
// MDTM answers, and where only STAT names the file, New Text File and
// Rename of it are refused as taken and Copy to asks whether to merge; the
// file keeps its bytes. The same over implicit FTPS.
TEST_P(RemoteOperationsTest, ARefusedMlstOrMdtmNeverProvesAHiddenNameFree)
{
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    // The other server is started once for both peers. Its file has different content, so an
    // overwritten target would show in the comparison.
    testsupport::PyFtpServer source;
    source.folder().write(".profile", "from the other server");
    auto other = savedOtherServer(source);
    for (PeerKind kind : {PeerKind::Proftpd, PeerKind::Ftps}) {
        SCOPED_TRACE(remotetest::peerKindName(kind));
        testsupport::ProftpdOptions options;
        options.strictHiddenListing = true;
        options.factsInFeat = true;
        options.deniedCommands = {"MLSD", "MLST"};
        // This refusal is added to the general one: in "locked" neither MLST nor SIZE nor MDTM
        // answers, while in the login folder MDTM still does. The two folders thus cover the two
        // ways a hidden name is found.
        options.deniedCommandsInFolders = {{"locked", {"SIZE", "MDTM"}}};
        startPeer(kind, {}, options);
        const std::string profile(1022, 'p');
        peer->folder->write(".env", "ROOT=1");
        peer->folder->write("notes.txt", "notes");
        peer->folder->write("locked/.env", "SECRET=1");
        peer->folder->write("locked/.profile", profile);
        peer->folder->write("locked/vis.txt", "visible");
        // Called after each attempt, so that a lost file is reported at the step that lost it. It
        // captures by reference and reads the peer of the current round.
        auto expectUnchanged = [&] {
            EXPECT_EQ(peer->folder->read(".env"), "ROOT=1");
            EXPECT_EQ(peer->folder->read("locked/.env"), "SECRET=1");
            EXPECT_EQ(peer->folder->read("locked/.profile"), profile);
            EXPECT_EQ(peer->folder->read("locked/vis.txt"), "visible");
        };

        auto root = listedBrowser();
        // Shows both that the folder lists although MLSD is refused and that .env is missing from
        // the listing.
        EXPECT_EQ(names(root->contents()), (std::vector<std::string>{"locked", "notes.txt"}));
        root->switchToEditMode();
        expectNameRefused(root, ".env");
        expectUnchanged();

        auto locked = openBrowser(servedEntry("locked", true));
        ASSERT_TRUE(waitListed(locked));
        EXPECT_EQ(names(locked->contents()), (std::vector<std::string>{"vis.txt"}));
        locked->switchToEditMode();
        for (const char *name : {".env", ".profile"}) {
            SCOPED_TRACE(name);
            expectNameRefused(locked, name);
            expectUnchanged();
            expectNameRefused(locked, name, "vis.txt");
            expectUnchanged();
        }
        // Back to the browser of the login folder before the other server's browser is pushed, so
        // the stack does not grow with each step.
        navigation->popToViewControllerAnimated(root, false);

        // Copy to from another server asks before anything is copied.
        copyFromOtherServer(other, ".profile", servedEntry("locked", true));
        expectMergeQuestionCancelled();
        expectUnchanged();
        navigation->popToRootViewControllerAnimated(false);
    }
}

// Servers that refuse every question about a name: MDTM and SIZE answered
// "550 Permission denied." for every file, no MLST and a STAT that hides
// dot-files; or a server that matches names without regard to case and
// refuses MDTM, SIZE, MLST and STAT with 550. New Text File, Rename and Copy
// to from another server of a name they may hold replace nothing.
TEST_P(RemoteOperationsTest, AServerThatRefusesEveryQuestionAboutANameKeepsItsFiles)
{
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    testsupport::PyFtpServer source;
    source.folder().write(".profile", "from the other server");
    source.folder().write("report.txt", "from the other server");
    auto other = savedOtherServer(source);
    // Each case names a file that must survive and the names tried against it. In the second, the
    // listing shows "Report.txt" while "report.txt" and "REPORT.TXT" are tried. An exact
    // comparison finds no clash, and the server will not say that it treats them as one.
    struct Case {
        const char *label;
        std::function<void(PyFtpOptions &)> configure;
        const char *kept;   // the file that must keep its bytes
        const char *create; // New Text File of this name
        const char *rename; // Rename of x.txt to this name
    } cases[] = {
        {"refused dates, no MLST, STAT hides dot-files",
         [](PyFtpOptions &o) {
             o.noMlsd = true;
             o.hideDotFiles = true;
             o.refusals = {{"MDTM", "550 Permission denied."}, {"SIZE", "550 Permission denied."}};
         },
         ".profile", ".profile", ".profile"},
        {"case-blind, every question refused",
         [](PyFtpOptions &o) {
             o.caseInsensitive = true;
             o.refusals = {{"MDTM", "550 Permission denied."},
                           {"SIZE", "550 Permission denied."},
                           {"MLST", "550 Permission denied."},
                           {"STAT", "550 Permission denied."}};
         },
         "Report.txt", "report.txt", "REPORT.TXT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        PyFtpOptions options;
        c.configure(options);
        startPeer(PeerKind::PyFtp, options);
        const std::string kept(2048, 'k');
        peer->folder->write(c.kept, kept);
        peer->folder->write("x.txt", "x");
        auto browser = listedBrowser();
        browser->switchToEditMode();
        // The expected outcome is "will not say" and not "taken": nothing here proves that the
        // name exists, and the refusals do not prove it free either.
        expectNameUntold(browser, c.create);
        EXPECT_EQ(peer->folder->read(c.kept), kept);
        expectNameUntold(browser, c.rename, "x.txt");
        EXPECT_EQ(peer->folder->read(c.kept), kept);
        EXPECT_EQ(peer->folder->read("x.txt"), "x");
        navigation->popViewControllerAnimated(false);

        // The target is the login folder itself, where the kept file lies.
        copyFromOtherServer(other, c.create, servedFolderEntry());
        expectCopyUntold(c.create);
        EXPECT_EQ(peer->folder->read(c.kept), kept);
        // The commands were never cleared, so this covers everything since the peer started. The
        // test's own files were written straight to disk and do not count. RNTO is the half of a
        // rename that takes effect.
        EXPECT_EQ(peer->pyftpd->countCommands("STOR"), 0);
        EXPECT_EQ(peer->pyftpd->countCommands("RNTO"), 0);
        navigation->popToRootViewControllerAnimated(false);
    }
}

// A write-only ("drop") folder holding a file: the server refuses MLSD
// there and answers LIST with nothing, yet tells the file's date. The empty
// listing settles no name: New Text File of the file's name is refused as
// taken, and Move to and Copy to from another server ask whether to merge
// before anything is queued; the file keeps its bytes. The same over
// implicit FTPS.
TEST_P(RemoteOperationsTest, AFolderTheServerWillNotListSettlesNoName)
{
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    testsupport::PyFtpServer source;
    source.folder().write("report.txt", "from the other server");
    auto other = savedOtherServer(source);
    for (PeerKind kind : {PeerKind::Proftpd, PeerKind::Ftps}) {
        SCOPED_TRACE(remotetest::peerKindName(kind));
        startPeer(kind);
        const std::string report(2048, 'r');
        peer->folder->write("drop/report.txt", report);
        peer->folder->write("report.txt", "moved in");
        // 0311 gives the owner write and execute but not read: the folder's names can be used but
        // not listed. It is set after the files are written, and a failure stops the test, because
        // a readable folder would prove nothing.
        ASSERT_EQ(chmod(peer->folder->file("drop").c_str(), 0311), 0);
        auto root = listedBrowser();
        auto drop = openBrowser(servedEntry("drop", true));
        ASSERT_TRUE(waitListed(drop));
        // Empty although report.txt is in it: this is the listing that must not be taken as proof
        // that a name is free.
        EXPECT_TRUE(drop->contents().empty());
        drop->switchToEditMode();
        expectNameRefused(drop, "report.txt");
        EXPECT_EQ(peer->folder->read("drop/report.txt"), report);
        navigation->popToViewControllerAnimated(root, false);

        root->switchToEditMode();
        selectByName(root, {"report.txt"});
        // Action 1 is a move, from the login folder to "drop" on the same server. The file of that
        // name in "drop" must lead to the question first.
        root->didPickServerWithFolderWithAction(server, servedEntry("drop", true), 1);
        expectMergeQuestionCancelled();
        EXPECT_EQ(peer->folder->read("drop/report.txt"), report);
        copyFromOtherServer(other, "report.txt", servedEntry("drop", true));
        expectMergeQuestionCancelled();
        EXPECT_EQ(peer->folder->read("drop/report.txt"), report);
        // The source of the cancelled move is still in its place with its own content.
        EXPECT_EQ(peer->folder->read("report.txt"), "moved in");
        navigation->popToRootViewControllerAnimated(false);
    }
}

// A folder whose contents the server keeps out of every listing and about
// which it refuses MLST, MDTM, SIZE and STAT, while it answers MLST for the
// folder itself: the folder's own answer says nothing of its names, so New
// Text File and Copy to of the hidden file's name are refused with "will
// not say" and the file keeps its bytes.
TEST_P(RemoteOperationsTest, AFoldersOwnAnswerSettlesNoNameInIt)
{
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    testsupport::PyFtpServer source;
    source.folder().write(".secret", "from the other server");
    auto other = savedOtherServer(source);
    auto options = hiddenListingWithoutMlsd();
    // The pattern covers what lies in "inner" and not the folder itself, which goes on answering
    // MLST. That answer is the one that must not be taken for an answer about a name inside.
    options.deniedCommandsInFolders = {{"inner/*", {"MLST", "MDTM", "SIZE", "STAT"}}};
    startPeer(PeerKind::Proftpd, {}, options);
    peer->folder->write("inner/.secret", "SECRET=1");
    auto root = listedBrowser();
    auto inner = openBrowser(servedEntry("inner", true));
    ASSERT_TRUE(waitListed(inner));
    EXPECT_TRUE(inner->contents().empty());
    inner->switchToEditMode();
    // The listing is empty and every question about the name is refused, so the only correct
    // outcome is that nothing is known.
    expectNameUntold(inner, ".secret");
    EXPECT_EQ(peer->folder->read("inner/.secret"), "SECRET=1");
    navigation->popToViewControllerAnimated(root, false);

    copyFromOtherServer(other, ".secret", servedEntry("inner", true));
    expectCopyUntold(".secret");
    EXPECT_EQ(peer->folder->read("inner/.secret"), "SECRET=1");
}

// What was learnt of a folder goes with it: in one session the folder
// "work" (whose listed file answers MLST) is renamed away and a private
// folder that refuses MLST, MDTM, SIZE and STAT is renamed to "work"; New
// Text File of its hidden file's name is refused and the file keeps its
// bytes.
TEST_P(RemoteOperationsTest, WhatWasLearntOfAFolderGoesWithIt)
{
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    startPeer(PeerKind::Proftpd, {}, hiddenListingWithoutMlsd());
    peer->folder->write("work/a.txt", "a");
    peer->folder->write("private/b.txt", "b");
    peer->folder->write("private/.env", "SECRET=1");
    // The restriction is kept in a file inside the folder, so it moves along when the folder is
    // renamed. At the end the path "work" refuses what it answered before.
    peer->folder->write("private/.ftpaccess", "<Limit MLST MDTM SIZE STAT>\n  DenyAll\n</Limit>\n");
    auto root = listedBrowser();
    {
        // A free hidden name in "work" is created: MLST is learnt to answer
        // there.
        auto work = openBrowser(servedEntry("work", true));
        ASSERT_TRUE(waitListed(work));
        work->switchToEditMode();
        work->createNewFileNamed(".env");
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return peer->folder->exists("work/.env"); }, 60));
        // The new file starts another listing. Its end is awaited before the browser is left, so
        // the renames do not run into it.
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !work->isListing(); }, 60));
        navigation->popToViewControllerAnimated(root, false);
    }
    root->switchToEditMode();
    // Renames a row of the login folder and returns only after the new listing shows the new name
    // without the old one, so that the next rename starts from current rows. A failed ASSERT
    // leaves this lambda and not the test.
    auto renamed = [&](const std::string &from, const std::string &to) {
        ASSERT_TRUE(waitListed(root));
        auto entry = listed(root, from);
        ASSERT_TRUE(entry);
        const auto &contents = root->contents();
        root->renameEntryTo(int(std::find(contents.begin(), contents.end(), entry) - contents.begin()), to);
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return !root->isListing() && listed(root, to) && !listed(root, from); }, 60));
        ASSERT_TRUE(peer->folder->exists(to));
    };
    // "work" has to go first to free its name. Both renames use the same browser, and with it the
    // session that has learnt something about "work".
    renamed("work", "old");
    renamed("private", "work");
    auto work = openBrowser(servedEntry("work", true));
    ASSERT_TRUE(waitListed(work));
    work->switchToEditMode();
    // Had the knowledge stayed with the path, a refused MLST would still be read as "no such file"
    // and .env would be replaced. The answer must be that nothing is known.
    expectNameUntold(work, ".env");
    EXPECT_EQ(peer->folder->read("work/.env"), "SECRET=1");
}

// On a server that refuses MLSD and whose plain LIST hides dot-files, a
// Delete of a folder takes its hidden files with the rest, and a Delete of
// a folder the server will not list (write-only) removes nothing of it and
// says which folder.
TEST_P(RemoteOperationsTest, ADeleteTakesHiddenFilesAndLeavesAFolderTheServerWillNotList)
{
    if (pad())
        GTEST_SKIP() << "the walk does not depend on the idiom";
    testsupport::ProftpdOptions options;
    // Hides dot-files from a plain LIST only, unlike strictHiddenListing in the tests above. The
    // delete can therefore still find .env if it asks in another way.
    options.plainListHidesDotFiles = true;
    options.deniedCommands = {"MLSD"};
    startPeer(PeerKind::Proftpd, {}, options);
    peer->folder->write("box/a.txt", "a");
    peer->folder->write("box/.env", "E=1");
    peer->folder->write("drop/report.txt", "r");
    // Without the right to read, "drop" cannot be listed, so the delete cannot learn what is in
    // it.
    ASSERT_EQ(chmod(peer->folder->file("drop").c_str(), 0311), 0);
    auto browser = listedBrowser();
    // Waits for the running listing to end before it selects by name, since a new listing replaces
    // the rows. The sheet is read without waiting: it is up when deleteItem returns.
    auto deleteSelected = [&](const std::string &name) {
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !browser->isListing(); }, 60));
        selectByName(browser, {name});
        browser->deleteItem(browser->editToolbarItemWithTag(0));
        auto sheet = std::dynamic_pointer_cast<UIActionSheet>(UIDialogView::topDialog());
        ASSERT_TRUE(sheet);
        tap(sheet, "Delete");
    };
    deleteSelected("box");
    // Asks for three things: the listing is over, the row is gone and the cover over the view has
    // been removed. The next deletion must not start under the cover of this one.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            return !browser->isListing() && !listed(browser, "box") &&
                   browser->view()->viewWithTag(ServerFolderListViewController::kCoverTag) == nullptr;
        },
        60));
    // A folder that still holds a file cannot be removed, so its absence also shows that .env was
    // found and deleted.
    EXPECT_FALSE(peer->folder->exists("box"));
    deleteSelected("drop");
    auto refused = waitAlert("Error");
    ASSERT_TRUE(refused);
    // Only the quoted folder name is looked for; the rest of the wording is free.
    EXPECT_NE(refused->message().find("\"drop\""), std::string::npos) << refused->message();
    tap(refused, "OK");
    EXPECT_EQ(peer->folder->read("drop/report.txt"), "r");
}

// A rename that changes only the case goes through on a server that matches
// names without regard to case, where the only file the new spelling
// matches is the entry itself; on a server that tells the spellings apart
// it goes through too, and a second spelling listed there is refused.
TEST_P(RemoteOperationsTest, ACaseOnlyRenameIsNoClashWithTheEntryItself)
{
    if (pad())
        GTEST_SKIP() << "the check does not depend on the idiom";
    // "a" to "A" has its own case because a one-letter name has just two spellings, and both are
    // in use here. "Report.txt" leaves others, such as "REPORT.txt", that belong to neither the
    // old name nor the new one.
    struct Case {
        const char *label;
        bool caseInsensitive;
        bool secondSpelling;
        const char *from;
        const char *to;
    } cases[] = {
        {"case-insensitive", true, false, "Report.txt", "report.txt"},
        {"case-insensitive, no third spelling", true, false, "a", "A"},
        {"case-sensitive", false, false, "Report.txt", "report.txt"},
        {"case-sensitive, both listed", false, true, "Report.txt", "report.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        PyFtpOptions options;
        options.caseInsensitive = c.caseInsensitive;
        startPeer(PeerKind::PyFtp, options);
        peer->folder->write(c.from, "the report");
        // A second file can exist beside the first only where the server tells the spellings
        // apart, so this is set for a case-sensitive case alone.
        if (c.secondSpelling)
            peer->folder->write(c.to, "another");
        auto browser = listedBrowser();
        browser->switchToEditMode();
        if (c.secondSpelling) {
            expectNameRefused(browser, c.to, c.from);
            EXPECT_EQ(peer->folder->read(c.from), "the report");
            EXPECT_EQ(peer->folder->read(c.to), "another");
        } else {
            auto entry = listed(browser, c.from);
            ASSERT_TRUE(entry);
            const auto &contents = browser->contents();
            browser->renameEntryTo(int(std::find(contents.begin(), contents.end(), entry) - contents.begin()), c.to);
            // The exact comparison in listed makes the new spelling a sign that the rename is
            // done; the old spelling must be gone as well.
            EXPECT_TRUE(platform::MainLoop::runUntil([&] { return listed(browser, c.to) != nullptr; }, 60));
            EXPECT_EQ(peer->folder->read(c.to), "the report");
            EXPECT_FALSE(listed(browser, c.from));
        }
        navigation->popViewControllerAnimated(false);
    }
}

TEST_P(RemoteOperationsTest, TypedFolderNamesAndNewNamesThatAreNotOneEntryAreRefused)
{
    startPeer(PeerKind::PyFtp);
    peer->folder->write("tree/notes.txt", "notes");
    // The browser works one level down, so that a name such as "../escaped" would land beside
    // "tree", still within the folder whose snapshot is compared at the end.
    auto browser = openBrowser(servedEntry("tree", true));
    ASSERT_TRUE(waitListed(browser));
    browser->switchToEditMode();
    peer->pyftpd->clearCommands();
    for (const std::string &name : {std::string("."), std::string(".."), std::string("../escaped"),
                                    std::string("../../esc2"), std::string("a/b")}) {
        SCOPED_TRACE(name);
        browser->createNewFolder();
        auto folder = waitAlert("New Folder");
        ASSERT_TRUE(folder);
        folder->textFieldAtIndex(0)->setText(name);
        tap(folder, "Save");
        auto refused = waitAlert("");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(), "A file name cannot be \".\" or \"..\" or contain \"/\".");
        tap(refused, "OK");

        // notes.txt is the only entry, so row 0 is that file. Each bad name is tried as a new
        // folder and as a new name for it.
        browser->rename(0);
        auto ask = waitAlert("Rename");
        ASSERT_TRUE(ask);
        ask->textFieldAtIndex(0)->setText(name);
        tap(ask, "Save");
        refused = waitAlert("");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(), "A file name cannot be \".\" or \"..\" or contain \"/\".");
        tap(refused, "OK");
    }
    EXPECT_EQ(peer->pyftpd->countCommands("MKD"), 0);
    EXPECT_EQ(peer->pyftpd->countCommands("RNFR"), 0);
    const auto after = snapshotFolder(peer->folder->path());
    // Only the paths are compared. The folder appears with a slash at its end, and any extra
    // entry, file or folder, would lengthen the list.
    std::vector<std::string> paths;
    for (const auto &[path, size] : after)
        paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"tree/", "tree/notes.txt"}));
}

TEST_P(RemoteOperationsTest, OneDeleteRemovesAFolderAndTwoImagesWithTheirCacheData)
{
    startPeer(PeerKind::PyFtp);
    peer->folder->mkdir("dir");
    peer->folder->write("dir/inner.txt", "x");
    peer->folder->write("one.jpg", "1");
    peer->folder->write("two.png", "2");
    peer->folder->write("stay.txt", "3");
    auto browser = listedBrowser();
    auto dir = listed(browser, "dir");
    const std::string dirCache = WrapperPorxy::cachePathForMetadataWithServerInfo(dir, server);
    // Stands for a cached file from inside the folder; deleting the folder has to take its whole
    // cache folder along.
    ASSERT_FALSE(platform::fs::writeFileAtomically(dirCache + "/inner.txt", "cached"));
    putImages(listed(browser, "one.jpg"));
    putImages(listed(browser, "two.png"));
    auto stay = listed(browser, "stay.txt");
    const std::string stayCache = WrapperPorxy::cachePathForMetadataWithServerInfo(stay, server);
    // The file that is not selected has a cached copy too, which shows that the cleaning is
    // limited to the deleted entries.
    ASSERT_FALSE(platform::fs::writeFileAtomically(stayCache, "cached copy"));

    selectByName(browser, {"two.png", "dir", "one.jpg"});
    browser->deleteItem(browser->editToolbarItemWithTag(0));
    auto sheet = std::dynamic_pointer_cast<UIActionSheet>(UIDialogView::topDialog());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), ServerFolderListViewController::kDeleteSheetTag);
    // Cleared just before the confirmation, so the counts of DELE and RMD belong to this deletion
    // alone.
    peer->pyftpd->clearCommands();
    tap(sheet, "Delete");
    // Both conditions are needed: the row count alone could be met while a listing is still
    // running.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return browser->contents().size() == 1 && !browser->isListing(); }, 60));
    EXPECT_EQ(names(browser->contents()), std::vector<std::string>{"stay.txt"});
    EXPECT_TRUE(peer->folder->exists("stay.txt"));
    EXPECT_FALSE(peer->folder->exists("dir"));
    EXPECT_FALSE(peer->folder->exists("one.jpg"));
    EXPECT_FALSE(peer->folder->exists("two.png"));
    EXPECT_EQ(peer->pyftpd->countCommands("DELE"), 3); // two images and the folder's file
    EXPECT_EQ(peer->pyftpd->countCommands("RMD"), 1);
    EXPECT_FALSE(platform::fs::existsAtPath(dirCache));
    for (const char *name : {"one.jpg", "two.png"}) {
        // The deleted entries are built again from their names, which lead to the same cache paths
        // that the images were written to.
        auto gone = servedEntry(name, false);
        EXPECT_FALSE(hasImage(gone, "thumb_")) << name;
        EXPECT_FALSE(hasImage(gone, "screen_")) << name;
    }
    EXPECT_EQ(platform::fs::readFile(stayCache), "cached copy");
    EXPECT_EQ(browser->view()->viewWithTag(ServerFolderListViewController::kCoverTag), nullptr);
    EXPECT_TRUE(browser->isEditingMode());
    EXPECT_TRUE(browser->selectedItems().empty());
}

TEST_P(RemoteOperationsTest, DeleteWithoutASelectionAsksForOne)
{
    startPeer(PeerKind::Proftpd);
    auto browser = listedBrowser();
    browser->switchToEditMode();
    // The deletion stops at the selection check: the request stands in the alert's title, and no
    // confirmation sheet is made.
    browser->deleteItem(browser->editToolbarItemWithTag(0));
    auto alert = waitAlert("Please select files!");
    ASSERT_TRUE(alert);
    EXPECT_FALSE(browser->actionSheet());
}

TEST_P(RemoteOperationsTest, ChmodSetsTheModeOfEverySelectedFile)
{
    startPeer(PeerKind::Proftpd);
    for (const char *f : {"a.sh", "b.sh", "c.sh"}) {
        peer->folder->write(f, "#!/bin/sh\n");
        // The files start at 0600, so 0755 at the end can only come from the browser.
        chmod(peer->folder->file(f).c_str(), 0600);
    }
    auto browser = listedBrowser();
    selectByName(browser, {"a.sh", "b.sh", "c.sh"});
    browser->chmodClicked();
    auto ask = waitAlert("File Permission");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->message(), "Input the numeric value for new file permission, e.g 644");
    ask->textFieldAtIndex(0)->setText("755");
    tap(ask, "OK");
    // Edit mode ends when the change has gone through; the files are examined only after that.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !browser->isEditingMode(); }, 60));
    for (const char *f : {"a.sh", "b.sh", "c.sh"}) {
        struct stat st {};
        ASSERT_EQ(stat(peer->folder->file(f).c_str(), &st), 0);
        // The mask drops the file type and keeps the twelve mode bits. The typed "755" must be
        // read as octal: as a decimal number it would set 01363.
        EXPECT_EQ(st.st_mode & 07777, 0755u) << f;
    }
}

TEST_P(RemoteOperationsTest, AModeThatIsNotOctalIsShownAsAnErrorAndNeverSent)
{
    startPeer(PeerKind::PyFtp);
    peer->folder->write("f.txt", "x");
    auto browser = listedBrowser();
    browser->chmodClicked();
    auto none = waitAlert("Error");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->message(), "Please select files");
    tap(none, "OK");
    selectByName(browser, {"f.txt"});
    peer->pyftpd->clearCommands();
    // Called directly with a text whose last character is no digit, without going through the
    // alert.
    browser->chmodSelectedItems("75x");
    auto error = waitAlert("Error");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message().empty());
    EXPECT_EQ(peer->pyftpd->countCommands("SITE"), 0);
    // Unlike after a successful change, edit mode and the selection stay, so another mode can be
    // entered for the same file.
    EXPECT_TRUE(browser->isEditingMode());
    EXPECT_EQ(browser->selectedItems().size(), 1u);
}

TEST_P(RemoteOperationsTest, PickedDestinationsQueueTheRightTransfers)
{
    startPeer(PeerKind::PyFtp);
    for (const char *f : {"a.txt", "b.txt", "pic.jpg", "clip.mov"})
        peer->folder->write(f, "x");
    peer->folder->mkdir("target");
    peer->folder->mkdir("moved");
    testsupport::PyFtpServer second;
    auto other = home.serverFor(second);
    other->setDisplayName("other");
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(other));
    auto otherRoot = WrapperPorxy::rootFolderForServerInfo(other);
    auto browser = listedBrowser();
    auto target = servedEntry("target", true);
    const std::string localFolder = CommonUtils::getDocFolderPath();
    ASSERT_FALSE(platform::fs::createDirectory(localFolder));

    // The pick is a function because it must run after the rows have been cleared and a.txt
    // selected. Each expected row joins the transfer type, the file name and the target server's
    // ID.
    struct Case {
        const char *what;
        std::function<void()> pick;
        std::vector<std::string> rows; // "type name target-server"
    };
    const std::string own = server->serverID();
    // In the queue 3 is a copy, 2 a download and 4 a move; a download has no target server and
    // shows <null>. The move comes last because it takes a.txt out of the folder from which the
    // other cases select it.
    std::vector<Case> cases = {
        {"cross copy", [&] { browser->didPickServerWithFolderWithAction(other, otherRoot, 2); },
         {"3 a.txt " + other->serverID()}},
        {"copy", [&] { browser->didPickServerWithFolderWithAction(server, target, 2); }, {"3 a.txt " + own}},
        {"download", [&] { browser->didPickFolderWithAction(localFolder, 4); }, {"2 a.txt <null>"}},
        {"move", [&] { browser->didPickServerWithFolderWithAction(server, servedEntry("moved", true), 1); },
         {"4 a.txt " + own}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the queue, so that the rows read below belong to this case alone.
        TransmissionViewController::sharedTransmissionViewController()->clearAllRows();
        selectByName(browser, {"a.txt"});
        c.pick();
        // The names at the destination may have to be checked first, so the end of edit mode is
        // awaited as the sign that the transfer was queued.
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !browser->isEditingMode(); }, 60));
        std::vector<std::string> rows;
        for (auto &row : queueRows())
            rows.push_back(row["transmission_type"] + " " + row["source_filename"] + " " + row["target_server_uuid"]);
        EXPECT_EQ(rows, c.rows);
        EXPECT_TRUE(browser->selectedItems().empty());
        EXPECT_EQ(transferScreensOnStack(), 1);
        EXPECT_EQ(navigation->topViewController(), TransmissionViewController::sharedTransmissionViewController());
        // The transfer finishes before the browser is shown again, since appearing starts a
        // listing that must find a.txt for the next case.
        ASSERT_TRUE(waitTransfersIdle());
        navigation->popToViewControllerAnimated(browser, false);
        ASSERT_TRUE(waitListed(browser));
    }

    // The photo library takes only images and movies.
    TransmissionViewController::sharedTransmissionViewController()->clearAllRows();
    selectByName(browser, {"b.txt", "pic.jpg", "clip.mov"});
    // Three files are selected and two rows result, b.txt being left out. No path is stored as
    // target but a fixed marker. The rows are read without waiting, as they are in the queue when
    // the call returns.
    browser->didPickCameraRoll();
    std::vector<std::string> rows;
    for (auto &row : queueRows())
        rows.push_back(row["transmission_type"] + " " + row["source_filename"] + " " + row["target_path"]);
    EXPECT_EQ(rows, (std::vector<std::string>{"2 pic.jpg TRANSFER_TO_CAMERA_ROLL", "2 clip.mov TRANSFER_TO_CAMERA_ROLL"}));
    EXPECT_EQ(transferScreensOnStack(), 1);
}

TEST_P(RemoteOperationsTest, NamesAlreadyAtTheTargetWarnAndCancelQueuesNothing)
{
    startPeer(PeerKind::Proftpd);
    peer->folder->write("same.txt", "x");
    auto browser = listedBrowser();
    selectByName(browser, {"same.txt"});
    // The target is the very folder the file is in, so same.txt is certain to be there already.
    browser->didPickServerWithFolderWithAction(server, servedFolderEntry(), 2);
    auto warning = waitAlert("Warning");
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->message(),
              "Folders/Files of the same name already exist in the destination. Do you want to merge contents?");
    EXPECT_EQ(warning->shownButtonTitles(), (std::vector<std::string>{"Cancel", "Continue"}));
    tap(warning, "Cancel");
    EXPECT_TRUE(queueRows().empty());
    // Cancelling also drops the selection, and the transfer screen is not opened.
    EXPECT_TRUE(browser->selectedItems().empty());
    EXPECT_EQ(transferScreensOnStack(), 0);
}

TEST_P(RemoteOperationsTest, CopyToOpensTheDestinationPickerAndMoveToThisServersFolders)
{
    startPeer(PeerKind::Proftpd);
    peer->folder->write("f.txt", "x");
    auto browser = listedBrowser();
    browser->switchToEditMode();
    // Nothing is selected yet, so the request ends in an alert and no chooser is opened.
    browser->showServerPicker(browser->editToolbarItemWithTag(ServerFolderListViewController::kCopyToButtonTag));
    auto empty = waitAlert("Error");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message(), "Please select files!");
    tap(empty, "OK");

    selectByName(browser, {"f.txt"});
    auto copyTo = browser->editToolbarItemWithTag(ServerFolderListViewController::kCopyToButtonTag);
    browser->showServerPicker(copyTo);
    std::shared_ptr<UINavigationController> chooser;
    // The pad shows the chooser in a popover, the phone as a presented controller. From here on
    // both lead to the same kind of navigation controller.
    if (pad()) {
        ASSERT_TRUE(browser->myPopoverController() && browser->myPopoverController()->isPopoverVisible());
        chooser = std::dynamic_pointer_cast<UINavigationController>(browser->myPopoverController()->contentViewController());
    } else {
        chooser = std::dynamic_pointer_cast<UINavigationController>(navigation->presentedViewController());
    }
    ASSERT_TRUE(chooser);
    auto location = std::dynamic_pointer_cast<LocationPickerViewController>(chooser->topViewController());
    ASSERT_TRUE(location);
    EXPECT_EQ(location->fileAction(), 0);
    if (pad()) {
        EXPECT_EQ(location->popoverCtrl(), browser->myPopoverController());
        // A second tap on a chooser button closes the popover and opens nothing.
        browser->showServerFolderPicker(browser->editToolbarItemWithTag(ServerFolderListViewController::kMoveToButtonTag));
        EXPECT_FALSE(browser->myPopoverController()->isPopoverVisible());
    } else {
        navigation->dismissViewControllerAnimatedCompletion(false);
        // Appearing again ends edit mode; the selection survives it.
        EXPECT_FALSE(browser->isEditingMode());
        EXPECT_EQ(browser->selectedItems().size(), 1u);
        browser->switchToEditMode();
    }

    // On the pad the tap above only closed the popover, so this one opens the chooser. On the
    // phone edit mode was switched on again first.
    browser->showServerFolderPicker(browser->editToolbarItemWithTag(ServerFolderListViewController::kMoveToButtonTag));
    chooser = pad() ? std::dynamic_pointer_cast<UINavigationController>(browser->myPopoverController()->contentViewController())
                    : std::dynamic_pointer_cast<UINavigationController>(navigation->presentedViewController());
    ASSERT_TRUE(chooser);
    auto folders = std::dynamic_pointer_cast<ServerFolderPickerViewController>(chooser->topViewController());
    ASSERT_TRUE(folders);
    // Action 1 is the move. This picker is bound to the browser's own server and starts at its
    // login folder, without a choice of server before it.
    EXPECT_EQ(folders->action(), 1);
    EXPECT_EQ(folders->serverInfo(), server);
    EXPECT_EQ(folders->currentFolderPath()->path, WrapperPorxy::rootFolderForServerInfo(server)->path);
    // The picker lists the folder as soon as it is shown; waiting for the end keeps that listing
    // from running on into the teardown.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !folders->isListing(); }, 60));
}

INSTANTIATE_TEST_SUITE_P(Idioms, RemoteOperationsTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
