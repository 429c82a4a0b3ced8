// Returning to the foreground while a transfer runs: downloads, uploads and
// copies all stage files in the temporary folder, so it is emptied only when
// nothing runs after the rescan. A throttled pyftpdlib holds each transfer
// open across background and foreground; each lands byte-identical.
#include "AppTestKit.h"

#include "remote/WrapperPorxy.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/PyFtpServer.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/ServerInfoService.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using apptest::AppTest;
using apptest::readAll;

namespace {

// Byte i is seed + (i * 7 + i / 251) % 61. With seed 'A' (65) the values stay within 65 to 125:
// byte 0 is 'A', byte 1 is 'H' (72), byte 251 is 's' (115). Without the i / 251 term the text
// would repeat after 61 bytes, and a shifted block could pass the comparison at the end.
std::string pattern(size_t size, char seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char(seed + (i * 7 + i / 251) % 61);
    return out;
}

enum class Kind { Download, Upload, Copy };

class TemporaryFolder : public AppTest, public ::testing::WithParamInterface<Kind> {};

} // namespace

TEST_P(TemporaryFolder, ARunningTransferKeepsItsStagedFilesAcrossForeground)
{
    launch();
    const std::string bytes = pattern(384 * 1024, 'A');
    testsupport::PyFtpOptions options;
    // 384 KiB at 64 KiB per second takes about six seconds, which leaves time for the background
    // and foreground steps while the transfer is still open.
    options.throttleBytesPerSecond = 64 * 1024;
    testsupport::PyFtpServer peer(options);
    peer.folder().write("big.bin", bytes);
    peer.folder().mkdir("sub");
    auto server = remotetest::makeServer(peer.address(), SETTING_PROTOCOL_FTP, peer.user(), peer.password());
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(server));
    auto root = WrapperPorxy::rootFolderForServerInfo(server);
    auto remote = std::make_shared<KQMetadata>();
    remote->path = root->path + "big.bin";
    remote->name = "big.bin";
    remote->fileSizeInBytes = bytes.size();
    auto sub = std::make_shared<KQMetadata>();
    sub->isDir = true;
    sub->name = "sub";
    sub->path = root->path + "sub/";
    testsupport::TempDir saveTo;
    auto scheduler = TransmissionViewController::sharedTransmissionViewController();
    fs::path landed;
    // Each case starts one transfer and notes where its result must land: a local folder for the
    // download, the server's "sub" for the upload and the copy.
    switch (GetParam()) {
    case Kind::Download:
        scheduler->addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(server, {remote}, saveTo.path());
        landed = fs::path(saveTo.path()) / "big.bin";
        break;
    case Kind::Upload: {
        const std::string local = CommonUtils::getDocFolderPath() + "/up.bin";
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before the upload is queued.
        std::ofstream(local, std::ios::binary) << bytes;
        auto entry = std::make_shared<KQMetadata>();
        entry->path = local;
        entry->name = "up.bin";
        entry->isLocalFile = true;
        entry->fileSizeInBytes = bytes.size();
        scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, {entry}, sub);
        landed = fs::path(peer.folder().path()) / "sub" / "up.bin";
        break;
    }
    case Kind::Copy: {
        scheduler->addBackgroundCopyWithServerInfoFromTo(server, {remote}, sub);
        landed = fs::path(peer.folder().path()) / "sub" / "big.bin";
        break;
    }
    }
    // Queuing does not show that a transfer has begun. The loop runs until one has, for at most
    // 120 seconds; otherwise the foreground step could come too early and find nothing running.
    ASSERT_TRUE(platform::MainLoop::runUntil([] { return TransmissionViewController::isAnyTransferRunning(); }, 120));
    const std::string marker = CommonUtils::getAppTempPath() + "/marker";
    std::ofstream(marker) << "kept";

    auto &app = UIApplication::sharedApplication();
    app.simulateEnterBackground();
    app.simulateEnterForeground();
    // A precondition of the marker check: with the transfer already over, the marker's fate would
    // say nothing about a running one.
    ASSERT_TRUE(TransmissionViewController::isAnyTransferRunning()) << "the transfer ended before the foreground";
    EXPECT_TRUE(fs::exists(marker)); // not emptied while the transfer runs

    ASSERT_TRUE(platform::MainLoop::runUntil([] { return !TransmissionViewController::isAnyTransferRunning(); }, 300));
    EXPECT_EQ(readAll(landed), bytes);

    // With nothing running, the next foreground empties the folder.
    app.simulateEnterBackground();
    app.simulateEnterForeground();
    // It is the same marker that survived the first foreground, so the end of the transfer is what
    // made the difference.
    EXPECT_FALSE(fs::exists(marker));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TemporaryFolder, ::testing::Values(Kind::Download, Kind::Upload, Kind::Copy),
                         [](const auto &info) {
                             // The name becomes the suffix of the test's name; by default
                             // googletest would number the three cases.
                             return std::string(info.param == Kind::Download ? "Download"
                                                : info.param == Kind::Upload ? "Upload"
                                                                             : "Copy");
                         });
