// The end of the process, as background work sees it.
//
// When the application is quitting, work on the global queues and the
// transfer threads (a copy, an extraction, a download, a photo-library save,
// a promotions fetch) must not keep the process alive, nor be cut off in the
// middle of a write by the process's end. The application's main sets this
// flag once, before its termination sequence; long work checks it between
// blocks, stops, and removes its staging (FileManager.h's staging names).
//
// Any thread; the flag is one atomic.
#pragma once

namespace platform {

// Marks the process as ending (true) or, for tests that go on in the same
// process, as running again (false).
void setProcessEnding(bool ending);
// Whether the process is ending: long work stops at its next block. Never
// on a thread inside a FinishWhole.
bool processEnding();

// While one lives on a thread, work on that thread is not cut short by the
// process's end: what the quit waits for (an ExitHold's work, such as the
// backup of a save) is finished whole rather than stopped and removed.
class FinishWhole {
public:
    FinishWhole();
    ~FinishWhole();
    FinishWhole(const FinishWhole &) = delete;
    FinishWhole &operator=(const FinishWhole &) = delete;
};

} // namespace platform
