// Helpers of the remote-access tests: a fresh container per test,
// server records pointed at the real test peers (FTPS trusting the test CA,
// SFTP knowing the server's host key), and a delegate that records what
// reaches it and on which thread.
//
// Threads: the test's thread, except RecordingDelegate, whose callbacks may
// come from any thread (they should come on the main thread; it records
// whether they did).
#pragma once

#include "remote/WrapperPorxyDelegate.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <atomic>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {
class ProftpdServer;
class PyFtpServer;
class SshServer;
} // namespace testsupport

namespace remotetest {

// libcurl's global initialisation, once per process (the application does
// it at launch).
void initCurlOnce();

// A record of the FTP family with a fresh identifier (so fresh sessions).
ServerInfoPtr makeServer(const std::string &address, const char *protocol, const std::string &user,
                         const std::string &password);

// A remote entry for a URL text.
KQMetadataPtr remoteEntry(const std::string &url, bool isDir = false, uint64_t size = 0);

// Makes every deliberate wait (platform::Delay) instant for its lifetime and
// counts the one-second ones.
class InstantDelays {
public:
    InstantDelays();
    ~InstantDelays();
    InstantDelays(const InstantDelays &) = delete;
    InstantDelays &operator=(const InstantDelays &) = delete;
    std::atomic<int> oneSecondWaits{0};
    // Every wait asked for, of any length, and their sum in seconds.
    std::atomic<int> waits{0};
    std::atomic<double> secondsWaited{0};
};

// A fresh container (documents, caches, settings) for one test, with the
// test CA trusted for FTPS. Restores everything when it goes away.
class RemoteTestHome {
public:
    RemoteTestHome();
    ~RemoteTestHome();
    RemoteTestHome(const RemoteTestHome &) = delete;
    RemoteTestHome &operator=(const RemoteTestHome &) = delete;

    const testsupport::ScopedContainer &container() const { return container_; }

    ServerInfoPtr serverFor(const testsupport::ProftpdServer &server) const;
    ServerInfoPtr serverFor(const testsupport::PyFtpServer &server) const;
    // Also records the server's host key in the known-hosts file.
    ServerInfoPtr serverFor(const testsupport::SshServer &server) const;

private:
    testsupport::ScopedContainer container_;
};

// Sets a preference for the lifetime of the object (nullopt removes it).
class ScopedPreference {
public:
    ScopedPreference(const std::string &key, std::optional<std::string> value);
    ~ScopedPreference();

private:
    std::string key_;
};

struct Call {
    std::string name;
    bool onMainThread = false;
    std::optional<KQMetadataList> entries;
    std::optional<std::string> path;
    int64_t done = 0, total = 0;
    platform::OptError error;
};

class RecordingDelegate : public WrapperPorxyDelegate {
public:
    std::vector<Call> calls() const;
    // Calls of one name, in order.
    std::vector<Call> callsNamed(const std::string &name) const;
    size_t count(const std::string &name) const { return callsNamed(name).size(); }
    // Run on the main thread right after a call of that name was recorded.
    void onCall(std::function<void(const Call &)> hook);

    void didListDirectoryError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) override;
    void didDownloadFileAtPathError(const std::optional<std::string> &localPath, const platform::OptError &error) override;
    void didUploadFileAtPathError(const std::optional<std::string> &localPath, const platform::OptError &error) override;
    void uploadProgressDataLength(int64_t done, int64_t total) override;
    void downloadProgressDataLength(int64_t done, int64_t total) override;

private:
    void record(Call call);
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::function<void(const Call &)> hook_;
};

// The entry of the file or folder with that name in a listing, or null.
KQMetadataPtr entryNamed(const KQMetadataList &entries, const std::string &name);

} // namespace remotetest
