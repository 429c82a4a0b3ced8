// TransmissionViewController: the transfer screen and the scheduler of the
// transfer queue, one object for the life of the process.
//
// As the scheduler it owns the running TransferTask objects (at most one per
// transfer type, in four task tables keyed by the row id's decimal text),
// rescans the stored rows to rebuild the eight lists the screen shows, puts
// rows left transferring without a task back to waiting, starts the newest waiting
// row of each idle type and keeps the device awake while work is queued. The
// browsers queue work only through the add... entry points.
//
// As the screen it is a plain table of eight sections (four in progress, four
// recent), with TransmissionTableViewCell rows whose swipe offers Sync and
// Delete, and a "Clear All" bar button that opens the clear sheet.
//
// A running task holds the same TransmissionInfo record that its in-progress
// list holds, so what the task writes shows at once. Before a row is deleted
// (Delete, "Clear All", "Clear Unsynced Items") the task that runs it is
// detached from it: its record's rowid becomes 0, so a task that ends later
// writes nothing over a new row that reused the identifier.
//
// A task is started by a rescan, or by a block of the main queue posted when
// a row ends: never from inside the end of another row, so however many rows
// wait (and end at once, as on a full disk), the queue never recurses
// through them and each block of the main loop does one row's work.
//
// Whatever the main thread asks of the store costs as much however long the
// queue is: the screen, the entry points, the row actions and the clears
// rescan with the store read on a background queue (the synchronous
// reloadTransmissions is for tools that run the queue without a screen),
// and a row's end moves that row within the lists.
//
// The queue stops when the store refuses a write (a full disk, a database
// another process holds): no row starts until a rescan finds the store
// taking writes again. A row whose start the store refused is left waiting,
// in the lists as in the store; one alert names the cause.
//
// Threads: main thread only, but for isAnyTransferRunning, which any thread
// may ask (the cache clean-up asks from its background queue).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/uikit/UIKit.h"
#include "transfer/TransmissionInfo.h"
#include "transfer/TransmissionTableViewCell.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TransferTask;
class UIViewController;

using TransmissionInfoPtr = std::shared_ptr<TransmissionInfo>;
using TransmissionInfoPtrList = std::vector<TransmissionInfoPtr>;
using TransferTaskTable = std::map<std::string, std::shared_ptr<TransferTask>>;

class TransmissionViewController : public UITableViewController, public TransmissionTableViewCellDelegate {
public:
    // The number of sections and their order.
    enum Section : int {
        kSectionDownloading = 0,
        kSectionUploading = 1,
        kSectionMoving = 2,
        kSectionCopying = 3,
        kSectionDownloaded = 4,
        kSectionUploaded = 5,
        kSectionMoved = 6,
        kSectionCopied = 7,
        kSectionCount = 8,
    };
    // A progress bar's tag is the row's id plus this.
    static constexpr int kProgressBarTagBase = 1000;
    static constexpr double kRowHeight = 90;
    // Makes the waiting row of a listed entry for an entry point; called on
    // a worker for a long selection, so it reads only the entry and what it
    // holds by value.
    using RowMaker = std::function<TransmissionInfoPtr(const KQMetadata &entry)>;
    // Whether a row to queue is the item the running transfer carries.
    using SameItem = std::function<bool(const TransmissionInfo &running, const TransmissionInfo &row)>;
    // Turns the given entries into those to queue (an album's assets into
    // their representations); runs where the rows are made.
    using EntryExpander = std::function<KQMetadataList(const KQMetadataList &entries)>;

    // The one screen and scheduler, made on first use (plain table style).
    // Making it installs the "is any transfer running" query of the cache
    // check. Main thread.
    static std::shared_ptr<TransmissionViewController> sharedTransmissionViewController();
    // Whether any task of any type runs now (false before the scheduler is
    // made). Any thread.
    static bool isAnyTransferRunning();
    // "%d" of the row id: the key of a task in its type's table.
    static std::string keyForRowID(int32_t rowid);

    // initWithStyle: title "File Transfer", four empty task tables. Use
    // sharedTransmissionViewController; public for make_shared.
    explicit TransmissionViewController(UITableViewStyle style);
    ~TransmissionViewController() override;

    // --- Scheduler

    // Rebuilds the eight lists from the store: rows left transferring without
    // a task (an earlier process ended while it ran them) wait again, waiting rows start where their type is
    // idle, and the idle timer follows the queue.
    void reloadTransmissions();
    // The same rescan with the store read on a background queue: the main
    // thread only offers the refused records again beforehand and takes the
    // lists over afterwards (then reloads the table when it shows). A
    // rescan that runs in between makes the read stale; it is dropped. Rows
    // that started or ended while the store was read are taken as the lists
    // hold them then, so a queue whose rows end one after another still
    // gets its reads taken.
    //
    // Both are what the user's own steps cause (the screen shown, the
    // application back in front, something queued, a row deleted or
    // cleared), so both let a queue stopped by a transfer's full disk go on:
    // if the disk is still full, the next row meets it and stops the queue
    // again, once.
    void reloadTransmissionsInBackground();
    // Test hook: runs on the worker before each background read of the
    // store (null removes it).
    static void setRescanReadHookForTesting(std::function<void()> hook);
    // Whether a background rescan has not yet been taken over, or a read
    // of the store it started (even one a later rescan made stale) is
    // still under way.
    // An insert of a long selection still under way on a worker counts
    // too: the rescan that lists its rows follows it.
    bool isRescanPending() const { return rescanPending_ || readsUnderWay_ > 0 || insertsNotListed_ > 0; }
    // Writes a row through the store. When the store refuses it (a full
    // disk, a database another process holds), the record is kept and listed
    // in place of its stored row, offered to the store again at every
    // rescan, and an alert says the queue could not be saved (once, until a
    // save succeeds again). Answers whether the store took it.
    bool saveRow(const TransmissionInfoPtr &row);
    // The text of that failure.
    static std::string unsavedRowMessage();
    // Why the store refused its last write, in the user's words: "Not
    // enough space" when the disk is full, else unsavedRowMessage().
    static std::string storeFailureText();
    // The alert's text: unsavedRowMessage(), with "Not enough space" after
    // it when that is why.
    static std::string unsavedAlertMessage();
    static std::string unsavedAlertMessage(bool diskFull);
    // Starts the first of the waiting rows (newest first) when nothing of the
    // type runs and the queue is not stopped; inside the end of a row, the
    // start is left to a block of its own.
    void startTransferWaitingItemsTransmissionType(const TransmissionInfoPtrList &waiting, int32_t transmissionType);
    // Removes the task from all four task tables, wherever it is filed (the
    // task calls this when it ends or is cancelled).
    void removeTransferTask(const std::shared_ptr<TransferTask> &task);
    // A running row has ended (finished or failed, its record written by its
    // task, which has left its table): the row moves within the lists to
    // where a rescan would put it, and a screen on display changes that row
    // only; the newest waiting row of its type starts from a block of its
    // own (startWaitingRowsLater). No rescan: the cost of one row's end does
    // not grow with the length of the queue. A detached row (its stored row
    // deleted while it ran) leaves the lists. Falls back to a background
    // rescan for a row the lists do not hold as expected.
    void runningRowEnded(const TransmissionInfoPtr &row);
    // A task the store would not let start (its row could not be marked
    // transferring): the task has left its table and put its record back as
    // the store holds it, waiting; the queue stops and the screen shows the
    // row as it is.
    void runningRowNotStarted(const TransmissionInfoPtr &row);
    // The background task of a task that has ended: held until the row
    // that starts next has begun its own (so background work passes on
    // without a gap), or ended at once when no start is due.
    void endBackgroundTaskAfterNextStart(UIBackgroundTaskIdentifier identifier);
    // A transfer met a full disk (its row has failed with the cause): the
    // queue stops as it does when the store refuses a write, every other
    // row waits, and one alert names the cause (none when the store's
    // alert already shows for this stop). The queue goes on at the next
    // rescan the user causes (see reloadTransmissionsInBackground).
    void stopQueueForFullDisk(const std::string &cause);
    // Whether the queue is stopped: the store refused a write, or a
    // transfer met a full disk.
    bool isQueueStopped() const { return queueStopped_ || fullDiskStop_; }
    // Whether the start of a waiting row is posted and has not run: the
    // queue is between two rows.
    bool isStartPending() const { return startPosted_; }
    // The task table of a type (1 to 4); null for any other value.
    TransferTaskTable *taskTableForTransmissionType(int32_t transmissionType);

    // --- Entry points. Each queues one waiting row per entry (a running
    // task of the same type that already carries the item drops it), then
    // rescans with the store read on a background queue: the new rows are
    // listed, and the newest waiting row of each idle type starts, when
    // the read lands (isRescanPending tells when). The rows are stored in
    // one transaction: when the store refuses them (a full disk), none is
    // queued, an alert says so and the entry point answers false. A
    // selection of kLargeModelElements rows or more is made into rows and
    // stored on a worker, which takes the list (hand it over with std::move
    // to spare a copy): the entry point answers true at once, and the alert
    // comes when the store refuses it. Termination waits for such an insert.

    // targetFolder: a local folder path, or kTransferToCameraRoll.
    bool addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(const ServerInfoPtr &serverInfo,
                                                                 KQMetadataList metadataArray,
                                                                 const std::string &saveTo);
    bool addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(const ServerInfoPtr &serverInfo,
                                                                       KQMetadataList metadataArray,
                                                                       const KQMetadataPtr &toServerFolder);
    // An album's selection: one upload per representation of each entry's
    // photo-library asset, in the asset's order (an asset with a JPEG and a
    // RAW gives two). The representations are read where the rows are made:
    // on a worker for a selection of kLargeModelElements assets or more.
    bool addBackgroundUploadsOfAssetsWithServerInfoToServerFolder(const ServerInfoPtr &serverInfo,
                                                                 KQMetadataList assetEntries,
                                                                 const KQMetadataPtr &toServerFolder);
    bool addBackgroundCopyWithServerInfoFromTo(const ServerInfoPtr &serverInfo, KQMetadataList from,
                                               const KQMetadataPtr &to);
    bool addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(const ServerInfoPtr &sourceServerInfo,
                                                                              const ServerInfoPtr &targetServerInfo,
                                                                              KQMetadataList from,
                                                                              const KQMetadataPtr &to);
    bool addBackgroundMoveWithServerInfoFromTo(const ServerInfoPtr &serverInfo, KQMetadataList from,
                                               const KQMetadataPtr &to);

    // The name clash check before a copy or a move. Nothing happens (the
    // handler is not called) when `to` is not a folder. Otherwise the handler
    // runs once, on the main thread: exists with error code 1000 when the
    // target lies inside a source, exists with the listing's error when the
    // target cannot be listed, else whether the target holds an entry named
    // like a source: one listing of the target, and a question to the
    // server about a name only where that listing cannot settle it (so a
    // name the listing leaves out, or one a case-insensitive server
    // matches, counts); a name the server will say nothing of answers
    // exists with the error.
    using ExistsHandler = std::function<void(bool exists, const platform::OptError &error)>;
    void existSameNameFileFolderFromToCompleteHandler(const ServerInfoPtr &serverInfo, const KQMetadataList &from,
                                                      const KQMetadataPtr &to, ExistsHandler completeHandler);

    // --- Row actions. The in-progress ones cancel the row's running task
    // first. Each deletes the row, which leaves the lists and the table at
    // once, then rescans in the background.
    void removeDownloadingRow(const TransmissionInfoPtr &row);
    void removeUploadingRow(const TransmissionInfoPtr &row);
    void removeCopyingRow(const TransmissionInfoPtr &row);
    void removeMovingRow(const TransmissionInfoPtr &row);
    void removeDownloadedRow(const TransmissionInfoPtr &row);
    void removeUploadedRow(const TransmissionInfoPtr &row);
    void removeCopiedRow(const TransmissionInfoPtr &row);
    void removeMovedRow(const TransmissionInfoPtr &row);
    // Sync: the download waits again ("Waiting") as a synchronising one.
    void restartDownloadedRow(const TransmissionInfoPtr &row);

    // Termination: every running task stops (its engine and proxy
    // cancelled, its staging removed) and its row waits again, so the next
    // start runs it anew; nothing starts from then on. Main thread.
    void stopAllForTermination();

    // --- Clearing: delete every row ("Clear All") or every row not queued by
    // Sync ("Clear Unsynced Items"); they leave the lists and the table at
    // once, then a rescan runs in the background. Running tasks go on,
    // detached from their deleted rows, and stay listed until they end.
    void clearAllRows();
    void clearUnsyncedRows();

    // --- Lists (the running row, then waiting, then failed; recent: finished).
    const TransmissionInfoPtrList &downloadingTableData() const { return downloadingTableData_; }
    const TransmissionInfoPtrList &uploadingTableData() const { return uploadingTableData_; }
    const TransmissionInfoPtrList &copyingTableData() const { return copyingTableData_; }
    const TransmissionInfoPtrList &movingTableData() const { return movingTableData_; }
    const TransmissionInfoPtrList &downloadedTableData() const { return downloadedTableData_; }
    const TransmissionInfoPtrList &uploadedTableData() const { return uploadedTableData_; }
    const TransmissionInfoPtrList &copiedTableData() const { return copiedTableData_; }
    const TransmissionInfoPtrList &movedTableData() const { return movedTableData_; }
    // The list a section shows; null for any other section number.
    const TransmissionInfoPtrList *tableDataForSection(int section) const;
    const TransferTaskTable &downloading() const { return downloading_; }
    const TransferTaskTable &uploading() const { return uploading_; }
    const TransferTaskTable &copying() const { return copying_; }
    const TransferTaskTable &moving() const { return moving_; }

    // --- Screen
    bool showDoneButton() const { return showDoneButton_; }
    void setShowDoneButton(bool on) { showDoneButton_ = on; }
    const std::shared_ptr<UIViewController> &detailViewController() const { return detailViewController_; }
    void setDetailViewController(std::shared_ptr<UIViewController> vc) { detailViewController_ = std::move(vc); }
    // Whether the screen is not on display: false from the moment it starts
    // to appear until it has disappeared, and before it was first shown.
    bool isViewHidden();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(UITableView &tableView) override;
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    // Sets the bar of the row (in the visible cell that shows this record)
    // to the row's percent; nothing when the row shows no bar.
    void updateProgressBar(const TransmissionInfoPtr &row);
    // The clear sheet ("Clear All", "Clear Unsynced Items", "Cancel"), shown
    // from the bar button. Answers the sheet.
    std::shared_ptr<UIActionSheet> clearAllTransmissionInfo();
    // The "Clear All" bar button of the navigation bar.
    const UIBarButtonItemPtr &clearButtonItem() const { return clearButtonItem_; }

    // Fills a cell for a row of a section (the cell is left empty when the
    // index is outside the list).
    void configureCellViewCellForRowAtIndexPath(const std::shared_ptr<TransmissionTableViewCell> &cell,
                                                const NSIndexPath &indexPath);
    // The from and to labels: the server's display name, "Unknown" for a
    // deleted server, "Local" for the device.
    static std::shared_ptr<UILabel> fromLocationLableWithServerInfoWithTransmissionInfo(const ServerInfoPtr &serverInfo,
                                                                                        const TransmissionInfo &row);
    static std::shared_ptr<UILabel> toLocationLableWithServerInfoWithTransmissionInfo(const ServerInfoPtr &serverInfo,
                                                                                      const TransmissionInfo &row);

    // TransmissionTableViewCellDelegate
    void beginGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override;
    void endGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override;
    void syncCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override;
    void deleteCellWithTransmissionInfo(TransmissionTableViewCell &cell, const TransmissionInfoPtr &row) override;

private:
    struct RescanFilter;
    struct RescanRead;
    // The row ids a rescan leaves out of what it reads: the records the
    // store refused and the rows of running tasks, by type.
    RescanFilter rescanFilter() const;
    // Offers the refused records to the store again; the queue goes on once
    // none is left.
    void offerUnsavedRows();
    // Rows left transferring without a task wait again. Answers whether any
    // did.
    bool requeueOrphanedRows(const std::vector<TransmissionInfoPtr> &orphans);
    // The lists from a read of the store, then the starts of the idle types.
    void takeRescan(RescanRead &read, uint64_t generation);
    // A row of the type started or ended (main thread): a read of the store
    // under way then no longer tells that row.
    void rowTouched(int32_t type, int32_t rowid);
    // Brings a read taken with the filter `then` up to the rows that started
    // or ended since, as the lists hold them now. False when it cannot (a
    // record the store refused since): the read is to be made again.
    bool bringReadUpToDate(RescanRead &read, const RescanFilter &then);
    // Cancels the row's running task of the type when it runs, detaches it,
    // then deletes the row, rescans and reloads.
    void removeInProgressRow(int32_t transmissionType, const TransmissionInfoPtr &row);
    void removeRecentRow(const TransmissionInfoPtr &row);
    // The task that runs the row: under the row's key, or holding the very
    // record (a detached row).
    static std::shared_ptr<TransferTask> runningTaskForRow(TransferTaskTable &table, const TransmissionInfoPtr &row);
    // Gives the task's record rowid 0 (no row of the store has it), so
    // nothing it writes later reaches a row, and files it under key "0".
    void detachTask(TransferTaskTable &table, const std::shared_ptr<TransferTask> &task);
    // Detaches every running task, or (keepSynced) those whose row was not
    // queued by Sync.
    void detachRunningTasks(bool keepSynced);
    // Stores a waiting row of the type for each entry in one transaction,
    // dropping each that sameItem finds carried by the running task of the
    // type (none dropped when sameItem is empty), and rescans. False, after
    // an alert, when the store refused them. A long selection is made into
    // rows and stored on a worker, and the rescan follows the insert.
    // An expander, when given, first turns the entries into those to queue,
    // where the rows are made.
    bool queueEntries(int32_t type, KQMetadataList entries, RowMaker makeRow, SameItem sameItem,
                      EntryExpander expand = {});
    bool queueUploads(const ServerInfoPtr &serverInfo, KQMetadataList entries, const KQMetadataPtr &toServerFolder,
                      EntryExpander expand);
    void reloadTable();
    // After the store changed: the table shows the lists as they are, and
    // a rescan reads the store on a background queue.
    void queueChanged();
    // Takes the rows gone tells out of the eight lists, but for the rows of
    // running tasks (a cleared task runs on).
    void dropListedRows(const std::function<bool(const TransmissionInfoPtr &)> &gone);
    // Starts a task for a waiting row of the type (nothing when a task of
    // the type runs or the queue is stopped; inside the end of a row the
    // start is posted instead). Answers whether one started.
    bool startRow(const TransmissionInfoPtr &row, int32_t transmissionType);
    // Posts one block (at most one waits at a time) that starts the newest
    // waiting listed row of each idle type.
    void startWaitingRowsLater();
    // That block's work.
    void startWaitingRows();
    // After a row of the type ended: posts that block when nothing of the
    // type runs and a listed row of it may start; the idle timer follows.
    void startNextOfTypeLater(int32_t transmissionType);
    // Whether a row is waiting and may start (not a record the store
    // refused).
    bool canStart(const TransmissionInfoPtr &row) const;
    // Keeps the idle timer off while a task runs or a listed row waits.
    void updateIdleTimer();
    // Ends the background tasks held for a start that is done.
    void releaseHeldBackgroundTasks();
    // The in-progress and recent lists of a type (null for another value).
    TransmissionInfoPtrList *inProgressListForType(int32_t transmissionType);
    TransmissionInfoPtrList *recentListForType(int32_t transmissionType);
    // The section that shows a list, -1 for none.
    int sectionOfList(const TransmissionInfoPtrList *list) const;
    int taskCount() const;
    // Keeps the count behind isAnyTransferRunning in step with the tables.
    void tablesChanged();

    bool showDoneButton_ = false;
    TransmissionInfoPtrList uploadingTableData_, downloadingTableData_, copyingTableData_, movingTableData_;
    TransmissionInfoPtrList uploadedTableData_, downloadedTableData_, copiedTableData_, movedTableData_;
    TransferTaskTable downloading_, uploading_, copying_, moving_;
    std::shared_ptr<UIViewController> detailViewController_;
    UIBarButtonItemPtr clearButtonItem_;
    int countedTasks_ = 0;
    // Counts rescans, so that a rescan sees when another ran inside it.
    uint64_t rescanGeneration_ = 0;
    bool rescanPending_ = false;
    // Background reads of the store not yet back on the main thread.
    int readsUnderWay_ = 0;
    // Counts rows started and ended; while reads are under way, which ones.
    struct Touch {
        uint64_t seq;
        int32_t type;
        int32_t rowid;
    };
    uint64_t touches_ = 0;
    std::vector<Touch> touchLog_;
    // Inserts of long selections under way on workers whose rescan has not
    // begun yet (main thread).
    int insertsNotListed_ = 0;
    // Set by stopAllForTermination: no task starts any more.
    bool terminating_ = false;
    // Records the store refused, by row id, until it takes them.
    std::map<int32_t, TransmissionInfoPtr> unsavedRows_;
    bool storeFailing_ = false;
    // Set when the store refuses a write: nothing starts until a rescan
    // finds every refused record stored.
    bool queueStopped_ = false;
    // Set when a transfer met a full disk: nothing starts until a rescan
    // the user causes.
    bool fullDiskStop_ = false;
    // The background rescan itself (internal rescans keep a full-disk stop).
    void rescanInBackground();
    // Inside the end of a row: starts are posted, not made.
    int endingRows_ = 0;
    // A block of startWaitingRows is posted and has not run.
    bool startPosted_ = false;
    // Background tasks of ended rows, held until that block has run.
    std::vector<UIBackgroundTaskIdentifier> heldBackgroundTasks_;
};

using TransmissionViewControllerPtr = std::shared_ptr<TransmissionViewController>;
