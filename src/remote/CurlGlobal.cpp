#include "remote/CurlGlobal.h"

#include <malloc.h>

#include <mutex>

namespace {

// Free memory at the top of a heap that stays with the process once it
// transfers. Transfers allocate and free libssh2's packets and libcurl's
// pieces by the hundred a second on worker threads; with glibc's default of
// 128 KiB the freed top of a thread's heap went back to the kernel again and
// again and came back as fresh pages to fault in, which doubled the
// processor time of an SFTP download. 64 MiB is the most glibc's own
// adaptive threshold reaches.
constexpr int kKeptFreeHeap = 64 * 1024 * 1024;
// Setting the trim threshold stops glibc from raising its mmap threshold as
// it would on its own, which would leave every block of 128 KiB or more (an
// archive entry's read buffer, a row of pixels) a fresh mapping, faulted in
// anew each time. The mmap threshold is fixed where the adaptive one ends.
constexpr int kMappedFromSize = 32 * 1024 * 1024;

struct State {
    std::mutex mutex;
    bool initialised = false;
    bool initResult = false;
    bool cleanedUp = false;
    bool heapKept = false;
    int inFlight = 0;
};

State &state()
{
    // Never destroyed: performs on pool threads may end after static
    // destructors have begun.
    static State *s = new State;
    return *s;
}

} // namespace

bool CurlGlobal::init()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.initialised) {
        s.initialised = true;
        s.initResult = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
    }
    return s.initResult;
}

bool CurlGlobal::cleanupUnlessBusy()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    if (s.cleanedUp || s.inFlight > 0) return false;
    // Held under the lock, so no perform can be admitted while it runs.
    curl_global_cleanup();
    s.cleanedUp = true;
    return true;
}

int CurlGlobal::performsInFlight()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.inFlight;
}

bool CurlGlobal::isCleanedUp()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.cleanedUp;
}

CurlPerformScope::CurlPerformScope()
{
    auto &s = state();
    std::lock_guard lock(s.mutex);
    admitted_ = !s.cleanedUp;
    if (admitted_) ++s.inFlight;
    // Only a process that transfers keeps its freed heap: a browser that
    // never connects gives freed memory back as glibc does by default.
    if (admitted_ && !s.heapKept) {
        s.heapKept = true;
        mallopt(M_MMAP_THRESHOLD, kMappedFromSize);
        mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
    }
}

CurlPerformScope::~CurlPerformScope()
{
    if (!admitted_) return;
    auto &s = state();
    std::lock_guard lock(s.mutex);
    --s.inFlight;
}

CURLcode countedEasyPerform(CURL *handle)
{
    CurlPerformScope scope;
    if (!scope.admitted()) return CURLE_FAILED_INIT;
    return curl_easy_perform(handle);
}
