// Purge under load: while pyftpdlib holds a queued download half sent and
// curl's upload to the built-in FTP server waits for the rest of its input
// (both stage files in the temporary folder), Purge removes the cache folder
// but not the staged files, and both transfers land intact.
#include "app/SettingsViewController.h"
#include "remote/WrapperPorxy.h"
#include "server/FtpAccount.h"
#include "server/FtpServerService.h"
#include "server/NetworkHelper.h"
#include "tests/app/shell/ShellTestKit.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/PyFtpServer.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/ServerInfoService.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

// Fills size bytes with values from seed to seed + 60. With 'A' the text starts 'A', 'H', 'O'. The
// i / 251 term shifts the run a little every 251 bytes, so it does not simply repeat every 61, and
// pieces that are lost or swapped are likely to show.
std::string pattern(size_t size, char seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = char(seed + (i * 7 + i / 251) % 61);
    return out;
}

std::string readAll(const fs::path &file)
{
    // A file that cannot be opened reads as empty, which fails the comparison with the expected
    // bytes.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PurgeUnderLoad : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        remotetest::initCurlOnce();
        ASSERT_TRUE(DBManager::sharedDBManager()->openDB());
    }
    void TearDown() override
    {
        // The server stops first, so that it is no longer running when the database closes.
        FtpServerService::sharedFtpServerService().stopServer();
        DBManager::sharedDBManager()->closeDB();
        ShellTest::TearDown();
    }
};

TEST_P(PurgeUnderLoad, StagedFilesOfRunningTransfersSurvive)
{
    const std::string downloadBytes = pattern(512 * 1024, 'A');
    const std::string uploadBytes = pattern(256 * 1024, 'a');

    // The download: a queued transfer from a peer that sends half the file
    // and waits until Purge is done.
    testsupport::PyFtpOptions options;
    // The peer stops after 262144 of 524288 bytes and goes on at releaseHolds.
    options.holdRetrAtByte = downloadBytes.size() / 2;
    testsupport::PyFtpServer peer(options);
    peer.folder().write("big.bin", downloadBytes);
    auto server = remotetest::makeServer(peer.address(), SETTING_PROTOCOL_FTP, peer.user(), peer.password());
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    auto entry = std::make_shared<KQMetadata>();
    entry->path = WrapperPorxy::rootFolderForServerInfo(server)->path + "big.bin";
    entry->name = "big.bin";
    entry->fileSizeInBytes = downloadBytes.size();
    testsupport::TempDir saveTo;
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {entry}, saveTo.path());
    // The download has to be running before Purge, or there would be no staged file to protect.
    ASSERT_TRUE(waitFor([] { return TransmissionViewController::isAnyTransferRunning(); }));

    // The upload: curl to the built-in server, reading from a pipe that
    // gets half the file now and the rest after Purge.
    ASSERT_TRUE(FtpAccount::setAccount("erin", "Up-Pass-1"));
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
    auto &service = FtpServerService::sharedFtpServerService();
    // The port has to be set before startServer; curl reads it back from the service below.
    service.setPortNumber(testsupport::freeTcpPort());
    service.startServer();
    ASSERT_TRUE(service.online());
    testsupport::TempDir source;
    const std::string pipe = source.file("up.bin");
    // With a named pipe the test decides when curl gets its input, and curl cannot finish until
    // the writing end is closed.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::promise<void> purged;
    // Opening the pipe for writing blocks until curl opens it for reading, so this needs a thread
    // of its own. The capture owns the future, which can be taken from the promise just once.
    std::thread feeder([&, rest = purged.get_future()] {
        std::ofstream out(pipe, std::ios::binary);
        // Without the flush, part of the first half could stay in the stream's buffer until after
        // Purge.
        out.write(uploadBytes.data(), std::streamsize(uploadBytes.size() / 2)).flush();
        rest.wait();
        out.write(uploadBytes.data() + uploadBytes.size() / 2,
                  std::streamsize(uploadBytes.size() - uploadBytes.size() / 2));
    });
    std::atomic<bool> uploaded{false};
    std::string curlOutput;
    std::thread client([&] {
        testsupport::runProgram({"/usr/bin/curl", "-sS", "-T", pipe, "--user", "erin:Up-Pass-1",
                                 "ftp://127.0.0.1:" + std::to_string(service.portNumber()) + "/up.bin"},
                                {}, &curlOutput);
        // Set after runProgram has filled curlOutput, so whoever sees true can read the output
        // without a lock.
        uploaded = true;
    });
    // Joins both threads on every way out, including a failed ASSERT, since destroying a joinable
    // thread ends the program. It first releases the feeder, which would otherwise wait for good
    // and block the join. The flag prevents a second set_value, which would throw.
    struct Join {
        std::promise<void> &purged;
        std::thread &feeder, &client;
        bool released = false;
        ~Join()
        {
            if (!released)
                purged.set_value();
            feeder.join();
            client.join();
        }
    } join{purged, feeder, client};
    // Both are under way: each has staged a file in the temporary folder.
    auto staged = [] {
        size_t files = 0;
        // With an error code, a temporary folder that cannot be opened counts as zero files
        // instead of throwing.
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(CommonUtils::getAppTempPath(), ec))
            files += e.is_regular_file();
        return files;
    };
    // Also ends when curl exits early; the next line then fails at once and prints what curl said.
    ASSERT_TRUE(waitFor([&] { return staged() >= 2 || uploaded.load(); }));
    EXPECT_FALSE(uploaded.load()) << curlOutput;
    // Gives Purge something to remove, so that its effect on the cache can be seen.
    std::ofstream(CommonUtils::getAppCacheFolderPath() + "/cached.bin") << "cached";

    auto settings = std::make_shared<SettingsViewController>(UITableViewStyle::Grouped);
    root->nav->pushViewControllerAnimated(settings, false);
    auto cell = settings->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 2});
    // A missing cell gives a null button, which the next line reports instead of crashing.
    auto purge = cell ? std::dynamic_pointer_cast<UIButton>(cell->accessoryView()) : nullptr;
    ASSERT_TRUE(purge);
    // The tap brings up a question; files go once the alert's own Purge button is chosen.
    EXPECT_TRUE(purge->simulateTap());
    drive("alert Purge\n");
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(fs::exists(CommonUtils::getAppCacheFolderPath() + "/cached.bin"));

    // Everything lands intact.
    join.released = true;
    purged.set_value();
    peer.releaseHolds();
    ASSERT_TRUE(waitFor([&] { return uploaded.load() && !TransmissionViewController::isAnyTransferRunning(); }));
    // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of kilobytes.
    EXPECT_TRUE(readAll(fs::path(CommonUtils::getDocFolderPath()) / "up.bin") == uploadBytes) << curlOutput;
    EXPECT_TRUE(readAll(fs::path(saveTo.path()) / "big.bin") == downloadBytes);
}

INSTANTIATE_TEST_SUITE_P(Idioms, PurgeUnderLoad, ::testing::Values(UIUserInterfaceIdiom::Phone), idiomName);

} // namespace
} // namespace shelltest
