// Crash points: places right after a write whose order matters for what a
// sudden end of the process leaves on disk. Normally a crash point does
// nothing. Armed with a count N (armCrashPoints, or the environment variable
// MORDAX_CRASH_AT=N read at the first point passed), the N-th point the
// process passes ends it at once with SIGKILL, as a power cut or the system
// would, so tests can sweep an end across every step of a save and check
// what the next start finds.
//
// Any thread; the count is process-wide.
#pragma once

namespace platform {

// Ends the process when this is the armed point; else nothing.
void crashPoint();
// Arms the N-th point from now (0 disarms).
void armCrashPoints(int n);

} // namespace platform
