// Saving an edited remote text: the cached copy is written, backed up in the
// documents folder and uploaded to its folder on the server.
#include "TextViewerFixture.h"

#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "util/RemoteCache.h"
#include "util/UploadBackup.h"

#include <algorithm>

namespace {

using namespace viewertest;

// Compared as a whole with the alert's text, so the line break and the single backslash after
// Local both count.
const char *const kUploadFailed = "Failed to upload file.\nYou could find backup file on Local\\~UploadBackupFolder";

// Each test opens a pane on a hand-made cached copy, edits the text, saves, and then compares up
// to three places: the file on the server, the cached copy and the backup.
class RemoteSave : public ::testing::Test {
protected:
    // Puts the shared application and device objects back to their initial state and stores the
    // encoding explicitly, so the tests do not depend on the value that load() brings in.
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        auto pref = AppPreference::sharedAppPreference();
        pref->load();
        pref->setValueForKey(platform::PlistValue(int64_t(0x08000100)), "TEXT_VIEWER_SETTING_ENCODING");
        pref->save();
    }
    // Queued main-loop work runs first, so that an alert it raises is still dismissed here and
    // does not reach the next test.
    void TearDown() override
    {
        platform::MainLoop::drain();
        dismissAlerts();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }

    // A pane showing the cached copy of name on the server, which holds
    // "old" there and in the cache.
    DetailViewControllerPtr openRemote(const ServerInfoPtr &info, const std::string &folderURL, const std::string &name)
    {
        // The name is appended directly, so folderURL has to end with a slash. Path and name are
        // filled in before the cache path is asked for, since that call is given the entry.
        auto entry = std::make_shared<KQMetadata>();
        entry->path = folderURL + name;
        entry->name = name;
        entry->fileType = 6;
        entry->localPath = RemoteCache::cachePathForMetadataWithServerInfo(entry, info);
        // The cached copy is written by hand, so opening the pane needs no download and works even
        // if the server's folder is empty.
        spit(entry->localPath, "old\r\n");
        auto pane = DetailViewController::make();
        pane->setServerInfo(info);
        pane->setMetadata(entry);
        pane->view();
        pane->showContentsOfFileWithContentsOffset(entry->localPath, 0);
        EXPECT_EQ(pane->textReaderView()->text(), "old\r\n");
        return pane;
    }

    // True means that the save ended within 120 seconds, not that the upload succeeded. The flag
    // is checked right after saveFile(), because a save that never started would otherwise pass as
    // one already finished.
    static bool saveAndWait(const DetailViewControllerPtr &pane)
    {
        pane->saveFile();
        EXPECT_TRUE(pane->savingFileProcessing());
        return platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing(); }, 120);
    }

    // Reads the file with curl, so the check does not rest on the program's own transfer code.
    static std::string fetch(const std::string &url, const std::string &user, const std::string &password)
    {
        auto got = testsupport::runProgramCollecting({"curl", "-s", "--user", user + ":" + password, url});
        EXPECT_EQ(got.exitCode, 0);
        return got.out;
    }

    // As a fixture member it is built before SetUp() and destroyed after TearDown(), so the panes'
    // last queued work still finds it.
    remotetest::RemoteTestHome home;
};

TEST_F(RemoteSave, TheEditReachesTheServerAndTheBackupIsGone)
{
    testsupport::ProftpdServer server;
    server.folder().write("notes.txt", "old\r\n");
    auto info = home.serverFor(server);
    auto pane = openRemote(info, server.url(), "notes.txt");
    // Characters outside ASCII and CRLF line ends show any change of encoding or line ends on the
    // way to the server.
    pane->textReaderView()->setText("old\r\nnew line – ünïcödé\r\n");
    ASSERT_TRUE(saveAndWait(pane));
    platform::MainLoop::drain();
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_EQ(fetch(server.url() + "notes.txt", server.user(), server.password()), "old\r\nnew line – ünïcödé\r\n");
    EXPECT_EQ(slurp(pane->metadata()->localPath), "old\r\nnew line – ünïcödé\r\n");
    // The whole backup folder has to be gone, not just the file in it.
    EXPECT_FALSE(std::filesystem::exists(UploadBackup::backupFolderPath()));
    EXPECT_FALSE(pane->view()->viewWithTag(CommonUtils::kLoadingActivatorTag));
}

TEST_F(RemoteSave, AFailedUploadLeavesTheMessageAndABackupHoldingTheEdit)
{
    testsupport::ProftpdServer server;
    server.folder().write("notes.txt", "old\r\n");
    auto info = home.serverFor(server);
    auto pane = openRemote(info, server.url(), "notes.txt");
    // Stopped only after the pane is open, so the upload is the step that fails.
    server.stop();
    pane->textReaderView()->setText("first edit\r\n");
    ASSERT_TRUE(saveAndWait(pane));
    platform::MainLoop::drain();
    EXPECT_EQ(visibleAlerts(), (std::vector<std::pair<std::string, std::string>>{{"Error", kUploadFailed}}));
    const auto backup = UploadBackup::backupPathForEntry(pane->metadata(), info);
    EXPECT_EQ(slurp(backup), "first edit\r\n");
    EXPECT_EQ(slurp(pane->metadata()->localPath), "first edit\r\n");

    // A later save replaces the backup with the latest edit.
    dismissAlerts();
    // The server is still down, so this save fails too and its backup goes to the same path,
    // worked out from the same entry and server.
    pane->textReaderView()->setText("second edit\r\n");
    ASSERT_TRUE(saveAndWait(pane));
    EXPECT_EQ(slurp(backup), "second edit\r\n");
}

// Neither server is given the file: the panes show their cached copies, and both uploads are meant
// to fail. Both files are called notes.txt, so the backup path has to depend on more than the
// name.
TEST_F(RemoteSave, SameNamedFilesOfTwoServersKeepTwoBackups)
{
    testsupport::ProftpdServer one, two;
    auto infoOne = home.serverFor(one), infoTwo = home.serverFor(two);
    ASSERT_NE(infoOne->serverID(), infoTwo->serverID());
    auto paneOne = openRemote(infoOne, one.url(), "notes.txt");
    auto paneTwo = openRemote(infoTwo, two.url(), "notes.txt");
    one.stop();
    two.stop();
    paneOne->textReaderView()->setText("edit on one\n");
    paneTwo->textReaderView()->setText("edit on two\n");
    ASSERT_TRUE(saveAndWait(paneOne));
    ASSERT_TRUE(saveAndWait(paneTwo));
    // Both paths are read only after both saves, so a second backup written over the first would
    // show.
    const auto backupOne = UploadBackup::backupPathForEntry(paneOne->metadata(), infoOne);
    const auto backupTwo = UploadBackup::backupPathForEntry(paneTwo->metadata(), infoTwo);
    EXPECT_NE(backupOne, backupTwo);
    EXPECT_EQ(slurp(backupOne), "edit on one\n");
    EXPECT_EQ(slurp(backupTwo), "edit on two\n");
}

TEST_F(RemoteSave, ASecondSaveDuringTheUploadSendsOneStor)
{
    testsupport::PyFtpServer server;
    server.folder().write("notes.txt", "old\r\n");
    auto info = home.serverFor(server);
    auto pane = openRemote(info, server.url(), "notes.txt");
    pane->textReaderView()->setText("edited\r\n");
    pane->saveFile();
    // Without a running upload the next saveFile() would be an ordinary save, and the test would
    // prove nothing.
    ASSERT_TRUE(pane->savingFileProcessing());
    pane->textReaderView()->setText("edited again during the upload\r\n");
    pane->saveFile(); // does nothing while the upload runs
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing(); }, 120));
    const auto commands = server.commands();
    // rfind with position 0 matches only at the start of the string, so this counts the commands
    // that begin with STOR.
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string &c) { return c.rfind("STOR", 0) == 0; }),
              1);
    // The server holds the text as it was at the first save; the edit made during the upload is
    // not sent.
    EXPECT_EQ(server.folder().read("notes.txt"), "edited\r\n");
}

} // namespace
