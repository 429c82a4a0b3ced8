// TransferTask: runs one row of the transfer queue from its start to its end.
//
// The scheduler (TransmissionViewController) makes a task for a waiting row,
// owns it in its task table and starts it once. The task holds a platform
// background task while it runs, marks the row transferring, and hands the
// work to the engine its server identifiers call for (download, upload or
// server-to-server copy) or, for a move, to a remote-access proxy of the
// source server. Progress and the end come back through FileTransferDelegate
// (or the proxy's callbacks) and are written into the row; at the end the
// task removes itself from the scheduler, which starts the next row.
//
// Ownership: the row is shared with the scheduler's lists; the engine and the
// proxy are owned by the task. The scheduler drops the task inside the task's
// own end handling, so every caller into a task (engine, proxy callback,
// expiry handler, delete action) holds a reference for the length of its call.
// At the end the task tells the scheduler that its row ended, which moves
// that row and has the next one start from a block of its own, without
// rescanning the queue. A start the store refuses leaves the row waiting.
// Proxy callbacks hold the task weakly and do nothing once it is gone.
//
// Threads: main thread only (engines and proxies deliver on the main queue,
// the platform runs the expiry handler there).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/UIApplication.h"
#include "transfer/FileTransfer.h"
#include "transfer/TransmissionInfo.h"

#include <cstdint>
#include <memory>

class WrapperPorxy;

using TransmissionInfoPtr = std::shared_ptr<TransmissionInfo>;

// Code of the task's own error (domain "SMB"): a copy row sent through the
// proxy, whose client cannot copy.
inline constexpr int kTransferTaskErrorCannotCopy = 1320;

class TransferTask : public FileTransferDelegate, public std::enable_shared_from_this<TransferTask> {
public:
    // A task for the row: makes the proxy of the row's source server (when
    // it has one) and the engine its identifiers call for, and becomes the
    // engine's delegate. Null when no row is given: a task always needs one.
    static std::shared_ptr<TransferTask> initWithTransmissionInfo(TransmissionInfoPtr info);
    // Releasing a task cancels its proxy (the engine cancels itself when
    // it is released).
    ~TransferTask() override;

    TransferTask(const TransferTask &) = delete;
    TransferTask &operator=(const TransferTask &) = delete;

    // Starts the work; called once, by the scheduler. When the store refuses
    // the write that marks the row transferring, nothing begins: the record
    // is put back as stored (waiting) and the task leaves the scheduler,
    // which stops the queue.
    void startTransfer();
    // Stops the work: the engine and the proxy are cancelled, the row is
    // written failed ("Failed"), the task leaves the scheduler.
    // From then on everything the engine or the proxy still reports is ignored.
    void cancelTransfer();

    // Stops the work for the end of the process: the engine and the proxy
    // are cancelled (the engine removes its staging), the row waits again
    // ("Waiting", no percent) so that the next start runs it anew, and the
    // scheduler is neither told nor rescanned (it is dropping its tasks).
    void suspendForTermination();

    // Bytes done and bytes in all of the whole transfer. Writes the row and
    // moves its bar only when the progress crosses a 2 % step while the
    // transfer screen is on display. A progress the store cannot save stops
    // the transfer, failed with a message saying so: the queue never goes
    // on past what it can record.
    void progressUpdateHandleDataLength(int64_t bytesDone, int64_t bytesTotal);
    // The end of the work: the row is written finished (or synchronised) or
    // failed with the error's text, the task leaves the scheduler (the next
    // waiting row starts), and last the background task ends.
    void transferCompleteHandleWithError(const platform::OptError &error);

    // FileTransferDelegate: both forward to the two above.
    void updateTransferProgressDataLength(int64_t bytesDone, int64_t bytesTotal) override;
    void didCompleteFileTransferWithError(platform::OptError error) override;

    const TransmissionInfoPtr &transmissionInfo() const { return transmissionInfo_; }
    const std::shared_ptr<FileTransfer> &fileTransfer() const { return fileTransfer_; }
    const std::shared_ptr<WrapperPorxy> &proxy() const { return proxy_; }
    UIBackgroundTaskIdentifier bgTaskID() const { return bgTaskID_; }
    bool stopTask() const { return stopTask_; }
    // Bytes done of the last progress report the running task received,
    // whether or not it reached the row (it does not while the transfer
    // screen is hidden): what shows that the work moves on.
    int64_t reportedBytes() const { return reportedBytes_; }

private:
    explicit TransferTask(TransmissionInfoPtr info);

    // Writes the row through the scheduler's save; false when the store
    // refused it (the scheduler then keeps and shows the record).
    bool writeRow();
    // The alert of a full disk that stopped the queue: its cause, and for a
    // server's disk the server's name before the server's words.
    std::string fullDiskAlertText(const platform::Error &error) const;
    // Stops the work as cancelTransfer does, with the row failed and the
    // message given.
    void stopWithMessage(const std::string &message);
    // Leaves the scheduler, which moves the ended row and has the next
    // waiting one start (runningRowEnded).
    void leaveScheduler();
    // From now on nothing the engine or the proxy reports counts; both are
    // cancelled.
    void stopWork();
    // The start the store refused: the record goes back to what it was.
    void refuseStart(const TransmissionInfo &stored);
    // Ends the background task this task holds, if any.
    void endBackgroundTask();
    // At the end: the scheduler holds the background task until the next
    // row has begun its own (ended at once when the background time has
    // expired).
    void handOverBackgroundTask();
    // A folder download (not a sync) goes into the folder named in the row:
    // at the first start a free name beside what the target folder holds is
    // chosen and put in the row, which is written before the work begins.
    // A sync of the row merges into that folder.
    void chooseDownloadFolderName();
    // The work of each row type, once the row is marked transferring.
    void startEngine(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);
    // A synchronising download of one file: its server date first, then the
    // engine.
    void startSyncDownloadOfFile(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);
    void startProxyCopy(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);
    void startProxyMove(const KQMetadataPtr &source, const KQMetadataPtr &targetFolder);

    TransmissionInfoPtr transmissionInfo_;
    std::shared_ptr<WrapperPorxy> proxy_;
    std::shared_ptr<FileTransfer> fileTransfer_;
    UIBackgroundTaskIdentifier bgTaskID_ = UIBackgroundTaskInvalid;
    bool stopTask_ = false;
    bool expiring_ = false;
    int64_t reportedBytes_ = 0;
};

using TransferTaskPtr = std::shared_ptr<TransferTask>;
