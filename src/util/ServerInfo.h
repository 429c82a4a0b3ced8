// ServerInfo: one saved server: its kind, identifier, display name and text
// properties (address, credentials, protocol and connection options), plus
// capability fields the FTP client learns while connected and that are never
// stored.
//
// Shared as ServerInfoPtr between the server list, the settings form, the
// browsers, the transfer queue and the FTP client. Every accessor may be
// called from any thread: the properties and the text fields are guarded by
// the record's own lock, the capability flags are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// Property keys (their values are texts).
inline constexpr const char *SMB_SERVER_ADDR_KEY = "SMB_SERVER_ADDR_KEY";
inline constexpr const char *SMB_DOMAIN_SUFFIX_KEY = "SMB_DOMAIN_SUFFIX_KEY";
inline constexpr const char *SMB_USER_NAME_KEY = "SMB_USER_NAME_KEY";
inline constexpr const char *SMB_PASSWORD_KEY = "SMB_PASSWORD_KEY";
inline constexpr const char *SMB_TEMP_LOGIN_NAME_KEY = "SMB_TEMP_LOGIN_NAME_KEY";
inline constexpr const char *SMB_TEMP_LOGIN_PASSWD_KEY = "SMB_TEMP_LOGIN_PASSWD_KEY";
inline constexpr const char *SETTING_FTP_PROTOCOL_KEY = "SETTING_FTP_PROTOCOL_KEY";
inline constexpr const char *SETTING_FTP_MODE_KEY = "SETTING_FTP_MODE_KEY";
inline constexpr const char *SETTING_FTP_EXTERNAL_IP = "SETTING_FTP_EXTERNAL_IP";
inline constexpr const char *SETTING_FTP_SHOW_HIDDEN_FILES = "SETTING_FTP_SHOW_HIDDEN_FILES";
inline constexpr const char *SETTING_FTP_SERVER_CHARSET = "SETTING_FTP_SERVER_CHARSET";

// Values of SETTING_FTP_PROTOCOL_KEY and SETTING_FTP_MODE_KEY.
inline constexpr const char *SETTING_PROTOCOL_FTP = "SETTING_PROTOCOL_FTP";
inline constexpr const char *SETTING_PROTOCOL_SFTP = "SETTING_PROTOCOL_SFTP";
inline constexpr const char *SETTING_PROTOCOL_FTPS = "SETTING_PROTOCOL_FTPS";
inline constexpr const char *SETTING_FTP_PASSIVE = "SETTING_FTP_PASSIVE";
inline constexpr const char *SETTING_FTP_ACTIVE = "SETTING_FTP_ACTIVE";

// Kinds of server (`protocolType`). New servers are always the FTP family.
enum ServerProtocolType : int32_t {
    ServerProtocolLocal = 0,
    ServerProtocolDropbox = 1,
    ServerProtocolGoogleDrive = 2,
    ServerProtocolSMB = 3,
    ServerProtocolFTP = 4, // FTP, SFTP and FTPS
};

// Transfer protocols (`ftpProtocol()`).
enum FtpProtocol : int32_t {
    FtpProtocolFTP = 0,
    FtpProtocolSFTP = 1,
    FtpProtocolFTPS = 2,
};

class ServerInfo {
public:
    using Props = std::map<std::string, std::string>;

    // A new record: empty properties, every other field empty or 0.
    ServerInfo() = default;
    static std::shared_ptr<ServerInfo> init() { return std::make_shared<ServerInfo>(); }

    ServerInfo(const ServerInfo &) = delete;
    ServerInfo &operator=(const ServerInfo &) = delete;

    // Transfer protocol from SETTING_FTP_PROTOCOL_KEY: 2 for
    // "SETTING_PROTOCOL_FTPS", 1 for "SETTING_PROTOCOL_SFTP", 0 otherwise.
    int32_t ftpProtocol() const;

    std::string serverID() const;
    void setServerID(std::string serverID);
    int32_t protocolType() const;
    void setProtocolType(int32_t type);
    std::string displayName() const;
    void setDisplayName(std::string name);

    // The properties. These read and write `props` only: asking for the name
    // of a field above answers what the properties hold under that name.
    std::optional<std::string> valueForKey(const std::string &key) const;
    // nullopt removes the key.
    void setValueForKey(std::optional<std::string> value, const std::string &key);
    void removeObjectForKey(const std::string &key);
    // A snapshot of all properties, and replacing them all at once.
    Props props() const;
    void setProps(Props props);

    // Capabilities the FTP client learns; nullopt = not learnt yet. Never
    // stored. Atomic: written from the client's work queues, read anywhere.
    std::optional<bool> supportMLSD() const { return load(supportMLSD_); }
    void setSupportMLSD(std::optional<bool> v) { store(supportMLSD_, v); }
    std::optional<bool> supportMFMT() const { return load(supportMFMT_); }
    void setSupportMFMT(std::optional<bool> v) { store(supportMFMT_, v); }
    std::optional<bool> supportUTF8() const { return load(supportUTF8_); }
    void setSupportUTF8(std::optional<bool> v) { store(supportUTF8_, v); }
    // The folder the login starts in (from the answer to PWD). Never stored.
    std::string rootFolderPath() const;
    void setRootFolderPath(std::string path);
    // What the FTP client learnt of how a folder's name questions are
    // answered (bits the client defines), by folder URL; 0 when nothing is
    // learnt. Never stored; forgotten with forgetFolderAnswers, where the
    // capabilities above are asked again.
    int folderAnswers(const std::string &folderURL) const;
    void setFolderAnswers(const std::string &folderURL, int answers);
    void forgetFolderAnswers();
    // Forgets what was learnt of the folder at folderURL and of every folder
    // below it (the folder was renamed, moved or deleted).
    void forgetFolderAnswersUnder(const std::string &folderURL);
    // Learnt as the client lists the server, forgotten with
    // forgetFolderAnswers: MLSD has listed a folder; "LIST -a" shows a
    // folder's own "." entry.
    bool mlsdListedAFolder() const { return mlsdListedAFolder_.load(); }
    void setMlsdListedAFolder() { mlsdListedAFolder_.store(true); }
    bool listShowsOwnEntry() const { return listShowsOwnEntry_.load(); }
    void setListShowsOwnEntry() { listShowsOwnEntry_.store(true); }

    // "ServerInfo:protocalType=%d, account=%@" with the protocol type and the
    // server identifier, for diagnostics.
    std::string description() const;

private:
    static std::optional<bool> load(const std::atomic<int8_t> &v)
    {
        int8_t x = v.load();
        return x < 0 ? std::nullopt : std::optional<bool>(x != 0);
    }
    static void store(std::atomic<int8_t> &v, std::optional<bool> x) { v.store(x ? int8_t(*x ? 1 : 0) : int8_t(-1)); }

    mutable std::mutex mutex_;
    std::string serverID_;
    int32_t protocolType_ = 0;
    std::string displayName_;
    Props props_;
    std::string rootFolderPath_;
    std::map<std::string, int> folderAnswers_;
    std::atomic<int8_t> supportMLSD_{-1};
    std::atomic<bool> mlsdListedAFolder_{false};
    std::atomic<bool> listShowsOwnEntry_{false};
    std::atomic<int8_t> supportMFMT_{-1};
    std::atomic<int8_t> supportUTF8_{-1};
};

using ServerInfoPtr = std::shared_ptr<ServerInfo>;
