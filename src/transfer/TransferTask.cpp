#include "transfer/TransferTask.h"

#include "transfer/TransmissionService.h"

#include <cmath>
#include <utility>

std::shared_ptr<TransferTask> TransferTask::initWithTransmissionInfo(TransmissionInfoPtr info)
{
    if (!info)
        return nullptr;
    return std::shared_ptr<TransferTask>(new TransferTask(std::move(info)));
}

TransferTask::TransferTask(TransmissionInfoPtr info) : transmissionInfo_(std::move(info)) {}

TransferTask::~TransferTask() = default;

void TransferTask::startTransfer()
{
    transmissionInfo_->transmissionStatus = kTransmissionStatusTransferring;
    writeRow();
}

void TransferTask::cancelTransfer()
{
    stopTask_ = true;
    transmissionInfo_->transmissionStatus = kTransmissionStatusFailed;
    writeRow();
    endBackgroundTask();
}

void TransferTask::progressUpdateHandleDataLength(int64_t bytesDone, int64_t bytesTotal)
{
    if (stopTask_)
        return;
    const float percent = static_cast<float>(static_cast<double>(bytesDone) / static_cast<double>(bytesTotal));
    if (std::trunc(percent * 50) == std::trunc(transmissionInfo_->transmissionPercent * 50))
        return;
    transmissionInfo_->transmissionPercent = percent;
    writeRow();
}

void TransferTask::transferCompleteHandleWithError(const platform::OptError &error)
{
    if (stopTask_)
        return;
    transmissionInfo_->transmissionStatus = error ? kTransmissionStatusFailed : kTransmissionStatusFinished;
    writeRow();
    endBackgroundTask();
}

void TransferTask::updateTransferProgressDataLength(int64_t bytesDone, int64_t bytesTotal)
{
    progressUpdateHandleDataLength(bytesDone, bytesTotal);
}

void TransferTask::didCompleteFileTransferWithError(const platform::OptError &error)
{
    transferCompleteHandleWithError(error);
}

void TransferTask::writeRow()
{
    TransmissionService::sharedTransmissionService()->updateTransmissionInfo(*transmissionInfo_);
}

void TransferTask::leaveScheduler() {}

void TransferTask::endBackgroundTask()
{
    if (bgTaskID_ == UIBackgroundTaskInvalid)
        return;
    UIApplication::sharedApplication().endBackgroundTask(bgTaskID_);
    bgTaskID_ = UIBackgroundTaskInvalid;
}
