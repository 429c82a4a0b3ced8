// The local file operations on real folders: New Folder, New Text File,
// Rename, Delete, Copy to, Move to and uploads to a server.
#include "platform/foundation/Container.h"
#include "LocalBrowserTestKit.h"

#include "PDFReader/ReaderDocument.h"
#include "browser/ThumbnailGenerator.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/VideoFacts.h"
#include "platform/photos/AssetsLibrary.h"
#include "remote/WrapperPorxy.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionViewController.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <sys/mount.h>

namespace {

class LocalOperations : public LocalBrowserTest {
protected:
    // The image folder of an entry in the documents folder.
    static std::string imagesOf(const std::string &path)
    {
        auto entry = FileService::sharedFileService()->getMetadataFromFilePath(path);
        return FileService::cachePathForMetadataWithServerInfo(entry, nullptr);
    }
    // A real image with its two images made by the real generator.
    std::string imageWithThumbnails(const std::string &relative)
    {
        auto pixels = UIImage::imageWithPixelSize(64, 48, 20, 120, 220);
        auto png = UIImagePNGRepresentation(pixels);
        std::string path = write(relative, std::string(png.begin(), png.end()));
        ThumbnailGenerator::genThumbnailForImageToFolder(path, imagesOf(path));
        EXPECT_TRUE(exists(imagesOf(path) + "/thumb_" + platform::path::lastPathComponent(path)));
        EXPECT_TRUE(exists(imagesOf(path) + "/screen_" + platform::path::lastPathComponent(path)));
        return path;
    }
    void tick(const std::vector<std::string> &rows)
    {
        std::string script = browser->isEditing() ? "" : "button Edit\n";
        for (auto &r : rows) script += "tap " + r + "\n";
        drive(script);
    }
    // Runs the picker's answer and waits for the job's relisting.
    void pick(const std::string &folder, int32_t action)
    {
        int before = browser->listingsFinished();
        browser->didPickFolderWithAction(folder, action);
        waitListed(before + 1);
        platform::MainLoop::runUntil([&] { return !browser->view()->viewWithTag(CommonUtils::kLoadingActivatorTag); }, 30);
    }
};

TEST_P(LocalOperations, NewFolderAndNewTextFile)
{
    show(docs);
    auto t = drive("button <add_item_bar.png>\n");
    // In the iPad's popover a sheet shows no cancel button.
    EXPECT_TRUE(has(t, pad() ? "buttons: [New Folder] [New Text File]" : "buttons: [New Folder] [New Text File] [Cancel]")) << t;
    t = drive("alert New Folder\nwaitfor New Folder\ntype 1 Projects\nalert Save\nwaitfor Projects\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::fs::isDirectory(docs + "/Projects"));
    // The same name again, and the reserved name.
    t = drive("button <add_item_bar.png>\nalert New Folder\nwaitfor New Folder\ntype 1 Projects\nalert Save\n");
    EXPECT_TRUE(has(t, "== Alert: Folder name has been taken! ==")) << t;
    t = drive("alert OK\nbutton <add_item_bar.png>\nalert New Folder\nwaitfor New Folder\ntype 1 iCloud\nalert Save\n");
    EXPECT_TRUE(has(t, "== Alert: iCloud is a reserved folder name! ==")) << t;
    EXPECT_FALSE(exists(docs + "/iCloud"));
    drive("alert OK\n");

    // An empty name makes "New Text File.txt"; again, the name is taken and
    // the first file is left as it was.
    t = drive("button <add_item_bar.png>\nalert New Text File\nwaitfor Input File Name\nalert Create\nwaitfor New Text File.txt\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::fs::isRegularFile(docs + "/New Text File.txt"));
    ASSERT_FALSE(platform::fs::writeFileAtomically(docs + "/New Text File.txt", "kept"));
    t = drive("button <add_item_bar.png>\nalert New Text File\nwaitfor Input File Name\nalert Create\nwaitfor The filename has been taken!\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(testsupport::readFile(docs + "/New Text File.txt"), "kept");
}

// While another road writes the folder shown (a Move of it to another disk
// copies it and then removes it), New Folder and New Text File in it say the
// name is busy and make nothing, instead of making an item the move would
// remove with the folder; once that road is done they work.
TEST_P(LocalOperations, NewItemsInAFolderAnotherRoadIsMovingAreRefusedAsBusy)
{
    mkdir("sub");
    show(docs + "/sub");
    {
        testsupport::HeldWrite moving(docs + "/sub");
        auto t = drive("button <add_item_bar.png>\nalert New Folder\nwaitfor New Folder\ntype 1 Projects\nalert Save\n"
                       "waitfor is being changed by another task\n");
        EXPECT_EQ(refused, 0) << t;
        EXPECT_TRUE(has(t, "\"Projects\" is being changed by another task. Try again when it is done.")) << t;
        t = drive("alert OK\nbutton <add_item_bar.png>\nalert New Text File\nwaitfor Input File Name\ntype 1 notes.txt\n"
                  "alert Create\nwaitfor is being changed by another task\n");
        EXPECT_EQ(refused, 0) << t;
        drive("alert OK\n");
        EXPECT_FALSE(exists(docs + "/sub/Projects"));
        EXPECT_FALSE(exists(docs + "/sub/notes.txt"));
    }
    auto t = drive("button <add_item_bar.png>\nalert New Folder\nwaitfor New Folder\ntype 1 Projects\nalert Save\nwaitfor Projects\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(platform::fs::isDirectory(docs + "/sub/Projects"));
}

// A client uploads into a folder (a write held for as long as the upload
// lasts): Delete and Move of the folder say it is busy at once and
// change nothing, instead of leaving the list covered for as long as the
// upload runs; once it has ended, Delete goes through.
TEST_P(LocalOperations, ADeleteOrMoveOfAFolderAClientUploadsIntoIsRefusedAsBusy)
{
    mkdir("sub");
    mkdir("dest");
    show(docs);
    std::optional<platform::FileCoordinator::Hold> upload = platform::FileCoordinator::claimWritingItems(
        {docs + "/sub/incoming.bin"}, platform::FileCoordinator::WritingForReplacing);
    const std::string busy = "\"sub\" is being changed by another task. Try again when it is done.";
    tick({"sub"});
    auto t = drive("button Delete\nalert Delete\nwaitfor is being changed by another task\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, busy)) << t;
    drive("alert OK\n");
    browser->didPickFolderWithAction(docs + "/dest", 1);
    t = drive("waitfor is being changed by another task\n");
    EXPECT_EQ(refused, 0) << t;
    drive("alert OK\n");
    EXPECT_TRUE(platform::fs::isDirectory(docs + "/sub"));
    EXPECT_FALSE(exists(docs + "/dest/sub"));

    upload.reset();
    // Still ticked after the refusals.
    EXPECT_EQ(browser->selectedItems(), std::vector<std::string>{docs + "/sub"});
    drive("button Delete\nalert Delete\n");
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return !exists(docs + "/sub"); }, 30));
}

TEST_P(LocalOperations, TypedNamesThatLeaveTheFolderOrAreTheApplicationsStagingNamesAreRefused)
{
    mkdir("sub");
    write("sub/victim.txt", "v");
    std::string outside = container.home() + "/escaped";
    show(docs + "/sub");
    // A staging name (one with the container's mark) is a write under way.
    const std::string mark = platform::Container::shared().stagingMark();
    const std::string bad[] = {"..", ".", "../escaped", "../../escaped", "../.myDoc/x", std::string("a\0b", 3),
                               ".draft.txt.tmp-" + mark + "0123456789abcdef", ".Videos.tmp-" + mark + "fedcba9876543210"};
    for (const auto &name : bad) {
        SCOPED_TRACE(name);
        for (const char *what : {"folder", "file", "rename"}) {
            SCOPED_TRACE(what);
            UIDialogView::dismissAllWithoutCallbacks();
            if (std::string(what) == "folder") {
                browser->createNewFolder();
            } else if (std::string(what) == "file") {
                browser->createNewFile();
            } else {
                drive(browser->isEditing() ? "" : "button Edit\n");
                browser->rename(0);
            }
            // The text-file question shows after its alert's own delay.
            ASSERT_TRUE(platform::MainLoop::runUntil([] { return UIDialogView::topDialog() != nullptr; }, 30));
            auto alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
            ASSERT_TRUE(alert);
            alert->textFieldAtIndex(0)->setText(name);
            alert->simulateTapButtonAtIndex(alert->firstOtherButtonIndex());
            ASSERT_TRUE(platform::MainLoop::runUntil([] {
                auto top = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
                return top && top->title() == "A name cannot be \".\" or \"..\", and cannot contain \"/\".";
            }, 30));
        }
    }
    EXPECT_FALSE(exists(outside));
    EXPECT_FALSE(exists(docs + "/escaped"));
    EXPECT_FALSE(exists(docs + "/.myDoc/x"));
    EXPECT_EQ(testsupport::readFile(docs + "/sub/victim.txt"), "v");
    auto left = platform::fs::contentsOfDirectory(docs + "/sub");
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, std::vector<std::string>{"victim.txt"});
}

TEST_P(LocalOperations, RenameCarriesTheImagesAndTheTickThenDeleteRemovesExactlyTheTicked)
{
    std::string a = imageWithThumbnails("a.jpg");
    write("b.txt");
    write("c.txt");
    show(docs);
    std::string images = imagesOf(a);
    tick({"a.jpg", "c.txt"});
    auto t = drive("accessory 0.0\n");
    EXPECT_TRUE(has(t, "== Alert: Rename ==")) << t;
    EXPECT_TRUE(has(t, "field 1: [a.jpg]")) << t;
    t = drive("type 1 z.jpg\nalert Save\nwaitfor z.jpg\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(exists(docs + "/z.jpg"));
    EXPECT_FALSE(exists(a));
    EXPECT_TRUE(exists(images + "/thumb_z.jpg"));
    EXPECT_TRUE(exists(images + "/screen_z.jpg"));
    EXPECT_FALSE(exists(images + "/thumb_a.jpg"));
    EXPECT_TRUE(browser->isEditing());
    // The renamed file is still ticked; rows moved under it, ticks did not.
    EXPECT_EQ(browser->selectedItems(), (std::vector<std::string>{docs + "/z.jpg", docs + "/c.txt"}));
    // Renaming onto a taken name changes nothing.
    t = drive("accessory 0.0\ntype 1 c.txt\nalert Save\n");
    EXPECT_TRUE(contains(t, "The filename has been taken!")) << t;
    drive("alert OK\n");
    t = drive("button Delete\nalert Delete\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return browser->selectedItems().empty() && !exists(docs + "/c.txt"); }, 30));
    EXPECT_FALSE(exists(docs + "/z.jpg"));
    EXPECT_FALSE(exists(images + "/thumb_z.jpg"));
    EXPECT_TRUE(exists(docs + "/b.txt"));
    EXPECT_EQ(names(), std::vector<std::string>{"b.txt"});
    EXPECT_TRUE(browser->isEditing());
}

TEST_P(LocalOperations, APdfsStateFollowsItsRenameAndMoveAndGoesWithItsDeletion)
{
    mkdir("dest");
    testsupport::pdf::makePdf(docs + "/report.pdf", {.pages = 4});
    write("report.txt", "the text beside it");
    auto state = ReaderDocument::documentWithFilePathWithPassword(docs + "/report.pdf", std::nullopt);
    ASSERT_TRUE(state);
    state->setPageNumber(3);
    state->bookmarks().insert(2);
    ASSERT_TRUE(state->saveReaderDocument());
    auto pageOf = [](const std::string &pdf) {
        auto doc = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
        return doc ? doc->pageNumber() : -1;
    };
    show(docs);

    // Renamed: the page and bookmarks go with it; a new file under the old
    // name starts on page 1.
    tick({"report.pdf"});
    auto t = drive("accessory 0.1\ntype 1 renamed.pdf\nalert Save\nwaitfor renamed.pdf\n");
    ASSERT_TRUE(exists(docs + "/renamed.pdf")) << t;
    EXPECT_FALSE(exists(docs + "/.report.plist"));
    EXPECT_EQ(pageOf(docs + "/renamed.pdf"), 3);
    EXPECT_EQ(ReaderDocument::unarchiveFromFilePathPassword(docs + "/renamed.pdf", std::nullopt)->bookmarks(),
              std::set<int>{2});
    testsupport::pdf::makePdf(docs + "/report.pdf", {.pages = 4});
    EXPECT_EQ(pageOf(docs + "/report.pdf"), 1);

    // Moved into another folder (still ticked after the rename): the same.
    ASSERT_EQ(browser->selectedItems(), std::vector<std::string>{docs + "/renamed.pdf"});
    pick(docs + "/dest", LocalFolderListViewController::kActionMove);
    ASSERT_TRUE(exists(docs + "/dest/renamed.pdf"));
    EXPECT_FALSE(exists(docs + "/.renamed.plist"));
    EXPECT_EQ(pageOf(docs + "/dest/renamed.pdf"), 3);

    // Deleting the text beside a PDF of its name leaves the PDF's state;
    // deleting the PDF removes it. Each deletion is waited for to its end
    // (its ticks cleared, its cover gone): the job removes the state after
    // the file, and a tick made while it still runs is cleared with its own.
    auto deleteTicked = [&](const std::string &name) {
        tick({name});
        auto shown = drive("button Delete\nalert Delete\n");
        return platform::MainLoop::runUntil(
                   [&] {
                       return !exists(docs + "/" + name) && browser->selectedItems().empty() &&
                              !browser->view()->viewWithTag(LocalFolderListViewController::kCoverTag);
                   },
                   120)
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << shown;
    };
    ASSERT_TRUE(deleteTicked("report.txt"));
    platform::MainLoop::drain();
    EXPECT_TRUE(exists(docs + "/.report.plist"));
    ASSERT_TRUE(deleteTicked("report.pdf"));
    platform::MainLoop::drain();
    EXPECT_FALSE(exists(docs + "/.report.plist"));
}

TEST_P(LocalOperations, DeleteClearsThePadPaneOnlyForTheShownRecord)
{
    write("shown.txt");
    write("other.txt");
    show(docs);
    drive("tap shown.txt\n");
    if (!pad()) drive("back\n");
    tick({"other.txt"});
    drive("button Delete\nalert Delete\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return browser->selectedItems().empty() && !exists(docs + "/other.txt"); }, 30));
    platform::MainLoop::drain();
    if (pad()) {
        EXPECT_EQ(pane->log, std::vector<std::string>{"reload shown.txt"});
        drive("tap shown.txt\nbutton Delete\nalert Delete\n");
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return browser->selectedItems().empty() && !exists(docs + "/shown.txt"); }, 30));
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return pane->log.back() == "clean"; }, 30));
    }
    // Nothing ticked: the question is not asked.
    auto t = drive("button Delete\n");
    EXPECT_TRUE(has(t, "== Alert: Please select files! ==")) << t;
}

// An item removed behind the list (by the FTP server, another browser) is
// gone all the same: Delete takes its row with the others, and its images.
TEST_P(LocalOperations, DeleteTakesTheRowOfAnItemRemovedBehindTheList)
{
    std::string gone = imageWithThumbnails("gone.jpg");
    write("here.txt");
    write("kept.txt");
    show(docs);
    std::string images = imagesOf(gone);
    tick({"gone.jpg", "here.txt"});
    ASSERT_FALSE(platform::fs::removeItem(gone));
    drive("button Delete\nalert Delete\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return browser->selectedItems().empty(); }, 30));
    EXPECT_EQ(names(), std::vector<std::string>{"kept.txt"});
    EXPECT_FALSE(exists(docs + "/here.txt"));
    EXPECT_FALSE(exists(images + "/thumb_gone.jpg"));
    EXPECT_FALSE(exists(images + "/screen_gone.jpg"));
    EXPECT_TRUE(browser->isEditing());
}

// Cancelling a destination picker keeps edit mode with nothing ticked, as
// after mail: "Cancel" in Move to, "Done" in Copy to (the iPhone's modal
// pickers).
TEST_P(LocalOperations, CancellingAPickerKeepsEditModeWithNothingTicked)
{
    if (pad())
        GTEST_SKIP() << "the iPad's pickers are popovers over a browser that stays on screen";
    mkdir("box");
    write("m.txt");
    show(docs);
    struct Case {
        const char *open, *cancel;
    } cases[] = {{"button Move to\n", "button Cancel\n"}, {"button Copy to\n", "button Done\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.open);
        tick({"m.txt"});
        auto t = drive(c.open);
        EXPECT_TRUE(contains(t, "== Modal ==")) << t;
        t = drive(c.cancel);
        EXPECT_EQ(refused, 0) << t;
        // The screen the cancel left (the console prints the picker first).
        const std::string after = t.substr(t.rfind("\n> ") + 1);
        EXPECT_FALSE(contains(after, "== Modal ==")) << t;
        EXPECT_TRUE(browser->isEditing());
        EXPECT_TRUE(browser->selectedItems().empty());
        EXPECT_TRUE(contains(after, "[Select All] # My Documents [Done]")) << t;
        EXPECT_TRUE(contains(after, "[Move to]")) << t;
    }
    EXPECT_TRUE(exists(docs + "/m.txt"));
    // Done leaves edit mode, and the next appearance starts in view mode.
    drive("button Done\n");
    EXPECT_FALSE(browser->isEditing());
}

TEST_P(LocalOperations, CopyAndMoveCheckEveryItemFirst)
{
    mkdir("A");
    mkdir("A/B");
    mkdir("AB");
    mkdir("dest");
    write("one.txt", "1");
    write("two.txt", "2");
    write("dest/two.txt", "old");
    ASSERT_EQ(::symlink((docs + "/A").c_str(), (docs + "/linkA").c_str()), 0);
    show(docs);
    struct Case {
        std::vector<std::string> ticked;
        std::string folder;
        int32_t action;
        std::string error;
    } cases[] = {
        {{"one.txt"}, docs, 2, "one.txt exists in the destination folder!"},
        {{"A"}, docs + "/A/B", 1, "You can’t copy/move an item into itself."},
        // The folder picked through a link to the item is inside it too.
        {{"one.txt", "A"}, docs + "/linkA/B", 1, "You can’t copy/move an item into itself."},
        {{"one.txt", "A"}, docs + "/linkA/B", 2, "You can’t copy/move an item into itself."},
        {{"one.txt", "two.txt", "AB"}, docs + "/dest", 2, "two.txt exists in the destination folder!"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.error);
        tick(c.ticked);
        pick(c.folder, c.action);
        auto t = drive("screen\n");
        EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
        EXPECT_TRUE(has(t, c.error)) << t;
        drive("alert OK\n");
        EXPECT_FALSE(browser->isEditing());
    }
    // Nothing was copied or moved by any of them.
    EXPECT_FALSE(exists(docs + "/dest/one.txt"));
    EXPECT_TRUE(exists(docs + "/one.txt"));
    EXPECT_FALSE(exists(docs + "/A/B/one.txt"));
    EXPECT_FALSE(exists(docs + "/dest/AB"));
    EXPECT_TRUE(exists(docs + "/A"));
    EXPECT_EQ(testsupport::readFile(docs + "/dest/two.txt"), "old");
    // A into its sibling AB is allowed.
    tick({"A"});
    pick(docs + "/AB", 1);
    EXPECT_TRUE(platform::fs::isDirectory(docs + "/AB/A/B"));
    EXPECT_FALSE(exists(docs + "/A"));
}

TEST_P(LocalOperations, CopyAndMoveCarryTheImagesOfWhatReallyMoved)
{
    std::string pic = imageWithThumbnails("pic.jpg");
    mkdir("album");
    std::string inner = imageWithThumbnails("album/in.jpg");
    mkdir("dest");
    show(docs);
    std::string from = imagesOf(pic);
    std::string dest = FileService::cachePathForLocalFolder(docs + "/dest");
    tick({"pic.jpg", "album"});
    pick(docs + "/dest", 2);
    EXPECT_TRUE(exists(docs + "/dest/pic.jpg"));
    EXPECT_TRUE(exists(pic));
    EXPECT_TRUE(exists(dest + "/thumb_pic.jpg"));
    EXPECT_TRUE(exists(dest + "/screen_pic.jpg"));
    EXPECT_TRUE(exists(from + "/thumb_pic.jpg"));
    EXPECT_TRUE(exists(FileService::cachePathForLocalFolder(docs + "/dest/album") + "/thumb_in.jpg"));
    // Move: only the items that really moved take their images.
    mkdir("dest2");
    std::string dest2 = FileService::cachePathForLocalFolder(docs + "/dest2");
    tick({"pic.jpg"});
    pick(docs + "/dest2", 1);
    EXPECT_FALSE(exists(pic));
    EXPECT_TRUE(exists(docs + "/dest2/pic.jpg"));
    EXPECT_TRUE(exists(dest2 + "/thumb_pic.jpg"));
    EXPECT_FALSE(exists(from + "/thumb_pic.jpg"));
    // Failures in the operation pass: every item is tried, the last
    // failure's text is shown, and no images follow a failed item.
    write("plain.txt", "p");
    write("other.png", "not an image");
    write("notafolder", "a file");
    relist();
    tick({"other.png", "plain.txt"});
    pick(docs + "/notafolder", 2); // not a folder: each copy fails
    auto t = drive("screen\n");
    EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
    EXPECT_TRUE(contains(t, "Cannot copy \"" + docs + "/plain.txt\" to \"" + docs + "/notafolder/plain.txt\"")) << t;
    EXPECT_FALSE(contains(t, "other.png\" to")) << t;
    drive("alert OK\n");
    (void)inner;
}

// Copy to a folder on a disk too small for the item (a small tmpfs): the
// alert names the lack of space in the user's words, and nothing of the cut
// off copy is left there. (Without the right to mount, the kernel's full
// device stands in elsewhere: TransferTest, AWriteOntoAFullDiskIsNamedAsSuch.)
TEST_P(LocalOperations, CopyToAFullDiskSaysThereIsNotEnoughSpace)
{
    mkdir("small");
    const std::string small = docs + "/small";
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        std::string at;
        ~Unmount() { (void)::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    write("big.bin", testsupport::randomBytes(3 * 1024 * 1024, 57));
    show(docs);
    tick({"big.bin"});
    pick(small, 2);
    auto t = drive("screen\n");
    EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
    EXPECT_TRUE(contains(t, "Not enough space")) << t;
    drive("alert OK\n");
    EXPECT_EQ(platform::fs::contentsOfDirectory(small).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{});
    EXPECT_TRUE(exists(docs + "/big.bin"));
}

TEST_P(LocalOperations, MoveToAFolderThroughThePicker)
{
    mkdir("box");
    write("m.txt", "m");
    show(docs);
    auto t = drive("button Edit\ntap m.txt\nbutton Move to\n");
    EXPECT_TRUE(contains(t, pad() ? "== Popover ==" : "== Modal ==")) << t;
    t = drive("tap box\n" + std::string(pad() ? "button Save\n" : "button Save\n") + "waitfor box\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return exists(docs + "/box/m.txt"); }, 30)) << t;
    EXPECT_FALSE(exists(docs + "/m.txt"));
    // The job ends in view mode with nothing ticked (the browser shows view
    // mode from the picker's dismissal on, while the job still runs and its
    // items are still ticked); the wait lasts until the job has ended, so
    // that its end does not leave the edit mode entered below.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            auto &pool = platform::dispatch::ThreadPool::shared();
            return pool.busyCount() == 0 && pool.pendingCount() == 0 && !browser->isEditing() &&
                   browser->selectedItems().empty();
        },
        30));
    // Nothing ticked: the picker is not offered.
    t = drive("button Edit\nbutton Move to\n");
    EXPECT_TRUE(has(t, "== Alert: Please select files! ==")) << t;
    t = drive("alert OK\nbutton Copy to\n");
    EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
    EXPECT_TRUE(has(t, "Please select files!")) << t;
}

// "Copy to" offers every destination: the documents folder's folders and the
// saved servers; the local road copies through the folder picker.
TEST_P(LocalOperations, CopyToOffersLocalFoldersAndSavedServers)
{
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    auto server = remotetest::makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "user", "secret");
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    mkdir("box");
    write("c.txt", "c");
    show(docs);
    auto t = drive("button Edit\ntap c.txt\nbutton Copy to\n");
    EXPECT_TRUE(contains(t, pad() ? "== Popover ==" : "== Modal ==")) << t;
    EXPECT_TRUE(contains(t, "Local")) << t;
    EXPECT_TRUE(contains(t, "Test server  >")) << t;
    t = drive("tap Local\nwaitfor box\ntap box\nbutton Save\n");
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return exists(docs + "/box/c.txt"); }, 30)) << t;
    EXPECT_TRUE(exists(docs + "/c.txt"));
    DBManager::sharedDBManager()->closeDB();
}

TEST_P(LocalOperations, UploadsAreQueuedAndOneTransferScreenIsOnTop)
{
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    auto server = remotetest::makeServer("127.0.0.1:1", SETTING_PROTOCOL_FTP, "user", "secret");
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    auto folder = WrapperPorxy::rootFolderForServerInfo(server);
    write("u1.txt", "1");
    write("u2.txt", "2");
    show(docs);
    auto transfers = TransmissionViewController::sharedTransmissionViewController();
    nav->pushViewControllerAnimated(transfers, false);
    nav->popViewControllerAnimated(false);
    // The transfer screen already somewhere in the stack.
    nav->setViewControllersAnimated({browser, transfers, std::make_shared<UIViewController>(), browser}, false);
    tick({"u2.txt", "u1.txt"});
    browser->didPickServerWithFolderWithAction(server, folder, 0);
    EXPECT_EQ(nav->topViewController(), transfers);
    int screens = 0;
    for (auto &vc : nav->viewControllers()) screens += vc == transfers;
    EXPECT_EQ(screens, 1);
    EXPECT_FALSE(browser->isEditing());
    EXPECT_TRUE(browser->selectedItems().empty());
    std::string db = CommonUtils::getDBFolderPath() + "/db.sqlite";
    auto rows = run("sqlite3 '" + db + "' \"SELECT transmission_type, source_filename, source_path FROM transmission_info_2 ORDER BY id\"");
    EXPECT_EQ(rows, "1|u2.txt|" + docs + "/u2.txt\n1|u1.txt|" + docs + "/u1.txt\n");
    for (auto type : {1, 2, 3, 4}) {
        auto *table = transfers->taskTableForTransmissionType(type);
        while (table && !table->empty()) {
            auto task = table->begin()->second;
            if (task) task->cancelTransfer();
            if (!table->empty() && table->begin()->second == task) table->erase(table->begin());
        }
    }
    transfers->clearAllRows();
    // The clear's rescan reads the store in the background: it lands before
    // the store closes.
    platform::MainLoop::runUntil([&] { return !transfers->isRescanPending(); }, 300);
    nav->setViewControllersAnimated({browser}, false);
    platform::MainLoop::drain();
    DBManager::sharedDBManager()->closeDB();
}

// "Camera Roll" chosen in the destination chooser: the ticked images and
// movies the photo library takes are saved there, nothing else.
TEST_P(LocalOperations, CameraRollSavesTheTickedImagesAndMovies)
{
    auto pixels = UIImage::imageWithPixelSize(16, 16, 10, 200, 10);
    auto png = UIImagePNGRepresentation(pixels);
    write("green.png", std::string(png.begin(), png.end()));
    // The library knows a movie by the media layer's demuxer, as in the
    // application: a text named as a movie is no movie.
    platform::media::installVideoFactsProvider();
    struct Uninstall {
        ~Uninstall() { platform::media::uninstallVideoFactsProvider(); }
    } uninstall;
    ASSERT_FALSE(mediatest::makeMovie(docs + "/clip.mp4", 1).empty());
    const std::string movie = testsupport::readFile(docs + "/clip.mp4");
    write("fake.mov", "movie bytes");
    write("fake.jpg", "not an image");
    write("notes.txt", "text");
    show(docs);
    tick({"clip.mp4", "fake.jpg", "fake.mov", "green.png", "notes.txt"});
    browser->didPickCameraRoll();
    EXPECT_FALSE(browser->isEditing());
    ASSERT_TRUE(platform::MainLoop::runUntil([] { return platform::ALAssetsLibrary::savedAssets().size() >= 2; }, 30));
    // Every save is examined and ends on a global queue: once they are
    // quiet, nothing else comes.
    ASSERT_TRUE(platform::dispatch::waitForGlobalQueuesToFinish(30));
    auto saved = platform::ALAssetsLibrary::savedAssets();
    ASSERT_EQ(saved.size(), 2u);
    // The movie is kept with its own bytes.
    int movies = 0;
    for (auto &asset : saved)
        movies += testsupport::readFile(asset->defaultRepresentation()->filePath()) == movie;
    EXPECT_EQ(movies, 1);
    EXPECT_TRUE(exists(docs + "/clip.mp4"));
}

TEST(LocalNames, OnlyOnePathComponentIsAName)
{
    // Names of the staging form without the container's mark are the user's.
    for (const char *good : {"a", "a b", ".hidden", "...", "a.b.c", "iCloud", ".notes.txt.tmp-0123456789abcdef",
                             ".data.csv.tmp-fedcba98765432100123456789abcdef"})
        EXPECT_TRUE(LocalFolderListViewController::isAcceptableItemName(good)) << good;
    const std::string staged = ".a.txt.tmp-" + platform::Container::shared().stagingMark() + "0123456789abcdef";
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("a/b"), std::string("/"),
                            std::string("../x"), std::string("a\0b", 3), staged})
        EXPECT_FALSE(LocalFolderListViewController::isAcceptableItemName(bad)) << bad;
}

INSTANTIATE_TEST_SUITE_P(Idioms, LocalOperations, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
