// Transfers onto a server whose disk fills: proftpd serves a folder that is
// a small disk of its own, over FTP and over implicit FTPS, and receives
// uploads of files, of folders or of photos, or copies from another server. The
// row the server refuses for its full disk fails with the server's words,
// the queue stops there with one alert naming the server, and every other
// row waits, listed and stored: none is started and refused in turn. With
// room again, the user's next step (the screen shown again) lets the queue
// go on, and every waiting row arrives.
#include "tests/transfer/screen/ScreenTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/TestUser.h"
#include "util/ServerInfoService.h"

#include <algorithm>
#include <filesystem>

#include <unistd.h>

using namespace screentest;

namespace {

constexpr size_t kRows = 30;
// The server's disk takes 16 of the files: with room again, the rows that
// waited fit. A file is one page of the disk, and goes in one piece: the
// server's refusal comes after the client has sent all of it, so the reply
// is read also over TLS (where a data connection the server closes while
// the client still sends makes libcurl drop the control connection, and
// its reply, unread).
constexpr size_t kFileBytes = 4096;
constexpr size_t kDiskBytes = 16 * kFileBytes;
// Folders of this many files: the second one queued does not fit.
constexpr size_t kFolders = 3;
constexpr size_t kFilesInAFolder = 10;

enum class Sent { Files, Folders, Photos, Copies };

struct Case {
    const char *name;
    bool tls;
    Sent sent;
};
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class OntoAFullServerDisk : public ScreenTest, public ::testing::WithParamInterface<Case> {
protected:
    int32_t type() const { return GetParam().sent == Sent::Copies ? kTransmissionTypeCopy : kTransmissionTypeUpload; }
    const TransmissionInfoPtrList &ongoing()
    {
        return GetParam().sent == Sent::Copies ? scheduler->copyingTableData() : scheduler->uploadingTableData();
    }
    const TransmissionInfoPtrList &done()
    {
        return GetParam().sent == Sent::Copies ? scheduler->copiedTableData() : scheduler->uploadedTableData();
    }
    static size_t withStatus(const TransmissionInfoPtrList &rows, int32_t status)
    {
        return size_t(
            std::count_if(rows.begin(), rows.end(), [&](const auto &row) { return row->transmissionStatus == status; }));
    }
    // What the failed rows of the upload list say, one a line.
    std::string failedMessages()
    {
        std::string messages;
        for (auto &row : ongoing())
            if (row->transmissionStatus == kTransmissionStatusFailed) messages += row->message.value_or("") + "\n";
        return messages;
    }
    size_t storedWithStatus(int32_t status)
    {
        size_t n = 0;
        for (auto &row : QueueDatabase().rows()) n += row.type == type() && row.status == status;
        return n;
    }
};

} // namespace

TEST_P(OntoAFullServerDisk, TheRefusedRowStopsTheQueueOnceAndTheRestWaitUntilTheNextStep)
{
    testsupport::ProftpdServer peer(testsupport::ProftpdOptions{.implicitTls = GetParam().tls, .chroot = true});
    testsupport::SmallDisk disk(peer.folder().file("in"), kDiskBytes);
    if (!disk.active()) GTEST_SKIP() << disk.why();
    const auto &user = testsupport::TestUser::shared();
    ASSERT_EQ(::chown(disk.folder().c_str(), user.uid, user.gid), 0);

    auto record = home.serverFor(peer);
    record->setDisplayName("Full Peer");
    ASSERT_TRUE(ServerInfoService::sharedServerInfoService()->saveServerInfo(record));
    auto server = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(record->serverID());
    testsupport::TempDir local;
    testsupport::PyFtpServer source;
    auto sourceServer = saveServer(source);
    KQMetadataList items;
    size_t rows = kRows;
    auto localItem = [&](const std::string &name, bool isDir) {
        auto item = std::make_shared<KQMetadata>();
        item->name = name;
        item->path = local.file(name);
        item->isDir = isDir;
        item->fileSizeInBytes = isDir ? 0 : kFileBytes;
        items.push_back(item);
    };
    switch (GetParam().sent) {
    case Sent::Files:
        for (size_t i = 0; i < kRows; ++i) {
            local.write("f" + std::to_string(i) + ".bin", std::string(kFileBytes, char('a' + i % 26)));
            localItem("f" + std::to_string(i) + ".bin", false);
        }
        break;
    case Sent::Folders:
        rows = kFolders;
        for (size_t f = 0; f < kFolders; ++f) {
            for (size_t i = 0; i < kFilesInAFolder; ++i)
                local.write("d" + std::to_string(f) + "/p" + std::to_string(i) + ".jpg", std::string(kFileBytes, 'p'));
            localItem("d" + std::to_string(f), true);
        }
        break;
    case Sent::Photos: {
        // Photos of the library, each smaller than a page of the disk.
        platform::ALAssetsLibrary library;
        for (size_t i = 0; i < kRows; ++i) {
            const auto jpeg = UIImage::imageWithPixelSize(30, 20, uint8_t(i * 8), 100, 0)->jpegData(0.8);
            ASSERT_LE(jpeg.size(), kFileBytes);
            std::optional<std::string> url;
            bool saved = false;
            library.writeImageDataToSavedPhotosAlbumMetadataCompletionBlock(
                std::string(jpeg.begin(), jpeg.end()), {},
                [&](const std::optional<std::string> &answer, const platform::OptError &) {
                    url = answer;
                    saved = true;
                });
            ASSERT_TRUE(platform::MainLoop::runUntil([&] { return saved; }, 60));
            ASSERT_TRUE(url);
            auto item = std::make_shared<KQMetadata>();
            item->name = "p" + std::to_string(i) + ".jpg";
            item->path = *url;
            item->fileSizeInBytes = jpeg.size();
            items.push_back(item);
        }
        break;
    }
    case Sent::Copies:
        for (size_t i = 0; i < kRows; ++i) {
            source.folder().write("f" + std::to_string(i) + ".bin", std::string(kFileBytes, char('a' + i % 26)));
            items.push_back(fileEntry(sourceServer, "f" + std::to_string(i) + ".bin"));
        }
        break;
    }
    showScreen();

    if (GetParam().sent == Sent::Copies)
        scheduler->addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(sourceServer, server, items,
                                                                                       folderEntry(server, "in"));
    else
        scheduler->addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(server, items, folderEntry(server, "in"));
    // The queue has stopped once the alert shows, or has run every row.
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            return idle() && (!UIDialogView::visibleDialogs().empty() ||
                              storedWithStatus(kTransmissionStatusWaiting) == 0);
        },
        600));
    EXPECT_TRUE(scheduler->isQueueStopped()) << failedMessages();

    // Whatever else was posted has run.
    platform::MainLoop::drain();
    const auto dialogs = UIDialogView::visibleDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    auto alert = std::dynamic_pointer_cast<UIAlertView>(dialogs.front());
    ASSERT_TRUE(alert);
    const std::string named = "Not enough space on \"Full Peer\": ";
    ASSERT_EQ(alert->message().substr(0, named.size()), named) << alert->message();
    const std::string serverWords = alert->message().substr(named.size());
    EXPECT_TRUE(serverWords.rfind("452 ", 0) == 0 || serverWords.rfind("552 ", 0) == 0) << serverWords;

    const auto &listed = ongoing();
    const size_t arrived = done().size();
    EXPECT_GT(arrived, 0u);
    EXPECT_LT(arrived, rows - 1);
    ASSERT_EQ(withStatus(listed, kTransmissionStatusFailed), 1u) << failedMessages();
    EXPECT_EQ(withStatus(listed, kTransmissionStatusWaiting), rows - arrived - 1);
    auto failed = std::find_if(listed.begin(), listed.end(),
                               [](const auto &row) { return row->transmissionStatus == kTransmissionStatusFailed; });
    EXPECT_EQ((*failed)->message.value_or(""), "Failed:" + serverWords);
    EXPECT_EQ(storedWithStatus(kTransmissionStatusFailed), 1u);
    EXPECT_EQ(storedWithStatus(kTransmissionStatusFinished), arrived);
    EXPECT_EQ(storedWithStatus(kTransmissionStatusWaiting), rows - arrived - 1);
    EXPECT_TRUE(alert->simulateTapButtonWithTitle("OK"));

    // Room again on the server; the screen shown again lets the queue go on
    // to its end, each row that waited arriving as one entry.
    hideScreen();
    for (auto &entry : std::filesystem::directory_iterator(disk.folder())) std::filesystem::remove_all(entry.path());
    showScreen();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return storedWithStatus(kTransmissionStatusWaiting) == 0 && idle(); }, 600));
    platform::MainLoop::drain();
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
    EXPECT_EQ(storedWithStatus(kTransmissionStatusFinished), rows - 1);
    EXPECT_EQ(storedWithStatus(kTransmissionStatusFailed), 1u);
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(disk.folder()),
                                   std::filesystem::directory_iterator())),
              rows - arrived - 1);
}

INSTANTIATE_TEST_SUITE_P(Sent, OntoAFullServerDisk,
                         ::testing::Values(Case{"FilesOverFTP", false, Sent::Files},
                                           Case{"FilesOverFTPS", true, Sent::Files},
                                           Case{"FoldersOverFTP", false, Sent::Folders},
                                           Case{"PhotosOverFTP", false, Sent::Photos},
                                           Case{"CopiesFromAnotherServerOverFTPS", true, Sent::Copies}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
