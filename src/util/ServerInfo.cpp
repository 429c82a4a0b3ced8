/*
 * Holds one server's record behind a single mutex, with the learnt flags in atomics beside it.
 * Getters hand out copies made under the lock, so a caller never keeps a reference into guarded
 * data. The mutex is not recursive: methods that build on other accessors, such as ftpProtocol and
 * description, must not hold it when they call them.
 */
#include "util/ServerInfo.h"

int32_t ServerInfo::ftpProtocol() const
{
    // This compares text, not pointers; a missing key equals neither constant and so falls through
    // to plain FTP.
    auto protocol = valueForKey(SETTING_FTP_PROTOCOL_KEY);
    if (protocol == SETTING_PROTOCOL_FTPS)
        return FtpProtocolFTPS;
    if (protocol == SETTING_PROTOCOL_SFTP)
        return FtpProtocolSFTP;
    return FtpProtocolFTP;
}

std::string ServerInfo::serverID() const
{
    std::lock_guard lock(mutex_);
    return serverID_;
}

void ServerInfo::setServerID(std::string serverID)
{
    std::lock_guard lock(mutex_);
    serverID_ = std::move(serverID);
}

int32_t ServerInfo::protocolType() const
{
    std::lock_guard lock(mutex_);
    return protocolType_;
}

void ServerInfo::setProtocolType(int32_t type)
{
    std::lock_guard lock(mutex_);
    protocolType_ = type;
}

std::string ServerInfo::displayName() const
{
    std::lock_guard lock(mutex_);
    return displayName_;
}

void ServerInfo::setDisplayName(std::string name)
{
    std::lock_guard lock(mutex_);
    displayName_ = std::move(name);
}

std::optional<std::string> ServerInfo::valueForKey(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    auto it = props_.find(key);
    if (it == props_.end())
        return std::nullopt;
    return it->second;
}

void ServerInfo::setValueForKey(std::optional<std::string> value, const std::string &key)
{
    std::lock_guard lock(mutex_);
    if (value)
        props_[key] = std::move(*value);
    else
        props_.erase(key);
}

void ServerInfo::removeObjectForKey(const std::string &key)
{
    std::lock_guard lock(mutex_);
    props_.erase(key);
}

ServerInfo::Props ServerInfo::props() const
{
    std::lock_guard lock(mutex_);
    return props_;
}

void ServerInfo::setProps(Props props)
{
    std::lock_guard lock(mutex_);
    props_ = std::move(props);
}

std::string ServerInfo::rootFolderPath() const
{
    std::lock_guard lock(mutex_);
    return rootFolderPath_;
}

void ServerInfo::setRootFolderPath(std::string path)
{
    std::lock_guard lock(mutex_);
    rootFolderPath_ = std::move(path);
}

int ServerInfo::folderAnswers(const std::string &folderURL) const
{
    std::lock_guard lock(mutex_);
    auto found = folderAnswers_.find(folderURL);
    // Looked up with find, so asking about an unknown folder adds no entry to the map.
    return found == folderAnswers_.end() ? 0 : found->second;
}

void ServerInfo::setFolderAnswers(const std::string &folderURL, int answers)
{
    std::lock_guard lock(mutex_);
    folderAnswers_[folderURL] = answers;
}

void ServerInfo::forgetFolderAnswers()
{
    std::lock_guard lock(mutex_);
    folderAnswers_.clear();
    // Readers of these flags take no lock, so they may see them change apart from the map. The
    // supportMLSD, supportMFMT and supportUTF8 values stay as they are.
    mlsdListedAFolder_.store(false);
    listShowsOwnEntry_.store(false);
}

void ServerInfo::forgetFolderAnswersUnder(const std::string &folderURL)
{
    std::string prefix = folderURL;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    std::lock_guard lock(mutex_);
    // The map is sorted, so keys sharing the prefix stand together from lower_bound on and the
    // loop can stop at the first mismatch. erase returns the next valid iterator.
    for (auto it = folderAnswers_.lower_bound(prefix); it != folderAnswers_.end() && it->first.rfind(prefix, 0) == 0;)
        it = folderAnswers_.erase(it);
}

std::string ServerInfo::description() const
{
    // The two getters lock separately, so the type and identifier may come from different moments.
    return "ServerInfo:protocalType=" + std::to_string(protocolType()) + ", account=" + serverID();
}
