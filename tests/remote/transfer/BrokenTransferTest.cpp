// Transfers whose link breaks part way, against the servers users meet
// (proftpd with its default of refusing resumed uploads, vsftpd, pure-ftpd,
// pyftpdlib, one refusing REST and APPE, OpenSSH): a proxy in front of the
// server resets the data connection (over SFTP the SSH link itself) after a
// set number of bytes. Every break is resumed, or sent again from byte 0
// where the server will not resume, and the file ends byte-identical; a
// transfer that cannot move on fails with the server's own first reply
// line, and a cut-off file is never reported as done.
#include "platform/dispatch/MainLoop.h"
#include "remote/FtpDroppedReplies.h"
#include "remote/FtpWrapper.h"
#include "remote/KnownHosts.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/BreakingProxy.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/UnpackedFtpServer.h"
#include "util/NSError+Vantrel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

using namespace remotetest;
using testsupport::BreakingProxy;
using testsupport::BreakingProxyOptions;
using testsupport::ProftpdOptions;
using testsupport::ProftpdServer;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::ServedFolder;
using testsupport::SshServer;
using testsupport::TempDir;
using testsupport::UnpackedFtpServer;
using testsupport::randomBytes;
using testsupport::readFile;

namespace {

enum class Maker { Proftpd, Vsftpd, PureFtpd, Pyftpd, PyftpdWithoutRestarts, Sshd };

std::string makerName(Maker maker)
{
    switch (maker) {
    case Maker::Proftpd: return "proftpd";
    case Maker::Vsftpd: return "vsftpd";
    case Maker::PureFtpd: return "pureftpd";
    case Maker::Pyftpd: return "pyftpdlib";
    case Maker::PyftpdWithoutRestarts: return "pyftpdlib_without_REST_or_APPE";
    case Maker::Sshd: return "sshd";
    }
    return {};
}

// A server of that maker behind a proxy that breaks the first `cuts` data
// connections (SSH links) reaching cutAfter bytes (0 cuts: every one).
struct BrokenPeer {
    std::unique_ptr<ProftpdServer> proftpd;
    std::unique_ptr<UnpackedFtpServer> unpacked;
    std::unique_ptr<PyFtpServer> pyftpd;
    std::unique_ptr<SshServer> sshd;
    std::unique_ptr<BreakingProxy> proxy;
    ServerInfoPtr info;
    std::string folderURL; // the served folder through the proxy, with a trailing "/"
    const ServedFolder *folder = nullptr;

    BrokenPeer(Maker maker, int64_t cutAfter, int cuts)
    {
        BreakingProxyOptions options;
        options.cutAfterBytes = cutAfter;
        options.cuts = cuts;
        std::string user, password;
        switch (maker) {
        case Maker::Proftpd: {
            // proftpd's own default: no resumed uploads (STOR from 0 only).
            ProftpdOptions proftpdOptions;
            proftpdOptions.storeRestart = false;
            proftpd = std::make_unique<ProftpdServer>(proftpdOptions);
            options.targetPort = proftpd->port();
            folder = &proftpd->folder();
            user = proftpd->user();
            password = proftpd->password();
            break;
        }
        case Maker::Vsftpd:
        case Maker::PureFtpd:
            unpacked = std::make_unique<UnpackedFtpServer>(maker == Maker::Vsftpd ? UnpackedFtpServer::Make::Vsftpd
                                                                                   : UnpackedFtpServer::Make::PureFtpd);
            options.targetPort = unpacked->port();
            folder = &unpacked->folder();
            user = unpacked->user();
            password = unpacked->password();
            break;
        case Maker::Pyftpd:
        case Maker::PyftpdWithoutRestarts: {
            PyFtpOptions pyOptions;
            if (maker == Maker::PyftpdWithoutRestarts)
                pyOptions.refusals = {{"REST", "502 Command not implemented."},
                                      {"APPE", "502 Command not implemented."}};
            pyftpd = std::make_unique<PyFtpServer>(pyOptions);
            options.targetPort = pyftpd->port();
            folder = &pyftpd->folder();
            user = pyftpd->user();
            password = pyftpd->password();
            break;
        }
        case Maker::Sshd:
            sshd = std::make_unique<SshServer>();
            options.form = BreakingProxyOptions::Form::Tcp;
            options.targetPort = sshd->port();
            folder = &sshd->folder();
            user = sshd->user();
            password = sshd->password();
            break;
        }
        proxy = std::make_unique<BreakingProxy>(options);
        if (sshd) {
            // The server's key, known for the address the client dials.
            std::ofstream(KnownHosts::filePath(), std::ios::app)
                << "[127.0.0.1]:" << proxy->port() << " ssh-ed25519 " << sshd->hostKeyBase64() << "\n";
            info = makeServer(proxy->address(), SETTING_PROTOCOL_SFTP, user, password);
            folderURL = "sftp://" + proxy->address() + folder->path() + "/";
        } else {
            info = makeServer(proxy->address(), SETTING_PROTOCOL_FTP, user, password);
            folderURL = "ftp://" + proxy->address() + "/";
        }
    }
};

platform::OptError runUpload(const ServerInfoPtr &info, const std::string &source, const std::string &folderURL)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    wrapper->setDelegate(delegate);
    wrapper->startUploadLocalFileToServerFolder(source, remoteEntry(folderURL, true));
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return delegate->count("upload") > 0; }, 300));
    auto done = delegate->callsNamed("upload");
    return done.empty() ? platform::OptError(platform::Error{"test", -1, "no result"}) : done[0].error;
}

platform::OptError runDownload(const ServerInfoPtr &info, const std::string &fileURL, const std::string &target)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    wrapper->setDelegate(delegate);
    wrapper->startDownloadSaveTo(remoteEntry(fileURL), target);
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return delegate->count("download") > 0; }, 300));
    auto done = delegate->callsNamed("download");
    return done.empty() ? platform::OptError(platform::Error{"test", -1, "no result"}) : done[0].error;
}

class BrokenTransferTest : public ::testing::TestWithParam<std::tuple<Maker, bool>> {
protected:
    void SetUp() override
    {
        const Maker maker = std::get<0>(GetParam());
        if (maker == Maker::Vsftpd || maker == Maker::PureFtpd) {
            std::string why;
            if (!UnpackedFtpServer::program(maker == Maker::Vsftpd ? UnpackedFtpServer::Make::Vsftpd
                                                                    : UnpackedFtpServer::Make::PureFtpd,
                                            &why))
                GTEST_SKIP() << "the server's package cannot be downloaded here: " << why;
        }
    }

    RemoteTestHome home;
    TempDir local;
};

// One break after 300000 bytes: the transfer goes on and the file arrives
// whole. An upload replaces an older, shorter file of the same name. The
// file is larger than the cut plus every socket buffer between client and
// proxy, so the client is still sending when the break comes (a server may
// answer a reset data connection with 226).
TEST_P(BrokenTransferTest, ABreakIsResumedAndTheFileArrivesWhole)
{
    const auto [maker, upload] = GetParam();
    InstantDelays delays;
    BrokenPeer peer(maker, 300000, 1);
    const int64_t size = 300000 + testsupport::largestTcpBuffer("tcp_wmem") + testsupport::largestTcpBuffer("tcp_rmem") + (1 << 20);
    const std::string contents = randomBytes(static_cast<size_t>(size), 51);
    platform::OptError error;
    std::string arrived;
    if (upload) {
        peer.folder->write("report.bin", randomBytes(200000, 52));
        testsupport::setModificationTime(peer.folder->file("report.bin"), 1588748889);
        const std::string source = local.write("report.bin", contents);
        error = runUpload(peer.info, source, peer.folderURL);
        arrived = peer.folder->read("report.bin");
    } else {
        peer.folder->write("report.bin", contents);
        error = runDownload(peer.info, peer.folderURL + "report.bin", local.file("report.bin"));
        arrived = readFile(local.file("report.bin"));
    }
    EXPECT_EQ(peer.proxy->breaks(), 1);
    EXPECT_FALSE(error) << error->code << " " << error->localizedDescription;
    EXPECT_TRUE(arrived == contents) << arrived.size() << " of " << contents.size() << " bytes arrived";
}

INSTANTIATE_TEST_SUITE_P(EveryServer, BrokenTransferTest,
                         ::testing::Combine(::testing::Values(Maker::Proftpd, Maker::Vsftpd, Maker::PureFtpd,
                                                              Maker::Pyftpd, Maker::PyftpdWithoutRestarts,
                                                              Maker::Sshd),
                                            ::testing::Bool()),
                         [](const auto &info) {
                             return makerName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_upload" : "_download");
                         });

} // namespace

namespace {

// A link that breaks at once every time: the upload never moves on, is
// given up after three failures in a row, and fails with the first line of
// the server's reply (pure-ftpd answers in three lines, the reason first
// and its timing last). Nothing under the name is reported as whole.
TEST(BrokenTransferReplies, AnUploadThatNeverMovesOnFailsWithTheServersFirstReplyLine)
{
    std::string why;
    if (!UnpackedFtpServer::program(UnpackedFtpServer::Make::PureFtpd, &why))
        GTEST_SKIP() << "the server's package cannot be downloaded here: " << why;
    // The reply read from a control connection libcurl dropped is waited
    // for until it arrives; the bound only keeps a failing run finite.
    struct LongReplyWait {
        LongReplyWait() { FtpDroppedReplies::setReplyWaitMsForTesting(120000); }
        ~LongReplyWait() { FtpDroppedReplies::setReplyWaitMsForTesting(0); }
    } longWait;
    RemoteTestHome home;
    TempDir local;
    InstantDelays delays;
    BrokenPeer peer(Maker::PureFtpd, 0, 0);
    const std::string contents = randomBytes(4 << 20, 53);
    const std::string source = local.write("never.bin", contents);
    const platform::OptError error = runUpload(peer.info, source, peer.folderURL);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 1210);
    EXPECT_EQ(error->localizedDescription, "451 Error during read from data connection");
    EXPECT_EQ(peer.proxy->breaks(), 3);
    EXPECT_EQ(delays.waits.load(), 2);
}

// The reply that ends a failed transfer, as the row shows it, and whether
// it refuses for good or may work the next time.
TEST(BrokenTransferReplies, TheLastReplyIsShownByItsFirstLineAndOnlyARealRefusalIsFinal)
{
    struct Case {
        const char *replies;
        std::optional<std::string> shown;
        bool refusal;
    };
    const Case cases[] = {
        {"150 Ok to send data\r\n451-Error during read from data connection\r\n451-Transfer aborted\r\n"
         "451 2.025 seconds (measured here), 1.53 Mbytes per second\r\n",
         "451 Error during read from data connection", false},
        {"150 Opening\r\n452-Disk full\r\n452 0.1 seconds\r\n", "452 Disk full", true},
        {"150 Opening\r\n552 Quota exceeded\r\n", "552 Quota exceeded", true},
        {"550 Permission denied\r\n", "550 Permission denied", true},
        {"553 Could not create file.\r\n", "553 Could not create file.", true},
        {"150 Opening\r\n426 Failure reading network stream.\r\n", "426 Failure reading network stream.", false},
        {"451 Append/Restart not permitted, try again\r\n", "451 Append/Restart not permitted, try again", false},
        // A multi-line reply whose first line says nothing: its last line.
        {"451-\r\n451 Transfer aborted\r\n", "451 Transfer aborted", false},
        // Lines inside a multi-line reply that look like replies of their own.
        {"426-Transfer aborted\r\n 226 is not the end\r\n426 Connection closed\r\n", "426 Transfer aborted", false},
        {"150 Opening\r\n226 Transfer complete\r\n", std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.replies);
        EXPECT_EQ(FtpWrapper::lastFailureReply(c.replies), c.shown);
        EXPECT_EQ(FtpWrapper::serverRefusal(c.replies).has_value(), c.refusal);
    }
}

// What a failed attempt calls for, by libcurl's result and the server's
// last reply.
TEST(BrokenTransferReplies, AFailedAttemptIsTriedAgainUnlessTheServerRefusesForGood)
{
    using F = FtpWrapper::TransferFailure;
    struct Case {
        const char *name;
        CURLcode result;
        const char *replies;
        bool resumed;
        bool sftp;
        F expected;
    };
    const Case cases[] = {
        {"data connection reset while receiving", CURLE_RECV_ERROR, "", true, false, F::Break},
        {"data connection reset while sending", CURLE_SEND_ERROR, "", false, false, F::Break},
        {"transfer aborted", CURLE_PARTIAL_FILE, "426 Transfer aborted\r\n", false, false, F::Break},
        {"pure-ftpd's read error", CURLE_PARTIAL_FILE,
         "451-Error during read from data connection\r\n451 2.0 seconds\r\n", false, false, F::Break},
        {"SFTP session lost", CURLE_SSH, "", true, true, F::Break},
        {"an FTP error of the SSH layer cannot be", CURLE_SSH, "", false, false, F::Final},
        {"STOR busy for now", CURLE_UPLOAD_FAILED, "450 File busy\r\n", false, false, F::Break},
        {"APPE refused by proftpd", CURLE_UPLOAD_FAILED, "451 Append/Restart not permitted\r\n", true, false,
         F::RestartRefused},
        {"APPE not implemented", CURLE_UPLOAD_FAILED, "502 Command not implemented.\r\n", true, false,
         F::RestartRefused},
        {"REST refused", CURLE_FTP_COULDNT_USE_REST, "502 Command not implemented.\r\n", true, false,
         F::RestartRefused},
        {"APPE onto a full disk", CURLE_UPLOAD_FAILED, "452 Disk full\r\n", true, false, F::Refused},
        {"disk full mid-transfer", CURLE_SEND_ERROR, "452 Disk full\r\n", false, false, F::Refused},
        {"quota mid-transfer", CURLE_PARTIAL_FILE, "552 Quota exceeded\r\n", true, false, F::Refused},
        {"STOR without permission", CURLE_UPLOAD_FAILED, "553 Could not create file.\r\n", false, false,
         F::Refused},
        {"no such folder", CURLE_REMOTE_ACCESS_DENIED, "550 No such directory\r\n", false, false, F::Refused},
        {"login refused", CURLE_LOGIN_DENIED, "", false, false, F::Final},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FtpWrapper::classifyTransferFailure(c.result, c.replies, c.resumed, c.sftp), c.expected) << c.name;
}

// The error an upload ends with: a server's full disk or quota is one the
// transfer queue stops on, in the server's words; any other refusal or
// failure is not.
TEST(BrokenTransferReplies, AServersFullDiskIsTheErrorTheQueueStopsOn)
{
    struct Case {
        const char *name;
        CURLcode result;
        std::optional<std::string> refusal;
        const char *libcurlText;
        const char *shown;
        bool fullDisk;
    };
    const Case cases[] = {
        {"FTP full disk", CURLE_PARTIAL_FILE, "452 Disk full", "", "452 Disk full", true},
        {"FTP quota", CURLE_UPLOAD_FAILED, "552 Quota exceeded", "", "552 Quota exceeded", true},
        {"FTP no permission", CURLE_UPLOAD_FAILED, "553 Could not create file.", "", "553 Could not create file.",
         false},
        {"SFTP no space or quota", CURLE_REMOTE_DISK_FULL, std::nullopt, "Disk full or allocation exceeded",
         "Disk full or allocation exceeded", true},
        // OpenSSH's server answers a full disk with a plain failure: it
        // cannot be told from any other.
        {"SFTP failure", CURLE_SSH, std::nullopt, "Operation failed", "Operation failed", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const platform::Error error = FtpWrapper::failedUploadError(c.result, c.refusal, c.libcurlText);
        EXPECT_EQ(error.localizedDescription, c.shown);
        EXPECT_EQ(nserror::isNoSpaceError(error), c.fullDisk);
        EXPECT_EQ(nserror::isServerNoSpaceError(error), c.fullDisk);
    }
}

} // namespace
