#include "remote/CurlGlobal.h"

#include <mutex>

namespace {

struct State {
    std::mutex mutex;
    bool initialised = false;
    bool initResult = false;
    bool cleanedUp = false;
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
