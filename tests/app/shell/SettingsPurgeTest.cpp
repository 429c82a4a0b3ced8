// Purge under load: while a throttled pyftpdlib holds a queued download open
// and curl slowly uploads to the built-in FTP server (both stage files in the
// temporary folder), Purge removes the cache folder but not the staged
// files, and both transfers land intact.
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
#include <thread>

namespace shelltest {
namespace {

namespace fs = std::filesystem;

std::string pattern(size_t size, char seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = char(seed + (i * 7 + i / 251) % 61);
    return out;
}

std::string readAll(const fs::path &file)
{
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
        FtpServerService::sharedFtpServerService().stopServer();
        DBManager::sharedDBManager()->closeDB();
        ShellTest::TearDown();
    }
};

TEST_P(PurgeUnderLoad, StagedFilesOfRunningTransfersSurvive)
{
    const std::string downloadBytes = pattern(512 * 1024, 'A');
    const std::string uploadBytes = pattern(256 * 1024, 'a');

    // The download: a queued transfer from a throttled peer.
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 48 * 1024;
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
    ASSERT_TRUE(waitFor([] { return TransmissionViewController::isAnyTransferRunning(); }));

    // The upload: a slow curl to the built-in server.
    ASSERT_TRUE(FtpAccount::setAccount("erin", "Up-Pass-1"));
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
    auto &service = FtpServerService::sharedFtpServerService();
    service.setPortNumber(testsupport::freeTcpPort());
    service.startServer();
    ASSERT_TRUE(service.online());
    testsupport::TempDir source;
    std::ofstream(source.file("up.bin"), std::ios::binary) << uploadBytes;
    std::atomic<bool> uploaded{false};
    std::string curlOutput;
    std::thread client([&] {
        testsupport::runProgram({"/usr/bin/curl", "-sS", "--limit-rate", "40k", "-T", source.file("up.bin"),
                                 "--user", "erin:Up-Pass-1",
                                 "ftp://127.0.0.1:" + std::to_string(service.portNumber()) + "/up.bin"},
                                {}, &curlOutput);
        uploaded = true;
    });
    // Both are under way: the upload is staged in the temporary folder.
    auto staged = [] {
        std::error_code ec;
        for (auto &e : fs::recursive_directory_iterator(CommonUtils::getAppTempPath(), ec))
            if (e.is_regular_file())
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return staged() || uploaded.load(); }));
    EXPECT_FALSE(uploaded.load()) << "the upload ended before Purge: " << curlOutput;
    std::ofstream(CommonUtils::getAppCacheFolderPath() + "/cached.bin") << "cached";

    auto settings = std::make_shared<SettingsViewController>(UITableViewStyle::Grouped);
    root->nav->pushViewControllerAnimated(settings, false);
    auto cell = settings->tableView()->cellForRowAtIndexPath(NSIndexPath{0, 2});
    auto purge = cell ? std::dynamic_pointer_cast<UIButton>(cell->accessoryView()) : nullptr;
    ASSERT_TRUE(purge);
    EXPECT_TRUE(purge->simulateTap());
    drive("alert Purge\n");
    EXPECT_EQ(refused, 0);
    EXPECT_FALSE(fs::exists(CommonUtils::getAppCacheFolderPath() + "/cached.bin"));

    // Everything lands intact.
    ASSERT_TRUE(waitFor([&] { return uploaded.load() && !TransmissionViewController::isAnyTransferRunning(); }));
    client.join();
    EXPECT_EQ(readAll(fs::path(CommonUtils::getDocFolderPath()) / "up.bin"), uploadBytes) << curlOutput;
    EXPECT_EQ(readAll(fs::path(saveTo.path()) / "big.bin"), downloadBytes);
}

INSTANTIATE_TEST_SUITE_P(Idioms, PurgeUnderLoad, ::testing::Values(UIUserInterfaceIdiom::Phone), idiomName);

} // namespace
} // namespace shelltest
