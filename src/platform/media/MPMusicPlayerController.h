// The system music player, of which the application uses only the output
// volume (0 to 1): one value for the whole device, shared by everything that
// plays.
//
// It also plays a queue of music-library items (the slideshow's music): one
// item after another through a file audio player, from the first again when
// the repeat mode is All. Each item's file is opened on a worker
// (AVAudioPlayer::initWithContentsOfURLOnWorker) and plays once it comes to
// the main queue. An item that does not open or stops decoding is skipped;
// when no item of the queue plays, the player stops.
//
// Threads: volume from any thread; the queue on the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class MPMusicQueue;

enum class MPMusicPlaybackState { Stopped, Playing };
enum class MPMusicRepeatMode { None, All };

class MPMusicPlayerController {
public:
    static std::shared_ptr<MPMusicPlayerController> applicationMusicPlayer();

    float volume() const;
    // Clamped to 0..1.
    void setVolume(float volume);

    // --- The queue (main thread).
    // The items of these IDs that the music library holds, in the given
    // order; stops what plays.
    void setQueueWithPersistentIDs(const std::vector<uint64_t> &persistentIDs);
    // The IDs of the queued items.
    std::vector<uint64_t> queuedPersistentIDs() const;
    void setRepeatMode(MPMusicRepeatMode mode);
    MPMusicRepeatMode repeatMode() const;
    // Plays the queue from its first item (nothing when it is empty).
    void play();
    void stop();
    MPMusicPlaybackState playbackState() const;
    // The ID of the item that plays, or 0.
    uint64_t nowPlayingPersistentID() const;

private:
    MPMusicPlayerController();
    std::shared_ptr<MPMusicQueue> queue_;
};
