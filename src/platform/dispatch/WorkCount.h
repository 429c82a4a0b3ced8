// WorkCount: how many pieces of some owner's work are still under way. A
// block that does the work (or carries its answer to another queue) captures
// a token; the piece counts until the last copy of its token is gone, that
// is until the block has run and been released. An owner that hands work to
// queues can so answer whether it went quiet, which a cancel or a release
// otherwise leaves invisible.
//
// Threads: tokens may be taken, copied and dropped on any thread; count() may
// be read on any thread. A token may outlive its WorkCount.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform::dispatch {

class WorkCount {
public:
    using Token = std::shared_ptr<void>;

    // Counts one more piece of work until the token (and every copy) is gone.
    Token token();
    // The block, counted as one piece until it has run and let go of
    // everything it captured: its token goes after the block itself, so a
    // count of 0 means nothing the work held is still held by it (the order
    // in which a lambda's own captures are destroyed is not defined).
    std::function<void()> counted(std::function<void()> block);
    // The pieces under way now.
    size_t count() const { return count_->load(); }

private:
    std::shared_ptr<std::atomic<size_t>> count_ = std::make_shared<std::atomic<size_t>>(0);
};

} // namespace platform::dispatch
