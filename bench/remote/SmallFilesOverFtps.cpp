// 200 small files up and down over one implicit-FTPS connection to a local
// proftpd, one transfer at a time through the FTP client, as the transfer
// queue runs them (each preceded by "OPTS UTF8 ON", as the client does for a
// UTF-8 server). Prints the time per file for uploads, downloads and a
// listing of the folder. Run: bench_remote_small_files [count] [ftp]
// ("ftp" measures plain FTP for comparison).
#include "platform/foundation/FileManager.h"
#include "remote/FtpWrapper.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/ProftpdServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const bool plain = argc > 2 && std::string(argv[2]) == "ftp";
    remotetest::RemoteTestHome home;
    testsupport::ProftpdOptions options;
    options.implicitTls = !plain;
    testsupport::ProftpdServer server(options);
    auto info = home.serverFor(server);
    testsupport::TempDir local;

    auto folder = std::make_shared<KQMetadata>();
    folder->path = server.url();
    folder->isDir = true;

    // One wrapper: every transfer runs on the same file-transfer session and
    // so on one control connection.
    auto wrapper = FtpWrapper::initWithServerInfo(info);
    using Clock = std::chrono::steady_clock;
    int failures = 0;

    auto lock = wrapper->lockSession();
    // The first transfer connects and asks FEAT; it is not counted.
    const std::string warm = local.write("warm-up.txt", "warm");
    failures += wrapper->uploadFileForFTPToServerFolder(warm, folder) ? 1 : 0;

    auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string path = local.write("file-" + std::to_string(i) + ".txt", "small file " + std::to_string(i));
        wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer);
        failures += wrapper->uploadFileForFTPToServerFolder(path, folder) ? 1 : 0;
    }
    auto t1 = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_shared<KQMetadata>();
        entry->path = server.url() + "file-" + std::to_string(i) + ".txt";
        wrapper->askCapabilitiesFor(FtpWrapper::CapabilityUse::Transfer);
        failures += wrapper->downloadFileSaveTo(entry, local.file("back-" + std::to_string(i) + ".txt")) ? 1 : 0;
    }
    auto t2 = Clock::now();
    lock.unlock();
    platform::OptError error;
    auto entries = wrapper->contentsOfDirectoryAtPathSyncError(folder, &error);
    auto t3 = Clock::now();

    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("%s, files: %d, failures: %d, listed: %zu\n", plain ? "FTP" : "FTPS", count, failures, entries ? entries->size() : 0);
    std::printf("upload:   %8.1f ms total, %6.2f ms per file\n", ms(t1 - t0), ms(t1 - t0) / count);
    std::printf("download: %8.1f ms total, %6.2f ms per file\n", ms(t2 - t1), ms(t2 - t1) / count);
    std::printf("listing:  %8.1f ms\n", ms(t3 - t2));
    return failures == 0 ? 0 : 1;
}
