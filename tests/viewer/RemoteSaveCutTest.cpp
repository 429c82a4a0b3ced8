// An edited remote text whose upload did not reach the server whole, against
// pyftpdlib: the save reports the failure and keeps the backup; the next
// open offers the backup instead of downloading the server's copy over the
// edit; "Upload Again" brings the server the whole edited file and the next
// save works as ever; "Open Server's Copy" keeps the edit under another
// name. A server that keeps less than it was sent fails the save.
#include "ViewerTestKit.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "tests/support/common/TestFiles.h"
#include "util/AppPreference.h"
#include "util/UploadBackup.h"

#include <atomic>

namespace viewertest {
namespace {

const char *const kUploadFailed = "Failed to upload file.\nYou could find backup file on Local\\~UploadBackupFolder";
const char *const kOfferTitle = "Changes Not Uploaded";

// How the upload of the first save was cut.
enum class Cut { ConnectionDropped, ServerDown, QuitDuringUpload };

// Some hundred kilobytes of text, so a cut leaves a part of it.
std::string textOf(const std::string &line, int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += line + " " + std::to_string(i) + "\r\n";
    return text;
}

class RemoteSaveCutTest : public ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        readTextsAsUtf8(true);
    }
    void TearDown() override
    {
        readTextsAsUtf8(false);
        ViewerTest::TearDown();
    }
    KQMetadataPtr entryOn(const testsupport::PyFtpServer &server) const
    {
        auto entry = remotetest::remoteEntry(server.url() + "notes.txt", false, original.size());
        entry->name = "notes.txt";
        entry->fileExtension = "txt";
        return entry;
    }
    // Waits until the pane shows that text and no upload of it runs.
    bool waitText(const std::shared_ptr<DetailViewController> &pane, const std::string &text)
    {
        return platform::MainLoop::runUntil(
            [&] {
                return pane->textReaderView() && pane->textReaderView()->text() == text && !pane->savingFileProcessing() &&
                       !pane->view()->viewWithTag(DetailViewController::kLoadingViewTag);
            },
            120);
    }
    // Saves and waits until the upload ended and what it shows is up.
    bool saveAndWait(const std::shared_ptr<DetailViewController> &pane)
    {
        pane->saveFile();
        const bool ended = platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing(); }, 120);
        platform::MainLoop::drain();
        return ended;
    }
    std::shared_ptr<DetailViewController> openEdited(testsupport::PyFtpServer &server, const ServerInfoPtr &info)
    {
        server.folder().write("notes.txt", original);
        auto pane = openRemote(entryOn(server), {}, info);
        if (!pane || !waitText(pane, original))
            return nullptr;
        pane->textReaderView()->setText(edited);
        return pane;
    }
    // What a process ended during the upload leaves behind: the edit in the
    // cached copy and in the backup, the server's file cut short, and no
    // upload running any more.
    void leaveAsAQuitDuringTheUploadWould(testsupport::PyFtpServer &server, const std::shared_ptr<DetailViewController> &pane,
                                          const ServerInfoPtr &info)
    {
        ASSERT_FALSE(platform::fs::writeFileAtomically(pane->metadata()->localPath, edited));
        ASSERT_FALSE(UploadBackup::saveBackup(pane->metadata()->localPath,
                                              UploadBackup::backupPathForEntry(pane->metadata(), info)));
        server.folder().write("notes.txt", edited.substr(0, edited.size() / 3));
    }

    const std::string original = textOf("the server's line", 12000);
    const std::string edited = "An edit at the top\r\n" + textOf("the server's line", 12000);
};

TEST_P(RemoteSaveCutTest, AnEditCutOffOnItsWayIsOfferedAtTheNextOpenAndReachesTheServerWhole)
{
    const std::pair<Cut, const char *> cuts[] = {
        {Cut::ConnectionDropped, "connection dropped"},
        {Cut::ServerDown, "server down"},
        {Cut::QuitDuringUpload, "quit during the upload"},
    };
    // Every copy of the whole file (the backup of a save, the backup put
    // back by "Upload Again") runs on a worker, never on the main thread.
    std::atomic<int> copies{0}, copiesOnMain{0};
    std::atomic<bool> testsOwnCopy{false};
    UploadBackup::setCopyHookForTesting([&](const std::string &) {
        if (testsOwnCopy) return;
        ++copies;
        if (platform::dispatch::isMainThread()) ++copiesOnMain;
    });
    struct Unhook {
        ~Unhook() { UploadBackup::setCopyHookForTesting({}); }
    } unhook;
    for (const auto &[cut, name] : cuts) {
        SCOPED_TRACE(name);
        testsupport::PyFtpOptions options;
        if (cut == Cut::ConnectionDropped) {
            // Every attempt of the first save breaks off before the server
            // keeps a byte: the save gets no further and is given up.
            options.storCutAfter = 0;
        }
        testsupport::PyFtpServer server(options);
        auto info = home.serverFor(server);
        auto pane = openEdited(server, info);
        ASSERT_TRUE(pane);
        const std::string cached = pane->metadata()->localPath;
        const std::string backup = UploadBackup::backupPathForEntry(pane->metadata(), info);

        if (cut == Cut::QuitDuringUpload) {
            testsOwnCopy = true;
            leaveAsAQuitDuringTheUploadWould(server, pane, info);
            testsOwnCopy = false;
        } else {
            if (cut == Cut::ServerDown)
                server.stop();
            ASSERT_TRUE(saveAndWait(pane));
            ASSERT_TRUE(alertShown("Error", kUploadFailed));
            UIDialogView::dismissAllWithoutCallbacks();
            // Back up, and healthy: the cut was the first save's alone.
            server.restart({});
        }
        ASSERT_NE(server.folder().read("notes.txt"), edited);
        ASSERT_EQ(testsupport::readFile(backup), edited);
        server.clearCommands();

        // The next open asks, and fetches nothing over the edit meanwhile.
        pane = openRemote(entryOn(server), {}, info);
        ASSERT_TRUE(pane);
        auto offer = std::dynamic_pointer_cast<UIAlertView>(waitDialog(kOfferTitle));
        ASSERT_TRUE(offer);
        platform::MainLoop::drain();
        EXPECT_EQ(server.countCommands("RETR"), 0);
        EXPECT_EQ(testsupport::readFile(cached), edited);

        ASSERT_TRUE(offer->simulateTapButtonWithTitle("Upload Again"));
        // The upload is done when its backup goes. (The iPad's pane still
        // shows the edited text from before, so the text alone tells
        // nothing; the upload starts once the question has gone.)
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !platform::fs::existsAtPath(backup); }, 120));
        ASSERT_TRUE(waitText(pane, edited));
        EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
        EXPECT_EQ(server.folder().read("notes.txt"), edited);
        EXPECT_FALSE(platform::fs::existsAtPath(backup));

        // The next save goes as ever.
        pane->textReaderView()->setText(edited + "and the next save\r\n");
        ASSERT_TRUE(saveAndWait(pane));
        platform::MainLoop::drain();
        EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
        EXPECT_EQ(server.folder().read("notes.txt"), edited + "and the next save\r\n");
        EXPECT_FALSE(platform::fs::existsAtPath(UploadBackup::backupFolderPath()));
    }
    EXPECT_GE(copies.load(), 3);
    EXPECT_EQ(copiesOnMain.load(), 0);
}

TEST_P(RemoteSaveCutTest, OpeningTheServersCopyKeepsTheEditUnderAnotherName)
{
    testsupport::PyFtpServer server;
    auto info = home.serverFor(server);
    auto pane = openEdited(server, info);
    ASSERT_TRUE(pane);
    const std::string backup = UploadBackup::backupPathForEntry(pane->metadata(), info);
    leaveAsAQuitDuringTheUploadWould(server, pane, info);
    const std::string serverCopy = server.folder().read("notes.txt");

    pane = openRemote(entryOn(server), {}, info);
    auto offer = std::dynamic_pointer_cast<UIAlertView>(waitDialog(kOfferTitle));
    ASSERT_TRUE(offer);
    ASSERT_TRUE(offer->simulateTapButtonWithTitle("Open Server's Copy"));
    ASSERT_TRUE(waitText(pane, serverCopy));
    const std::string setAside = platform::path::stringByDeletingLastPathComponent(backup) + "/notes-2.txt";
    EXPECT_FALSE(platform::fs::existsAtPath(backup));
    EXPECT_EQ(testsupport::readFile(setAside), edited);

    // Saving the server's copy neither replaces nor removes the edit.
    pane->textReaderView()->setText("a new text\r\n");
    ASSERT_TRUE(saveAndWait(pane));
    EXPECT_EQ(server.folder().read("notes.txt"), "a new text\r\n");
    EXPECT_EQ(testsupport::readFile(setAside), edited);

    // Nothing is pending any more: the next open shows the server's file.
    pane = openRemote(entryOn(server), {}, info);
    ASSERT_TRUE(waitText(pane, "a new text\r\n"));
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
}

TEST_P(RemoteSaveCutTest, AServerThatKeepsLessThanItWasSentFailsTheSave)
{
    testsupport::PyFtpOptions options;
    options.storKeepOnly = 4096;
    testsupport::PyFtpServer server(options);
    auto info = home.serverFor(server);
    auto pane = openEdited(server, info);
    ASSERT_TRUE(pane);
    ASSERT_TRUE(saveAndWait(pane));
    EXPECT_TRUE(alertShown("Error", kUploadFailed));
    EXPECT_EQ(server.folder().read("notes.txt").size(), 4096u);
    EXPECT_EQ(testsupport::readFile(UploadBackup::backupPathForEntry(pane->metadata(), info)), edited);
}

INSTANTIATE_TEST_SUITE_P(Idioms, RemoteSaveCutTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest
