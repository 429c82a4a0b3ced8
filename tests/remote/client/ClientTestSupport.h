// Helpers of the FTP client tests: server records for the test peers, a
// delegate that records what reaches it (and on which thread), and settings.
#pragma once

#include "remote/WrapperPorxyDelegate.h"
#include "util/ServerInfo.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace clienttest {

// A record of the FTP family for address ("127.0.0.1:port", maybe with a
// scheme), with a fresh identifier (so a fresh set of sessions).
ServerInfoPtr makeServer(const std::string &address, const char *protocol = SETTING_PROTOCOL_FTP,
                         const std::optional<std::string> &user = std::nullopt,
                         const std::optional<std::string> &password = std::nullopt);

// Sets a preference (nullopt removes it) for the test's lifetime.
class ScopedPreference {
public:
    ScopedPreference(const char *key, std::optional<std::string> value);
    ScopedPreference(const char *key, bool value);
    ~ScopedPreference();

private:
    std::string key_;
};

// What reached a RecordingDelegate.
struct DelegateCall {
    explicit DelegateCall(std::string n = {}) : name(std::move(n)) {}
    std::string name;
    bool onMainThread = false;
    std::optional<KQMetadataList> entries;
    std::optional<std::string> text;
    KQMetadataPtr first, second;
    int64_t done = 0, total = 0;
    platform::OptError error;
};

class RecordingDelegate : public WrapperPorxyDelegate {
public:
    std::vector<DelegateCall> calls() const;

    void didListDirectoryError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) override;
    void didDownloadFileAtPathError(const std::optional<std::string> &localPath, const platform::OptError &error) override;
    void didDownloadThumbnailAtPathError(const std::optional<std::string> &localPath,
                                         const platform::OptError &error) override;
    void didUploadFileAtPathError(const std::optional<std::string> &localPath, const platform::OptError &error) override;
    void uploadProgressDataLength(int64_t done, int64_t total) override;
    void downloadProgressDataLength(int64_t done, int64_t total) override;
    void didSignedInWithServerInfoError(const ServerInfoPtr &serverInfo, const platform::OptError &error) override;
    void didCreateFolderError(const std::optional<std::string> &folderPath, const platform::OptError &error) override;
    void didDeletePathError(const std::optional<KQMetadataList> &entries, const platform::OptError &error) override;
    void didCopyFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &target,
                                const platform::OptError &error) override;
    void didMoveFromToPathError(const KQMetadataPtr &source, const KQMetadataPtr &target,
                                const platform::OptError &error) override;
    void didRenameFromToError(const KQMetadataPtr &oldEntry, const KQMetadataPtr &newEntry,
                              const platform::OptError &error) override;
    void copyProgressDataLength(int64_t done, int64_t total) override;
    void moveProgressDataLength(int64_t done, int64_t total) override;

private:
    void record(DelegateCall call);
    mutable std::mutex mutex_;
    std::vector<DelegateCall> calls_;
};

} // namespace clienttest
