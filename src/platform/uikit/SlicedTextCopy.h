// SlicedTextCopy: a copy of a text storage's whole text taken a slice at a
// time on the main thread, so that no block of the main loop grows with the
// text (a search, a save or a colouring pass over a text of hundreds of
// megabytes). Between slices the text may be edited: a slice that finds the
// text changed since the last one (another version) throws away what it
// copied and starts again, so a copy always ends as one text, the one that
// stands when its last slice is taken; never a mix of two.
//
// Two ways to use it:
// - copySlice, the step: the caller keeps the Progress and the copy's
//   output and calls it once per block of the main queue (a worker that
//   syncs to the main queue for each slice does so).
// - start, the whole copy as UTF-16 units: the first slice is taken at once
//   and each further one as the next slice of the main queue
//   (dispatch::nextSlice), so taps, timers and sockets are served between
//   them and the console's settle neither runs nor waits for them.
//
// Main thread only. A started copy keeps itself and the storage alive until
// it ends (done has run) or is cancelled.
#pragma once

#include "platform/uikit/NSTextStorage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class SlicedTextCopy : public std::enable_shared_from_this<SlicedTextCopy> {
public:
    // The units a slice of a started copy takes: a few milliseconds of
    // copying, whatever the text's length.
    static constexpr std::size_t kSliceUnits = std::size_t(1) << 22;

    // Where a copy stands: the units copied so far and the version of the
    // text (the caller's count of its edits) they go with.
    struct Progress {
        std::size_t units = 0;
        uint64_t generation = 0;
        bool started = false;
    };
    // Copies at most `units` more of the text's units, passing each stretch
    // that lies on one side of the storage's gap to append. A copy whose
    // text changed since its last slice (generation differs), or that has
    // not started, first calls restart(length of the text now) to empty
    // what it holds. append answers false to end the copy at that stretch
    // (it then counts as whole). True once the copy holds the whole text.
    static bool copySlice(const NSTextStorage &storage, uint64_t generation, Progress &progress, std::size_t units,
                          const std::function<void(std::size_t length)> &restart,
                          const std::function<bool(std::u16string_view)> &append);

    // What a started copy gives when it ends: the whole text's units and the
    // storage's count of edits (characterEditCount) they go with.
    using Done = std::function<void(std::u16string units, uint64_t editCount)>;
    // Starts a copy of the storage's whole text as UTF-16 units, versioned by
    // its textVersion (a new whole text starts the copy again too). When the
    // first slice holds the whole text, done runs before start returns and
    // the answer is null; otherwise the answer is the running copy.
    static std::shared_ptr<SlicedTextCopy> start(std::shared_ptr<NSTextStorage> storage, Done done,
                                                 std::size_t sliceUnits = kSliceUnits);
    // Takes what is left at once and runs done now: for an owner about to
    // replace the text a copy was asked for (the copy must end as that
    // text). Nothing once the copy has ended or was cancelled.
    void finishNow();
    // Ends the copy without done.
    void cancel();
    bool running() const { return running_; }

    // The most units any copy reserved at once on the main thread since the
    // last reset: a long text's room is taken on a worker.
    static std::size_t largestRoomTakenOnMainThread();
    static void resetLargestRoomTakenOnMainThread();

    // Made by start.
    struct Key {
        explicit Key() = default;
    };
    SlicedTextCopy(Key, std::shared_ptr<NSTextStorage> storage, Done done, std::size_t sliceUnits);

private:
    // One slice; true when the copy is whole (done has then run).
    bool step(std::size_t units);
    void queueNextSlice();
    // Empties the copy and makes room for a text of `length` units (on a
    // worker when that is more than a slice).
    void makeRoom(std::size_t length);

    std::shared_ptr<NSTextStorage> storage_;
    Done done_;
    std::size_t sliceUnits_;
    Progress progress_;
    std::u16string units_;
    bool running_ = true;
    // Room for the whole text is being taken on a worker.
    bool roomPending_ = false;
    // A slice of the copy is queued: one chain of slices at a time.
    bool sliceQueued_ = false;
};
