// Mail, "Open In", "Text Editor", "Unarchive" and the FTP-server button of
// the local browser, checked against the outbox, the disk and a real FTP
// client.
#include "LocalBrowserTestKit.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/Url.h"
#include "server/FtpAccount.h"
#include "server/FtpServerService.h"
#include "server/NetworkHelper.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/common/UserFileCases.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace {

class LocalSending : public LocalBrowserTest {
protected:
    void TearDown() override
    {
        MFMailComposeViewController::setCanSendMailForTesting(true);
        UIDocumentInteractionController::setApplicationsForTesting({"Files"});
        UIDocumentInteractionController::clearRecords();
        if (FtpServerService::sharedFtpServerService().online()) FtpServerService::sharedFtpServerService().stopServer();
        FtpAccount::clearAccount();
        LocalBrowserTest::TearDown();
    }
    std::string outbox(int n, const std::string &name) const { return container.home() + "/Outbox/" + std::to_string(n) + "/" + name; }
};

TEST_P(LocalSending, MailAttachesTheTickedFilesWithTheirTypes)
{
    write("a.pdf", "%PDF-1.4 a");
    write("b.qqq", "bytes of b");
    write("c.txt", "not ticked");
    show(docs);
    auto t = drive("button Edit\ntap b.qqq\ntap a.pdf\nbutton Email\nwaitfor Send\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(browser->selectedItems().empty());
    // Written on a worker behind "Preparing..."; the sheet goes when it is
    // whole.
    t = drive("button Send\nwaitgone (Preparing...)\nscreen\n");
    auto message = testsupport::readFile(outbox(1, "message.txt"));
    EXPECT_TRUE(contains(message, "Attachment: b.qqq (application/octet-stream, 10 bytes)\nAttachment: a.pdf (application/pdf, 10 bytes)\n"))
        << message;
    EXPECT_EQ(testsupport::readFile(outbox(1, "b.qqq")), "bytes of b");
    EXPECT_FALSE(exists(outbox(1, "c.txt")));
    // After the sheet nothing is ticked, the sheet is gone and the browser
    // is still in edit mode.
    EXPECT_TRUE(browser->selectedItems().empty());
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_TRUE(browser->isEditing());
    EXPECT_TRUE(contains(t, "[Select All] # My Documents [Done]")) << t;
    EXPECT_TRUE(has(t, "toolbar: [Copy to] [Move to] [Delete] [Email]")) << t;
}

TEST_P(LocalSending, CancellingTheMailLeavesEditModeOnWithNothingTicked)
{
    write("a.pdf", "%PDF-1.4 a");
    show(docs);
    auto t = drive("button Edit\ntap a.pdf\nbutton Email\nwaitfor Send\nbutton Cancel\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_FALSE(exists(container.home() + "/Outbox"));
    EXPECT_TRUE(browser->isEditing());
    EXPECT_TRUE(browser->selectedItems().empty());
    EXPECT_TRUE(contains(t, "[Select All] # My Documents [Done]")) << t;
    EXPECT_TRUE(has(t, "toolbar: [Copy to] [Move to] [Delete] [Email]")) << t;
    // Done still leaves edit mode, and the next appearance starts in view mode.
    t = drive("button Done\n");
    EXPECT_FALSE(browser->isEditing());
}

TEST_P(LocalSending, MailRefusesFoldersAndNeedsAnAccount)
{
    write("a.txt", "a");
    mkdir("folder");
    show(docs);
    auto t = drive("button Edit\nbutton Email\n");
    EXPECT_TRUE(has(t, "== Alert: Please select files! ==")) << t;
    t = drive("alert OK\ntap a.txt\ntap folder\nbutton Email\nwaitfor You cannot send folder by email.\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
    EXPECT_FALSE(exists(container.home() + "/Outbox"));
    EXPECT_TRUE(browser->selectedItems().empty());
    EXPECT_TRUE(browser->isEditing());
    MFMailComposeViewController::setCanSendMailForTesting(false);
    t = drive("alert OK\ntap a.txt\nbutton Email\nwaitfor You haven't set Email account. Please open the general Settings app and set it up.\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// A ticked file that cannot be opened (a named pipe, a link to a device)
// refuses the whole mail with a word naming it: no sheet, nothing in the
// outbox, never a mail without the files the user ticked.
TEST_P(LocalSending, MailRefusesTickedFilesThatCannotBeOpenedAndSendsNothing)
{
    write("a.txt", "a");
    testsupport::makeNamedPipe(docs + "/pipe.txt");
    testsupport::makeLinkToDevice(docs + "/zero.txt");
    show(docs);
    const struct {
        const char *ticks;
        const char *named;
    } cases[] = {
        {"tap a.txt\ntap pipe.txt\ntap zero.txt\n", "pipe.txt"},
        {"tap zero.txt\ntap pipe.txt\n", "zero.txt"},
    };
    drive("button Edit\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ticks);
        auto t = drive(std::string(c.ticks) + "button Email\nwaitfor cannot be sent by email\n");
        EXPECT_EQ(refused, 0) << t;
        EXPECT_TRUE(contains(t, "\"" + std::string(c.named) + "\" cannot be sent by email: it is not a file that can be read."))
            << t;
        EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
        EXPECT_EQ(nav->presentedViewController(), nullptr);
        EXPECT_FALSE(exists(container.home() + "/Outbox"));
        EXPECT_TRUE(browser->selectedItems().empty());
        EXPECT_TRUE(browser->isEditing());
        drive("alert OK\n");
    }
}

// What the outbox holds: its entries, staging names included.
std::vector<std::string> outboxEntries(const std::string &home)
{
    return platform::fs::contentsOfDirectory(home + "/Outbox").value_or(std::vector<std::string>{});
}

TEST_P(LocalSending, AMailThatCannotBeWrittenWholeLeavesNothingInTheOutboxAndSaysSo)
{
    struct Case {
        const char *what;
        bool fullDisk;    // the outbox on a disk smaller than the attachment
        bool removeFirst; // the attachment gone before Send: the copy fails midway
    };
    const Case cases[] = {{"full disk", true, false}, {"attachment gone", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UIDialogView::dismissAllWithoutCallbacks();
        write("small.txt", "small");
        write("big.bin", std::string(3 << 20, 'b'));
        std::optional<testsupport::SmallDisk> disk;
        if (c.fullDisk) {
            disk.emplace(container.home() + "/Outbox", 1 << 20);
            if (!disk->active()) {
                // The failure in the middle of the write is still covered
                // by the other case.
                std::cerr << "no tmpfs here (" << disk->why() << "): full-disk case skipped\n";
                continue;
            }
        }
        show(docs);
        auto t = drive("button Edit\ntap small.txt\ntap big.bin\nbutton Email\nwaitfor Send\n");
        EXPECT_EQ(refused, 0) << t;
        if (c.removeFirst)
            ASSERT_FALSE(platform::fs::removeItem(docs + "/big.bin"));
        t = drive("button Send\nwaitfor \"could not be prepared for sending\"\n");
        EXPECT_EQ(refused, 0) << t;
        EXPECT_TRUE(has(t, "== Alert: Error ==")) << t;
        EXPECT_EQ(nav->presentedViewController(), nullptr);
        EXPECT_EQ(outboxEntries(container.home()), std::vector<std::string>{});
        drive("alert OK\nbutton Done\n");
        (void)platform::fs::removeItem(docs + "/big.bin");
    }
}

TEST_P(LocalSending, UnarchivingMoreThanTheFreeSpaceMakesNoFolderAndSaysSo)
{
    testsupport::SmallDisk disk(docs + "/small", 2 << 20);
    if (!disk.active())
        GTEST_SKIP() << "no tmpfs here: " << disk.why();
    // 3 MiB of zeros packs into a few kilobytes (packed beside the small
    // disk, which could not hold them).
    ASSERT_EQ(std::system(("cd '" + docs + "' && head -c 3145728 /dev/zero > zeros.bin && zip -q small/zeros.zip zeros.bin && rm zeros.bin").c_str()), 0);
    show(disk.folder());
    auto t = drive("tap zeros.zip\nwaitfor Would you unarchive\nalert Unarchive\n"
                   "waitfor \"There is not enough free space to unarchive zeros.zip.\"\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(*platform::fs::contentsOfDirectory(disk.folder()), std::vector<std::string>{"zeros.zip"});
}

TEST_P(LocalSending, WhileAnArchiveUnpacksTheOverlayCoversTheListAndASecondTapStartsNothing)
{
    mkdir("src/photos");
    write("src/photos/one.txt", "1");
    ASSERT_EQ(std::system(("cd '" + docs + "/src' && zip -qr '" + docs + "/photos.zip' photos").c_str()), 0);
    ASSERT_FALSE(platform::fs::removeItem(docs + "/src"));
    show(docs);
    // A writer holds the archive: the extraction waits for it, so it is
    // still running whatever the test does meanwhile.
    testsupport::HeldWrite held(docs + "/photos.zip");
    auto t = drive("tap photos.zip\nwaitfor Would you unarchive\nalert Unarchive\nwaitfor Unarchiving...\n");
    EXPECT_EQ(refused, 0) << t;
    // The list is covered: the second tap reaches no row and asks nothing.
    t = drive("tap photos.zip\nscreen\n");
    EXPECT_FALSE(contains(t, "Would you unarchive")) << t;
    EXPECT_TRUE(contains(t, "Unarchiving...")) << t;
    // Even a second "Unarchive" that got through starts nothing while the
    // first runs.
    auto entry = FileService::sharedFileService()->getMetadataFromFilePath(docs + "/photos.zip");
    browser->unarchive(entry);
    held.release();
    t = drive("waitgone Unarchiving...\nwaitfor photos\n");
    EXPECT_EQ(testsupport::readFile(docs + "/photos/photos/one.txt"), "1");
    EXPECT_FALSE(exists(docs + "/photos 2"));
}

TEST_P(LocalSending, OpenInAndTextEditorFromTheQuestions)
{
    write("notes.xyz", "text");
    write("pack.zip", "not really");
    show(docs);
    auto t = drive("tap notes.xyz\nalert Open In\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([] { return !UIDocumentInteractionController::offeredURLs().empty(); }, 30)) << t;
    EXPECT_EQ(UIDocumentInteractionController::offeredURLs().back(), platform::url::fileURLWithPath(docs + "/notes.xyz"));
    // The sheet is left without a choice by its Cancel button on the
    // iPhone, by a tap outside its popover on the iPad.
    t = drive(std::string(pad() ? "outside" : "alert Cancel") + "\nwaitgone Open In: notes.xyz\n");
    EXPECT_EQ(refused, 0) << t;
    // No application takes it.
    UIDocumentInteractionController::setApplicationsForTesting({});
    t = drive("tap pack.zip\nalert Open In\nwaitfor No Open In supported app is available!\n");
    EXPECT_EQ(refused, 0) << t;
    drive("alert OK\n");
    t = drive("tap notes.xyz\nalert Text Editor\n");
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return pad() ? pane->shown != nullptr : !phonePanes.empty(); }, 30)) << t;
    auto opened = pad() ? pane->shown : phonePanes.back()->shown;
    EXPECT_EQ(opened->name, "notes.xyz");
    EXPECT_EQ(opened->fileType, KQFileTypeText);
    EXPECT_TRUE(opened->openInTextEditor);
}

TEST_P(LocalSending, OpenInOffersTheVeryFileWhateverItsName)
{
    // "#" would end the path, "%41" read as "A", "?" start a query.
    for (const std::string name : {"x#1.xyz", "50%41.xyz", "what? now.xyz"}) {
        SCOPED_TRACE(name);
        UIDocumentInteractionController::clearRecords();
        write(name, "text");
        show(docs);
        auto t = drive("tap " + name + "\nalert Open In\n");
        ASSERT_TRUE(platform::MainLoop::runUntil([] { return !UIDocumentInteractionController::offeredURLs().empty(); }, 30)) << t;
        const std::string offered = UIDocumentInteractionController::offeredURLs().back();
        EXPECT_EQ(platform::url::pathFromFileURL(offered), docs + "/" + name) << offered;
        EXPECT_EQ(offered, platform::url::fileURLWithPath(docs + "/" + name));
        t = drive(std::string(pad() ? "outside" : "alert Cancel") + "\nwaitgone Open In: " + name + "\n");
        EXPECT_EQ(refused, 0) << t;
    }
}

TEST_P(LocalSending, UnarchivingBesideATakenNameFillsANewFolder)
{
    mkdir("src/photos");
    write("src/photos/one.txt", "1");
    write("src/photos/two.txt", "22");
    ASSERT_EQ(std::system(("cd '" + docs + "/src' && zip -qr '" + docs + "/photos.zip' photos").c_str()), 0);
    ASSERT_FALSE(platform::fs::removeItem(docs + "/src"));
    mkdir("photos");
    show(docs);
    auto t = drive("tap photos.zip\nwaitfor Would you unarchive\nalert Unarchive\nwaitfor \"photos 2\"\n");
    EXPECT_EQ(refused, 0) << t;
    EXPECT_EQ(testsupport::readFile(docs + "/photos 2/photos/two.txt"), "22");
    EXPECT_TRUE(platform::fs::contentsOfDirectory(docs + "/photos")->empty());
}

TEST_P(LocalSending, TheFtpServerButtonNeedsAnAccountAndStopsTheServer)
{
    write("shared.txt", "hello");
    show(docs);
    auto t = drive("button <transfer_bar.png>\n");
    EXPECT_TRUE(has(t, "== Alert: FTP Server ==")) << t;
    EXPECT_TRUE(has(t, "Set the FTP server’s user name and password in Settings first.")) << t;
    EXPECT_FALSE(FtpServerService::sharedFtpServerService().online());
    drive("alert OK\n");

    ASSERT_TRUE(FtpAccount::setAccount("share", "s3cret"));
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(std::string("lo")), kPrefFtpServerInterface);
    uint16_t port = testsupport::freeTcpPort();
    FtpServerService::sharedFtpServerService().setPortNumber(port);
    t = drive("button <transfer_bar.png>\n");
    EXPECT_TRUE(has(t, "The FTP server is running at ftp://127.0.0.1:" + std::to_string(port) + "/")) << t;
    EXPECT_TRUE(has(t, "buttons: [Keep Running] [Stop]")) << t;
    ASSERT_TRUE(FtpServerService::sharedFtpServerService().online());
    // A real client lists the documents folder while the main loop serves it.
    std::string listing;
    std::atomic<bool> done{false};
    std::thread client([&] {
        listing = run("curl -s --max-time 60 --user share:s3cret ftp://127.0.0.1:" + std::to_string(port) + "/");
        done = true;
    });
    platform::MainLoop::runUntil([&] { return done.load(); }, 90);
    client.join();
    EXPECT_TRUE(contains(listing, "shared.txt")) << listing;
    drive("alert Stop\n");
    EXPECT_FALSE(FtpServerService::sharedFtpServerService().online());
    auto refusedNow = run("curl -s --max-time 20 --user share:s3cret ftp://127.0.0.1:" + std::to_string(port) + "/ ; echo rc=$?");
    EXPECT_TRUE(contains(refusedNow, "rc=7")) << refusedNow;

    // The port held by another program: the alert names the port.
    {
        int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(holder, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length);
        const uint16_t taken = ntohs(address.sin_port);
        FtpServerService::sharedFtpServerService().setPortNumber(taken);
        t = drive("button <transfer_bar.png>\n");
        ::close(holder);
        EXPECT_TRUE(contains(t, "The FTP server could not start: port " + std::to_string(taken) +
                                    " is in use by another program.")) << t;
        EXPECT_FALSE(contains(t, "no network address")) << t;
        EXPECT_FALSE(FtpServerService::sharedFtpServerService().online());
        drive("alert OK\n");
    }

    // No address on the named interface: the server says it could not start.
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(std::string("no-such-if0")), kPrefFtpServerInterface);
    t = drive("button <transfer_bar.png>\n");
    EXPECT_TRUE(contains(t, "The FTP server could not start: no network address was found.")) << t;
    EXPECT_FALSE(FtpServerService::sharedFtpServerService().online());
}

INSTANTIATE_TEST_SUITE_P(Idioms, LocalSending, ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad),
                         idiomName);

} // namespace
