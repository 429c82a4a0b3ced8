// The system music player, of which the application uses only the output
// volume (0 to 1): one value for the whole device, shared by everything that
// plays.
//
// Threads: any.
#pragma once

#include <memory>

class MPMusicPlayerController {
public:
    static std::shared_ptr<MPMusicPlayerController> applicationMusicPlayer();

    float volume() const;
    // Clamped to 0..1.
    void setVolume(float volume);
};
