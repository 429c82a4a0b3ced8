/*
 * Keeps one process-wide category and active flag, read and written under a single mutex so that
 * threads see whole values.
 */
#include "platform/media/AVAudioSession.h"


AVAudioSession &AVAudioSession::sharedInstance()
{
    // Never deleted, so it outlives static objects destroyed at exit.
    static AVAudioSession *session = new AVAudioSession();
    return *session;
}

bool AVAudioSession::setCategory(const std::string &category)
{
    std::lock_guard lock(mutex_);
    category_ = category;
    return true;
}

std::string AVAudioSession::category() const
{
    std::lock_guard lock(mutex_);
    return category_;
}

bool AVAudioSession::setActive(bool active)
{
    std::lock_guard lock(mutex_);
    active_ = active;
    return true;
}

bool AVAudioSession::isActive() const
{
    std::lock_guard lock(mutex_);
    return active_;
}
