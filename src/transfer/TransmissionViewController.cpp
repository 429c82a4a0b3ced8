// The scheduler half of TransmissionViewController: task tables, the rescan,
// the entry points, row actions and clearing. The screen half (sections,
// cells, progress bars, the clear sheet) is in TransmissionViewControllerTable.cpp.
#include "transfer/TransmissionViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/ExitHold.h"
#include "remote/WrapperPorxy.h"
#include "transfer/TransferTask.h"
#include "transfer/TransmissionService.h"
#include "util/CacheSizeCheck.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSError+Vantrel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>

namespace {

// How many tasks the four tables hold, for readers on other threads (the
// cache clean-up asks from its background queue; the tables themselves are
// touched on the main thread only).
std::atomic<int> gRunningTaskCount{0};

// Protocol type of the document-service placeholder, whose entries carry
// their own name, extension and edit link.
constexpr int32_t kDocumentServiceProtocolType = 2;
// Error code of a copy or move into the item itself.
constexpr int kCopyMoveIntoItselfErrorCode = 1000;

std::shared_ptr<TransmissionService> store() { return TransmissionService::sharedTransmissionService(); }

TransmissionInfoPtrList readRows(int32_t type, int32_t status)
{
    TransmissionInfoPtrList rows;
    for (auto &row : store()->allTransmissionInfosWithTransmissionTypeTransmissionStatus(type, status))
        rows.push_back(std::make_shared<TransmissionInfo>(std::move(row)));
    return rows;
}

// An absent field never equals anything, not even another absent field.
bool sameField(const std::optional<std::string> &a, const std::optional<std::string> &b)
{
    return a && b && *a == *b;
}

std::string folderMarkerOr(const KQMetadata &entry, std::string extension)
{
    return entry.isDir ? std::string(kTransmissionFileFormatFolder) : std::move(extension);
}

std::optional<std::string> serverIDOf(const ServerInfoPtr &server)
{
    if (!server) return std::nullopt;
    return server->serverID();
}

int32_t protocolTypeOf(const ServerInfoPtr &server) { return server ? server->protocolType() : 0; }

// A new waiting row with nothing but the queueing defaults.
TransmissionInfoPtr newWaitingRow(int32_t type)
{
    auto row = std::make_shared<TransmissionInfo>();
    row->transmissionType = type;
    row->transmissionStatus = kTransmissionStatusWaiting;
    row->transmissionPercent = 0;
    row->sync = false;
    return row;
}

} // namespace

// --- Creation -------------------------------------------------------------

std::shared_ptr<TransmissionViewController> TransmissionViewController::sharedTransmissionViewController()
{
    static std::shared_ptr<TransmissionViewController> shared = [] {
        auto screen = std::make_shared<TransmissionViewController>(UITableViewStyle::Plain);
        CacheSizeCheck::setTransfersRunningQuery(&TransmissionViewController::isAnyTransferRunning);
        return screen;
    }();
    return shared;
}

bool TransmissionViewController::isAnyTransferRunning() { return gRunningTaskCount.load() > 0; }

std::string TransmissionViewController::keyForRowID(int32_t rowid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", rowid);
    return text;
}

TransmissionViewController::TransmissionViewController(UITableViewStyle style) : UITableViewController(style)
{
    setTitle(LocalizedUtils::localizedStringForKeyComment("trans.file.transfer.title", "File Transfer"));
}

TransmissionViewController::~TransmissionViewController()
{
    gRunningTaskCount -= countedTasks_;
}

// --- Task tables ----------------------------------------------------------

TransferTaskTable *TransmissionViewController::taskTableForTransmissionType(int32_t transmissionType)
{
    switch (transmissionType) {
    case kTransmissionTypeUpload: return &uploading_;
    case kTransmissionTypeDownload: return &downloading_;
    case kTransmissionTypeCopy: return &copying_;
    case kTransmissionTypeMove: return &moving_;
    default: return nullptr;
    }
}

int TransmissionViewController::taskCount() const
{
    return int(uploading_.size() + downloading_.size() + copying_.size() + moving_.size());
}

void TransmissionViewController::tablesChanged()
{
    int now = taskCount();
    gRunningTaskCount += now - countedTasks_;
    countedTasks_ = now;
}

void TransmissionViewController::stopAllForTermination()
{
    terminating_ = true;
    // A long selection being stored (and any other work the user asked to
    // keep) ends whole before the process does.
    ExitHold::finishAll();
    for (TransferTaskTable *table : {&downloading_, &uploading_, &copying_, &moving_}) {
        // Work on a copy: a task's end handling may reach into the tables.
        TransferTaskTable tasks = *table;
        table->clear();
        for (auto &[key, task] : tasks) task->suspendForTermination();
    }
    tablesChanged();
    releaseHeldBackgroundTasks();
}

void TransmissionViewController::removeTransferTask(const std::shared_ptr<TransferTask> &task)
{
    if (!task) return;
    // Found by itself rather than by its row's key: detached tasks of
    // different types all sit under key "0".
    for (TransferTaskTable *table : {&uploading_, &downloading_, &copying_, &moving_})
        for (auto it = table->begin(); it != table->end();)
            it = it->second == task ? table->erase(it) : std::next(it);
    tablesChanged();
}

std::shared_ptr<TransferTask> TransmissionViewController::runningTaskForRow(TransferTaskTable &table,
                                                                          const TransmissionInfoPtr &row)
{
    if (!row) return nullptr;
    if (auto it = table.find(keyForRowID(row->rowid)); it != table.end()) return it->second;
    for (auto &[key, task] : table)
        if (task && task->transmissionInfo() == row) return task;
    return nullptr;
}

void TransmissionViewController::detachTask(TransferTaskTable &table, const std::shared_ptr<TransferTask> &task)
{
    if (!task || !task->transmissionInfo()) return;
    // Row id 0 names no row of the store (SQLite hands out ids from 1), so
    // whatever the task writes from now on changes nothing. The table key
    // follows the record, so the key still tells the task's row.
    for (auto it = table.begin(); it != table.end();)
        it = it->second == task ? table.erase(it) : std::next(it);
    task->transmissionInfo()->rowid = 0;
    table[keyForRowID(0)] = task;
    tablesChanged();
}

void TransmissionViewController::detachRunningTasks(bool keepSynced)
{
    for (TransferTaskTable *table : {&uploading_, &downloading_, &copying_, &moving_}) {
        std::vector<std::shared_ptr<TransferTask>> tasks;
        for (auto &[key, task] : *table)
            if (task && task->transmissionInfo() && !(keepSynced && task->transmissionInfo()->sync))
                tasks.push_back(task);
        for (auto &task : tasks) detachTask(*table, task);
    }
}

// --- Rescan ---------------------------------------------------------------

struct TransmissionViewController::RescanFilter {
    std::set<int32_t> unsaved;
    // By the order of kRescanTypes.
    std::array<std::set<int32_t>, 4> running;
    // How many rows had started or ended.
    uint64_t touches = 0;
    bool operator==(const RescanFilter &) const = default;
};

struct TransmissionViewController::RescanRead {
    struct OfType {
        // Rows stored as transferring that no task runs.
        std::vector<TransmissionInfoPtr> orphans;
        // Waiting rows, then failed ones; running rows left out.
        TransmissionInfoPtrList waiting, listed;
        TransmissionInfoPtrList finished;
    };
    std::array<OfType, 4> types;
};

namespace {

constexpr std::array<int32_t, 4> kRescanTypes = {kTransmissionTypeDownload, kTransmissionTypeUpload,
                                                 kTransmissionTypeCopy, kTransmissionTypeMove};

// Reads what a rescan lists from the store. Any thread: it touches nothing
// but the store.
template <class Read, class Filter> Read readForRescan(const Filter &filter)
{
    Read read;
    for (size_t i = 0; i < kRescanTypes.size(); ++i) {
        const int32_t type = kRescanTypes[i];
        auto &of = read.types[i];
        auto keep = [&](const TransmissionInfoPtrList &rows, bool running, TransmissionInfoPtrList &into) {
            for (auto &row : rows)
                if (!filter.unsaved.count(row->rowid) && (running || !filter.running[i].count(row->rowid)))
                    into.push_back(row);
        };
        keep(readRows(type, kTransmissionStatusTransferring), false, of.orphans);
        keep(readRows(type, kTransmissionStatusWaiting), false, of.waiting);
        of.listed = of.waiting;
        keep(readRows(type, kTransmissionStatusFailed), false, of.listed);
        keep(readRows(type, kTransmissionStatusFinished), true, of.finished);
    }
    return read;
}

// Lets go of lists on a background queue: the last owner of many rows frees
// them there rather than in a block of the main loop.
template <class T> void releaseInBackground(std::shared_ptr<T> lists)
{
    platform::dispatch::async(platform::dispatch::global(), [lists = std::move(lists)]() mutable { lists.reset(); });
}

} // namespace

TransmissionViewController::RescanFilter TransmissionViewController::rescanFilter() const
{
    RescanFilter filter;
    filter.touches = touches_;
    for (auto &[id, row] : unsavedRows_) filter.unsaved.insert(id);
    for (size_t i = 0; i < kRescanTypes.size(); ++i) {
        auto *table = const_cast<TransmissionViewController *>(this)->taskTableForTransmissionType(kRescanTypes[i]);
        for (auto &[key, task] : *table) {
            filter.running[i].insert(std::atoi(key.c_str()));
            if (task && task->transmissionInfo()) filter.running[i].insert(task->transmissionInfo()->rowid);
        }
    }
    return filter;
}

void TransmissionViewController::offerUnsavedRows()
{
    // Records the store refused are offered to it again first. Those it still
    // refuses stand in for their stored rows, which hold a state that is over
    // (a percent that stopped, a start that never ran): such a row is
    // neither listed as stored nor started again.
    for (auto it = unsavedRows_.begin(); it != unsavedRows_.end();)
        it = store()->updateTransmissionInfo(*it->second) ? unsavedRows_.erase(it) : std::next(it);
    // A queue the store stopped goes on once nothing it refused is left
    // over; if the store still refuses, the next start's write stops it
    // again, once.
    if (unsavedRows_.empty()) queueStopped_ = false;
}

bool TransmissionViewController::requeueOrphanedRows(const std::vector<TransmissionInfoPtr> &orphans)
{
    // A row left transferring without a task lost its transfer when the
    // process that ran it ended (killed, or out of power): it waits again,
    // as a quit leaves it, and runs anew (a folder download goes on in the
    // folder it began).
    for (auto &row : orphans) {
        row->transmissionStatus = kTransmissionStatusWaiting;
        row->transmissionPercent = 0;
        row->message.reset();
        saveRow(row);
    }
    return !orphans.empty();
}

void TransmissionViewController::reloadTransmissions()
{
    fullDiskStop_ = false;
    rescanPending_ = false;
    const uint64_t generation = ++rescanGeneration_;
    tablesChanged();
    offerUnsavedRows();
    std::vector<TransmissionInfoPtr> orphans;
    for (int32_t type : kRescanTypes) {
        TransferTaskTable &table = *taskTableForTransmissionType(type);
        for (auto &row : readRows(type, kTransmissionStatusTransferring))
            if (!unsavedRows_.count(row->rowid) && !table.count(keyForRowID(row->rowid))) orphans.push_back(row);
    }
    requeueOrphanedRows(orphans);
    auto read = std::make_shared<RescanRead>(readForRescan<RescanRead>(rescanFilter()));
    takeRescan(*read, generation);
}

namespace {

std::mutex &rescanReadHookMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()> &rescanReadHookSlot()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> rescanReadHook()
{
    std::lock_guard lock(rescanReadHookMutex());
    return rescanReadHookSlot();
}

// Puts a record into a list read newest first, behind the rows `ahead` keeps
// before it.
void insertInPlace(TransmissionInfoPtrList &rows, const TransmissionInfoPtr &row,
                   const std::function<bool(const TransmissionInfo &)> &ahead)
{
    rows.insert(std::find_if(rows.begin(), rows.end(), [&](const TransmissionInfoPtr &other) { return !ahead(*other); }),
                row);
}

} // namespace

void TransmissionViewController::setRescanReadHookForTesting(std::function<void()> hook)
{
    std::lock_guard lock(rescanReadHookMutex());
    rescanReadHookSlot() = std::move(hook);
}

void TransmissionViewController::rowTouched(int32_t type, int32_t rowid)
{
    ++touches_;
    if (readsUnderWay_ > 0) touchLog_.push_back({touches_, type, rowid});
}

bool TransmissionViewController::bringReadUpToDate(RescanRead &read, const RescanFilter &then)
{
    const RescanFilter now = rescanFilter();
    if (now == then) return true;
    if (now.unsaved != then.unsaved) return false;
    // The rows of each type that started or ended since the read began.
    std::array<std::set<int32_t>, 4> touched;
    for (const Touch &touch : touchLog_) {
        if (touch.seq <= then.touches || touch.rowid == 0) continue;
        for (size_t i = 0; i < kRescanTypes.size(); ++i)
            if (kRescanTypes[i] == touch.type) touched[i].insert(touch.rowid);
    }
    for (size_t i = 0; i < kRescanTypes.size(); ++i) {
        // Every change in what runs is a start or an end seen above.
        for (const auto *ids : {&then.running[i], &now.running[i]})
            for (int32_t id : *ids)
                if (id != 0 && then.running[i].count(id) != now.running[i].count(id) && !touched[i].count(id))
                    return false;
        if (touched[i].empty()) continue;
        const auto &ids = touched[i];
        auto &of = read.types[i];
        // What the read holds of those rows is older than the lists.
        auto isTouched = [&](const TransmissionInfoPtr &row) { return row && ids.count(row->rowid); };
        for (auto *rows : {&of.waiting, &of.listed, &of.finished}) std::erase_if(*rows, isTouched);
        std::erase_if(of.orphans, isTouched);
        // The lists hold each as it is now; a running one comes from its
        // task when the read is taken.
        const int32_t type = kRescanTypes[i];
        TransferTaskTable &table = *taskTableForTransmissionType(type);
        TransmissionInfoPtrList current;
        for (const auto *rows : {inProgressListForType(type), recentListForType(type)})
            for (const auto &row : *rows)
                if (isTouched(row) && !table.count(keyForRowID(row->rowid))) current.push_back(row);
        for (const auto &row : current) {
            const int32_t id = row->rowid;
            switch (row->transmissionStatus) {
            case kTransmissionStatusFinished:
                insertInPlace(of.finished, row, [&](const TransmissionInfo &other) { return other.rowid > id; });
                break;
            case kTransmissionStatusFailed:
                // Behind the waiting rows, among the failed ones.
                insertInPlace(of.listed, row, [&](const TransmissionInfo &other) {
                    return other.transmissionStatus != kTransmissionStatusFailed || other.rowid > id;
                });
                break;
            case kTransmissionStatusWaiting: {
                auto waitingAhead = [&](const TransmissionInfo &other) {
                    return other.transmissionStatus == kTransmissionStatusWaiting && other.rowid > id;
                };
                insertInPlace(of.waiting, row, waitingAhead);
                insertInPlace(of.listed, row, waitingAhead);
                break;
            }
            default:
                return false;
            }
        }
    }
    return true;
}

void TransmissionViewController::reloadTransmissionsInBackground()
{
    fullDiskStop_ = false;
    rescanInBackground();
}

void TransmissionViewController::rescanInBackground()
{
    rescanPending_ = true;
    const uint64_t generation = ++rescanGeneration_;
    tablesChanged();
    offerUnsavedRows();
    const RescanFilter filter = rescanFilter();
    std::weak_ptr<TransmissionViewController> weakSelf =
        std::static_pointer_cast<TransmissionViewController>(shared_from_this());
    ++readsUnderWay_;
    platform::dispatch::async(platform::dispatch::global(), [weakSelf, generation, filter] {
        if (auto hook = rescanReadHook()) hook();
        auto read = std::make_shared<RescanRead>(readForRescan<RescanRead>(filter));
        platform::dispatch::async(platform::dispatch::main(), [weakSelf, generation, filter, read] {
            auto self = weakSelf.lock();
            if (self) --self->readsUnderWay_;
            // This read is taken or dropped below; when no other read is
            // under way then, the rows started and ended so far concern none.
            struct Forget {
                TransmissionViewController *screen;
                ~Forget()
                {
                    if (screen && screen->readsUnderWay_ == 0) screen->touchLog_.clear();
                }
            } forget{self.get()};
            // A rescan since has read the store after this read.
            if (!self || self->rescanGeneration_ != generation) return releaseInBackground(read);
            // A record was refused since the read, or rows wait again: the
            // read no longer tells the store.
            bool stale = !self->bringReadUpToDate(*read, filter);
            if (!stale) {
                std::vector<TransmissionInfoPtr> orphans;
                for (auto &of : read->types) orphans.insert(orphans.end(), of.orphans.begin(), of.orphans.end());
                stale = self->requeueOrphanedRows(orphans);
            }
            if (stale) {
                releaseInBackground(read);
                return self->rescanInBackground();
            }
            self->rescanPending_ = false;
            self->takeRescan(*read, generation);
            releaseInBackground(read);
            if (!self->isViewHidden()) self->reloadTable();
        });
    });
}

void TransmissionViewController::queueChanged()
{
    // What the change took out of the lists shows at once; what it added
    // shows when the read lands.
    if (!isViewHidden()) reloadTable();
    reloadTransmissionsInBackground();
}

void TransmissionViewController::dropListedRows(const std::function<bool(const TransmissionInfoPtr &)> &gone)
{
    // The rows of running tasks stay listed: a cleared task runs on, and
    // leaves its list when it ends.
    std::set<const TransmissionInfo *> running;
    for (TransferTaskTable *table : {&uploading_, &downloading_, &copying_, &moving_})
        for (auto &[key, task] : *table)
            if (task && task->transmissionInfo()) running.insert(task->transmissionInfo().get());
    auto dropped = std::make_shared<TransmissionInfoPtrList>();
    for (TransmissionInfoPtrList *list : {&downloadingTableData_, &uploadingTableData_, &copyingTableData_,
                                          &movingTableData_, &downloadedTableData_, &uploadedTableData_,
                                          &copiedTableData_, &movedTableData_}) {
        auto kept = std::stable_partition(list->begin(), list->end(), [&](const TransmissionInfoPtr &row) {
            return running.count(row.get()) || !gone(row);
        });
        std::move(kept, list->end(), std::back_inserter(*dropped));
        list->erase(kept, list->end());
    }
    // Freed off the main thread: a clear may drop the whole queue.
    releaseInBackground(dropped);
}

void TransmissionViewController::takeRescan(RescanRead &read, uint64_t generation)
{
    struct TypeLists {
        int32_t type;
        TransmissionInfoPtrList *inProgress;
        TransmissionInfoPtrList *recent;
    };
    const std::array<TypeLists, 4> types = {{
        {kTransmissionTypeDownload, &downloadingTableData_, &downloadedTableData_},
        {kTransmissionTypeUpload, &uploadingTableData_, &uploadedTableData_},
        {kTransmissionTypeCopy, &copyingTableData_, &copiedTableData_},
        {kTransmissionTypeMove, &movingTableData_, &movedTableData_},
    }};
    // The lists taken over leave their rows to be freed off the main thread.
    auto previous = std::make_shared<std::vector<TransmissionInfoPtrList>>();
    for (size_t i = 0; i < types.size(); ++i) {
        const auto &t = types[i];
        auto &of = read.types[i];
        TransferTaskTable &table = *taskTableForTransmissionType(t.type);
        // The running row comes from its task (the very record the task
        // writes), so a stored copy of it is not listed a second time.
        TransmissionInfoPtrList running;
        for (auto &[key, task] : table)
            if (task && task->transmissionInfo()) running.push_back(task->transmissionInfo());
        of.listed.insert(of.listed.begin(), running.begin(), running.end());
        previous->push_back(std::move(*t.inProgress));
        previous->push_back(std::move(*t.recent));
        *t.inProgress = std::move(of.listed);
        *t.recent = std::move(of.finished);
    }
    releaseInBackground(previous);
    for (const auto &t : types)
        for (auto &[id, row] : unsavedRows_)
            if (row->transmissionType == t.type && !taskTableForTransmissionType(t.type)->count(keyForRowID(id)))
                (row->transmissionStatus == kTransmissionStatusFinished ? t.recent : t.inProgress)->push_back(row);

    for (size_t i = 0; i < types.size(); ++i) {
        startTransferWaitingItemsTransmissionType(read.types[i].waiting, types[i].type);
        // A rescan nested in the start (a visible screen, or a task that
        // ended at once) has read the store afresh and started what could
        // start; the waiting rows read here may already have run.
        if (rescanGeneration_ != generation) return;
    }

    // From the lists as they are now: a row started above may have ended.
    updateIdleTimer();
    // What a posted start would do is done: the rows that could start have
    // begun their own background tasks. (The posted block still runs, and
    // finds what it finds.)
    if (endingRows_ == 0) {
        startPosted_ = false;
        releaseHeldBackgroundTasks();
    }
}

bool TransmissionViewController::saveRow(const TransmissionInfoPtr &row)
{
    if (store()->updateTransmissionInfo(*row)) {
        unsavedRows_.erase(row->rowid);
        storeFailing_ = false;
        return true;
    }
    // Row id 0 belongs to a detached task: no row of the store to keep.
    if (row->rowid != 0)
        unsavedRows_[row->rowid] = row;
    queueStopped_ = true;
    if (!storeFailing_) {
        storeFailing_ = true;
        // One alert a stop: a full disk met by a transfer has said so.
        if (!fullDiskStop_) CommonUtils::showMessageBoxWithTitleMessage("Error", unsavedAlertMessage());
    }
    return false;
}

void TransmissionViewController::stopQueueForFullDisk(const std::string &cause)
{
    if (fullDiskStop_) return;
    fullDiskStop_ = true;
    // The store's alert (its write of the row met the same disk) says it.
    if (!storeFailing_) CommonUtils::showMessageBoxWithTitleMessage("Error", cause);
}

std::string TransmissionViewController::unsavedRowMessage()
{
    return LocalizedUtils::localizedStringForKeyComment("trans.unsaved.message",
                                                        "The transfer queue could not be saved.");
}

std::string TransmissionViewController::storeFailureText()
{
    if (store()->lastFailureWasDiskFull())
        return LocalizedUtils::localizedStringForKeyComment("trans.no.space.message", "Not enough space");
    return unsavedRowMessage();
}

std::string TransmissionViewController::unsavedAlertMessage()
{
    return unsavedAlertMessage(store()->lastFailureWasDiskFull());
}

std::string TransmissionViewController::unsavedAlertMessage(bool diskFull)
{
    if (diskFull)
        return unsavedRowMessage() + " " +
               LocalizedUtils::localizedStringForKeyComment("trans.no.space.message", "Not enough space");
    return unsavedRowMessage();
}

void TransmissionViewController::startTransferWaitingItemsTransmissionType(const TransmissionInfoPtrList &waiting,
                                                                          int32_t transmissionType)
{
    if (waiting.empty() || terminating_) return;
    TransferTaskTable *table = taskTableForTransmissionType(transmissionType);
    if (!table) return;
    bool started = false;
    for (const auto &row : waiting) {
        if (!row || table->count(keyForRowID(row->rowid))) continue;
        if (!table->empty()) continue;
        // Only the first row can start. The task may even have ended inside
        // startTransfer, so the rest of this list is stale.
        started = startRow(row, transmissionType);
        break;
    }
    // The started row heads its list already (nothing of its type ran, and
    // it is the newest waiting row): the table shows it running.
    if (started && !isViewHidden()) reloadTable();
}

// --- The end of one row ---------------------------------------------------

TransmissionInfoPtrList *TransmissionViewController::inProgressListForType(int32_t transmissionType)
{
    switch (transmissionType) {
    case kTransmissionTypeUpload: return &uploadingTableData_;
    case kTransmissionTypeDownload: return &downloadingTableData_;
    case kTransmissionTypeCopy: return &copyingTableData_;
    case kTransmissionTypeMove: return &movingTableData_;
    default: return nullptr;
    }
}

TransmissionInfoPtrList *TransmissionViewController::recentListForType(int32_t transmissionType)
{
    switch (transmissionType) {
    case kTransmissionTypeUpload: return &uploadedTableData_;
    case kTransmissionTypeDownload: return &downloadedTableData_;
    case kTransmissionTypeCopy: return &copiedTableData_;
    case kTransmissionTypeMove: return &movedTableData_;
    default: return nullptr;
    }
}

int TransmissionViewController::sectionOfList(const TransmissionInfoPtrList *list) const
{
    for (int section = 0; section < kSectionCount; ++section)
        if (tableDataForSection(section) == list) return section;
    return -1;
}

bool TransmissionViewController::canStart(const TransmissionInfoPtr &row) const
{
    return row && row->transmissionStatus == kTransmissionStatusWaiting && !unsavedRows_.count(row->rowid);
}

bool TransmissionViewController::startRow(const TransmissionInfoPtr &row, int32_t transmissionType)
{
    TransferTaskTable *table = taskTableForTransmissionType(transmissionType);
    if (!row || !table || !table->empty() || terminating_ || isQueueStopped()) return false;
    if (endingRows_ > 0) {
        // Never from inside the end of a row: a row that ends at once would
        // start the next inside its own end, and so on through the queue.
        startWaitingRowsLater();
        return false;
    }
    auto task = TransferTask::initWithTransmissionInfo(row);
    if (!task) return false;
    (*table)[keyForRowID(row->rowid)] = task;
    rowTouched(transmissionType, row->rowid);
    tablesChanged();
    task->startTransfer();
    return true;
}

void TransmissionViewController::runningRowEnded(const TransmissionInfoPtr &row)
{
    // Whatever this end leads to starts from a block of its own.
    struct Ending {
        int &depth;
        explicit Ending(int &d) : depth(d) { ++depth; }
        ~Ending() { --depth; }
    } ending{endingRows_};
    const int32_t type = row ? row->transmissionType : 0;
    if (row) rowTouched(type, row->rowid);
    TransmissionInfoPtrList *inProgress = inProgressListForType(type);
    TransmissionInfoPtrList *recent = recentListForType(type);
    auto at = inProgress ? std::find(inProgress->begin(), inProgress->end(), row) : TransmissionInfoPtrList::iterator{};
    const bool ended =
        row && (row->transmissionStatus == kTransmissionStatusFinished || row->transmissionStatus == kTransmissionStatusFailed);
    const bool shown = !isViewHidden() && tableView();
    if (inProgress && at != inProgress->end() && row->rowid == 0 && !terminating_) {
        // A detached row (its stored row was deleted while it ran) leaves
        // the lists with its task.
        const int section = sectionOfList(inProgress);
        const int endedAt = int(at - inProgress->begin());
        inProgress->erase(at);
        if (shown)
            tableView()->deleteRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(endedAt, section)},
                                                                UITableViewRowAnimation::Automatic);
        startNextOfTypeLater(type);
        return;
    }
    if (!inProgress || at == inProgress->end() || !ended || row->rowid == 0 || terminating_) {
        // Not a row the lists hold as running: the stored rows decide.
        rescanInBackground();
        return;
    }
    const int inProgressSection = sectionOfList(inProgress);
    const int endedAt = int(at - inProgress->begin());

    // The ended row leaves its place as the running row, for the recent
    // list when finished or a place among the failed rows when failed (each
    // list newest first, as the store is read).
    inProgress->erase(at);
    TransmissionInfoPtrList *into = inProgress;
    TransmissionInfoPtrList::iterator place;
    if (row->transmissionStatus == kTransmissionStatusFinished) {
        into = recent;
        place = std::find_if(recent->begin(), recent->end(),
                             [&](const TransmissionInfoPtr &other) { return other && other->rowid < row->rowid; });
    } else {
        place = std::find_if(inProgress->begin(), inProgress->end(), [&](const TransmissionInfoPtr &other) {
            return other && other->transmissionStatus == kTransmissionStatusFailed && other->rowid < row->rowid;
        });
    }
    place = into->insert(place, row);

    if (shown) {
        // The deletion in the rows as they were, the insertion in the rows
        // as they are now.
        auto view = tableView();
        view->beginUpdates();
        view->deleteRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(endedAt, inProgressSection)},
                                                     UITableViewRowAnimation::Automatic);
        view->insertRowsAtIndexPathsWithRowAnimation(
            {NSIndexPath::indexPathForRowInSection(int(place - into->begin()), sectionOfList(into))},
            UITableViewRowAnimation::Automatic);
        view->endUpdates();
    }

    startNextOfTypeLater(type);
}

void TransmissionViewController::startNextOfTypeLater(int32_t type)
{
    TransferTaskTable *table = taskTableForTransmissionType(type);
    TransmissionInfoPtrList *inProgress = inProgressListForType(type);
    if (table && inProgress && table->empty() && !isQueueStopped() &&
        std::any_of(inProgress->begin(), inProgress->end(), [&](const TransmissionInfoPtr &r) { return canStart(r); }))
        startWaitingRowsLater();
    updateIdleTimer();
}

void TransmissionViewController::runningRowNotStarted(const TransmissionInfoPtr &row)
{
    // The record is as the store holds it (waiting) and heads its list, where
    // it is the newest waiting row; the store stopped the queue. The record
    // holds nothing the store lacks, so nothing is kept to write again.
    queueStopped_ = true;
    if (row) {
        unsavedRows_.erase(row->rowid);
        rowTouched(row->transmissionType, row->rowid);
    }
    TransmissionInfoPtrList *inProgress = inProgressListForType(row ? row->transmissionType : 0);
    if (inProgress && !isViewHidden() && tableView()) {
        auto at = std::find(inProgress->begin(), inProgress->end(), row);
        if (at != inProgress->end())
            tableView()->reloadRowsAtIndexPathsWithRowAnimation(
                {NSIndexPath::indexPathForRowInSection(int(at - inProgress->begin()), sectionOfList(inProgress))},
                UITableViewRowAnimation::None);
    }
    updateIdleTimer();
}

void TransmissionViewController::startWaitingRowsLater()
{
    if (startPosted_ || terminating_) return;
    startPosted_ = true;
    std::weak_ptr<TransmissionViewController> weakSelf =
        std::static_pointer_cast<TransmissionViewController>(shared_from_this());
    platform::dispatch::async(platform::dispatch::main(), [weakSelf] {
        if (auto self = weakSelf.lock()) self->startWaitingRows();
    });
}

void TransmissionViewController::startWaitingRows()
{
    startPosted_ = false;
    for (int32_t type : {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy, kTransmissionTypeMove}) {
        TransferTaskTable *table = taskTableForTransmissionType(type);
        TransmissionInfoPtrList *inProgress = inProgressListForType(type);
        if (!table->empty() || isQueueStopped() || terminating_) continue;
        // The newest waiting row: the first the list holds (the running
        // row, none now, then waiting rows newest first, then failed ones).
        auto at = std::find_if(inProgress->begin(), inProgress->end(),
                               [&](const TransmissionInfoPtr &row) { return canStart(row); });
        if (at == inProgress->end()) continue;
        const TransmissionInfoPtr next = *at;
        const int section = sectionOfList(inProgress);
        const int from = int(at - inProgress->begin());
        // It is listed first, where the running row is.
        inProgress->erase(at);
        inProgress->insert(inProgress->begin(), next);
        const bool shown = !isViewHidden() && tableView();
        if (shown && from != 0) {
            auto view = tableView();
            view->beginUpdates();
            view->deleteRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(from, section)},
                                                         UITableViewRowAnimation::Automatic);
            view->insertRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(0, section)},
                                                         UITableViewRowAnimation::Automatic);
            view->endUpdates();
        }
        startRow(next, type);
        // The started row now shows what its task wrote (unless it has
        // ended already, which moved it again).
        if (shown && !isViewHidden() && !inProgress->empty() && inProgress->front() == next)
            tableView()->reloadRowsAtIndexPathsWithRowAnimation({NSIndexPath::indexPathForRowInSection(0, section)},
                                                                UITableViewRowAnimation::None);
    }
    releaseHeldBackgroundTasks();
    updateIdleTimer();
}

void TransmissionViewController::endBackgroundTaskAfterNextStart(UIBackgroundTaskIdentifier identifier)
{
    if (identifier == UIBackgroundTaskInvalid) return;
    if (startPosted_)
        heldBackgroundTasks_.push_back(identifier);
    else
        UIApplication::sharedApplication().endBackgroundTask(identifier);
}

void TransmissionViewController::releaseHeldBackgroundTasks()
{
    auto held = std::move(heldBackgroundTasks_);
    heldBackgroundTasks_.clear();
    for (auto identifier : held) UIApplication::sharedApplication().endBackgroundTask(identifier);
}

void TransmissionViewController::updateIdleTimer()
{
    bool busy = taskCount() > 0;
    for (int32_t t : {kTransmissionTypeDownload, kTransmissionTypeUpload, kTransmissionTypeCopy, kTransmissionTypeMove})
        for (const auto &listed : *inProgressListForType(t))
            busy = busy || (listed && listed->transmissionStatus == kTransmissionStatusWaiting);
    UIApplication::sharedApplication().setIdleTimerDisabled(busy);
}

// --- Entry points ---------------------------------------------------------

namespace {

// The rows of the entries, less those sameItem finds carried by a running
// transfer of theirs (none dropped when sameItem is empty). Any thread: it
// reads the entries, which a listing never changes once made, and copies.
TransmissionInfoPtrList rowsToStore(const KQMetadataList &entries, const TransmissionViewController::RowMaker &makeRow,
                                    const std::vector<TransmissionInfo> &running,
                                    const TransmissionViewController::SameItem &sameItem)
{
    TransmissionInfoPtrList rows;
    rows.reserve(entries.size());
    for (const auto &entry : entries) {
        if (!entry) continue;
        auto row = makeRow(*entry);
        bool duplicate = false;
        if (sameItem)
            for (const auto &other : running) duplicate = duplicate || sameItem(other, *row);
        if (!duplicate) rows.push_back(std::move(row));
    }
    return rows;
}

bool storeRows(const TransmissionInfoPtrList &rows)
{
    std::vector<const TransmissionInfo *> stored;
    stored.reserve(rows.size());
    for (const auto &row : rows) stored.push_back(row.get());
    return store()->addTransmissionInfos(stored);
}

} // namespace

bool TransmissionViewController::queueEntries(int32_t type, KQMetadataList entries, RowMaker makeRow,
                                              SameItem sameItem, EntryExpander expand)
{
    // What the running transfer of the type carries, as it stands now.
    std::vector<TransmissionInfo> running;
    if (sameItem)
        if (TransferTaskTable *table = taskTableForTransmissionType(type))
            for (auto &[key, task] : *table)
                if (task && task->transmissionInfo()) running.push_back(*task->transmissionInfo());
    if (entries.size() < platform::kLargeModelElements) {
        if (expand) entries = expand(entries);
        const bool saved = storeRows(rowsToStore(entries, makeRow, running, sameItem));
        // Nothing was queued: the user hears it rather than finding the
        // screen empty.
        if (!saved) CommonUtils::showMessageBoxWithTitleMessage("Error", unsavedAlertMessage());
        queueChanged();
        return saved;
    }
    // Making the records and inserting them grow with the selection (about
    // a second for 100,000 rows): both run on a worker, and the rescan that
    // lists the rows follows the insert. The records stay the worker's.
    // A quit waits for the insert: the selection is stored whole.
    auto hold = ExitHold::make();
    ++insertsNotListed_;
    std::weak_ptr<TransmissionViewController> weakSelf =
        std::static_pointer_cast<TransmissionViewController>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(), [weakSelf, hold, entries = std::move(entries),
                                                             makeRow = std::move(makeRow),
                                                             running = std::move(running),
                                                             sameItem = std::move(sameItem),
                                                             expand = std::move(expand)]() mutable {
        auto service = store();
        bool saved = false;
        {
            if (expand) entries = expand(entries);
            const auto rows = rowsToStore(entries, makeRow, running, sameItem);
            saved = storeRows(rows);
        }
        const bool diskFull = !saved && service->lastFailureWasDiskFull();
        hold.reset();
        platform::dispatch::async(platform::dispatch::main(), [weakSelf, saved, diskFull] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (!saved) CommonUtils::showMessageBoxWithTitleMessage("Error", unsavedAlertMessage(diskFull));
            self->queueChanged();
            --self->insertsNotListed_;
        });
    });
    // The rows list when the insert ends; what the caller sees now is the
    // lists as they stand.
    if (!isViewHidden()) reloadTable();
    return true;
}

bool TransmissionViewController::addBackgroundDownloadsWithServerInfoMetadataArraySaveTo(
    const ServerInfoPtr &serverInfo, KQMetadataList metadataArray, const std::string &saveTo)
{
    const int32_t protocolType = protocolTypeOf(serverInfo);
    auto serverID = serverIDOf(serverInfo);
    auto makeRow = [protocolType, serverID, saveTo](const KQMetadata &entry) {
        auto row = newWaitingRow(kTransmissionTypeDownload);
        row->serverID = serverID;
        row->protocolType = protocolType;
        row->sourcePath = entry.path;
        row->targetPath = saveTo;
        row->sourceFileName = entry.name;
        row->fileFormat = folderMarkerOr(entry, protocolType == kDocumentServiceProtocolType
                                                    ? entry.fileExtension
                                                    : platform::path::pathExtension(entry.path));
        row->fileIdentifier = entry.identifier;
        row->sourceTimestamp = entry.timestamp;
        return row;
    };
    return queueEntries(kTransmissionTypeDownload, std::move(metadataArray), makeRow,
                        [](const TransmissionInfo &running, const TransmissionInfo &row) {
                            bool same = sameField(running.serverID, row.serverID) &&
                                        sameField(running.sourcePath, row.sourcePath);
                            if (row.protocolType == kDocumentServiceProtocolType)
                                same = same && sameField(running.fileIdentifier, row.fileIdentifier);
                            return same;
                        });
}

bool TransmissionViewController::addBackgroundUploadsWithServerInfoMetadataArrayToServerFolder(
    const ServerInfoPtr &serverInfo, KQMetadataList metadataArray, const KQMetadataPtr &toServerFolder)
{
    return queueUploads(serverInfo, std::move(metadataArray), toServerFolder, {});
}

bool TransmissionViewController::addBackgroundUploadsOfAssetsWithServerInfoToServerFolder(
    const ServerInfoPtr &serverInfo, KQMetadataList assetEntries, const KQMetadataPtr &toServerFolder)
{
    return queueUploads(serverInfo, std::move(assetEntries), toServerFolder, [](const KQMetadataList &assets) {
        KQMetadataList uploads;
        uploads.reserve(assets.size());
        for (const auto &entry : assets) {
            if (!entry || !entry->asset) continue;
            // One upload per sibling file: two siblings may share a type.
            for (const auto &representation : entry->asset->representations()) {
                auto upload = std::make_shared<KQMetadata>();
                upload->name = representation->filename();
                upload->path = representation->url();
                uploads.push_back(std::move(upload));
            }
        }
        return uploads;
    });
}

bool TransmissionViewController::queueUploads(const ServerInfoPtr &serverInfo, KQMetadataList metadataArray,
                                              const KQMetadataPtr &toServerFolder, EntryExpander expand)
{
    auto targetServerID = serverIDOf(serverInfo);
    const int32_t protocolType = protocolTypeOf(serverInfo);
    std::optional<std::string> targetPath, targetIdentifier;
    if (toServerFolder) {
        targetPath = toServerFolder->path;
        targetIdentifier = toServerFolder->identifier;
    }
    auto makeRow = [targetServerID, protocolType, targetPath, targetIdentifier](const KQMetadata &entry) {
        auto row = newWaitingRow(kTransmissionTypeUpload);
        row->targetServerID = targetServerID;
        row->protocolType = protocolType;
        row->sourcePath = entry.path;
        row->targetPath = targetPath;
        row->fileIdentifier = targetIdentifier;
        row->sourceFileName = entry.name;
        row->fileFormat = folderMarkerOr(entry, platform::path::pathExtension(entry.name));
        return row;
    };
    // The same local item going to the same folder of the same server as the
    // running upload would only upload it twice.
    return queueEntries(
        kTransmissionTypeUpload, std::move(metadataArray), makeRow,
        [](const TransmissionInfo &running, const TransmissionInfo &row) {
            return sameField(running.targetServerID, row.targetServerID) &&
                   sameField(running.sourcePath, row.sourcePath) && sameField(running.targetPath, row.targetPath);
        },
        std::move(expand));
}

namespace {

// Makes the copy or move rows inside one server.
TransmissionViewController::RowMaker sameServerRows(int32_t type, const ServerInfoPtr &serverInfo,
                                                    const KQMetadataPtr &to, bool withTimestamp)
{
    auto serverID = serverIDOf(serverInfo);
    const int32_t protocolType = protocolTypeOf(serverInfo);
    std::optional<std::string> targetPath;
    if (to) targetPath = to->path;
    return [type, serverID, protocolType, targetPath, withTimestamp](const KQMetadata &entry) {
        auto row = newWaitingRow(type);
        row->serverID = serverID;
        row->targetServerID = serverID;
        row->protocolType = protocolType;
        if (protocolType == kDocumentServiceProtocolType) {
            row->sourcePath = entry.gdocs_editlink;
            row->sourceFileName = entry.name;
        } else {
            row->sourcePath = entry.path;
            row->sourceFileName = platform::path::lastPathComponent(entry.path);
        }
        row->targetPath = targetPath;
        row->fileFormat = folderMarkerOr(entry, platform::path::pathExtension(entry.path));
        row->fileIdentifier = entry.identifier;
        if (withTimestamp) row->sourceTimestamp = entry.timestamp;
        return row;
    };
}

bool sameSourceAndTarget(const TransmissionInfo &running, const TransmissionInfo &row)
{
    return sameField(running.serverID, row.serverID) && sameField(running.sourcePath, row.sourcePath) &&
           sameField(running.targetPath, row.targetPath);
}

} // namespace

bool TransmissionViewController::addBackgroundCopyWithServerInfoFromTo(const ServerInfoPtr &serverInfo,
                                                                      KQMetadataList from,
                                                                      const KQMetadataPtr &to)
{
    return queueEntries(kTransmissionTypeCopy, std::move(from), sameServerRows(kTransmissionTypeCopy, serverInfo, to, true),
                        sameSourceAndTarget);
}

bool TransmissionViewController::addBackgroundCrossCopyWithSourceServerInfoWithTargetServerInfoFromTo(
    const ServerInfoPtr &sourceServerInfo, const ServerInfoPtr &targetServerInfo, KQMetadataList from,
    const KQMetadataPtr &to)
{
    auto serverID = serverIDOf(sourceServerInfo);
    auto targetServerID = serverIDOf(targetServerInfo);
    const int32_t protocolType = protocolTypeOf(sourceServerInfo);
    std::optional<std::string> targetPath;
    if (to) targetPath = to->path;
    auto makeRow = [serverID, targetServerID, protocolType, targetPath](const KQMetadata &entry) {
        auto row = newWaitingRow(kTransmissionTypeCopy);
        row->serverID = serverID;
        row->targetServerID = targetServerID;
        row->protocolType = protocolType;
        row->sourcePath = entry.path;
        row->targetPath = targetPath;
        row->sourceFileName = entry.name;
        row->fileFormat = folderMarkerOr(entry, platform::path::pathExtension(entry.path));
        row->fileIdentifier = entry.identifier;
        row->sourceTimestamp = entry.timestamp;
        return row;
    };
    // Never dropped: another server-to-server copy of a running item is a
    // copy of its own.
    return queueEntries(kTransmissionTypeCopy, std::move(from), makeRow, nullptr);
}

bool TransmissionViewController::addBackgroundMoveWithServerInfoFromTo(const ServerInfoPtr &serverInfo,
                                                                      KQMetadataList from,
                                                                      const KQMetadataPtr &to)
{
    return queueEntries(kTransmissionTypeMove, std::move(from), sameServerRows(kTransmissionTypeMove, serverInfo, to, false),
                        sameSourceAndTarget);
}

void TransmissionViewController::existSameNameFileFolderFromToCompleteHandler(const ServerInfoPtr &serverInfo,
                                                                             const KQMetadataList &from,
                                                                             const KQMetadataPtr &to,
                                                                             ExistsHandler completeHandler)
{
    if (!to || !to->isDir) return;
    // Paths are compared as texts: P/ is a prefix of P/b/, but not of Pb/.
    const std::string target = to->path + "/";
    for (const auto &source : from) {
        if (!source) continue;
        const std::string prefix = source->path + "/";
        if (target.compare(0, prefix.size(), prefix) == 0) {
            if (completeHandler)
                completeHandler(true, nserror::errorWithDescriptionErrorCode(
                                          LocalizedUtils::localizedStringForKeyComment(
                                              "trans.error.copy.move.to.itself",
                                              "You can’t copy/move an item into itself."),
                                          kCopyMoveIntoItselfErrorCode));
            return;
        }
    }
    std::vector<std::string> sourceNames;
    for (const auto &source : from)
        if (source) sourceNames.push_back(platform::path::lastPathComponent(source->path));

    // One listing of the target settles most names; the server is asked
    // about a name itself only where the listing cannot tell (lines no
    // parser reads, a dot-name, a name listed in another case), so a
    // large selection costs one listing, not a question per name.
    WrapperPorxy::initWithServerInfo(serverInfo)->anyNameTakenInFolderCompleteHandler(
        to, sourceNames, [completeHandler](bool exists, const platform::OptError &error) {
            if (!completeHandler) return;
            completeHandler(exists || error, error);
        });
}

// --- Row actions ----------------------------------------------------------

void TransmissionViewController::removeInProgressRow(int32_t transmissionType, const TransmissionInfoPtr &row)
{
    if (!row) return;
    const int32_t rowid = row->rowid;
    if (TransferTaskTable *table = taskTableForTransmissionType(transmissionType)) {
        if (auto task = runningTaskForRow(*table, row)) {
            // The task writes the row failed, leaves the table and rescans
            // (which may start the next waiting row of the type).
            task->cancelTransfer();
            // Whatever the cancelled task might still write goes nowhere,
            // even once a new row has taken this id.
            if (task->transmissionInfo()) task->transmissionInfo()->rowid = 0;
            removeTransferTask(task);
        }
    }
    store()->deleteTransmissionInfoByRowID(rowid);
    dropListedRows([&](const TransmissionInfoPtr &listed) { return listed == row; });
    queueChanged();
}

void TransmissionViewController::removeRecentRow(const TransmissionInfoPtr &row)
{
    if (!row) return;
    store()->deleteTransmissionInfoByRowID(row->rowid);
    dropListedRows([&](const TransmissionInfoPtr &listed) { return listed == row; });
    queueChanged();
}

void TransmissionViewController::removeDownloadingRow(const TransmissionInfoPtr &row)
{
    removeInProgressRow(kTransmissionTypeDownload, row);
}
void TransmissionViewController::removeUploadingRow(const TransmissionInfoPtr &row)
{
    removeInProgressRow(kTransmissionTypeUpload, row);
}
void TransmissionViewController::removeCopyingRow(const TransmissionInfoPtr &row)
{
    removeInProgressRow(kTransmissionTypeCopy, row);
}
void TransmissionViewController::removeMovingRow(const TransmissionInfoPtr &row)
{
    removeInProgressRow(kTransmissionTypeMove, row);
}
void TransmissionViewController::removeDownloadedRow(const TransmissionInfoPtr &row) { removeRecentRow(row); }
void TransmissionViewController::removeUploadedRow(const TransmissionInfoPtr &row) { removeRecentRow(row); }
void TransmissionViewController::removeCopiedRow(const TransmissionInfoPtr &row) { removeRecentRow(row); }
void TransmissionViewController::removeMovedRow(const TransmissionInfoPtr &row) { removeRecentRow(row); }

void TransmissionViewController::restartDownloadedRow(const TransmissionInfoPtr &row)
{
    if (!row) return;
    row->transmissionStatus = kTransmissionStatusWaiting;
    // Set as is: the row reads "Waiting" in every language until it starts.
    row->message = "Waiting";
    row->sync = true;
    row->transmissionPercent = 0;
    row->sourceTimestamp = platform::dateNow();
    store()->updateTransmissionInfo(*row);
    queueChanged();
}

// --- Clearing -------------------------------------------------------------

void TransmissionViewController::clearAllRows()
{
    // Running tasks go on, but no longer own a row: their later writes must
    // not land on a new row that reuses an id.
    detachRunningTasks(false);
    store()->deleteAllTransmissionInfo();
    dropListedRows([](const TransmissionInfoPtr &) { return true; });
    queueChanged();
}

void TransmissionViewController::clearUnsyncedRows()
{
    // Rows queued by Sync stay, and so do their tasks.
    detachRunningTasks(true);
    store()->deleteAllUnsyncedTransmissionInfo();
    dropListedRows([](const TransmissionInfoPtr &listed) { return !listed || !listed->sync; });
    queueChanged();
}
