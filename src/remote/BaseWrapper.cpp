/*
 * Keeps the state shared by the back ends and gives each operation a default that does nothing.
 * The name checks and the listing with links are built on contentsOfDirectoryAtPathSyncError, so a
 * back end that overrides that one listing gets them as well. One mutex guards the delegate, the
 * server record pointer and the folder, while the cancel flag is atomic and needs no lock.
 */
#include "remote/BaseWrapper.h"

#include <algorithm>

BaseWrapper::BaseWrapper(ServerInfoPtr serverInfo) : serverInfo_(std::move(serverInfo)) {}

BaseWrapper::~BaseWrapper() = default;

void BaseWrapper::setCancelled(bool cancelled)
{
    if (cancelled)
        cancelled_.store(true);
}

// Answers null once the delegate is gone, so test the result. While the caller holds it, the
// delegate cannot be destroyed in the middle of a call.
std::shared_ptr<WrapperPorxyDelegate> BaseWrapper::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void BaseWrapper::setDelegate(std::weak_ptr<WrapperPorxyDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// The lock covers the pointer, not the record's fields. A caller keeps the record it got even if
// setServerInfo puts another in place.
ServerInfoPtr BaseWrapper::serverInfo() const
{
    std::lock_guard lock(mutex_);
    return serverInfo_;
}

void BaseWrapper::setServerInfo(ServerInfoPtr serverInfo)
{
    std::lock_guard lock(mutex_);
    serverInfo_ = std::move(serverInfo);
}

std::string BaseWrapper::saveToFolder() const
{
    std::lock_guard lock(mutex_);
    return saveToFolder_;
}

void BaseWrapper::setSaveToFolder(std::string folder)
{
    std::lock_guard lock(mutex_);
    saveToFolder_ = std::move(folder);
}

// These are empty rather than pure virtual, so a back end can be created without overriding every
// one.
void BaseWrapper::contentsOfDirectoryAtPath(const KQMetadataPtr &) {}
void BaseWrapper::startDownloadSaveTo(const KQMetadataPtr &, const std::string &) {}
void BaseWrapper::startDownloadThumbnailSaveTo(const KQMetadataPtr &, const std::string &) {}
void BaseWrapper::startUploadLocalFileToServerFolder(const std::string &, const KQMetadataPtr &) {}
void BaseWrapper::signIn(const std::any &) {}
void BaseWrapper::signOut() {}
void BaseWrapper::cancelDownload() {}
void BaseWrapper::cancelUpload() {}
void BaseWrapper::cancelListContents() {}
void BaseWrapper::loadStreamableURLForFile(const KQMetadataPtr &) {}
void BaseWrapper::createFolder(const KQMetadataPtr &) {}
bool BaseWrapper::createFolderSyncError(const KQMetadataPtr &, platform::OptError *)
{
    return false;
}
void BaseWrapper::delete_(const KQMetadataList &) {}
void BaseWrapper::copyFromTo(const KQMetadataPtr &, const KQMetadataPtr &) {}
void BaseWrapper::moveFromTo(const KQMetadataPtr &, const KQMetadataPtr &) {}
void BaseWrapper::renameFromTo(const KQMetadataPtr &, const KQMetadataPtr &) {}
// An empty result means no error here, whereas from the listing below it means there is no answer.
platform::OptError BaseWrapper::chmodSyncWithModString(const KQMetadataList &, const std::string &)
{
    return std::nullopt;
}
// Nothing is different from an empty list, which stands for a folder without entries.
std::optional<KQMetadataList> BaseWrapper::contentsOfDirectoryAtPathSyncError(const KQMetadataPtr &,
                                                                              platform::OptError *)
{
    return std::nullopt;
}
std::optional<bool> BaseWrapper::nameExistsInFolderSyncError(const KQMetadataPtr &folder, const std::string &name,
                                                             platform::OptError *error, const std::string &renamedFrom)
{
    // Not virtual itself: an override of the method for several names also governs this one. Mind
    // that the last two arguments change places.
    return anyNameExistsInFolderSyncError(folder, {name}, renamedFrom, error);
}
// Names are compared exactly, so renamedFrom is not needed: with "a.txt" in the folder, "A.txt"
// counts as free.
std::optional<bool> BaseWrapper::anyNameExistsInFolderSyncError(const KQMetadataPtr &folder,
                                                                const std::vector<std::string> &names,
                                                                const std::string &,
                                                                platform::OptError *error)
{
    auto entries = contentsOfDirectoryAtPathSyncError(folder, error);
    // An unknown listing must not pass for a free name.
    if (!entries)
        return std::nullopt;
    for (const auto &entry : *entries)
        if (entry && std::find(names.begin(), names.end(), entry->name) != names.end())
            return true;
    return false;
}
std::optional<KQMetadataList> BaseWrapper::contentsOfDirectoryShowingLinksSyncError(const KQMetadataPtr &folder,
                                                                                    platform::OptError *error)
{
    // A virtual call, so it reaches the back end's own listing. Link targets are filled in only if
    // that listing does so.
    return contentsOfDirectoryAtPathSyncError(folder, error);
}
void BaseWrapper::startDownloadWithMetadataSyncSaveToError(const KQMetadataPtr &, const std::string &,
                                                           platform::OptError *)
{
}
