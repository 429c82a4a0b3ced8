#include "platform/uikit/SlicedTextCopy.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/LargeMemory.h"

#include <algorithm>
#include <atomic>

bool SlicedTextCopy::copySlice(const NSTextStorage &storage, uint64_t generation, Progress &progress,
                               std::size_t units, const std::function<void(std::size_t length)> &restart,
                               const std::function<bool(std::u16string_view)> &append)
{
    const std::size_t length = storage.length();
    if (!progress.started || progress.generation != generation) {
        restart(length);
        progress.units = 0;
        progress.generation = generation;
        progress.started = true;
    }
    const std::size_t end = std::min(length, progress.units + std::max<std::size_t>(units, 1));
    while (progress.units < end) {
        std::u16string_view run = storage.contiguousUnitsFrom(progress.units, end);
        if (run.empty()) break;
        if (!append(run)) {
            progress.units = length;
            return true;
        }
        progress.units += run.size();
    }
    return progress.units >= length;
}

SlicedTextCopy::SlicedTextCopy(Key, std::shared_ptr<NSTextStorage> storage, Done done, std::size_t sliceUnits)
    : storage_(std::move(storage)), done_(std::move(done)), sliceUnits_(sliceUnits)
{
}

std::shared_ptr<SlicedTextCopy> SlicedTextCopy::start(std::shared_ptr<NSTextStorage> storage, Done done,
                                                      std::size_t sliceUnits)
{
    auto copy = std::make_shared<SlicedTextCopy>(Key{}, std::move(storage), std::move(done), sliceUnits);
    if (copy->step(sliceUnits)) return nullptr;
    copy->queueNextSlice();
    return copy;
}

namespace {

std::atomic<std::size_t> gLargestRoomOnMainThread{0};

void noteRoom(std::size_t units)
{
    if (!platform::dispatch::isMainThread()) return;
    std::size_t seen = gLargestRoomOnMainThread.load();
    while (units > seen && !gLargestRoomOnMainThread.compare_exchange_weak(seen, units)) {
    }
}

} // namespace

std::size_t SlicedTextCopy::largestRoomTakenOnMainThread()
{
    return gLargestRoomOnMainThread.load();
}

void SlicedTextCopy::resetLargestRoomTakenOnMainThread()
{
    gLargestRoomOnMainThread = 0;
}

void SlicedTextCopy::makeRoom(std::size_t length)
{
    units_.clear();
    if (units_.capacity() >= length) return;
    if (length <= sliceUnits_) {
        noteRoom(length);
        units_.reserve(length);
        return;
    }
    // Room for a whole long text is taken on a worker: some allocators spend
    // tens of milliseconds taking hundreds of megabytes, which is no slice.
    // Until it comes, the copy holds a slice's room and takes no further
    // slice.
    noteRoom(sliceUnits_);
    units_.reserve(sliceUnits_);
    roomPending_ = true;
    auto self = shared_from_this();
    platform::dispatch::async(platform::dispatch::global(), [self, length]() mutable {
        auto room = std::make_shared<std::u16string>();
        room->reserve(length);
        // The copy goes with the slice: this worker keeps no hold on it
        // once the slice is queued.
        platform::dispatch::nextSlice([self = std::move(self), room]() mutable {
            self->roomPending_ = false;
            if (self->running_ && room->capacity() > self->units_.capacity()) {
                room->append(self->units_);
                self->units_.swap(*room);
            }
            // What is left over (the room of a copy that ended meanwhile)
            // is freed off the main thread too.
            platform::releaseLargeModel([left = std::move(room)]() mutable { left.reset(); });
            // The copy goes on here unless a slice of it is already queued.
            if (self->running_ && !self->sliceQueued_ && !self->step(self->sliceUnits_)) self->queueNextSlice();
        });
    });
}

bool SlicedTextCopy::step(std::size_t units)
{
    if (!running_) return true;
    auto &buffer = units_;
    const bool whole = copySlice(
        *storage_, storage_->textVersion(), progress_, units, [this](std::size_t length) { makeRoom(length); },
        [&buffer](std::u16string_view run) {
            buffer.append(run);
            return true;
        });
    if (!whole) return false;
    // The copy is the text as it stands now, with the edit count it goes
    // with; everything the copy held goes with done.
    running_ = false;
    const uint64_t editCount = storage_->characterEditCount();
    auto done = std::move(done_);
    auto text = std::move(units_);
    storage_.reset();
    if (done) done(std::move(text), editCount);
    return true;
}

void SlicedTextCopy::queueNextSlice()
{
    if (sliceQueued_) return;
    sliceQueued_ = true;
    auto self = shared_from_this();
    platform::dispatch::nextSlice([self] {
        self->sliceQueued_ = false;
        if (!self->running_) return;
        if (self->roomPending_) return; // the room's coming takes the next slice
        if (!self->step(self->sliceUnits_)) self->queueNextSlice();
    });
}

void SlicedTextCopy::finishNow()
{
    if (running_) step(storage_->length());
}

void SlicedTextCopy::cancel()
{
    running_ = false;
    done_ = nullptr;
    units_ = std::u16string();
    storage_.reset();
}
