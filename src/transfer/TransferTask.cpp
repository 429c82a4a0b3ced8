#include "transfer/TransferTask.h"

#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "remote/NamedException.h"
#include "remote/WrapperPorxy.h"
#include "transfer/FileTransferCrossCopy.h"
#include "transfer/FileTransferDownload.h"
#include "transfer/FileTransferUpload.h"
#include "transfer/TransferNotifications.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSError+Vantrel.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/NSString+Vantrel.h"
#include "util/ServerInfoService.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cmath>
#include <utility>

namespace {

// The current time as "MMM dd HH:mm" in the device's locale and time zone
// ("Mar 05 14:07" in English).
std::string syncTimeText()
{
    UErrorCode status = U_ZERO_ERROR;
    const std::u16string pattern = u"MMM dd HH:mm";
    const std::string locale = platform::Locale::currentLocaleIdentifier();
    UDateFormat *format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), nullptr, 0, pattern.data(),
                                    static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status) || !format)
        return {};
    const UDate now = platform::unixTimeFromDate(platform::dateNow()) * 1000.0;
    UChar text[64];
    const int32_t length = udat_format(format, now, text, 64, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status))
        return {};
    char utf8[256];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, sizeof utf8, &utf8Length, text, length, &status);
    if (U_FAILURE(status))
        return {};
    return std::string(utf8, static_cast<std::size_t>(utf8Length));
}

// The error a row gets when the work cannot begin because its server side
// is missing: the same text the proxy answers for a deleted server.
platform::Error noServerError()
{
    return platform::makeError(kWrapperProxyErrorDomain, kWrapperProxyErrorNoServer, kWrapperProxyNoServerText);
}

} // namespace

std::shared_ptr<TransferTask> TransferTask::initWithTransmissionInfo(TransmissionInfoPtr info)
{
    if (!info)
        return nullptr;
    std::shared_ptr<TransferTask> task(new TransferTask(std::move(info)));
    // The engine holds its delegate weakly, so it can be set only once the
    // task is owned.
    if (task->fileTransfer_)
        task->fileTransfer_->setDelegate(std::weak_ptr<FileTransferDelegate>(task));
    return task;
}

TransferTask::TransferTask(TransmissionInfoPtr info) : transmissionInfo_(std::move(info))
{
    const auto &serverID = transmissionInfo_->serverID;
    const auto &targetServerID = transmissionInfo_->targetServerID;
    if (serverID) {
        // A deleted server gives a proxy without a server: its operations
        // then fail with "Server doesn't exist".
        auto server = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(*serverID);
        proxy_ = WrapperPorxy::initWithServerInfo(server);
    }
    if (serverID && targetServerID)
        fileTransfer_ = FileTransferCrossCopy::initWithSourceServerIDWithTargetServerID(serverID, targetServerID);
    else if (serverID)
        fileTransfer_ = FileTransferDownload::initWithSourceServerIDWithTargetServerID(serverID, std::nullopt);
    else if (targetServerID)
        fileTransfer_ = FileTransferUpload::initWithSourceServerIDWithTargetServerID(std::nullopt, targetServerID);
}

TransferTask::~TransferTask()
{
    if (proxy_)
        proxy_->cancel();
}

void TransferTask::startTransfer()
{
    std::weak_ptr<TransferTask> weakSelf = weak_from_this();
    auto expired = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // An expired background task ends now, not after the next start.
        self->expiring_ = true;
        self->cancelTransfer();
        self->endBackgroundTask();
    };
    // Systems before iOS 7 take no name for a background task.
    auto &application = UIApplication::sharedApplication();
    bgTaskID_ = CommonUtils::isIOS7orLater()
                    ? application.beginBackgroundTaskWithNameExpirationHandler("BG-FileTransfer", expired)
                    : application.beginBackgroundTaskWithExpirationHandler(expired);

    TransmissionInfo &row = *transmissionInfo_;
    auto source = std::make_shared<KQMetadata>();
    source->timestamp = row.sourceTimestamp;
    source->identifier = row.fileIdentifier.value_or("");

    const TransmissionInfo stored = row;
    row.transmissionStatus = kTransmissionStatusTransferring;
    chooseDownloadFolderName();
    if (!writeRow()) {
        // Nothing has begun: the row stays as the store holds it, waiting.
        refuseStart(stored);
        return;
    }

    const bool isFolder = row.fileFormat && *row.fileFormat == kTransmissionFileFormatFolder;
    const std::string sourcePath = row.sourcePath.value_or("");
    const std::string sourceName = row.sourceFileName.value_or("");
    const std::string targetPath = row.targetPath.value_or("");

    auto target = std::make_shared<KQMetadata>();
    target->isDir = true;
    target->path = targetPath;

    switch (row.transmissionType) {
    case kTransmissionTypeDownload:
    case kTransmissionTypeUpload: {
        const bool download = row.transmissionType == kTransmissionTypeDownload;
        row.message = download
                          ? LocalizedUtils::localizedStringForKeyComment("trans.downloading.message", "Downloading")
                          : LocalizedUtils::localizedStringForKeyComment("trans.uploading.message", "Uploading");
        if (download)
            source->isSyncDownload = row.sync;
        source->isDir = isFolder;
        source->path = sourcePath;
        source->name = sourceName;
        source->fileExtension = platform::path::pathExtension(sourceName);
        target->name = platform::path::lastPathComponent(targetPath);
        if (download && fileTransfer_)
            fileTransfer_->setSync(row.sync);
        if (download && row.sync && !isFolder)
            startSyncDownloadOfFile(source, target);
        else
            startEngine(source, target);
        break;
    }
    case kTransmissionTypeCopy: {
        row.message = LocalizedUtils::localizedStringForKeyComment("trans.copying.message", "Copying");
        auto copySource = std::make_shared<KQMetadata>();
        copySource->isDir = isFolder;
        copySource->path = sourcePath;
        copySource->name = sourceName;
        copySource->fileExtension = platform::path::pathExtension(sourceName);
        copySource->identifier = row.fileIdentifier.value_or("");
        copySource->timestamp = row.sourceTimestamp;
        if (std::dynamic_pointer_cast<FileTransferCrossCopy>(fileTransfer_))
            startEngine(copySource, target);
        else
            startProxyCopy(copySource, target);
        break;
    }
    case kTransmissionTypeMove: {
        row.message = LocalizedUtils::localizedStringForKeyComment("trans.moving.message", "Moving");
        auto moveSource = std::make_shared<KQMetadata>();
        moveSource->isDir = isFolder;
        moveSource->path = sourcePath;
        moveSource->name = sourceName;
        moveSource->fileExtension = platform::path::pathExtension(sourceName);
        moveSource->identifier = row.fileIdentifier.value_or("");
        startProxyMove(moveSource, target);
        break;
    }
    default:
        break;
    }
}

void TransferTask::chooseDownloadFolderName()
{
    TransmissionInfo &row = *transmissionInfo_;
    auto download = std::dynamic_pointer_cast<FileTransferDownload>(fileTransfer_);
    const bool isFolder = row.fileFormat && *row.fileFormat == kTransmissionFileFormatFolder;
    if (!download || row.transmissionType != kTransmissionTypeDownload || !isFolder || !row.targetPath ||
        *row.targetPath == kTransferToCameraRoll || !row.sourceFileName)
        return;
    if (row.sync) {
        // Sync merges into the folder the download made, whatever its name.
        if (row.targetName && FileTransfer::isSinglePathComponent(*row.targetName))
            download->continueIntoFolderNamed(*row.targetName);
        return;
    }
    // The free name is chosen once, at the row's first start, and stored
    // with the row before anything is made: a start after a quit or a kill
    // goes on into the same folder instead of beginning a second one.
    if (!row.targetName || !FileTransfer::isSinglePathComponent(*row.targetName)) {
        if (!FileTransfer::isSinglePathComponent(*row.sourceFileName))
            return; // the engine refuses the name itself
        row.targetName = platform::path::lastPathComponent(
            CommonUtils::getUniqueFileNameFilename(*row.targetPath, *row.sourceFileName));
    }
    download->continueIntoFolderNamed(*row.targetName);
}

void TransferTask::startEngine(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder)
{
    if (!fileTransfer_) {
        // A row without the server identifiers its type needs: nothing can
        // run it, and leaving it transferring would hold its type's queue.
        transferCompleteHandleWithError(noServerError());
        return;
    }
    fileTransfer_->startTransferItemToFolder(source, targetFolder);
}

void TransferTask::startSyncDownloadOfFile(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder)
{
    // Sync re-queues a row with the time of the Sync as its sourceTimestamp,
    // and the client stamps a downloaded file with its entry's timestamp: the
    // copy would carry the time of the Sync instead of the server's date, and
    // later freshness checks would compare against a date the server never
    // had. The file's current date is read from a listing of its folder
    // first; without one the file keeps the time it arrives.
    source->timestamp.reset();
    if (!proxy_) {
        startEngine(source, targetFolder);
        return;
    }
    auto folder = std::make_shared<KQMetadata>();
    folder->isDir = true;
    folder->path = nsstring::stringByDeletingLastPathComponentDirectly(source->path) + "/";
    std::weak_ptr<TransferTask> weakSelf = weak_from_this();
    proxy_->contentsOfDirectoryAtPathCompleteHandler(
        folder,
        [weakSelf, source, targetFolder](const std::optional<KQMetadataList> &entries, const platform::OptError &) {
            auto self = weakSelf.lock();
            if (!self || self->stopTask_)
                return;
            if (entries)
                for (const auto &entry : *entries)
                    if (entry && !entry->isDir && entry->name == source->name) {
                        source->timestamp = entry->timestamp;
                        break;
                    }
            self->startEngine(source, targetFolder);
        });
}

void TransferTask::startProxyCopy(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder)
{
    if (!proxy_) {
        transferCompleteHandleWithError(noServerError());
        return;
    }
    std::weak_ptr<TransferTask> weakSelf = weak_from_this();
    const std::string targetFolderPath = targetFolder->path;
    try {
        proxy_->copyFromToCompleteHandlerProgressHandler(
            source, targetFolder,
            [weakSelf, targetFolderPath](const KQMetadataPtr &, const KQMetadataPtr &,
                                         const platform::OptError &error) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                if (!error && !self->stopTask_)
                    postLazyRefreshFolderNotification({targetFolderPath});
                self->transferCompleteHandleWithError(error);
            },
            [weakSelf](int64_t done, int64_t total) {
                if (auto self = weakSelf.lock())
                    self->progressUpdateHandleDataLength(done, total);
            });
    } catch (const NamedException &exception) {
        // The FTP client cannot copy by itself. A stored row that sends a
        // copy this way must not take the application down: the row fails
        // with the reason, and the proxy, which holds itself for an answer
        // that never comes, is let go.
        proxy_->cancel();
        transferCompleteHandleWithError(
            nserror::errorWithDescriptionErrorCode(exception.reason(), kTransferTaskErrorCannotCopy));
    }
}

void TransferTask::startProxyMove(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder)
{
    if (!proxy_) {
        transferCompleteHandleWithError(noServerError());
        return;
    }
    std::weak_ptr<TransferTask> weakSelf = weak_from_this();
    // The paths are taken now: the completion hands back the entries the
    // back end answers with, which need not be these.
    const std::string sourceFolderPath = nsstring::stringByDeletingLastPathComponentDirectly(source->path);
    const std::string targetFolderPath = targetFolder->path;
    // The item keeps its name in the target folder.
    RemoteItemMove move;
    move.serverID = proxy_->serverInfo() ? proxy_->serverInfo()->serverID() : std::string();
    move.from = source->path;
    move.to = nsstring::stringByAppendingPathComponentDirectly(
        targetFolderPath, platform::path::lastPathComponent(source->path));
    proxy_->moveFromToCompleteHandlerProgressHandler(
        source, targetFolder,
        [weakSelf, sourceFolderPath, targetFolderPath, move](const KQMetadataPtr &, const KQMetadataPtr &,
                                                             const platform::OptError &error) {
            // The server has moved it even when the row has gone: a pane
            // showing it follows it.
            if (!error)
                postRemoteItemMovedNotification(move);
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (!error && !self->stopTask_)
                postLazyRefreshFolderNotification({sourceFolderPath, targetFolderPath});
            self->transferCompleteHandleWithError(error);
        },
        [weakSelf](int64_t done, int64_t total) {
            if (auto self = weakSelf.lock())
                self->progressUpdateHandleDataLength(done, total);
        });
}

void TransferTask::cancelTransfer()
{
    if (stopTask_)
        return;
    stopWithMessage(LocalizedUtils::localizedStringForKeyComment("trans.failed.message", "Failed"));
}

void TransferTask::suspendForTermination()
{
    if (stopTask_)
        return;
    auto self = shared_from_this();
    stopWork();
    transmissionInfo_->transmissionStatus = kTransmissionStatusWaiting;
    transmissionInfo_->transmissionPercent = 0;
    transmissionInfo_->message.reset();
    writeRow();
    endBackgroundTask();
}

void TransferTask::stopWork()
{
    stopTask_ = true;
    if (fileTransfer_)
        fileTransfer_->cancelTransfer();
    if (proxy_)
        proxy_->cancel();
}

void TransferTask::refuseStart(const TransmissionInfo &stored)
{
    auto self = shared_from_this(); // the scheduler drops its reference below
    stopWork();
    *transmissionInfo_ = stored;
    auto screen = TransmissionViewController::sharedTransmissionViewController();
    screen->removeTransferTask(self);
    screen->runningRowNotStarted(transmissionInfo_);
    endBackgroundTask();
}

void TransferTask::stopWithMessage(const std::string &message)
{
    auto self = shared_from_this(); // the scheduler drops its reference below
    stopWork();
    transmissionInfo_->transmissionStatus = kTransmissionStatusFailed;
    transmissionInfo_->message = message;
    writeRow();
    leaveScheduler();
    handOverBackgroundTask();
}

void TransferTask::progressUpdateHandleDataLength(int64_t bytesDone, int64_t bytesTotal)
{
    if (stopTask_)
        return;
    reportedBytes_ = bytesDone;
    auto screen = TransmissionViewController::sharedTransmissionViewController();
    if (screen->isViewHidden())
        return;
    // A report without a total gives no percent (0/0 would store NaN).
    if (bytesTotal <= 0)
        return;
    // Single precision on purpose: 2 of 100 bytes is 0.02f, and 0.02f * 50
    // rounds to 1 in float (not in double), so 2.0 % crosses the step.
    const float percent = static_cast<float>(static_cast<double>(bytesDone) / static_cast<double>(bytesTotal));
    const float step = std::trunc(percent * 50.0f);
    const float currentStep = std::trunc(transmissionInfo_->transmissionPercent * 50.0f);
    if (step == currentStep)
        return;
    transmissionInfo_->transmissionPercent = percent;
    if (!writeRow()) {
        stopWithMessage(LocalizedUtils::localizedStringForKeyComment("trans.failed.colon.message", "Failed:") +
                        TransmissionViewController::storeFailureText());
        return;
    }
    screen->updateProgressBar(transmissionInfo_);
}

void TransferTask::transferCompleteHandleWithError(const platform::OptError &error)
{
    if (stopTask_)
        return;
    auto self = shared_from_this(); // the scheduler drops its reference below
    TransmissionInfo &row = *transmissionInfo_;
    if (error) {
        row.transmissionStatus = kTransmissionStatusFailed;
        row.message = LocalizedUtils::localizedStringForKeyComment("trans.failed.colon.message", "Failed:") +
                      error->localizedDescription;
    } else {
        row.transmissionStatus = kTransmissionStatusFinished;
        if (row.sync)
            row.message = nsstring::replacingFirstPlaceholder(
                LocalizedUtils::localizedStringForKeyComment("trans.sync.message", "Synchronized at %@"),
                syncTimeText());
        else
            row.message = LocalizedUtils::localizedStringForKeyComment("trans.finished.message", "Finished");
    }
    writeRow();
    // A full disk stops the queue before this row's end could start the
    // next, which would meet it in turn.
    if (error && nserror::isNoSpaceError(*error))
        TransmissionViewController::sharedTransmissionViewController()->stopQueueForFullDisk(
            fullDiskAlertText(*error));
    leaveScheduler();
    // Last, and held by the scheduler until the next waiting row has begun
    // its own, so background work passes on without a gap.
    handOverBackgroundTask();
}

std::string TransferTask::fullDiskAlertText(const platform::Error &error) const
{
    if (!nserror::isServerNoSpaceError(error))
        return error.localizedDescription;
    // A server's disk: the one the row writes to, named, then its words.
    const auto &serverID = transmissionInfo_->targetServerID ? transmissionInfo_->targetServerID
                                                             : transmissionInfo_->serverID;
    ServerInfoPtr server;
    if (serverID)
        server = ServerInfoService::sharedServerInfoService()->serverInfoWithServerID(*serverID);
    const std::string name = server ? server->displayName() : std::string();
    return nsstring::replacingFirstPlaceholder(
               LocalizedUtils::localizedStringForKeyComment("trans.server.no.space.message",
                                                            "Not enough space on \"%@\":"),
               name) +
           " " + error.localizedDescription;
}

void TransferTask::updateTransferProgressDataLength(int64_t bytesDone, int64_t bytesTotal)
{
    progressUpdateHandleDataLength(bytesDone, bytesTotal);
}

void TransferTask::didCompleteFileTransferWithError(platform::OptError error)
{
    transferCompleteHandleWithError(error);
}

bool TransferTask::writeRow()
{
    return TransmissionViewController::sharedTransmissionViewController()->saveRow(transmissionInfo_);
}

void TransferTask::leaveScheduler()
{
    auto screen = TransmissionViewController::sharedTransmissionViewController();
    screen->removeTransferTask(shared_from_this());
    screen->runningRowEnded(transmissionInfo_);
}

void TransferTask::handOverBackgroundTask()
{
    if (bgTaskID_ == UIBackgroundTaskInvalid || expiring_) {
        endBackgroundTask();
        return;
    }
    const UIBackgroundTaskIdentifier identifier = bgTaskID_;
    bgTaskID_ = UIBackgroundTaskInvalid;
    TransmissionViewController::sharedTransmissionViewController()->endBackgroundTaskAfterNextStart(identifier);
}

void TransferTask::endBackgroundTask()
{
    if (bgTaskID_ == UIBackgroundTaskInvalid)
        return;
    UIApplication::sharedApplication().endBackgroundTask(bgTaskID_);
    bgTaskID_ = UIBackgroundTaskInvalid;
}
