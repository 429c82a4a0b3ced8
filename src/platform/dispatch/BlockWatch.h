// The inside of the main loop's watch (MainLoop.h): the loop brackets each
// turn, the main queue names the block a turn runs. Used by MainLoop.cpp and
// Dispatch.cpp only.
#pragma once

#include "platform/dispatch/Dispatch.h"

namespace platform::detail {

// One turn of the main loop, around the run of at most one handler. While
// the watch is on, measures the CPU time the turn takes on this thread in
// its longest stretch between the turns nested in it (a block that pumps
// the loop), and reports it when it passes the bound.
class LoopTurn {
public:
    LoopTurn();
    ~LoopTurn();
    LoopTurn(const LoopTurn &) = delete;
    LoopTurn &operator=(const LoopTurn &) = delete;

private:
    bool watched_ = false;
};

// The block the current turn runs was posted from origin.
void nameBlock(const dispatch::Origin &origin);

} // namespace platform::detail
