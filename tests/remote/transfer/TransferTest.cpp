// Downloads and uploads against real servers (proftpd FTP and FTPS,
// pyftpdlib, OpenSSH SFTP): byte-identical files, progress, the server's
// dates, MFMT, interrupted transfers resumed, cancellation, errors, and
// sizes beyond 4 GiB.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "remote/FtpDroppedReplies.h"
#include "remote/FtpSessionLog.h"
#include "remote/FtpWrapper.h"
#include "util/AppPreference.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/SmallDisk.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/PyFtpServer.h"
#include "tests/support/servers/SshServer.h"
#include "util/NSError+Vantrel.h"

#include <gtest/gtest.h>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace remotetest;
using testsupport::ProftpdOptions;
using testsupport::ProftpdServer;
using testsupport::PyFtpOptions;
using testsupport::PyFtpServer;
using testsupport::ServedFolder;
using testsupport::SshServer;
using testsupport::TempDir;
using testsupport::randomBytes;
using testsupport::readFile;

namespace {

constexpr uint64_t kFiveGiB = 5ULL << 30;
// 2020-01-02 03:04:05 UTC.
constexpr double kLocalStamp = 1577934245;

// One server of each kind, reached by the same test body.
enum class Kind { Proftpd, Ftps, Pyftpd, Sftp };

struct Peer {
    std::unique_ptr<ProftpdServer> proftpd;
    std::unique_ptr<PyFtpServer> pyftpd;
    std::unique_ptr<SshServer> sshd;
    ServerInfoPtr info;
    std::string folderURL; // the served folder, with a trailing "/"
    const ServedFolder *folder = nullptr;

    Peer(Kind kind, const RemoteTestHome &home, PyFtpOptions pyOptions = {})
    {
        switch (kind) {
        case Kind::Proftpd:
        case Kind::Ftps: {
            ProftpdOptions options;
            options.implicitTls = kind == Kind::Ftps;
            proftpd = std::make_unique<ProftpdServer>(options);
            info = home.serverFor(*proftpd);
            folderURL = proftpd->url();
            folder = &proftpd->folder();
            break;
        }
        case Kind::Pyftpd:
            pyftpd = std::make_unique<PyFtpServer>(pyOptions);
            info = home.serverFor(*pyftpd);
            folderURL = pyftpd->url();
            folder = &pyftpd->folder();
            break;
        case Kind::Sftp:
            sshd = std::make_unique<SshServer>();
            info = home.serverFor(*sshd);
            folderURL = sshd->url() + sshd->folder().path().substr(1) + "/";
            folder = &sshd->folder();
            break;
        }
    }
};

// A cancelled transfer has ended once its server's transfer session is free
// again (the transfer holds its lock until then).
bool waitUntilTheSessionIsFree(const ServerInfoPtr &info)
{
    auto session = FileTransferCURLSessionService::sharedInstance().CURLSessionByServerInfo(info);
    return platform::MainLoop::runUntil(
        [&] {
            std::unique_lock<std::mutex> lock(session->lock(), std::try_to_lock);
            return lock.owns_lock();
        },
        60);
}

class TransferTest : public ::testing::Test {
protected:
    struct Run {
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
        FtpWrapperPtr wrapper;
    };

    // The upload failed with the full disk's reply, as the server wrote it,
    // and was not tried again: a refusal is no cut connection.
    static void expectRefusedOnceForAFullDisk(const Run &up, const Peer &peer, const InstantDelays &delays)
    {
        auto failed = up.delegate->callsNamed("upload");
        ASSERT_EQ(failed.size(), 1u);
        ASSERT_TRUE(failed[0].error);
        EXPECT_EQ(failed[0].error->localizedDescription, "452 Insufficient storage space: the disk is full.");
        EXPECT_EQ(peer.pyftpd->countCommands("STOR") + peer.pyftpd->countCommands("APPE"), 1);
        EXPECT_EQ(delays.waits.load(), 0);
    }

    Run download(const ServerInfoPtr &info, const KQMetadataPtr &file, const std::string &localPath)
    {
        Run run;
        run.wrapper = FtpWrapper::initWithServerInfo(info);
        run.wrapper->setDelegate(run.delegate);
        run.wrapper->startDownloadSaveTo(file, localPath);
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return run.delegate->count("download") > 0; }, 120));
        return run;
    }

    Run upload(const ServerInfoPtr &info, const std::string &localPath, const std::string &folderURL)
    {
        Run run;
        run.wrapper = FtpWrapper::initWithServerInfo(info);
        run.wrapper->setDelegate(run.delegate);
        run.wrapper->startUploadLocalFileToServerFolder(localPath, remoteEntry(folderURL, true));
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return run.delegate->count("upload") > 0; }, 120));
        return run;
    }

    static void expectProgress(const std::vector<Call> &progress, int64_t total)
    {
        ASSERT_FALSE(progress.empty());
        int64_t last = -1;
        for (const auto &p : progress) {
            EXPECT_TRUE(p.onMainThread);
            EXPECT_EQ(p.total, total);
            EXPECT_GT(p.done, last);
            EXPECT_LT(p.done, total);
            last = p.done;
        }
        // Whole percentages only: at most one report per percent.
        EXPECT_LE(progress.size(), 101u);
    }

    RemoteTestHome home;
    TempDir local;
};

class RoundTripTest : public TransferTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(RoundTripTest, UploadAndDownloadAreByteIdentical)
{
    Peer peer(GetParam(), home);
    const std::string contents = randomBytes(700 * 1024 + 13, 7);
    const std::string source = local.write("up load.bin", contents);
    ASSERT_FALSE(platform::fs::setModificationDate(source, platform::dateFromUnixTime(kLocalStamp)));

    Run up = upload(peer.info, source, peer.folderURL);
    auto result = up.delegate->callsNamed("upload");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_FALSE(result[0].error) << result[0].error->localizedDescription;
    EXPECT_EQ(result[0].path, source);
    EXPECT_TRUE(result[0].onMainThread);
    EXPECT_EQ(peer.folder->read("up load.bin"), contents);
    expectProgress(up.delegate->callsNamed("uploadProgress"), static_cast<int64_t>(contents.size()));

    // The server's listing gives the entry (and its date) to download.
    platform::OptError error;
    auto lister = FtpWrapper::initWithServerInfo(peer.info);
    auto folder = remoteEntry(peer.folderURL, true);
    auto entries = lister->contentsOfDirectoryAtPathSyncError(folder, &error);
    ASSERT_TRUE(entries) << error->localizedDescription;
    auto entry = entryNamed(*entries, "up load.bin");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->timestamp);

    const std::string target = local.file("down load.bin");
    Run down = download(peer.info, entry, target);
    auto done = down.delegate->callsNamed("download");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error) << done[0].error->localizedDescription;
    EXPECT_EQ(done[0].path, target);
    EXPECT_EQ(readFile(target), contents);
    expectProgress(down.delegate->callsNamed("downloadProgress"), static_cast<int64_t>(contents.size()));
    auto attrs = platform::fs::attributesOfItem(target);
    ASSERT_TRUE(attrs);
    EXPECT_DOUBLE_EQ(attrs->modificationDate, *entry->timestamp);
}

INSTANTIATE_TEST_SUITE_P(AllProtocols, RoundTripTest,
                         ::testing::Values(Kind::Proftpd, Kind::Ftps, Kind::Pyftpd, Kind::Sftp),
                         [](const auto &info) {
                             switch (info.param) {
                             case Kind::Proftpd: return std::string("ftp_proftpd");
                             case Kind::Ftps: return std::string("ftps_proftpd");
                             case Kind::Pyftpd: return std::string("ftp_pyftpdlib");
                             case Kind::Sftp: return std::string("sftp_sshd");
                             }
                             return std::string();
                         });

TEST_F(TransferTest, EmptyFileDownloadsWithoutProgressAndWithTheServersDate)
{
    Peer peer(Kind::Pyftpd, home);
    peer.folder->write("empty.txt", "");
    auto entry = remoteEntry(peer.folderURL + "empty.txt");
    entry->timestamp = platform::dateFromUnixTime(kLocalStamp);
    const std::string target = local.write("empty.txt", "old contents that must go");
    Run run = download(peer.info, entry, target);
    auto done = run.delegate->callsNamed("download");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error);
    EXPECT_EQ(readFile(target), "");
    EXPECT_EQ(run.delegate->count("downloadProgress"), 0u);
    EXPECT_DOUBLE_EQ(platform::fs::attributesOfItem(target)->modificationDate, *entry->timestamp);
}

TEST_F(TransferTest, MfmtGivesTheUploadTheLocalDate)
{
    // proftpd logs the user into a folder that is not "/": the MFMT path
    // must be the server's absolute path for the date to land.
    Peer proftpd(Kind::Proftpd, home);
    proftpd.folder->mkdir("sub dir");
    const std::string source = local.write("dated.txt", "dated");
    ASSERT_FALSE(platform::fs::setModificationDate(source, platform::dateFromUnixTime(kLocalStamp)));
    Run up = upload(proftpd.info, source, proftpd.folderURL + "sub dir/");
    ASSERT_FALSE(up.delegate->callsNamed("upload").at(0).error);
    EXPECT_EQ(proftpd.info->supportMFMT(), true);
    auto attrs = platform::fs::attributesOfItem(proftpd.folder->file("sub dir/dated.txt"));
    ASSERT_TRUE(attrs);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(attrs->modificationDate), kLocalStamp);

    // The command itself: "MFMT", fourteen digits in UTC, the path.
    Peer pyftpd(Kind::Pyftpd, home);
    pyftpd.folder->mkdir("sub dir");
    up = upload(pyftpd.info, source, pyftpd.folderURL + "sub dir/");
    ASSERT_FALSE(up.delegate->callsNamed("upload").at(0).error);
    EXPECT_EQ(pyftpd.pyftpd->countCommands("MFMT 20200102030405 /sub dir/dated.txt"), 1);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(
                         platform::fs::attributesOfItem(pyftpd.folder->file("sub dir/dated.txt"))->modificationDate),
                     kLocalStamp);
}

// The first listing of a session learns the server's root folder path. A
// browser's folder entry carries no trailing "/"; the root must still come
// out as the login folder (not "/"), or the MFMT after an upload names a
// file outside it. proftpd without chroot logs the user into an absolute
// folder that is not "/".
TEST_F(TransferTest, RootLearntFromASubfolderListingPointsMfmtAtTheUploadedFile)
{
    Peer proftpd(Kind::Proftpd, home);
    proftpd.folder->mkdir("sub dir");
    proftpd.folder->write("sub dir/inner/keep.txt", "keep");
    ASSERT_NE(proftpd.proftpd->loginPath(), "/");

    // A listing that fails keeps no root: "/" is not the login folder here.
    {
        platform::OptError error;
        EXPECT_FALSE(FtpWrapper::initWithServerInfo(proftpd.info)
                         ->contentsOfDirectoryAtPathSyncError(remoteEntry(proftpd.folderURL + "missing", true), &error));
        EXPECT_TRUE(error);
        EXPECT_EQ(proftpd.info->rootFolderPath(), "");
    }

    // The last one, the folder without its "/", is the root the upload's
    // MFMT relies on.
    for (const std::string &folderURL : {proftpd.folderURL + "sub dir/inner/", proftpd.folderURL + "sub dir"}) {
        SCOPED_TRACE(folderURL);
        proftpd.info->setRootFolderPath("");
        platform::OptError error;
        auto entries = FtpWrapper::initWithServerInfo(proftpd.info)
                           ->contentsOfDirectoryAtPathSyncError(remoteEntry(folderURL, true), &error);
        ASSERT_TRUE(entries) << (error ? error->localizedDescription : "");
        EXPECT_FALSE(entries->empty());
        std::string root = proftpd.info->rootFolderPath();
        if (root.size() > 1 && root.back() == '/')
            root.pop_back();
        EXPECT_EQ(root, proftpd.proftpd->loginPath());
    }

    const std::string source = local.write("dated.txt", "dated");
    ASSERT_FALSE(platform::fs::setModificationDate(source, platform::dateFromUnixTime(kLocalStamp)));
    Run up = upload(proftpd.info, source, proftpd.folderURL + "sub dir");
    ASSERT_FALSE(up.delegate->callsNamed("upload").at(0).error);
    EXPECT_EQ(proftpd.folder->read("sub dir/dated.txt"), "dated");
    auto attrs = platform::fs::attributesOfItem(proftpd.folder->file("sub dir/dated.txt"));
    ASSERT_TRUE(attrs);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(attrs->modificationDate), kLocalStamp);
}

// A server whose login folder ("/in") is not its root and that refuses PWD:
// the uploaded file's path on the server is not known, so no MFMT goes out.
// A guessed root of "/" would set the date of another file of the same
// name, outside the login folder.
TEST_F(TransferTest, NoMfmtWhenTheLoginFolderIsNotKnown)
{
    PyFtpOptions options;
    options.loginFolder = "in";
    options.refusals = {{"PWD", "550 Not telling."}};
    Peer pyftpd(Kind::Pyftpd, home, options);
    pyftpd.folder->write("dated.txt", "other");
    pyftpd.folder->mkdir("in");
    const double otherStamp = kLocalStamp + 86400;
    ASSERT_FALSE(platform::fs::setModificationDate(pyftpd.folder->file("dated.txt"),
                                                   platform::dateFromUnixTime(otherStamp)));
    const std::string source = local.write("dated.txt", "dated");
    ASSERT_FALSE(platform::fs::setModificationDate(source, platform::dateFromUnixTime(kLocalStamp)));

    Run up = upload(pyftpd.info, source, pyftpd.folderURL);
    ASSERT_FALSE(up.delegate->callsNamed("upload").at(0).error);
    EXPECT_EQ(pyftpd.folder->read("in/dated.txt"), "dated");
    EXPECT_EQ(pyftpd.info->supportMFMT(), true);
    EXPECT_EQ(pyftpd.pyftpd->countCommands("MFMT"), 0);
    EXPECT_EQ(pyftpd.folder->read("dated.txt"), "other");
    auto attrs = platform::fs::attributesOfItem(pyftpd.folder->file("dated.txt"));
    ASSERT_TRUE(attrs);
    EXPECT_DOUBLE_EQ(platform::unixTimeFromDate(attrs->modificationDate), otherStamp);
}

TEST_F(TransferTest, NoMfmtWhereTheServerDoesNotOfferIt)
{
    PyFtpOptions options;
    options.noMfmt = true;
    Peer pyftpd(Kind::Pyftpd, home, options);
    const std::string source = local.write("a.txt", "a");
    ASSERT_FALSE(upload(pyftpd.info, source, pyftpd.folderURL).delegate->callsNamed("upload").at(0).error);
    EXPECT_EQ(pyftpd.pyftpd->countCommands("MFMT"), 0);
    EXPECT_EQ(pyftpd.info->supportMFMT(), false);

    // SFTP asks no capabilities, so MFMT stays unknown and is never sent.
    Peer sftp(Kind::Sftp, home);
    ASSERT_FALSE(upload(sftp.info, source, sftp.folderURL).delegate->callsNamed("upload").at(0).error);
    EXPECT_FALSE(sftp.info->supportMFMT());
    EXPECT_EQ(sftp.folder->read("a.txt"), "a");
}

TEST_F(TransferTest, DownloadCutShortResumesBeforeTheBreak)
{
    InstantDelays delays;
    PyFtpOptions options;
    options.retrCutAfter = 30000;
    options.retrCutCount = 1;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string contents = randomBytes(100000, 3);
    peer.folder->write("cut.bin", contents);
    Run run = download(peer.info, remoteEntry(peer.folderURL + "cut.bin"), local.file("cut.bin"));
    auto done = run.delegate->callsNamed("download");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error) << done[0].error->localizedDescription;
    EXPECT_EQ(readFile(local.file("cut.bin")), contents);
    // 30000 - 10240: the second RETR starts at byte 19760.
    EXPECT_EQ(peer.pyftpd->countCommands("REST 19760"), 1);
    EXPECT_EQ(peer.pyftpd->countCommands("RETR"), 2);
    EXPECT_EQ(delays.oneSecondWaits.load(), 1);
    // Progress counts the bytes in place: after the break it goes on from
    // the resumed position, never from zero.
    auto progress = run.delegate->callsNamed("downloadProgress");
    ASSERT_FALSE(progress.empty());
    bool resumed = false;
    int64_t last = -1;
    for (const auto &p : progress) {
        EXPECT_EQ(p.total, static_cast<int64_t>(contents.size()));
        EXPECT_LT(p.done, p.total);
        if (p.done < last) {
            EXPECT_FALSE(resumed);
            EXPECT_GE(p.done, 19760);
            resumed = true;
        }
        last = p.done;
    }
    EXPECT_TRUE(resumed);
}

// The server's file is replaced between the break and the resume: the
// download never splices the two versions. A new date or size is seen
// before resuming; with the same date and size, the bytes fetched again
// differ from those already written. Either way the download starts over and
// ends with the new file. An unchanged file still resumes.
TEST_F(TransferTest, AResumeNeverSplicesTwoVersionsOfTheFile)
{
    struct Case {
        const char *name;
        size_t newSize;
        bool sameDate;
        bool changed;
    };
    const Case cases[] = {
        {"same size, new date", 100000, false, true},
        {"same size and date, other bytes", 100000, true, true},
        {"larger", 150000, false, true},
        {"smaller, same date", 25000, true, true},
        {"unchanged", 100000, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InstantDelays delays;
        PyFtpOptions options;
        options.retrCutAfter = 30000;
        options.retrCutCount = 1;
        options.replaceAfterCut = {"v.bin", "v2.bin"};
        Peer peer(Kind::Pyftpd, home, options);
        const std::string oldContents = randomBytes(100000, 3);
        const std::string newContents = c.changed ? randomBytes(c.newSize, 4) : oldContents;
        peer.folder->write("v.bin", oldContents);
        peer.folder->write("v2.bin", newContents);
        const time_t stamp = 1588748889;
        testsupport::setModificationTime(peer.folder->file("v.bin"), stamp);
        testsupport::setModificationTime(peer.folder->file("v2.bin"), c.sameDate ? stamp : stamp + 3600);

        Run run = download(peer.info, remoteEntry(peer.folderURL + "v.bin"), local.file("v.bin"));
        auto done = run.delegate->callsNamed("download");
        ASSERT_EQ(done.size(), 1u);
        EXPECT_FALSE(done[0].error) << done[0].error->localizedDescription;
        EXPECT_TRUE(readFile(local.file("v.bin")) == newContents);
        // For each RETR, the REST offset sent since the one before ("" for
        // none or "REST 0", a question the check asks without a RETR).
        std::vector<std::string> restOfRetr;
        std::string rest;
        for (const auto &command : peer.pyftpd->commands()) {
            if (command.rfind("REST ", 0) == 0)
                rest = command == "REST 0" ? "" : command;
            if (command.rfind("RETR", 0) == 0) {
                restOfRetr.push_back(rest);
                rest.clear();
            }
        }
        ASSERT_GE(restOfRetr.size(), 2u);
        EXPECT_EQ(restOfRetr.front(), "");
        if (c.changed) {
            EXPECT_EQ(restOfRetr.back(), "");
        } else {
            EXPECT_EQ(restOfRetr, (std::vector<std::string>{"", "REST 19760"}));
        }
    }
}

TEST_F(TransferTest, DownloadCutBeforeTenKilobytesStartsAgainAtZero)
{
    InstantDelays delays;
    PyFtpOptions options;
    options.retrCutAfter = 4000;
    options.retrCutCount = 1;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string contents = randomBytes(50000, 4);
    peer.folder->write("cut.bin", contents);
    Run run = download(peer.info, remoteEntry(peer.folderURL + "cut.bin"), local.file("cut.bin"));
    ASSERT_FALSE(run.delegate->callsNamed("download").at(0).error);
    EXPECT_EQ(readFile(local.file("cut.bin")), contents);
    EXPECT_EQ(peer.pyftpd->countCommands("RETR"), 2);
    EXPECT_EQ(peer.pyftpd->countCommands("REST"), 0);
}

TEST_F(TransferTest, ThreeInterruptedAttemptsFailTheDownload)
{
    InstantDelays delays;
    PyFtpOptions options;
    options.retrCutAfter = 1000;
    Peer peer(Kind::Pyftpd, home, options);
    peer.folder->write("always-cut.bin", randomBytes(20000, 5));

    Run down = download(peer.info, remoteEntry(peer.folderURL + "always-cut.bin"), local.file("d.bin"));
    auto failed = down.delegate->callsNamed("download");
    ASSERT_EQ(failed.size(), 1u);
    ASSERT_TRUE(failed[0].error);
    EXPECT_EQ(failed[0].error->domain, "SMB");
    EXPECT_EQ(failed[0].error->code, 1010);
    EXPECT_FALSE(failed[0].error->localizedDescription.empty());
    EXPECT_EQ(failed[0].path, local.file("d.bin"));
    EXPECT_EQ(peer.pyftpd->countCommands("RETR"), 3);
    // Waits of 1 s, then 2 s, through the injectable delay.
    EXPECT_EQ(delays.waits.load(), 2);
    EXPECT_EQ(delays.secondsWaited.load(), 3.0);
}

// A link that keeps dropping: every attempt moves the file on, so the
// transfer goes on past any number of breaks and ends byte for byte whole.
// The row of failures starts again after each attempt that got further, so
// every wait is the first one's.
TEST_F(TransferTest, TransfersThatMoveOnAtEveryBreakGoOnToTheEnd)
{
    InstantDelays delays;
    PyFtpOptions options;
    options.retrCutAfter = 512 * 1024;
    options.storCutAfter = 20000;
    Peer peer(Kind::Pyftpd, home, options);

    const std::string contents = randomBytes(4 * 1024 * 1024, 21);
    peer.folder->write("dropping.bin", contents);
    Run down = download(peer.info, remoteEntry(peer.folderURL + "dropping.bin"), local.file("dropping.bin"));
    auto done = down.delegate->callsNamed("download");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error) << done[0].error->localizedDescription;
    EXPECT_TRUE(readFile(local.file("dropping.bin")) == contents);
    // 512 KiB a time, 10 KiB of them fetched again: eight breaks, far more
    // than three in a row, and nine attempts.
    const int retrs = peer.pyftpd->countCommands("RETR");
    EXPECT_GE(retrs, 9);
    EXPECT_EQ(delays.waits.load(), retrs - 1);
    EXPECT_EQ(delays.oneSecondWaits.load(), retrs - 1);

    const std::string upContents = randomBytes(150000, 22);
    const std::string source = local.write("up-dropping.bin", upContents);
    Run up = upload(peer.info, source, peer.folderURL);
    auto upDone = up.delegate->callsNamed("upload");
    ASSERT_EQ(upDone.size(), 1u);
    EXPECT_FALSE(upDone[0].error) << upDone[0].error->localizedDescription;
    EXPECT_TRUE(peer.folder->read("up-dropping.bin") == upContents);
    // 20000 bytes kept a time: eight attempts at least.
    EXPECT_GE(peer.pyftpd->countCommands("STOR") + peer.pyftpd->countCommands("APPE"), 8);
}

// A download onto a disk that fills fails at once, saying the disk is full
// in the user's words, and leaves nothing under the file's name.
TEST_F(TransferTest, AWriteOntoAFullDiskIsNamedAsSuch)
{
    testsupport::SmallDisk disk(local.file("small"), 64 * 1024);
    if (!disk.active())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.why();
    InstantDelays delays;
    Peer peer(Kind::Pyftpd, home);
    peer.folder->write("some.bin", randomBytes(300000, 23));
    const std::string target = disk.folder() + "/some.bin";
    Run down = download(peer.info, remoteEntry(peer.folderURL + "some.bin"), target);
    auto failed = down.delegate->callsNamed("download");
    ASSERT_EQ(failed.size(), 1u);
    ASSERT_TRUE(failed[0].error);
    EXPECT_EQ(failed[0].error->localizedDescription, "Not enough space");
    // The transfer queue stops on it.
    EXPECT_TRUE(nserror::isNoSpaceError(*failed[0].error));
    EXPECT_EQ(peer.pyftpd->countCommands("RETR"), 1);
    EXPECT_EQ(delays.waits.load(), 0);
    EXPECT_FALSE(platform::fs::existsAtPath(target));
}

TEST_F(TransferTest, ThreeInterruptedAttemptsFailTheUpload)
{
    InstantDelays delays;
    PyFtpOptions options;
    options.storCutAfter = 0;
    Peer peer(Kind::Pyftpd, home, options);
    // The server keeps nothing of any attempt: the upload never moves on.
    const std::string source = local.write("u.bin", randomBytes(150000, 6));
    Run up = upload(peer.info, source, peer.folderURL);
    auto upFailed = up.delegate->callsNamed("upload");
    ASSERT_EQ(upFailed.size(), 1u);
    ASSERT_TRUE(upFailed[0].error);
    EXPECT_EQ(upFailed[0].error->code, 1210);
    EXPECT_EQ(peer.pyftpd->countCommands("STOR") + peer.pyftpd->countCommands("APPE"), 3);
    EXPECT_EQ(delays.waits.load(), 2);
    EXPECT_EQ(delays.secondsWaited.load(), 3.0);
    // Every attempt continued the remote file: it holds the local file's
    // first bytes, nothing repeated.
    const std::string remote = peer.folder->read("u.bin");
    EXPECT_EQ(remote, platform::fs::readFile(source).value_or("").substr(0, remote.size()));
}

// A server that writes uploads under a hidden name keeps the old file under
// the real name when an upload breaks. The retry must not take that old
// file for the upload's own first part: over an older shorter file it would
// append the rest of the new file to the old head, over one of the same size
// it would send nothing, both "Finished". Whatever the break, the upload
// ends with the server's file byte-identical to the local one, or fails.
TEST_F(TransferTest, ABrokenUploadNeverContinuesTheFileTheNameHeldBefore)
{
    InstantDelays delays;
    ProftpdOptions options;
    options.hiddenStores = true;
    // 1 MiB at 256 KiB/s: the break comes while the file is still on its way.
    options.storeKiBPerSecond = 256;
    ProftpdServer server(options);
    const ServerInfoPtr info = home.serverFor(server);
    const std::string contents = randomBytes(1 << 20, 21);
    const std::string source = local.write("report.bin", contents);

    enum class Break { DataConnection, Session };
    struct Case {
        const char *name;
        Break how;
        size_t oldSize;
    };
    const Case cases[] = {
        {"data connection cut, older shorter file", Break::DataConnection, 300000},
        {"data connection cut, older file of the same size", Break::DataConnection, 1 << 20},
        {"session ended, older shorter file", Break::Session, 300000},
        {"session ended, older file of the same size", Break::Session, 1 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = randomBytes(c.oldSize, 22);
        server.folder().write("report.bin", old);
        testsupport::setModificationTime(server.folder().file("report.bin"), 1588748889);
        std::filesystem::remove(server.folder().file(".in.report.bin."));

        auto delegate = std::make_shared<RecordingDelegate>();
        bool broken = false;
        delegate->onCall([&](const Call &call) {
            if (broken || call.name != "uploadProgress" || call.done * 10 < call.total * 3)
                return;
            broken = true;
            if (c.how == Break::DataConnection)
                server.resetDataConnections();
            else
                server.killSessions();
        });
        auto wrapper = FtpWrapper::initWithServerInfo(info);
        wrapper->setDelegate(delegate);
        wrapper->startUploadLocalFileToServerFolder(source, remoteEntry(server.url(), true));
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return delegate->count("upload") > 0; }, 120));
        EXPECT_TRUE(broken);
        const auto ended = delegate->callsNamed("upload");
        const std::string remote = server.folder().read("report.bin");
        if (!ended[0].error) {
            EXPECT_TRUE(remote == contents) << "Finished with " << remote.size() << " bytes on the server";
        } else {
            // A failed row leaves the old file or the whole new one.
            EXPECT_TRUE(remote == old || remote == contents);
        }
        // The reset data connection leaves nothing behind on the server: the
        // retry sends the file again and it arrives whole.
        if (c.how == Break::DataConnection) {
            EXPECT_FALSE(ended[0].error) << ended[0].error->localizedDescription;
            EXPECT_TRUE(remote == contents);
        }
    }
}

TEST_F(TransferTest, UploadToAFullDiskFailsAtOnceWithTheServersReply)
{
    InstantDelays delays;
    PyFtpOptions options;
    options.storFullAfter = 20000;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string source = local.write("big.bin", randomBytes(200000, 12));
    expectRefusedOnceForAFullDisk(upload(peer.info, source, peer.folderURL), peer, delays);
}

// The disk fills after 1 MiB and the server says so on the control
// connection and resets the data connection while the client is still
// sending, the reply first or the reset first: the upload fails with the
// server's reply, not with the reset, and is not tried again.
TEST_F(TransferTest, UploadRefusedMidTransferWithAResetDataConnectionFailsWithTheServersReply)
{
    // The wait for a reply that follows the reset ends when the reply
    // arrives; the bound only keeps a failing run finite.
    struct LongReplyWait {
        LongReplyWait() { FtpDroppedReplies::setReplyWaitMsForTesting(120000); }
        ~LongReplyWait() { FtpDroppedReplies::setReplyWaitMsForTesting(0); }
    } longWait;
    // The session log shows the reply among the lines libcurl read.
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(true), kPrefEnableFtpLog);
    for (bool resetFirst : {false, true}) {
        SCOPED_TRACE(resetFirst ? "reset, then the reply" : "the reply, then the reset");
        FtpSessionLog::clear();
        InstantDelays delays;
        PyFtpOptions options;
        options.storFullResetAfter = 1 << 20;
        options.resetBeforeReply = resetFirst;
        Peer peer(Kind::Pyftpd, home, options);
        // Larger than what the server takes plus every buffer between: the
        // client is still sending when the reset comes.
        const int64_t size = options.storFullResetAfter + testsupport::largestTcpBuffer("tcp_wmem") + (2 << 20);
        const std::string source = local.write("full.bin", randomBytes(static_cast<size_t>(size), 13));
        expectRefusedOnceForAFullDisk(upload(peer.info, source, peer.folderURL), peer, delays);
        const std::string log = FtpSessionLog::logtext();
        EXPECT_NE(log.find("<= Recv header: \n  452 Insufficient storage space"), std::string::npos) << log;
    }
}

// An upload-only folder: the server takes the file but will not tell its
// size or date. The transfer itself (every byte sent, 226) says it arrived.
TEST_F(TransferTest, AnUploadWhoseSizeCheckIsRefusedIsJudgedByTheTransfer)
{
    PyFtpOptions options;
    options.refusals = {{"SIZE", "550 Permission denied."}, {"MDTM", "550 Permission denied."}};
    Peer peer(Kind::Pyftpd, home, options);
    const std::string contents = randomBytes(200000, 41);
    const std::string source = local.write("drop.bin", contents);
    Run up = upload(peer.info, source, peer.folderURL);
    auto done = up.delegate->callsNamed("upload");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error) << done[0].error->localizedDescription;
    EXPECT_TRUE(peer.folder->read("drop.bin") == contents);
    EXPECT_GE(peer.pyftpd->countCommands("SIZE"), 1);
}

// Only a regular file is sent: a link to a device would be read without
// end, and a pipe with no writer would hold the upload's open for good.
TEST_F(TransferTest, AnUploadOfWhatIsNoRegularFileFailsAtOnceAndSendsNothing)
{
    Peer peer(Kind::Pyftpd, home);
    const std::string folder = local.path() + "/sub";
    std::filesystem::create_directory(folder);
    struct Source {
        const char *name;
        std::function<void(const std::string &)> make;
    };
    const std::vector<Source> sources = {
        {"zero.bin", [](const std::string &at) { std::filesystem::create_symlink("/dev/zero", at); }},
        {"pipe.txt", [](const std::string &at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"folder.txt", [&](const std::string &at) { std::filesystem::create_directory_symlink(folder, at); }},
        {"dangling.txt", [](const std::string &at) { std::filesystem::create_symlink("gone.txt", at); }},
    };
    for (const auto &source : sources) {
        SCOPED_TRACE(source.name);
        const std::string path = local.file(source.name);
        source.make(path);
        Run up = upload(peer.info, path, peer.folderURL);
        auto done = up.delegate->callsNamed("upload");
        ASSERT_EQ(done.size(), 1u);
        ASSERT_TRUE(done[0].error);
        EXPECT_EQ(done[0].error->localizedDescription, "Cannot open file to read");
        EXPECT_FALSE(peer.folder->exists(source.name));
    }
    EXPECT_EQ(peer.pyftpd->countCommands("STOR") + peer.pyftpd->countCommands("APPE"), 0);
}

TEST_F(TransferTest, UploadCutShortContinuesFromTheRemoteSize)
{
    InstantDelays delays;
    PyFtpOptions options;
    options.storCutAfter = 70000;
    options.storCutCount = 1;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string contents = randomBytes(300000, 8);
    const std::string source = local.write("resume.bin", contents);
    Run up = upload(peer.info, source, peer.folderURL);
    auto done = up.delegate->callsNamed("upload");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error) << done[0].error->localizedDescription;
    EXPECT_EQ(peer.folder->read("resume.bin"), contents);
    EXPECT_EQ(peer.pyftpd->countCommands("STOR"), 1);
    EXPECT_EQ(peer.pyftpd->countCommands("APPE"), 1);
    EXPECT_EQ(delays.oneSecondWaits.load(), 1);
}

TEST_F(TransferTest, UploadContinuesAPartialRemoteFileOverFtpAndSftp)
{
    // Continuing from the remote file's size: the remote file holds the
    // first part already (and a wrong tail would show).
    for (Kind kind : {Kind::Pyftpd, Kind::Sftp}) {
        Peer peer(kind, home);
        const std::string contents = randomBytes(123457, 9);
        const std::string source = local.write("part.bin", contents);
        peer.folder->write("part.bin", contents.substr(0, 50000));
        auto wrapper = FtpWrapper::initWithServerInfo(peer.info);
        auto lock = wrapper->lockSession();
        auto error = wrapper->uploadFileForFTPToServerFolderResumeFrom(source, remoteEntry(peer.folderURL, true), -1);
        EXPECT_FALSE(error) << error->localizedDescription;
        EXPECT_EQ(peer.folder->read("part.bin"), contents);
    }
}

TEST_F(TransferTest, CancelledTransfersReportNothingAfterTheCancel)
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = 64 * 1024;
    Peer peer(Kind::Pyftpd, home, options);
    peer.folder->write("slow.bin", randomBytes(2 * 1024 * 1024, 10));

    for (bool isUpload : {false, true}) {
        Run run;
        run.wrapper = FtpWrapper::initWithServerInfo(peer.info);
        run.wrapper->setDelegate(run.delegate);
        std::atomic<bool> cancelled{false};
        size_t callsAtCancel = 0;
        // Cancel on the main queue at the first progress report.
        run.delegate->onCall([&](const Call &c) {
            if (!cancelled && (c.name == "downloadProgress" || c.name == "uploadProgress")) {
                callsAtCancel = run.delegate->calls().size();
                run.wrapper->cancelDownload();
                cancelled = true;
            }
        });
        const std::string source = local.write("slow-up.bin", randomBytes(2 * 1024 * 1024, 11));
        if (isUpload)
            run.wrapper->startUploadLocalFileToServerFolder(source, remoteEntry(peer.folderURL, true));
        else
            run.wrapper->startDownloadSaveTo(remoteEntry(peer.folderURL + "slow.bin"), local.file("slow.bin"));
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return cancelled.load(); }, 300));

        // Once the transfer session is free again the cancelled transfer has
        // ended; then nothing more may arrive.
        ASSERT_TRUE(waitUntilTheSessionIsFree(peer.info));
        platform::MainLoop::drain();
        EXPECT_EQ(run.delegate->calls().size(), callsAtCancel) << (isUpload ? "upload" : "download");
    }
    // The cancelled download stopped early and left its partial file.
    EXPECT_LT(platform::fs::fileSize(local.file("slow.bin")).value_or(0), 2u * 1024 * 1024);
}

// Opening a changed remote file again downloads it over the cached copy.
// Left part way (Back, another file: the download is cancelled), the cached
// copy is still the old whole one, never a cut one; a download that ends
// puts the new whole file there, and nothing else stays in the folder.
TEST_F(TransferTest, ACachedCopyIsReplacedOnlyByAWholeDownload)
{
    PyFtpOptions options;
    options.throttleBytesPerSecond = 256 * 1024;
    Peer peer(Kind::Pyftpd, home, options);
    const std::string newContents = randomBytes(1024 * 1024, 31);
    peer.folder->write("notes.txt", newContents);
    const std::string cacheFolder = local.mkdir("cache");
    const std::string oldContents = randomBytes(300000, 32);
    const std::string cached = local.write("cache/notes.txt", oldContents);

    {
        Run run;
        run.wrapper = FtpWrapper::initWithServerInfo(peer.info);
        run.wrapper->setDelegate(run.delegate);
        std::atomic<bool> left{false};
        run.delegate->onCall([&](const Call &c) {
            if (!left && c.name == "downloadProgress" && c.done * 10 >= c.total * 3) {
                run.wrapper->cancelDownload();
                left = true;
            }
        });
        run.wrapper->startDownloadSaveTo(remoteEntry(peer.folderURL + "notes.txt"), cached);
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return left.load(); }, 120));
        ASSERT_TRUE(waitUntilTheSessionIsFree(peer.info));
        EXPECT_TRUE(readFile(cached) == oldContents) << "the cached copy holds " << readFile(cached).size() << " bytes";
    }

    Run run = download(peer.info, remoteEntry(peer.folderURL + "notes.txt"), cached);
    auto done = run.delegate->callsNamed("download");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].error) << done[0].error->localizedDescription;
    EXPECT_EQ(done[0].path, cached);
    EXPECT_TRUE(readFile(cached) == newContents);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(cacheFolder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});
}

TEST_F(TransferTest, ErrorsOfDownloads)
{
    Peer ftp(Kind::Pyftpd, home);
    Peer sftp(Kind::Sftp, home);
    struct Case {
        const char *label;
        Peer &peer;
        std::string remote;
        std::string localPath;
        int code;
        std::string text;
    } cases[] = {
        {"ftp_missing", ftp, ftp.folderURL + "missing.txt", local.file("m1"), 1010, "File not found, check permission"},
        {"sftp_missing", sftp, sftp.folderURL + "missing.txt", local.file("m2"), 1010,
         "File not found, check permission"},
        {"local_unwritable", ftp, ftp.folderURL + "missing.txt", local.file("no/such/folder/x"), 1004,
         "Cannot open file to write"},
    };
    for (auto &c : cases) {
        Run run = download(c.peer.info, remoteEntry(c.remote), c.localPath);
        auto done = run.delegate->callsNamed("download");
        ASSERT_EQ(done.size(), 1u) << c.label;
        ASSERT_TRUE(done[0].error) << c.label;
        EXPECT_EQ(done[0].error->domain, "SMB") << c.label;
        EXPECT_EQ(done[0].error->code, c.code) << c.label;
        EXPECT_EQ(done[0].error->localizedDescription, c.text) << c.label;
        EXPECT_EQ(done[0].path, c.localPath) << c.label;
    }
}

TEST_F(TransferTest, ErrorsOfUploads)
{
    Peer ftp(Kind::Pyftpd, home);
    const std::string folder = local.mkdir("a folder");
    Run asFolder = upload(ftp.info, folder, ftp.folderURL);
    auto done = asFolder.delegate->callsNamed("upload");
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0].error);
    EXPECT_EQ(done[0].error->code, 1008);
    EXPECT_EQ(done[0].error->localizedDescription, "Uploading folder isn't supported");
    EXPECT_FALSE(done[0].path);

    Run missing = upload(ftp.info, local.file("missing.bin"), ftp.folderURL);
    done = missing.delegate->callsNamed("upload");
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0].error);
    EXPECT_EQ(done[0].error->code, 1004);
    EXPECT_EQ(done[0].error->localizedDescription, "Cannot open file to read");
    EXPECT_EQ(done[0].path, local.file("missing.bin"));

    // Into a folder that does not exist: libcurl's result and text.
    const std::string source = local.write("x.txt", "x");
    Run refused = upload(ftp.info, source, ftp.folderURL + "no-such-folder/");
    done = refused.delegate->callsNamed("upload");
    ASSERT_EQ(done.size(), 1u);
    ASSERT_TRUE(done[0].error);
    EXPECT_EQ(done[0].error->domain, "SMB");
    EXPECT_EQ(done[0].error->code, 9);
}

TEST_F(TransferTest, DownloadOfAFolderDoesNothing)
{
    Peer peer(Kind::Pyftpd, home);
    peer.folder->mkdir("sub");
    peer.folder->write("f.txt", "f");
    Run run;
    run.wrapper = FtpWrapper::initWithServerInfo(peer.info);
    run.wrapper->setDelegate(run.delegate);
    run.wrapper->startDownloadSaveTo(remoteEntry(peer.folderURL + "sub", true), local.file("sub"));
    run.wrapper->startDownloadSaveTo(remoteEntry(peer.folderURL + "f.txt"), local.file("f.txt"));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return run.delegate->count("download") > 0; }, 300));
    platform::MainLoop::drain();
    auto done = run.delegate->callsNamed("download");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].path, local.file("f.txt"));
    EXPECT_FALSE(platform::fs::existsAtPath(local.file("sub")));
}

TEST_F(TransferTest, QuickDownloadsDoNotWaitForTheTransferSession)
{
    Peer peer(Kind::Pyftpd, home);
    peer.folder->write("preview.txt", "preview");
    // Hold the file-transfer session as a long transfer would.
    auto session = FileTransferCURLSessionService::sharedInstance().CURLSessionByServerInfo(peer.info);
    std::unique_lock<std::mutex> busy(session->lock());

    Run run;
    run.wrapper = FtpWrapper::initWithServerInfo(peer.info);
    run.wrapper->setQuickDownload(true);
    run.wrapper->setDelegate(run.delegate);
    run.wrapper->startDownloadSaveTo(remoteEntry(peer.folderURL + "preview.txt"), local.file("preview.txt"));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return run.delegate->count("download") > 0; }, 300));
    EXPECT_FALSE(run.delegate->callsNamed("download").at(0).error);
    EXPECT_EQ(readFile(local.file("preview.txt")), "preview");
    EXPECT_EQ(run.wrapper->getCURLSession(),
              QuickDownloadCURLSessionService::sharedInstance().CURLSessionByServerInfo(peer.info));
}

// --- Beyond 4 GiB (sparse files: only the ends are real data) ---

TEST_F(TransferTest, ProgressOfFilesOverFourGiB)
{
    Peer peer(Kind::Pyftpd, home);
    std::filesystem::resize_file(peer.folder->write("huge.bin", ""), kFiveGiB);
    const std::string hugeLocal = local.write("huge-up.bin", "");
    std::filesystem::resize_file(hugeLocal, kFiveGiB);

    for (bool isUpload : {false, true}) {
        Run run;
        run.wrapper = FtpWrapper::initWithServerInfo(peer.info);
        run.wrapper->setDelegate(run.delegate);
        std::atomic<bool> cancelled{false};
        run.delegate->onCall([&](const Call &c) {
            if (c.name == "downloadProgress" || c.name == "uploadProgress") {
                run.wrapper->cancelDownload();
                cancelled = true;
            }
        });
        if (isUpload)
            run.wrapper->startUploadLocalFileToServerFolder(hugeLocal, remoteEntry(peer.folderURL, true));
        else
            run.wrapper->startDownloadSaveTo(remoteEntry(peer.folderURL + "huge.bin"), local.file("huge.bin"));
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return cancelled.load(); }, 300));
        auto progress = run.delegate->callsNamed(isUpload ? "uploadProgress" : "downloadProgress");
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress[0].total, static_cast<int64_t>(kFiveGiB));
        EXPECT_GE(progress[0].done, 0);
        EXPECT_LT(progress[0].done, static_cast<int64_t>(kFiveGiB) / 100);
        ASSERT_TRUE(waitUntilTheSessionIsFree(peer.info));
    }
}

TEST_F(TransferTest, ResumeOffsetsBeyondFourGiB)
{
    const std::string tail = randomBytes(1000, 12);
    for (Kind kind : {Kind::Pyftpd, Kind::Sftp}) {
        Peer peer(kind, home);
        // A remote 5 GiB file whose last 1000 bytes are data: downloading
        // from 5 GiB - 1000 fetches exactly them, into place.
        const std::string remote = peer.folder->write("huge.bin", "");
        std::filesystem::resize_file(remote, kFiveGiB - tail.size());
        std::ofstream(remote, std::ios::app | std::ios::binary) << tail;
        ASSERT_EQ(std::filesystem::file_size(remote), kFiveGiB);

        auto wrapper = FtpWrapper::initWithServerInfo(peer.info);
        auto lock = wrapper->lockSession();
        const std::string target = local.file("huge.bin");
        auto error = wrapper->downloadFileSaveToResumeFrom(remoteEntry(peer.folderURL + "huge.bin"), target,
                                                           static_cast<int64_t>(kFiveGiB - tail.size()));
        EXPECT_FALSE(error) << error->localizedDescription;
        ASSERT_EQ(std::filesystem::file_size(target), kFiveGiB);
        std::ifstream in(target, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(kFiveGiB - tail.size()));
        std::string got(tail.size(), '\0');
        in.read(got.data(), static_cast<std::streamsize>(got.size()));
        EXPECT_EQ(got, tail);

        // Upload the other way: the remote file holds all but the last 1000
        // bytes; continuing from its size sends only those.
        const std::string upRemote = peer.folder->write("huge-up.bin", "");
        std::filesystem::resize_file(upRemote, kFiveGiB - tail.size());
        const std::string source = local.write("huge-up.bin", "");
        std::filesystem::resize_file(source, kFiveGiB - tail.size());
        std::ofstream(source, std::ios::app | std::ios::binary) << tail;
        error = wrapper->uploadFileForFTPToServerFolderResumeFrom(source, remoteEntry(peer.folderURL, true), -1);
        EXPECT_FALSE(error) << error->localizedDescription;
        ASSERT_EQ(std::filesystem::file_size(upRemote), kFiveGiB);
        std::ifstream back(upRemote, std::ios::binary);
        back.seekg(static_cast<std::streamoff>(kFiveGiB - tail.size()));
        std::string sent(tail.size(), '\0');
        back.read(sent.data(), static_cast<std::streamsize>(sent.size()));
        EXPECT_EQ(sent, tail);
        std::filesystem::remove(target);
        std::filesystem::remove(source);
    }
}

} // namespace

namespace {

// Two hundred small files up and down over one FTPS connection, one after
// the other as the transfer queue runs them. A stall before each data
// connection would cost a second per file here (and the test's time
// budget); the time taken is printed and recorded, never asserted.
TEST_F(TransferTest, TwoHundredSmallFilesOverOneFtpsConnection)
{
    Peer peer(Kind::Ftps, home);
    auto wrapper = FtpWrapper::initWithServerInfo(peer.info);
    auto folder = remoteEntry(peer.folderURL, true);
    constexpr int kFiles = 200;
    auto lock = wrapper->lockSession();
    ASSERT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer));

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "small-" + std::to_string(i) + ".txt";
        const std::string source = local.write(name, "small file number " + std::to_string(i));
        ASSERT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer));
        auto error = wrapper->uploadFileForFTPToServerFolder(source, folder);
        ASSERT_FALSE(error) << name << ": " << error->localizedDescription;
    }
    const auto uploaded = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "small-" + std::to_string(i) + ".txt";
        ASSERT_TRUE(wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer));
        auto error = wrapper->downloadFileSaveTo(remoteEntry(peer.folderURL + name), local.file("back-" + name));
        ASSERT_FALSE(error) << name << ": " << error->localizedDescription;
        ASSERT_EQ(readFile(local.file("back-" + name)), "small file number " + std::to_string(i));
    }
    const auto downloaded = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(peer.folder->read("small-" + std::to_string(i) + ".txt"), "small file number " + std::to_string(i));

    // One logged-in control connection carried all of it.
    size_t sessions = 0;
    const std::string log = peer.proftpd->log();
    for (size_t at = log.find("FTP session opened"); at != std::string::npos;
         at = log.find("FTP session opened", at + 1))
        ++sessions;
    EXPECT_EQ(sessions, 1u) << log;

    using ms = std::chrono::duration<double, std::milli>;
    const double upMs = ms(uploaded - start).count() / kFiles;
    const double downMs = ms(downloaded - uploaded).count() / kFiles;
    std::printf("[ timing ] FTPS, %d small files: upload %.1f ms per file, download %.1f ms per file\n", kFiles,
                upMs, downMs);
    RecordProperty("upload_ms_per_file", std::to_string(upMs));
    RecordProperty("download_ms_per_file", std::to_string(downMs));
}

} // namespace
