// 200 small files up and down over one connection to a local peer, one
// transfer at a time through the FTP client, as the transfer queue runs them
// (each preceded by the capability check, and for a UTF-8 FTP server by
// "OPTS UTF8 ON", as the client does), beside lftp's mirror of the same
// files over its one connection. Prints the time per file for uploads,
// downloads and a listing of the folder, per protocol.
//
//   bench_remote_small_files [COUNT=200] [PROTOCOLS=ftps,ftp,sftp]
#include "platform/foundation/FileManager.h"
#include "remote/FtpWrapper.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/ProftpdServer.h"
#include "tests/support/servers/SshServer.h"
#include "tests/support/servers/TestCertificates.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    double upload = 0, download = 0, listing = 0;
    int failures = 0;
    size_t listed = 0;
};

// Our client: count uploads, count downloads, one listing, on one wrapper
// (one file-transfer session, so one control connection).
Figures runOurs(const ServerInfoPtr &info, const std::string &folderURL, int count, const testsupport::TempDir &local)
{
    auto folder = std::make_shared<KQMetadata>();
    folder->path = folderURL;
    folder->isDir = true;
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    Figures f;
    auto lock = wrapper->lockSession();
    // The first transfer connects and asks FEAT; it is not counted.
    const std::string warm = local.write("warm-up.txt", "warm");
    f.failures += wrapper->uploadFileForFTPToServerFolder(warm, folder) ? 1 : 0;

    auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string path = local.write("up/file-" + std::to_string(i) + ".txt", "small file " + std::to_string(i));
        wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer);
        f.failures += wrapper->uploadFileForFTPToServerFolder(path, folder) ? 1 : 0;
    }
    auto t1 = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<KQMetadata>();
        entry->path = folderURL + "file-" + std::to_string(i) + ".txt";
        wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer);
        f.failures +=
            wrapper->downloadFileSaveTo(entry, local.file("back-" + std::to_string(i) + ".txt")) ? 1 : 0;
    }
    auto t2 = Clock::now();
    lock.unlock();
    platform::OptError error;
    auto entries = wrapper->contentsOfDirectoryAtPathSyncError(folder, &error);
    auto t3 = Clock::now();
    f.upload = ms(t1 - t0) / count;
    f.download = ms(t2 - t1) / count;
    f.listing = ms(t3 - t2);
    f.listed = entries ? entries->size() : 0;
    return f;
}

// lftp's mirror of the same files: up into a fresh remote folder, then down
// into a fresh local one, each one lftp process over one connection.
Figures runLftp(const std::string &open, const std::string &remoteFolder, int count,
                const testsupport::TempDir &local)
{
    Figures f;
    auto lftp = [&](const std::string &command) {
        std::string output;
        const auto t0 = Clock::now();
        const int status = testsupport::runProgram(
            {"/usr/bin/lftp", "-c", "set cmd:fail-exit yes; set net:max-retries 1; " + open + "; " + command}, {},
            &output);
        if (status != 0) {
            std::fprintf(stderr, "lftp failed: %s\n", output.c_str());
            ++f.failures;
        }
        return ms(Clock::now() - t0) / count;
    };
    f.upload = lftp("mirror -R " + local.file("up") + " " + remoteFolder + "lftp");
    f.download = lftp("mirror " + remoteFolder + "lftp " + local.file("lftp-back"));
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(local.file("lftp-back"), ec);
         !ec && it != std::filesystem::directory_iterator(); ++it)
        ++f.listed;
    if (f.listed != size_t(count))
        ++f.failures;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    std::vector<std::string> kinds;
    for (std::string rest = argc > 2 ? argv[2] : "ftps,ftp,sftp"; !rest.empty();) {
        const auto comma = rest.find(',');
        kinds.push_back(rest.substr(0, comma));
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
    remotetest::RemoteTestHome home;
    int failures = 0;
    std::printf("%d files, ms per file (listing: ms for the folder)\n", count);
    std::printf("%-6s %-6s %9s %9s %9s\n", "peer", "client", "upload", "download", "listing");
    for (const auto &kind : kinds) {
        testsupport::TempDir local;
        std::unique_ptr<testsupport::ProftpdServer> proftpd;
        std::unique_ptr<testsupport::SshServer> sshd;
        ServerInfoPtr info;
        std::string folderURL, remoteFolder, open;
        if (kind == "sftp") {
            sshd = std::make_unique<testsupport::SshServer>();
            info = home.serverFor(*sshd);
            folderURL = sshd->url() + sshd->folder().path().substr(1) + "/";
            remoteFolder = sshd->folder().path() + "/";
            sshd->writeKnownHosts(local.file("known_hosts"));
            open = "set sftp:connect-program \"ssh -a -x -o UserKnownHostsFile=" + local.file("known_hosts") +
                   " -o StrictHostKeyChecking=yes\"; open -u '" + sshd->user() + "','" + sshd->password() + "' " +
                   sshd->url();
        } else {
            proftpd = std::make_unique<testsupport::ProftpdServer>(
                testsupport::ProftpdOptions{.implicitTls = kind == "ftps"});
            info = home.serverFor(*proftpd);
            folderURL = proftpd->url();
            remoteFolder = ""; // lftp: below the login folder
            open = (kind == "ftps" ? "set ssl:ca-file " + testsupport::TestCertificates::shared().caFile() + "; "
                                   : std::string()) +
                   "open -u '" + proftpd->user() + "','" + proftpd->password() + "' " + proftpd->url();
        }
        const Figures ours = runOurs(info, folderURL, count, local);
        const Figures lftp = runLftp(open, remoteFolder, count, local);
        std::printf("%-6s %-6s %9.2f %9.2f %9.1f\n", kind.c_str(), "ours", ours.upload, ours.download, ours.listing);
        std::printf("%-6s %-6s %9.2f %9.2f %9s\n", kind.c_str(), "lftp", lftp.upload, lftp.download, "-");
        std::fflush(stdout);
        if (ours.listed < size_t(count))
            ++failures;
        failures += ours.failures + lftp.failures;
    }
    if (failures)
        std::fprintf(stderr, "%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
