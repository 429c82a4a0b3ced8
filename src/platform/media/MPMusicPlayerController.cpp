#include "platform/media/MPMusicPlayerController.h"

#include <algorithm>
#include <atomic>

namespace {

// The device's output volume: one value for the whole system.
std::atomic<float> &systemVolume()
{
    static std::atomic<float> volume{0.5f};
    return volume;
}

} // namespace

std::shared_ptr<MPMusicPlayerController> MPMusicPlayerController::applicationMusicPlayer()
{
    static auto player = std::shared_ptr<MPMusicPlayerController>(new MPMusicPlayerController());
    return player;
}

float MPMusicPlayerController::volume() const
{
    return systemVolume();
}

void MPMusicPlayerController::setVolume(float volume)
{
    systemVolume() = std::clamp(volume, 0.0f, 1.0f);
}
