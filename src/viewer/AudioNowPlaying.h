// AudioNowPlaying: the one holder of the audio player view that plays now.
// It keeps the view alive after the viewer pane lets it go, so the music goes
// on across screens; the Now Playing screen, the remote-control routing, the
// now-playing buttons and the movie player (which stops the music and clears
// the holder) reach the view through it.
//
// Threads: main thread only; made on first use.
#pragma once

#include <memory>

class AudioPlayerView;

class AudioNowPlaying {
public:
    static AudioNowPlaying &sharedAudioNowPlaying();

    const std::shared_ptr<AudioPlayerView> &audioPlayerView() const { return audioPlayerView_; }
    // The view no longer held is torn down (it stops playing) unless
    // someone else still holds it.
    void setAudioPlayerView(std::shared_ptr<AudioPlayerView> view);
    // True while a view is held and its file player plays or its stream
    // player's playback state is playing.
    bool playing() const;

private:
    AudioNowPlaying() = default;
    std::shared_ptr<AudioPlayerView> audioPlayerView_;
};
