#include "platform/uikit/SlicedTextCopy.h"

#include "platform/dispatch/Dispatch.h"

#include <algorithm>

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

bool SlicedTextCopy::step(std::size_t units)
{
    if (!running_) return true;
    auto &buffer = units_;
    const bool whole = copySlice(
        *storage_, storage_->textVersion(), progress_, units,
        [&buffer](std::size_t length) {
            buffer.clear();
            buffer.reserve(length);
        },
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
    auto self = shared_from_this();
    platform::dispatch::nextSlice([self] {
        if (!self->running_) return;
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
